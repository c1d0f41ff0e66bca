// Vector and Matrix operations: the w rules, the guards and the fixed results callers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/vector.h"

namespace {

void expectVector(Vector v, double x, double y, double z, double w, double tol = 0.0) {
    if (tol == 0.0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tol);
        EXPECT_NEAR(v.y, y, tol);
        EXPECT_NEAR(v.z, z, tol);
    }
    EXPECT_EQ(v.w, w);
}

TEST(Vector, WRules) {
    Vector a = vecMake(1, 2, 3, 1), b = vecMake(1, 1, 1, 5);
    expectVector(vecAdd(a, b), 2, 3, 4, 1);    // w of a, never summed
    expectVector(vecSub(a, b), 0, 1, 2, 1);    // the first operand's w
    expectVector(vecScale(2, b), 2, 2, 2, 5);  // w of v
    expectVector(vecNegate(b), -1, -1, -1, 5); // w kept
    expectVector(vecCross(vecMake(1, 0, 0, 0), vecMake(0, 1, 0, 0)), 0, 0, 1, 1);
    expectVector(vecReflect(vecMake(1, 1, 0, 0), vecMake(0, 1, 0, 1)), -1, 1, 0, 1);
    expectVector(vecProject(vecMake(3, 4, 0, 9), vecMake(0, 2, 0, 7)), 0, 4, 0, 7);
}

TEST(Vector, Normalize) {
    expectVector(vecNormalize(vecMake(0, 0, 0, 1)), 0, 0, 0, 1);
    expectVector(vecNormalize(vecMake(3, 0, 4, 7)), 0.6, 0, 0.8, 7, 1e-15);
    // Exactly 1e-9 long is not normalised; NaN passes through unchanged.
    expectVector(vecNormalize(vecMake(1e-9, 0, 0, 2)), 1e-9, 0, 0, 2);
    Vector n = vecNormalize(vecMake(NAN, 1, 0, 3));
    EXPECT_TRUE(std::isnan(n.x));
    EXPECT_EQ(n.y, 1);
    // One reciprocal, then three products (not three divisions).
    Vector v = vecMake(1, 2, 3, 0);
    double inv = 1.0 / std::sqrt(3.0 * 3.0 + 2.0 * 2.0 + 1.0 * 1.0);
    expectVector(vecNormalize(v), 1 * inv, 2 * inv, 3 * inv, 0);
}

TEST(Vector, NormalizeNearUnitIsNormalizeToTheBit) {
    // Every vector along an axis whose squared length is one of the doubles about 1 (the
    // table's and those just past its ends), then vectors near unit length in all directions,
    // and ones far from it (the formula's own path).
    auto same = [](Vector a, Vector b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const uint64_t one = 0x3ff0000000000000ull;
    for (int64_t k = -2 * VEC_NEAR_UNIT; k <= 2 * VEC_NEAR_UNIT; k++) {
        uint64_t bits = one + k;
        double len2;
        std::memcpy(&len2, &bits, sizeof len2);
        Vector v = vecMake(std::sqrt(len2), 0, 0, 3);
        EXPECT_TRUE(same(vecNormalizeNearUnit(v), vecNormalize(v))) << k;
    }
    uint32_t state = 7;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0 * 2.0 - 1.0;
    };
    int nearOne = 0;
    for (int i = 0; i < 20000; i++) {
        Vector v = vecNormalize(vecMake(next(), next(), next(), 1));
        if (i % 4 == 3)
            v = vecScale(1.0 + next(), v);
        double len2 = v.z * v.z + v.y * v.y + v.x * v.x;
        nearOne += std::fabs(len2 - 1.0) < 1e-14;
        EXPECT_TRUE(same(vecNormalizeNearUnit(v), vecNormalize(v))) << i;
    }
    EXPECT_GT(nearOne, 10000);
    // The guards: zero, NaN and 1e-9 come back unchanged, as from vecNormalize.
    for (Vector v : {vecMake(0, 0, 0, 1), vecMake(1e-9, 0, 0, 2), vecMake(NAN, 1, 0, 3)}) {
        Vector a = vecNormalizeNearUnit(v), b = vecNormalize(v);
        EXPECT_TRUE(same(a, b) || (std::isnan(a.x) && std::isnan(b.x)));
    }
}

TEST(Vector, LengthSumsFromZ) {
    // z*z + y*y + x*x in that order: with these values the order shows in the last bit.
    Vector v = vecMake(1e-8, 1.0, 1e8, 0);
    EXPECT_EQ(vecLength(v), std::sqrt(v.z * v.z + v.y * v.y + v.x * v.x));
    EXPECT_EQ(vecDot(vecMake(1, 2, 3, 9), vecMake(4, 5, 6, 9)), 32.0);
}

TEST(Vector, Combine) {
    expectVector(vecCombine({}), 0, 0, 0, 1);
    expectVector(vecCombine({{0.5, vecMake(2, 0, 0, 7)}, {0.5, vecMake(0, 2, 0, 7)}}), 1, 1, 0, 1);
}

TEST(Vector, Refract) {
    Vector a = vecNormalize(vecMake(1, -1, 0, 0));
    Vector n = vecMake(0, 1, 0, 1);
    // Equal indices: the incident direction comes through.
    expectVector(vecRefract(a, n, 1.5, 1.5), a.x, a.y, a.z, 1, 1e-15);
    // sinT = sqrt(0.5) * 2 > 1: total internal reflection, the unit tangent with b's w.
    expectVector(vecRefract(a, vecMake(0, 1, 0, 4), 2.0, 1.0), 1, 0, 0, 4, 1e-15);
    // Normal incidence: -b up to rounding.
    expectVector(vecRefract(vecMake(0, -1, 0, 0), n, 1.0, 1.5), 0, -1, 0, 1, 1e-15);
    // Into a denser medium the ray bends toward the normal: sin 45 / 1.5.
    Vector t = vecRefract(a, n, 1.0, 1.5);
    EXPECT_NEAR(t.x, std::sqrt(0.5) / 1.5, 1e-15);
    EXPECT_LT(t.y, 0.0);
}

TEST(Matrix, Rotation) {
    Matrix id = mtxRotation(30, vecMake(0, 0, 1e-10, 0));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    expectVector(mtxTransform(id, vecMake(1, 2, 3, 4)), 1, 2, 3, 4);
    // Exactly 1e-9 long is a real axis.
    Matrix r9 = mtxRotation(90, vecMake(0, 0, 1e-9, 0));
    expectVector(mtxTransform(r9, vecMake(1, 0, 0, 1)), 0, 1, 0, 1, 1e-15);
    // Right-handed: +90 about z turns x into y; the axis length does not matter.
    Matrix r = mtxRotation(90, vecMake(0, 0, 5, 0));
    Matrix r1 = mtxRotation(90, vecMake(0, 0, 1, 0));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(r.m[i], r1.m[i]);
    expectVector(mtxTransform(r, vecMake(1, 0, 0, 1)), 0, 1, 0, 1, 1e-15);
    // Column-major: m[4] is row 0, column 1 = -z sin for a rotation about z.
    EXPECT_NEAR(r.m[4], -1.0, 1e-15);
    EXPECT_NEAR(r.m[1], 1.0, 1e-15);
}

TEST(Vector, FloatAndCopy) {
    float f[4];
    vecToFloat4(vecMake(0.5, 0.25, 1, 0), f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.25f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 0.0f);
    Vector v = vecMake(1, 2, 3, 4);
    expectVector(vecCopy(&v), 1, 2, 3, 4);
}

} // namespace
