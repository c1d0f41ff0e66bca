// app/window.h: the dialog's window and its layout: the menu bar across the top, the toolbar
// under it, the canvas in a small frame, and the status line across the bottom with the
// trace's progress at its right.
#pragma once

#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>

class Fl_Button;

// Makes window (new, empty and hidden) the dialog's window (app.window), with its title, the
// canvas (app.canvas), the status label (app.status), the progress bar, the scroll bars and
// the "Ajustar à janela" toggle. The caller adds the menu bar and the toolbar's widgets
// (begin() ... end()) and hands them to appSetBars before the first layout.
void appBuildWindow(Fl_Window *window, Fl_Gl_Window *canvas);
// The menu bar (across the top) and the toolbar's widgets, left to right, for the layout.
void appSetBars(Fl_Widget *menuBar, Fl_Widget *const *toolbar, int count);
// The "Ajustar à janela" toggle in the status line.
Fl_Button *appFitButton();
// Sizes the window for a picture of canvasWidth x canvasHeight: its width is the picture's plus
// the frame, never less than the toolbar needs; a picture larger than the screen's room gets a
// canvas that fits, with scroll bars or scaled (app/view.h).
void appLayout(int canvasWidth, int canvasHeight);
// The status label's text (also in the test log).
void appSetStatus(const char *text);
// The progress bar at the right of the status line: shown with share (0..1) and its text, or
// hidden.
void appShowProgress(double share, const char *text);
// 1 when text fits the progress bar as its label (in the bar's font, at its width now).
int appProgressFits(const char *text);
void appHideProgress();
