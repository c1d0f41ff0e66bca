// app/panel.cpp: the tool windows: a read-only, selectable text in a small window of its own
// that stays open beside the dialog (and beside an editor) until the user closes it.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <vector>

#include "app/panel.h"
#include "app/state.h"

struct AppPanel {
    Fl_Double_Window *window;
    Fl_Text_Display *display;
    Fl_Text_Buffer *buffer;
    int slot;
    int placed; // 1 once it was opened: later it stays where the user left it
};

// Every panel made, to be hidden when the dialog closes.
static std::vector<AppPanel *> appPanels;

// The gap between the dialog and the panels, and how far apart the two panels' places are.
static const int APP_PANEL_GAP = 8;
static const int APP_PANEL_STEP_X = 570;
static const int APP_PANEL_STEP_Y = 250;

// 1 when a w x h window at (x, y) lies wholly on the screen.
static int appOnScreen(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && x + w <= Fl::w() && y + h <= Fl::h();
}

AppPanel *appPanelCreate(const char *title, int width, int height, int slot) {
    AppPanel *panel = new AppPanel{nullptr, nullptr, nullptr, slot, 0};
    // Outside the dialog's group, whatever group is current.
    Fl_Group *current = Fl_Group::current();
    Fl_Group::current(nullptr);
    panel->window = new Fl_Double_Window(width, height, title);
    panel->buffer = new Fl_Text_Buffer();
    panel->display = new Fl_Text_Display(0, 0, width, height);
    panel->display->buffer(panel->buffer);
    panel->display->textsize(13);
    panel->display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    panel->window->end();
    panel->window->resizable(panel->display);
    Fl_Group::current(current);
    appPanels.push_back(panel);
    return panel;
}

void appPanelSetText(AppPanel *panel, const std::string &text) {
    panel->buffer->text(text.c_str());
}

void appPanelShow(AppPanel *panel) {
    if (!panel->placed && app.window) {
        // Right of the dialog (the second panel below the first), else below it (the second
        // beside the first), else as much of the first choice as the screen shows.
        Fl_Window *d = app.window;
        int w = panel->window->w(), h = panel->window->h();
        int x = d->x() + d->w() + APP_PANEL_GAP, y = d->y() + panel->slot * APP_PANEL_STEP_Y;
        if (!appOnScreen(x, y, w, h)) {
            int bx = d->x() + panel->slot * APP_PANEL_STEP_X, by = d->y() + d->h() + APP_PANEL_GAP;
            if (appOnScreen(bx, by, w, h)) {
                x = bx;
                y = by;
            } else {
                x = std::max(0, std::min(x, Fl::w() - w));
                y = std::max(0, std::min(y, Fl::h() - h));
            }
        }
        panel->window->position(x, y);
        panel->placed = 1;
    }
    panel->window->show();
}

void appPanelHide(AppPanel *panel) { panel->window->hide(); }

int appPanelShown(const AppPanel *panel) { return panel->window->shown() ? 1 : 0; }

void appPanelHideAll() {
    for (AppPanel *panel : appPanels)
        panel->window->hide();
}
