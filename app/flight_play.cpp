// app/flight_play.cpp: recording the camera flown with the keys as a flight, and playing a
// flight in the OpenGL preview.
//
// Playing moves the scene's camera as the keys do (eye, centre, up, fovy, near and far; the
// picture size stays the scene's), one step per timer call at the time a monotonic clock
// gives, so the preview shows the flight at its real speed however long a frame takes to
// draw, and the window answers between steps. When the flight ends or is stopped, the camera
// is put back as it was before: watching a flight is looking, not flying, and the view the
// user had flown to (and may be about to trace or record from) is not lost to it.
#include <FL/Fl.H>

#include <chrono>
#include <cmath>

#include "app/flight_play.h"
#include "app/log.h"
#include "app/picture.h"
#include "app/state.h"

using AppFlightClock = std::chrono::steady_clock;

// Timer steps of playback: often enough for a smooth preview; a frame that takes longer to
// draw only makes the steps fewer, never the flight slower.
static const double APP_FLIGHT_STEP_SECONDS = 1.0 / 60.0;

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

int appRecording() { return appRecord.on; }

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

int appRecordStart() {
    if (!app.scene || !app.camera)
        return 0;
    appRecord.flight.keys.clear();
    appRecord.start = AppFlightClock::now();
    appRecord.flight.keys.push_back(appCurrentKey(0.0));
    appRecord.on = 1;
    appTestLog("flight-record-start");
    return 1;
}

void appRecordStop(Flight *flight) {
    appRecord.on = 0;
    flight->keys.clear();
    flight->keys.swap(appRecord.flight.keys);
    appTestLog("flight-record-stop %d", (int)flight->keys.size());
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

int appFlightPlaying() { return appPlay.on; }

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

void appPlayStart(Flight *flight) {
    appStopFlight("restart");
    if (!app.scene || !app.camera || flight->keys.empty())
        return;
    appPlay.flight.keys.clear();
    appPlay.flight.keys.swap(flight->keys);
    appPlay.scene = app.scene;
    appPlay.camera = app.camera;
    appPlay.before = *app.camera;
    appPlay.eye = app.eye;
    appPlay.steps = 0;
    appPlay.on = 1;
    appPlay.start = AppFlightClock::now();
    appTestLog("flight-play %d %.6f", (int)appPlay.flight.keys.size(),
               flightDuration(appPlay.flight));
    appPlayStep(nullptr);
}

int appFlightKey(int key) {
    if (!appPlay.on || (key >= FL_Shift_L && key <= FL_Alt_R) || (key >= 0xffeb && key <= 0xffee))
        return 0;
    appStopFlight("key");
    return 1;
}
