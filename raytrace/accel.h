// raytrace/accel.h: the bounding volume hierarchy behind sceNearestHit and sceInShadow.
// It only chooses which objects to test: every answer is the straight scan's, bit for bit
// (the same t from the same arithmetic, ties to the object earlier in the table, the same
// yes or no for shadows). Rays outside the range its bounds were padded for (a direction
// far from unit length, an origin far outside the scene, any component not finite) are
// answered by the straight scan.
#pragma once

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// ---- Many rays from one point ----
// A gather sends hundreds of rays from one point. For a scene whose hierarchy has at most
// SCE_FAN_MAX entries, a fan works out once what depends on that point alone: the part of each
// object's hit test that the origin fixes, the objects no ray from there can hit (a triangle
// whose plane does not lie in front of the point, a box that holds it), and, over the
// directions (the six faces of a cube, SCE_FAN_GRID x SCE_FAN_GRID cells each), which
// objects a ray in each cell may meet: those whose padded box reaches into the cell, as seen
// from the point (and for a sphere, only cells with directions running towards its centre).
// A ray then tests only its cell's objects, with the same arithmetic.
constexpr int SCE_FAN_MAX = 64;
constexpr int SCE_FAN_GRID = 8;
constexpr int SCE_FAN_CELLS = 6 * SCE_FAN_GRID * SCE_FAN_GRID;

// One object a fan's rays may hit: its hierarchy entry and the values its test takes from the
// origin o (a triangle: (v0 - o).n in at[0]; a sphere: o - c in at[0..2], (o - c).(o - c) -
// r^2 in at[3]; a box: lo - o in at[0..2], hi - o in at[3..5]).
struct SceFanEntry {
    int kind;
    int entry;
    double at[6];
};

// A fan of rays from origin: its objects, in the order of the scene's table, and for each
// cell of directions the set of them a ray there may meet (bit i: entries[i]).
struct SceRayFan {
    const Scene *scene;
    Vector origin;
    int count;
    SceFanEntry entries[SCE_FAN_MAX];
    uint64_t cells[SCE_FAN_CELLS];
};

// The cell of direction d in a fan's grid: the cube face of its largest component (x before
// y before z on ties; faces +x, -x, +y, -y, +z, -z), then the two other components divided by
// that one's magnitude, each in [-1, 1], cut into SCE_FAN_GRID equal parts. Chosen without
// branches: the face of a gather's ray is as hard to foretell as the ray. A zero or
// not-a-number direction gets some cell.
inline int sceFanCell(Vector d) {
    const double c[3] = {d.x, d.y, d.z};
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int notX = (ax < ay) | (ax < az);
    int k = notX + (notX & (ay < az));
    double m = std::fabs(c[k]);
    double u = c[(unsigned)(k - 1) >> 31], v = c[2 - (k >> 1)]; // the other two, in order
    int face = 2 * k + !(c[k] > 0.0);
    const double half = 0.5 * SCE_FAN_GRID;
    double s = half / m;
    double cu = u * s + half, cv = v * s + half;
    // Kept inside the grid with minimum and maximum instructions.
    const double top = SCE_FAN_GRID - 1;
#ifdef __SSE2__
    __m128d q = _mm_set_pd(cv, cu);
    q = _mm_min_pd(_mm_max_pd(q, _mm_setzero_pd()), _mm_set1_pd(top));
    __m128i i = _mm_cvttpd_epi32(q);
    int iu = _mm_cvtsi128_si32(i), iv = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
#else
    cu = cu > 0.0 ? cu : 0.0, cv = cv > 0.0 ? cv : 0.0;
    cu = cu < top ? cu : top, cv = cv < top ? cv : top;
    int iu = (int)cu, iv = (int)cv;
#endif
    return (face * SCE_FAN_GRID + iu) * SCE_FAN_GRID + iv;
}

// The objects of the fan a ray along d may meet (bit i: entries[i]): those of d's cell.
inline uint64_t sceFanCandidates(const SceRayFan *fan, Vector d) {
    return fan->cells[sceFanCell(d)];
}

// 1 when a ray along vecNormalize(raw) whose candidates (sceFanCandidates(fan, raw)) are
// none certainly hits nothing: raw then normalises to a unit vector (a finite squared length
// well above 1e-18), which lies in raw's cell up to rounding far within the cells' margins.
inline int sceFanSurelyMisses(uint64_t candidates, Vector raw) {
    double len2 = raw.z * raw.z + raw.y * raw.y + raw.x * raw.x;
    return candidates == 0 && len2 > 1e-16 && len2 < 1e16;
}

// Prepares fan for rays from o. Returns 1, or 0 when the scene has no hierarchy, has more than
// SCE_FAN_MAX entries, or o lies outside the range its bounds hold for: the caller then asks
// sceNearestHit.
int sceFanBegin(const Scene *scene, Vector o, SceRayFan *fan);

// sceNearestHit(scene, o, d, hit) for the fan's scene and origin o: the same t from the same
// arithmetic, ties to the object earlier in the table, *hit untouched on a miss. Directions
// outside the hierarchy's range take the straight scan. Not counted as a query (the caller
// counts with sceCountQueries).
double sceFanNearestHit(const SceRayFan *fan, Vector d, Object **hit);

// sceFanNearestHit for the direction d = vecNormalize(raw), stored in *d when the ray hits
// (on a miss *d may be left as it was); candidates must be sceFanCandidates(fan, raw) (raw's
// direction is d's up to rounding, far within the cells' margins).
double sceFanNearestHitNormalized(const SceRayFan *fan, uint64_t candidates, Vector raw, Vector *d,
                                  Object **hit);

// The number of queries the calling thread sent to the straight scan although the scene has
// a hierarchy (rays outside its range), since its last call of this function.
uint64_t sceAccelTakeFallbackCount();
