// raytrace/surface.cpp: normals, texture coordinates, the far side of a sphere and the bump
// normal of a height image.
#include "raytrace/surface.h"

#include <cmath>

// 1/pi, as the texture mapping of spheres uses it.
static const double SURF_INV_PI = 0.3183098861837907;

// Which box face P lies on, by the 0.001 tests in their fixed order (x faces before y before
// z, the min face before the max face): 0..5, or -1 for none.
static int objBoxFace(const Box *bx, Vector P) {
    if (std::fabs(P.x - bx->minCorner.x) < 0.001)
        return 0;
    if (std::fabs(P.x - bx->maxCorner.x) < 0.001)
        return 1;
    if (std::fabs(P.y - bx->minCorner.y) < 0.001)
        return 2;
    if (std::fabs(P.y - bx->maxCorner.y) < 0.001)
        return 3;
    if (std::fabs(P.z - bx->minCorner.z) < 0.001)
        return 4;
    if (std::fabs(P.z - bx->maxCorner.z) < 0.001)
        return 5;
    return -1;
}

Vector objNormal(const Object *obj, Vector P) {
    switch (obj->kind) {
    case OBJ_SPHERE:
        return objSphereNormal((const Sphere *)obj->data, P);
    case OBJ_TRIANGLE: {
        // Not normalised (twice the area); the same everywhere on the triangle.
        const Triangle *t = (const Triangle *)obj->data;
        return vecCross(vecSub(t->vertex1, t->vertex0), vecSub(t->vertex2, t->vertex0));
    }
    case OBJ_BOX: {
        static const Vector faceNormals[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1},  {0, -1, 0, 1},
                                              {0, 1, 0, 1},  {0, 0, -1, 1}, {0, 0, 1, 1}};
        int face = objBoxFace((const Box *)obj->data, P);
        return face < 0 ? Vector{0, 0, 0, 1} : faceNormals[face];
    }
    default:
        return Vector{0, 0, 0, 1};
    }
}

static Vector objTexCoordsTriangle(const Triangle *t, Vector P) {
    // The same edges and unit normal as the intersection test.
    Vector e1 = vecSub(t->vertex1, t->vertex0);
    Vector e2 = vecSub(t->vertex2, t->vertex1);
    Vector e3 = vecSub(t->vertex0, t->vertex2);
    Vector nn = vecNormalize(vecCross(e1, e2));
    // Signed areas opposite vertex2, vertex0 and vertex1.
    double a0 = 0.5 * vecDot(nn, vecCross(e1, vecSub(P, t->vertex0)));
    double a1 = 0.5 * vecDot(nn, vecCross(e2, vecSub(P, t->vertex1)));
    double a2 = 0.5 * vecDot(nn, vecCross(e3, vecSub(P, t->vertex2)));
    // Summed in this order.
    double s = 1.0 / (a2 + a0 + a1);
    double b0 = a1 * s, b1 = a2 * s, b2 = a0 * s;
    // All four components interpolated; w is texCoord0's.
    return vecAdd(vecScale(b0, t->texCoord0),
                  vecAdd(vecScale(b1, t->texCoord1), vecScale(b2, t->texCoord2)));
}

static Vector objTexCoordsBox(const Box *bx, Vector P) {
    Vector lo = bx->minCorner, hi = bx->maxCorner;
    int face = objBoxFace(bx, P);
    double u = 0.0, v = 0.0;
    if (face == 0 || face == 1) {
        u = (P.y - lo.y) / (hi.y - lo.y);
        v = (P.z - lo.z) / (hi.z - lo.z);
    } else if (face == 2 || face == 3) {
        u = (P.z - lo.z) / (hi.z - lo.z);
        v = (P.x - lo.x) / (hi.x - lo.x);
    } else if (face == 4 || face == 5) {
        u = (P.x - lo.x) / (hi.x - lo.x);
        v = (P.y - lo.y) / (hi.y - lo.y);
    }
    return Vector{u, v, 0.0, 1.0};
}

Vector objTexCoords(const Object *obj, Vector P) {
    switch (obj->kind) {
    case OBJ_SPHERE: {
        // Six times around the z axis, three times from pole to pole.
        Vector n = objNormal(obj, P);
        double u = (std::atan2(n.y, n.x) * SURF_INV_PI + 1.0) * 3.0;
        double v = (1.0 - std::atan2(std::sqrt(n.x * n.x + n.y * n.y), n.z) * SURF_INV_PI) * 3.0;
        return Vector{u, v, 0.0, 1.0};
    }
    case OBJ_TRIANGLE:
        return objTexCoordsTriangle((const Triangle *)obj->data, P);
    case OBJ_BOX:
        return objTexCoordsBox((const Box *)obj->data, P);
    default:
        return Vector{0, 0, 0, 1};
    }
}

Vector objSphereExit(const Object *obj, Vector P, Vector D) {
    if (obj->kind != OBJ_SPHERE)
        return P;
    const Sphere *s = (const Sphere *)obj->data;
    // The sphere's quadratic along D from P.
    Vector oc = vecSub(P, s->center);
    double a = vecDot(D, D);
    double b = 2.0 * vecDot(D, oc);
    double k = vecDot(oc, oc);
    double disc = b * b - 4.0 * a * (k - s->radius * s->radius);
    double t;
    if (!(a > 0.0)) {
        // A zero direction goes nowhere.
        return P;
    } else if (std::fabs(disc) <= 0.001) {
        // A tangent: the single root.
        t = -b / (2.0 * a);
    } else if (disc > 0.001) {
        // The far root.
        double sq = std::sqrt(disc);
        double t1 = (sq - b) / (2.0 * a);
        double t2 = (-b - sq) / (2.0 * a);
        t = t1 > t2 ? t1 : t2;
    } else {
        // The ray misses the sphere (not for a P on it and D into it): it leaves where it is.
        return P;
    }
    // P's w.
    return vecAdd(P, vecScale(t, D));
}

// The height at pixel (x, y): 255 times the red value as read (not always the byte itself).
static double surfHeight(const Image *img, int x, int y) {
    return 255.0 * imgGetPixel(img, x, y).r;
}

Vector imgBumpNormal(const Image *img, Vector tc) {
    if (!img)
        return Vector{0, 0, 0, 1};
    // Wrapped like the texture lookup.
    int W, H;
    imgGetSize(img, &W, &H);
    int i = imgWrapIndex((W - 1) * tc.x, W);
    int j = imgWrapIndex((H - 1) * tc.y, H);
    // Neighbours beyond the first or last column or row read the border pixel.
    int iL = i > 0 ? i - 1 : 0, iR = i < W - 1 ? i + 1 : W - 1;
    int jD = j > 0 ? j - 1 : 0, jU = j < H - 1 ? j + 1 : H - 1;
    double hL = surfHeight(img, iL, j), hR = surfHeight(img, iR, j);
    double hD = surfHeight(img, i, jD), hU = surfHeight(img, i, jU);
    Vector left{i - 1.0, (double)j, hL, 1.0}, right{i + 1.0, (double)j, hR, 1.0};
    Vector down{(double)i, j - 1.0, hD, 1.0}, up{(double)i, j + 1.0, hU, 1.0};
    Vector tx = vecScale(0.5, vecSub(right, left));
    Vector ty = vecScale(0.5, vecSub(up, down));
    // (-0.1 (hR - hL), -0.1 (hU - hD), 0.2, 1).
    return vecScale(0.2, vecCross(tx, ty));
}
