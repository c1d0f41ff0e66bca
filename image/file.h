// image/file.h: opening a picture file named by a scene, which may come from anywhere.
#pragma once

#include <cstdio>

// Opens fileName for binary reading without ever waiting: a FIFO, a terminal, a socket or
// another device named as a picture would block the reader or feed it without end, so
// anything but a regular file or a directory is refused. Returns null on failure, with
// *refused set to 1 when the file exists but is of such a kind (errno tells the other
// failures).
FILE *imgOpenPicture(const char *fileName, int *refused);
