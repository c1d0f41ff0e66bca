// app/watch.cpp: "Recarregar" and "Observar arquivo": the current scene file (app/reload.h)
// loaded again, by hand or when the watch's look finds a save that has settled.
#include <FL/Fl.H>

#include <string>

#include "app/files.h"
#include "app/log.h"
#include "app/reload.h"
#include "app/watch.h"

// How often the watch looks at the files. A change is acted on once two looks in a row found
// the same state (an editor's save has settled), so a save shows within about two periods
// plus the load.
static const double APP_WATCH_SECONDS = 0.2;

static int appWatchOn;

void appReload() {
    std::string file; // a copy: the load replaces the current file's name
    if (!appSceneFileName(&file))
        return;
    appTestLog("reload %s", file.c_str());
    appLoadScene(file.c_str(), 1);
}

int appCanReload() {
    std::string file;
    return appSceneFileName(&file);
}

// One look at the files a period; a change that two looks in a row agree on reloads the scene.
static void appWatchTick(void *) {
    Fl::repeat_timeout(APP_WATCH_SECONDS, appWatchTick);
    // Not while a modal dialog runs its own loop (the open dialog, a message box).
    if (Fl::modal())
        return;
    appTellUnwatched(0);
    int changed = appWatchLook();
    appTestLog("watch-look %d", changed);
    if (changed) {
        appTestLog("watch-change");
        appReload();
    }
}

void appSetWatch(int on) {
    Fl::remove_timeout(appWatchTick);
    appWatchOn = on ? 1 : 0;
    appTellUnwatched(1);
    if (appWatchOn)
        Fl::add_timeout(APP_WATCH_SECONDS, appWatchTick);
    appTestLog("watch %d", appWatchOn);
}

int appWatching() { return appWatchOn; }
