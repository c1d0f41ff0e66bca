// math/vector.cpp: the two Vector and Matrix operations with more than a line or two.
#include "math/vector.h"

// The doubles on either side of 1.0 in order of their bits: each entry formed as vecNormalize
// forms its reciprocal (every such length is far above vecNormalize's 1e-9).
static VecNearUnitTable vecFillNearUnit() {
    VecNearUnitTable table;
    for (int i = 0; i < 2 * VEC_NEAR_UNIT; i++) {
        uint64_t bits = 0x3ff0000000000000ull - VEC_NEAR_UNIT + (uint64_t)i;
        double len2;
        std::memcpy(&len2, &bits, sizeof len2);
        double len = std::sqrt(len2);
        table.inv[i] = 1.0 / len;
    }
    return table;
}

const VecNearUnitTable vecNearUnit = vecFillNearUnit();

Vector vecRefract(Vector a, Vector b, double ni, double nt) {
    // u: the way back; p: the part of -a along the normal; d: the part along the surface.
    Vector u = vecNormalize(vecNegate(a));
    Vector p = vecProject(vecNegate(a), b);
    Vector d = vecSub(p, u);
    // The ratio ni / nt is formed first.
    double sinT = vecLength(d) * (ni / nt);
    Vector dn = vecNormalize(d);
    // Total internal reflection: the direction along the surface (sinT == 1 goes on).
    if (sinT > 1.0)
        return dn;
    double cosT = std::sqrt(1.0 - sinT * sinT);
    return vecCombine({{sinT, dn}, {-cosT, b}});
}

Matrix mtxRotation(double angle, Vector axis) {
    Matrix result = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len < 1e-9)
        return result;
    double rad = angle * 3.141592653589793 * 0.005555555555555556;
    double cosA = std::cos(rad), sinA = std::sin(rad), t = 1.0 - cosA;
    double x = axis.x * (1.0 / len), y = axis.y * (1.0 / len), z = axis.z * (1.0 / len);
    double *m = result.m;
    // Row i, column j lives at m[4 * j + i].
    m[0] = cosA + x * x * t;
    m[4] = x * y * t - z * sinA;
    m[8] = x * z * t + y * sinA;
    m[1] = x * y * t + z * sinA;
    m[5] = cosA + y * y * t;
    m[9] = y * z * t - x * sinA;
    m[2] = x * z * t - y * sinA;
    m[6] = y * z * t + x * sinA;
    m[10] = cosA + z * z * t;
    return result;
}
