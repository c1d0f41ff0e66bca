// app/files.h: the load and save commands with their file dialogs, and the window's way of
// writing a file.
#pragma once

#include <FL/Fl_Widget.H>

#include <string>

#include "image/file.h"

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
// How a write that appWriteFile handed to a thread of its own ended, told on FLTK's thread:
// error 0 when every byte went out, else its reason (an errno value or image/file.h's code).
typedef void (*AppWrittenFn)(void *context, int error);
// Writes fileName with write(context) by the rules of every output (image/file.h: a file
// replaced whole, a link followed, a device or pipe written in place), never holding the
// window: a pipe that nobody reads is refused at once, and a device or a pipe gets the bytes
// made here (write is done with context before the call returns) on a thread of its own, as
// slowly as its reader takes them. 1 when written; 2 when handed to that thread, whose end is
// told later to written(writtenContext, error) when written is not null, else only a failure,
// in a message box; 0 with *error set (an errno value or image/file.h's code) and nothing left
// behind. written is called only after a 2.
int appWriteFile(const char *fileName, ImgWriteFn write, const void *context, int *error,
                 AppWrittenFn written = nullptr, void *writtenContext = nullptr);
void save_cb(Fl_Widget *, void *);
// Releases the scene and the image at the end of the program, a trace under way stopped first.
void appReleaseAll();
