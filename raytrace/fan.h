// raytrace/fan.h: many rays from one point, as a gather sends them, and the exact hit tests
// they share with the hierarchy (raytrace/accel.cpp). The hit tests and a fan's query are
// inline so that the gather's loop holds them whole.
#pragma once

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raytrace/intersect.h"
#include "scene/scene.h"

// Directions the hierarchy's bounds hold for: d.d within these (unit directions and a little
// more).
constexpr double ACC_MIN_DD = 0.8;
constexpr double ACC_MAX_DD = 1.25;

// An object as the hierarchy keeps it: the values objIntersect forms from its record, formed
// by the same operations in the same order.
struct AccTriangle {
    double v0[3], v1[3], v2[3];
    double e1[3], e2[3], e3[3];
    double n[3], nn[3];
};

struct AccSphere {
    double c[3];
    double rr; // radius * radius, as objIntersect forms it
};

struct AccBoxShape {
    double lo[3], hi[3];
};

union AccShape {
    AccTriangle tri;
    AccSphere sph;
    AccBoxShape box;
};

struct AccPrim {
    int kind;
    int index; // in the scene's object table
    AccShape s;
};

// ---- Exact copies of objIntersect's arithmetic ----
// Each gives objIntersect's t to the bit wherever a query can accept it (a t of 0 or less, or
// beyond the best so far, may come back as -1 without being formed).

// The sphere's t from the ray's direction d (dd = d.d) and what depends on the origin o
// alone: oc = o - c and kr = oc.oc - r^2.
inline double accSphereFrom(const double oc[3], double kr, const double d[3], double dd) {
    double a = dd;
    double b = 2.0 * (d[0] * oc[0] + d[1] * oc[1] + d[2] * oc[2]);
    double disc = b * b - 4.0 * a * kr;
    if (std::fabs(disc) <= 0.001)
        return -b / (2.0 * a);
    if (disc < -0.001)
        return -1.0;
    // The nearer root, t2 = (-b - sq) / 2a: with sq >= 0 and a > 0 (a ray this structure
    // takes has d.d >= ACC_MIN_DD), the rounded -b - sq is never above the rounded sq - b,
    // so t1 < t2 never holds and t1 (a division) need not be formed. With b >= 0 as well,
    // t2 is 0 or less (a ray leaving the sphere, or running away from it): no hit, whatever
    // its value, for every caller here.
    if (b >= 0.0)
        return -1.0;
    double sq = std::sqrt(disc);
    return (-b - sq) / (2.0 * a);
}

// What the sphere test takes from the origin: oc = o - c and kr = oc.oc - r^2.
inline double accSphereOrigin(const AccSphere &s, const double o[3], double oc[3]) {
    oc[0] = o[0] - s.c[0], oc[1] = o[1] - s.c[1], oc[2] = o[2] - s.c[2];
    double k = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2];
    return k - s.rr;
}

// The numerator of the triangle's t, (v0 - o).n: it depends on the origin alone.
inline double accTriangleNumerator(const AccTriangle &tr, const double o[3]) {
    const double *n = tr.n;
    return (tr.v0[0] - o[0]) * n[0] + (tr.v0[1] - o[1]) * n[1] + (tr.v0[2] - o[2]) * n[2];
}

// The triangle's t from the numerator num = (v0 - o).n, or -1; also -1 when t lies outside
// (tLow, tHigh], where the caller would discard it anyway (the inside test is then skipped).
__attribute__((always_inline)) inline double accTriangleFrom(const AccTriangle &tr, double num,
                                                             const double o[3], const double d[3],
                                                             double tLow, double tHigh) {
    const double *n = tr.n;
    double den = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    if (den > -0.001)
        return -1.0;
    double t = num / den;
    if (!(t > tLow && t <= tHigh))
        return -1.0;
    double px = o[0] + t * d[0], py = o[1] + t * d[1], pz = o[2] + t * d[2];
    const double *nn = tr.nn;
    // Each edge against the point, as vecCross(e, P - v) dotted with nn, halved.
    const double *e = tr.e1, *v = tr.v0;
    double qx = px - v[0], qy = py - v[1], qz = pz - v[2];
    double cx = e[1] * qz - e[2] * qy, cy = e[2] * qx - e[0] * qz, cz = e[0] * qy - e[1] * qx;
    if (!(0.5 * (nn[0] * cx + nn[1] * cy + nn[2] * cz) > 0.0))
        return -1.0;
    e = tr.e2, v = tr.v1;
    qx = px - v[0], qy = py - v[1], qz = pz - v[2];
    cx = e[1] * qz - e[2] * qy, cy = e[2] * qx - e[0] * qz, cz = e[0] * qy - e[1] * qx;
    if (!(0.5 * (nn[0] * cx + nn[1] * cy + nn[2] * cz) > 0.0))
        return -1.0;
    e = tr.e3, v = tr.v2;
    qx = px - v[0], qy = py - v[1], qz = pz - v[2];
    cx = e[1] * qz - e[2] * qy, cy = e[2] * qx - e[0] * qz, cz = e[0] * qy - e[1] * qx;
    if (!(0.5 * (nn[0] * cx + nn[1] * cy + nn[2] * cz) > 0.0))
        return -1.0;
    return t;
}

// The box's t for the ray from o along d; toPlane(u, lo) gives the distance along axis u from
// o to the box's low (lo true) or high face, plane - o[u] (formed here, or taken from what was
// worked out for the origin).
template <typename ToPlane>
__attribute__((always_inline)) inline double accBoxWith(const AccBoxShape &bx, const double o[3],
                                                        const double d[3], ToPlane toPlane) {
    const double *lo = bx.lo, *hi = bx.hi;
    // Slab u (the face turned towards the ray), then the other two coordinates inclusive.
    for (int u = 0; u < 3; u++) {
        if (d[u] > 0.001 || -d[u] > 0.001) {
            // A face at or behind the origin gives t <= 0 (the quotient of a distance of
            // the other sign, or of 0): no need to divide.
            double toFace = toPlane(u, d[u] > 0.0);
            if (d[u] > 0.0 ? !(toFace > 0.0) : !(toFace < 0.0))
                continue;
            int v = u == 0 ? 1 : 0, w = u == 2 ? 1 : 2;
            double t = toFace / d[u];
            double a = o[v] + t * d[v], b = o[w] + t * d[w];
            if (t > 0.001 && lo[v] <= a && a <= hi[v] && lo[w] <= b && b <= hi[w])
                return t;
        }
    }
    return -1.0;
}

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
