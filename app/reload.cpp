// app/reload.cpp: the current scene file as the loads left it, for reading it again: the
// steps of a load that concern it, the camera a reload keeps, the file lines of the scene's
// records, and the look at the files that tells the watch a save has settled. A reload keeps
// the camera flown with the keys as long as the file's CAMERA line gives the same camera as at
// the last load, and takes the file's camera once it changed. (The commands that read it
// again, F5 and "Observar arquivo", are in app/watch.cpp.)
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/flight_play.h"
#include "app/log.h"
#include "app/messages.h"
#include "app/reload.h"
#include "app/state.h"
#include "app/texts.h"
#include "image/file.h"
#include "scene/camera_line.h"

// What stat tells about a file, enough to see any save: an editor writing in place changes
// the size or the times, one renaming a new file over it changes the inode, and a file that
// was missing and appears changes exists. A name that is no regular file (a pipe, a device,
// a folder) is not read, so only its kind and inode count: what goes through a pipe is no
// change, a regular file put in its place is.
struct AppFileMark {
    std::string path;
    int exists;
    mode_t kind; // the type bits of the mode
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;
};

static AppFileMark appMarkFile(const std::string &path) {
    AppFileMark m{path, 0, 0, 0, 0, 0, {0, 0}, {0, 0}};
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        m.exists = 1;
        m.kind = st.st_mode & S_IFMT;
        m.dev = st.st_dev;
        m.ino = st.st_ino;
        if (S_ISREG(st.st_mode)) {
            m.size = st.st_size;
            m.mtime = st.st_mtim;
            m.ctime = st.st_ctim;
        }
    }
    return m;
}

static bool appSameMarks(const std::vector<AppFileMark> &a, const std::vector<AppFileMark> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const AppFileMark &p = a[i], &q = b[i];
        if (p.path != q.path || p.exists != q.exists || p.kind != q.kind || p.dev != q.dev ||
            p.ino != q.ino || p.size != q.size || p.mtime.tv_sec != q.mtime.tv_sec ||
            p.mtime.tv_nsec != q.mtime.tv_nsec || p.ctime.tv_sec != q.ctime.tv_sec ||
            p.ctime.tv_nsec != q.ctime.tv_nsec)
            return false;
    }
    return true;
}

static std::string appSceneFile; // the file reloaded and watched; "" before any load
static AppFileMark appSceneMark; // the scene file as the load under way found it
// The files of the last load as it found them, and as the watch last saw them.
static std::vector<AppFileMark> appMarksLoaded, appMarksSeen;
// The camera the file's CAMERA line gave at the last load, and at the load under way.
static Camera appFileCamera, appNewFileCamera;
static int appHaveFileCamera, appHaveNewFileCamera;
// Where the current scene's records were defined in its file.
static std::vector<int> appObjectLines, appLightLines, appMaterialLines;

void appLoadBegin(const char *fileName) {
    // A playing flight moves the camera a reload may keep: it stops first.
    appStopFlight("load");
    appSceneMark = appMarkFile(fileName);
}

Camera *appLoadCamera(Scene *scene, int reload) {
    Camera *loaded = sceGetCamera(scene);
    appHaveNewFileCamera = loaded != nullptr;
    if (loaded)
        appNewFileCamera = *loaded;
    if (!loaded || !reload)
        return loaded;
    Camera *flown = app.camera;
    if (!appHaveFileCamera || !flown || !camSameInputs(loaded, &appFileCamera)) {
        appTestLog("reload-camera file");
        return loaded;
    }
    // The same CAMERA line: the view flown to stays, rebuilt as "RayTrace" rebuilds it.
    Camera *kept = camRebuild(flown);
    if (!kept)
        return loaded;
    camDestroy(loaded);
    scene->camera = kept;
    appTestLog("reload-camera kept");
    return kept;
}

void appLoadEnd(const char *fileName, const SceLoadReport *report, int reload,
                const char *failure) {
    appShowLoadMessages(fileName, report, reload, failure);
    // Another file that failed to load, while a scene is shown, changes nothing: the file
    // reloaded and watched stays the shown scene's.
    if (failure && !reload && app.scene)
        return;
    appSceneFile = fileName;
    // What the watch compares from now on: a failed state is not read again until it changes.
    std::vector<AppFileMark> marks{appSceneMark};
    for (size_t i = 1; i < report->files.size(); i++)
        marks.push_back(appMarkFile(report->files[i]));
    for (const std::string &path : report->notFound)
        marks.push_back(appMarkFile(path));
    appMarksLoaded = marks;
    appMarksSeen = marks;
    if (failure)
        return;
    appFileCamera = appNewFileCamera;
    appHaveFileCamera = appHaveNewFileCamera;
    appObjectLines = report->objectLines;
    appLightLines = report->lightLines;
    appMaterialLines = report->materialLines;
}

static int appLineOf(const std::vector<int> &lines, int i) {
    return i >= 0 && (size_t)i < lines.size() ? lines[(size_t)i] : 0;
}

int appObjectLine(int i) { return appLineOf(appObjectLines, i); }
int appLightLine(int i) { return appLineOf(appLightLines, i); }
int appMaterialLine(int i) { return appLineOf(appMaterialLines, i); }

int appSceneFileName(std::string *name) {
    if (appSceneFile.empty())
        return 0;
    *name = appSceneFile;
    return 1;
}

// One look at the files; a change that two looks in a row agree on is a save that settled.
int appWatchLook() {
    if (appSceneFile.empty())
        return 0;
    std::vector<AppFileMark> now;
    for (const AppFileMark &m : appMarksLoaded)
        now.push_back(appMarkFile(m.path));
    bool changed = !appSameMarks(now, appMarksLoaded);
    bool settled = appSameMarks(now, appMarksSeen);
    appMarksSeen = now;
    return changed && settled;
}

// The watched names that are no regular files, told once each (again once a name was a file in
// between, and after a reset).
static std::set<std::string> appUnwatchedTold;

void appTellUnwatched(int reset) {
    if (reset) {
        appUnwatchedTold.clear();
        return;
    }
    for (const AppFileMark &m : appMarksLoaded) {
        if (!m.exists || S_ISREG(m.kind)) {
            appUnwatchedTold.erase(m.path);
            continue;
        }
        if (!appUnwatchedTold.insert(m.path).second)
            continue;
        char text[1400];
        snprintf(text, sizeof text, APP_WATCH_IGNORED, m.path.c_str(),
                 imgFileReasonUtf8(S_ISDIR(m.kind) ? EISDIR : IMG_ENOTREG));
        appAddMessage(text);
    }
}
