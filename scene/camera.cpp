// scene/camera.cpp: building the camera frame and windows, and primary rays.
#include "scene/camera.h"

#include <cmath>
#include <cstdlib>

// The windows, from the integer image size (steps 5.1 to 5.9 of creation).
static void camSetupFrame(Camera *cam, int width, int height) {
    cam->width = width;
    cam->height = height;
    // The factors pi and 1/360 turn fovy in degrees into half the angle in radians, so h is half
    // the near window's height: fovy 90 and zNear 1 give tan(45 degrees) = 1.
    double h = cam->zNear * std::tan(cam->fovy * 3.141592653589793 * 0.002777777777777778);
    // Half the width, keeping pixels square: 800 x 600 with h = 1 gives w = 1.333.
    double w = cam->width * h / cam->height;
    cam->nearOrigin =
        vecCombine({{1.0, cam->eye}, {-cam->zNear, cam->ze}, {-h, cam->ye}, {-w, cam->xe}});
    cam->nearSpanX = vecScale(2.0 * w, cam->xe);
    cam->nearSpanY = vecScale(2.0 * h, cam->ye);
    // Similar triangles: scaling depth and both half sizes by k keeps the far window on the same
    // pyramid, so a ray crosses both windows at the same fractions.
    double k = cam->zFar / cam->zNear;
    cam->farOrigin = vecCombine(
        {{1.0, cam->eye}, {-cam->zNear * k, cam->ze}, {-k * h, cam->ye}, {-k * w, cam->xe}});
    cam->farSpanX = vecScale(2.0 * k * w, cam->xe);
    cam->farSpanY = vecScale(2.0 * k * h, cam->ye);
    cam->farNormal = vecNormalize(vecCross(cam->farSpanX, cam->farSpanY));
}

Camera *camCreate(Vector eye, Vector center, Vector up, double fovy, double zNear, double zFar,
                  int width, int height) {
    Camera *cam = (Camera *)std::calloc(1, sizeof(Camera));
    if (!cam)
        return nullptr;
    cam->eye = eye;
    cam->center = center;
    cam->up = up;
    cam->fovy = fovy;
    cam->zNear = zNear;
    cam->zFar = zFar;
    cam->ze = vecNormalize(vecSub(eye, center));
    // Needs ze first, and an up not parallel to it, or the cross product is zero and gives no
    // right direction.
    cam->xe = vecNormalize(vecCross(up, cam->ze));
    cam->ye = vecCross(cam->ze, cam->xe); // not normalised again
    // Must come last: the windows are built from the axes, eye, fovy and distances stored above.
    camSetupFrame(cam, width, height);
    return cam;
}

Camera *camRebuild(const Camera *cam) {
    return camCreate(cam->eye, cam->center, cam->up, cam->fovy, cam->zNear, cam->zFar,
                     camGetWidth(cam), camGetHeight(cam));
}

void camDestroy(Camera *cam) { std::free(cam); }

Vector camPixelRay(const Camera *cam, double x, double y) {
    // At x = width / 2, y = height / 2 the half spans cancel -w and -h, leaving the direction -ze.
    return camPixelRayFrom(cam, camColumnPoint(cam, x), camRowOffset(cam, y));
}


int camGetWidth(const Camera *cam) { return (int)cam->width; }

int camGetHeight(const Camera *cam) { return (int)cam->height; }

void camGetPerspective(const Camera *cam, double *fovy, double *aspect, double *zNear,
                       double *zFar) {
    *fovy = cam->fovy;
    *aspect = cam->width / cam->height;
    *zNear = cam->zNear;
    *zFar = cam->zFar;
}

void camGetLookAt(const Camera *cam, double *ex, double *ey, double *ez, double *cx, double *cy,
                  double *cz, double *ux, double *uy, double *uz) {
    *ex = cam->eye.x, *ey = cam->eye.y, *ez = cam->eye.z;
    *cx = cam->center.x, *cy = cam->center.y, *cz = cam->center.z;
    *ux = cam->up.x, *uy = cam->up.y, *uz = cam->up.z;
}

// Returns the window as derived at creation, so it does not follow an eye moved since, unlike
// camGetLookAt.
void camGetFarPlane(const Camera *cam, Vector *origin, Vector *normal, Vector *spanX,
                    Vector *spanY) {
    *origin = cam->farOrigin;
    *normal = cam->farNormal;
    *spanX = cam->farSpanX;
    *spanY = cam->farSpanY;
}
