// app/flight_ui.h: flights in the app: "Gravar voo" records the camera flown with the keys
// as a flight file; "Reproduzir voo" plays a flight file in the OpenGL preview at its real
// speed. All on FLTK's thread.
#pragma once

// The two toolbar buttons from x on at height y, the first with test-log index `index`;
// returns the x after the last one and its gap. Call while the dialog's window is the current
// group.
int appBuildFlightTools(int x, int y, int index);

// The keys moved or turned the camera: while recording, the camera becomes a key at the time
// since the recording started.
void appFlightCameraMoved();

// A key went down on the canvas: a playing flight stops (the scene's camera as it was before
// the flight) and the key is used up (1); 0 when no flight plays.
int appFlightKey();

// Stops a playing flight, putting the scene's camera back as it was before it; reason names
// what stopped it in the test log. Does nothing when none plays. Called before anything that
// reads or replaces the camera: "OpenGL", "RayTrace", a load or a reload.
void appStopFlight(const char *reason);
