// Tests for normals, texture coordinates, the sphere exit point and the bump normal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raytrace/surface.h"
#include "tests/scene_util.h"

namespace {

void expectVector(Vector got, Vector want, const char *what, double tol = 1e-12) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, want.w) << what;
}

void freeObject(Object *o) {
    std::free(o->data);
    std::free(o);
}

TEST(Surface, SphereNormalAndTexCoords) {
    Object *s = objCreateSphere(0, P3(1, 2, 3), 2.0, 0, 0);
    expectVector(objNormal(s, P3(1, 2, 5)), Vector{0, 0, 1, 1}, "top normal");
    // w is P's.
    EXPECT_EQ(objNormal(s, Vector{3, 2, 3, 7}).w, 7.0);
    struct Case {
        const char *what;
        Vector P;
        double u, v;
    };
    const Case cases[] = {
        {"+x", P3(3, 2, 3), 3.0, 1.5}, {"+z pole", P3(1, 2, 5), 3.0, 3.0},
        {"+y", P3(1, 4, 3), 4.5, 1.5}, {"-z pole", P3(1, 2, 1), 3.0, 0.0},
        {"-y", P3(1, 0, 3), 1.5, 1.5}, {"-x (atan2 gives pi)", P3(-1, 2, 3), 6.0, 1.5},
    };
    for (const Case &c : cases)
        expectVector(objTexCoords(s, c.P), Vector{c.u, c.v, 0, 1}, c.what);
    freeObject(s);
}

TEST(Surface, TriangleNormalAndTexCoords) {
    Object *t = objCreateTriangle(0, P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), Vector{0.1, 0.2, 0, 1},
                                  Vector{0.9, 0.3, 0, 1}, Vector{0.4, 0.8, 0, 1}, 0, 0);
    expectVector(objNormal(t, P3(0.2, 0.2, 0)), Vector{0, 0, 1, 1}, "normal");
    expectVector(objNormal(t, P3(5, 5, 5)), Vector{0, 0, 1, 1}, "normal anywhere");
    expectVector(objTexCoords(t, P3(0, 0, 0)), Vector{0.1, 0.2, 0, 1}, "vertex0");
    expectVector(objTexCoords(t, P3(1, 0, 0)), Vector{0.9, 0.3, 0, 1}, "vertex1");
    expectVector(objTexCoords(t, P3(0, 1, 0)), Vector{0.4, 0.8, 0, 1}, "vertex2");
    expectVector(objTexCoords(t, P3(1.0 / 3, 1.0 / 3, 0)), Vector{1.4 / 3, 1.3 / 3, 0, 1},
                 "centroid");
    // A larger triangle: the normal has the length of twice its area.
    Object *big = objCreateTriangle(0, P3(0, 0, 0), P3(2, 0, 0), P3(0, 3, 0), P3(0, 0, 0),
                                    P3(1, 0, 0), P3(0, 1, 0), 0, 0);
    expectVector(objNormal(big, P3(0.5, 0.5, 0)), Vector{0, 0, 6, 1}, "unnormalised");
    // w of the result is texCoord0's.
    Object *w = objCreateTriangle(0, P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), Vector{0, 0, 0, 5},
                                  Vector{1, 0, 0, 1}, Vector{0, 1, 0, 1}, 0, 0);
    EXPECT_EQ(objTexCoords(w, P3(0.25, 0.25, 0)).w, 5.0);
    freeObject(t);
    freeObject(big);
    freeObject(w);
}

TEST(Surface, BoxNormalAndTexCoords) {
    Object *b = objCreateBox(0, P3(0, 0, 0), P3(2, 4, 8), 0, 0);
    struct Case {
        const char *what;
        Vector P;
        Vector n;
        double u, v;
    };
    const Case cases[] = {
        {"-x face", P3(0, 1, 2), Vector{-1, 0, 0, 1}, 0.25, 0.25},
        {"+x face", P3(2, 1, 2), Vector{1, 0, 0, 1}, 0.25, 0.25},
        {"-y face", P3(1, 0, 2), Vector{0, -1, 0, 1}, 0.25, 0.5},
        {"+y face", P3(1, 4, 6), Vector{0, 1, 0, 1}, 0.75, 0.5},
        {"-z face", P3(1, 1, 0), Vector{0, 0, -1, 1}, 0.5, 0.25},
        {"+z face", P3(0.5, 3, 8), Vector{0, 0, 1, 1}, 0.25, 0.75},
        {"within 0.001 of -x", P3(0.0009, 1, 2), Vector{-1, 0, 0, 1}, 0.25, 0.25},
        {"edge: y before z", P3(1, 4, 8), Vector{0, 1, 0, 1}, 1.0, 0.5},
        {"corner: x first", P3(2, 4, 8), Vector{1, 0, 0, 1}, 1.0, 1.0},
        {"inside", P3(1, 1, 1), Vector{0, 0, 0, 1}, 0.0, 0.0},
        {"0.001 away is off the face", P3(0.001, 1, 2), Vector{0, 0, 0, 1}, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        expectVector(objNormal(b, c.P), c.n, c.what);
        expectVector(objTexCoords(b, c.P), Vector{c.u, c.v, 0, 1}, c.what);
    }
    freeObject(b);
}

TEST(Surface, UnknownKind) {
    Object *o = objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0);
    o->kind = 9;
    expectVector(objNormal(o, P3(1, 0, 0)), Vector{0, 0, 0, 1}, "normal");
    expectVector(objTexCoords(o, P3(1, 0, 0)), Vector{0, 0, 0, 1}, "texture coordinates");
    expectVector(objSphereExit(o, Vector{1, 2, 3, 4}, P3(0, 0, 1)), Vector{1, 2, 3, 4}, "exit");
    freeObject(o);
}

TEST(Surface, SphereExit) {
    Object *s = objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0);
    expectVector(objSphereExit(s, Vector{0, 0, -1, 3}, P3(0, 0, 1)), Vector{0, 0, 1, 3},
                 "through the centre, P's w");
    // A slanted chord: from (0, -1, 0) along (0, 1, 1)/sqrt 2 it leaves at (0, 0, 1).
    double k = std::sqrt(0.5);
    expectVector(objSphereExit(s, P3(0, -1, 0), P3(0, k, k)), P3(0, 0, 1), "chord", 1e-12);
    // A tangent direction stays at P (the single root is 0).
    expectVector(objSphereExit(s, P3(0, 0, -1), P3(1, 0, 0)), P3(0, 0, -1), "tangent");
    // A ray that misses, or a zero direction, goes nowhere.
    expectVector(objSphereExit(s, P3(0, 0, -5), P3(1, 0, 0)), P3(0, 0, -5), "miss");
    expectVector(objSphereExit(s, P3(0, 0, -1), P3(0, 0, 0)), P3(0, 0, -1), "zero direction");
    Object *b = objCreateBox(0, P3(-1, -1, -1), P3(1, 1, 1), 0, 0);
    expectVector(objSphereExit(b, P3(0, 0, -1), P3(0, 0, 1)), P3(0, 0, -1), "box");
    freeObject(s);
    freeObject(b);
}

// A grey w x h image whose byte at (x, y) is f(x, y).
template <typename F> Image *greyImage(int w, int h, F f) {
    Image *img = imgCreate(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = img->pixels + 3 * (y * w + x);
            p[0] = p[1] = p[2] = (unsigned char)f(x, y);
        }
    return img;
}

TEST(Surface, BumpNormal) {
    expectVector(imgBumpNormal(nullptr, Vector{0.5, 0.5, 0, 1}), Vector{0, 0, 0, 1}, "null");

    Image *flat = greyImage(8, 8, [](int, int) { return 100; });
    expectVector(imgBumpNormal(flat, Vector{0.5, 0.5, 0, 1}), Vector{0, 0, 0.2, 1}, "flat");
    expectVector(imgBumpNormal(flat, Vector{0, 0, 0, 1}), Vector{0, 0, 0.2, 1}, "flat corner");

    // Grey value = 10 x column, 20 x row: interior slopes hR - hL = 20, hU - hD = 40. The
    // height is 255 times the read value, which for these bytes is the byte up to rounding.
    Image *ramp = greyImage(8, 8, [](int x, int y) { return 10 * x + 20 * y; });
    struct Case {
        const char *what;
        double u, v;
        double nx, ny;
    };
    const Case cases[] = {
        // (W - 1) u = 3.5 -> column 3; row 3.
        {"interior", 0.5, 0.5, -2.0, -4.0},
        // Column 0: the left neighbour is clamped to column 0, so hR - hL = 10.
        {"left border", 0.0, 0.5, -1.0, -4.0},
        // u = 1 -> column 7: the right neighbour clamped; row 7 likewise at the top.
        {"right and top border", 1.0, 1.0, -1.0, -2.0},
        // u = 2 wraps to column 6 (14 mod 8), v = 1.5 to row 2 (10 mod 8).
        {"wrapped beyond 1", 2.0, 1.5, -2.0, -4.0},
        // u = -0.5 -> trunc(-3.5) = -3 -> column 5 by the floor-based wrap.
        {"negative wraps", -0.5, 0.5, -2.0, -4.0},
    };
    for (const Case &c : cases)
        expectVector(imgBumpNormal(ramp, Vector{c.u, c.v, 0, 1}), Vector{c.nx, c.ny, 0.2, 1},
                     c.what, 1e-9);

    // Coordinates without a value read pixel (0, 0) instead of anything undefined.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    expectVector(imgBumpNormal(ramp, Vector{nan, inf, 0, 1}), Vector{-1.0, -2.0, 0.2, 1},
                 "nan, inf", 1e-9);
    // One pixel: every neighbour is the pixel itself.
    Image *dot = greyImage(1, 1, [](int, int) { return 200; });
    expectVector(imgBumpNormal(dot, Vector{0.7, 0.3, 0, 1}), Vector{0, 0, 0.2, 1}, "1 x 1");
    imgDestroy(flat);
    imgDestroy(ramp);
    imgDestroy(dot);
}

TEST(Surface, BumpHeightIs255TimesTheReadValue) {
    // The height is 255 * (byte * 0.00392156862745098), not the byte itself: for some bytes
    // the two differ in the last bits, and that difference reaches the normal.
    int differing = 0;
    for (int b = 0; b < 256; b++) {
        Image *img = greyImage(3, 1, [b](int x, int) { return x == 2 ? b : 0; });
        Vector n = imgBumpNormal(img, Vector{0.5, 0, 0, 1}); // column 1, row 0
        double h = 255.0 * (b * 0.00392156862745098);
        EXPECT_EQ(n.x, 0.2 * -(0.5 * (h - 0.0))) << b;
        differing += h != (double)b;
        imgDestroy(img);
    }
    EXPECT_GT(differing, 0);
}

} // namespace
