// math/vector.h: Vector and Matrix, the geometric values of the whole program.
// Pure functions on small values: nothing here allocates, prints or keeps state.
// Each function carries w by a fixed rule, noted above it; callers rely on those rules.
// The arithmetic order is part of the contract (pictures must match to the byte).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

struct Vector {
    double x, y, z, w;
};

// 16 doubles, column after column: row i, column j is m[4 * j + i].
struct Matrix {
    double m[16];
};

// One weighted term of vecCombine.
struct VecTerm {
    double weight;
    Vector v;
};

// (x, y, z, w) as given.
inline Vector vecMake(double x, double y, double z, double w) { return Vector{x, y, z, w}; }

// a + b in x, y, z; w is a's.
inline Vector vecAdd(Vector a, Vector b) { return Vector{a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }

// a - b in x, y, z; w is a's (the difference of two points keeps the first w, on purpose).
inline Vector vecSub(Vector a, Vector b) { return Vector{a.x - b.x, a.y - b.y, a.z - b.z, a.w}; }

// s * v in x, y, z; w is v's. Scalar first.
inline Vector vecScale(double s, Vector v) { return Vector{s * v.x, s * v.y, s * v.z, v.w}; }

// -v in x, y, z; w kept.
inline Vector vecNegate(Vector v) { return Vector{-v.x, -v.y, -v.z, v.w}; }

// sqrt(z*z + y*y + x*x), summed from z; w ignored.
inline double vecLength(Vector v) { return std::sqrt(v.z * v.z + v.y * v.y + v.x * v.x); }

// Unit length with w kept; a length of 1e-9 or less (or NaN) returns v unchanged.
inline Vector vecNormalize(Vector v) {
    double len = std::sqrt(v.z * v.z + v.y * v.y + v.x * v.x);
    if (!(len > 1e-9))
        return v;
    double inv = 1.0 / len;
    return Vector{v.x * inv, v.y * inv, v.z * inv, v.w};
}

// vecNormalize for a vector whose length is likely within a few units in the last place of 1
// (a normal made unit once already): the same result to the bit, with the square root and
// the reciprocal of the 2 x VEC_NEAR_UNIT squared lengths closest to 1 taken from a table
// (filled by the same operations) instead of formed.
constexpr int VEC_NEAR_UNIT = 64;
struct VecNearUnitTable {
    double inv[2 * VEC_NEAR_UNIT]; // 1 / sqrt(x) as vecNormalize forms it, for the x around 1
};
extern const VecNearUnitTable vecNearUnit;

inline Vector vecNormalizeNearUnit(Vector v) {
    double len2 = v.z * v.z + v.y * v.y + v.x * v.x;
    uint64_t bits;
    std::memcpy(&bits, &len2, sizeof bits);
    // The position of len2 among the doubles about 1.0 (whose bits are 0x3ff0000000000000).
    uint64_t slot = bits - (0x3ff0000000000000ull - VEC_NEAR_UNIT);
    if (slot < 2 * VEC_NEAR_UNIT) {
        double inv = vecNearUnit.inv[slot];
        return Vector{v.x * inv, v.y * inv, v.z * inv, v.w};
    }
    return vecNormalize(v);
}

// a.x*b.x + a.y*b.y + a.z*b.z; w ignored.
inline double vecDot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// a x b; w is always 1.
inline Vector vecCross(Vector a, Vector b) {
    return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0};
}

// Component of a along b, w of b. A zero-length b divides by zero (callers pass normals).
inline Vector vecProject(Vector a, Vector b) {
    double k = vecDot(a, b) / vecDot(b, b);
    return Vector{k * b.x, k * b.y, k * b.z, b.w};
}

// Mirror image of a about the line of b: (p - a) + p with p = vecProject(a, b); w of b.
inline Vector vecReflect(Vector a, Vector b) {
    Vector p = vecProject(a, b);
    Vector d = vecSub(p, a);
    return vecAdd(d, p);
}

// Sum of weight * v over the terms in order, starting from (0, 0, 0); w is always 1.
inline Vector vecCombine(std::initializer_list<VecTerm> terms) {
    Vector result{0.0, 0.0, 0.0, 1.0};
    for (const VecTerm &t : terms) {
        result.x += t.weight * t.v.x;
        result.y += t.weight * t.v.y;
        result.z += t.weight * t.v.z;
    }
    return result;
}

// Refracts the incident direction a at a surface with normal b (on the incoming side),
// from index ni into index nt. Total internal reflection (sinT > 1) returns the unit
// direction along the surface, with w of b; otherwise the result has w = 1.
Vector vecRefract(Vector a, Vector b, double ni, double nt);

// Stores (float)x, (float)y, (float)z, (float)w into out[0..3].
inline void vecToFloat4(Vector v, float *out) {
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
    out[3] = (float)v.w;
}

// A copy of the Vector stored at p (the start of a camera or light record).
inline Vector vecCopy(const Vector *p) { return *p; }

// M * v over all four components.
inline Vector mtxTransform(const Matrix &M, Vector v) {
    const double *m = M.m;
    return Vector{m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                  m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                  m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                  m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// Right-handed rotation by angle degrees about axis (through the origin). An axis shorter
// than 1e-9 gives the identity; exactly 1e-9 does not.
Matrix mtxRotation(double angle, Vector axis);
