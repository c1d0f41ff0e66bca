// app/flight_ui.cpp: recording the camera flown with the keys as a flight, and playing a
// flight in the OpenGL preview.
//
// Playing moves the scene's camera as the keys do (eye, centre, up, fovy, near and far; the
// picture size stays the scene's), one step per timer call at the time a monotonic clock
// gives, so the preview shows the flight at its real speed however long a frame takes to
// draw, and the window answers between steps. When the flight ends or is stopped, the camera
// is put back as it was before: watching a flight is looking, not flying, and the view the
// user had flown to (and may be about to trace or record from) is not lost to it.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_ask.H>

#include <chrono>
#include <cmath>
#include <string>

#include "app/flight_ui.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/tools.h"
#include "scene/flight.h"

using AppFlightClock = std::chrono::steady_clock;

// As the rest of the toolbar: 26 pixels high.
static const int APP_FLIGHT_BUTTON_H = 26;
// Timer steps of playback: often enough for a smooth preview; a frame that takes longer to
// draw only makes the steps fewer, never the flight slower.
static const double APP_FLIGHT_STEP_SECONDS = 1.0 / 60.0;

static Fl_Button *appRecordButton, *appPlayButton;

// The recording: keys so far and when it started.
static struct {
    int on;
    Flight flight;
    AppFlightClock::time_point start;
} appRecord;

// The playing flight, and the camera's inputs before it began, to be put back.
static struct {
    int on;
    Flight flight;
    AppFlightClock::time_point start;
    Scene *scene;   // the scene whose camera is moved
    Camera *camera; // that camera
    Camera before;  // its inputs before the flight
    Vector eye;     // AppState's eye before the flight
    int steps;      // timer steps shown
} appPlay;

// ---------------------------------------------------------------------------------------
// Recording

// The current camera as a key at time: eye as the rays start from (AppState's copy), the
// size of the recording's first key so that every key has one size.
static FlightKey appCurrentKey(double time) {
    FlightKey key = flightKeyFromCamera(app.camera, time);
    key.eye = vecMake(app.eye.x, app.eye.y, app.eye.z, 1.0);
    if (!appRecord.flight.keys.empty()) {
        key.width = appRecord.flight.keys[0].width;
        key.height = appRecord.flight.keys[0].height;
    }
    return key;
}

void appFlightCameraMoved() {
    if (!appRecord.on || !app.camera)
        return;
    double t = std::chrono::duration<double>(AppFlightClock::now() - appRecord.start).count();
    // Times must grow: two moves within one tick of the clock get the next double.
    double last = appRecord.flight.keys.back().time;
    if (!(t > last))
        t = std::nextafter(last, 1e300);
    appRecord.flight.keys.push_back(appCurrentKey(t));
    appTestLog("flight-key %d %.17g", (int)appRecord.flight.keys.size() - 1, t);
}

static void appStartRecording() {
    if (!app.scene || !app.camera)
        return;
    appRecord.flight.keys.clear();
    appRecord.start = AppFlightClock::now();
    appRecord.flight.keys.push_back(appCurrentKey(0.0));
    appRecord.on = 1;
    appTestLog("flight-record-start");
}

static int appWriteFlight(FILE *file, const void *flight) {
    return flightWriteStream(file, *(const Flight *)flight);
}

// Ends the recording and saves it where the user says. A cancelled dialog or a failed save
// asks again unless the user discards the flight: a recording is never lost unasked.
static void appStopRecording() {
    appRecord.on = 0;
    int keys = (int)appRecord.flight.keys.size();
    appTestLog("flight-record-stop %d", keys);
    for (;;) {
        std::string name;
        if (appAskFlightFile(1, &name)) {
            int error = 0;
            if (appWriteFile(name.c_str(), appWriteFlight, &appRecord.flight, &error)) {
                appTestLog("flight-saved %d %s", keys, name.c_str());
                break;
            }
            char why[1200];
            snprintf(why, sizeof why, APP_FLIGHT_SAVE_WHY, name.c_str(), imgFileReasonUtf8(error));
            appAlert(APP_FLIGHT_SAVE_FAILED, why);
            continue;
        }
        appTestLog("flight-unsaved %d", keys);
        // fl_choice: 0 is the first button, 1 the second.
        if (fl_choice(APP_FLIGHT_UNSAVED, APP_FLIGHT_DISCARD, APP_FLIGHT_SAVE_AGAIN, nullptr,
                      keys) == 0) {
            appTestLog("flight-discarded %d", keys);
            break;
        }
    }
    appRecord.flight.keys.clear();
}

static void appRecordCb(Fl_Widget *, void *) {
    appStopFlight("record");
    if (appRecord.on)
        appStopRecording();
    else
        appStartRecording();
    appRecordButton->value(appRecord.on);
    if (app.window->shown())
        app.canvas->take_focus();
}

// ---------------------------------------------------------------------------------------
// Playing

static void appPlayStep(void *);

// The flight's camera at time t into the scene's camera, as the keys move it.
static void appShowFlightAt(double t) {
    FlightKey key = flightAt(appPlay.flight, t);
    Camera *camera = appPlay.camera;
    camera->eye = key.eye;
    camera->center = key.center;
    camera->up = key.up;
    camera->fovy = key.fovy;
    camera->zNear = key.zNear;
    camera->zFar = key.zFar;
    app.eye = key.eye;
    appPreviewChanged();
}

void appStopFlight(const char *reason) {
    if (!appPlay.on)
        return;
    appPlay.on = 0;
    Fl::remove_timeout(appPlayStep);
    // The camera as before, if it is still the scene's (a load stops the flight first).
    if (app.scene == appPlay.scene && app.camera == appPlay.camera) {
        Camera *camera = appPlay.camera;
        camera->eye = appPlay.before.eye;
        camera->center = appPlay.before.center;
        camera->up = appPlay.before.up;
        camera->fovy = appPlay.before.fovy;
        camera->zNear = appPlay.before.zNear;
        camera->zFar = appPlay.before.zFar;
        app.eye = appPlay.eye;
        appPreviewChanged();
    }
    appPlay.flight.keys.clear();
    appPlayButton->value(0);
    appTestLog("flight-stopped %s %d", reason, appPlay.steps);
}

static void appPlayStep(void *) {
    if (!appPlay.on)
        return;
    double elapsed = std::chrono::duration<double>(AppFlightClock::now() - appPlay.start).count();
    const Flight &flight = appPlay.flight;
    double t = flight.keys.front().time + elapsed;
    if (!(elapsed < flightDuration(flight))) {
        // The last key shown, then the flight is over.
        appShowFlightAt(flight.keys.back().time);
        appTestLog("flight-done %.3f %.3f", elapsed, flightDuration(flight));
        appStopFlight("end");
        return;
    }
    appShowFlightAt(t);
    appPlay.steps++;
    appTestLog("flight-step %d %.6f", appPlay.steps, elapsed);
    Fl::add_timeout(APP_FLIGHT_STEP_SECONDS, appPlayStep);
}

static void appStartFlight(const char *fileName) {
    Flight flight;
    std::string message;
    if (!flightRead(fileName, &flight, &message)) {
        appAlert(APP_FLIGHT_READ_FAILED, message.c_str());
        return;
    }
    // The window may have been closed, or the scene gone, while the dialog was open.
    if (!app.window->shown() || !app.scene || !app.camera)
        return;
    // In the preview, as "OpenGL" shows it; a trace under way stops.
    appStopTrace();
    app.previewMode = 1;
    appSetIdle(APP_IDLE_PREVIEW);
    appPlay.flight.keys.swap(flight.keys);
    appPlay.scene = app.scene;
    appPlay.camera = app.camera;
    appPlay.before = *app.camera;
    appPlay.eye = app.eye;
    appPlay.steps = 0;
    appPlay.on = 1;
    appPlay.start = AppFlightClock::now();
    appPlayButton->value(1);
    appTestLog("flight-play %d %.6f", (int)appPlay.flight.keys.size(),
               flightDuration(appPlay.flight));
    appPlayStep(nullptr);
}

// Pressed while a flight plays, it stops it; otherwise it asks for a flight and plays it.
static void appPlayCb(Fl_Widget *, void *) {
    if (appPlay.on) {
        appStopFlight("button");
    } else {
        appPlayButton->value(0);
        std::string name;
        if (app.scene && appAskFlightFile(0, &name))
            appStartFlight(name.c_str());
    }
    if (app.window->shown())
        app.canvas->take_focus();
}

int appFlightKey() {
    if (!appPlay.on)
        return 0;
    appStopFlight("key");
    return 1;
}

// A key that no widget took (the keyboard focus away from the canvas) stops a flight too.
static int appFlightShortcut(int event) {
    if (event != FL_SHORTCUT || !appPlay.on || Fl::modal())
        return 0;
    appStopFlight("key");
    return 1;
}

// ---------------------------------------------------------------------------------------
// The buttons

int appBuildFlightTools(int x, int y, int index) {
    // Toggle buttons, shown pressed while recording or playing.
    appRecordButton = new Fl_Button(x, y, 10, APP_FLIGHT_BUTTON_H, APP_LABEL_RECORD_FLIGHT);
    appRecordButton->type(FL_TOGGLE_BUTTON);
    x = appAddTool(appRecordButton, index, x, y, 20, APP_TIP_RECORD_FLIGHT, appRecordCb);
    appPlayButton = new Fl_Button(x, y, 10, APP_FLIGHT_BUTTON_H, APP_LABEL_PLAY_FLIGHT);
    appPlayButton->type(FL_TOGGLE_BUTTON);
    x = appAddTool(appPlayButton, index + 1, x, y, 20, APP_TIP_PLAY_FLIGHT, appPlayCb);
    Fl::add_handler(appFlightShortcut);
    return x;
}
