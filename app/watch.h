// app/watch.h: the current scene file read again: by hand ("Recarregar", F5) or whenever it or
// a picture it names has changed on disk ("Observar arquivo").
#pragma once

// Reads the current scene file again; nothing before the first load.
void appReload();
// "Observar arquivo": on, the scene file and the pictures it names are looked at a few times a
// second, and a change that has settled reloads the scene.
void appSetWatch(int on);
// 1 while the watch is on.
int appWatching();
