// app/files.h: the load and save commands with their file dialogs.
#pragma once

#include <FL/Fl_Widget.H>

#include <string>

// The chosen file name into *name and 1, or 0 when the dialog was cancelled.
int appAskSceneFile(std::string *name);
int appAskImageFile(std::string *name);
// A flight file to save (save 1) or to open (save 0).
int appAskFlightFile(int save, std::string *name);
// A short modal message about a failed command (also in the test log).
void appAlert(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Loads fileName as the current scene; 1 on success. reload: the current scene's file read
// again (app/reload.cpp): the flown camera stays while the file's CAMERA line is unchanged,
// and a failure is told in the messages window instead of a message box.
int appLoadScene(const char *fileName, int reload = 0);
void load_cb(Fl_Widget *, void *);
void save_cb(Fl_Widget *, void *);
// Releases the scene and the image at the end of the program, a trace under way stopped first.
void appReleaseAll();
