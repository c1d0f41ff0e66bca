// raytrace/intersect.h: where a ray meets one object, and the straight scans over the object
// table. The lowest layer of the tracer's visibility (with raytrace/prim.h): the hierarchy
// (raytrace/accel.h) builds on it, and the scene's queries (raytrace/visibility.h) choose
// between the two. A ray is origin o and direction d (x, y, z used); points are o + t d.
#pragma once

#include <cfloat>

#include "scene/scene.h"

// sceNearestHit's answer when nothing is hit: the largest double, compared exactly.
constexpr double SCE_NO_HIT = DBL_MAX;

// The ray parameter of obj's hit, or -1 for none. A sphere returns its near root even when
// negative; callers take every t <= 0 as a miss. Unknown kinds and a zero direction miss.
double objIntersect(const Object *obj, Vector o, Vector d);

// The straight scans over the object table, in table order: the reference answers of
// sceNearestHit and sceInShadow, used without a hierarchy and for the rays it does not take.
// Not counted as queries.
double sceNearestHitScan(const Scene *scene, Vector o, Vector d, Object **hit);
int sceInShadowScan(const Scene *scene, Vector p, Vector d, Vector lightPosition);
