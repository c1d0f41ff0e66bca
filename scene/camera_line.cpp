// scene/camera_line.cpp: CAMERA lines from cameras, and comparing cameras by their inputs.
#include "scene/camera_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int camFormatLine(const Camera *cam, char *text, size_t size) {
    if (!cam || !text || size == 0)
        return -1;
    // %.17g: seventeen significant digits name every double exactly, and strtod (which
    // sscanf's %lf is) rounds the decimal back to the same double; nan and inf read back too.
    int n = std::snprintf(text, size,
                          "CAMERA %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g "
                          "%.17g %.17g %d %d",
                          cam->eye.x, cam->eye.y, cam->eye.z, cam->center.x, cam->center.y,
                          cam->center.z, cam->up.x, cam->up.y, cam->up.z, cam->fovy, cam->zNear,
                          cam->zFar, camGetWidth(cam), camGetHeight(cam));
    if (n < 0 || (size_t)n >= size) {
        text[0] = '\0';
        return -1;
    }
    return n;
}

// The bits of a double: 0 and -0 count as different, and a NaN equals the same NaN.
static uint64_t camBits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

static int camSameVector(Vector a, Vector b) {
    return camBits(a.x) == camBits(b.x) && camBits(a.y) == camBits(b.y) &&
           camBits(a.z) == camBits(b.z) && camBits(a.w) == camBits(b.w);
}

int camSameInputs(const Camera *a, const Camera *b) {
    if (!a || !b)
        return a == b;
    return camSameVector(a->eye, b->eye) && camSameVector(a->center, b->center) &&
           camSameVector(a->up, b->up) && camBits(a->fovy) == camBits(b->fovy) &&
           camBits(a->zNear) == camBits(b->zNear) && camBits(a->zFar) == camBits(b->zFar) &&
           camBits(a->width) == camBits(b->width) && camBits(a->height) == camBits(b->height);
}
