// Tests for the shading's shortcut without a specular colour: the specular term is then a
// signed zero, and rayShade leaves out pow where the factor cannot change that zero's sign.
// Its colours must be those of the term worked out in full, to the bit (signed zeros
// included), for every kind of R.V: positive, negative, zero of either sign, not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raytrace/tracer.h"
#include "tests/scene_util.h"

namespace {

// The shaded colour of a lit plane as the shading's steps give it with the specular term in
// full: ambient, then the one light's diffuse plus its specular term pow(R.V, n) times
// clrModulate(light, specular).
Color shadeInFull(Color S, Color Sp, double n, Color ambient, Color Lc, Vector P, Vector Nn,
                  Vector viewer, Vector Lp) {
    Color col = clrModulate(S, ambient);
    Vector V = vecNormalize(vecSub(viewer, P));
    Vector L = vecNormalize(vecSub(Lp, P));
    Vector R = vecReflect(L, Nn);
    if (vecDot(L, Nn) <= 0.0)
        return col;
    Color d = clrScale(vecDot(Nn, L), clrModulate(Lc, S));
    double f = std::pow(vecDot(R, V), n);
    if (!std::isfinite(f))
        f = 0.0;
    Color s = clrScale(f, clrModulate(Lc, Sp));
    return clrAddClamped(col, clrAddClamped(d, s));
}

bool sameBits(Color a, Color b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ShadeSpecular, BlackSpecularGivesTheFullTermsBits) {
    // Light colours with zero and negative channels make zeros of both signs; diffuse colours
    // with zero and negative channels make a diffuse term of +0 or -0 to add them to.
    const Color lights[] = {{1, 1, 1}, {0, 0.5, -0.25}, {-1, 0, 2}};
    const Color surfaces[] = {{0.8, 0.3, 0.2}, {0, -0.5, 0.0}, {-0.0, 0.25, -1}};
    // Odd and even integers (2^53 - 1 is the largest odd one), fractions, huge and not finite.
    const double shininess[] = {1,    2,    3,   100000, 2.5, -3, 0, -1, 9007199254740991.0,
                                1e300, -1e300, HUGE_VAL, NAN};
    const Color specular = {0, 0, 0};
    int cases = 0, negativeBase = 0;
    for (Color Lc : lights)
        for (Color S : surfaces)
            for (double n : shininess)
                // Viewers all round the point: R.V of every sign, and exactly zero.
                for (int k = 0; k < 16; k++) {
                    double a = k * 3.141592653589793 / 8;
                    Vector viewer = P3(3 * std::cos(a), 0.0, 3 * std::sin(a) + 0.001 * k);
                    Vector Lp = P3(-2, 0, 2);
                    Scene *s = sceCreate();
                    s->ambient = Color{0.1, -0.1, 0.0};
                    s->materials[s->materialCount++] =
                        mtlCreate(nullptr, nullptr, S, specular, n, 0.0, 1, 1);
                    s->objects[s->objectCount++] =
                        objCreateBox(0, P3(-5, -5, -1), P3(5, 5, 0), 0, 0);
                    s->lights[s->lightCount++] = lgtCreate(Lp, Lc);
                    Vector P = P3(0.25, 0.5, 0), Nn = P3(0, 0, 1);
                    Color got = rayShade(s, viewer, vecSub(P, viewer), s->objects[0], P, Nn, 6);
                    Color want = shadeInFull(S, specular, n, s->ambient, Lc, P, Nn, viewer, Lp);
                    EXPECT_TRUE(sameBits(got, want))
                        << "n " << n << " viewer " << viewer.x << "," << viewer.z;
                    Vector V = vecNormalize(vecSub(viewer, P));
                    Vector L = vecNormalize(vecSub(Lp, P));
                    negativeBase += std::signbit(vecDot(vecReflect(L, Nn), V));
                    cases++;
                    sceDestroy(s);
                }
    EXPECT_GT(negativeBase, 0);
    EXPECT_GT(cases, 100);
}

} // namespace
