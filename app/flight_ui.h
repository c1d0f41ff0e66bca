// app/flight_ui.h: the flight commands: "Gravar voo" records the camera flown with the keys
// and saves it as a flight file; "Reproduzir voo" plays a flight file in the OpenGL preview at
// its real speed. All on FLTK's thread.
#pragma once

// The extension of flight files.
#define APP_FLIGHT_EXTENSION ".voo"

// "Gravar voo": starts a recording, or ends the one under way and saves it where the user
// says (a cancelled dialog asks before the recording is dropped). A playing flight stops.
void appRecordFlightCommand();
// "Reproduzir voo": stops the flight that plays, or else asks for a flight file and plays it.
void appPlayFlightCommand();
// Plays the flight file fileName, as if chosen in the dialog: a file that cannot be read is
// refused with a message saying why. Needs a scene.
void appPlayFlightFile(const char *fileName);
