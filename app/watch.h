// app/watch.h: the current scene file read again: by hand ("Recarregar", F5) or whenever it or
// a picture it names has changed on disk ("Observar arquivo").
#pragma once

// Reads the current scene file again; nothing before the first load.
void appReload();
// 1 when there is a scene file to read again: the shown scene's, or the one named last when no
// scene could be shown yet (a start with a file that is missing or broken: once it is fixed,
// "Recarregar" or the watch loads it); 0 before any load.
int appCanReload();
// "Observar arquivo": on, the scene file and the pictures it names are looked at a few times a
// second, and a change that has settled reloads the scene.
void appSetWatch(int on);
// 1 while the watch is on.
int appWatching();
