// app/window.cpp: the one dialog: the toolbar, the canvas, the status line and their layout.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/flight_ui.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/tools.h"

// Toolbar: widgets in a row, 5 pixels apart, inside a small margin.
static const int APP_TOOLBAR_MARGIN = 4;
static const int APP_TOOLBAR_GAP = 5;
static const int APP_BUTTON_H = 26;
static const int APP_TOOLBAR_H = APP_BUTTON_H + 2 * APP_TOOLBAR_MARGIN;
// Status line: a framed label with a 5-pixel margin around the frame.
static const int APP_STATUS_MARGIN = 5;
static const int APP_STATUS_H = 24;
static const int APP_STATUS_BOX_H = APP_STATUS_H + 2 * APP_STATUS_MARGIN;
static const int APP_CANVAS_START = 500;
// The progress bar, right of the status label in the status line: at most this wide, and
// the label keeps at least the room its longest text ("65535x65535") needs.
static const int APP_PROGRESS_MAX_W = 360;
static const int APP_STATUS_MIN_W = 110;
static const int APP_STATUS_GAP = 5;
static const int APP_PROGRESS_FONT_SIZE = 12;

static Fl_Progress *appProgress;
// "Ajustar à janela", right of the progress bar, shown only for a picture larger than the room.
static Fl_Button *appFitToggle;
// A window manager's frame around the window: the room kept for it on the screen.
static const int APP_FRAME_W = 6;
static const int APP_FRAME_H = 48;

// The toolbar, left to right as shown: load, save, "OpenGL", "RayTrace", the two toggles.
static Fl_Widget *appToolbar[6];
static int appToolbarWidth;
// All the toolbar's widgets (the six, the tools and whatever follows them), the window's
// first children; and the toolbar's size as placed: one row, or more on a narrow screen.
static int appToolbarCount;
static int appToolbarPlacedW, appToolbarPlacedH = APP_TOOLBAR_H;

// The two toggles keep their own record in AppState: each click inverts the flag, and the
// widget's value is never read. A trace in progress sees the new value from its next row.
static void rtDistr_cb(Fl_Widget *, void *) { app.distributed = !app.distributed; }
static void ilumGlobal_cb(Fl_Widget *, void *) { app.globalIllumination = !app.globalIllumination; }

// Closing the window ends the main loop, a trace under way stopped at once. Escape, FLTK's
// own shortcut for closing, does not.
static void appWindowCb(Fl_Widget *window, void *) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        return;
    appStopTrace();
    appHideTools(); // FLTK's loop ends with the last window
    window->hide();
}

// Called from FLTK's thread and the trace thread: each line goes out in one write to the
// file opened for appending, so that lines never mix.
void appTestLog(const char *format, ...) {
    const char *path = getenv("BREVAN_TEST_LOG");
    if (!path || !*path)
        return;
    char line[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line, (size_t)n);
    (void)written;
    close(fd);
}

void appShowProgress(double share, const char *text) {
    appProgress->value((float)(100.0 * std::min(1.0, std::max(0.0, share))));
    appProgress->copy_label(text);
    appProgress->show();
    appProgress->redraw();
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

// A toolbar widget that never takes the keyboard focus, so that the keys stay with the canvas.
static void appToolWidget(Fl_Widget *w, int index, const char *tip, Fl_Callback *cb) {
    w->tooltip(tip);
    w->callback(cb);
    w->clear_visible_focus();
    appToolbar[index] = w;
}

// Width a toolbar widget needs for its label, plus room for the frame or the check box.
static int appLabelWidth(Fl_Widget *w, int extra) {
    int lw = 0, lh = 0;
    w->measure_label(lw, lh);
    return lw + extra;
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
    if (!wrap && appToolbarPlacedH == APP_TOOLBAR_H) {
        appToolbarPlacedW = appToolbarWidth;
        return;
    }
    int x = APP_TOOLBAR_MARGIN, y = APP_TOOLBAR_MARGIN, right = 0;
    for (int i = 0; i < appToolbarCount; i++) {
        Fl_Widget *w = app.window->child(i);
        if (wrap && x > APP_TOOLBAR_MARGIN && x + w->w() > roomW - APP_TOOLBAR_MARGIN) {
            x = APP_TOOLBAR_MARGIN;
            y += APP_BUTTON_H + APP_TOOLBAR_GAP;
        }
        w->position(x, y);
        right = std::max(right, x + w->w());
        x += w->w() + APP_TOOLBAR_GAP;
        appTestLog("widget %d %d %d %d %d %s|%s", i, w->x(), w->y(), w->w(), w->h(), w->label(),
                   w->tooltip());
    }
    appToolbarPlacedW = right + APP_TOOLBAR_MARGIN;
    appToolbarPlacedH = y + APP_BUTTON_H + APP_TOOLBAR_MARGIN;
}

void appLayout(int canvasWidth, int canvasHeight) {
    // The room for the picture: the work area less the frame, the toolbar and the status line.
    // A picture that fits keeps its own size; a larger one gets a canvas that fits, with
    // scroll bars or scaled down (view.cpp).
    int areaX, areaY, areaW, areaH;
    appWorkArea(&areaX, &areaY, &areaW, &areaH);
    int roomW = areaW - APP_FRAME_W;
    appPlaceToolbar(roomW);
    int toolbarH = appToolbarPlacedH;
    int roomH = areaH - APP_FRAME_H - toolbarH - APP_STATUS_BOX_H;
    int blockW = canvasWidth, blockH = canvasHeight;
    int overflow = appViewMeasure(roomW, roomH, canvasWidth, canvasHeight, &blockW, &blockH);
    int W = std::max(appToolbarPlacedW, blockW);
    int H = toolbarH + blockH + APP_STATUS_BOX_H;
    app.window->size_range(W, H, W, H);
    app.window->size(W, H);
    // The canvas (with its bars) centred under the toolbar.
    int cx = (W - blockW) / 2;
    appViewPlace(cx, toolbarH);
    // The status line: the label, then the progress bar on the right, and right of it the
    // toggle of the scale when the picture is larger than the room.
    int line = W - 2 * APP_STATUS_MARGIN;
    int fitW = overflow ? appFitToggle->w() + APP_STATUS_GAP : 0;
    int barW = std::min(APP_PROGRESS_MAX_W, line - APP_STATUS_GAP - APP_STATUS_MIN_W - fitW);
    int sy = toolbarH + blockH + APP_STATUS_MARGIN;
    app.status->resize(APP_STATUS_MARGIN, sy, line - APP_STATUS_GAP - barW - fitW, APP_STATUS_H);
    appProgress->resize(W - APP_STATUS_MARGIN - fitW - barW, sy, barW, APP_STATUS_H);
    appFitToggle->position(W - APP_STATUS_MARGIN - appFitToggle->w(), sy);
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
    appTestLog("canvas %d %d %d %d", app.canvas->x(), app.canvas->y(), app.canvas->w(),
               app.canvas->h());
    appTestLog("progress-bar %d %d %d %d", appProgress->x(), appProgress->y(), appProgress->w(),
               appProgress->h());
    appTestLog("status-line %d %d %d %d %d", app.status->x(), app.status->y(), app.status->w(),
               app.status->h(), overflow);
    if (overflow)
        appTestLog("fit-toggle %d %d %d %d", appFitToggle->x(), appFitToggle->y(),
                   appFitToggle->w(), appFitToggle->h());
}

int appBuildDialog() {
    fl_open_display();
    int y = APP_TOOLBAR_MARGIN;
    app.window = new Fl_Window(APP_CANVAS_START,
                               APP_TOOLBAR_H + APP_CANVAS_START + APP_STATUS_BOX_H, APP_TITLE);
    app.window->begin();
    // The toolbar, in the order shown: "OpenGL" stands before "RayTrace".
    Fl_Button *load = new Fl_Button(0, y, 30, APP_BUTTON_H, "@fileopen");
    appToolWidget(load, 0, APP_TIP_LOAD, load_cb);
    Fl_Button *save = new Fl_Button(0, y, 30, APP_BUTTON_H, "@filesave");
    appToolWidget(save, 1, APP_TIP_SAVE, save_cb);
    Fl_Button *preview = new Fl_Button(0, y, 10, APP_BUTTON_H, APP_LABEL_PREVIEW);
    appToolWidget(preview, 2, APP_TIP_PREVIEW, ray_cb);
    preview->size(appLabelWidth(preview, 20), APP_BUTTON_H);
    Fl_Button *trace = new Fl_Button(0, y, 10, APP_BUTTON_H, APP_LABEL_TRACE);
    appToolWidget(trace, 3, APP_TIP_TRACE, linha_cb);
    trace->size(appLabelWidth(trace, 20), APP_BUTTON_H);
    Fl_Check_Button *distr = new Fl_Check_Button(0, y, 10, APP_BUTTON_H, APP_LABEL_DISTRIBUTED);
    appToolWidget(distr, 4, APP_TIP_DISTRIBUTED, rtDistr_cb);
    distr->size(appLabelWidth(distr, 28), APP_BUTTON_H);
    Fl_Check_Button *gi = new Fl_Check_Button(0, y, 10, APP_BUTTON_H, APP_LABEL_GI);
    appToolWidget(gi, 5, APP_TIP_GI, ilumGlobal_cb);
    gi->size(appLabelWidth(gi, 28), APP_BUTTON_H);
    int x = APP_TOOLBAR_MARGIN;
    for (Fl_Widget *w : appToolbar) {
        w->position(x, y);
        x += w->w() + APP_TOOLBAR_GAP;
    }
    // The writing tools follow the six.
    x = appBuildTools(x, y);
    x = appBuildFlightTools(x, y, APP_TOOLS_END);
    appToolbarWidth = x - APP_TOOLBAR_GAP + APP_TOOLBAR_MARGIN;
    appToolbarCount = app.window->children();
    // The canvas, 500 x 500 until a scene sets the image size.
    app.canvas = new AppCanvas(0, APP_TOOLBAR_H, APP_CANVAS_START, APP_CANVAS_START);
    // The framed status line in a fixed-pitch font.
    app.status = new Fl_Box(APP_STATUS_MARGIN, 0, 10, APP_STATUS_H);
    app.status->box(FL_ENGRAVED_FRAME);
    app.status->labelfont(FL_COURIER);
    app.status->labelsize(13);
    app.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    // The trace's progress beside it, hidden until a trace starts.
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
    // The window: fixed size, following the canvas; closing it ends the program.
    app.window->resizable(nullptr);
    app.window->callback(appWindowCb);
    appLayout(APP_CANVAS_START, APP_CANVAS_START);
    appSetStatus(APP_STATUS_START);
    // No scene, no idle action yet.
    app.previewMode = 1;
    app.distributed = 0;
    app.globalIllumination = 0;
    app.idle = APP_IDLE_NONE;
    // Centred on the screen.
    app.window->position((Fl::w() - app.window->w()) / 2, (Fl::h() - app.window->h()) / 2);
    app.window->show();
    app.canvas->show();
    for (int i = 0; i < 6; i++) {
        Fl_Widget *w = appToolbar[i];
        appTestLog("widget %d %d %d %d %d %s|%s", i, w->x(), w->y(), w->w(), w->h(), w->label(),
                   w->tooltip());
    }
    return 1;
}
