// app/files.cpp: the load and save commands with their file dialogs, and how the window writes
// a file without ever waiting for a reader.
#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/gl.h>

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/canvas.h"
#include "app/files.h"
#include "app/log.h"
#include "app/picture.h"
#include "app/reload.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/trace.h"
#include "app/window.h"
#include "image/file.h"
#include "image/png.h"
#include "image/texture.h"
#include "raytrace/accel.h"
#include "scene/loader.h"

void appAlert(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    appTestLog("alert %s", text);
    fl_alert("%s", text);
}

// The folder of the scene file named last (on the command line, in the open dialog, or
// reloaded), as an absolute path; "" before the first.
static std::string appLastSceneFolder;

// The absolute path of a folder that exists, or "" when it does not.
static std::string appExistingFolder(const std::string &path) {
    char real[PATH_MAX];
    struct stat info;
    if (!realpath(path.c_str(), real) || stat(real, &info) != 0 || !S_ISDIR(info.st_mode))
        return "";
    return real;
}

// The example scenes installed with the program: share/brevan/scenes as reached from the
// folder of the running executable, so that any install prefix works; "" when there is none
// (a build folder).
static std::string appExamplesFolder() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    exe[n] = '\0';
    std::string folder(exe);
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return "";
    folder.resize(slash + 1);
    return appExistingFolder(folder + BREVAN_SCENES_FROM_BIN);
}

// Where the open dialog starts: the folder of the scene named last, else the installed
// examples, else "" (the current folder, the chooser's own default).
static std::string appOpenFolder() {
    std::string folder = appExistingFolder(appLastSceneFolder);
    return folder.empty() ? appExamplesFolder() : folder;
}

// A modal file dialog (FLTK's own chooser, forced in main), starting in folder ("" for the
// current one); 1 with the chosen name, 0 when it was cancelled or gave no name.
static int appAskFile(const char *title, const char *filter, int type, std::string *name,
                      const std::string &folder = "") {
    Fl_Native_File_Chooser chooser;
    chooser.title(title);
    if (!folder.empty())
        chooser.directory(folder.c_str());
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

int appAskFlightFile(int save, std::string *name) {
    if (save)
        return appAskFile(APP_FLIGHT_SAVE_TITLE, APP_FLIGHT_FILTER,
                          Fl_Native_File_Chooser::BROWSE_SAVE_FILE, name);
    return appAskFile(APP_FLIGHT_OPEN_TITLE, APP_FLIGHT_FILTER, Fl_Native_File_Chooser::BROWSE_FILE,
                      name);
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
    std::string folder = appOpenFolder();
    appTestLog("open-folder %s", folder.c_str());
    return appAskFile(APP_OPEN_TITLE, APP_OPEN_FILTER, Fl_Native_File_Chooser::BROWSE_FILE, name,
                      folder);
}

int appAskImageFile(std::string *name) {
    return appAskFile(APP_SAVE_TITLE, APP_SAVE_FILTER "\n" APP_SAVE_FILTER_PNG,
                      Fl_Native_File_Chooser::BROWSE_SAVE_FILE, name);
}

// The texture object of a released scene that stays because it is still bound (the preview
// shows the texture loaded last on every box), 0 when there is none. It goes as soon as a
// later load binds another.
static GLuint appKeptTexture = 0;

// The texture object bound in the canvas's context (current).
static GLuint appBoundTexture() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return (GLuint)bound;
}

// Releases a scene that is no longer needed (replaced, or a failed load) with its texture
// objects, all but the bound one, which stays for the preview's boxes.
static void appDestroyScene(Scene *scene) {
    if (!scene)
        return;
    GLuint bound = appBoundTexture();
    for (int i = 0; i < scene->materialCount; i++) {
        const Texture *texture = scene->materials[i]->glTexture;
        if (!texture || !texture->glName)
            continue;
        GLuint name = texture->glName;
        if (name != bound) {
            glDeleteTextures(1, &name);
        } else if (name != appKeptTexture) {
            if (appKeptTexture)
                glDeleteTextures(1, &appKeptTexture);
            appKeptTexture = name;
        }
    }
    sceDestroy(scene);
    // A software OpenGL frees a deleted texture's storage once the drawing that used it is
    // over.
    glFinish();
#ifdef __GLIBC__
    // A scene's pictures are large blocks that glibc, once one has been freed, takes from the
    // heap instead of mapping them apart; freed there, their pages stay with the process
    // unless handed back.
    malloc_trim(0);
#endif
}

// After a load: a texture kept from a released scene goes once another is bound.
static void appDropKeptTexture() {
    if (appKeptTexture && appKeptTexture != appBoundTexture()) {
        glDeleteTextures(1, &appKeptTexture);
        appKeptTexture = 0;
    }
}

// Loads fileName as the current scene, as if it had been chosen in the open dialog. Returns 1
// on success; on failure shows a message naming the file and keeps the current scene, image
// and state as they were (a bad file never costs the user the scene already open).
// A reload tells its failure in the messages window instead of a message box.
int appLoadScene(const char *fileName, int reload) {
    // The loader makes OpenGL textures: the canvas's context must be current.
    app.canvas->make_current();
    appLoadBegin(fileName);
    const char *slash = strrchr(fileName, '/');
    appLastSceneFolder = !slash ? "." : slash == fileName ? "/" : std::string(fileName, slash);
    appLastSceneFolder = appExistingFolder(appLastSceneFolder);
    SceLoadReport report;
    char failure[1024];
    // The loader reads only regular files: a pipe, a terminal or another device named as the
    // scene, which would hold the window in the read (or feed it without end), is refused at
    // once, and so is a folder, each with the reason.
    Scene *scene = sceLoad(fileName, imgLoadTexture, &report);
    if (!scene) {
        int error = errno;
        if (error == IMG_ENOTREG)
            snprintf(failure, sizeof failure, APP_MSG_NOT_A_FILE, fileName);
        else
            snprintf(failure, sizeof failure, APP_MSG_OPEN_FAILED, fileName,
                     imgFileReasonUtf8(error));
        return appLoadFailed(fileName, &report, reload, failure);
    }
    // A scene without a camera cannot be shown or traced.
    Camera *camera = sceGetCamera(scene);
    if (!camera) {
        appDestroyScene(scene);
        appDropKeptTexture();
        snprintf(failure, sizeof failure, APP_MSG_NO_CAMERA, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    camera = appLoadCamera(scene, reload);
    int width = camGetWidth(camera);
    int height = camGetHeight(camera);
    // The new image first, so that a size it cannot have leaves the old state intact.
    Image *image = imgCreate(width, height);
    if (!image) {
        appDestroyScene(scene);
        appDropKeptTexture();
        snprintf(failure, sizeof failure, APP_MSG_NO_IMAGE, width, height, fileName);
        return appLoadFailed(fileName, &report, reload, failure);
    }
    // The hierarchy over the objects, once per scene (only the camera changes later); a
    // scene it cannot bound is traced by the straight scan, with the same pictures.
    sceBuildAccel(scene);
    // A trace of the replaced scene stops (at once) before that scene goes: the new scene
    // was read while it went on, so that a file that fails to load costs no trace.
    appStopTrace();
    // The replaced scene is released with its texture objects, but for the bound one: the
    // last texture loaded keeps showing on boxes.
    appDestroyScene(app.scene);
    appDropKeptTexture();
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
    // previewMode is left as it was; the last trace's progress is gone with its image.
    appHideProgress();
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
    // Cancelled: nothing changes.
    if (!appAskSceneFile(&name))
        return;
    // The window may have been closed while the dialog was open: nothing to load into.
    if (!app.window->shown())
        return;
    appLoadScene(name.c_str());
    app.canvas->take_focus();
}

// What a device or a pipe is given on a thread of its own: the output opened, the bytes, who
// is told the end (or null: a failure in a message box), and that end.
struct AppInPlaceWrite {
    ImgOutput *out;
    char *bytes;
    size_t size;
    std::string name;
    AppWrittenFn written;
    void *writtenContext;
    int error; // 0 once every byte went out, else the failure's reason
};

// On FLTK's thread, after a write on a thread of its own ended: the test log's line when it
// was complete, and the end told to the caller's function, or a failure in a message box.
static void appInPlaceEnded(void *data) {
    AppInPlaceWrite *w = (AppInPlaceWrite *)data;
    if (!w->error)
        appTestLog("written-in-place %s", w->name.c_str());
    if (w->written)
        w->written(w->writtenContext, w->error);
    else if (w->error)
        appAlert(APP_MSG_WRITE_FAILED, w->name.c_str(), imgFileReasonUtf8(w->error));
    delete w;
}

// The thread that writes into a device or a pipe: as slow as its reader, never the window.
static void appWriteInPlace(AppInPlaceWrite *w) {
    FILE *stream = imgOutputStream(w->out);
    errno = 0;
    int ok = w->size == 0 || fwrite(w->bytes, 1, w->size, stream) == w->size;
    int error = errno ? errno : IMG_EWRITE;
    if (ok && !imgOutputClose(w->out, 1)) {
        ok = 0;
        error = errno;
    } else if (!ok) {
        imgOutputClose(w->out, 0);
    }
    w->out = nullptr;
    w->error = ok ? 0 : error;
    free(w->bytes);
    w->bytes = nullptr;
    Fl::awake(appInPlaceEnded, w);
}

int appWriteFile(const char *fileName, ImgWriteFn write, const void *context, int *error,
                 AppWrittenFn written, void *writtenContext) {
    ImgOutput *out = imgOutputOpen(fileName, IMG_OUTPUT_NO_WAIT);
    if (!out) {
        *error = errno;
        return 0;
    }
    if (!imgOutputInPlace(out)) {
        errno = 0;
        int ok = write(imgOutputStream(out), context);
        int err = errno ? errno : IMG_EWRITE;
        if (!ok) {
            imgOutputClose(out, 0);
            *error = err;
            return 0;
        }
        if (!imgOutputClose(out, 1)) {
            *error = errno;
            return 0;
        }
        return 1;
    }
    // The contents are made here, whole; a thread of their own hands them to the reader.
    AppInPlaceWrite *w = new AppInPlaceWrite{out, nullptr, 0, fileName, written, writtenContext, 0};
    FILE *memory = open_memstream(&w->bytes, &w->size);
    errno = 0;
    int ok = memory && write(memory, context);
    int err = errno ? errno : IMG_EWRITE;
    if (memory && fclose(memory) != 0 && ok) {
        ok = 0;
        err = errno;
    }
    if (ok) {
        try {
            std::thread(appWriteInPlace, w).detach();
            return 2;
        } catch (const std::exception &) {
            err = EAGAIN;
        }
    }
    imgOutputClose(out, 0);
    free(w->bytes);
    delete w;
    *error = err;
    return 0;
}

static int appWritePNGContents(FILE *file, const void *img) {
    return imgWritePNGStream(file, (const Image *)img);
}

static int appWriteTGAContents(FILE *file, const void *img) {
    return imgWriteTGAStream(file, (const Image *)img);
}

// A name ending in .png (any case) is written as PNG, the same pixels as brevan-render's PNG;
// any other as TGA. As appWriteFile: 1, 2 when handed to a thread, or 0 with *error set.
static int appWriteImage(const char *fileName, Image *img, int *error) {
    size_t n = strlen(fileName);
    bool png = n >= 4 && strcasecmp(fileName + n - 4, ".png") == 0;
    return appWriteFile(fileName, png ? appWritePNGContents : appWriteTGAContents, img, error);
}

// Writes the current image, traced or not, as TGA (or PNG, by its name). Before the first
// load there is no image and nothing happens. A picture that is not a finished trace is
// written as it stands and the console says what it holds; while a trace runs (it goes on
// meanwhile) that is its complete rows, the others black, since the row under way is being
// written.
void save_cb(Fl_Widget *, void *) {
    if (!app.image)
        return;
    std::string name;
    if (!appAskImageFile(&name)) {
        app.canvas->take_focus();
        return;
    }
    // The trace may have ended while the dialog was open.
    bool running = appTraceRunning();
    int rows = app.currentLine;
    Image *snapshot = running ? appTraceSnapshot(&rows) : nullptr;
    Image *written = running ? snapshot : app.image;
    int error = ENOMEM;
    if (!written || !appWriteImage(name.c_str(), written, &error)) {
        appAlert(APP_MSG_SAVE_FAILED, name.c_str(), imgFileReasonUtf8(error));
    } else if (rows < app.height) {
        if (running)
            printf(APP_MSG_SAVED_RUNNING "\n", name.c_str(), rows, app.height);
        else
            printf(APP_MSG_SAVED_INCOMPLETE "\n", name.c_str(), rows, app.height);
        fflush(stdout);
        appTestLog("saved-partial %d %d %d", running ? 1 : 0, rows, app.height);
    }
    imgDestroy(snapshot);
    app.canvas->take_focus();
}

// Releases the scene and the image at the end of the program, a trace under way stopped
// first.
void appReleaseAll() {
    appStopTrace();
    Fl::remove_idle(appPreviewIdle);
    if (app.scene)
        sceDestroy(app.scene);
    imgDestroy(app.image);
    app.scene = nullptr;
    app.camera = nullptr;
    app.image = nullptr;
}
