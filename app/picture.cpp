// app/picture.cpp: what the canvas draws: the rows of the picture from the stored image, the
// z-buffer preview frame (and the idle action that draws it when something it shows has
// changed), and the 2-D pixel projection both are drawn in. Always into the canvas's own
// OpenGL context, on FLTK's thread.
#include <FL/Fl.H>
// glWindowPos2i (OpenGL 1.4): a raster position in window pixels, valid wherever it lies.
#define GL_GLEXT_PROTOTYPES 1
#include <FL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "app/log.h"
#include "app/picture.h"
#include "app/state.h"
#include "app/view.h"
#include "preview/preview.h"

// Asks the preview, when it is the idle action, for a new frame on the next idle call.
void appPreviewChanged() {
    if (app.idle != APP_IDLE_PREVIEW)
        return;
    app.previewPending = 1;
    if (!Fl::has_idle(appPreviewIdle))
        Fl::add_idle(appPreviewIdle);
}

// A draft's rows are drawn at this share of their brightness.
static const float APP_DRAFT_DIM = 0.6f;

// Draws rows from .. to - 1 of img (the picture's size) where the canvas shows them, at full
// size or scaled, times `dim` in every channel.
static void appDrawImageRows(const Image *img, int from, int to, float dim) {
    if (to > img->height)
        to = img->height;
    AppViewRect r;
    if (from >= to || !appViewRows(to, &r))
        return;
    if (r.y < from) {
        // The rows below `from` are left out; the first drawn goes where it lies (a scaled
        // one from the first whole screen row it covers).
        int wy = r.wy + (int)std::ceil((from - r.y) * r.scale);
        r.h -= from - r.y;
        r.y = from;
        r.wy = wy;
        if (r.h <= 0)
            return;
    }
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
    if (dim != 1.0f) {
        glPixelTransferf(GL_RED_SCALE, dim);
        glPixelTransferf(GL_GREEN_SCALE, dim);
        glPixelTransferf(GL_BLUE_SCALE, dim);
    }
    glDrawPixels(r.w, r.h, GL_RGB, GL_UNSIGNED_BYTE, img->pixels);
    if (dim != 1.0f) {
        glPixelTransferf(GL_RED_SCALE, 1.0f);
        glPixelTransferf(GL_GREEN_SCALE, 1.0f);
        glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    }
    glPixelZoom(1.0f, 1.0f);
    glPopClientAttrib();
}

// In the 2-D pixel projection of resize_cb. The back buffer is not kept across swaps
// everywhere, so every picture is drawn whole: the part of rows 0 .. rows - 1 the canvas
// shows (appViewRows), at full size or scaled. During a trace, rows below currentLine are
// complete and the trace thread no longer writes them.
void appDrawRows(int rows) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (app.image && rows > 0)
        appDrawImageRows(app.image, 0, rows, 1.0f);
}

void appDrawDraft(const Image *draft, int from) {
    if (draft && from < draft->height)
        appDrawImageRows(draft, from < 0 ? 0 : from, draft->height, APP_DRAFT_DIM);
}

// One preview frame into the back buffer, the 2-D pixel projection saved around it.
void appPreviewFrame() {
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
