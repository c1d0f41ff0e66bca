// app/tools.h: the tools for writing a scene beside an editor: reading the scene file again
// (by hand or when it changes on disk), the CAMERA line of the current view, the loader's
// messages in a window of their own and the pixel inspector. All on FLTK's thread.
#pragma once

#include <FL/Fl_Button.H>

#include <string>

#include "scene/loader.h"

// app/tools.cpp: the toolbar widgets after the six of the dialog, from x on at height y;
// returns the x after the last one and its gap. Also installs the F5 shortcut for the tool
// windows. Call while the dialog's window is the current group.
int appBuildTools(int x, int y);

// The test-log index after the writing tools: the flight buttons follow them.
constexpr int APP_TOOLS_END = 10;
// A toolbar button placed at (x, y), sized to its label plus extra, with its tip and
// callback, kept off the keyboard focus like the dialog's own and logged for the tests under
// index; returns the x after it and its gap.
int appAddTool(Fl_Button *w, int index, int x, int y, int extra, const char *tip, Fl_Callback *cb);
// F5 and Ctrl+C typed on the canvas; 1 when the key was one of them.
int appToolKey(int key, int state);
// Hides the tool windows (the dialog is closing: FLTK's loop ends with the last window).
void appHideTools();

// app/reload.cpp: the current scene file, reloading and watching it.
// Reads the current scene file again (F5, "Recarregar", the watch).
void appReload();
// The "Observar arquivo" toggle: on, the scene file and the pictures it names are looked at a
// few times a second, and a change that has settled reloads the scene.
void appSetWatch(int on);
// The steps of a load that concern the tools, in this order: before the file is read (the
// scene file's state for the watch); once sceLoad gave a scene with a camera (a reload may
// put the flown camera in the file's place; returns the scene's camera); at the end, with
// failure the reason the load failed, or null once the scene is installed.
void appLoadBegin(const char *fileName);
Camera *appLoadCamera(Scene *scene, int reload);
void appLoadEnd(const char *fileName, const SceLoadReport *report, int reload, const char *failure);
// The scene-file line of object, light or material i of the current scene, 0 when unknown.
int appObjectLine(int i);
int appLightLine(int i);
int appMaterialLine(int i);

// app/messages.cpp: the window of the loader's messages.
// Shows what a load said: its messages with their lines, headed by failure when the load
// failed. The window opens when there is something to say (messages, or a failure) and is
// otherwise only brought up to date.
void appShowLoadMessages(const char *fileName, const SceLoadReport *report, int reload,
                         const char *failure);
// Adds one line (UTF-8, no line end) after what the last load said, and opens the window:
// what the watch has to tell.
void appAddMessage(const char *text);
// "Mensagens": opens the window with what the last load said.
void appOpenMessages();
void appHideMessages();

// app/camera_line.cpp: the current view as a CAMERA line on the clipboard and the console.
void appCopyCamera();

// app/inspect.cpp: the pixel inspector. A click on the canvas at (ex, ey), canvas
// coordinates from the top left; 1 when it inspected a pixel (only on a finished trace).
int appInspectClick(int ex, int ey);
void appHideInspector();

// app/panel.cpp: a small window holding read-only text beside the dialog.
struct AppPanel;
// A new hidden panel with its title; slot places it beside the dialog (0 first, 1 below).
AppPanel *appPanelCreate(const char *title, int width, int height, int slot);
// Replaces its text, shown or not.
void appPanelSetText(AppPanel *panel, const std::string &text);
// Opens it beside the dialog, or brings it up when it is open.
void appPanelShow(AppPanel *panel);
void appPanelHide(AppPanel *panel);
