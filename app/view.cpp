// app/view.cpp: which part of the picture the canvas shows. A picture that fits the screen is
// shown whole, the canvas its very size. A larger one is shown in a canvas that fits the
// screen, either at full size (one image pixel on one screen pixel) with scroll bars beside
// it, or scaled down to fit the canvas whole; the "Ajustar à janela" toggle (and its menu
// item and key) switches between the two. Everything that draws the picture or reads a click on it
// goes through the projection and the mapping kept here, so that the preview, the growing rows, the
// finished picture and the pixel inspector agree at every scroll position and scale.
#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Scrollbar.H>

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/view.h"

// The scroll bars' thickness, and how far one notch of the mouse wheel scrolls.
static const int APP_SCROLLBAR_W = 16;
static const int APP_WHEEL_STEP = 48;

static struct {
    int iw = 0, ih = 0;         // the picture's size
    int overflow = 0;           // larger than the room: scroll bars or scaled
    int hbar = 0, vbar = 0;     // the bars the full-size view needs
    int blockW = 0, blockH = 0; // canvas and bars together
    int fit = 0;                // scaled to fit (the user's choice, kept across loads)
    int cw = 0, ch = 0;         // the canvas
    // Full size: the picture's pixel at the canvas's top left, x from the left, y from the top.
    int sx = 0, sy = 0;
    // Scaled: the scale, and the lower-left corner of the picture on the canvas (OpenGL's
    // window coordinates, y from the bottom).
    double scale = 1.0;
    int ox = 0, oy = 0;
} view;

static Fl_Scrollbar *appHBar, *appVBar;
static Fl_Check_Button *appFitButton;

static void appViewChanged();

static void appHBarCb(Fl_Widget *w, void *) {
    view.sx = ((Fl_Scrollbar *)w)->value();
    appViewChanged();
}

static void appVBarCb(Fl_Widget *w, void *) {
    view.sy = ((Fl_Scrollbar *)w)->value();
    appViewChanged();
}

void appBuildView() {
    appHBar = new Fl_Scrollbar(0, 0, 10, APP_SCROLLBAR_W);
    appHBar->type(FL_HORIZONTAL);
    appHBar->callback(appHBarCb);
    appVBar = new Fl_Scrollbar(0, 0, APP_SCROLLBAR_W, 10);
    appVBar->type(FL_VERTICAL);
    appVBar->callback(appVBarCb);
    for (Fl_Scrollbar *bar : {appHBar, appVBar}) {
        bar->linesize(APP_SCROLLBAR_W);
        bar->clear_visible_focus(); // the keys stay with the canvas
        bar->hide();
    }
}

Fl_Button *appBuildFitButton(int h) {
    appFitButton = new Fl_Check_Button(0, 0, 10, h, APP_LABEL_FIT);
    appFitButton->clear_visible_focus();
    int lw = 0, lh = 0;
    appFitButton->measure_label(lw, lh);
    appFitButton->size(lw + 28, h);
    appFitButton->hide();
    return appFitButton;
}

int appViewMeasure(int roomW, int roomH, int iw, int ih, int *blockW, int *blockH) {
    if (iw != view.iw || ih != view.ih) {
        // Another size: from the top left again.
        view.sx = 0;
        view.sy = 0;
    }
    view.iw = iw;
    view.ih = ih;
    view.overflow = iw > roomW || ih > roomH;
    view.hbar = view.vbar = 0;
    if (view.overflow) {
        // A bar takes room from the other direction, which may then need one too.
        view.vbar = ih > roomH;
        view.hbar = iw > roomW - (view.vbar ? APP_SCROLLBAR_W : 0);
        if (view.hbar && !view.vbar)
            view.vbar = ih > roomH - APP_SCROLLBAR_W;
    }
    int barW = view.vbar ? APP_SCROLLBAR_W : 0, barH = view.hbar ? APP_SCROLLBAR_W : 0;
    view.blockW = std::min(iw, std::max(1, roomW - barW)) + barW;
    view.blockH = std::min(ih, std::max(1, roomH - barH)) + barH;
    *blockW = view.blockW;
    *blockH = view.blockH;
    return view.overflow;
}

static int appViewScrolled() { return view.overflow && !view.fit; }

// Scroll offsets within the picture and the bars' thumbs where they belong. Scaled, the
// offsets stay as they were, for the way back to full size.
static void appViewClamp() {
    if (!appViewScrolled())
        return;
    view.sx = std::max(0, std::min(view.sx, view.iw - view.cw));
    view.sy = std::max(0, std::min(view.sy, view.ih - view.ch));
    if (view.hbar)
        appHBar->value(view.sx, view.cw, 0, view.iw);
    if (view.vbar)
        appVBar->value(view.sy, view.ch, 0, view.ih);
}

static void appViewLog() {
    appTestLog("view %d %d %d %d %d %d %.9f %d %d", view.overflow, view.fit, view.sx, view.sy,
               view.cw, view.ch, view.scale, view.ox, view.oy);
}

void appViewPlace(int x, int y) {
    appFitButton->value(view.fit);
    if (view.overflow)
        appFitButton->show();
    else
        appFitButton->hide();
    appHBar->hide();
    appVBar->hide();
    view.scale = 1.0;
    view.ox = view.oy = 0;
    if (!view.overflow || view.fit) {
        // The canvas takes the whole block.
        view.cw = view.blockW;
        view.ch = view.blockH;
        if (view.overflow) {
            // Scaled to fit, centred; never enlarged.
            view.scale =
                std::min(1.0, std::min((double)view.cw / view.iw, (double)view.ch / view.ih));
            view.ox = (int)((view.cw - view.iw * view.scale) / 2.0);
            view.oy = (int)((view.ch - view.ih * view.scale) / 2.0);
        }
    } else {
        view.cw = view.blockW - (view.vbar ? APP_SCROLLBAR_W : 0);
        view.ch = view.blockH - (view.hbar ? APP_SCROLLBAR_W : 0);
        if (view.hbar) {
            appHBar->resize(x, y + view.ch, view.cw, APP_SCROLLBAR_W);
            appHBar->show();
        }
        if (view.vbar) {
            appVBar->resize(x + view.cw, y, APP_SCROLLBAR_W, view.ch);
            appVBar->show();
        }
    }
    app.canvas->resize(x, y, view.cw, view.ch);
    appViewClamp();
    appViewLog();
    appTestLog("scrollbars %d %d %d %d %d %d %d %d %d %d", view.hbar && appViewScrolled(),
               appHBar->x(), appHBar->y(), appHBar->w(), appHBar->h(),
               view.vbar && appViewScrolled(), appVBar->x(), appVBar->y(), appVBar->w(),
               appVBar->h());
    app.canvas->invalidate();
    app.canvas->redraw();
}

// After a scroll: the canvas again, with the projection of the new place.
static void appViewChanged() {
    appViewClamp();
    appViewLog();
    app.canvas->invalidate();
    app.canvas->redraw();
}

void appViewSetFit(int fit) {
    fit = fit ? 1 : 0;
    if (!view.overflow || fit == view.fit)
        return;
    view.fit = fit;
    appViewPlace(app.canvas->x(), app.canvas->y());
    app.window->redraw();
}

int appViewOverflow() { return view.overflow; }

int appViewFit() { return view.overflow && view.fit; }

int appViewWheel(int dx, int dy) {
    if (!appViewScrolled())
        return 0;
    view.sx += dx * APP_WHEEL_STEP;
    view.sy += dy * APP_WHEEL_STEP;
    appViewChanged();
    return 1;
}

void appViewProjection(int *vw, int *vh, double *left, double *right, double *bottom, double *top) {
    if (!view.overflow || view.iw <= 0) {
        // The picture whole, at the canvas's lower left.
        *vw = view.iw;
        *vh = view.ih;
        *left = 0.0;
        *right = view.iw;
        *bottom = 0.0;
        *top = view.ih;
        return;
    }
    *vw = view.cw;
    *vh = view.ch;
    if (!view.fit) {
        // Image rows from the bottom: the canvas's bottom row is image row ih - sy - ch.
        *left = view.sx;
        *right = view.sx + view.cw;
        *bottom = view.ih - view.sy - view.ch;
        *top = view.ih - view.sy;
        return;
    }
    *left = -view.ox / view.scale;
    *right = (view.cw - view.ox) / view.scale;
    *bottom = -view.oy / view.scale;
    *top = (view.ch - view.oy) / view.scale;
}

void appViewPreviewViewport(int *x, int *y, int *w, int *h) {
    if (!view.overflow) {
        *x = 0;
        *y = 0;
        *w = view.iw;
        *h = view.ih;
    } else if (!view.fit) {
        *x = -view.sx;
        *y = -(view.ih - view.sy - view.ch);
        *w = view.iw;
        *h = view.ih;
    } else {
        *x = view.ox;
        *y = view.oy;
        *w = std::max(1, (int)std::lround(view.iw * view.scale));
        *h = std::max(1, (int)std::lround(view.ih * view.scale));
    }
}

int appViewRows(int rows, AppViewRect *r) {
    rows = std::min(rows, view.ih);
    if (!view.overflow || view.fit) {
        // All of it: whole, or scaled.
        *r = AppViewRect{0, 0, view.iw, rows, view.ox, view.oy, view.overflow ? view.scale : 1.0};
        return rows > 0 && view.iw > 0;
    }
    int bottom = view.ih - view.sy - view.ch;
    int x0 = view.sx, x1 = std::min(view.iw, view.sx + view.cw);
    int y0 = std::max(0, bottom), y1 = std::min(rows, bottom + view.ch);
    *r = AppViewRect{x0, y0, x1 - x0, y1 - y0, x0 - view.sx, y0 - bottom, 1.0};
    return r->w > 0 && r->h > 0;
}

int appViewPixelAt(int ex, int ey, int *x, int *y) {
    if (view.iw <= 0 || view.ih <= 0)
        return 0;
    if (!view.overflow) {
        // The canvas is the picture: rows from the top on the canvas, from the bottom in it.
        *x = ex;
        *y = view.ih - 1 - ey;
    } else if (!view.fit) {
        *x = view.sx + ex;
        *y = view.ih - 1 - (view.sy + ey);
    } else {
        // The image pixel whose scaled square holds the screen pixel's centre, as the scaled
        // drawing chooses it.
        int gy = view.ch - 1 - ey;
        *x = (int)std::floor((ex + 0.5 - view.ox) / view.scale);
        *y = (int)std::floor((gy + 0.5 - view.oy) / view.scale);
    }
    return ex >= 0 && ey >= 0 && ex < view.cw && ey < view.ch && *x >= 0 && *x < view.iw &&
           *y >= 0 && *y < view.ih;
}
