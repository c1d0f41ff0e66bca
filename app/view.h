// app/view.h: the part of the picture the canvas shows, at full size or scaled to fit (a
// picture larger than the screen), and the mapping between image pixels and the canvas.
#pragma once

class Fl_Button;

// A rectangle of image pixels (x, y from the bottom row, w x h) and where its lower-left
// corner goes in the canvas's window coordinates, drawn at the scale given.
struct AppViewRect {
    int x, y, w, h;
    int wx, wy;
    double scale;
};
// The scroll bars (hidden), inside the dialog's window: call while it is the current group.
void appBuildView();
// The "Ajustar à janela" toggle (hidden) for the status line, h high and as wide as its label.
// It is a face of the command of that name: its tip and what a click does come from the table
// of commands (app/commands.cpp); the view shows and hides it and keeps its tick.
Fl_Button *appBuildFitButton(int h);
// A picture of iw x ih in a room of roomW x roomH at most: *blockW x *blockH receive the size
// the canvas and its scroll bars take. Returns 1 when the picture does not fit the room (it is
// then shown with scroll bars or scaled), 0 when the canvas is the picture's size.
int appViewMeasure(int roomW, int roomH, int iw, int ih, int *blockW, int *blockH);
// Places the canvas and its bars in the block measured last, from (x, y) in the window.
void appViewPlace(int x, int y);
// 1 when the picture does not fit the room, so that it can be scaled or scrolled.
int appViewOverflow();
// 1 while a picture that does not fit is shown scaled to fit, 0 at full size.
int appViewFit();
// Scaled to fit (1) or at full size with scroll bars (0); only for a picture that does not fit.
void appViewSetFit(int fit);
// The mouse wheel: scrolls a picture shown at full size; 1 when it did.
int appViewWheel(int dx, int dy);
// The pixel projection: viewport size and the image coordinates at the canvas's edges.
void appViewProjection(int *vw, int *vh, double *left, double *right, double *bottom, double *top);
// The viewport that puts the preview where the picture lies on the canvas.
void appViewPreviewViewport(int *x, int *y, int *w, int *h);
// The part of image rows 0 .. rows - 1 that the canvas shows; 0 when none.
int appViewRows(int rows, AppViewRect *r);
// The image pixel under canvas point (ex, ey) (from the top left); 0 when none is there.
int appViewPixelAt(int ex, int ey, int *x, int *y);
