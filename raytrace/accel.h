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

// Where on the image primary rays can meet an object: image positions in pixels, as
// camPixelRay takes them. No ray from the eye through a position outside an object's shape
// hits that object: the shape is the convex polygon x, y (counter-clockwise, `corners` of
// them; 0 when only the rectangle is known) widened by `margin` pixels, inside the rectangle
// rect = {xmin, xmax, ymin, ymax} (margin included). An object reaching beside or behind the
// eye may be met anywhere: an infinite rectangle and no corners.
constexpr int SCE_SHAPE_CORNERS = 24;
struct SceImageShape {
    double rect[4];
    double margin;
    int corners;
    double x[SCE_SHAPE_CORNERS], y[SCE_SHAPE_CORNERS];
};

// Fills shapes (room for SCE_MAX_OBJECTS) for the objects primary rays can hit and returns
// their number (0: every such ray misses), or -1 when primary rays cannot be bounded so: no
// hierarchy, eye not the camera's own or outside the hierarchy's range, or a window too small
// or too far out to project onto safely. Shape k belongs to entry k of the hierarchy.
int sceAccelImageShapes(const Scene *scene, const Camera *cam, Vector eye, SceImageShape *shapes);

// The number of entries in the scene's hierarchy (objects that can be hit), 0 without one.
int sceAccelEntryCount(const Scene *scene);

// sceNearestHit's answer for a ray that can meet no object but the hierarchy's entries listed
// in entries (count of them, in any order; numbered as the shapes above): the same t from the
// same arithmetic, ties to the object earlier in the scene's table, *hit set likewise. The
// scene must have a hierarchy. Rays outside its range take the straight scan.
double sceAccelNearestHitAmong(const Scene *scene, Vector o, Vector d, const int *entries,
                               int count, Object **hit);

// The number of queries the calling thread sent to the straight scan although the scene has
// a hierarchy (rays outside its range), since its last call of this function.
uint64_t sceAccelTakeFallbackCount();
