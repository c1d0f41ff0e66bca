// raytrace/accel.cpp: a bounding volume hierarchy over the scene's objects, and the
// visibility queries through it. Calls down only: the exact hit tests (raytrace/prim.h) and
// the straight scans for the rays it does not take (raytrace/intersect.cpp); the fans
// (raytrace/fan.cpp) and the image outlines (raytrace/outline.cpp) read what it builds.
//
// Exactness. The hierarchy decides only which objects a ray is tested against; each test
// is a copy of objIntersect's arithmetic on values precomputed by the same operations in
// the same order, so it gives the same t to the bit (a t that no query could accept, one of
// 0 or less or beyond the best so far, may come back as -1 without being formed), and the
// answers are combined with the scan's rules (nearest: t > 0, ties to the earlier object;
// shadow: 0.1 < t < distance).
// An object is skipped only when its padded box proves that it cannot give an accepted t:
// every point o + t d at which objIntersect can report a hit lies inside the object's box
// with room to spare, for every ray this structure takes:
//  - d with d.d in [ACC_MIN_DD, ACC_MAX_DD], o inside the origin box (the scene's bounds
//    and the camera's eye, widened by eight times their extent), all components finite;
//  - spheres: the tangent tolerance |disc| <= 0.001 reports the line's closest point, up
//    to sqrt(r^2 + 0.00025 / d.d) from the centre, and rounding in disc (which cancels for
//    distant origins) adds at most a few ulps of 4 d.d |oc|^2; the bound adds far more;
//  - triangles: the inside test runs on a rounded hit point with a rounded unit normal; its
//    error grows with edge^2 / |n| (slivers) and with the coordinates' size; a triangle
//    whose |n| is too small to pass the d.n <= -0.001 test for any such d is never hit;
//  - boxes: inclusive faces, hit points rounded: a small absolute and relative pad.
// The tree is binary while it is built (surface-area splits) and then collapsed into nodes
// of four children whose boxes are stored in single precision, rounded outwards and padded
// once more for the single-precision slab test (origin, 1 / d and the distances rounded to
// float; the stretch [tLow, tHigh] rounded outwards too), so a node whose interval misses
// the stretch holds no acceptable hit. Rays outside the range above go to the straight
// scan.
#include "raytrace/accel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "raytrace/intersect.h"

// A node of the finished tree: four children, each an inner node (code >= 0, its index) or a
// leaf (code < 0: prims ~code .. ~code + count - 1), their boxes in single precision so
// that one four-wide slab test covers all of them. An unused slot has count 0, code ~0 and
// a box at +infinity, which every slab test misses.
struct alignas(64) AccNode {
    float lo[3][4], hi[3][4];
    int child[4];
    int count[4];
};

namespace {

// Below this |n| a triangle gives d.n > -0.001 for every such d: it is never hit.
constexpr double ACC_MIN_TRIANGLE_NORMAL = 0.0008;
// Waiting children at most: the deepest tree has one object per level, and each visit
// leaves at most three children waiting.
constexpr int ACC_STACK = 3 * SCE_MAX_OBJECTS + 8;
// Objects per leaf at most, and the relative costs the split choice weighs.
constexpr int ACC_MAX_LEAF = 4;
constexpr double ACC_COST_NODE = 1.0;
constexpr double ACC_COST_OBJECT = 2.0;

// A node of the binary tree being built: the boxes of its two children, coordinate by
// coordinate (lo[k][c]: low corner of child c on axis k). A child is an inner node
// (code >= 0, its index) or a leaf (code < 0: prims first = ~code .. first + count - 1).
struct AccBinNode {
    double lo[3][2], hi[3][2];
    int child[2];
    int count[2];
};

struct AccRay {
    double o[3], d[3];
    double dd; // d.d, as objIntersect's sphere test forms it
#ifdef __SSE2__
    __m128 o4[3], inv4[3]; // each coordinate of o and of 1 / d in single precision, 4 times
#else
    float of[3], inv[3];
#endif
};

thread_local uint64_t accFallbacks = 0;

inline double accHitSphere(const AccSphere &s, const AccRay &r) {
    double oc[3];
    double kr = accSphereOrigin(s, r.o, oc);
    return accSphereFrom(oc, kr, r.d, r.dd);
}

// The triangle's t, or -1; also -1 when t lies outside (tLow, tHigh] (see accTriangleFrom).
__attribute__((always_inline)) inline double accHitTriangle(const AccTriangle &tr, const AccRay &r,
                                                            double tLow, double tHigh) {
    // objIntersect forms the numerator after the back-side test; it has no side effects, so
    // forming it first gives the same t.
    return accTriangleFrom(tr, accTriangleNumerator(tr, r.o), r.o, r.d, tLow, tHigh);
}

inline double accHitBox(const AccBoxShape &bx, const AccRay &r) {
    const double *o = r.o;
    return accBoxWith(bx, o, r.d,
                      [&](int u, bool low) { return (low ? bx.lo[u] : bx.hi[u]) - o[u]; });
}

__attribute__((always_inline)) inline double accHit(const AccPrim &p, const AccRay &r, double tLow,
                                                    double tHigh) {
    switch (p.kind) {
    case OBJ_TRIANGLE:
        return accHitTriangle(p.s.tri, r, tLow, tHigh);
    case OBJ_SPHERE:
        return accHitSphere(p.s.sph, r);
    default:
        return accHitBox(p.s.box, r);
    }
}

// ---- Rays and nodes ----

inline bool accFinite(double v) { return v - v == 0.0; }

// Fills r; false when the ray lies outside the range the bounds hold for. A d.d within
// range also means that every component of d is finite; a NaN origin fails its box test.
inline bool accPrepare(const Accel *acc, Vector o, Vector d, AccRay *r) {
    r->dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(r->dd >= ACC_MIN_DD && r->dd <= ACC_MAX_DD))
        return false;
    const double *lo = acc->originLo, *hi = acc->originHi;
    if (!(o.x >= lo[0] && o.x <= hi[0] && o.y >= lo[1] && o.y <= hi[1] && o.z >= lo[2] &&
          o.z <= hi[2]))
        return false;
    r->o[0] = o.x, r->o[1] = o.y, r->o[2] = o.z;
    r->d[0] = d.x, r->d[1] = d.y, r->d[2] = d.z;
    // In single precision: d rounded, then 1 / d rounded (two float roundings in all).
#ifdef __SSE2__
    __m128 of = _mm_setr_ps((float)o.x, (float)o.y, (float)o.z, 0.0f);
    __m128 inv =
        _mm_div_ps(_mm_set1_ps(1.0f), _mm_setr_ps((float)d.x, (float)d.y, (float)d.z, 1.0f));
    r->o4[0] = _mm_shuffle_ps(of, of, 0x00);
    r->o4[1] = _mm_shuffle_ps(of, of, 0x55);
    r->o4[2] = _mm_shuffle_ps(of, of, 0xAA);
    r->inv4[0] = _mm_shuffle_ps(inv, inv, 0x00);
    r->inv4[1] = _mm_shuffle_ps(inv, inv, 0x55);
    r->inv4[2] = _mm_shuffle_ps(inv, inv, 0xAA);
#else
    for (int k = 0; k < 3; k++)
        r->of[k] = (float)r->o[k], r->inv[k] = 1.0f / (float)r->d[k];
#endif
    return true;
}

// v in single precision, rounded up (towards +infinity), or down.
inline float accFloatUp(double v) {
    float f = (float)v;
    if (!((double)f < v))
        return f;
    if (f >= 0.0f) {
        // The next float up: one more in the bits of a finite non-negative float.
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        bits++;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return std::nextafter(f, HUGE_VALF);
}
inline float accFloatDown(double v) {
    float f = (float)v;
    return (double)f > v ? std::nextafter(f, -HUGE_VALF) : f;
}

// Slab tests of the four children of n against the ray's stretch [tLow, tHigh] (already
// rounded outwards to single precision): bit c of the result is set when child c's box
// meets it, and entry[c] is where the ray enters that box. A zero direction component
// gives an infinite 1 / d; a slab distance that is then not a number (the ray running in
// the plane of a box face) may count as a miss either way, since no hit point can lie on a
// padded face.
inline int accSlab4(const AccNode &n, const AccRay &r, float tLow, float tHigh, float entry[4]) {
#ifdef __SSE2__
    __m128 tmin = _mm_set1_ps(tLow), tmax = _mm_set1_ps(tHigh);
    __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.lo[0]), r.o4[0]), r.inv4[0]);
    __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.hi[0]), r.o4[0]), r.inv4[0]);
    tmin = _mm_max_ps(tmin, _mm_min_ps(t0, t1));
    tmax = _mm_min_ps(tmax, _mm_max_ps(t0, t1));
    t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.lo[1]), r.o4[1]), r.inv4[1]);
    t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.hi[1]), r.o4[1]), r.inv4[1]);
    tmin = _mm_max_ps(tmin, _mm_min_ps(t0, t1));
    tmax = _mm_min_ps(tmax, _mm_max_ps(t0, t1));
    t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.lo[2]), r.o4[2]), r.inv4[2]);
    t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.hi[2]), r.o4[2]), r.inv4[2]);
    tmin = _mm_max_ps(tmin, _mm_min_ps(t0, t1));
    tmax = _mm_min_ps(tmax, _mm_max_ps(t0, t1));
    _mm_storeu_ps(entry, tmin);
    return _mm_movemask_ps(_mm_cmple_ps(tmin, tmax));
#else
    int mask = 0;
    for (int c = 0; c < 4; c++) {
        float tmin = tLow, tmax = tHigh;
        for (int k = 0; k < 3; k++) {
            float t0 = (n.lo[k][c] - r.of[k]) * r.inv[k];
            float t1 = (n.hi[k][c] - r.of[k]) * r.inv[k];
            float tn = t0 < t1 ? t0 : t1, tf = t0 < t1 ? t1 : t0;
            tmin = tn > tmin ? tn : tmin;
            tmax = tf < tmax ? tf : tmax;
        }
        entry[c] = tmin;
        mask |= tmin <= tmax ? 1 << c : 0;
    }
    return mask;
#endif
}

// ---- Building ----

struct BuildItem {
    double lo[3], hi[3], c[3];
    int prim;
};

double accArea(const double lo[3], const double hi[3]) {
    double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
    return x * y + y * z + z * x;
}

void accGrow(double lo[3], double hi[3], const double plo[3], const double phi[3]) {
    for (int k = 0; k < 3; k++) {
        lo[k] = std::min(lo[k], plo[k]);
        hi[k] = std::max(hi[k], phi[k]);
    }
}

void accSortAxis(std::vector<BuildItem> &items, int begin, int end, int axis) {
    std::sort(items.begin() + begin, items.begin() + end,
              [axis](const BuildItem &a, const BuildItem &b) {
                  return a.c[axis] < b.c[axis] || (a.c[axis] == b.c[axis] && a.prim < b.prim);
              });
}

// Builds the subtree over items[begin, end): inner nodes are appended to nodes (children
// after their parent), leaf prims to order. Splits where the surface-area cost is least.
// Returns the subtree's child code, with its object count in *count and its box in lo, hi.
int accBuildSubtree(std::vector<BuildItem> &items, int begin, int end,
                    std::vector<AccBinNode> &nodes, std::vector<int> &order, int *count,
                    double lo[3], double hi[3]) {
    for (int k = 0; k < 3; k++)
        lo[k] = HUGE_VAL, hi[k] = -HUGE_VAL;
    for (int i = begin; i < end; i++)
        accGrow(lo, hi, items[i].lo, items[i].hi);
    int n = end - begin;
    double area = accArea(lo, hi);
    double bestCost = HUGE_VAL;
    int bestAxis = -1, bestSplit = 0;
    if (n > 1) {
        std::vector<double> rightArea((size_t)n + 1);
        for (int axis = 0; axis < 3; axis++) {
            accSortAxis(items, begin, end, axis);
            double rlo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
            double rhi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (int i = n - 1; i >= 1; i--) {
                accGrow(rlo, rhi, items[begin + i].lo, items[begin + i].hi);
                rightArea[i] = accArea(rlo, rhi);
            }
            double llo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
            double lhi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (int i = 1; i < n; i++) {
                accGrow(llo, lhi, items[begin + i - 1].lo, items[begin + i - 1].hi);
                double weighted = accArea(llo, lhi) * i + rightArea[i] * (n - i);
                double cost =
                    ACC_COST_NODE + ACC_COST_OBJECT * (area > 0.0 ? weighted / area : (double)n);
                if (cost < bestCost)
                    bestCost = cost, bestAxis = axis, bestSplit = i;
            }
        }
    }
    if (n == 1 || (n <= ACC_MAX_LEAF && ACC_COST_OBJECT * n <= bestCost)) {
        int first = (int)order.size();
        for (int i = begin; i < end; i++)
            order.push_back(items[i].prim);
        *count = n;
        return ~first;
    }
    accSortAxis(items, begin, end, bestAxis);
    int self = (int)nodes.size();
    nodes.push_back(AccBinNode{});
    int mid = begin + bestSplit;
    for (int c = 0; c < 2; c++) {
        double clo[3], chi[3];
        int childCount = 0;
        int code = c == 0 ? accBuildSubtree(items, begin, mid, nodes, order, &childCount, clo, chi)
                          : accBuildSubtree(items, mid, end, nodes, order, &childCount, clo, chi);
        AccBinNode &node = nodes[(size_t)self];
        node.child[c] = code;
        node.count[c] = childCount;
        for (int k = 0; k < 3; k++)
            node.lo[k][c] = clo[k], node.hi[k][c] = chi[k];
    }
    *count = 0;
    return self;
}

// One child while collapsing: its code and count as in the binary tree, and its box.
struct AccSlot {
    int code, count;
    double lo[3], hi[3];
};

// Appends the four-wide node for the binary inner node `code` (and those below it) to out,
// its boxes widened by `pad` and rounded outwards to single precision; returns its index.
// Each node takes its children's children, the largest boxes first, until it has four.
int accCollapse(const std::vector<AccBinNode> &bin, int code, double pad,
                std::vector<AccNode> &out) {
    AccSlot slots[4];
    int n = 0;
    auto take = [&](int node) {
        for (int c = 0; c < 2; c++) {
            AccSlot &s = slots[n++];
            s.code = bin[(size_t)node].child[c], s.count = bin[(size_t)node].count[c];
            for (int k = 0; k < 3; k++)
                s.lo[k] = bin[(size_t)node].lo[k][c], s.hi[k] = bin[(size_t)node].hi[k][c];
        }
    };
    take(code);
    while (n < 4) {
        int widest = -1;
        double widestArea = -1.0;
        for (int i = 0; i < n; i++)
            if (slots[i].count == 0 && slots[i].code >= 0 &&
                accArea(slots[i].lo, slots[i].hi) > widestArea)
                widest = i, widestArea = accArea(slots[i].lo, slots[i].hi);
        if (widest < 0)
            break;
        int node = slots[widest].code;
        slots[widest] = slots[--n];
        take(node);
    }
    int self = (int)out.size();
    out.push_back(AccNode{});
    for (int c = 0; c < 4; c++) {
        int childCode = ~0, childCount = 0;
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
        if (c < n && (slots[c].count > 0 || slots[c].code >= 0)) {
            childCount = slots[c].count;
            childCode = childCount > 0 ? slots[c].code : accCollapse(bin, slots[c].code, pad, out);
            for (int k = 0; k < 3; k++) {
                lo[k] = accFloatDown(slots[c].lo[k] - pad);
                hi[k] = accFloatUp(slots[c].hi[k] + pad);
            }
        }
        AccNode &node = out[(size_t)self];
        node.child[c] = childCode, node.count[c] = childCount;
        for (int k = 0; k < 3; k++)
            node.lo[k][c] = lo[k], node.hi[k][c] = hi[k];
    }
    return self;
}

void accSet(double out[3], Vector v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

bool accFiniteVec(Vector v) { return accFinite(v.x) && accFinite(v.y) && accFinite(v.z); }

// The raw extent of an object (no padding); false when its data is not finite.
bool accRawBounds(const Object *obj, double lo[3], double hi[3]) {
    switch (obj->kind) {
    case OBJ_SPHERE: {
        const Sphere *s = (const Sphere *)obj->data;
        if (!accFiniteVec(s->center) || !accFinite(s->radius))
            return false;
        double r = std::fabs(s->radius), c[3];
        accSet(c, s->center);
        for (int k = 0; k < 3; k++)
            lo[k] = c[k] - r, hi[k] = c[k] + r;
        return true;
    }
    case OBJ_TRIANGLE: {
        const Triangle *t = (const Triangle *)obj->data;
        if (!accFiniteVec(t->vertex0) || !accFiniteVec(t->vertex1) || !accFiniteVec(t->vertex2))
            return false;
        double v[3][3];
        accSet(v[0], t->vertex0), accSet(v[1], t->vertex1), accSet(v[2], t->vertex2);
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(v[0][k], std::min(v[1][k], v[2][k]));
            hi[k] = std::max(v[0][k], std::max(v[1][k], v[2][k]));
        }
        return true;
    }
    case OBJ_BOX: {
        const Box *b = (const Box *)obj->data;
        if (!accFiniteVec(b->minCorner) || !accFiniteVec(b->maxCorner))
            return false;
        double a[3], c[3];
        accSet(a, b->minCorner), accSet(c, b->maxCorner);
        for (int k = 0; k < 3; k++)
            lo[k] = std::min(a[k], c[k]), hi[k] = std::max(a[k], c[k]);
        return true;
    }
    default:
        return true; // never hit; left out of the tree
    }
}

// Largest coordinate the bounds are computed for; beyond it the scene keeps the scan.
constexpr double ACC_MAX_COORDINATE = 1e30;

Accel *accBuild(const Scene *scene) {
    int count = sceGetObjectCount(scene);
    // The scene's extent, with the camera's eye; origins may lie within eight times
    // that extent around it.
    double ulo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, uhi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < count; i++) {
        double lo[3], hi[3];
        const Object *obj = scene->objects[i];
        if (!accRawBounds(obj, lo, hi))
            return nullptr;
        if (obj->kind == OBJ_SPHERE || obj->kind == OBJ_TRIANGLE || obj->kind == OBJ_BOX)
            accGrow(ulo, uhi, lo, hi);
    }
    if (scene->camera && accFiniteVec(scene->camera->eye)) {
        double e[3];
        accSet(e, scene->camera->eye);
        accGrow(ulo, uhi, e, e);
    }
    if (!(ulo[0] <= uhi[0])) // nothing to bound: any finite box will do
        for (int k = 0; k < 3; k++)
            ulo[k] = uhi[k] = 0.0;
    double extent = 0.0;
    for (int k = 0; k < 3; k++)
        extent = std::max(extent, uhi[k] - ulo[k]);
    double widen = 8.0 * extent + 1.0;
    double olo[3], ohi[3], maxAbs = 0.0, diag2 = 0.0;
    for (int k = 0; k < 3; k++) {
        olo[k] = ulo[k] - widen, ohi[k] = uhi[k] + widen;
        maxAbs = std::max(maxAbs, std::max(std::fabs(olo[k]), std::fabs(ohi[k])));
        diag2 += (ohi[k] - olo[k]) * (ohi[k] - olo[k]);
    }
    if (!(maxAbs < ACC_MAX_COORDINATE))
        return nullptr;
    double diag = std::sqrt(diag2);
    // Room for the rounding of hit points and of the slab test, relative to the sizes.
    double pad = 1e-9 * (maxAbs + diag) + 1e-300;

    // Each object's exact data and padded box.
    std::vector<AccPrim> prims;
    std::vector<BuildItem> items, byPrim;
    std::vector<double> reaches;
    prims.reserve((size_t)count);
    items.reserve((size_t)count);
    for (int i = 0; i < count; i++) {
        const Object *obj = scene->objects[i];
        AccPrim p{};
        double reach = 0.0; // a triangle's: how far its hits may lie from it
        p.kind = obj->kind;
        p.index = i;
        BuildItem it{};
        if (obj->kind == OBJ_SPHERE) {
            const Sphere *s = (const Sphere *)obj->data;
            accSet(p.s.sph.c, s->center);
            p.s.sph.rr = s->radius * s->radius;
            double r = std::fabs(s->radius);
            double reach2 = r * r + 0.00025 / ACC_MIN_DD + 1e-11 * (2.0 * diag2 + r * r);
            double sphereReach = std::sqrt(reach2) * (1.0 + 1e-9) + pad;
            for (int k = 0; k < 3; k++)
                it.lo[k] = p.s.sph.c[k] - sphereReach, it.hi[k] = p.s.sph.c[k] + sphereReach;
        } else if (obj->kind == OBJ_TRIANGLE) {
            const Triangle *t = (const Triangle *)obj->data;
            // The same values objIntersect forms, by the same operations.
            Vector e1 = vecSub(t->vertex1, t->vertex0);
            Vector e2 = vecSub(t->vertex2, t->vertex1);
            Vector n = vecCross(e1, e2);
            Vector e3 = vecSub(t->vertex0, t->vertex2);
            Vector nn = vecNormalize(n);
            double nlen = vecLength(n);
            if (!(nlen >= ACC_MIN_TRIANGLE_NORMAL))
                continue; // never passes the d.n <= -0.001 test
            accSet(p.s.tri.v0, t->vertex0), accSet(p.s.tri.v1, t->vertex1);
            accSet(p.s.tri.v2, t->vertex2);
            accSet(p.s.tri.e1, e1), accSet(p.s.tri.e2, e2), accSet(p.s.tri.e3, e3);
            accSet(p.s.tri.n, n), accSet(p.s.tri.nn, nn);
            double edge = std::max(vecLength(e1), std::max(vecLength(e2), vecLength(e3)));
            double slack = 1e-12 * edge * edge / nlen;
            if (!(slack <= 1e-3))
                return nullptr; // a sliver too thin to bound safely
            double tpad = slack * (3.0 * maxAbs + 3.0 * diag + edge) + pad;
            reach = tpad;
            accRawBounds(obj, it.lo, it.hi);
            for (int k = 0; k < 3; k++)
                it.lo[k] -= tpad, it.hi[k] += tpad;
        } else if (obj->kind == OBJ_BOX) {
            const Box *b = (const Box *)obj->data;
            accSet(p.s.box.lo, b->minCorner), accSet(p.s.box.hi, b->maxCorner);
            accRawBounds(obj, it.lo, it.hi);
            for (int k = 0; k < 3; k++)
                it.lo[k] -= pad, it.hi[k] += pad;
        } else {
            continue; // unknown kinds always miss
        }
        for (int k = 0; k < 3; k++)
            it.c[k] = 0.5 * it.lo[k] + 0.5 * it.hi[k];
        it.prim = (int)prims.size();
        reaches.push_back(reach);
        byPrim.push_back(it);
        prims.push_back(p);
        items.push_back(it);
    }

    // The binary tree and the prims in leaf order, then the four-wide tree. Its boxes
    // get a further pad for the single-precision slab test: the origin, 1 / d and each
    // step rounded to float move a slab distance by a few float ulps of the coordinates.
    std::vector<AccBinNode> bin;
    std::vector<AccNode> nodes;
    std::vector<int> order;
    bin.reserve(items.size() + 1);
    if (!items.empty()) {
        int rootCount = 0;
        double lo[3], hi[3];
        int root = accBuildSubtree(items, 0, (int)items.size(), bin, order, &rootCount, lo, hi);
        if (root < 0) {
            // A single leaf: an inner node above it, its other child an empty leaf at
            // infinity.
            AccBinNode top{};
            top.child[0] = root, top.count[0] = rootCount;
            top.child[1] = ~0, top.count[1] = 0;
            for (int k = 0; k < 3; k++) {
                top.lo[k][0] = lo[k], top.hi[k][0] = hi[k];
                top.lo[k][1] = top.hi[k][1] = HUGE_VAL;
            }
            bin.push_back(top);
            root = (int)bin.size() - 1;
        }
        accCollapse(bin, root, 8e-6 * (maxAbs + diag), nodes);
    }

    Accel *acc = new (std::nothrow) Accel{};
    if (!acc)
        return nullptr;
    acc->nodeCount = (int)nodes.size();
    acc->primCount = (int)order.size();
    acc->nodes = acc->nodeCount ? new (std::nothrow) AccNode[(size_t)acc->nodeCount] : nullptr;
    acc->prims = acc->primCount ? new (std::nothrow) AccPrim[(size_t)acc->primCount] : nullptr;
    acc->boxes = acc->primCount ? new (std::nothrow) double[(size_t)acc->primCount][6] : nullptr;
    acc->reaches = acc->primCount ? new (std::nothrow) double[(size_t)acc->primCount] : nullptr;
    acc->byObject = acc->primCount ? new (std::nothrow) int[(size_t)acc->primCount] : nullptr;
    if ((acc->nodeCount && !acc->nodes) ||
        (acc->primCount && (!acc->prims || !acc->boxes || !acc->reaches || !acc->byObject))) {
        sceAccelRelease(acc);
        return nullptr;
    }
    for (int i = 0; i < acc->nodeCount; i++)
        acc->nodes[i] = nodes[(size_t)i];
    for (int i = 0; i < acc->primCount; i++)
        acc->prims[i] = prims[(size_t)order[(size_t)i]];
    for (int i = 0; i < acc->primCount; i++) {
        const BuildItem &it = byPrim[(size_t)order[(size_t)i]];
        for (int k = 0; k < 3; k++)
            acc->boxes[i][k] = it.lo[k], acc->boxes[i][3 + k] = it.hi[k];
        acc->reaches[i] = reaches[(size_t)order[(size_t)i]];
        acc->byObject[i] = i;
    }
    std::sort(acc->byObject, acc->byObject + acc->primCount,
              [acc](int a, int b) { return acc->prims[a].index < acc->prims[b].index; });
    for (int k = 0; k < 3; k++)
        acc->originLo[k] = olo[k], acc->originHi[k] = ohi[k];
    return acc;
}

} // namespace

void sceAccelRelease(void *accel) {
    Accel *acc = (Accel *)accel;
    if (!acc)
        return;
    delete[] acc->nodes;
    delete[] acc->prims;
    delete[] acc->boxes;
    delete[] acc->reaches;
    delete[] acc->byObject;
    delete acc;
}

int sceBuildAccel(Scene *scene) {
    if (!scene)
        return 0;
    if (scene->accel && scene->accelRelease == sceAccelRelease)
        return 1;
    Accel *acc = nullptr;
    try {
        acc = accBuild(scene);
    } catch (const std::bad_alloc &) {
        acc = nullptr;
    }
    if (!acc)
        return 0;
    if (scene->accel && scene->accelRelease)
        scene->accelRelease(scene->accel);
    scene->accel = acc;
    scene->accelRelease = sceAccelRelease;
    return 1;
}

uint64_t sceAccelTakeFallbackCount() {
    uint64_t n = accFallbacks;
    accFallbacks = 0;
    return n;
}

void sceAccelCountFallback() { accFallbacks++; }

double sceAccelNearestHit(const void *accel, const Scene *scene, Vector o, Vector d, Object **hit) {
    const Accel *acc = (const Accel *)accel;
    AccRay r;
    if (!accPrepare(acc, o, d, &r)) {
        accFallbacks++;
        return sceNearestHitScan(scene, o, d, hit);
    }
    double best = SCE_NO_HIT;
    float bestUp = HUGE_VALF; // best rounded up, for the slab tests
    int bestIndex = -1;
    if (acc->nodeCount == 0)
        return best;
    // Children waiting, with the distance at which the ray enters them; the nearest on top.
    struct Pending {
        int code, count;
        float entry;
    } stack[ACC_STACK];
    int sp = 0;
    Pending cur{0, 0, 0.0f};
    for (;;) {
        if (cur.count > 0) {
            // A leaf. Ties go to the earlier object of the table, as in the scan.
            for (int i = ~cur.code, end = ~cur.code + cur.count; i < end; i++) {
                const AccPrim &p = acc->prims[i];
                double t = accHit(p, r, 0.0, best);
                if (t > 0.0 && (t < best || (t == best && p.index < bestIndex))) {
                    best = t;
                    bestIndex = p.index;
                    bestUp = accFloatUp(best);
                }
            }
        } else if (cur.code >= 0) {
            // An inner node: on to the nearest child it meets, the others waiting, the
            // farthest lowest.
            const AccNode &n = acc->nodes[cur.code];
            float entry[4];
            int mask = accSlab4(n, r, 0.0f, bestUp, entry);
            if (mask && !(mask & (mask - 1))) {
                // One child met (the usual case): straight on to it.
                int c = __builtin_ctz((unsigned)mask);
                cur = Pending{n.child[c], n.count[c], entry[c]};
                continue;
            }
            if (mask) {
                Pending met[4];
                int m = 0;
                for (int c = 0; c < 4; c++) {
                    if (!(mask & (1 << c)))
                        continue;
                    Pending p{n.child[c], n.count[c], entry[c]};
                    int j = m++;
                    while (j > 0 && met[j - 1].entry < p.entry) {
                        met[j] = met[j - 1];
                        j--;
                    }
                    met[j] = p;
                }
                for (int j = 0; j < m - 1; j++)
                    stack[sp++] = met[j];
                cur = met[m - 1];
                continue;
            }
        }
        // The next waiting child the ray enters no farther than the best hit so far.
        do {
            if (sp == 0)
                goto done;
            cur = stack[--sp];
        } while (cur.entry > best);
    }
done:
    if (bestIndex >= 0)
        *hit = scene->objects[bestIndex];
    return best;
}

int sceAccelEntryCount(const Scene *scene) {
    if (!scene || !scene->accel || scene->accelRelease != sceAccelRelease)
        return 0;
    return ((const Accel *)scene->accel)->primCount;
}

double sceAccelNearestHitAmong(const Scene *scene, Vector o, Vector d, const int *entries,
                               int count, Object **hit) {
    const Accel *acc = (const Accel *)scene->accel;
    AccRay r;
    if (!accPrepare(acc, o, d, &r)) {
        accFallbacks++;
        return sceNearestHitScan(scene, o, d, hit);
    }
    double best = SCE_NO_HIT;
    int bestIndex = -1;
    for (int k = 0; k < count; k++) {
        const AccPrim &p = acc->prims[entries[k]];
        double t = accHit(p, r, 0.0, best);
        if (t > 0.0 && (t < best || (t == best && p.index < bestIndex))) {
            best = t;
            bestIndex = p.index;
        }
    }
    if (bestIndex >= 0)
        *hit = scene->objects[bestIndex];
    return best;
}

int sceAccelInShadow(const void *accel, const Scene *scene, Vector p, Vector d,
                     Vector lightPosition) {
    const Accel *acc = (const Accel *)accel;
    AccRay r;
    if (!accPrepare(acc, p, d, &r)) {
        accFallbacks++;
        return sceInShadowScan(scene, p, d, lightPosition);
    }
    double dist = vecLength(vecSub(lightPosition, p));
    // No t lies in (0.1, dist): nothing can block (this covers a distance that is NaN).
    if (!(dist > 0.1) || acc->nodeCount == 0)
        return 0;
    const float low = accFloatDown(0.1), high = accFloatUp(dist);
    // Any blocker will do: children in plain order, leaves tested as soon as they are met.
    int stack[ACC_STACK];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const AccNode &n = acc->nodes[stack[--sp]];
        float entry[4];
        int mask = accSlab4(n, r, low, high, entry);
        for (int c = 0; c < 4; c++) {
            if (!(mask & (1 << c)))
                continue;
            int code = n.child[c], count = n.count[c];
            if (count == 0) {
                if (code >= 0)
                    stack[sp++] = code;
                continue;
            }
            for (int i = ~code, end = ~code + count; i < end; i++) {
                double t = accHit(acc->prims[i], r, 0.1, dist);
                if (t > 0.1 && t < dist)
                    return 1;
            }
        }
    }
    return 0;
}
