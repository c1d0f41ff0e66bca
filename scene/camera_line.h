// scene/camera_line.h: a camera written back as the CAMERA line of a scene file, and the
// test whether two cameras were made from the same CAMERA line.
#pragma once

#include <cstddef>

#include "scene/camera.h"

// Room for any CAMERA line camFormatLine writes, its terminator included.
constexpr size_t CAM_LINE_MAX = 512;

// Writes the camera's inputs as a CAMERA line (no line end) into text: eye, center and up,
// fovy, zNear and zFar each printed with 17 significant digits, so that the loader's sscanf
// reads back the very same doubles, then the image size truncated to integers. Loading the
// line gives a camera whose inputs equal cam's bit for bit (w = 1, as the loader sets it).
// Returns the length written, or -1 when size is too small (text then holds no line).
int camFormatLine(const Camera *cam, char *text, size_t size);

// 1 when a and b have the same inputs, bit for bit: eye, center and up (x, y, z, w), fovy,
// zNear, zFar, width and height. The derived frame is not compared (it follows from them).
// Two nulls are the same; a null and a camera are not.
int camSameInputs(const Camera *a, const Camera *b);
