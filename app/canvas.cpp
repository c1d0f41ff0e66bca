// app/canvas.cpp: the canvas: which picture it shows in each mode (the preview, the trace as
// it grows, the finished picture), the idle action, "OpenGL", and the keys that move the
// camera. The keys that are not the canvas's own go on to the window, where the menu bar's
// shortcuts take them.
#include <FL/Fl.H>

#include "app/canvas.h"
#include "app/flight_play.h"
#include "app/inspect.h"
#include "app/log.h"
#include "app/picture.h"
#include "app/state.h"
#include "app/trace.h"
#include "app/view.h"

AppCanvas::AppCanvas(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {
    mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
}

// ---------------------------------------------------------------------------------------
// The idle action.

// Installs exactly one idle action (or none). The preview is installed parked: it draws a
// frame when something it shows has changed and then leaves FLTK's idle list until the next
// change (appPreviewChanged), so that an unchanging preview keeps no processor busy.
// A trace's rows run on a thread of their own and its step on FLTK's side is a timer that
// linha_cb starts (trace.cpp); anything else in its place stops it first.
void appSetIdle(int kind) {
    if (kind != APP_IDLE_TRACE)
        appStopTrace();
    Fl::remove_idle(appPreviewIdle);
    app.idle = kind;
    if (kind == APP_IDLE_PREVIEW)
        appPreviewChanged();
}

// ---------------------------------------------------------------------------------------
// Drawing.

// FLTK calls draw() on every expose and swaps afterwards: repaint the current mode's picture.
void AppCanvas::draw() {
    if (!valid())
        resize_cb(w(), h());
    if (app.idle == APP_IDLE_PREVIEW) {
        appPreviewFrame();
        app.previewPending = 0;
        return;
    }
    if (repaint_cb())
        return;
    if (appTraceRunning()) {
        appDrawTrace();
        return;
    }
    // A trace stopped in ray-trace mode, or none without a scene: the rows traced so far.
    appDrawRows(app.previewMode == 0 ? app.currentLine.load() : 0);
}

// ---------------------------------------------------------------------------------------
// The preview.

// "OpenGL": back to the preview; a trace under way stops at once, where it is.
void ray_cb(Fl_Widget *, void *) {
    appStopFlight("preview");
    appStopTrace();
    app.previewMode = 1;
    appSetIdle(APP_IDLE_PREVIEW);
    app.canvas->take_focus();
}

// ---------------------------------------------------------------------------------------
// Keys.

// Moves or turns the camera in preview mode; presses act, releases do not. Without a scene
// every key is ignored.
int KEYPRESS_CB(int key, int press) {
    if (!app.scene || !app.camera)
        return 1;
    // A running trace reads the camera: keys act only in preview mode, where none runs, and
    // the writes below would only store the values the camera already has.
    if (appTraceRunning())
        return 1;
    Camera *camera = app.camera;
    // Work values, before anything else.
    Vector E = app.eye;
    Vector U = vecNormalize(camera->up);
    Vector D = vecSub(camera->center, E);
    Vector R = vecNormalize(vecCross(D, U));
    // Presses act, and only in preview mode.
    int moved = 0;
    if (app.previewMode == 1 && press) {
        moved = 1;
        switch (key) {
        case APP_KEY_W: {
            Vector F = vecNormalize(D);
            E = vecAdd(E, vecScale(2.0, F));
            camera->center = vecAdd(camera->center, vecScale(2.0, F));
            break;
        }
        case APP_KEY_S: {
            Vector F = vecNormalize(D);
            E = vecAdd(E, vecScale(2.0, vecNegate(F)));
            camera->center = vecAdd(camera->center, vecScale(2.0, vecNegate(F)));
            break;
        }
        case APP_KEY_D:
            E = vecAdd(E, vecScale(2.0, R));
            camera->center = vecAdd(camera->center, vecScale(2.0, R));
            break;
        case APP_KEY_A:
            E = vecAdd(E, vecScale(2.0, vecNegate(R)));
            camera->center = vecAdd(camera->center, vecScale(2.0, vecNegate(R)));
            break;
        case APP_K_LEFT:
            camera->center = vecAdd(mtxTransform(mtxRotation(2.0, U), D), E);
            break;
        case APP_K_RIGHT:
            camera->center = vecAdd(mtxTransform(mtxRotation(-2.0, U), D), E);
            break;
        case APP_K_UP:
            camera->center = vecAdd(mtxTransform(mtxRotation(2.0, R), D), E);
            break;
        case APP_K_DOWN:
            camera->center = vecAdd(mtxTransform(mtxRotation(-2.0, R), D), E);
            break;
        default:
            moved = 0;
        }
    }
    // Whatever the key: the eye copy and the camera's eye agree.
    app.eye = E;
    camera->eye = E;
    app.scene->camera = camera;
    app.camera = camera;
    if (moved) {
        appPreviewChanged();
        appFlightCameraMoved();
    }
    return 1;
}

// The KEYPRESS_CB code of the event's key: the arrows by key symbol, letters by the text
// typed, so that upper case matches nothing. 0 for anything else, and for any key held with
// Ctrl, Alt or Meta: those are other keys (Alt+A opens the "Arquivo" menu).
static int appEventKeyCode() {
    if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))
        return 0;
    switch (Fl::event_key()) {
    case FL_Left:
        return APP_K_LEFT;
    case FL_Right:
        return APP_K_RIGHT;
    case FL_Up:
        return APP_K_UP;
    case FL_Down:
        return APP_K_DOWN;
    default:
        break;
    }
    if (Fl::event_length() == 1)
        return (unsigned char)Fl::event_text()[0];
    return 0;
}

// The keys the canvas keeps: the eight navigation keys, and the upper-case letters, which do
// nothing (so that no shortcut takes them either). Every other key is left to the window.
static int appCanvasKey(int code) {
    switch (code) {
    case APP_KEY_W:
    case APP_KEY_S:
    case APP_KEY_A:
    case APP_KEY_D:
    case APP_K_LEFT:
    case APP_K_RIGHT:
    case APP_K_UP:
    case APP_K_DOWN:
        return 1;
    default:
        return code >= 'A' && code <= 'Z';
    }
}

int AppCanvas::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_PUSH:
        take_focus();
        // A click on a finished trace inspects the pixel.
        appInspectClick(Fl::event_x(), Fl::event_y());
        return 1;
    case FL_KEYDOWN: {
        // Any key stops a playing flight, and does nothing else.
        if (appFlightKey(Fl::event_key()))
            return 1;
        int code = appEventKeyCode();
        KEYPRESS_CB(code, 1);
        return appCanvasKey(code);
    }
    case FL_KEYUP:
        KEYPRESS_CB(appEventKeyCode(), 0);
        // The tests' sign that every input sent before a key release has been handled.
        appTestLog("key-up %d", Fl::event_key());
        return 1;
    case FL_MOUSEWHEEL:
        // A picture larger than the canvas scrolls under the wheel.
        return appViewWheel(Fl::event_dx(), Fl::event_dy());
    default:
        return Fl_Gl_Window::handle(event);
    }
}
