// app/canvas.h: the canvas: the OpenGL window that shows the preview, the trace as it grows
// and the finished picture, and takes the navigation keys; the idle action; "OpenGL".
#pragma once

#include <FL/Fl_Gl_Window.H>

// Key codes handed to KEYPRESS_CB: the letters are their character codes, the arrows the
// values the original toolkit gave them; FLTK's key symbols are mapped onto these.
constexpr int APP_KEY_W = 119, APP_KEY_S = 115, APP_KEY_A = 97, APP_KEY_D = 100;
constexpr int APP_K_LEFT = 331, APP_K_RIGHT = 333, APP_K_UP = 328, APP_K_DOWN = 336;

// A double-buffered OpenGL window with a depth buffer. draw() repaints the picture of the
// current mode on every expose; handle() turns keys into KEYPRESS_CB calls and leaves every
// other key to the window (where the menu bar's shortcuts take it).
class AppCanvas : public Fl_Gl_Window {
  public:
    AppCanvas(int x, int y, int w, int h);
    void draw() override;
    int handle(int event) override;
};

// Installs exactly one idle action (APP_IDLE_*): anything but APP_IDLE_TRACE stops a running
// trace first.
void appSetIdle(int kind);
// "OpenGL": back to the preview; a trace under way stops at once, where it is, and so does
// a playing flight.
void ray_cb(Fl_Widget *, void *);
// The navigation keys: moves or turns the camera in preview mode (key: an APP_KEY_* or
// APP_K_* code; press: 1 for a press, 0 for a release).
int KEYPRESS_CB(int key, int press);
