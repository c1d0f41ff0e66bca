// Tests for ray-object intersection, the nearest hit and the shadow query.
#include <gtest/gtest.h>

#include <cfloat>

#include "raytrace/intersect.h"
#include "raytrace/visibility.h"
#include "tests/scene_util.h"

namespace {

// These tests fire hand-computed rays at objects and scenes and compare the distances and flags
// that come back. The single-object tests call objIntersect directly, while the scene tests fill a
// TestScene and ask it for the nearest hit or for shadow. Distances are multiples of the direction
// vector, so they equal lengths only when that vector has unit length. Shapes frees its objects
// itself, whereas the scene tests leave cleanup to sceDestroy. The query counter outlives a single
// test, so the counting test empties it before measuring.
struct Shapes {
    Object *sphere2 = objCreateSphere(0, P3(0, 0, 0), 2.0, 0, 0);
    Object *unitSphere = objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0);
    // Counter-clockwise seen from +z, so the normal is (0, 0, 1) and a ray travelling towards -z
    // meets the front.
    Object *tri = objCreateTriangle(0, P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), P3(0, 0, 0),
                                    P3(1, 0, 0), P3(0, 1, 0), 0, 0);
    // The cross product of the two 0.01 legs has length 0.01 * 0.01 = 0.0001, which makes the
    // unnormalised normal tiny.
    Object *smallTri = objCreateTriangle(0, P3(0, 0, 0), P3(0.01, 0, 0), P3(0, 0.01, 0),
                                         P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), 0, 0);
    // The vertices lie on one line, so the cross product of the edges is zero and no plane exists.
    Object *flatTri = objCreateTriangle(0, P3(0, 0, 0), P3(1, 1, 0), P3(2, 2, 0), P3(0, 0, 0),
                                        P3(1, 0, 0), P3(0, 1, 0), 0, 0);
    Object *cube = objCreateBox(0, P3(-1, -1, -1), P3(1, 1, 1), 0, 0);
    // A sphere of its own, because its kind gets overwritten and sphere2 must stay a real sphere.
    Object *odd = objCreateSphere(0, P3(0, 0, 0), 2.0, 0, 0);
    // The data remains that of a valid sphere. Its table row uses the ray that hits sphere2 at 8,
    // so a result of -1 shows that kind alone decides.
    Shapes() { odd->kind = 7; }
    ~Shapes() {
        for (Object *o : {sphere2, unitSphere, tri, smallTri, flatTri, cube, odd}) {
            // The data goes first, since its pointer is read from the object freed next.
            std::free(o->data);
            std::free(o);
        }
    }
};

TEST(Intersect, ObjectTable) {
    Shapes s;
    struct Case {
        const char *what;
        Object *obj;
        Vector o, d;
        // A miss is -1, but a sphere or triangle behind the origin gives its own negative value,
        // so callers must test the sign and not compare with -1.
        double t;
    };
    // Worked example: sphere2 spans z = -2 to 2, so from z = -10 the near root is -2 + 10 = 8, and
    // from z = 10 it is -2 - 10 = -12. A box behind the origin gives -1 instead.
    const Case cases[] = {
        {"sphere from outside", s.sphere2, P3(0, 0, -10), P3(0, 0, 1), 8.0},
        {"sphere from its centre: the negative near root", s.sphere2, P3(0, 0, 0), P3(0, 0, 1),
         -2.0},
        {"sphere behind the origin", s.sphere2, P3(0, 0, 10), P3(0, 0, 1), -12.0},
        {"sphere missed", s.sphere2, P3(3, 0, -10), P3(0, 0, 1), -1.0},
        {"sphere exactly tangent", s.unitSphere, P3(1, 0, -5), P3(0, 0, 1), 5.0},
        // disc = 4 - 4 (1 + e)^2, about -0.0008 for e = 1e-4: still a tangent.
        {"sphere nearly tangent (|disc| <= 0.001)", s.unitSphere, P3(1.0001, 0, -5), P3(0, 0, 1),
         5.0},
        {"sphere passed by (disc < -0.001)", s.unitSphere, P3(1.001, 0, -5), P3(0, 0, 1), -1.0},
        {"sphere, zero direction", s.sphere2, P3(0, 0, -10), P3(0, 0, 0), -1.0},
        {"triangle front side", s.tri, P3(0.25, 0.25, 5), P3(0, 0, -1), 5.0},
        {"triangle back side", s.tri, P3(0.25, 0.25, -5), P3(0, 0, 1), -1.0},
        {"triangle plane behind the origin", s.tri, P3(0.25, 0.25, -5), P3(0, 0, -1), -5.0},
        {"triangle hypotenuse (edge is outside)", s.tri, P3(0.5, 0.5, 5), P3(0, 0, -1), -1.0},
        {"triangle vertex", s.tri, P3(0, 0, 5), P3(0, 0, -1), -1.0},
        {"triangle plane outside the triangle", s.tri, P3(2, 2, 5), P3(0, 0, -1), -1.0},
        {"triangle parallel ray", s.tri, P3(0.25, 0.25, 5), P3(1, 0, 0), -1.0},
        // The normal is not unit: d.n = -0.0001 fails the -0.001 test although it is inside.
        {"tiny triangle", s.smallTri, P3(0.0025, 0.0025, 5), P3(0, 0, -1), -1.0},
        {"collinear triangle", s.flatTri, P3(1, 1, 5), P3(0, 0, -1), -1.0},
        {"triangle, zero direction", s.tri, P3(0.25, 0.25, 5), P3(0, 0, 0), -1.0},
        {"box through the -z face", s.cube, P3(0, 0, -5), P3(0, 0, 1), 4.0},
        {"box through the +x face", s.cube, P3(5, 0.5, 0.5), P3(-1, 0, 0), 4.0},
        {"box through the +y face", s.cube, P3(0.5, 3, 0.5), P3(0, -1, 0), 2.0},
        {"box face edge is inside (inclusive bounds)", s.cube, P3(1, 1, -5), P3(0, 0, 1), 4.0},
        {"box from its centre", s.cube, P3(0, 0, 0), P3(0, 0, 1), -1.0},
        {"box from its surface, leaving", s.cube, P3(0, 0, 1), P3(0, 0, 1), -1.0},
        {"box face at t <= 0.001", s.cube, P3(0, 0, -1.0005), P3(0, 0, 1), -1.0},
        {"box behind the origin", s.cube, P3(0, 0, 5), P3(0, 0, 1), -1.0},
        {"box beside the ray", s.cube, P3(2, 0, -5), P3(0, 0, 1), -1.0},
        // |d.x| = 0.001 skips the x faces (y and z components are zero: nothing else hits).
        {"box, |d.x| = 0.001", s.cube, P3(-5, 0, 0), P3(0.001, 0, 0), -1.0},
        {"box, d.x = 0.0011", s.cube, P3(-5, 0, 0), P3(0.0011, 0, 0), 4.0 / 0.0011},
        {"box, zero direction", s.cube, P3(-5, 0, 0), P3(0, 0, 0), -1.0},
        {"unknown kind", s.odd, P3(0, 0, -10), P3(0, 0, 1), -1.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(objIntersect(c.obj, c.o, c.d), c.t) << c.what;
}

TEST(Intersect, TangentReturnsTheSingleRoot) {
    // A tangent with a non-unit direction: -b / (2a) with a = 4.
    Object *s = objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0);
    // Here b = 2 * (-5 * 2) = -20 and c = 1 + 25 - 1 = 25, so the discriminant is 400 - 400 = 0
    // and t = 20 / 8 = 2.5.
    EXPECT_DOUBLE_EQ(objIntersect(s, P3(1, 0, -5), P3(0, 0, 2)), 2.5);
    std::free(s->data);
    std::free(s);
}

struct TestScene {
    Scene *scene = sceCreate();
    Object *add(Object *o) {
        // Table order is the order of the add calls, which the tie between equal distances depends
        // on.
        scene->objects[scene->objectCount++] = o;
        return o;
    }
    ~TestScene() { sceDestroy(scene); }
};

TEST(Intersect, NearestHit) {
    TestScene ts;
    // A non-null value that is only compared, never dereferenced. Starting from null could not
    // tell an untouched pointer from one set to null.
    Object *marker = reinterpret_cast<Object *>(0x1);
    Object *hit = marker;
    // No objects: the largest double, and the out-parameter untouched.
    EXPECT_EQ(sceNearestHit(ts.scene, P3(0, 0, -10), P3(0, 0, 1), &hit), DBL_MAX);
    EXPECT_EQ(hit, marker);

    // Added first although it is farther along the ray, so returning the first object hit would
    // fail.
    Object *far = ts.add(objCreateSphere(0, P3(0, 0, 10), 1.0, 0, 0));
    Object *near = ts.add(objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0));
    Object *twin = ts.add(objCreateSphere(1, P3(0, 0, 0), 1.0, 0, 0));
    // The nearer, though later in the table; its twin at the same distance loses the tie.
    hit = nullptr;
    // The near sphere begins at z = -1, giving -1 + 10 = 9, while the far one begins at z = 9,
    // giving 19.
    EXPECT_DOUBLE_EQ(sceNearestHit(ts.scene, P3(0, 0, -10), P3(0, 0, 1), &hit), 9.0);
    EXPECT_EQ(hit, near);
    EXPECT_NE(hit, twin);
    // From inside the near spheres their negative roots do not count: the far one is seen.
    hit = nullptr;
    // The near root is -1 for both spheres around the origin, and their exit at t = 1 is not
    // reported either.
    EXPECT_DOUBLE_EQ(sceNearestHit(ts.scene, P3(0, 0, 0), P3(0, 0, 1), &hit), 9.0);
    EXPECT_EQ(hit, far);
    // A miss leaves hit as it was.
    hit = marker;
    // From z = 20 the spheres all lie behind, with near roots of -11 and -21.
    EXPECT_EQ(sceNearestHit(ts.scene, P3(0, 0, 20), P3(0, 0, 1), &hit), SCE_NO_HIT);
    EXPECT_EQ(hit, marker);
}

TEST(Intersect, Shadow) {
    // The direction has unit length and starts at the origin, so t equals z and the light sits at
    // t = 10.
    const Vector p = P3(0, 0, 0), d = P3(0, 0, 1), light = P3(0, 0, 10);
    struct Case {
        const char *what;
        double lo, hi; // a thin box across the segment, from z = lo to hi
        int blocked;
    };
    const Case cases[] = {
        {"blocker at t = 0.05 is ignored", 0.05, 0.06, 0},
        {"blocker at t = 0.1 exactly is ignored", 0.1, 0.2, 0},
        {"blocker at t = 0.2 blocks", 0.2, 0.3, 1},
        {"blocker half way blocks", 5.0, 6.0, 1},
        {"blocker at the light's distance is ignored", 10.0, 11.0, 0},
        {"blocker beyond the light is ignored", 12.0, 13.0, 0},
    };
    for (const Case &c : cases) {
        // A fresh scene for each row, otherwise a box from an earlier row could block a later one.
        TestScene ts;
        ts.add(objCreateBox(0, P3(-1, -1, c.lo), P3(1, 1, c.hi), 0, 0));
        EXPECT_EQ(sceInShadow(ts.scene, p, d, light), c.blocked) << c.what;
    }
    // Every object blocks, glass included: the material is never looked at.
    TestScene glass;
    Material *m = mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{0, 0, 0}, 1, 0, 1.5, 0.0);
    glass.scene->materials[glass.scene->materialCount++] = m;
    glass.add(objCreateSphere(0, P3(0, 0, 5), 1.0, 0, 0));
    EXPECT_EQ(sceInShadow(glass.scene, p, d, light), 1);
    // This ray passes the sphere's centre at distance 5 with radius 1, so the sphere blocks only
    // when it is in the way.
    EXPECT_EQ(sceInShadow(glass.scene, p, P3(1, 0, 0), P3(10, 0, 0)), 0);
}

TEST(Intersect, QueriesAreCounted) {
    TestScene ts;
    ts.add(objCreateSphere(0, P3(0, 0, 0), 1.0, 0, 0));
    // Discards whatever earlier queries in the same process have counted.
    sceTakeQueryCount();
    Object *hit = nullptr;
    sceNearestHit(ts.scene, P3(0, 0, -10), P3(0, 0, 1), &hit);
    // This ray runs along +y at z = -10 and misses the sphere, yet it must count too.
    sceNearestHit(ts.scene, P3(0, 0, -10), P3(0, 1, 0), &hit);
    sceInShadow(ts.scene, P3(0, 0, -10), P3(0, 0, 1), P3(0, 0, 10));
    EXPECT_EQ(sceTakeQueryCount(), 3u);
    // Reading the counter also resets it, so a second read straight away gives zero.
    EXPECT_EQ(sceTakeQueryCount(), 0u);
}

} // namespace
