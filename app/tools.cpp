// app/tools.cpp: the toolbar widgets of the writing tools, after the dialog's six controls,
// and their keys: F5 reloads (on the canvas and in the tool windows), Ctrl+C on the canvas
// copies the CAMERA line of the view. The flight buttons (flight_ui.cpp) follow them.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>

#include "app/state.h"
#include "app/texts.h"
#include "app/tools.h"

// As the dialog's own toolbar: 26 pixels high, 5 apart, labels with room for frame or box.
static const int APP_TOOL_H = 26;
static const int APP_TOOL_GAP = 5;
// The index the test log gives the first tool: the dialog's six come first.
static const int APP_TOOL_FIRST_INDEX = 6;
static_assert(APP_TOOL_FIRST_INDEX + 4 == APP_TOOLS_END, "the writing tools are four");

static void appReloadCb(Fl_Widget *, void *) { appReload(); }
static void appWatchCb(Fl_Widget *w, void *) { appSetWatch(((Fl_Button *)w)->value()); }
static void appCopyCameraCb(Fl_Widget *, void *) { appCopyCamera(); }
static void appMessagesCb(Fl_Widget *, void *) { appOpenMessages(); }

// F5 typed in a tool window (the canvas handles its own keys).
static int appToolShortcut(int event) {
    if (event != FL_SHORTCUT || Fl::event_key() != FL_F + 5 || Fl::modal())
        return 0;
    appReload();
    return 1;
}

int appAddTool(Fl_Button *w, int index, int x, int y, int extra, const char *tip, Fl_Callback *cb) {
    int lw = 0, lh = 0;
    w->measure_label(lw, lh);
    w->resize(x, y, lw + extra, APP_TOOL_H);
    w->tooltip(tip);
    w->callback(cb);
    w->clear_visible_focus();
    appTestLog("widget %d %d %d %d %d %s|%s", index, w->x(), w->y(), w->w(), w->h(), w->label(),
               w->tooltip());
    return x + w->w() + APP_TOOL_GAP;
}

int appBuildTools(int x, int y) {
    int i = APP_TOOL_FIRST_INDEX;
    x = appAddTool(new Fl_Button(x, y, 10, APP_TOOL_H, APP_LABEL_RELOAD), i++, x, y, 20,
                   APP_TIP_RELOAD, appReloadCb);
    x = appAddTool(new Fl_Check_Button(x, y, 10, APP_TOOL_H, APP_LABEL_WATCH), i++, x, y, 28,
                   APP_TIP_WATCH, appWatchCb);
    x = appAddTool(new Fl_Button(x, y, 10, APP_TOOL_H, APP_LABEL_COPY_CAMERA), i++, x, y, 20,
                   APP_TIP_COPY_CAMERA, appCopyCameraCb);
    x = appAddTool(new Fl_Button(x, y, 10, APP_TOOL_H, APP_LABEL_MESSAGES), i++, x, y, 20,
                   APP_TIP_MESSAGES, appMessagesCb);
    Fl::add_handler(appToolShortcut);
    return x;
}

int appToolKey(int key, int state) {
    if (key == FL_F + 5 && !(state & (FL_CTRL | FL_ALT | FL_META | FL_SHIFT))) {
        appReload();
        return 1;
    }
    if (key == 'c' && (state & FL_CTRL) && !(state & (FL_ALT | FL_META | FL_SHIFT))) {
        appCopyCamera();
        return 1;
    }
    return 0;
}

void appHideTools() {
    appHideMessages();
    appHideInspector();
}
