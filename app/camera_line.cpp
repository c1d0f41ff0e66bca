// app/camera_line.cpp: the view flown to with the keys, written down: the CAMERA line of the
// current camera on the clipboard and the console. Pasted into the scene file and reloaded,
// it gives the same camera, and so the same traced picture, byte for byte.
#include <FL/Fl.H>

#include <cstdio>
#include <cstring>

#include "app/camera_line.h"
#include "app/log.h"
#include "app/state.h"
#include "scene/camera_line.h"

void appCopyCamera() {
    if (!app.scene || !app.camera)
        return;
    // The keys keep the camera's eye and AppState's eye the same: the line has the eye rays
    // start from.
    Camera view = *app.camera;
    view.eye = app.eye;
    char line[CAM_LINE_MAX];
    int n = camFormatLine(&view, line, sizeof line);
    if (n < 0)
        return;
    Fl::copy(line, n, 1); // the clipboard (Ctrl+V)
    Fl::copy(line, n, 0); // and the selection (middle button)
    printf("%s\n", line);
    fflush(stdout);
    appTestLog("camera-line %s", line);
}
