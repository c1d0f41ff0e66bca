// app/flight_play.h: the camera moved by a flight: the keys' moves recorded as a flight, and a
// flight played in the OpenGL preview at its real speed. All on FLTK's thread. The commands
// around them (the dialogs of "Gravar voo" and "Reproduzir voo") are in app/flight_ui.h.
#pragma once

#include "scene/flight.h"

// 1 while the keys' moves are being recorded.
int appRecording();
// Starts a recording at the current camera (its first key, at time 0); 0 without a scene.
int appRecordStart();
// The keys moved or turned the camera: while recording, the camera becomes a key at the time
// since the recording started.
void appFlightCameraMoved();
// Ends the recording: its keys move into *flight (at least the first).
void appRecordStop(Flight *flight);

// 1 while a flight plays.
int appFlightPlaying();
// Plays flight (its keys are taken over) in the preview from now on, moving the current
// scene's camera: the caller has put the canvas in the preview, with no trace running.
void appPlayStart(Flight *flight);
// Stops a playing flight, putting the scene's camera back as it was before it; reason names
// what stopped it in the test log. Does nothing when none plays. Called before anything that
// reads or replaces the camera: "OpenGL", "RayTrace", a load or a reload.
void appStopFlight(const char *reason);
// Key (FLTK's key code) went down: a playing flight stops (the scene's camera as it was before
// the flight) and the key is used up (1); 0 when no flight plays. A modifier alone (Shift,
// Ctrl, Alt...) stops nothing: it is the start of a key with it.
int appFlightKey(int key);
