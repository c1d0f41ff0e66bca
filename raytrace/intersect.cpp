// raytrace/intersect.cpp: where a ray meets one object, and the straight scans over the
// object table in table order. Calls nothing above it: the hierarchy and the scene's queries
// (raytrace/accel.cpp, raytrace/visibility.cpp) call in here.
#include "raytrace/intersect.h"

#include <cmath>

static double objIntersectSphere(const Sphere *s, Vector o, Vector d) {
    Vector oc = vecSub(o, s->center);
    double a = vecDot(d, d);
    // A zero direction meets nothing (and would divide by zero below).
    if (!(a > 0.0))
        return -1.0;
    double b = 2.0 * vecDot(d, oc);
    double k = vecDot(oc, oc);
    double disc = b * b - 4.0 * a * (k - s->radius * s->radius);
    // A tangent: the single root.
    if (std::fabs(disc) <= 0.001)
        return -b / (2.0 * a);
    // No real root: a miss.
    if (disc < -0.001)
        return -1.0;
    // The near root, even when negative: from inside, a sphere is not seen.
    double sq = std::sqrt(disc);
    double t1 = (sq - b) / (2.0 * a);
    double t2 = (-b - sq) / (2.0 * a);
    return t1 < t2 ? t1 : t2;
}

static double objIntersectTriangle(const Triangle *tr, Vector o, Vector d) {
    // The front normal, not normalised.
    Vector e1 = vecSub(tr->vertex1, tr->vertex0);
    Vector e2 = vecSub(tr->vertex2, tr->vertex1);
    Vector n = vecCross(e1, e2);
    // Parallel or from the back side (stricter for small triangles: n is not unit).
    double den = vecDot(d, n);
    if (den > -0.001)
        return -1.0;
    // The plane's hit, then the cross products of the edge tests.
    double t = vecDot(vecSub(tr->vertex0, o), n) / den;
    Vector P = vecAdd(o, vecScale(t, d));
    Vector e3 = vecSub(tr->vertex0, tr->vertex2);
    Vector c0 = vecCross(e1, vecSub(P, tr->vertex0));
    Vector c1 = vecCross(e2, vecSub(P, tr->vertex1));
    Vector c2 = vecCross(e3, vecSub(P, tr->vertex2));
    Vector nn = vecNormalize(n);
    // Strictly inside: points on an edge or a vertex are outside.
    if (0.5 * vecDot(nn, c0) > 0.0 && 0.5 * vecDot(nn, c1) > 0.0 && 0.5 * vecDot(nn, c2) > 0.0)
        return t;
    return -1.0;
}

static double objIntersectBox(const Box *bx, Vector o, Vector d) {
    Vector lo = bx->minCorner, hi = bx->maxCorner;
    // Only the face turned towards the ray on each axis, x then y then z; bounds inclusive.
    if (d.x > 0.001 || -d.x > 0.001) {
        double plane = d.x > 0.0 ? lo.x : hi.x;
        double t = (plane - o.x) / d.x;
        double y = o.y + t * d.y, z = o.z + t * d.z;
        if (t > 0.001 && lo.y <= y && y <= hi.y && lo.z <= z && z <= hi.z)
            return t;
    }
    if (d.y > 0.001 || -d.y > 0.001) {
        double plane = d.y > 0.0 ? lo.y : hi.y;
        double t = (plane - o.y) / d.y;
        double x = o.x + t * d.x, z = o.z + t * d.z;
        if (t > 0.001 && lo.x <= x && x <= hi.x && lo.z <= z && z <= hi.z)
            return t;
    }
    if (d.z > 0.001 || -d.z > 0.001) {
        double plane = d.z > 0.0 ? lo.z : hi.z;
        double t = (plane - o.z) / d.z;
        double x = o.x + t * d.x, y = o.y + t * d.y;
        if (t > 0.001 && lo.x <= x && x <= hi.x && lo.y <= y && y <= hi.y)
            return t;
    }
    // No face turned towards the ray is hit.
    return -1.0;
}

double objIntersect(const Object *obj, Vector o, Vector d) {
    switch (obj->kind) {
    case OBJ_SPHERE:
        return objIntersectSphere((const Sphere *)obj->data, o, d);
    case OBJ_TRIANGLE:
        return objIntersectTriangle((const Triangle *)obj->data, o, d);
    case OBJ_BOX:
        return objIntersectBox((const Box *)obj->data, o, d);
    default:
        return -1.0;
    }
}

double sceNearestHitScan(const Scene *scene, Vector o, Vector d, Object **hit) {
    // Strictly nearer only: ties keep the earlier object.
    double best = SCE_NO_HIT;
    int count = sceGetObjectCount(scene);
    for (int i = 0; i < count; i++) {
        Object *obj = scene->objects[i];
        double t = objIntersect(obj, o, d);
        if (t > 0.0 && t < best) {
            best = t;
            *hit = obj;
        }
    }
    return best;
}

int sceInShadowScan(const Scene *scene, Vector p, Vector d, Vector lightPosition) {
    // Any object between 0.1 and the light blocks, whatever its material.
    double dist = vecLength(vecSub(lightPosition, p));
    int count = sceGetObjectCount(scene);
    for (int i = 0; i < count; i++) {
        double t = objIntersect(scene->objects[i], p, d);
        if (t > 0.1 && t < dist)
            return 1;
    }
    return 0;
}
