// cli/cli.h: the parts of brevan-render: the PNG writer and the scene summary of --info.
#pragma once

#include "image/image.h"
#include "image/png.h"
#include "scene/scene.h"

// The PNG writer is the core's (image/png.h), shared with the desktop app.
inline int cliWritePNG(const char *fileName, const Image *img) {
    return imgWritePNG(fileName, img);
}

// Prints the summary of a loaded scene on stdout: camera, colours, background picture,
// materials, lights and objects. fileName is the scene file, read again for picture names.
void cliPrintInfo(const char *fileName, const Scene *scene);
