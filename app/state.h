// app/state.h: the application state of the desktop app and the functions its parts share.
// Everything here runs on FLTK's main-loop thread (button, toggle, canvas and key callbacks,
// the idle action and the timers) except the trace, which runs on a thread of its own
// (trace.cpp) so that the window always answers. While it runs, the trace thread reads the
// scene, its camera and the eye, writes the image, advances currentLine and reads the two
// toggles; FLTK's thread then leaves the scene, the camera, the eye, the image and the
// process-wide random sequence alone, and stops the trace (appStopTrace) before it changes
// any of them. The fields the two threads share are atomic.
#pragma once

#include <atomic>

#include <FL/Fl_Box.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>

#include <string>

#include "image/image.h"
#include "render/render.h"
#include "scene/scene.h"

// The idle action: at any time none, the trace step or the preview frame.
constexpr int APP_IDLE_NONE = 0, APP_IDLE_TRACE = 1, APP_IDLE_PREVIEW = 2;

// Key codes handed to KEYPRESS_CB: the letters are their character codes, the arrows the
// values the original toolkit gave them; FLTK's key symbols are mapped onto these.
constexpr int APP_KEY_W = 119, APP_KEY_S = 115, APP_KEY_A = 97, APP_KEY_D = 100;
constexpr int APP_K_LEFT = 331, APP_K_RIGHT = 333, APP_K_UP = 328, APP_K_DOWN = 336;

// The canvas: a double-buffered OpenGL window with a depth buffer. draw() repaints the
// picture of the current mode on every expose; handle() turns keys into KEYPRESS_CB calls.
class AppCanvas : public Fl_Gl_Window {
  public:
    AppCanvas(int x, int y, int w, int h);
    void draw() override;
    int handle(int event) override;
};

struct AppState {
    AppCanvas *canvas; // the OpenGL canvas
    Fl_Box *status;    // the status label
    Scene *scene;      // the current scene, or null (before the first load, after a failed one)
    Camera *camera;    // the current scene's camera (the same record), or null with no scene
    Vector eye;        // origin of every primary ray; moved by the keys
    Image *image;      // what tracing fills and save writes, or null before the first load
    int width;         // image size in pixels, -1 until the first load
    int height;
    // The next row to trace; height once the trace is done. Advanced by the trace thread
    // (release) after each complete row: rows below it may be read from the image.
    std::atomic<int> currentLine;
    int previewMode;                     // 1: OpenGL preview (keys act), 0: ray-trace mode
    std::atomic<int> distributed;        // the "Distribuido" toggle, read by the trace per row
    std::atomic<int> globalIllumination; // the "Iluminação Global" toggle, the same

    // FLTK side.
    Fl_Window *window;
    int idle;           // APP_IDLE_NONE, APP_IDLE_TRACE or APP_IDLE_PREVIEW
    int previewPending; // something the preview shows changed since its last frame
    int threads;        // worker threads per traced row
};

extern AppState app;

// window.cpp: the dialog, its layout and the status text.
int appBuildDialog();
void appLayout(int canvasWidth, int canvasHeight);
void appSetStatus(const char *text);
// The progress bar beside the status label: shown with share (0..1) and its text, or hidden.
void appShowProgress(double share, const char *text);
void appHideProgress();
// Appends one line to the file named by BREVAN_TEST_LOG, when set (the GUI tests read it).
void appTestLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// canvas.cpp: the idle actions, the preview, what the canvas shows and the keys.
// appSetIdle with anything but APP_IDLE_TRACE stops a running trace first.
void appSetIdle(int kind);
void appPreviewChanged();
void appPreviewIdle(void *);
void ray_cb(Fl_Widget *, void *);
int repaint_cb();
int resize_cb(int width, int height);
int KEYPRESS_CB(int key, int press);
// Clears the canvas and draws image rows 0 .. rows - 1 from the stored bytes.
void appDrawRows(int rows);

// view.cpp: the part of the picture the canvas shows, at full size or scaled to fit.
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
class Fl_Button;
Fl_Button *appBuildFitButton(int h);
// A picture of iw x ih in a room of roomW x roomH at most: *blockW x *blockH receive the size
// the canvas and its scroll bars take. Returns 1 when the picture does not fit the room (it is
// then shown with scroll bars or scaled), 0 when the canvas is the picture's size.
int appViewMeasure(int roomW, int roomH, int iw, int ih, int *blockW, int *blockH);
// Places the canvas and its bars in the block measured last, from (x, y) in the window.
void appViewPlace(int x, int y);
// Scaled to fit (1) or at full size with scroll bars (0); only for a picture that does not fit.
void appViewSetFit(int fit);
// The z key on the canvas (switches the scale); 1 when it was that key and acted.
int appViewKey(int key, int state);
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

// trace.cpp: "RayTrace" on a thread of its own, its display and its progress.
void linha_cb(Fl_Widget *, void *);
// FLTK's side of a running trace, on a timer: brings the canvas and the progress bar up to
// date at a bounded rate and ends the trace after its last row.
void appTraceIdle(void *);
// On the trace thread: traces row currentLine with the toggles as they are now; 1 when the
// row is complete (currentLine then advanced), 0 when the trace was stopped or is done.
int appTraceLine();
// Stops a running trace at once (even in the middle of a row or of a gather) and waits for
// its thread: afterwards nothing touches the scene, the image or the random sequence but
// FLTK's thread. The image keeps the rows traced so far (and what the stopped row stored),
// currentLine the number of complete rows, the sequence its place after them. Does nothing
// when no trace runs.
void appStopTrace();
// 1 while a trace thread runs (started and not yet stopped or ended).
int appTraceRunning();
// Draws what the running trace has done: the complete rows, then the stored pixels of the
// row being traced. Only while appTraceRunning().
void appDrawTrace();
// A copy of the image as traced so far by the running trace: its complete rows, the others
// black; *rows receives their number. Null when memory fails.
Image *appTraceSnapshot(int *rows);

// files.cpp: the load and save commands.
// The chosen file name into *name and 1, or 0 when the dialog was cancelled.
int appAskSceneFile(std::string *name);
int appAskImageFile(std::string *name);
// A flight file to save (save 1) or to open (save 0).
int appAskFlightFile(int save, std::string *name);
// A short modal message about a failed command (also in the test log).
void appAlert(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Loads fileName as the current scene; 1 on success. reload: the current scene's file read
// again (app/reload.cpp): the flown camera stays while the file's CAMERA line is unchanged,
// and a failure is told in the messages window instead of a message box.
int appLoadScene(const char *fileName, int reload = 0);
void load_cb(Fl_Widget *, void *);
void save_cb(Fl_Widget *, void *);
void appReleaseAll();
