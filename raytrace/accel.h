// raytrace/accel.h: the bounding volume hierarchy behind sceNearestHit and sceInShadow.
// The middle layer of the tracer's visibility: built on the exact hit tests
// (raytrace/prim.h) and the straight scans (raytrace/intersect.h); the scene's queries
// (raytrace/visibility.h), the fans (raytrace/fan.h) and the image outlines
// (raytrace/outline.h) build on it, and it calls none of them.
// It only chooses which objects to test: every answer is the straight scan's, bit for bit
// (the same t from the same arithmetic, ties to the object earlier in the table, the same
// yes or no for shadows). Rays outside the range its bounds were padded for (a direction
// far from unit length, an origin far outside the scene, any component not finite) are
// answered by the straight scan.
#pragma once

#include <cstdint>

#include "raytrace/prim.h"
#include "scene/scene.h"

// Builds the hierarchy over the scene's objects once and stores it in scene->accel (with
// sceAccelRelease in scene->accelRelease); the visibility queries use it from then on.
// Call after loading, before tracing starts (not while other threads query the scene).
// Returns 1 when the scene has it (built now or before), 0 when the scene keeps the
// straight scan (coordinates too large to bound safely, or no memory).
int sceBuildAccel(Scene *scene);

// Releases a hierarchy made by sceBuildAccel; null does nothing.
void sceAccelRelease(void *accel);

// The two queries through the hierarchy accel of scene (as sceNearestHit and sceInShadow).
double sceAccelNearestHit(const void *accel, const Scene *scene, Vector o, Vector d, Object **hit);
int sceAccelInShadow(const void *accel, const Scene *scene, Vector p, Vector d,
                     Vector lightPosition);

// The number of entries in the scene's hierarchy (objects that can be hit), 0 without one.
int sceAccelEntryCount(const Scene *scene);

// sceNearestHit's answer for a ray that can meet no object but the hierarchy's entries listed
// in entries (count of them, in any order; numbered as the image shapes of
// raytrace/outline.h): the same t from the same arithmetic, ties to the object earlier in the
// scene's table, *hit set likewise. The scene must have a hierarchy. Rays outside its range
// take the straight scan.
double sceAccelNearestHitAmong(const Scene *scene, Vector o, Vector d, const int *entries,
                               int count, Object **hit);

// The number of queries the calling thread sent to the straight scan although the scene has
// a hierarchy (rays outside its range), since its last call of this function.
uint64_t sceAccelTakeFallbackCount();

// Counts one query of the calling thread sent to the straight scan by a user of the
// hierarchy (a fan's ray outside its range), as the hierarchy counts its own.
void sceAccelCountFallback();

// The hierarchy as sceBuildAccel leaves it in scene->accel (when scene->accelRelease is
// sceAccelRelease). The fans and the image outlines read it; only raytrace/accel.cpp makes,
// changes or releases it.
struct AccNode; // a node of four children (raytrace/accel.cpp)
struct Accel {
    AccNode *nodes; // nodes[0] is the root
    int nodeCount;
    AccPrim *prims;
    int primCount;
    double originLo[3], originHi[3]; // where ray origins must lie
    double (*boxes)[6];              // each prim's padded box: low corner, then high corner
    double *reaches;                 // a triangle prim's pad (how far its hits may lie off it)
    int *byObject;                   // the prims in the order of the scene's object table
};
