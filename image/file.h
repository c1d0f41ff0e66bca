// image/file.h: opening a picture file named by a scene, which may come from anywhere, and
// replacing an output file only once its new contents are complete.
#pragma once

#include <cstdio>

// Opens fileName for binary reading without ever waiting: a FIFO, a terminal, a socket or
// another device named as a picture would block the reader or feed it without end, so
// anything but a regular file or a directory is refused. Returns null on failure, with
// *refused set to 1 when the file exists but is of such a kind (errno tells the other
// failures).
FILE *imgOpenPicture(const char *fileName, int *refused);

// imgOpenPicture for a file that must be a regular one (a directory refused too), with its
// size in *size; null with a one-line reason in *why otherwise.
FILE *imgOpenRegular(const char *fileName, unsigned long long *size, const char **why);

// Writes the contents of one output file into an open stream; 1 on success.
typedef int (*ImgWriteFn)(FILE *file, const void *context);

// Writes fileName through a temporary file beside it (same folder, permissions of a newly
// created file), which replaces fileName by a rename only once write() succeeded and the
// file was flushed and closed without error: a failed save leaves no partial file and any
// earlier file as it was. Returns 1 on success, 0 otherwise.
int imgReplaceFile(const char *fileName, ImgWriteFn write, const void *context);

// As imgReplaceFile, and on the disk when it returns 1: the temporary file is synced before
// the rename and the folder after it, so a power cut or a crash of the machine leaves the
// new file or the earlier one, never a name without its bytes. For files whose loss costs
// work (parts, checkpoints); it waits for the disk.
int imgReplaceFileDurably(const char *fileName, ImgWriteFn write, const void *context);
