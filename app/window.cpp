// app/window.cpp: the dialog's window and its layout. Top to bottom: the menu bar across the
// window, the toolbar row (wrapped into more rows on a screen narrower than it), the canvas in
// a small frame, and the framed status line across the window with the trace's progress (and,
// for a picture larger than the screen, the "Ajustar à janela" toggle) at its right. The
// window is as wide as the picture plus the frame, never narrower than the toolbar.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/view.h"
#include "app/window.h"

// Toolbar: widgets in a row, 5 pixels apart, inside a small margin.
static const int APP_TOOLBAR_MARGIN = 4;
static const int APP_TOOLBAR_GAP = 5;
static const int APP_BUTTON_H = 26;
static const int APP_TOOLBAR_H = APP_BUTTON_H + 2 * APP_TOOLBAR_MARGIN;
// The menu bar's height.
static const int APP_MENU_H = 28;
// The canvas's frame: a sunken line around it, inside a margin of this many pixels at its
// left and right (so the window is the picture's width plus twice this), and of the line's
// width above and below.
static const int APP_CANVAS_MARGIN = 5;
static const int APP_CANVAS_LINE = 2;
// Status line: a framed line across the window with a 5-pixel margin around the frame; the
// label and the progress bar inside the frame's line.
static const int APP_STATUS_MARGIN = 5;
static const int APP_STATUS_H = 24;
static const int APP_STATUS_BOX_H = APP_STATUS_H + 2 * APP_STATUS_MARGIN;
static const int APP_STATUS_INSET = 2;
static const int APP_CANVAS_START = 500;
// The progress bar, at the right of the status line: at most this wide, and the label keeps
// at least the room its longest text ("65535x65535") needs.
static const int APP_PROGRESS_MAX_W = 360;
static const int APP_STATUS_MIN_W = 110;
static const int APP_STATUS_GAP = 5;
static const int APP_PROGRESS_FONT_SIZE = 12;
// A window manager's frame around the window: the room kept for it on the screen.
static const int APP_FRAME_W = 6;
static const int APP_FRAME_H = 48;

static Fl_Box *appCanvasFrame, *appStatusFrame;
static Fl_Progress *appProgress;
// "Ajustar à janela", right of the progress bar, shown only for a picture larger than the room.
static Fl_Button *appFitToggle;
static Fl_Widget *appMenuBar;
// The toolbar's widgets, left to right; its width in one row, and its size as placed: one
// row, or more on a narrow screen.
static std::vector<Fl_Widget *> appToolbar;
static int appToolbarWidth;
static int appToolbarPlacedW, appToolbarPlacedH = APP_TOOLBAR_H;

void appShowProgress(double share, const char *text) {
    appProgress->value((float)(100.0 * std::min(1.0, std::max(0.0, share))));
    appProgress->copy_label(text);
    appProgress->show();
    appProgress->redraw();
}

int appProgressFits(const char *text) {
    fl_font(appProgress->labelfont(), appProgress->labelsize());
    return fl_width(text) + 2 * Fl::box_dx(appProgress->box()) + 4 <= appProgress->w();
}

void appHideProgress() {
    appProgress->hide();
    appTestLog("progress-hidden");
}

void appSetStatus(const char *text) {
    app.status->copy_label(text);
    app.status->redraw();
    appTestLog("status %s", text);
}

Fl_Button *appFitButton() { return appFitToggle; }

void appSetBars(Fl_Widget *menuBar, Fl_Widget *const *toolbar, int count) {
    appMenuBar = menuBar;
    appToolbar.assign(toolbar, toolbar + count);
    int x = APP_TOOLBAR_MARGIN;
    for (Fl_Widget *w : appToolbar) {
        w->position(x, APP_MENU_H + APP_TOOLBAR_MARGIN);
        x += w->w() + APP_TOOLBAR_GAP;
    }
    appToolbarWidth = x - APP_TOOLBAR_GAP + APP_TOOLBAR_MARGIN;
}

// The screen's work area (without panels) where the window is, or where it will be.
static void appWorkArea(int *x, int *y, int *w, int *h) {
    int cx = app.window->x() + app.window->w() / 2, cy = app.window->y() + app.window->h() / 2;
    Fl::screen_work_area(*x, *y, *w, *h, cx, cy);
}

// The toolbar in one row where the screen is wide enough for it (as built), else in as many
// rows as it takes, each widget after the one before it.
static void appPlaceToolbar(int roomW) {
    int wrap = appToolbarWidth > roomW;
    int top = APP_MENU_H + APP_TOOLBAR_MARGIN;
    int x = APP_TOOLBAR_MARGIN, y = top, right = 0;
    for (size_t i = 0; i < appToolbar.size(); i++) {
        Fl_Widget *w = appToolbar[i];
        if (wrap && x > APP_TOOLBAR_MARGIN && x + w->w() > roomW - APP_TOOLBAR_MARGIN) {
            x = APP_TOOLBAR_MARGIN;
            y += APP_BUTTON_H + APP_TOOLBAR_GAP;
        }
        w->position(x, y);
        right = std::max(right, x + w->w());
        x += w->w() + APP_TOOLBAR_GAP;
        // One log line: the tooltip's lines joined by "|".
        std::string tip = w->tooltip() ? w->tooltip() : "";
        std::replace(tip.begin(), tip.end(), '\n', '|');
        appTestLog("widget %d %d %d %d %d %s|%s", (int)i, w->x(), w->y(), w->w(), w->h(),
                   w->label(), tip.c_str());
    }
    appToolbarPlacedW = right + APP_TOOLBAR_MARGIN;
    appToolbarPlacedH = y - top + APP_BUTTON_H + 2 * APP_TOOLBAR_MARGIN;
}

void appLayout(int canvasWidth, int canvasHeight) {
    // The room for the picture: the work area less the window manager's frame, the canvas's
    // frame, the menu bar, the toolbar and the status line. A picture that fits keeps its own
    // size; a larger one gets a canvas that fits, with scroll bars or scaled down (view.cpp).
    int areaX, areaY, areaW, areaH;
    appWorkArea(&areaX, &areaY, &areaW, &areaH);
    appPlaceToolbar(areaW - APP_FRAME_W);
    int top = APP_MENU_H + appToolbarPlacedH;
    int roomW = areaW - APP_FRAME_W - 2 * APP_CANVAS_MARGIN;
    int roomH = areaH - APP_FRAME_H - top - 2 * APP_CANVAS_LINE - APP_STATUS_BOX_H;
    int blockW = canvasWidth, blockH = canvasHeight;
    int overflow = appViewMeasure(roomW, roomH, canvasWidth, canvasHeight, &blockW, &blockH);
    int W = std::max(appToolbarPlacedW, blockW + 2 * APP_CANVAS_MARGIN);
    int H = top + blockH + 2 * APP_CANVAS_LINE + APP_STATUS_BOX_H;
    app.window->size_range(W, H, W, H);
    app.window->size(W, H);
    appMenuBar->resize(0, 0, W, APP_MENU_H);
    // The canvas (with its bars) centred under the toolbar, in its frame.
    int cx = (W - blockW) / 2, cy = top + APP_CANVAS_LINE;
    appCanvasFrame->resize(cx - APP_CANVAS_LINE, cy - APP_CANVAS_LINE, blockW + 2 * APP_CANVAS_LINE,
                           blockH + 2 * APP_CANVAS_LINE);
    appViewPlace(cx, cy);
    // The status line across the window: the label, then the progress bar on the right, and
    // right of it the toggle of the scale when the picture is larger than the room.
    int sy = cy + blockH + APP_CANVAS_LINE + APP_STATUS_MARGIN;
    int line = W - 2 * APP_STATUS_MARGIN;
    appStatusFrame->resize(APP_STATUS_MARGIN, sy, line, APP_STATUS_H);
    int ix = APP_STATUS_MARGIN + APP_STATUS_INSET, iy = sy + APP_STATUS_INSET;
    int iw = line - 2 * APP_STATUS_INSET, ih = APP_STATUS_H - 2 * APP_STATUS_INSET;
    int fitW = overflow ? appFitToggle->w() + APP_STATUS_GAP : 0;
    int barW = std::min(APP_PROGRESS_MAX_W, iw - APP_STATUS_GAP - APP_STATUS_MIN_W - fitW);
    int right = ix + iw;
    app.status->resize(ix, iy, iw - APP_STATUS_GAP - barW - fitW, ih);
    appProgress->resize(right - fitW - barW, iy, barW, ih);
    appFitToggle->resize(right - appFitToggle->w(), iy, appFitToggle->w(), ih);
    if (overflow) {
        // Wholly on the work area, centred there where it would reach past it.
        int x = app.window->x(), y = app.window->y();
        if (x < areaX || x + W > areaX + areaW - APP_FRAME_W)
            x = areaX + std::max(0, (areaW - W) / 2);
        if (y < areaY || y + H > areaY + areaH - APP_FRAME_H)
            y = areaY + std::max(0, (areaH - APP_FRAME_H - H) / 2);
        app.window->position(x, y);
    }
    app.window->redraw();
    appTestLog("window %d %d", W, H);
    appTestLog("canvas %d %d %d %d", app.canvas->x(), app.canvas->y(), app.canvas->w(),
               app.canvas->h());
    appTestLog("progress-bar %d %d %d %d", appProgress->x(), appProgress->y(), appProgress->w(),
               appProgress->h());
    appTestLog("status-line %d %d %d %d %d", appStatusFrame->x(), appStatusFrame->y(),
               appStatusFrame->w(), appStatusFrame->h(), overflow);
    appTestLog("status-label %d %d %d %d", app.status->x(), app.status->y(), app.status->w(),
               app.status->h());
    if (overflow) {
        // As the toolbar's lines: the tooltip's lines joined by "|".
        std::string tip = appFitToggle->tooltip() ? appFitToggle->tooltip() : "";
        std::replace(tip.begin(), tip.end(), '\n', '|');
        appTestLog("fit-toggle %d %d %d %d %s", appFitToggle->x(), appFitToggle->y(),
                   appFitToggle->w(), appFitToggle->h(), tip.c_str());
    }
}

void appBuildWindow(Fl_Window *window, Fl_Gl_Window *canvas) {
    int top = APP_MENU_H + APP_TOOLBAR_H;
    app.window = window;
    app.window->size(APP_CANVAS_START + 2 * APP_CANVAS_MARGIN,
                     top + APP_CANVAS_START + 2 * APP_CANVAS_LINE + APP_STATUS_BOX_H);
    app.window->label(APP_TITLE);
    app.window->begin();
    // The canvas's frame, behind it; the canvas, 500 x 500 until a scene sets the image size.
    appCanvasFrame = new Fl_Box(0, 0, 10, 10);
    appCanvasFrame->box(FL_DOWN_FRAME);
    app.canvas = canvas;
    app.window->add(canvas);
    canvas->resize(APP_CANVAS_MARGIN, top + APP_CANVAS_LINE, APP_CANVAS_START, APP_CANVAS_START);
    // The framed status line, its label in a fixed-pitch font.
    appStatusFrame = new Fl_Box(0, 0, 10, APP_STATUS_H);
    appStatusFrame->box(FL_ENGRAVED_FRAME);
    app.status = new Fl_Box(0, 0, 10, APP_STATUS_H);
    app.status->box(FL_FLAT_BOX);
    app.status->labelfont(FL_COURIER);
    app.status->labelsize(13);
    app.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    // The trace's progress at its right, hidden until a trace starts.
    appProgress = new Fl_Progress(0, 0, 10, APP_STATUS_H);
    appProgress->minimum(0.0f);
    appProgress->maximum(100.0f);
    appProgress->labelsize(APP_PROGRESS_FONT_SIZE);
    appProgress->selection_color(FL_DARK_CYAN);
    appProgress->clear_visible_focus();
    appProgress->hide();
    // A picture larger than the screen: the scroll bars beside the canvas, and the toggle
    // that scales it down instead, last in the status line.
    appBuildView();
    appFitToggle = appBuildFitButton(APP_STATUS_H);
    app.window->end();
    // Fixed size, following the canvas.
    app.window->resizable(nullptr);
}
