// Tests for the object hierarchy behind sceNearestHit and sceInShadow: ray by ray against
// the straight scan (the same t to the bit, the same object, the same shadow answer) on the
// example, test and benchmark scenes and on made-up scenes full of awkward cases (tangent
// rays, slivers, flat and inverted boxes, duplicates, huge coordinates), then whole
// pictures, in every mode and thread count, with and without it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/fan.h"
#include "raytrace/intersect.h"
#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"
#include "render/render.h"
#include "scene/loader.h"

namespace {

const std::string SOURCE = BREVAN_SOURCE_DIR;

// Every scene file the project ships: examples, test scenes and benchmark scenes.
const char *const SCENE_FILES[] = {
    "scenes/showcase.rt4",
    "scenes/simple.rt4",
    "tests/data/scenes/basic.rt4",
    "tests/data/scenes/gi.rt4",
    "tests/data/scenes/textured.rt4",
    "bench/spd/balls2.rt4",
    "bench/spd/tetra3.rt4",
    "bench/spd/mount2.rt4",
    "bench/gi/room.rt4",
};

Vector P3(double x, double y, double z) { return Vector{x, y, z, 1.0}; }

Vector unit(Vector v) {
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? Vector{v.x / l, v.y / l, v.z / l, 0.0} : v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts of what a batch of rays exercised, so that a test cannot pass by testing nothing.
struct Tally {
    long rays = 0, hits = 0, shadowRays = 0, blocked = 0, outsideSphereHits = 0;
};

// One ray through both paths. The hit pointer starts at a marker so that "left untouched"
// is compared as well.
void compareRay(const Scene *s, Vector o, Vector d, Tally *tally) {
    static Object marker;
    Object *scanHit = &marker, *accelHit = &marker;
    double tScan = sceNearestHitScan(s, o, d, &scanHit);
    double tAccel = sceNearestHit(s, o, d, &accelHit);
    tally->rays++;
    // The same ray tested against every entry of the hierarchy, listed last to first (the
    // order of a candidate list must not matter, ties included).
    if (s->accel && s->accelRelease == sceAccelRelease) {
        std::vector<int> entries;
        for (int i = sceAccelEntryCount(s) - 1; i >= 0; i--)
            entries.push_back(i);
        Object *amongHit = &marker;
        double tAmong =
            sceAccelNearestHitAmong(s, o, d, entries.data(), (int)entries.size(), &amongHit);
        if (!sameBits(tScan, tAmong) || scanHit != amongHit)
            ADD_FAILURE() << "nearest hit among all entries differs: o=(" << o.x << "," << o.y
                          << "," << o.z << ") d=(" << d.x << "," << d.y << "," << d.z
                          << ") scan t=" << tScan << " among t=" << tAmong;
    }
    if (!sameBits(tScan, tAccel) || scanHit != accelHit) {
        ADD_FAILURE() << "nearest hit differs: o=(" << o.x << "," << o.y << "," << o.z << ") d=("
                      << d.x << "," << d.y << "," << d.z << ") scan t=" << tScan
                      << " accel t=" << tAccel;
        return;
    }
    if (tScan != SCE_NO_HIT) {
        tally->hits++;
        if (scanHit->kind == OBJ_SPHERE) {
            const Sphere *sp = (const Sphere *)scanHit->data;
            Vector p = vecAdd(o, vecScale(tScan, d));
            if (vecLength(vecSub(p, sp->center)) > std::fabs(sp->radius) * (1 + 1e-9) + 1e-12)
                tally->outsideSphereHits++;
        }
    }
}

// Shadow queries along d from o, with the light placed around the nearest hit and beyond.
void compareShadows(const Scene *s, Vector o, Vector d, Tally *tally) {
    Object *h = nullptr;
    double t = sceNearestHitScan(s, o, d, &h);
    double len = vecLength(d);
    std::vector<double> reach = {0.05, 0.1, 0.11, 1.0, 1e3};
    if (t != SCE_NO_HIT)
        for (double k : {-1e-9, 0.0, 1e-9, 0.5})
            reach.push_back(t * len + k);
    for (double r : reach) {
        Vector light = vecAdd(o, vecScale(r / (len > 0 ? len : 1), d));
        int scan = sceInShadowScan(s, o, d, light);
        int accel = sceInShadow(s, o, d, light);
        tally->shadowRays++;
        tally->blocked += scan;
        if (scan != accel)
            ADD_FAILURE() << "shadow differs: o=(" << o.x << "," << o.y << "," << o.z << ") d=("
                          << d.x << "," << d.y << "," << d.z << ") reach " << r;
    }
}

// The objects' extent.
void sceneBounds(const Scene *s, Vector *lo, Vector *hi) {
    *lo = P3(HUGE_VAL, HUGE_VAL, HUGE_VAL), *hi = P3(-HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
    auto grow = [&](Vector p) {
        lo->x = std::fmin(lo->x, p.x), lo->y = std::fmin(lo->y, p.y), lo->z = std::fmin(lo->z, p.z);
        hi->x = std::fmax(hi->x, p.x), hi->y = std::fmax(hi->y, p.y), hi->z = std::fmax(hi->z, p.z);
    };
    for (int i = 0; i < s->objectCount; i++) {
        const Object *o = s->objects[i];
        if (o->kind == OBJ_SPHERE) {
            const Sphere *sp = (const Sphere *)o->data;
            double r = std::fabs(sp->radius);
            grow(vecSub(sp->center, P3(r, r, r)));
            grow(vecAdd(sp->center, P3(r, r, r)));
        } else if (o->kind == OBJ_TRIANGLE) {
            const Triangle *t = (const Triangle *)o->data;
            grow(t->vertex0), grow(t->vertex1), grow(t->vertex2);
        } else if (o->kind == OBJ_BOX) {
            const Box *b = (const Box *)o->data;
            grow(b->minCorner), grow(b->maxCorner);
        }
    }
}

// Points rays aim at or start from: vertices, edge midpoints, centroids, box corners and
// face centres, sphere centres and points on and just off sphere silhouettes seen from o.
std::vector<Vector> targets(const Scene *s, Vector o) {
    std::vector<Vector> out;
    for (int i = 0; i < s->objectCount; i++) {
        const Object *obj = s->objects[i];
        if (obj->kind == OBJ_TRIANGLE) {
            const Triangle *t = (const Triangle *)obj->data;
            Vector v[3] = {t->vertex0, t->vertex1, t->vertex2};
            for (int k = 0; k < 3; k++) {
                out.push_back(v[k]);
                out.push_back(vecScale(0.5, vecAdd(v[k], v[(k + 1) % 3])));
            }
            out.push_back(vecScale(1.0 / 3, vecAdd(v[0], vecAdd(v[1], v[2]))));
        } else if (obj->kind == OBJ_BOX) {
            const Box *b = (const Box *)obj->data;
            Vector lo = b->minCorner, hi = b->maxCorner;
            for (int c = 0; c < 8; c++)
                out.push_back(P3(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z));
            Vector mid = vecScale(0.5, vecAdd(lo, hi));
            out.push_back(P3(lo.x, mid.y, mid.z)), out.push_back(P3(hi.x, mid.y, mid.z));
            out.push_back(P3(mid.x, lo.y, mid.z)), out.push_back(P3(mid.x, mid.y, hi.z));
            out.push_back(P3(lo.x, lo.y, mid.z)); // an edge
        } else if (obj->kind == OBJ_SPHERE) {
            const Sphere *sp = (const Sphere *)obj->data;
            Vector c = sp->center;
            double r = std::fabs(sp->radius);
            out.push_back(c);
            // Perpendicular to the line of sight, at distances around the tangent tolerance:
            // for a unit direction |disc| <= 0.001 means dist^2 within r^2 +- 0.00025.
            Vector view = vecSub(c, o);
            Vector side = vecCross(view, P3(0.3, 0.9, 0.1));
            if (vecLength(side) < 1e-12)
                side = vecCross(view, P3(1, 0, 0));
            side = unit(side);
            for (double k : {-2.0, -1.0, -0.999, -0.5, 0.0, 0.5, 0.999, 1.0, 1.001, 1.5, 4.0}) {
                double d2 = r * r + k * 0.00025;
                if (d2 >= 0)
                    out.push_back(vecAdd(c, vecScale(std::sqrt(d2), side)));
            }
        }
    }
    return out;
}

// Random points in and around a scene's bounds, from a seeded generator.
struct ScenePoints {
    std::mt19937_64 rng;
    std::uniform_real_distribution<double> u01{0.0, 1.0};
    Vector lo, hi, size;
    ScenePoints(const Scene *s, unsigned seed) : rng(seed) {
        sceneBounds(s, &lo, &hi);
        size = vecSub(hi, lo);
    }
    double uniform() { return u01(rng); }
    // A point of the bounds widened by `widen` times their size on every side.
    Vector inBox(double widen) {
        double x = lo.x - widen * size.x + (1 + 2 * widen) * size.x * uniform();
        double y = lo.y - widen * size.y + (1 + 2 * widen) * size.y * uniform();
        double z = lo.z - widen * size.z + (1 + 2 * widen) * size.z * uniform();
        return P3(x, y, z);
    }
};

// Sends a broad set of rays at the scene both ways. The scene must have its hierarchy.
Tally compareManyRays(const Scene *s, unsigned seed, int randomRays) {
    Tally tally;
    ScenePoints points(s, seed);
    auto u01 = [&points] { return points.uniform(); };
    auto inBox = [&points](double widen) { return points.inBox(widen); };
    auto randomUnit = [&]() {
        for (;;) {
            Vector v = P3(2 * u01() - 1, 2 * u01() - 1, 2 * u01() - 1);
            double l = vecLength(v);
            if (l > 0.1 && l <= 1)
                return vecNormalize(v);
        }
    };
    std::vector<Vector> origins;
    if (s->camera)
        origins.push_back(s->camera->eye);
    for (int i = 0; i < 12; i++)
        origins.push_back(inBox(0.5));
    // Surface points, as secondary rays start from them.
    for (int i = 0; i < 40; i++) {
        Vector o = inBox(0.3), d = randomUnit();
        Object *h = nullptr;
        double t = sceNearestHitScan(s, o, d, &h);
        if (t != SCE_NO_HIT)
            origins.push_back(vecAdd(o, vecScale(t, d)));
    }
    // Every origin towards every target, plus axis directions and random ones.
    const Vector axes[6] = {P3(1, 0, 0),  P3(-1, 0, 0), P3(0, 1, 0),
                            P3(0, -1, 0), P3(0, 0, 1),  P3(0, 0, -1)};
    for (size_t i = 0; i < origins.size(); i++) {
        Vector o = origins[i];
        std::vector<Vector> dirs(axes, axes + 6);
        if (i < 6)
            for (Vector t : targets(s, o))
                dirs.push_back(vecNormalize(vecSub(t, o)));
        for (int k = 0; k < 20; k++)
            dirs.push_back(randomUnit());
        for (Vector d : dirs) {
            compareRay(s, o, d, &tally);
            compareShadows(s, o, d, &tally);
        }
    }
    // Rays from the targets themselves along the axes (on box faces and edges, from
    // vertices).
    std::vector<Vector> from = targets(s, origins[0]);
    for (size_t i = 0; i < from.size(); i += 3)
        for (Vector d : axes) {
            compareRay(s, from[i], d, &tally);
            compareShadows(s, from[i], d, &tally);
        }
    // Plain random rays.
    for (int i = 0; i < randomRays; i++) {
        Vector o = inBox(1.0), d = randomUnit();
        compareRay(s, o, d, &tally);
        if (i % 4 == 0)
            compareShadows(s, o, d, &tally);
    }
    return tally;
}

// A scene read from the source tree (null when it cannot be read).
Scene *loadScene(const std::string &relative) { return sceLoad((SOURCE + "/" + relative).c_str()); }

TEST(Accel, SameAnswersAsTheScanOnEverySceneFile) {
    for (const char *name : SCENE_FILES) {
        SCOPED_TRACE(name);
        Scene *s = loadScene(name);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sceBuildAccel(s), 1);
        ASSERT_NE(s->accel, nullptr);
        sceAccelTakeFallbackCount();
        Tally t = compareManyRays(s, 7, 3000);
        EXPECT_GT(t.hits, t.rays / 20) << "too few rays hit anything to prove much";
        EXPECT_GT(t.blocked, 0);
        // Unit rays from within the scene all went through the hierarchy.
        EXPECT_EQ(sceAccelTakeFallbackCount(), 0u);
        sceDestroy(s);
    }
}

// A scene of every shape in awkward sizes, scaled by `scale` and moved by `shift`.
Scene *awkwardScene(double scale, double shift, unsigned seed) {
    Scene *s = sceCreate();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    auto p = [&](double x, double y, double z) {
        return P3(shift + scale * x, shift + scale * y, shift + scale * z);
    };
    auto add = [&](Object *o) {
        if (s->objectCount < SCE_MAX_OBJECTS)
            s->objects[s->objectCount++] = o;
    };
    Vector tc = P3(0, 0, 0);
    // Spheres: ordinary, tiny (the tangent tolerance dominates), of radius 0, negative.
    for (double r : {1.0, 0.2, 0.01, 0.001, 0.0, -0.3})
        add(objCreateSphere(0, p(u(rng) * 3, u(rng) * 3, u(rng) * 3), scale * r, 0, 0));
    // Triangles: ordinary both ways round, a sliver, a thin needle, one too small to be
    // hit, a degenerate one.
    add(objCreateTriangle(0, p(-2, -2, 0), p(2, -2, 0), p(0, 2, 0), tc, tc, tc, 0, 0));
    add(objCreateTriangle(0, p(-2, -2, 0.5), p(0, 2, 0.5), p(2, -2, 0.5), tc, tc, tc, 0, 0));
    add(objCreateTriangle(0, p(-3, 0, 1), p(3, 0.0001, 1), p(0, 0.0002, 1.00001), tc, tc, tc, 0,
                          0));
    add(objCreateTriangle(0, p(0, 0, -3), p(0.01, 0, 3), p(0, 0.02, 0), tc, tc, tc, 0, 0));
    add(objCreateTriangle(0, p(1, 1, 1), p(1.01, 1, 1), p(1, 1.01, 1), tc, tc, tc, 0, 0));
    add(objCreateTriangle(0, p(0, 0, 0), p(1, 1, 1), p(2, 2, 2), tc, tc, tc, 0, 0));
    // Boxes: ordinary, flat (zero thickness), corners given the wrong way round, a cube.
    add(objCreateBox(0, p(-1, -1, -1), p(0.5, 0.2, 0.3), 0, 0));
    add(objCreateBox(0, p(-2, 1, -2), p(2, 1, 2), 0, 0));
    add(objCreateBox(0, p(2, 2, 2), p(1, 1.5, 1.2), 0, 0));
    add(objCreateBox(0, p(-3, -3, 2), p(-2, -2, 3), 0, 0));
    // Random ones of each kind, then exact copies of a few, later in the table (ties).
    for (int i = 0; i < 40; i++) {
        Vector a = p(u(rng) * 3, u(rng) * 3, u(rng) * 3);
        if (i % 3 == 0)
            add(objCreateSphere(0, a, scale * (0.05 + 0.3 * std::fabs(u(rng))), 0, 0));
        else if (i % 3 == 1)
            add(objCreateTriangle(0, a, vecAdd(a, p(u(rng), u(rng), u(rng))),
                                  vecAdd(a, p(u(rng), u(rng), u(rng))), tc, tc, tc, 0, 0));
        else
            add(objCreateBox(0, a, vecAdd(a, P3(scale, scale * 0.5, scale * 0.25)), 0, 0));
    }
    int before = s->objectCount;
    for (int i = 0; i < before && s->objectCount < SCE_MAX_OBJECTS; i += 5) {
        const Object *o = s->objects[i];
        if (o->kind == OBJ_SPHERE) {
            const Sphere *sp = (const Sphere *)o->data;
            add(objCreateSphere(0, sp->center, sp->radius, 0, 0));
        } else if (o->kind == OBJ_TRIANGLE) {
            const Triangle *t = (const Triangle *)o->data;
            add(objCreateTriangle(0, t->vertex0, t->vertex1, t->vertex2, tc, tc, tc, 0, 0));
        } else {
            const Box *b = (const Box *)o->data;
            add(objCreateBox(0, b->minCorner, b->maxCorner, 0, 0));
        }
    }
    // An object of no known kind: always missed.
    Object *odd = objCreateSphere(0, p(0, 0, 0), scale, 0, 0);
    odd->kind = 9;
    add(odd);
    s->camera = camCreate(p(0, 0, 12), p(0, 0, 0), P3(0, 1, 0), 45, 0.1, 100, 16, 16);
    return s;
}

// The awkward scene's sizes and places: as built, tiny, huge, far from the origin, both.
struct AwkwardCase {
    double scale, shift;
};
const AwkwardCase AWKWARD_CASES[] = {{1, 0}, {0.01, 0}, {1000, 0}, {1, 5000}, {30, -200}};

TEST(Accel, SameAnswersOnAwkwardShapesAtEveryScale) {
    for (const AwkwardCase &c : AWKWARD_CASES) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "scale " << c.scale << " shift " << c.shift);
            Scene *s = awkwardScene(c.scale, c.shift, seed);
            ASSERT_EQ(sceBuildAccel(s), 1);
            Tally t = compareManyRays(s, seed + 10, 2000);
            EXPECT_GT(t.hits, t.rays / 10);
            EXPECT_GT(t.blocked, 0);
            sceDestroy(s);
        }
    }
}

TEST(Accel, TangentRaysOutsideTheSphereAreFoundLikeTheScanFindsThem) {
    // A small sphere seen from afar: rays passing up to sqrt(r^2 + 0.00025) from its centre
    // still hit it; the hierarchy must not cull them.
    Scene *s = awkwardScene(1, 0, 3);
    ASSERT_EQ(sceBuildAccel(s), 1);
    Tally t = compareManyRays(s, 4, 200);
    EXPECT_GT(t.outsideSphereHits, 0) << "no ray tested the tangent tolerance";
    sceDestroy(s);
}

TEST(Accel, RaysOutsideItsRangeGoToTheScanWithTheSameAnswers) {
    Scene *s = loadScene("bench/spd/mount2.rt4");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sceBuildAccel(s), 1);
    sceAccelTakeFallbackCount();
    Vector eye = s->camera->eye;
    Tally t;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    long sent = 0;
    const double nan = std::nan("");
    for (int i = 0; i < 300; i++) {
        Vector d = unit(vecSub(P3(0.3 * u(rng), 0.3 * u(rng), 0.3 * u(rng)), eye));
        // Lengths outside and at the edges of the range, a zero direction, a far origin,
        // values that are not numbers.
        for (double len : {0.0, 1e-3, 0.5, 0.894, 0.895, 1.118, 1.119, 2.0, 40.0}) {
            compareRay(s, eye, vecScale(len, d), &t);
            compareShadows(s, eye, vecScale(len, d), &t);
            sent += 2;
        }
        compareRay(s, vecScale(1e4, eye), d, &t);
        compareRay(s, eye, P3(nan, d.y, d.z), &t);
        compareRay(s, P3(eye.x, HUGE_VAL, eye.z), d, &t);
        compareShadows(s, eye, d, &t);
    }
    EXPECT_GT(t.hits, 300);
    EXPECT_GT(sceAccelTakeFallbackCount(), 0u);
    (void)sent;
    sceDestroy(s);
}

TEST(Accel, TiesGoToTheEarlierObject) {
    // Three copies of one triangle and two of one sphere: every hit names the first copy.
    Scene *s = sceCreate();
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    Vector tc = P3(0, 0, 0);
    for (int i = 0; i < 20; i++) // fillers, so that the copies land in different leaves
        s->objects[s->objectCount++] = objCreateSphere(0, P3(i * 3.0 - 30, 8, 0), 0.5, 0, 0);
    for (int i = 0; i < 3; i++)
        s->objects[s->objectCount++] =
            objCreateTriangle(0, P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), tc, tc, tc, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(5, 0, 0), 1, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(5, 0, 0), 1, 0, 0);
    ASSERT_EQ(sceBuildAccel(s), 1);
    Object *hit = nullptr;
    EXPECT_EQ(sceNearestHit(s, P3(0, 0, 5), P3(0, 0, -1), &hit), 5.0);
    EXPECT_EQ(hit, s->objects[20]);
    EXPECT_EQ(sceNearestHit(s, P3(5, 0, 5), P3(0, 0, -1), &hit), 4.0);
    EXPECT_EQ(hit, s->objects[23]);
    Tally t = compareManyRays(s, 6, 1000);
    EXPECT_GT(t.hits, 0);
    sceDestroy(s);
}

TEST(Accel, ScenesItCannotBoundKeepTheScan) {
    // Coordinates too large to pad safely: no hierarchy, the scan answers.
    Scene *s = sceCreate();
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(1e200, 0, 0), 1, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(0, 0, 0), 1, 0, 0);
    EXPECT_EQ(sceBuildAccel(s), 0);
    EXPECT_EQ(s->accel, nullptr);
    Object *hit = nullptr;
    EXPECT_EQ(sceNearestHit(s, P3(0, 0, 5), P3(0, 0, -1), &hit), 4.0);
    EXPECT_EQ(hit, s->objects[1]);
    sceDestroy(s);

    // Non-finite data likewise.
    s = sceCreate();
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(0, 0, 0), HUGE_VAL, 0, 0);
    EXPECT_EQ(sceBuildAccel(s), 0);
    sceDestroy(s);
}

TEST(Accel, EmptyAndDegenerateScenesMissEverything) {
    Scene *s = sceCreate();
    ASSERT_EQ(sceBuildAccel(s), 1);
    ASSERT_EQ(sceBuildAccel(s), 1); // built once; a second call keeps it
    Object *hit = nullptr;
    EXPECT_EQ(sceNearestHit(s, P3(0, 0, 5), P3(0, 0, -1), &hit), SCE_NO_HIT);
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(sceInShadow(s, P3(0, 0, 5), P3(0, 0, -1), P3(0, 0, -5)), 0);
    sceDestroy(s);

    // Only a collinear triangle (never hit) and one object: a tree of one leaf.
    s = sceCreate();
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    Vector tc = P3(0, 0, 0);
    s->objects[s->objectCount++] =
        objCreateTriangle(0, P3(0, 0, 0), P3(1, 1, 1), P3(2, 2, 2), tc, tc, tc, 0, 0);
    s->objects[s->objectCount++] = objCreateBox(0, P3(-1, -1, -1), P3(1, 1, 1), 0, 0);
    ASSERT_EQ(sceBuildAccel(s), 1);
    EXPECT_EQ(sceNearestHit(s, P3(0, 0, 5), P3(0, 0, -1), &hit), 4.0);
    EXPECT_EQ(hit, s->objects[1]);
    EXPECT_EQ(sceInShadow(s, P3(0, 0, 5), P3(0, 0, -1), P3(0, 0, -5)), 1);
    Tally t = compareManyRays(s, 8, 500);
    EXPECT_GT(t.hits, 0);
    sceDestroy(s);
}

// ---- Many rays from one point ----

// Rays from o through a fan (when the scene takes one) and through the scan: the same t to
// the bit and the same object, *hit untouched on a miss. Returns 0 when no fan was made.
int compareFan(const Scene *s, Vector o, const std::vector<Vector> &dirs, Tally *tally) {
    static SceRayFan fan;
    if (!sceFanBegin(s, o, &fan))
        return 0;
    static Object marker;
    for (Vector d : dirs) {
        Object *scanHit = &marker, *fanHit = &marker;
        double tScan = sceNearestHitScan(s, o, d, &scanHit);
        double tFan = sceFanNearestHit(&fan, d, &fanHit);
        tally->rays++;
        tally->hits += tScan != SCE_NO_HIT;
        if (!sameBits(tScan, tFan) || scanHit != fanHit) {
            ADD_FAILURE() << "fan differs: o=(" << o.x << "," << o.y << "," << o.z << ") d=(" << d.x
                          << "," << d.y << "," << d.z << ") scan t=" << tScan << " fan t=" << tFan;
            return 1;
        }
        // The same direction before its normalisation, at other lengths.
        for (double k : {0.37, 3.1}) {
            Vector raw = vecScale(k, d), unitDir{};
            Object *rawHit = &marker;
            uint64_t candidates = sceFanCandidates(&fan, raw);
            double tRaw = sceFanNearestHitNormalized(&fan, candidates, raw, &unitDir, &rawHit);
            if (sceFanSurelyMisses(candidates, raw) && tRaw != SCE_NO_HIT)
                ADD_FAILURE() << "a sure miss hits";
            Vector want = vecNormalize(raw);
            scanHit = &marker;
            tScan = sceNearestHitScan(s, o, want, &scanHit);
            bool sameDir = tRaw == SCE_NO_HIT || std::memcmp(&unitDir, &want, sizeof want) == 0;
            if (!sameDir || !sameBits(tScan, tRaw) || scanHit != rawHit) {
                ADD_FAILURE() << "fan from a raw direction differs: o=(" << o.x << "," << o.y << ","
                              << o.z << ") raw=(" << raw.x << "," << raw.y << "," << raw.z
                              << ") scan t=" << tScan << " fan t=" << tRaw;
                return 1;
            }
        }
    }
    return 1;
}

// Directions as a gather draws them (unit, about random axes), along and between the axes
// (where the cells of the fan's grid meet: ties between the largest components, ratios on
// cell borders), towards the targets, and a few outside the hierarchy's range of lengths.
std::vector<Vector> fanDirections(const Scene *s, Vector o, std::mt19937_64 &rng, int count) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Vector> dirs;
    for (int i = 0; i < count; i++) {
        Vector n = vecNormalize(P3(u(rng), u(rng), u(rng)));
        dirs.push_back(raySampleHemisphereFrom(n, (int)(rng() & 0x7fff), (int)(rng() & 0x7fff)));
    }
    for (int a = -1; a <= 1; a++)
        for (int b = -1; b <= 1; b++)
            for (int c = -1; c <= 1; c++)
                if (a || b || c)
                    dirs.push_back(vecNormalize(P3(a, b, c)));
    for (int k = 0; k <= SCE_FAN_GRID; k++) {
        double r = -1.0 + 2.0 * k / SCE_FAN_GRID;
        for (double e : {-1e-15, 0.0, 1e-15}) {
            dirs.push_back(vecNormalize(P3(1, r + e, 0.3)));
            dirs.push_back(vecNormalize(P3(r + e, -1, r)));
            dirs.push_back(vecNormalize(P3(0.2, r + e, -1)));
        }
    }
    std::vector<Vector> aims = targets(s, o);
    for (size_t i = 0; i < aims.size(); i += 2)
        dirs.push_back(vecNormalize(vecSub(aims[i], o)));
    Vector d = dirs[0];
    for (double len : {0.0, 1e-10, 0.5, 2.0})
        dirs.push_back(vecScale(len, d));
    dirs.push_back(P3(std::nan(""), 0.5, 0.5));
    return dirs;
}

// Fans from the eye, from points all over and around the scene and from points on its
// surfaces, where gathers start (hit points of rays from outside and of rays from surfaces).
Tally compareManyFans(const Scene *s, unsigned seed, int origins, int perOrigin) {
    Tally tally;
    ScenePoints points(s, seed);
    std::mt19937_64 &rng = points.rng;
    auto u01 = [&points] { return points.uniform(); };
    auto inBox = [&points](double widen) { return points.inBox(widen); };
    std::vector<Vector> from;
    if (s->camera)
        from.push_back(s->camera->eye);
    for (int i = 0; (int)from.size() < origins && i < 50 * origins; i++) {
        Vector o = inBox(0.3);
        Vector d = vecNormalize(P3(2 * u01() - 1, 2 * u01() - 1, 2 * u01() - 1));
        Object *h = nullptr;
        double t = sceNearestHitScan(s, o, d, &h);
        if (i % 4 == 0) {
            from.push_back(o);
        } else if (t != SCE_NO_HIT) {
            Vector p = vecAdd(o, vecScale(t, d));
            from.push_back(p);
            // And a point seen from there, as a gather's sample sees it.
            Vector d2 = vecNormalize(vecSub(inBox(0.0), p));
            h = nullptr;
            double t2 = sceNearestHitScan(s, p, d2, &h);
            if (t2 != SCE_NO_HIT)
                from.push_back(vecAdd(p, vecScale(t2, d2)));
        }
    }
    for (Vector o : from) {
        if (!compareFan(s, o, fanDirections(s, o, rng, perOrigin), &tally))
            ADD_FAILURE() << "no fan from (" << o.x << "," << o.y << "," << o.z << ")";
        if (testing::Test::HasFailure())
            break;
    }
    return tally;
}

TEST(Accel, FansGiveTheScansAnswers) {
    for (const char *name : SCENE_FILES) {
        SCOPED_TRACE(name);
        Scene *s = loadScene(name);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sceBuildAccel(s), 1);
        if (sceAccelEntryCount(s) > SCE_FAN_MAX) {
            SceRayFan fan;
            EXPECT_EQ(sceFanBegin(s, s->camera->eye, &fan), 0);
            sceDestroy(s);
            continue;
        }
        Tally t = compareManyFans(s, 11, 200, 300);
        EXPECT_GT(t.rays, 200 * 300);
        EXPECT_GT(t.hits, t.rays / 20);
        sceDestroy(s);
    }
}

TEST(Accel, FansOnAwkwardShapesAtEveryScale) {
    // The awkward scene keeps its first 64 objects (a fan's most).
    for (const AwkwardCase &c : AWKWARD_CASES) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "scale " << c.scale << " shift " << c.shift);
            Scene *s = awkwardScene(c.scale, c.shift, seed);
            while (s->objectCount > SCE_FAN_MAX) {
                Object *o = s->objects[--s->objectCount];
                std::free(o->data);
                std::free(o);
            }
            ASSERT_EQ(sceBuildAccel(s), 1);
            Tally t = compareManyFans(s, seed + 20, 150, 300);
            EXPECT_GT(t.hits, t.rays / 10);
            sceDestroy(s);
        }
    }
}

TEST(Accel, FansOnlyWhereTheyHold) {
    // No hierarchy, too many entries, an origin outside the range: no fan.
    SceRayFan fan;
    Scene *s = sceCreate();
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1, 1);
    for (int i = 0; i <= SCE_FAN_MAX; i++)
        s->objects[s->objectCount++] = objCreateSphere(0, P3(i * 3.0, 0, 0), 1, 0, 0);
    EXPECT_EQ(sceFanBegin(s, P3(0, 5, 0), &fan), 0);
    ASSERT_EQ(sceBuildAccel(s), 1);
    EXPECT_EQ(sceFanBegin(s, P3(0, 5, 0), &fan), 0);
    sceDestroy(s);
    s = loadScene("bench/gi/room.rt4");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sceBuildAccel(s), 1);
    EXPECT_EQ(sceFanBegin(s, P3(0, 1, 0), &fan), 1);
    EXPECT_EQ(sceFanBegin(s, P3(0, 1e6, 0), &fan), 0);
    EXPECT_EQ(sceFanBegin(s, P3(0, std::nan(""), 0), &fan), 0);
    // Inside the room the floor's box holds no origin just above it, the walls hold none.
    EXPECT_EQ(sceFanBegin(s, P3(0, -0.1, 0), &fan), 1);
    EXPECT_EQ(fan.count, s->objectCount - 1) << "the floor holds the origin: never hit";
    sceDestroy(s);
}

// ---- Whole pictures ----

// The scene's camera rebuilt at w x h (the same eye, centre and field of view).
void resizeCamera(Scene *s, int w, int h) {
    Camera *old = s->camera;
    s->camera = camCreate(old->eye, old->center, old->up, old->fovy, old->zNear, old->zFar, w, h);
    camDestroy(old);
}

struct Picture {
    std::vector<unsigned char> bytes;
    uint32_t generatorAfter = 0;
};

Picture render(const Scene *s, int distributed, int gi, int threads) {
    Camera *cam = s->camera;
    Image *img = imgCreate(camGetWidth(cam), camGetHeight(cam));
    RenderRow job{s, cam, vecCopy(&cam->eye), distributed, gi, threads};
    rayResetRandom();
    rayTraceImage(&job, img, nullptr, nullptr);
    Picture p;
    p.bytes.assign(img->pixels, img->pixels + (size_t)3 * img->width * img->height);
    p.generatorAfter = rayGlobalRandom.state;
    imgDestroy(img);
    return p;
}

// The picture of a scene file at size x size (the scene's own view), without and then with
// the hierarchy, compared byte for byte with the generator's final state, on one and two
// threads.
void expectSamePictures(const char *name, int distributed, int gi, int size) {
    SCOPED_TRACE(testing::Message() << name << " distributed " << distributed << " gi " << gi);
    Scene *s = loadScene(name);
    ASSERT_NE(s, nullptr);
    resizeCamera(s, size, size);
    Picture scan = render(s, distributed, gi, 1);
    ASSERT_EQ(sceBuildAccel(s), 1);
    for (int threads : {1, 2}) {
        Picture fast = render(s, distributed, gi, threads);
        EXPECT_TRUE(fast.bytes == scan.bytes) << threads << " threads";
        EXPECT_EQ(fast.generatorAfter, scan.generatorAfter);
    }
    sceDestroy(s);
}

TEST(Accel, PicturesAreTheScansToTheByte) {
    for (const char *name : SCENE_FILES) {
        expectSamePictures(name, 0, 0, 48);
        expectSamePictures(name, 1, 0, 24);
    }
}

// With the gather on, only scenes without mirrors and glass: there every gather nests
// further gathers (500 of them per level), beyond any test's time.
TEST(Accel, GatherPicturesAreTheScansToTheByte) {
    expectSamePictures("bench/spd/tetra3.rt4", 0, 1, 24);
    expectSamePictures("bench/spd/tetra3.rt4", 1, 1, 6);
    expectSamePictures("tests/data/scenes/gi.rt4", 0, 1, 8);
    expectSamePictures("tests/data/scenes/gi.rt4", 1, 1, 6);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// brevan-render with and without --brute: the same files, for every scene file at its own
// size.
TEST(Accel, BruteOptionGivesTheSameFiles) {
    char dir[] = "/tmp/brevan-accel-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const char *name : SCENE_FILES) {
        SCOPED_TRACE(name);
        std::string scene = SOURCE + "/" + name;
        std::string a = std::string(dir) + "/a.tga", b = std::string(dir) + "/b.tga";
        std::string base = std::string(BREVAN_RENDER) + " '" + scene + "' --quiet --threads 2 -o ";
        ASSERT_EQ(std::system((base + "'" + a + "'").c_str()), 0);
        ASSERT_EQ(std::system((base + "'" + b + "' --brute").c_str()), 0);
        std::string fa = readFile(a), fb = readFile(b);
        EXPECT_GT(fa.size(), 18u);
        EXPECT_TRUE(fa == fb);
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    rmdir(dir);
}

} // namespace

namespace {

// Distance from (px, py) to the segment a-b.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Whether image position (px, py) lies in a shape: in its rectangle and, when it has a
// polygon, inside it or within its margin of it.
bool inShape(const SceImageShape &s, double px, double py) {
    if (!(px >= s.rect[0] && px <= s.rect[1] && py >= s.rect[2] && py <= s.rect[3]))
        return false;
    if (s.corners == 0)
        return true;
    bool inside = true;
    double nearest = HUGE_VAL;
    for (int e = 0; e < s.corners; e++) {
        int f = (e + 1) % s.corners;
        double turn = (s.x[f] - s.x[e]) * (py - s.y[e]) - (s.y[f] - s.y[e]) * (px - s.x[e]);
        inside = inside && turn >= 0;
        nearest = std::fmin(nearest, segmentDistance(px, py, s.x[e], s.y[e], s.x[f], s.y[f]));
    }
    return inside || nearest <= s.margin;
}

bool inShapes(const SceImageShape *shapes, int n, double px, double py) {
    for (int i = 0; i < n; i++)
        if (inShape(shapes[i], px, py))
            return true;
    return false;
}

// Every primary ray that hits an object, at pixel corners and at positions inside the
// pixels, passes through that object's shape on the image. Returns the number of positions
// outside all shapes (rays settled as misses without a query).
long expectShapesHoldHits(Scene *s) {
    static SceImageShape shapes[SCE_MAX_OBJECTS];
    const Camera *cam = s->camera;
    int n = sceAccelImageShapes(s, cam, cam->eye, shapes);
    EXPECT_GE(n, 0);
    if (n < 0)
        return 0;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    long outside = 0;
    int w = camGetWidth(cam), h = camGetHeight(cam);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) {
                double px = x + (k ? u01(rng) : 0.0), py = y + (k ? u01(rng) : 0.0);
                Object *hit = nullptr;
                double t = sceNearestHitScan(s, cam->eye, camPixelRay(cam, px, py), &hit);
                outside += !inShapes(shapes, n, px, py);
                if (t == SCE_NO_HIT)
                    continue;
                // The object hit: its shape must hold the position.
                bool held = false;
                for (int i = 0; i < s->objectCount && !held; i++)
                    held = s->objects[i] == hit;
                EXPECT_TRUE(held);
                if (!inShapes(shapes, n, px, py)) {
                    ADD_FAILURE() << "a ray through (" << px << ", " << py
                                  << ") hits but lies outside every shape";
                    return outside;
                }
            }
    return outside;
}

TEST(Accel, ImageShapesHoldEveryPrimaryHit) {
    long settled = 0;
    for (const char *name : SCENE_FILES) {
        SCOPED_TRACE(name);
        Scene *s = loadScene(name);
        ASSERT_NE(s, nullptr);
        resizeCamera(s, 40, 40);
        ASSERT_EQ(sceBuildAccel(s), 1);
        settled += expectShapesHoldHits(s);
        sceDestroy(s);
    }
    for (double scale : {1.0, 0.01, 1000.0}) {
        Scene *s = awkwardScene(scale, 0, 5);
        ASSERT_EQ(sceBuildAccel(s), 1);
        settled += expectShapesHoldHits(s);
        sceDestroy(s);
    }
    EXPECT_GT(settled, 1000) << "no position was settled as a miss";
}

TEST(Accel, ObjectsBehindTheEyeHaveNoShape) {
    // The eye at the origin looking down -z. Behind it: a sphere, a box and a triangle
    // (facing the eye); across it: a floor reaching from behind the eye to far in front; in
    // front: a sphere and a box. The behind ones get empty shapes, the floor the whole plane,
    // and the pictures stay the scan's.
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 0, 0), P3(0, 0, -1), P3(0, 1, 0), 60, 1, 100, 48, 36);
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{0.8, 0.6, 0.4}, Color{1, 1, 1}, 20, 0.3, 1, 1);
    s->lights[s->lightCount++] = lgtCreate(P3(2, 5, 3), Color{1, 1, 1});
    Vector tc = P3(0, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(0.5, 0.2, 4), 1, 0, 0);
    s->objects[s->objectCount++] = objCreateBox(0, P3(-2, -1, 2), P3(-1, 1, 3), 0, 0);
    s->objects[s->objectCount++] =
        objCreateTriangle(0, P3(-1, -1, 6), P3(1, -1, 6), P3(0, 1, 6), tc, tc, tc, 0, 0);
    s->objects[s->objectCount++] =
        objCreateTriangle(0, P3(-9, -1, 9), P3(9, -1, 9), P3(0, -1, -30), tc, tc, tc, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(0.3, 0, -6), 1.5, 0, 0);
    s->objects[s->objectCount++] = objCreateBox(0, P3(1, -1, -9), P3(3, 1, -7), 0, 0);
    Picture scanPlain = render(s, 0, 0, 1), scanDistributed = render(s, 1, 0, 1);
    ASSERT_EQ(sceBuildAccel(s), 1);
    static SceImageShape shapes[SCE_MAX_OBJECTS];
    int n = sceAccelImageShapes(s, s->camera, s->camera->eye, shapes);
    ASSERT_EQ(n, 6);
    int empty = 0, whole = 0;
    for (int i = 0; i < n; i++) {
        empty += shapes[i].rect[0] > shapes[i].rect[1];
        whole += shapes[i].rect[0] == -HUGE_VAL && shapes[i].rect[1] == HUGE_VAL;
    }
    EXPECT_EQ(empty, 3);
    EXPECT_EQ(whole, 1);
    expectShapesHoldHits(s); // the floor's shape is the whole plane: no position is outside
    EXPECT_TRUE(render(s, 0, 0, 2).bytes == scanPlain.bytes);
    EXPECT_TRUE(render(s, 1, 0, 2).bytes == scanDistributed.bytes);
    sceDestroy(s);
}

TEST(Accel, ImageShapesOnlyForTheCamerasOwnRays) {
    Scene *s = loadScene("bench/spd/tetra3.rt4");
    ASSERT_NE(s, nullptr);
    static SceImageShape shapes[SCE_MAX_OBJECTS];
    // No hierarchy yet: nothing known.
    EXPECT_EQ(sceAccelImageShapes(s, s->camera, s->camera->eye, shapes), -1);
    ASSERT_EQ(sceBuildAccel(s), 1);
    ASSERT_EQ(sceAccelImageShapes(s, s->camera, s->camera->eye, shapes), s->objectCount);
    // Triangles seen from the front get polygons, tighter than their rectangles.
    int polygons = 0;
    for (int i = 0; i < s->objectCount; i++)
        polygons += shapes[i].corners >= 3;
    EXPECT_GT(polygons, s->objectCount / 2);
    // Rays from another origin than the camera's eye.
    EXPECT_EQ(sceAccelImageShapes(s, s->camera, P3(0, 0, 9), shapes), -1);
    // A camera among the objects: those beside or behind it may be anywhere in the image.
    Camera *inside = camCreate(P3(0, 0, 0.2), P3(0, 0, -1), P3(0, 1, 0), 60, 0.01, 100, 8, 8);
    int n = sceAccelImageShapes(s, inside, inside->eye, shapes);
    ASSERT_EQ(n, s->objectCount);
    EXPECT_TRUE(inShapes(shapes, n, -1e300, 1e300));
    camDestroy(inside);
    sceDestroy(s);
}

} // namespace

namespace {

// The colours rayTraceRow hands to the desktop app (before quantisation), row by row, with
// and without the hierarchy (and so with and without pixels settled as misses).
TEST(Accel, RowColoursAreTheScans) {
    // Passes: the straight scan; the hierarchy; the hierarchy with the image's preparation;
    // the hierarchy handed a preparation made for another camera, which the rows must not use;
    // the hierarchy with the preparation, each row cut into pieces for three threads.
    for (const char *name : {"bench/spd/tetra3.rt4", "scenes/simple.rt4"}) {
        for (int distributed : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " distributed " << distributed);
            Scene *s = loadScene(name);
            ASSERT_NE(s, nullptr);
            resizeCamera(s, 32, 24);
            Camera *c = s->camera;
            Camera *other = camCreate(c->eye, vecAdd(c->center, P3(0.3, -0.2, 0.1)), c->up,
                                      c->fovy * 0.8, c->zNear, c->zFar, 32, 24);
            ASSERT_NE(other, nullptr);
            std::vector<Color> want, got[4], row(32);
            Image *img = imgCreate(32, 24);
            RenderRow job{s, c, c->eye, distributed, 0, 1};
            RenderRow threaded{s, c, c->eye, distributed, 0, 3};
            RenderRow otherJob{s, other, other->eye, distributed, 0, 1};
            for (int pass = 0; pass < 5; pass++) {
                if (pass == 1) {
                    ASSERT_EQ(sceBuildAccel(s), 1);
                }
                RayImagePrep *prep = pass == 2 || pass == 4 ? rayPrepareImage(&job, 32)
                                     : pass == 3            ? rayPrepareImage(&otherJob, 32)
                                                            : nullptr;
                std::vector<Color> &out = pass == 0 ? want : got[pass - 1];
                rayResetRandom();
                for (int y = 0; y < 24; y++) {
                    rayTraceRow(pass == 4 ? &threaded : &job, img, y, row.data(), prep);
                    out.insert(out.end(), row.begin(), row.end());
                }
                rayReleaseImage(prep);
            }
            for (int k = 0; k < 4; k++) {
                ASSERT_EQ(got[k].size(), want.size());
                EXPECT_EQ(std::memcmp(got[k].data(), want.data(), want.size() * sizeof(Color)), 0)
                    << "pass " << k + 1;
            }
            camDestroy(other);
            imgDestroy(img);
            sceDestroy(s);
        }
    }
    rayResetRandom();
}

} // namespace
