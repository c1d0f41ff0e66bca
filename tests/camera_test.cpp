// Camera frame, windows and primary rays.
#include <gtest/gtest.h>

#include <cstring>

#include "scene/camera.h"

namespace {

void expectNear(Vector v, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

Vector P(double x, double y, double z) { return vecMake(x, y, z, 1); }

TEST(Camera, FrameAndCentreRay) {
    Camera *c = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 320, 240);
    expectNear(c->ze, 0, 0, 1);
    expectNear(c->xe, 1, 0, 0);
    expectNear(c->ye, 0, 1, 0);
    expectNear(camPixelRay(c, 160, 120), 0, 0, -1);
    EXPECT_EQ(camPixelRay(c, 160, 120).w, 1.0);
    EXPECT_EQ(c->nearOrigin.w, 1.0);
    EXPECT_EQ(camGetWidth(c), 320);
    EXPECT_EQ(camGetHeight(c), 240);
    double fovy, aspect, n, f;
    camGetPerspective(c, &fovy, &aspect, &n, &f);
    EXPECT_EQ(aspect, 320.0 / 240.0);
    EXPECT_EQ(fovy, 60);
    camDestroy(c);
}

TEST(Camera, Windows) {
    Camera *c = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 90, 1, 2, 200, 100);
    // h = 1, w = 2: the image window is 4 x 2, one unit in front of the eye.
    expectNear(c->nearOrigin, -2, -1, 9);
    expectNear(c->nearSpanX, 4, 0, 0);
    expectNear(c->nearSpanY, 0, 2, 0);
    // zFar = 2 zNear: twice as large and twice as far.
    expectNear(c->farOrigin, -4, -2, 8);
    expectNear(c->farSpanX, 8, 0, 0);
    expectNear(c->farSpanY, 0, 4, 0);
    expectNear(c->farNormal, 0, 0, 1);
    // Corner rays: (0, 0) through nearOrigin, (w, h) through the upper-right corner.
    Vector d0 = camPixelRay(c, 0, 0);
    Vector e = vecNormalize(vecMake(-2, -1, -1, 1));
    expectNear(d0, e.x, e.y, e.z);
    Vector d1 = camPixelRay(c, 200, 100);
    e = vecNormalize(vecMake(2, 1, -1, 1));
    expectNear(d1, e.x, e.y, e.z);
    camDestroy(c);
}

TEST(Camera, DegenerateUp) {
    // up with a component along the line of sight gives the same frame.
    Camera *a = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 1, 1), 60, 1, 100, 64, 48);
    expectNear(a->xe, 1, 0, 0);
    expectNear(a->ye, 0, 1, 0);
    camDestroy(a);
    // up parallel to the line of sight: zero spans, every ray is -ze.
    Camera *b = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 0, 1), 60, 1, 100, 64, 48);
    expectNear(b->xe, 0, 0, 0);
    expectNear(camPixelRay(b, 3, 7), 0, 0, -1);
    camDestroy(b);
}

TEST(Camera, RebuildDerivesAFreshFrameFromTheMovedInputs) {
    // Navigation moves eye and center and leaves the frame as it was; a size that is not
    // whole is truncated, as camGetWidth and camGetHeight read it.
    Camera *c = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 320, 240);
    c->eye = P(3, 1, 8);
    c->center = P(1, 0, -2);
    c->width = 320.9;
    Camera before = *c;
    Camera *rebuilt = camRebuild(c);
    Camera *want = camCreate(P(3, 1, 8), P(1, 0, -2), P(0, 1, 0), 60, 1, 100, 320, 240);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, c);
    EXPECT_EQ(std::memcmp(rebuilt, want, sizeof(Camera)), 0);
    EXPECT_EQ(std::memcmp(c, &before, sizeof(Camera)), 0);
    camDestroy(want);
    camDestroy(rebuilt);
    camDestroy(c);
}

} // namespace
