// app/commands.cpp: the window's commands in one table. Each row is one command: its name, its
// place in the menu bar, its shortcut, its tip, what it does and, for a toggle, its state; and
// where the toolbar holds it, how it shows there. The menu bar, the toolbar, the shortcuts (in
// the dialog and in the tool windows), the tooltips, the help window and the table of
// brevan --help are all built from the rows, so that a command added here is found everywhere
// at once.
//
// A toggle has one state, kept where the command keeps it (the option flags, the watch, the
// scale of a large picture, a recording, a flight): the menu's check marks, the toolbar's
// boxes and whether an item can act are brought up to date from the commands after every
// command and whenever the menu bar is about to open or to take a shortcut.
//
// This file is the top of the window's files: it calls down into the commands and nothing
// calls up into it but FLTK.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/camera_line.h"
#include "app/canvas.h"
#include "app/commands.h"
#include "app/files.h"
#include "app/flight_play.h"
#include "app/flight_ui.h"
#include "app/inspect.h"
#include "app/log.h"
#include "app/messages.h"
#include "app/panel.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/trace.h"
#include "app/view.h"
#include "app/watch.h"
#include "app/window.h"

// How a command shows in the toolbar.
enum AppToolKind { APP_TOOL_NONE, APP_TOOL_ICON, APP_TOOL_BUTTON, APP_TOOL_CHECK };

struct AppCommand {
    const char *name; // its name in the test log ("command NAME FACE")
    const char *menu; // its place in the menu bar: an FLTK menu path, "Menu/Item"
    int shortcut;     // FLTK's key code with its modifiers (FL_CTRL + 'o'); 0 for none
    const char *tip;  // what it does: the tooltip and the help window's line
    void (*run)();    // what it does
    int (*state)();   // a toggle's state, 1 on; null for a command that is no toggle
    int (*active)();  // 1 when it can act; null: always
    int divider;      // a line after it in its menu
    int tool;         // its place in the toolbar, from 1 at the left; 0: not in the toolbar
    AppToolKind toolKind;
    const char *toolLabel; // its label there ("@fileopen": FLTK's symbol)
};

// ---------------------------------------------------------------------------------------
// What the commands do, where the table needs a function of its own.

// The two option toggles keep their own record in AppState: each command inverts the flag, and
// no widget's value is ever read. A trace in progress sees the new value from its next row.
static void rtDistr_cb(Fl_Widget *, void *) { app.distributed = !app.distributed; }
static void ilumGlobal_cb(Fl_Widget *, void *) { app.globalIllumination = !app.globalIllumination; }

// A trace or a flight under way: "Parar" can act.
static int appSomethingRuns() { return appTraceRunning() || appFlightPlaying(); }

// What the commands that need a scene can act on. Without one their items are greyed and their
// shortcuts do nothing: there is no picture to save (before the first load), no camera to copy,
// record or fly. A recording, a flight or the watch under way can always be ended.
static int appHavePicture() { return app.image != nullptr; }
static int appHaveScene() { return app.scene != nullptr && app.camera != nullptr; }
static int appCanWatch() { return appWatching() || appCanReload(); }
static int appCanRecord() { return appRecording() || appHaveScene(); }
static int appCanPlay() { return appFlightPlaying() || appHaveScene(); }

// "Parar": a trace stops and the canvas goes back to the preview, as "OpenGL" does; a playing
// flight stops and the camera is as before it.
static void appStop() {
    if (appTraceRunning())
        ray_cb(nullptr, nullptr);
    else
        appStopFlight("stop");
}

// "Sair" (and closing the window): the trace stops at once, the tool windows close, and
// FLTK's loop ends with the last window.
static void appQuit() {
    appStopTrace();
    appStopFlight("quit");
    appPanelHideAll();
    app.window->hide();
}

static void appShowHelp();

static const AppCommand APP_COMMANDS[] = {
    {"abrir", APP_MENU_OPEN, FL_CTRL + 'o', APP_TIP_LOAD, [] { load_cb(nullptr, nullptr); },
     nullptr, nullptr, 0, 1, APP_TOOL_ICON, "@fileopen"},
    {"salvar", APP_MENU_SAVE, FL_CTRL + 's', APP_TIP_SAVE, [] { save_cb(nullptr, nullptr); },
     nullptr, appHavePicture, 1, 2, APP_TOOL_ICON, "@filesave"},
    {"recarregar", APP_MENU_RELOAD, FL_F + 5, APP_TIP_RELOAD, appReload, nullptr, appCanReload, 0,
     0, APP_TOOL_NONE, nullptr},
    {"observar", APP_MENU_WATCH, FL_CTRL + FL_F + 5, APP_TIP_WATCH,
     [] { appSetWatch(!appWatching()); }, appWatching, appCanWatch, 1, 0, APP_TOOL_NONE, nullptr},
    {"sair", APP_MENU_QUIT, FL_CTRL + 'q', APP_TIP_QUIT, appQuit, nullptr, nullptr, 0, 0,
     APP_TOOL_NONE, nullptr},
    {"opengl", APP_MENU_PREVIEW, FL_CTRL + 'g', APP_TIP_PREVIEW, [] { ray_cb(nullptr, nullptr); },
     nullptr, nullptr, 0, 3, APP_TOOL_BUTTON, APP_LABEL_PREVIEW},
    {"raytrace", APP_MENU_TRACE, FL_CTRL + 'r', APP_TIP_TRACE, [] { linha_cb(nullptr, nullptr); },
     nullptr, nullptr, 0, 4, APP_TOOL_BUTTON, APP_LABEL_TRACE},
    {"parar", APP_MENU_STOP, FL_Escape, APP_TIP_STOP, appStop, nullptr, appSomethingRuns, 1, 0,
     APP_TOOL_NONE, nullptr},
    {"distribuido", APP_MENU_DISTRIBUTED, FL_CTRL + 'd', APP_TIP_DISTRIBUTED,
     [] { rtDistr_cb(nullptr, nullptr); }, [] { return app.distributed.load(); }, nullptr, 0, 5,
     APP_TOOL_CHECK, APP_LABEL_DISTRIBUTED},
    {"iluminacao", APP_MENU_GI, FL_CTRL + 'i', APP_TIP_GI, [] { ilumGlobal_cb(nullptr, nullptr); },
     [] { return app.globalIllumination.load(); }, nullptr, 1, 6, APP_TOOL_CHECK, APP_LABEL_GI},
    {"ajustar", APP_MENU_FIT, 'z', APP_TIP_FIT, [] { appViewSetFit(!appViewFit()); }, appViewFit,
     appViewOverflow, 0, 0, APP_TOOL_NONE, nullptr},
    {"mensagens", APP_MENU_MESSAGES, FL_CTRL + 'm', APP_TIP_MESSAGES, appOpenMessages, nullptr,
     nullptr, 0, 0, APP_TOOL_NONE, nullptr},
    {"inspecionar", APP_MENU_INSPECT, FL_CTRL + FL_SHIFT + 'i', APP_TIP_INSPECT, appOpenInspector,
     nullptr, nullptr, 0, 0, APP_TOOL_NONE, nullptr},
    {"copiar", APP_MENU_COPY_CAMERA, FL_CTRL + 'c', APP_TIP_COPY_CAMERA, appCopyCamera, nullptr,
     appHaveScene, 1, 0, APP_TOOL_NONE, nullptr},
    {"gravar", APP_MENU_RECORD_FLIGHT, FL_CTRL + FL_SHIFT + 'r', APP_TIP_RECORD_FLIGHT,
     appRecordFlightCommand, appRecording, appCanRecord, 0, 0, APP_TOOL_NONE, nullptr},
    {"reproduzir", APP_MENU_PLAY_FLIGHT, FL_CTRL + FL_SHIFT + 'p', APP_TIP_PLAY_FLIGHT,
     appPlayFlightCommand, appFlightPlaying, appCanPlay, 0, 0, APP_TOOL_NONE, nullptr},
    {"teclas", APP_MENU_KEYS, FL_F + 1, APP_TIP_KEYS, appShowHelp, nullptr, nullptr, 0, 0,
     APP_TOOL_NONE, nullptr},
    {"sobre", APP_MENU_ABOUT, 0, APP_TIP_ABOUT, appShowAbout, nullptr, nullptr, 0, 0, APP_TOOL_NONE,
     nullptr},
};
static const int APP_COMMAND_COUNT = (int)(sizeof APP_COMMANDS / sizeof APP_COMMANDS[0]);

// The row of the command named name (one of the table's names).
static const AppCommand &appCommandNamed(const char *name) {
    for (const AppCommand &c : APP_COMMANDS)
        if (strcmp(c.name, name) == 0)
            return c;
    abort(); // a name missing from the table is a programmer's error
}

// ---------------------------------------------------------------------------------------
// Texts made from the rows.

// The menu's name and the item's label of a menu path, without the "&" marks.
static std::string appPlainLabel(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++)
        if (*p != '&' || p[1] == '&')
            out += *p;
    return out;
}

static std::string appMenuTitle(const char *path) {
    const char *slash = strchr(path, '/');
    return std::string(path, slash ? (size_t)(slash - path) : strlen(path));
}

static const char *appMenuLabel(const char *path) {
    const char *slash = strchr(path, '/');
    return slash ? slash + 1 : path;
}

// The shortcut as the menu shows it ("Ctrl+O", "F5"); "" for none.
static std::string appShortcutText(int shortcut) {
    return shortcut ? fl_shortcut_label((unsigned)shortcut) : "";
}

// A control's tooltip: the command's tip, and on a second line its shortcut.
static std::string appTooltip(const AppCommand &c) {
    std::string tip = c.tip;
    if (c.shortcut) {
        char line[128];
        snprintf(line, sizeof line, APP_TIP_SHORTCUT, appShortcutText(c.shortcut).c_str());
        tip += "\n";
        tip += line;
    }
    return tip;
}

// ---------------------------------------------------------------------------------------
// The faces: the menu bar's items and the toolbar's widgets, one of each per row at most.

static std::vector<Fl_Menu_Item> appMenu; // built once: its items never move
static int appMenuIndex[APP_COMMAND_COUNT];
static Fl_Widget *appToolWidget[APP_COMMAND_COUNT];
static Fl_Menu_Bar *appMenuBar;
// The faces of each toggle as last logged (-1: not yet; the toolbar's -1 also for none), and
// whether each item that can be greyed was.
static int appLoggedMenu[APP_COMMAND_COUNT], appLoggedTool[APP_COMMAND_COUNT];
static int appLoggedActive[APP_COMMAND_COUNT];

// Brings the faces up to date with the commands: the check marks and boxes of the toggles,
// and the items that cannot act now greyed (their shortcuts then do nothing).
static void appSyncFaces() {
    if (appMenu.empty())
        return;
    for (int i = 0; i < APP_COMMAND_COUNT; i++) {
        const AppCommand &c = APP_COMMANDS[i];
        Fl_Menu_Item &item = appMenu[(size_t)appMenuIndex[i]];
        if (c.active) {
            int can = c.active() ? 1 : 0;
            if (can)
                item.activate();
            else
                item.deactivate();
            if (can != appLoggedActive[i]) {
                appTestLog("active %s %d", c.name, can);
                appLoggedActive[i] = can;
            }
        }
        if (!c.state)
            continue;
        int on = c.state() ? 1 : 0;
        if (on)
            item.set();
        else
            item.clear();
        Fl_Button *tool = (Fl_Button *)appToolWidget[i];
        if (tool && tool->value() != on)
            tool->value(on);
        int menuShows = item.value() ? 1 : 0, toolShows = tool ? tool->value() : -1;
        if (menuShows != appLoggedMenu[i] || toolShows != appLoggedTool[i]) {
            appTestLog("toggle %s %d %d", c.name, menuShows, toolShows);
            appLoggedMenu[i] = menuShows;
            appLoggedTool[i] = toolShows;
        }
    }
}

// Every face runs its command through here: the command acts (unless it cannot now), the test
// log names it and the face, and the faces follow.
static void appRunCommand(const AppCommand &c, const char *face) {
    appSyncFaces();
    if (c.active && !c.active())
        return;
    appTestLog("command %s %s", c.name, face);
    c.run();
    appSyncFaces();
}

// A menu item picked with the pointer or taken by its shortcut.
static void appMenuCb(Fl_Widget *, void *data) {
    int key = Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYBOARD;
    appRunCommand(*(const AppCommand *)data, key ? "key" : "menu");
}

static void appToolCb(Fl_Widget *, void *data) {
    appRunCommand(*(const AppCommand *)data, "toolbar");
    // The keys stay with the canvas.
    if (app.window->shown())
        app.canvas->take_focus();
}

// The menu bar: its items are brought up to date before it opens or takes a shortcut.
class AppMenuBar : public Fl_Menu_Bar {
  public:
    AppMenuBar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
    int handle(int event) override {
        if (event == FL_PUSH || event == FL_SHORTCUT || event == FL_KEYBOARD)
            appSyncFaces();
        return Fl_Menu_Bar::handle(event);
    }
};

// The least blank between an item's label and its shortcut, in pixels: about two letters' width
// at the menu's size.
static const int APP_MENU_KEY_GAP = 24;

// An item's label as the menu shows it. FLTK 1.3 sets the shortcuts' column only a few pixels
// right of a menu's widest label (fewer still beside a toggle's tick box), so that the longest
// label of a menu nearly runs into its shortcut: blanks after the label of every item with a
// shortcut, as many as make the least gap in the menu's font, keep them apart.
static const char *appMenuText(const AppCommand &c) {
    const char *label = appMenuLabel(c.menu);
    if (!c.shortcut)
        return label;
    fl_font(appMenuBar->textfont(), appMenuBar->textsize());
    double blank = std::max(1.0, fl_width(' '));
    std::string text = label;
    text.append((size_t)std::ceil(APP_MENU_KEY_GAP / blank), ' ');
    return strdup(text.c_str());
}

// The menu bar's items from the rows, in their order: each menu holds the rows of its name,
// which follow one another in the table.
static void appBuildMenu() {
    appMenu.clear();
    appMenu.reserve(3 * APP_COMMAND_COUNT);
    std::string open; // the menu being filled
    for (int i = 0; i < APP_COMMAND_COUNT; i++) {
        const AppCommand &c = APP_COMMANDS[i];
        std::string title = appMenuTitle(c.menu);
        if (title != open) {
            if (!open.empty())
                appMenu.push_back(Fl_Menu_Item{});
            Fl_Menu_Item menu{};
            menu.text = strdup(title.c_str());
            menu.flags = FL_SUBMENU;
            appMenu.push_back(menu);
            open = title;
        }
        Fl_Menu_Item item{};
        item.text = appMenuText(c);
        item.shortcut_ = c.shortcut;
        item.callback_ = appMenuCb;
        item.user_data_ = (void *)&c;
        item.flags = (c.state ? FL_MENU_TOGGLE : 0) | (c.divider ? FL_MENU_DIVIDER : 0);
        appMenuIndex[i] = (int)appMenu.size();
        appMenu.push_back(item);
        appLoggedMenu[i] = appLoggedTool[i] = appLoggedActive[i] = -1;
    }
    appMenu.push_back(Fl_Menu_Item{}); // the last menu's end
    appMenu.push_back(Fl_Menu_Item{}); // the menu bar's end
    appMenuBar->menu(appMenu.data());
}

// The menu bar's titles where FLTK draws them (from 6 pixels in, each as wide as its label
// plus 16), for the tests that click them.
static void appLogMenu() {
    fl_font(appMenuBar->textfont(), appMenuBar->textsize());
    int x = appMenuBar->x() + 6, title = 0;
    for (const Fl_Menu_Item *m = appMenu.data(); m->text; m = m->next()) {
        int h = 0;
        int w = m->measure(&h, appMenuBar) + 16;
        appTestLog("menu %d %d %d %d %d %s", title++, x, appMenuBar->y(), w, appMenuBar->h(),
                   appPlainLabel(m->text).c_str());
        x += w;
    }
    for (int i = 0; i < APP_COMMAND_COUNT; i++) {
        const AppCommand &c = APP_COMMANDS[i];
        appTestLog("menu-item %s %s|%s|%s", c.name, appPlainLabel(c.menu).c_str(),
                   appShortcutText(c.shortcut).c_str(), c.state ? "toggle" : "command");
    }
}

// The toolbar's widgets from the rows that have a place there, in the order of those places,
// each sized to its label.
static std::vector<Fl_Widget *> appBuildToolbar() {
    std::vector<Fl_Widget *> widgets;
    for (int place = 1;; place++) {
        int found = 0;
        for (int i = 0; i < APP_COMMAND_COUNT; i++) {
            const AppCommand &c = APP_COMMANDS[i];
            if (c.tool != place)
                continue;
            found = 1;
            const int h = 26;
            Fl_Button *w = nullptr;
            int lw = 0, lh = 0;
            switch (c.toolKind) {
            case APP_TOOL_ICON:
                w = new Fl_Button(0, 0, h, h, c.toolLabel);
                break;
            case APP_TOOL_BUTTON:
                w = new Fl_Button(0, 0, 10, h, c.toolLabel);
                w->measure_label(lw, lh);
                w->size(lw + 14, h);
                break;
            case APP_TOOL_CHECK:
                w = new Fl_Check_Button(0, 0, 10, h, c.toolLabel);
                w->measure_label(lw, lh);
                w->size(lw + 24, h);
                break;
            case APP_TOOL_NONE:
                break;
            }
            if (!w)
                continue;
            w->copy_tooltip(appTooltip(c).c_str());
            w->callback(appToolCb, (void *)&c);
            // The keyboard stays with the canvas.
            w->clear_visible_focus();
            appToolWidget[i] = w;
            widgets.push_back(w);
        }
        if (!found)
            break;
    }
    return widgets;
}

// ---------------------------------------------------------------------------------------
// Keys in the tool windows.

// A key that no widget took: a playing flight stops (the keyboard focus away from the canvas);
// otherwise, in a tool window, the commands' shortcuts with Ctrl or Alt, and the function keys,
// act as in the dialog (the plain keys stay with the window that has the focus).
static int appShortcutHandler(int event) {
    if (event != FL_SHORTCUT || Fl::modal())
        return 0;
    if (appFlightKey(Fl::event_key()))
        return 1;
    int key = Fl::event_key();
    int function = key >= FL_F && key <= FL_F_Last;
    if (!function && !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)))
        return 0;
    appSyncFaces();
    return appMenuBar->test_shortcut() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// The help window.

static AppPanel *appHelp;

// The navigation keys of the canvas: their names and what they do.
static const char *const APP_NAVIGATION_KEYS[][2] = {{APP_HELP_KEY_WS, APP_HELP_DOES_WS},
                                                     {APP_HELP_KEY_AD, APP_HELP_DOES_AD},
                                                     {APP_HELP_KEY_LR, APP_HELP_DOES_LR},
                                                     {APP_HELP_KEY_UD, APP_HELP_DOES_UD}};

static std::string appHelpText() {
    std::string text;
    char line[512];
    text += APP_HELP_NAVIGATION "\n";
    for (const auto &key : APP_NAVIGATION_KEYS) {
        snprintf(line, sizeof line, APP_HELP_KEY_LINE "\n", key[0], key[1]);
        text += line;
    }
    text += APP_HELP_KEY_UPPER "\n\n";
    text += APP_HELP_POINTER "\n" APP_HELP_CLICK "\n" APP_HELP_WHEEL "\n" APP_HELP_DROP "\n\n";
    text += APP_HELP_TOOLBAR "\n";
    for (int place = 1;; place++) {
        const AppCommand *found = nullptr;
        for (const AppCommand &c : APP_COMMANDS)
            if (c.tool == place)
                found = &c;
        if (!found)
            break;
        // An icon is named after its menu item.
        std::string name = found->toolLabel;
        if (found->toolKind == APP_TOOL_ICON) {
            snprintf(line, sizeof line, APP_HELP_ICON,
                     appPlainLabel(appMenuLabel(found->menu)).c_str());
            name = line;
        }
        std::string tip = found->tip;
        if (found->shortcut)
            tip += " (" + appShortcutText(found->shortcut) + ")";
        snprintf(line, sizeof line, APP_HELP_TOOL "\n", name.c_str(), tip.c_str());
        text += line;
    }
    text += "\n" APP_HELP_MENUS "\n";
    std::string open;
    for (const AppCommand &c : APP_COMMANDS) {
        std::string title = appPlainLabel(appMenuTitle(c.menu).c_str());
        if (title != open) {
            text += title + ":\n";
            open = title;
        }
        std::string label = appPlainLabel(appMenuLabel(c.menu));
        if (c.shortcut)
            snprintf(line, sizeof line, APP_HELP_ITEM "\n", label.c_str(),
                     appShortcutText(c.shortcut).c_str(), c.tip);
        else
            snprintf(line, sizeof line, APP_HELP_ITEM_NO_KEY "\n", label.c_str(), c.tip);
        text += line;
    }
    return text;
}

static void appShowHelp() {
    std::string text = appHelpText();
    if (!appHelp) {
        appHelp = appPanelCreate(APP_HELP_TITLE, 640, 520, 0);
        appPanelSetText(appHelp, text);
    }
    appPanelShow(appHelp);
    // The text in the log, a line of it per log line, for the tests.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        appTestLog("help %s", text.substr(start, end - start).c_str());
    }
    appTestLog("help-window shown");
}

// text followed by blanks up to width characters (UTF-8: a character is a code point), and two
// at least, so that the columns of a table stay apart.
static std::string appPadded(const std::string &text, int width) {
    int characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xc0) != 0x80;
    return text + std::string((size_t)std::max(2, width - characters), ' ');
}

void appPrintCommands(FILE *out) {
    // A table of two columns, the key and then the menu item with what it does: help2man makes
    // a tagged paragraph of each line.
    fprintf(out, "\n%s\n", APP_USAGE_MENUS);
    for (const AppCommand &c : APP_COMMANDS) {
        std::string key = c.shortcut ? appShortcutText(c.shortcut) : APP_USAGE_NO_KEY;
        std::string item = appPlainLabel(appMenuTitle(c.menu).c_str()) + " > " +
                           appPlainLabel(appMenuLabel(c.menu));
        fprintf(out, "  %s%s: %s\n", appPadded(key, 14).c_str(), item.c_str(), c.tip);
    }
    fprintf(out, "\n%s\n", APP_USAGE_KEYS);
    for (const auto &key : APP_NAVIGATION_KEYS)
        fprintf(out, "  %s%s\n", appPadded(key[0], 14).c_str(), key[1]);
}

// ---------------------------------------------------------------------------------------
// Files dropped on the window.

// The local path of one line of a URI list ("file:///a%20b.rt4", also "file://localhost/..."),
// or a plain absolute path; "" for anything else.
static std::string appDroppedPath(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    if (line.empty() || line[0] == '#')
        return "";
    if (line[0] == '/')
        return line;
    const char *scheme = "file://";
    if (line.compare(0, strlen(scheme), scheme) != 0)
        return "";
    size_t slash = line.find('/', strlen(scheme));
    if (slash == std::string::npos)
        return "";
    std::string host = line.substr(strlen(scheme), slash - strlen(scheme));
    if (!host.empty() && host != "localhost")
        return "";
    std::string path;
    for (size_t i = slash; i < line.size(); i++) {
        if (line[i] == '%' && i + 2 < line.size() && isxdigit((unsigned char)line[i + 1]) &&
            isxdigit((unsigned char)line[i + 2])) {
            path += (char)strtol(line.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            path += line[i];
        }
    }
    return path;
}

static int appHasExtension(const std::string &path, const char *extension) {
    size_t n = strlen(extension);
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0;
}

// A drop: the first scene file among the files opens as if chosen in the open dialog, and the
// first flight file plays (after the scene, when both came).
static void appDropped(const char *text) {
    std::string scene, flight, other;
    const char *p = text;
    while (*p) {
        const char *end = strchr(p, '\n');
        std::string line = end ? std::string(p, (size_t)(end - p)) : std::string(p);
        p = end ? end + 1 : p + line.size();
        std::string path = appDroppedPath(line);
        if (path.empty())
            continue;
        if (appHasExtension(path, ".rt4")) {
            if (scene.empty())
                scene = path;
        } else if (appHasExtension(path, APP_FLIGHT_EXTENSION)) {
            if (flight.empty())
                flight = path;
        } else if (other.empty()) {
            other = path;
        }
    }
    if (!app.window->shown())
        return;
    if (scene.empty() && flight.empty()) {
        if (other.empty())
            appAlert("%s", APP_DROP_NOTHING);
        else
            appAlert(APP_DROP_UNKNOWN, other.c_str());
        return;
    }
    if (!scene.empty()) {
        appTestLog("drop-open %s", scene.c_str());
        appLoadScene(scene.c_str());
        app.canvas->take_focus();
    }
    if (!flight.empty()) {
        appTestLog("drop-play %s", flight.c_str());
        if (app.scene)
            appPlayFlightFile(flight.c_str());
        else
            appAlert(APP_FLIGHT_NEEDS_SCENE, flight.c_str());
    }
    appSyncFaces();
}

// The dialog's window: files dropped anywhere on it (over the canvas too) are taken.
class AppDropWindow : public Fl_Window {
  public:
    AppDropWindow() : Fl_Window(10, 10) {}
    int handle(int event) override;

  private:
    std::string dropped; // the text of the last drop, until it is acted on
    static void later(void *window);
};

int AppDropWindow::handle(int event) {
    switch (event) {
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
        // No widget of the window takes drops: the window does, wherever they land, and then
        // receives the dropped text (FL_PASTE). Not while a dialog is open.
        if (Fl::modal())
            break;
        Fl_Window::handle(event);
        Fl::belowmouse(this);
        return 1;
    case FL_DND_LEAVE:
        return 1;
    case FL_PASTE:
        // Acted on once the drop's exchange with the file manager is over: opening a scene
        // may show a message box, which must not hold the drop up.
        dropped.assign(Fl::event_text() ? Fl::event_text() : "", (size_t)Fl::event_length());
        appTestLog("drop %d", (int)dropped.size());
        Fl::add_timeout(0.0, later, this);
        return 1;
    default:
        break;
    }
    return Fl_Window::handle(event);
}

void AppDropWindow::later(void *data) {
    AppDropWindow *window = (AppDropWindow *)data;
    std::string text;
    text.swap(window->dropped);
    if (!text.empty())
        appDropped(text.c_str());
}

// ---------------------------------------------------------------------------------------
// The dialog.

// Closing the window is "Sair". Escape, FLTK's own shortcut for closing a window, is not:
// it stops what runs ("Parar"), and otherwise does nothing.
static void appWindowCb(Fl_Widget *, void *) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    appRunCommand(appCommandNamed("sair"), "window");
}

int appBuildDialog() {
    fl_open_display();
    appBuildWindow(new AppDropWindow(), new AppCanvas(0, 0, 500, 500));
    app.window->begin();
    appMenuBar = new AppMenuBar(0, 0, app.window->w(), 28);
    appMenuBar->box(FL_FLAT_BOX);
    appMenuBar->clear_visible_focus();
    appBuildMenu();
    std::vector<Fl_Widget *> toolbar = appBuildToolbar();
    app.window->end();
    appSetBars(appMenuBar, toolbar.data(), (int)toolbar.size());
    // The toggle in the status line is a face of "Ajustar à janela".
    const AppCommand &fit = appCommandNamed("ajustar");
    appFitButton()->copy_tooltip(appTooltip(fit).c_str());
    appFitButton()->callback(appToolCb, (void *)&fit);
    appToolWidget[&fit - APP_COMMANDS] = appFitButton();
    app.window->callback(appWindowCb);
    Fl::add_handler(appShortcutHandler);
    appLayout(500, 500);
    appSetStatus(APP_STATUS_START);
    // No scene, no idle action yet.
    app.previewMode = 1;
    app.distributed = 0;
    app.globalIllumination = 0;
    app.idle = APP_IDLE_NONE;
    appSyncFaces();
    // Centred on the screen.
    app.window->position((Fl::w() - app.window->w()) / 2, (Fl::h() - app.window->h()) / 2);
    app.window->show();
    app.canvas->show();
    appLogMenu();
    appTestLog("dialog-shown");
    return 1;
}
