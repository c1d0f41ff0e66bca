// image/image.cpp: the Image buffer and its pixel conversions, grey and resized copies.
#include "image/image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const double IMG_BYTE_TO_UNIT = 0.00392156862745098;

Image *imgCreate(int width, int height) {
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return nullptr;
    Image *img = (Image *)std::malloc(sizeof(Image));
    if (!img)
        return nullptr;
    size_t bytes = (size_t)width * (size_t)height * 3;
    img->pixels = (unsigned char *)std::calloc(bytes, 1);
    if (!img->pixels) {
        std::free(img);
        return nullptr;
    }
    img->width = (uint16_t)width;
    img->height = (uint16_t)height;
    return img;
}

void imgDestroy(Image *img) {
    if (!img)
        return;
    std::free(img->pixels);
    std::free(img);
}

void imgGetSize(const Image *img, int *width, int *height) {
    if (width)
        *width = img->width;
    if (height)
        *height = img->height;
}

// trunc(v * 255), low eight bits of that integer; NaN and infinities store 0.
static unsigned char imgToByte(double v) {
    // The usual case first, a product in range: converting to an integer truncates as
    // trunc does.
    double product = v * 255.0;
    if (product >= 0.0 && product < 2147483648.0)
        return (unsigned char)((long)product & 0xFF);
    double t = std::trunc(product);
    if (!std::isfinite(t))
        return 0;
    if (t >= 0.0 && t < 2147483648.0)
        return (unsigned char)((long)t & 0xFF);
    double m = std::fmod(t, 256.0); // same low bits for any integer magnitude
    if (m < 0.0)
        m += 256.0;
    return (unsigned char)(int)m;
}

int imgWrapIndex(double product, int n) {
    double t = std::trunc(product);
    if (!std::isfinite(t))
        return 0;
    double m = std::fmod(t, (double)n); // exact for integers; keeps the dividend's sign
    if (m < 0.0)
        m += n;
    return (int)m;
}

void imgSetPixel(Image *img, int x, int y, double r, double g, double b) {
    unsigned char *p = img->pixels + 3 * ((size_t)y * img->width + (size_t)x);
    p[0] = imgToByte(r);
    p[1] = imgToByte(g);
    p[2] = imgToByte(b);
}

Color imgGetPixel(const Image *img, int x, int y) {
    const unsigned char *p = img->pixels + 3 * ((size_t)y * img->width + (size_t)x);
    return Color{p[0] * IMG_BYTE_TO_UNIT, p[1] * IMG_BYTE_TO_UNIT, p[2] * IMG_BYTE_TO_UNIT};
}

Image *imgToGrey(const Image *img) {
    Image *grey = imgCreate(img->width, img->height);
    if (!grey)
        return nullptr;
    size_t n = (size_t)img->width * img->height;
    for (size_t i = 0; i < n; i++) {
        const unsigned char *s = img->pixels + 3 * i;
        // The first weight is 0.2999, on purpose: white still truncates to 255.
        double L = 0.2999 * (s[0] * IMG_BYTE_TO_UNIT) + 0.587 * (s[1] * IMG_BYTE_TO_UNIT) +
                   0.114 * (s[2] * IMG_BYTE_TO_UNIT);
        unsigned char v = imgToByte(L);
        grey->pixels[3 * i] = grey->pixels[3 * i + 1] = grey->pixels[3 * i + 2] = v;
    }
    return grey;
}

Image *imgResize(const Image *img, int width, int height) {
    Image *result = imgCreate(width, height);
    if (!result)
        return nullptr;
    long w = img->width, h = img->height;
    for (int y = 0; y < height; y++) {
        // A target of one row or column takes the source's first (no division by zero).
        long sy = height > 1 ? ((long)y * (h - 1)) / (height - 1) : 0;
        for (int x = 0; x < width; x++) {
            long sx = width > 1 ? ((long)x * (w - 1)) / (width - 1) : 0;
            // Through the 0..1 conversion and back, as the pixel travels (33 becomes 32).
            Color c = imgGetPixel(img, (int)sx, (int)sy);
            imgSetPixel(result, x, y, c.r, c.g, c.b);
        }
    }
    return result;
}
