// Tests for the recursive tracer, its shading, the background lookup and the
// global-illumination gather.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "raytrace/accel.h"
#include "raytrace/intersect.h"
#include "raytrace/random.h"
#include "raytrace/surface.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"

namespace {

Vector P3(double x, double y, double z) { return Vector{x, y, z, 1.0}; }

void expectColor(Color got, Color want, const char *what, double tol = 1e-12) {
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

// A scene built by hand; released with everything added to it.
struct TestScene {
    Scene *scene = sceCreate();
    Object *loose[4] = {}; // objects shaded directly but not in the scene
    int looseCount = 0;
    ~TestScene() {
        for (int i = 0; i < looseCount; i++) {
            std::free(loose[i]->data);
            std::free(loose[i]);
        }
        sceDestroy(scene);
    }
    int material(Color diffuse, Color specular, double shininess, double kr, double eta,
                 double opacity, Image *image = nullptr) {
        scene->materials[scene->materialCount] =
            mtlCreate(image, nullptr, diffuse, specular, shininess, kr, eta, opacity);
        return scene->materialCount++;
    }
    Object *add(Object *o) {
        scene->objects[scene->objectCount++] = o;
        return o;
    }
    Object *keep(Object *o) {
        loose[looseCount++] = o;
        return o;
    }
    void light(Vector p, Color c) { scene->lights[scene->lightCount++] = lgtCreate(p, c); }
};

const Color BLACK{0, 0, 0}, WHITE{1, 1, 1};

// The number of draws between two generator states (they are at most `limit` apart).
uint64_t drawsBetween(uint32_t from, uint32_t to, uint64_t limit = 1000000) {
    for (uint64_t n = 0; n <= limit; n++) {
        if (from == to)
            return n;
        from = from * 214013u + 2531011u;
    }
    return ~0ull;
}

// A state from which the next two draws are r1 and r2 (there are a few for every pair).
uint32_t stateBeforeDraws(int r1, int r2) {
    uint32_t inverse = 214013u; // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; i++)
        inverse *= 2u - 214013u * inverse;
    for (uint32_t high = 0; high < 2; high++)
        for (uint32_t low = 0; low < 65536; low++) {
            uint32_t s1 = high << 31 | (uint32_t)r1 << 16 | low;
            uint32_t s2 = s1 * 214013u + 2531011u;
            if ((int)((s2 >> 16) & 0x7fff) == r2)
                return (s1 - 2531011u) * inverse;
        }
    ADD_FAILURE() << "no state gives " << r1 << ", " << r2;
    return 0;
}

TEST(Tracer, MissShowsTheUnclampedBackground) {
    TestScene ts;
    ts.scene->background = Color{1.5, -0.2, 0.3};
    for (int depth : {0, 3, 6, 9})
        expectColor(rayTrace(ts.scene, P3(0, 0, 0), P3(0, 0, -1), depth, 0), Color{1.5, -0.2, 0.3},
                    "miss");
}

// A camera record with a simple far window: z = -10, x from -2 to 2, y from -1 to 1,
// normal +z, 4 x 2 pixels. Rays along -z from (x, y, 0) meet it at fractions
// ((x + 2) / 4, (y + 1) / 2), exactly.
Camera *farWindowCamera(Vector spanX = P3(4, 0, 0), Vector spanY = P3(0, 2, 0)) {
    Camera *cam = (Camera *)std::calloc(1, sizeof(Camera));
    cam->width = 4;
    cam->height = 2;
    cam->farOrigin = P3(-2, -1, -10);
    cam->farNormal = Vector{0, 0, 1, 1};
    cam->farSpanX = spanX;
    cam->farSpanY = spanY;
    return cam;
}

Image *numberedImage(int w, int h) {
    Image *img = imgCreate(w, h);
    for (int i = 0; i < w * h * 3; i++)
        img->pixels[i] = (unsigned char)(10 + i);
    return img;
}

TEST(Tracer, BackgroundPicture) {
    TestScene ts;
    const Color bg{0.25, 0.5, 0.75};
    ts.scene->background = bg;
    ts.scene->backgroundImage = numberedImage(4, 2);
    // Without a camera the picture is not used.
    expectColor(rayBackground(ts.scene, P3(0, 0, 0), P3(0, 0, -1)), bg, "no camera");
    ts.scene->camera = farWindowCamera();
    const Image *img = ts.scene->backgroundImage;
    struct Case {
        const char *what;
        Vector o, d;
        int px, py; // the pixel shown, or -1 for the background colour
    };
    const Case cases[] = {
        {"lower-left pixel", P3(-1.5, -0.5, 0), P3(0, 0, -1), 0, 0},
        {"pixel (2, 1)", P3(0.5, 0.5, 0), P3(0, 0, -1), 2, 1},
        {"lower-left corner exactly", P3(-2, -1, 0), P3(0, 0, -1), 0, 0},
        {"right edge (a = 1) takes the last column", P3(2, -0.5, 0), P3(0, 0, -1), 3, 0},
        {"top edge (b = 1) takes the last row", P3(-1.5, 1, 0), P3(0, 0, -1), 0, 1},
        {"top-right corner", P3(2, 1, 0), P3(0, 0, -1), 3, 1},
        {"slanted ray, not unit", P3(-3, 0, 0), P3(2, 0, -10), 1, 1},
        {"left of the window", P3(-2.5, 0, 0), P3(0, 0, -1), -1, -1},
        {"above the window", P3(0, 1.5, 0), P3(0, 0, -1), -1, -1},
        {"away from the window", P3(0, 0, 0), P3(0, 0, 1), -1, -1},
        {"parallel to the window", P3(0, 0, 0), P3(1, 0, 0), -1, -1},
        {"nearly parallel (-den < 1e-10)", P3(0, 0, 0), P3(1, 0, -5e-11), -1, -1},
        {"window behind the origin", P3(0, 0, -20), P3(0, 0, -1), -1, -1},
    };
    for (const Case &c : cases) {
        Color want = c.px < 0 ? bg : imgGetPixel(img, c.px, c.py);
        expectColor(rayBackground(ts.scene, c.o, c.d), want, c.what, 0.0);
        // rayTrace of a miss gives the same.
        expectColor(rayTrace(ts.scene, c.o, c.d, 0, 0), want, c.what, 0.0);
    }
    // A window of zero size gives fractions without a value: the background colour.
    camDestroy(ts.scene->camera);
    ts.scene->camera = farWindowCamera(P3(0, 0, 0), P3(0, 0, 0));
    expectColor(rayBackground(ts.scene, P3(0, 0, 0), P3(0, 0, -1)), bg, "zero window", 0.0);
}

TEST(Tracer, BackgroundThroughTheRealCamera) {
    // A primary ray through image position (px, py) shows pixel (trunc px, trunc py) of a
    // picture of the camera's size.
    TestScene ts;
    ts.scene->background = Color{1, 0, 1};
    ts.scene->camera = camCreate(P3(0, 0, 10), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 100, 8, 6);
    ts.scene->backgroundImage = numberedImage(8, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            Vector d = camPixelRay(ts.scene->camera, x + 0.5, y + 0.5);
            expectColor(rayTrace(ts.scene, P3(0, 0, 10), d, 0, 0),
                        imgGetPixel(ts.scene->backgroundImage, x, y), "pixel", 0.0);
        }
}

// The shading of a point P = origin of a surface facing +z (normal (0, 0, 1)).
struct ShadeSetup {
    TestScene ts;
    Object *obj;
    ShadeSetup(Color diffuse, Color specular, double shininess, Color ambient) {
        int m = ts.material(diffuse, specular, shininess, 0.0, 1.0, 1.0);
        ts.scene->ambient = ambient;
        // A loose triangle gives the material; it is not in the scene, so it casts nothing.
        obj = ts.keep(objCreateTriangle(m, P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), P3(0, 0, 0),
                                        P3(1, 0, 0), P3(0, 1, 0), 0, 0));
    }
    Color shade(Vector viewer) {
        return rayShade(ts.scene, viewer, vecScale(-1, viewer), obj, P3(0, 0, 0), P3(0, 0, 1), 0);
    }
};

TEST(Tracer, DiffuseAndAmbient) {
    // Light at 60 degrees from the normal: N.L = 0.5; colour (0.1, 0, 0) + (0.5, 0, 0).
    ShadeSetup s(Color{1, 0, 0}, BLACK, 20, Color{0.1, 0.1, 0.1});
    s.ts.light(P3(10 * std::sqrt(3.0) / 2, 0, 5), WHITE);
    expectColor(s.shade(P3(0, 0, 5)), Color{0.6, 0, 0}, "one light");

    // A light in the tangent plane, or behind, adds nothing.
    ShadeSetup t(Color{1, 0, 0}, WHITE, 1, Color{0.1, 0.1, 0.1});
    t.ts.light(P3(10, 0, 0), WHITE);
    t.ts.light(P3(0, 0, -10), WHITE);
    expectColor(t.shade(P3(0, 0, 5)), Color{0.1, 0, 0}, "tangent and behind");

    // Any object on the way to the light hides it, glass included.
    ShadeSetup h(Color{1, 0, 0}, WHITE, 1, Color{0.1, 0.1, 0.1});
    int glass = h.ts.material(WHITE, BLACK, 1, 0, 1.5, 0.0);
    h.ts.add(objCreateSphere(glass, P3(0, 0, 5), 1.0, 0, 0));
    h.ts.light(P3(0, 0, 10), WHITE);
    expectColor(h.shade(P3(0, 3, 5)), Color{0.1, 0, 0}, "hidden");

    // Two lights of (0.7, 0.7, 0.7) along the normal: clamped to 1, not 1.4.
    ShadeSetup two(WHITE, BLACK, 1, BLACK);
    two.ts.light(P3(0, 0, 10), Color{0.7, 0.7, 0.7});
    two.ts.light(P3(0, 0, 20), Color{0.7, 0.7, 0.7});
    expectColor(two.shade(P3(0, 0, 5)), WHITE, "two lights");

    // The ambient term alone is not clamped.
    ShadeSetup bright(Color{2, 1, -1}, BLACK, 1, Color{1, 0.5, 0.5});
    expectColor(bright.shade(P3(0, 0, 5)), Color{2, 0.5, -0.5}, "unclamped ambient");
    // A later term cannot lower a channel already clamped at 1.
    ShadeSetup full(Color{2, 1, 1}, BLACK, 1, Color{1, 0, 0});
    full.ts.light(P3(0, 0, 10), Color{0, 0.5, 0});
    expectColor(full.shade(P3(0, 0, 5)), Color{1, 0.5, 0}, "clamped sum");
}

TEST(Tracer, SpecularFactor) {
    // Light L = (sin 60, 0, cos 60); its mirror R = (-sin 60, 0, cos 60). A viewer along L
    // sees R.V = -0.5, along R sees R.V = 1. Diffuse and ambient are black here.
    const double s60 = std::sqrt(3.0) / 2;
    struct Case {
        const char *what;
        double shininess;
        Vector viewer;
        double want;
    };
    const Case cases[] = {
        {"R.V = 1", 7, P3(-5 * s60, 0, 2.5), 1.0},
        {"exponent 2, R.V = -0.5", 2, P3(5 * s60, 0, 2.5), 0.25},
        {"exponent 3, R.V = -0.5: negative, clamped to black", 3, P3(5 * s60, 0, 2.5), 0.0},
        {"exponent 2.5, R.V = -0.5: no real value, counts as 0", 2.5, P3(5 * s60, 0, 2.5), 0.0},
        {"exponent 0.5 at R.V = 0.5", 0.5, P3(0, 0, 5), std::sqrt(0.5)},
        // R.V = 0 exactly would make a pole of a negative exponent; (-0.5)^-1 is negative.
        {"exponent -1, R.V = -0.5", -1, P3(5 * s60, 0, 2.5), 0.0},
    };
    for (const Case &c : cases) {
        ShadeSetup s(BLACK, Color{1, 0.5, 0}, c.shininess, BLACK);
        s.ts.light(P3(10 * s60, 0, 5), WHITE);
        expectColor(s.shade(c.viewer), Color{c.want, 0.5 * c.want, 0}, c.what, 1e-9);
    }
    // A pole (R.V = 0, negative exponent) with a black specular channel does not make NaN.
    ShadeSetup pole(Color{0, 0, 0.5}, Color{1, 0, 0}, -2, BLACK);
    pole.ts.light(P3(0, 0, 10), WHITE);
    Color c = pole.shade(P3(5, 0, 0)); // V along +x, R = (0, 0, 1): R.V = 0
    EXPECT_FALSE(std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b));
    expectColor(c, Color{0, 0, 0.5}, "pole");
}

// A scene with a mirror box top at z = 1 (box from -1 to 1) seen from (0, 0, 5).
struct MirrorSetup {
    TestScene ts;
    MirrorSetup(double kr, double opacity, Color background) {
        int m = ts.material(WHITE, BLACK, 1, kr, 1.0, opacity);
        ts.add(objCreateBox(m, P3(-1, -1, -1), P3(1, 1, 1), 0, 0));
        ts.scene->ambient = Color{0.1, 0.1, 0.1};
        ts.scene->background = background;
    }
    Color trace(int depth) { return rayTrace(ts.scene, P3(0, 0, 5), P3(0, 0, -1), depth, 0); }
};

TEST(Tracer, Reflection) {
    struct Case {
        const char *what;
        double kr;
        int depth;
        Color want;
        uint64_t queries;
    };
    const Color bg{0.5, 0.95, 0.2};
    const Case cases[] = {
        {"mirror: ambient plus the reflection, clamped", 1.0, 0, Color{0.6, 1.0, 0.3}, 2},
        {"mirror at depth 5 adds one more ray", 1.0, 5, Color{0.6, 1.0, 0.3}, 2},
        {"mirror at depth 6 shows its local colour", 1.0, 6, Color{0.1, 0.1, 0.1}, 1},
        {"kr = 0.3", 0.3, 0, Color{0.25, 0.385, 0.16}, 2},
        {"kr = 0 traces no ray", 0.0, 0, Color{0.1, 0.1, 0.1}, 1},
        {"negative kr still traces (only exactly 0 does not)", -0.3, 0, Color{0.1, 0.1, 0.1}, 2},
    };
    for (const Case &c : cases) {
        MirrorSetup s(c.kr, 1.0, bg);
        sceTakeQueryCount();
        expectColor(s.trace(c.depth), c.want, c.what);
        EXPECT_EQ(sceTakeQueryCount(), c.queries) << c.what;
    }
}

TEST(Tracer, MirrorRecursionStopsAtDepthSix) {
    // Two facing mirrors: a ray between them bounces until depth 6, one query per level.
    TestScene ts;
    int m = ts.material(BLACK, BLACK, 1, 1.0, 1.0, 1.0);
    ts.add(objCreateBox(m, P3(-1, -1, -2), P3(1, 1, -1), 0, 0));
    ts.add(objCreateBox(m, P3(-1, -1, 1), P3(1, 1, 2), 0, 0));
    ts.scene->background = WHITE;
    rayGlobalIllumination = 0; // the mirror rays too without the gather
    sceTakeQueryCount();
    expectColor(rayTrace(ts.scene, P3(0, 0, 0), P3(0, 0, -1), 0, 0), BLACK, "between mirrors");
    EXPECT_EQ(sceTakeQueryCount(), 7u); // depths 0 to 6
}

TEST(Tracer, Refraction) {
    const Color bg{0.4, 0.4, 0.4};
    struct Case {
        const char *what;
        double opacity;
        Color want;
        uint64_t queries;
    };
    const Case cases[] = {
        {"opaque: no refracted ray", 1.0, Color{0.1, 0.1, 0.1}, 1},
        {"opacity above 1 is opaque", 1.5, Color{0.1, 0.1, 0.1}, 1},
        {"opacity 0.25 adds 0.75 of the refracted colour", 0.25, Color{0.4, 0.4, 0.4}, 2},
        {"opacity 0 adds all of it", 0.0, Color{0.5, 0.5, 0.5}, 2},
    };
    for (const Case &c : cases) {
        MirrorSetup s(0.0, c.opacity, bg);
        sceTakeQueryCount();
        expectColor(s.trace(0), c.want, c.what);
        EXPECT_EQ(sceTakeQueryCount(), c.queries) << c.what;
    }
    // At depth 6 nothing is refracted.
    MirrorSetup deep(0.0, 0.25, bg);
    expectColor(deep.trace(6), Color{0.1, 0.1, 0.1}, "depth 6");
}

TEST(Tracer, BoxRefractsTwiceAboutTheSameSurface) {
    // Both refractions happen at the hit point about the one face: at normal incidence the
    // second, about the inward normal, turns the ray back out (0, 0, 1). A red box above the
    // viewer shows in it; a green one below the glass does not.
    TestScene ts;
    int glass = ts.material(BLACK, BLACK, 1, 0.0, 1.5, 0.0);
    int red = ts.material(Color{1, 0, 0}, BLACK, 1, 0.0, 1.0, 1.0);
    int green = ts.material(Color{0, 1, 0}, BLACK, 1, 0.0, 1.0, 1.0);
    ts.add(objCreateBox(glass, P3(-1, -1, -1), P3(1, 1, 1), 0, 0));
    ts.add(objCreateBox(green, P3(-1, -1, -5), P3(1, 1, -3), 0, 0));
    ts.add(objCreateBox(red, P3(-3, -3, 8), P3(3, 3, 9), 0, 0));
    ts.scene->ambient = WHITE;
    // The viewer at (0, 0, 5) is below the red box, whose -z face the returning ray meets.
    expectColor(rayTrace(ts.scene, P3(0, 0, 5), P3(0, 0, -1), 0, 0), Color{1, 0, 0}, "box");
}

TEST(Tracer, SphereRefractsFromItsFarSide) {
    // A glass sphere of index 1 (no bending) around a small green box: the refracted ray
    // leaves from the far side (0, 0, -1), past the green box, and meets the red one below.
    // Starting at the hit point instead would show the green box.
    TestScene ts;
    int glass = ts.material(BLACK, BLACK, 1, 0.0, 1.0, 0.0);
    int red = ts.material(Color{1, 0, 0}, BLACK, 1, 0.0, 1.0, 1.0);
    int green = ts.material(Color{0, 1, 0}, BLACK, 1, 0.0, 1.0, 1.0);
    ts.add(objCreateSphere(glass, P3(0, 0, 0), 1.0, 0, 0));
    ts.add(objCreateBox(green, P3(-0.2, -0.2, -0.2), P3(0.2, 0.2, 0.2), 0, 0));
    ts.add(objCreateBox(red, P3(-1, -1, -5), P3(1, 1, -3), 0, 0));
    ts.scene->ambient = Color{0.5, 0.5, 0.5};
    expectColor(rayTrace(ts.scene, P3(0, 0, 5), P3(0, 0, -1), 0, 0), Color{0.5, 0, 0}, "sphere");
}

TEST(Tracer, TotalInternalReflectionTracesAlongTheSurface) {
    // A slanted ray into a triangle of index 0.5: the second refraction (from 0.5 into 1)
    // keeps the ray; into a dense one (index 3) the way out is bent beyond the critical
    // angle and vecRefract gives the unit direction along the surface, still traced.
    for (double eta : {0.5, 3.0}) {
        TestScene ts;
        int glass = ts.material(BLACK, BLACK, 1, 0.0, eta, 0.0);
        ts.add(objCreateTriangle(glass, P3(-5, -5, 0), P3(5, -5, 0), P3(0, 5, 0), P3(0, 0, 0),
                                 P3(1, 0, 0), P3(0, 1, 0), 0, 0));
        ts.scene->background = Color{0.3, 0.3, 0.3};
        sceTakeQueryCount();
        Vector d = vecNormalize(P3(1, 0, -1));
        expectColor(rayTrace(ts.scene, P3(-1, 0, 1), d, 0, 0), Color{0.3, 0.3, 0.3}, "glass");
        EXPECT_EQ(sceTakeQueryCount(), 2u) << eta;
    }
}

TEST(Tracer, BumpMapping) {
    // An 8 x 8 texture whose bytes are 20 x column: the bump normal at the middle of the box
    // top (column 3, row 3) is (-0.1 (hR - hL), 0, 0.2) with hR - hL = 40 (up to the 255 x
    // byte / 255 rounding). The light is straight above the hit point.
    auto makeImage = []() {
        Image *img = imgCreate(8, 8);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                for (int c = 0; c < 3; c++)
                    img->pixels[3 * (y * 8 + x) + c] = (unsigned char)(20 * x);
        return img;
    };
    const double k = 0.00392156862745098;
    const double texture = 60 * k; // column 3
    const double cosBump = 0.2 / std::sqrt(4.0 * 4.0 + 0.2 * 0.2);
    struct Case {
        const char *what;
        bool textured;
        int bump;
        double want;
    };
    const Case cases[] = {
        {"textured, bump 0: texture colour, geometric normal", true, 0, texture},
        {"textured, bump 1: texture colour and bump normal", true, 1, cosBump * texture},
        {"no image: never bump-mapped", false, 1, 0.5},
    };
    for (const Case &c : cases) {
        TestScene ts;
        int m = ts.material(Color{0.5, 0.5, 0.5}, BLACK, 1, 0.0, 1.0, 1.0,
                            c.textured ? makeImage() : nullptr);
        ts.add(objCreateBox(m, P3(-1, -1, -1), P3(1, 1, 1), c.bump, 0));
        ts.light(P3(0, 0, 10), WHITE);
        Color got = rayTrace(ts.scene, P3(0, 0, 5), P3(0, 0, -1), 0, 0);
        expectColor(got, Color{c.want, c.want, c.want}, c.what, 1e-6);
    }
}

TEST(Tracer, HemisphereSamples) {
    const double h = std::sqrt(0.5);
    struct Case {
        const char *what;
        Vector axis;
        int r1, r2;
        Vector want;
    };
    const Case cases[] = {
        {"draws 0, 0: the axis", Vector{0, 0, 1, 1}, 0, 0, Vector{0, 0, 1, 1}},
        {"r1 = 0.5, phi = pi/2 about z", Vector{0, 0, 1, 1}, 16384, 8192, Vector{0, h, h, 1}},
        {"r1 = 0.5, phi = 0 about x (reference y)", Vector{1, 0, 0, 1}, 16384, 0,
         Vector{h, h, 0, 1}},
        {"r1 = 0.5, phi = 0 about -x", Vector{-1, 0, 0, 1}, 16384, 0, Vector{-h, h, 0, 1}},
    };
    for (const Case &c : cases) {
        rayGlobalRandom.state = stateBeforeDraws(c.r1, c.r2);
        Vector d = raySampleHemisphere(c.axis);
        EXPECT_NEAR(d.x, c.want.x, 1e-12) << c.what;
        EXPECT_NEAR(d.y, c.want.y, 1e-12) << c.what;
        EXPECT_NEAR(d.z, c.want.z, 1e-12) << c.what;
    }
    // About (h, h, 0) the unnormalised u and v shrink the spread: cosine sqrt(2/3) to the
    // axis instead of sqrt(0.5).
    Vector axis{h, h, 0, 1};
    rayGlobalRandom.state = stateBeforeDraws(16384, 0);
    Vector d = raySampleHemisphere(axis);
    EXPECT_NEAR(vecDot(d, axis), std::sqrt(2.0 / 3.0), 1e-12);
    EXPECT_NEAR(vecLength(d), 1.0, 1e-12);
    // Exactly two draws per sample, and unit results on the axis's side.
    rayResetRandom();
    for (int i = 0; i < 1000; i++) {
        Vector n = vecNormalize(P3(std::cos(i * 0.1), std::sin(i * 0.3), 0.5));
        Vector s = raySampleHemisphere(n);
        ASSERT_NEAR(vecLength(s), 1.0, 1e-12);
        ASSERT_GE(vecDot(s, n), -1e-12);
    }
    EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(1u, 2000));
    rayResetRandom();
}

// The hemisphere sample written out step by step with the given library functions: the
// reference for the gather's tables.
Vector referenceSample(Vector n, int r1Draw, int phiDraw, double (*sqrtFn)(double),
                       double (*cosFn)(double), double (*sinFn)(double)) {
    double r1 = r1Draw * 3.0517578125e-05;
    double phi = phiDraw * 3.0517578125e-05 * 6.283185307179586;
    Vector a = (n.x > 0.99 || n.x < -0.99) ? Vector{0, 1, 0, 1} : Vector{1, 0, 0, 1};
    Vector u = vecCross(n, a);
    Vector v = vecCross(u, n);
    double sr = sqrtFn(r1);
    Vector d = vecAdd(vecScale(cosFn(phi) * sr, v), vecScale(sinFn(phi) * sr, u));
    d = vecAdd(d, vecScale(sqrtFn(1.0 - r1), n));
    return vecNormalize(d);
}

bool sameVectorBits(Vector a, Vector b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Tracer, HemisphereSamplesFromTablesEqualTheFormulaToTheBit) {
    // Every value of each draw (the other at a few values), about axes on both sides of the
    // reference-axis threshold. The library functions are called once through pointers the
    // compiler cannot see through (sin and cos apart) and once directly (where it may fuse
    // them into one call): both must give the same bits as the tables.
    double (*volatile sqrtFn)(double) = static_cast<double (*)(double)>(std::sqrt);
    double (*volatile cosFn)(double) = static_cast<double (*)(double)>(std::cos);
    double (*volatile sinFn)(double) = static_cast<double (*)(double)>(std::sin);
    auto direct = [](Vector n, int a, int b) {
        double r1 = a * 3.0517578125e-05;
        double phi = b * 3.0517578125e-05 * 6.283185307179586;
        Vector ref = (n.x > 0.99 || n.x < -0.99) ? Vector{0, 1, 0, 1} : Vector{1, 0, 0, 1};
        Vector u = vecCross(n, ref);
        Vector v = vecCross(u, n);
        double sr = std::sqrt(r1);
        Vector d = vecAdd(vecScale(std::cos(phi) * sr, v), vecScale(std::sin(phi) * sr, u));
        d = vecAdd(d, vecScale(std::sqrt(1.0 - r1), n));
        return vecNormalize(d);
    };
    const Vector axes[] = {P3(0, 0, 1),
                           P3(1, 0, 0),
                           P3(-1, 0, 0),
                           vecNormalize(P3(0.3, -0.5, 0.8)),
                           vecNormalize(P3(0.99, 0.1411, 0)),
                           vecNormalize(P3(-0.98, 0.1, -0.17)),
                           P3(0, -1, 0)};
    const int others[] = {0, 1, 8192, 12345, 32767};
    long compared = 0;
    for (Vector n : axes)
        for (int i = 0; i < 32768; i++)
            for (int o : others) {
                for (int swap = 0; swap < 2; swap++) {
                    int a = swap ? o : i, b = swap ? i : o;
                    Vector got = raySampleHemisphereFrom(n, a, b);
                    Vector want = referenceSample(n, a, b, sqrtFn, cosFn, sinFn);
                    if (!sameVectorBits(got, want) || !sameVectorBits(got, direct(n, a, b)))
                        FAIL() << "draws " << a << ", " << b << " about (" << n.x << ", " << n.y
                               << ", " << n.z << ")";
                    compared++;
                }
            }
    EXPECT_EQ(compared, 7L * 32768 * 5 * 2);
    // Through the generator: the draws in order, r1's first.
    for (Vector n : axes) {
        rayGlobalRandom.state = stateBeforeDraws(20000, 3000);
        Vector got = raySampleHemisphere(n);
        EXPECT_TRUE(sameVectorBits(got, referenceSample(n, 20000, 3000, sqrtFn, cosFn, sinFn)));
    }
    rayResetRandom();
}

// A ceiling above the origin: a triangle facing down at z = 2, white, lit only by an
// ambient of (0.5, 0.5, 0.5), so every sample that hits it sees (0.5, 0.5, 0.5).
struct CeilingSetup {
    TestScene ts;
    CeilingSetup() {
        int m = ts.material(WHITE, BLACK, 1, 0.0, 1.0, 1.0);
        ts.add(objCreateTriangle(m, P3(-100, -100, 2), P3(0, 100, 2), P3(100, -100, 2), P3(0, 0, 0),
                                 P3(1, 0, 0), P3(0, 1, 0), 0, 0));
        ts.scene->ambient = Color{0.5, 0.5, 0.5};
    }
};

TEST(Tracer, GatherAllSamplesEscape) {
    // Samples from the floor point go down, away from the ceiling: C0 comes back exactly,
    // after 1000 draws.
    CeilingSetup s;
    rayResetRandom();
    const Color C0{0.3, 0.7, 0.123456789};
    Color got = rayGatherIndirect(s.ts.scene, P3(0, 0, 5), P3(0, 0, 0), P3(0, 0, -3), C0, 0);
    expectColor(got, C0, "escape", 0.0);
    EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(1u, 1000));
    rayResetRandom();
}

TEST(Tracer, GatherBrightensByTheMeanColour) {
    struct Case {
        const char *what;
        Color C0, want;
    };
    const Case cases[] = {
        {"C0 0.4 seeing 0.5: 0.4 + 0.4 x 0.5", Color{0.4, 0.4, 0.4}, Color{0.6, 0.6, 0.6}},
        {"black stays black", BLACK, BLACK},
        {"clamped at 1", Color{0.9, 0.2, 0.0}, Color{1.0, 0.3, 0.0}},
    };
    for (const Case &c : cases) {
        CeilingSetup s;
        rayResetRandom();
        Color got = rayGatherIndirect(s.ts.scene, P3(0, 0, 5), P3(0, 0, 0), P3(0, 0, 3), c.C0, 0);
        expectColor(got, c.want, c.what);
        // Samples that hit leave no nested gather here (no mirrors): exactly 1000 draws.
        EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(1u, 1000)) << c.what;
    }
    rayResetRandom();
}

TEST(Tracer, GiFlagAndDraws) {
    // A mirror box facing a white ceiling triangle.
    TestScene ts;
    int mirror = ts.material(Color{0.5, 0.5, 0.5}, BLACK, 1, 1.0, 1.0, 1.0);
    int white = ts.material(WHITE, BLACK, 1, 0.0, 1.0, 1.0);
    ts.add(objCreateBox(mirror, P3(-1, -1, -1), P3(1, 1, 1), 0, 0));
    ts.add(objCreateTriangle(white, P3(-100, -100, 8), P3(0, 100, 8), P3(100, -100, 8), P3(0, 0, 0),
                             P3(1, 0, 0), P3(0, 1, 0), 0, 0));
    ts.scene->ambient = Color{0.2, 0.2, 0.2};
    const Vector o = P3(0, 0, 5), d = P3(0, 0, -1);

    // Off everywhere: the generator is not touched.
    rayResetRandom();
    rayGlobalIllumination = 0;
    Color plain = rayTrace(ts.scene, o, d, 0, 0);
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    expectColor(plain, Color{0.3, 0.3, 0.3}, "mirror, plain"); // 0.1 + 0.2

    // gi on for the primary ray only: one gather at the mirror; its samples that hit the
    // ceiling shade it with the flag off, so no further gathers: 1000 draws.
    rayResetRandom();
    rayGlobalIllumination = 0;
    rayTrace(ts.scene, o, d, 0, 1);
    EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(1u, 1000));

    // The reflected ray reads the flag when it is spawned, not the enclosing gi: with the
    // flag on and gi 0, the ceiling seen in the mirror gathers (1000 draws) while the
    // mirror point itself does not.
    rayResetRandom();
    rayGlobalIllumination = 1;
    rayTrace(ts.scene, o, d, 0, 0);
    EXPECT_EQ(drawsBetween(1u, rayGlobalRandom.state), 1000u);

    // Both on: the mirror point gathers and so does the ceiling seen in it. The ceiling's
    // samples that come down on the mirror shade it as seen from the reflected ray's origin
    // (the mirror point itself), so their mirror rays run along the top face and escape:
    // 2000 draws in all.
    rayResetRandom();
    rayGlobalIllumination = 1;
    rayTrace(ts.scene, o, d, 0, 1);
    EXPECT_EQ(drawsBetween(1u, rayGlobalRandom.state), 2000u);
    rayGlobalIllumination = 0;
    rayResetRandom();
}

// The gather as a straight loop, one sample after another, each shaded before the next is
// drawn: what rayGatherIndirect must equal to the bit, however it orders its work.
Color straightGather(const Scene *scene, Vector origin, Vector P, Vector N0, Color C0, int depth) {
    Color acc{0.0, 0.0, 0.0};
    double W = 0.0;
    Vector axis = N0;
    for (int k = 0; k < RAY_GATHER_SAMPLES; k++) {
        Vector n = vecNormalize(axis);
        Vector d = raySampleHemisphere(n);
        Object *object = nullptr;
        double t = sceNearestHitScan(scene, P, d, &object);
        if (t == SCE_NO_HIT)
            continue;
        double nd = vecDot(n, d);
        double w = std::sqrt(1.0 - nd * nd);
        if (std::isnan(w))
            w = 0.0;
        W = W + w;
        Vector Q = vecAdd(P, vecScale(t, d));
        Vector Nq = objNormal(object, Q);
        axis = Nq;
        Color L = rayShade(scene, origin, d, object, Q, vecNormalize(Nq), depth + 1);
        acc = clrAdd(acc, clrScale(w, L));
    }
    if (W == 0.0)
        return C0;
    return clrAddClamped(C0, clrScale(1.0 / W, clrModulate(C0, acc)));
}

TEST(Tracer, GatherEqualsTheStraightLoopToTheBit) {
    // Diffuse walls and a ball, a glass ball and a mirror: samples hit all of them, and a
    // hit on glass or the mirror below the depth limit traces on (gathering again when the
    // flag is on), so the draws and the sums must keep the straight loop's order.
    TestScene ts;
    int wall = ts.material(Color{0.8, 0.75, 0.7}, BLACK, 1, 0.0, 1.0, 1.0);
    int red = ts.material(Color{0.8, 0.2, 0.1}, WHITE, 30, 0.0, 1.0, 1.0);
    int glass = ts.material(Color{0.7, 0.8, 0.9}, BLACK, 1, 0.0, 1.5, 0.4);
    int mirror = ts.material(Color{0.6, 0.6, 0.6}, WHITE, 60, 0.5, 1.0, 1.0);
    ts.add(objCreateBox(wall, P3(-4, -1.2, -4), P3(4, -1, 4), 0, 0));
    ts.add(objCreateTriangle(wall, P3(-4, -1, -3), P3(4, -1, -3), P3(0, 4, -3), P3(0, 0, 0),
                             P3(1, 0, 0), P3(0, 1, 0), 0, 0));
    ts.add(objCreateSphere(glass, P3(0.8, 0, 0), 0.9, 0, 0));
    ts.add(objCreateSphere(mirror, P3(-1.4, -0.4, 0.6), 0.6, 0, 0));
    ts.add(objCreateSphere(red, P3(-0.6, -0.7, -1.5), 0.3, 0, 0));
    ts.light(P3(2, 5, 4), WHITE);
    ts.scene->ambient = Color{0.2, 0.2, 0.2};
    ASSERT_EQ(sceBuildAccel(ts.scene), 1);
    const Vector origin = P3(0, 1, 6);
    struct Case {
        const char *what;
        Vector P, N0;
    };
    const Case cases[] = {
        {"floor between the balls", P3(-0.3, -1, 0.2), P3(0, 1, 0)},
        {"top of the glass ball", P3(0.8, 0.9, 0), P3(0, 0.9, 0)},
        {"mirror's side", P3(-0.8, -0.4, 0.6), P3(0.6, 0, 0)},
        {"back wall", P3(0.5, 0.5, -3), P3(0, 0, 40)},
    };
    int nested = 0; // gathers whose samples gathered again
    for (int flag : {0, 1}) {
        for (int depth : {RAY_MAX_DEPTH - 2, RAY_MAX_DEPTH - 1, RAY_MAX_DEPTH}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", flag " << flag << ", depth " << depth);
                const Color C0{0.5, 0.4, 0.3};
                rayGlobalIllumination = flag;
                rayResetRandom();
                Color want = straightGather(ts.scene, origin, c.P, c.N0, C0, depth);
                uint32_t wantState = rayGlobalRandom.state;
                nested += drawsBetween(1u, wantState) > 1000;
                rayResetRandom();
                Color got = rayGatherIndirect(ts.scene, origin, c.P, c.N0, C0, depth);
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << got.r << " " << got.g << " " << got.b << " against " << want.r << " "
                    << want.g << " " << want.b;
                EXPECT_EQ(rayGlobalRandom.state, wantState);
            }
        }
    }
    EXPECT_GT(nested, 0);
    EXPECT_GT(nested, 0);
    rayGlobalIllumination = 0;
    rayResetRandom();
}

} // namespace
