// app/state.h: the application state of the desktop app, the one record its parts share.
// Each part's functions are declared in that part's own header, so that a file's includes
// name every part it calls.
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

#include "image/image.h"
#include "render/render.h"
#include "scene/scene.h"

// The idle action: at any time none, the trace step or the preview frame.
constexpr int APP_IDLE_NONE = 0, APP_IDLE_TRACE = 1, APP_IDLE_PREVIEW = 2;

struct AppState {
    Fl_Gl_Window *canvas; // the OpenGL canvas (an AppCanvas, app/canvas.h)
    Fl_Box *status;       // the status label
    Scene *scene;         // the current scene, or null (before the first load, after a failed one)
    Camera *camera;       // the current scene's camera (the same record), or null with no scene
    Vector eye;           // origin of every primary ray; moved by the keys
    Image *image;         // what tracing fills and save writes, or null before the first load
    int width;            // image size in pixels, -1 until the first load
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
