// cli/cli.h: the parts of brevan-render: the PNG writer and the scene summary of --info.
#pragma once

#include "image/image.h"
#include "scene/scene.h"

// Writes img as an 8-bit RGB PNG, top row first, through a temporary file beside fileName
// that replaces it only when complete. Returns 1 when the whole file was written, 0
// otherwise (nothing is left under fileName or the temporary name then).
int cliWritePNG(const char *fileName, const Image *img);

// Prints the summary of a loaded scene on stdout: camera, colours, background picture,
// materials, lights and objects. fileName is the scene file, read again for picture names.
void cliPrintInfo(const char *fileName, const Scene *scene);
