// raytrace/accel.h: the bounding volume hierarchy behind sceNearestHit and sceInShadow.
// It only chooses which objects to test: every answer is the straight scan's, bit for bit
// (the same t from the same arithmetic, ties to the object earlier in the table, the same
// yes or no for shadows). Rays outside the range its bounds were padded for (a direction
// far from unit length, an origin far outside the scene, any component not finite) are
// answered by the straight scan.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// Builds the hierarchy over the scene's objects once and stores it in scene->accel (with
// sceAccelRelease in scene->accelRelease); the visibility queries use it from then on.
// Call after loading, before tracing starts (not while other threads query the scene).
// Returns 1 when the scene has it (built now or before), 0 when the scene keeps the
// straight scan (coordinates too large to bound safely, or no memory).
int sceBuildAccel(Scene *scene);

// Releases a hierarchy made by sceBuildAccel; null does nothing.
void sceAccelRelease(void *accel);

// The straight scans over the object table: the reference answers, used without a
// hierarchy and for the rays it does not take.
double sceNearestHitScan(const Scene *scene, Vector o, Vector d, Object **hit);
int sceInShadowScan(const Scene *scene, Vector p, Vector d, Vector lightPosition);

// The two queries through the hierarchy accel of scene (as sceNearestHit and sceInShadow).
double sceAccelNearestHit(const void *accel, const Scene *scene, Vector o, Vector d, Object **hit);
int sceAccelInShadow(const void *accel, const Scene *scene, Vector p, Vector d,
                     Vector lightPosition);

// Rectangles of image positions (in pixels, as camPixelRay takes them) outside which no ray
// from eye through cam's image window can hit an object: rects[i] = {xmin, xmax, ymin,
// ymax}, with room for rounding. rects has room for SCE_MAX_OBJECTS. Returns their number (0:
// every such ray misses), or -1 when primary rays cannot be bounded so: no hierarchy, eye
// not the camera's own or outside the hierarchy's range, an object beside or behind the
// eye, or a window too small or too far out to project onto safely.
int sceAccelImageRects(const Scene *scene, const Camera *cam, Vector eye, double (*rects)[4]);

// The number of queries the calling thread sent to the straight scan although the scene has
// a hierarchy (rays outside its range), since its last call of this function.
uint64_t sceAccelTakeFallbackCount();
