// app/main.cpp: brevan, the desktop ray tracer: one window and FLTK's main loop, with the
// trace on a thread of its own. With a scene file as its one argument it opens that scene at
// start, as if chosen in the open dialog; --help (with the menus and their shortcuts) and
// --version answer on the console.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/commands.h"
#include "app/files.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/trace.h"
#include "render/render.h"

AppState app = {nullptr,
                nullptr,
                nullptr,
                nullptr,
                Vector{0.0, 0.0, 0.0, 0.0},
                nullptr,
                -1,
                -1,
                0,
                1,
                0,
                0,
                nullptr,
                APP_IDLE_NONE,
                0,
                1};

// FLTK's dialogs in Portuguese, like the rest of the interface.
static void appTranslateDialogs() {
    fl_ok = APP_FL_OK;
    fl_cancel = APP_FL_CANCEL;
    fl_yes = APP_FL_YES;
    fl_no = APP_FL_NO;
    fl_close = APP_FL_CLOSE;
    fl_message_title_default(APP_MSG_TITLE);
    Fl_File_Chooser::all_files_label = APP_FC_ALL_FILES;
    Fl_File_Chooser::custom_filter_label = APP_FC_CUSTOM_FILTER;
    Fl_File_Chooser::existing_file_label = APP_FC_EXISTING_FILE;
    Fl_File_Chooser::favorites_label = APP_FC_FAVORITES;
    Fl_File_Chooser::add_favorites_label = APP_FC_ADD_FAVORITES;
    Fl_File_Chooser::manage_favorites_label = APP_FC_MANAGE_FAVORITES;
    Fl_File_Chooser::filename_label = APP_FC_FILENAME;
    Fl_File_Chooser::filesystems_label = APP_FC_FILESYSTEMS;
    Fl_File_Chooser::new_directory_label = APP_FC_NEW_DIRECTORY;
    Fl_File_Chooser::new_directory_tooltip = APP_FC_NEW_DIRECTORY_TIP;
    Fl_File_Chooser::preview_label = APP_FC_PREVIEW;
    Fl_File_Chooser::save_label = APP_FC_SAVE;
    Fl_File_Chooser::show_label = APP_FC_SHOW;
    Fl_File_Chooser::hidden_label = APP_FC_HIDDEN;
    Fl_Native_File_Chooser::file_exists_message = APP_FC_FILE_EXISTS;
}

// The command line: at most one scene file and --draft-after; --help and --version answer and
// end the program (*status their exit status, 0), and an unknown option, a bad value or a
// second scene is an error with the usage (status 2). "--" ends the options, for a scene whose name
// starts with "-". Returns 1 when the window is to open, with *scene the file to open at start or
// null.
static int appParseArgs(int argc, char **argv, const char **scene, int *status) {
    *scene = nullptr;
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
            if (!strcmp(a, "--")) {
                optionsEnd = true;
                continue;
            }
            if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
                fputs(APP_USAGE, stdout);
                appPrintCommands(stdout);
                *status = 0;
                return 0;
            }
            if (!strcmp(a, "--version")) {
                printf("brevan %s\n", BREVAN_VERSION);
                *status = 0;
                return 0;
            }
            if (!strcmp(a, "--draft-after")) {
                char *end = nullptr;
                double seconds = i + 1 < argc ? strtod(argv[i + 1], &end) : -1.0;
                if (i + 1 >= argc)
                    fprintf(stderr, APP_MISSING_VALUE, a, "SEGUNDOS");
                else if (end == argv[i + 1] || *end != '\0' || !(seconds >= 0.0 && seconds <= 1e9))
                    fprintf(stderr, APP_BAD_VALUE, a, argv[i + 1]);
                else {
                    appSetDraftAfter(seconds);
                    i++;
                    continue;
                }
            } else {
                fprintf(stderr, APP_UNKNOWN_OPTION, a);
            }
        } else if (!*scene) {
            *scene = a;
            continue;
        }
        fputs(APP_USAGE, stderr);
        *status = 2;
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    // A pipe whose reader went away fails its write (EPIPE, said in a message box) instead of
    // ending the program.
    signal(SIGPIPE, SIG_IGN);
    const char *sceneFile = nullptr;
    int status = 0;
    if (!appParseArgs(argc, argv, &sceneFile, &status))
        return status;
    // FLTK's own file chooser: GTK's stops the idle action while it is open.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    appTranslateDialogs();
    app.threads = rayProcessorCount();
    // FLTK's support for other threads: the trace thread wakes the loop (Fl::awake) when it
    // has something to show. It calls nothing else of FLTK's.
    Fl::lock();
    if (appBuildDialog()) {
        if (sceneFile)
            appLoadScene(sceneFile);
        Fl::run();
    }
    appReleaseAll();
    return 0;
}
