// raytrace/visibility.h: the scene's two visibility queries, the nearest hit and the shadow
// test. The top layer of the tracer's visibility: each query goes through the scene's
// hierarchy (raytrace/accel.h) when it has one, else through the straight scan
// (raytrace/intersect.h), with the same results either way. A ray is origin o and direction d
// (x, y, z used); points are o + t d.
#pragma once

#include <cstdint>

#include "raytrace/intersect.h"
#include "scene/scene.h"

// The smallest t > 0 over all objects, ties to the earlier object; *hit is set to it.
// SCE_NO_HIT (and *hit untouched) when nothing is hit.
double sceNearestHit(const Scene *scene, Vector o, Vector d, Object **hit);

// 1 when an object lies at 0.1 < t < distance to the light along unit direction d from p.
int sceInShadow(const Scene *scene, Vector p, Vector d, Vector lightPosition);

// The number of sceNearestHit and sceInShadow calls the calling thread made since its last
// call of this function (a per-thread counter, so counting costs no synchronisation).
uint64_t sceTakeQueryCount();

// The calling thread's count since its last sceTakeQueryCount, left as it is.
uint64_t scePeekQueryCount();

// Adds n to the calling thread's count: primary rays whose miss was settled without a query
// (render/span.cpp) still count as traced.
void sceCountQueries(uint64_t n);
