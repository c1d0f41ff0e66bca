// image/png.h: writing an Image as a PNG file (libpng).
#pragma once

#include <string>

#include "image/image.h"

// Writes img as an 8-bit RGB PNG, top row first, where fileName points (image/file.h: a file
// replaced whole through a temporary file beside it, through its links, or a device or pipe
// written in place). Returns 1 when the whole file was written, 0 otherwise with errno
// telling why (nothing is left under fileName or the temporary name then).
int imgWritePNG(const char *fileName, const Image *img);

// The same PNG into an open stream (standard output, say); 1, or 0 with errno set. Prints
// nothing.
int imgWritePNGStream(FILE *file, const Image *img);

// Reads a PNG file into a new Image (row 0 at the bottom): any bit depth and colour type,
// palette and grey expanded to RGB, 16-bit samples cut to 8, alpha dropped. The file may come
// from anywhere: a size outside 1..65535 or above IMG_MAX_READ_PIXELS is refused before
// anything is allocated, and so is a header that asks for more rows than the file's length
// can hold even at deflate's best; a damaged file gives null. Null on failure, with *why set to a
// short reason (no file name), when why is not null. Prints nothing.
Image *imgReadPNG(const char *fileName, std::string *why);
