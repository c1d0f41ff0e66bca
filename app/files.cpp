// app/files.cpp: the load and save commands with their file dialogs.
#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/state.h"
#include "app/texts.h"
#include "app/tools.h"
#include "image/png.h"
#include "image/texture.h"
#include "raytrace/accel.h"
#include "scene/loader.h"

// A short modal message about a failed command.
__attribute__((format(printf, 1, 2))) static void appAlert(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    appTestLog("alert %s", text);
    fl_alert("%s", text);
}

// A modal file dialog (FLTK's own chooser, forced in main); 1 with the chosen name, 0 when
// it was cancelled or gave no name.
static int appAskFile(const char *title, const char *filter, int type, std::string *name) {
    Fl_Native_File_Chooser chooser;
    chooser.title(title);
    chooser.filter(filter);
    chooser.type(type);
    if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE)
        chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    if (chooser.show() != 0)
        return 0;
    const char *chosen = chooser.filename();
    if (!chosen || !*chosen)
        return 0;
    *name = chosen;
    return 1;
}

// A load that failed: its messages and why, in a message box (or, for a reload, in the
// messages window only: the scene shown stays). Returns 0.
static int appLoadFailed(const char *fileName, const SceLoadReport *report, int reload,
                         const char *failure) {
    appLoadEnd(fileName, report, reload, failure);
    if (reload)
        appTestLog("reload-failed %s", failure);
    else
        appAlert("%s", failure);
    return 0;
}

int appAskSceneFile(std::string *name) {
    return appAskFile(APP_OPEN_TITLE, APP_OPEN_FILTER, Fl_Native_File_Chooser::BROWSE_FILE, name);
}

int appAskImageFile(std::string *name) {
    return appAskFile(APP_SAVE_TITLE, APP_SAVE_FILTER "\n" APP_SAVE_FILTER_PNG,
                      Fl_Native_File_Chooser::BROWSE_SAVE_FILE, name);
}

// Loads fileName as the current scene, as if it had been chosen in the open dialog. Returns 1
// on success; on failure shows a message naming the file and keeps the current scene, image
// and state as they were (a bad file never costs the user the scene already open).
// A reload tells its failure in the messages window instead of a message box.
int appLoadScene(const char *fileName, int reload) {
    // 2. The loader makes OpenGL textures: the canvas's context must be current.
    app.canvas->make_current();
    appLoadBegin(fileName);
    SceLoadReport report;
    char failure[1024];
    // A FIFO, a terminal or another device named as the scene would block the window in the
    // read (or feed it without end): only regular files are read.
    struct stat info;
    if (stat(fileName, &info) == 0 && !S_ISREG(info.st_mode)) {
        report.files.assign(1, fileName);
        snprintf(failure, sizeof failure, APP_MSG_NOT_A_FILE, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    Scene *scene = sceLoad(fileName, imgLoadTexture, &report);
    if (!scene) {
        snprintf(failure, sizeof failure, APP_MSG_OPEN_FAILED, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    // 3-4. A scene without a camera cannot be shown or traced.
    Camera *camera = sceGetCamera(scene);
    if (!camera) {
        sceDestroy(scene);
        snprintf(failure, sizeof failure, APP_MSG_NO_CAMERA, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    camera = appLoadCamera(scene, reload);
    int width = camGetWidth(camera);
    int height = camGetHeight(camera);
    // 5. The new image first, so that a size it cannot have leaves the old state intact.
    Image *image = imgCreate(width, height);
    if (!image) {
        sceDestroy(scene);
        snprintf(failure, sizeof failure, APP_MSG_NO_IMAGE, width, height, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    // The hierarchy over the objects, once per scene (only the camera changes later); a
    // scene it cannot bound is traced by the straight scan, with the same pictures.
    sceBuildAccel(scene);
    // A trace of the replaced scene stops before that scene goes.
    appStopTrace();
    // The replaced scene is released; its texture objects stay in the context, so the last
    // texture loaded keeps showing on boxes.
    if (app.scene)
        sceDestroy(app.scene);
    rayReleaseImage(app.tracePrep); // made for the replaced scene
    app.tracePrep = nullptr;
    app.scene = scene;
    app.camera = camera;
    app.eye = vecCopy(&camera->eye);
    app.width = width;
    app.height = height;
    imgDestroy(app.image);
    app.image = image;
    // The status text shows the image's size.
    char text[64];
    snprintf(text, sizeof text, APP_STATUS_SIZE, width, height);
    appSetStatus(text);
    // 7-9. previewMode is left as it was.
    appSetIdle(APP_IDLE_PREVIEW);
    appLayout(width, height);
    app.currentLine = 0;
    appLoadEnd(fileName, &report, reload, nullptr);
    // Focus back on the canvas, so that the navigation keys reach it.
    app.canvas->take_focus();
    return 1;
}

void load_cb(Fl_Widget *, void *) {
    std::string name;
    // 1. Cancelled: nothing changes.
    if (!appAskSceneFile(&name))
        return;
    // The window may have been closed while the dialog was open: nothing to load into.
    if (!app.window->shown())
        return;
    appLoadScene(name.c_str());
    app.canvas->take_focus();
}

// A name ending in .png (any case) is written as PNG, the same pixels as brevan-render's PNG;
// any other as TGA.
static int appWriteImage(const char *fileName, Image *img) {
    size_t n = strlen(fileName);
    if (n >= 4 && strcasecmp(fileName + n - 4, ".png") == 0)
        return imgWritePNG(fileName, img);
    return imgWriteTGA(fileName, img);
}

// Writes the current image, traced or not, as TGA (or PNG, by its name). Before the first
// load there is no image and nothing happens.
void save_cb(Fl_Widget *, void *) {
    if (!app.image)
        return;
    std::string name;
    if (appAskImageFile(&name) && !appWriteImage(name.c_str(), app.image))
        appAlert(APP_MSG_SAVE_FAILED, name.c_str());
    app.canvas->take_focus();
}

// Releases the scene and the image at the end of the program.
void appReleaseAll() {
    Fl::remove_idle(appTraceIdle);
    Fl::remove_idle(appPreviewIdle);
    if (app.scene)
        sceDestroy(app.scene);
    imgDestroy(app.image);
    rayReleaseImage(app.tracePrep);
    app.tracePrep = nullptr;
    app.scene = nullptr;
    app.camera = nullptr;
    app.image = nullptr;
}
