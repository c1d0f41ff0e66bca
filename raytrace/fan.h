// raytrace/fan.h: many rays from one point, as a gather sends them. Built on the hierarchy
// (a fan takes its entries and padded boxes) and on the exact hit tests of raytrace/prim.h;
// its preparation lives in raytrace/fan.cpp. A fan's query is inline so that the gather's
// loop holds it whole.
#pragma once

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raytrace/intersect.h"
#include "raytrace/prim.h"
#include "scene/scene.h"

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
    const AccPrim *prims; // the hierarchy's entries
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

// The straight scan for a ray of the fan outside the hierarchy's range (counted as the
// hierarchy counts its own).
double sceFanScan(const SceRayFan *fan, Vector d, Object **hit);

// sceFanNearestHit for direction d, whose candidates are given.
__attribute__((always_inline)) inline double
sceFanNearestHitAmong(const SceRayFan *fan, uint64_t candidates, Vector d, Object **hit) {
    const double dv[3] = {d.x, d.y, d.z};
    double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(dd >= ACC_MIN_DD && dd <= ACC_MAX_DD))
        return sceFanScan(fan, d, hit);
    const double o[3] = {fan->origin.x, fan->origin.y, fan->origin.z};
    double best = SCE_NO_HIT;
    int bestEntry = -1;
    // The entries in table order: a later one replaces the best only when strictly nearer.
    uint64_t mask = candidates;
    while (mask) {
        int i = __builtin_ctzll(mask);
        mask &= mask - 1;
        const SceFanEntry &e = fan->entries[i];
        const AccPrim &p = fan->prims[e.entry];
        double t;
        if (e.kind == OBJ_TRIANGLE) {
            t = accTriangleFrom(p.s.tri, e.at[0], o, dv, 0.0, best);
        } else if (e.kind == OBJ_SPHERE) {
            t = accSphereFrom(e.at, e.at[3], dv, dd);
        } else {
            t = accBoxWith(p.s.box, o, dv,
                           [&](int u, bool low) { return low ? e.at[u] : e.at[3 + u]; });
        }
        if (t > 0.0 && t < best) {
            best = t;
            bestEntry = e.entry;
        }
    }
    if (bestEntry >= 0)
        *hit = fan->scene->objects[fan->prims[bestEntry].index];
    return best;
}

// sceNearestHit(scene, o, d, hit) for the fan's scene and origin o: the same t from the same
// arithmetic, ties to the object earlier in the table, *hit untouched on a miss. Directions
// outside the hierarchy's range take the straight scan. Not counted as a query (the caller
// counts with sceCountQueries).
inline double sceFanNearestHit(const SceRayFan *fan, Vector d, Object **hit) {
    return sceFanNearestHitAmong(fan, sceFanCandidates(fan, d), d, hit);
}

// sceFanNearestHit for the direction d = vecNormalize(raw), stored in *d when the ray hits
// (on a miss *d may be left as it was); candidates must be sceFanCandidates(fan, raw) (raw's
// direction is d's up to rounding, far within the cells' margins). Inline: the gather asks
// it for most of its samples.
__attribute__((always_inline)) inline double sceFanNearestHitNormalized(const SceRayFan *fan,
                                                                        uint64_t candidates,
                                                                        Vector raw, Vector *d,
                                                                        Object **hit) {
    // A direction that does not get unit length (vecNormalize leaves it as it is) keeps its
    // own cell; one that is 0 or not a number gets some cell, and the scan takes it.
    if (sceFanSurelyMisses(candidates, raw))
        return SCE_NO_HIT;
    Vector unit = vecNormalize(raw);
    *d = unit;
    return sceFanNearestHitAmong(fan, candidates, unit, hit);
}
