// app/about.cpp: "Sobre o Brevan": the program's version and the libraries it runs with, each
// with the version the library itself reports at run time (the one loaded, which may be newer
// than the one built against), and the OpenGL the canvas got.
#include <FL/Fl.H>
#include <FL/gl.h>
#include <GL/glu.h>
#include <nettle/version.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>

#include "app/about.h"
#include "app/log.h"
#include "app/panel.h"
#include "app/state.h"
#include "app/texts.h"

static AppPanel *appAbout;

// One "name: value" line.
static void appAboutLine(std::string *text, const char *name, const char *value) {
    *text += "  ";
    *text += name;
    *text += ": ";
    *text += value && *value ? value : APP_ABOUT_UNKNOWN;
    *text += "\n";
}

std::string appAboutText() {
    char line[256];
    std::string text;
    snprintf(line, sizeof line, APP_ABOUT_VERSION "\n", BREVAN_VERSION);
    text += line;
    text += APP_ABOUT_WHAT "\n\n";
    text += APP_ABOUT_LIBRARIES "\n";
    // FLTK's version as a number: 10308 is 1.3.8.
    int fltk = Fl::api_version();
    snprintf(line, sizeof line, "%d.%d.%d", fltk / 10000, fltk / 100 % 100, fltk % 100);
    appAboutLine(&text, "FLTK", line);
    appAboutLine(&text, "libpng", png_get_libpng_ver(nullptr));
    appAboutLine(&text, "zlib", zlibVersion());
    snprintf(line, sizeof line, "%d.%d", nettle_version_major(), nettle_version_minor());
    appAboutLine(&text, "nettle", line);
    // What OpenGL the canvas's context has: asked in that context, once the canvas is shown.
    const char *glVersion = nullptr, *glRenderer = nullptr, *glVendor = nullptr;
    const char *gluVersion = nullptr;
    if (app.canvas && app.canvas->shown()) {
        app.canvas->make_current();
        glVersion = (const char *)glGetString(GL_VERSION);
        glRenderer = (const char *)glGetString(GL_RENDERER);
        glVendor = (const char *)glGetString(GL_VENDOR);
        gluVersion = (const char *)gluGetString(GLU_VERSION);
    }
    appAboutLine(&text, "OpenGL", glVersion);
    appAboutLine(&text, APP_ABOUT_RENDERER, glRenderer);
    appAboutLine(&text, APP_ABOUT_VENDOR, glVendor);
    appAboutLine(&text, "GLU", gluVersion);
    snprintf(line, sizeof line, "%d", app.threads);
    text += "\n";
    appAboutLine(&text, APP_ABOUT_THREADS, line);
    return text;
}

void appShowAbout() {
    if (!appAbout)
        appAbout = appPanelCreate(APP_ABOUT_TITLE, 520, 300, 1);
    std::string text = appAboutText();
    appPanelSetText(appAbout, text);
    appPanelShow(appAbout);
    // The text in the log, one line of it per log line, for the tests.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        appTestLog("about %s", text.substr(start, end - start).c_str());
        start = end + 1;
    }
}
