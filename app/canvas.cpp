// app/canvas.cpp: the canvas and what it shows: the idle actions, the z-buffer preview, the
// trace as it grows and the finished picture, and the keys that move the camera.
#include <FL/Fl.H>
// glWindowPos2i (OpenGL 1.4): a raster position in window pixels, valid wherever it lies.
#define GL_GLEXT_PROTOTYPES 1
#include <FL/gl.h>
#include <GL/glu.h>

#include "app/flight_ui.h"
#include "app/state.h"
#include "app/tools.h"
#include "preview/preview.h"
#include "render/render.h"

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

// Asks the preview, when it is the idle action, for a new frame on the next idle call.
void appPreviewChanged() {
    if (app.idle != APP_IDLE_PREVIEW)
        return;
    app.previewPending = 1;
    if (!Fl::has_idle(appPreviewIdle))
        Fl::add_idle(appPreviewIdle);
}

// ---------------------------------------------------------------------------------------
// Drawing.

// In the 2-D pixel projection of resize_cb. The back buffer is not kept across swaps
// everywhere, so every picture is drawn whole: the part of rows 0 .. rows - 1 the canvas
// shows (appViewRows), at full size or scaled. During a trace, rows below currentLine are
// complete and the trace thread no longer writes them.
void appDrawRows(int rows) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!app.image || rows <= 0)
        return;
    if (rows > app.image->height)
        rows = app.image->height;
    AppViewRect r;
    if (!appViewRows(rows, &r))
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The rectangle out of the whole picture: rows of 3 * width bytes, unpadded.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, app.image->width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
    glWindowPos2i(r.wx, r.wy);
    glPixelZoom((float)r.scale, (float)r.scale);
    glDrawPixels(r.w, r.h, GL_RGB, GL_UNSIGNED_BYTE, app.image->pixels);
    glPixelZoom(1.0f, 1.0f);
    glPopClientAttrib();
}

// One preview frame into the back buffer, the 2-D pixel projection saved around it.
static void appPreviewFrame() {
    if (!app.scene) {
        appDrawRows(0); // no scene: an empty canvas
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The picture's place on the canvas: its lower left, or off it where the canvas shows
    // part of a large picture, or scaled down.
    int x, y, w, h;
    appViewPreviewViewport(&x, &y, &w, &h);
    prvDrawSceneAt(app.scene, x, y, w, h);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The pixel projection's viewport back, where it differs.
    int vw, vh;
    double left, right, bottom, top;
    appViewProjection(&vw, &vh, &left, &right, &bottom, &top);
    glViewport(0, 0, vw, vh);
    appTestLog("preview-drawn");
}

// Sets the 2-D projection in which one unit is one image pixel, origin at the picture's lower
// left. The viewport is the image's size, whatever the canvas's; before the first load, when
// there is no image, the canvas's size. A picture larger than the screen: the canvas's size,
// the projection showing the part scrolled to, or the whole picture scaled down.
int resize_cb(int, int) {
    app.canvas->make_current();
    int w = app.width > 0 ? app.width : app.canvas->w();
    int h = app.height > 0 ? app.height : app.canvas->h();
    double left = 0.0, right = w, bottom = 0.0, top = h;
    if (app.width > 0 && app.height > 0)
        appViewProjection(&w, &h, &left, &right, &bottom, &top);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(left, right, bottom, top);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    return 1;
}

// Redraws the finished trace from the stored image. Returns 0, drawing nothing, in preview
// mode or while the trace is not complete.
int repaint_cb() {
    if (app.currentLine != app.height || app.previewMode != 0 || !app.image)
        return 0;
    app.canvas->make_current();
    appDrawRows(app.height);
    glFlush();
    return 1;
}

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

// One preview frame when something changed, then parked until the next change.
void appPreviewIdle(void *) {
    if (app.previewPending && app.canvas->shown()) {
        app.canvas->make_current();
        appPreviewFrame();
        app.canvas->swap_buffers();
    }
    app.previewPending = 0;
    Fl::remove_idle(appPreviewIdle);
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
// typed, so that upper case (and Ctrl-letters) match nothing. 0 for anything else.
static int appEventKeyCode() {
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

int AppCanvas::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_PUSH:
        take_focus();
        // The tools: a click on a finished trace inspects the pixel.
        appInspectClick(Fl::event_x(), Fl::event_y());
        return 1;
    case FL_KEYDOWN:
        // Any key stops a playing flight, and does nothing else.
        if (appFlightKey())
            return 1;
        // The tools' keys (F5, Ctrl+C) and the view's (z) first; they are none of the
        // navigation keys.
        if (appToolKey(Fl::event_key(), Fl::event_state()))
            return 1;
        if (appViewKey(Fl::event_key(), Fl::event_state()))
            return 1;
        KEYPRESS_CB(appEventKeyCode(), 1);
        return 1;
    case FL_KEYUP:
        KEYPRESS_CB(appEventKeyCode(), 0);
        return 1;
    case FL_MOUSEWHEEL:
        // A picture larger than the canvas scrolls under the wheel.
        return appViewWheel(Fl::event_dx(), Fl::event_dy());
    default:
        return Fl_Gl_Window::handle(event);
    }
}
