// app/inspect.cpp: the pixel inspector. A click on a finished trace shows, in a window of its
// own, the pixel's position and bytes and what its primary ray met: the object and the line
// of the scene file that made it, its material, the distance, the normal, and each light
// seen from there. The core works it out (rayInspectPixel) with the tracer's own queries and
// no random numbers, so inspecting never changes the next trace. Its menu item opens the
// window before any click, saying what to do.
#include <FL/Fl.H>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/inspect.h"
#include "app/log.h"
#include "app/panel.h"
#include "app/reload.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/view.h"
#include "raytrace/inspect.h"

static AppPanel *appInspector;

// The inspector's window, made hidden the first time it is needed.
static AppPanel *appInspectorPanel() {
    if (!appInspector)
        appInspector = appPanelCreate(APP_INSPECT_TITLE, 380, 300, 1);
    return appInspector;
}

// The canvas shows a finished trace of the current scene, camera and eye (keys do not act
// in ray-trace mode, and a load or "OpenGL" leaves it).
static int appTraceShown() {
    return app.scene && app.camera && app.image && app.previewMode == 0 &&
           app.idle != APP_IDLE_TRACE && app.currentLine == app.height && app.height > 0;
}

static const char *appKindName(int kind) {
    switch (kind) {
    case OBJ_SPHERE:
        return APP_KIND_SPHERE;
    case OBJ_TRIANGLE:
        return APP_KIND_TRIANGLE;
    case OBJ_BOX:
        return APP_KIND_BOX;
    default:
        return "?";
    }
}

// Appends one formatted line to text.
__attribute__((format(printf, 2, 3))) static void appLine(std::string *text, const char *format,
                                                          ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *text += line;
    *text += "\n";
}

int appInspectClick(int ex, int ey) {
    if (!appTraceShown())
        return 0;
    // The pixel shown there, at the scroll position and scale of the view.
    int x = 0, y = 0;
    if (!appViewPixelAt(ex, ey, &x, &y))
        return 0;
    RayInspection r;
    if (!rayInspectPixel(app.scene, app.camera, app.eye, x, y, &r))
        return 0;
    const unsigned char *px = app.image->pixels + 3 * ((size_t)y * app.width + x);
    std::string text;
    appLine(&text, APP_INSPECT_PIXEL, x, y);
    appLine(&text, APP_INSPECT_BYTES, px[0], px[1], px[2]);
    text += "\n" APP_INSPECT_RAY "\n";
    if (!r.hit) {
        appLine(&text, "%s", APP_INSPECT_MISS);
        appTestLog("inspect %d %d %d %d %d none", x, y, px[0], px[1], px[2]);
    } else {
        int objectLine = appObjectLine(r.object);
        appLine(&text, APP_INSPECT_OBJECT, appKindName(r.kind), r.object, objectLine);
        appLine(&text, APP_INSPECT_MATERIAL, r.material, appMaterialLine(r.material));
        appLine(&text, APP_INSPECT_DISTANCE, r.distance);
        appLine(&text, APP_INSPECT_POINT, r.point.x, r.point.y, r.point.z);
        appLine(&text, r.bumped ? APP_INSPECT_BUMPED : APP_INSPECT_NORMAL, r.normal.x, r.normal.y,
                r.normal.z);
        if (r.lightCount == 0)
            appLine(&text, "%s", APP_INSPECT_NO_LIGHTS);
        std::string lights;
        for (int i = 0; i < r.lightCount; i++) {
            const RayLightView &v = r.lights[i];
            const char *what = !v.facing   ? APP_INSPECT_BEHIND
                               : v.blocked ? APP_INSPECT_BLOCKED
                                           : APP_INSPECT_LIT;
            appLine(&text, APP_INSPECT_LIGHT, i, appLightLine(i), what);
            lights += !v.facing ? " behind" : v.blocked ? " blocked" : " lit";
        }
        appTestLog("inspect %d %d %d %d %d %s %d line %d material %d distance %.17g normal "
                   "%.17g %.17g %.17g lights%s",
                   x, y, px[0], px[1], px[2], appKindName(r.kind), r.object, objectLine, r.material,
                   r.distance, r.normal.x, r.normal.y, r.normal.z, lights.c_str());
    }
    appPanelSetText(appInspectorPanel(), text);
    appPanelShow(appInspector);
    return 1;
}

void appOpenInspector() {
    int ready = appTraceShown();
    if (!appInspector || !appPanelShown(appInspector)) {
        std::string text = APP_INSPECT_HINT "\n\n";
        text += ready ? APP_INSPECT_HINT_READY : APP_INSPECT_HINT_TRACE;
        appPanelSetText(appInspectorPanel(), text);
        appTestLog("inspector-hint %d", ready);
    }
    appPanelShow(appInspector);
}

void appHideInspector() {
    if (appInspector)
        appPanelHide(appInspector);
}
