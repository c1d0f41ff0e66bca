// app/reload.h: the current scene file as the loads left it: the steps of a load that concern
// reading it again, the file lines of the scene's records, and the look that tells a settled
// change. All on FLTK's thread.
#pragma once

#include <string>

#include "scene/loader.h"

// The steps of a load that concern the current scene file, in this order: before the file is
// read (the scene file's state for the watch; a playing flight stops); once sceLoad gave a
// scene with a camera (a reload may put the flown camera in the file's place; returns the
// scene's camera); at the end, with failure the reason the load failed, or null once the
// scene is installed.
void appLoadBegin(const char *fileName);
Camera *appLoadCamera(Scene *scene, int reload);
void appLoadEnd(const char *fileName, const SceLoadReport *report, int reload, const char *failure);
// The scene-file line of object, light or material i of the current scene, 0 when unknown.
int appObjectLine(int i);
int appLightLine(int i);
int appMaterialLine(int i);
// The file a reload reads (the shown scene's) into *name and 1; 0 before any load.
int appSceneFileName(std::string *name);
// One look at the scene file and the pictures it names: 1 when they changed since the last
// load and two looks in a row (this one and the one before) found them alike, a save that has
// settled; 0 otherwise, and before any load.
int appWatchLook();
// Says in the messages window, once for each, which of the names the watch looks at are no
// regular files (a pipe, a device, a folder): not read, so not watched, and what goes
// through a pipe changes nothing. reset 1 forgets what was said (the watch turned on).
void appTellUnwatched(int reset);
