// raytrace/prim.h: an object as the hierarchy and the fans keep it, and exact copies of
// objIntersect's arithmetic on it. The lowest layer of the tracer's visibility, beside
// raytrace/intersect.h (objIntersect itself and the straight scans); the hierarchy
// (raytrace/accel.h) and the fans (raytrace/fan.h) build on both. Everything here is inline
// so that the queries' loops hold the tests whole.
#pragma once

#include <cmath>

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
