// app/flight_ui.cpp: "Gravar voo" and "Reproduzir voo": the dialogs and messages around the
// recorder and the player of app/flight_play.cpp.
#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <string>

#include "app/canvas.h"
#include "app/files.h"
#include "app/flight_play.h"
#include "app/flight_ui.h"
#include "app/log.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/trace.h"
#include "scene/flight.h"

static int appWriteFlight(FILE *file, const void *flight) {
    return flightWriteStream(file, *(const Flight *)flight);
}

// A recorded flight whose bytes a thread of its own is writing into a device or a pipe, kept
// until that write ends, and the name it goes to.
struct AppFlightSave {
    Flight *flight;
    std::string name;
};

static void appSaveFlight(Flight *flight);

// The message box of a flight that could not be saved into name, for reason error.
static void appFlightSaveFailed(const std::string &name, int error) {
    char why[1200];
    snprintf(why, sizeof why, APP_FLIGHT_SAVE_WHY, name.c_str(), imgFileReasonUtf8(error));
    appAlert(APP_FLIGHT_SAVE_FAILED, why);
}

// On FLTK's thread, once the write of a flight into a device or a pipe ended: saved, or said
// and the flight offered again, as when a save fails at once.
static void appFlightWritten(void *context, int error) {
    AppFlightSave *save = (AppFlightSave *)context;
    Flight *flight = save->flight;
    if (!error)
        appTestLog("flight-saved %d %s", (int)flight->keys.size(), save->name.c_str());
    else
        appFlightSaveFailed(save->name, error);
    delete save;
    if (!error) {
        delete flight;
        return;
    }
    appSaveFlight(flight);
    if (app.window->shown())
        app.canvas->take_focus();
}

// Saves flight (taken over, and released once saved or discarded) where the user says. A
// cancelled dialog or a failed save asks again unless the user discards the flight: a
// recording is never lost unasked, also when a device or a pipe fails after the dialog.
static void appSaveFlight(Flight *flight) {
    int keys = (int)flight->keys.size();
    for (;;) {
        std::string name;
        if (appAskFlightFile(1, &name)) {
            int error = 0;
            // Into a device or a pipe the bytes go on a thread of their own, which may still
            // fail: the flight is kept until it has ended (appFlightWritten).
            AppFlightSave *save = new AppFlightSave{flight, name};
            int done =
                appWriteFile(name.c_str(), appWriteFlight, flight, &error, appFlightWritten, save);
            if (done == 2)
                return;
            delete save;
            if (done == 1) {
                appTestLog("flight-saved %d %s", keys, name.c_str());
                break;
            }
            appFlightSaveFailed(name, error);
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
    delete flight;
}

// Ends the recording and saves it where the user says (appSaveFlight).
static void appSaveRecording() {
    Flight *flight = new Flight;
    appRecordStop(flight);
    appSaveFlight(flight);
}

void appRecordFlightCommand() {
    appStopFlight("record");
    if (appRecording())
        appSaveRecording();
    else
        appRecordStart();
    if (app.window->shown())
        app.canvas->take_focus();
}

void appPlayFlightFile(const char *fileName) {
    Flight flight;
    std::string message;
    if (!flightRead(fileName, &flight, &message)) {
        appAlert(APP_FLIGHT_READ_FAILED, message.c_str());
        return;
    }
    // The window may have been closed, or the scene gone, while a dialog was open.
    if (!app.window->shown() || !app.scene || !app.camera)
        return;
    // In the preview, as "OpenGL" shows it; a trace under way stops.
    appStopTrace();
    app.previewMode = 1;
    appSetIdle(APP_IDLE_PREVIEW);
    appPlayStart(&flight);
    app.canvas->take_focus();
}

void appPlayFlightCommand() {
    if (appFlightPlaying()) {
        appStopFlight("command");
    } else {
        std::string name;
        if (app.scene && appAskFlightFile(0, &name))
            appPlayFlightFile(name.c_str());
    }
    if (app.window->shown())
        app.canvas->take_focus();
}
