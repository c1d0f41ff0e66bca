// Colour arithmetic: which operations clamp and which do not.
#include <gtest/gtest.h>

#include "math/color.h"

namespace {

// With the default tol of 0 each channel must match exactly.
void expectColor(Color c, double r, double g, double b, double tol = 0.0) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
}

TEST(Color, ClampingAndNot) {
    Color a{0.7, 0.2, -0.5}, b{0.6, 0.2, 0.1};
    // 0.7 + 0.6 = 1.3 is cut to 1, and -0.5 + 0.1 = -0.4 is raised to 0.
    expectColor(clrAddClamped(a, b), 1, 0.4, 0, 1e-15);
    expectColor(clrAdd(a, b), 1.3, 0.4, -0.4, 1e-15);
    expectColor(clrScale(2, Color{0.3, 0.6, -0.1}), 0.6, 1, 0);
    expectColor(clrScale(-1, Color{0.3, 0.6, 0.0}), 0, 0, 0);
    // 1 * 3 stays 3, as products are not clamped.
    expectColor(clrModulate(Color{2, 0.5, 1}, Color{0.5, 0.5, 3}), 1, 0.25, 3);
    expectColor(clrFrom255(255, 0, 510), 1, 0, 2, 1e-15);
    // Must equal this product to the last bit, not just lie near 1.
    EXPECT_EQ(clrFrom255(255, 0, 0).r, 255 * 0.00392156862745098);
}

TEST(Color, ToFloat4) {
    float f[4];
    clrToFloat4(Color{0.5, 0.25, 1}, f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.25f);
    EXPECT_EQ(f[2], 1.0f);
    // The fourth float, given no channel above, must be 1.
    EXPECT_EQ(f[3], 1.0f);
}

} // namespace
