// scene/camera.h: the pinhole Camera with its image window (near plane) and far window.
// camCreate derives the frame and both windows once; moving eye or center afterwards
// (keyboard navigation) changes nothing derived until a new Camera is made.
#pragma once

#include "math/vector.h"

struct Camera {
    Vector eye;    // first field: vecCopy reads it from the start of the record
    Vector center; // point looked at
    Vector up;     // need not be perpendicular to the line of sight
    double fovy;   // vertical field of view, degrees
    double zNear;
    double zFar;
    double width; // image size in pixels, given as integers
    double height;
    Vector xe, ye, ze; // right, up, backward (center towards eye); xe x ye = ze
    Vector nearOrigin, nearSpanX, nearSpanY;
    Vector farOrigin, farNormal, farSpanX, farSpanY;
};

// A new Camera with its frame and windows derived; null when memory fails. Inputs are not
// validated (a zero near distance or height gives meaningless windows).
Camera *camCreate(Vector eye, Vector center, Vector up, double fovy, double zNear, double zFar,
                  int width, int height);

// A new Camera made by camCreate from cam's inputs (eye and center as they stand now, up,
// fovy, zNear, zFar, and the size truncated as camGetWidth and camGetHeight do): what
// "RayTrace" traces with after navigation moved the eye. cam is left as it is; null when
// memory fails.
Camera *camRebuild(const Camera *cam);

// Releases the record; null does nothing.
void camDestroy(Camera *cam);

// Unit direction from the eye through image position (x, y): x from the left edge, y up
// from the bottom edge, in pixels; (i, j) is pixel (i, j)'s lower-left corner. w = 1.
Vector camPixelRay(const Camera *cam, double x, double y);

// camPixelRay in parts, for tracers that keep the column part of every pixel and the row
// part of a row: camPixelRay(cam, x, y) equals, to the bit,
// camPixelRayFrom(cam, camColumnPoint(cam, x), camRowOffset(cam, y)).
inline Vector camColumnPoint(const Camera *cam, double x) {
    return vecAdd(cam->nearOrigin, vecScale(x / cam->width, cam->nearSpanX));
}
inline Vector camRowOffset(const Camera *cam, double y) {
    return vecScale(y / cam->height, cam->nearSpanY);
}
inline Vector camPixelRayFrom(const Camera *cam, Vector columnPoint, Vector rowOffset) {
    return vecNormalize(vecSub(vecAdd(columnPoint, rowOffset), cam->eye));
}

// The image size, truncated toward zero.
int camGetWidth(const Camera *cam);
int camGetHeight(const Camera *cam);

// fovy, aspect = width / height, zNear, zFar.
void camGetPerspective(const Camera *cam, double *fovy, double *aspect, double *zNear,
                       double *zFar);

// eye x, y, z; center x, y, z; up x, y, z.
void camGetLookAt(const Camera *cam, double *ex, double *ey, double *ez, double *cx, double *cy,
                  double *cz, double *ux, double *uy, double *uz);

// The far window: lower-left corner, unit normal (towards the eye) and the two edges.
void camGetFarPlane(const Camera *cam, Vector *origin, Vector *normal, Vector *spanX,
                    Vector *spanY);
