// math/color.h: Color, an RGB intensity triple, nominally 0..1 per channel.
// Only clrAddClamped and clrScale clamp; the others pass any value through.
#pragma once

struct Color {
    double r, g, b;
};

// Clamp one channel: above 1 becomes 1, else below 0 becomes 0. NaN stays NaN.
inline double clrClampChannel(double v) {
    if (v > 1.0)
        return 1.0;
    if (v < 0.0)
        return 0.0;
    return v;
}

// a + b per channel, each clamped to [0, 1].
inline Color clrAddClamped(Color a, Color b) {
    return Color{clrClampChannel(a.r + b.r), clrClampChannel(a.g + b.g),
                 clrClampChannel(a.b + b.b)};
}

// a + b per channel, unclamped.
inline Color clrAdd(Color a, Color b) { return Color{a.r + b.r, a.g + b.g, a.b + b.b}; }

// s * q per channel, each clamped to [0, 1]. Scalar first.
inline Color clrScale(double s, Color q) {
    return Color{clrClampChannel(s * q.r), clrClampChannel(s * q.g), clrClampChannel(s * q.b)};
}

// Channel-wise product, unclamped.
inline Color clrModulate(Color a, Color b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b}; }

// A 0..255 colour as 0..1 (times the double nearest 1/255), unclamped.
inline Color clrFrom255(double r, double g, double b) {
    const double k = 0.00392156862745098;
    return Color{r * k, g * k, b * k};
}

// Stores (float)r, (float)g, (float)b and 1 into out[0..3].
inline void clrToFloat4(Color q, float *out) {
    out[0] = (float)q.r;
    out[1] = (float)q.g;
    out[2] = (float)q.b;
    out[3] = 1.0f;
}
