// image/png.h: writing an Image as a PNG file (libpng).
#pragma once

#include "image/image.h"

// Writes img as an 8-bit RGB PNG, top row first, through a temporary file beside fileName
// that replaces it only when complete. Returns 1 when the whole file was written, 0
// otherwise (nothing is left under fileName or the temporary name then).
int imgWritePNG(const char *fileName, const Image *img);
