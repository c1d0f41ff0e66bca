// raytrace/intersect.h: ray-object intersection and the two visibility queries.
// A ray is origin o and direction d (x, y, z used); points are o + t d.
#pragma once

#include <cfloat>
#include <cstdint>

#include "scene/scene.h"

// sceNearestHit's answer when nothing is hit: the largest double, compared exactly.
constexpr double SCE_NO_HIT = DBL_MAX;

// The ray parameter of obj's hit, or -1 for none. A sphere returns its near root even when
// negative; callers take every t <= 0 as a miss. Unknown kinds and a zero direction miss.
double objIntersect(const Object *obj, Vector o, Vector d);

// The smallest t > 0 over all objects, ties to the earlier object; *hit is set to it.
// SCE_NO_HIT (and *hit untouched) when nothing is hit.
double sceNearestHit(const Scene *scene, Vector o, Vector d, Object **hit);

// 1 when an object lies at 0.1 < t < distance to the light along unit direction d from p.
int sceInShadow(const Scene *scene, Vector p, Vector d, Vector lightPosition);

// The number of sceNearestHit and sceInShadow calls the calling thread made since its last
// call of this function (a per-thread counter, so counting costs no synchronisation).
uint64_t sceTakeQueryCount();

// Adds n to the calling thread's count: primary rays whose miss was settled without a query
// (raytrace/render.cpp) still count as traced.
void sceCountQueries(uint64_t n);
