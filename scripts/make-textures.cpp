// scripts/make-textures.cpp: draws the example scenes' TGA pictures procedurally and writes
// them with the program's own writer. Usage: brevan-textures OUTPUT_DIR
// (--help and --version answer on the console).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/file.h"
#include "image/image.h"

namespace {

typedef void (*PixelFn)(int x, int y, double *r, double *g, double *b);

// 8 x 8 cells, red and cream.
void checker(int x, int y, double *r, double *g, double *b) {
    bool odd = ((x / 8) + (y / 8)) % 2;
    *r = odd ? 0.75 : 0.95;
    *g = odd ? 0.12 : 0.92;
    *b = odd ? 0.10 : 0.85;
}

// Growth rings around a point off the picture, with a little waviness.
void wood(int x, int y, double *r, double *g, double *b) {
    double dx = x - 40.0, dy = y + 90.0;
    double d = std::sqrt(dx * dx + dy * dy) + 3.0 * std::sin(x * 0.15);
    double ring = 0.5 + 0.5 * std::sin(d * 0.55);
    *r = 0.55 + 0.25 * ring;
    *g = 0.33 + 0.17 * ring;
    *b = 0.15 + 0.08 * ring;
}

// Bricks 32 x 16 with light mortar: the grey copy makes a bump map with grooves.
void bricks(int x, int y, double *r, double *g, double *b) {
    int row = y / 16;
    int xs = x + (row % 2) * 16;
    bool mortar = (y % 16) < 2 || (xs % 32) < 2;
    double shade = 0.85 + 0.15 * std::sin(row * 1.7 + (xs / 32) * 2.3);
    *r = mortar ? 0.35 : 0.62 * shade;
    *g = mortar ? 0.33 : 0.25 * shade;
    *b = mortar ? 0.30 : 0.18 * shade;
}

// Sky: deep blue at the top, pale at the horizon, with a soft sun.
void sky(int x, int y, double *r, double *g, double *b) {
    double t = y / 127.0;
    double sx = x - 190.0, sy = y - 90.0;
    double sun = std::exp(-(sx * sx + sy * sy) / 120.0);
    *r = std::fmin(1.0, 0.85 - 0.6 * t + sun);
    *g = std::fmin(1.0, 0.90 - 0.45 * t + sun);
    *b = std::fmin(1.0, 0.98 - 0.2 * t + 0.8 * sun);
}

// Draws one picture into path; 0 with errno set when it cannot be made or written.
int drawTo(const std::string &path, int w, int h, PixelFn fn) {
    Image *img = imgCreate(w, h);
    if (!img) {
        errno = ENOMEM;
        return 0;
    }
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double r, g, b;
            fn(x, y, &r, &g, &b);
            imgSetPixel(img, x, y, r, g, b);
        }
    }
    int ok = imgWriteTGA(path.c_str(), img);
    int err = errno;
    imgDestroy(img);
    errno = err;
    return ok;
}

// The pictures drawn, each by its name in the output folder.
struct Picture {
    const char *name;
    int width, height;
    PixelFn fn;
};
const Picture PICTURES[] = {
    {"checker.tga", 64, 64, checker},
    {"wood.tga", 128, 128, wood},
    {"bricks.tga", 128, 128, bricks},
    {"sky.tga", 256, 128, sky},
};

// One line on stderr naming the picture that cannot be written and why (error: an errno
// value or image/file.h's code).
void writeFailed(const std::string &path, int error) {
    std::fprintf(stderr, "brevan-textures: nao foi possivel escrever %s: %s\n", path.c_str(),
                 imgFileReason(error));
}

} // namespace

int main(int argc, char **argv) {
    const char usage[] = "uso: brevan-textures PASTA\n";
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("brevan-textures %s\n", BREVAN_VERSION);
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string dir = argv[1];
    // Every name is looked at before any picture is written: a name that cannot be written
    // leaves none of the others behind.
    for (const Picture &p : PICTURES) {
        std::string path = dir + "/" + p.name;
        if (!imgOutputCheck(path.c_str(), 0)) {
            writeFailed(path, errno);
            return 1;
        }
    }
    for (const Picture &p : PICTURES) {
        std::string path = dir + "/" + p.name;
        if (!drawTo(path, p.width, p.height, p.fn)) {
            writeFailed(path, errno);
            return 1;
        }
    }
    return 0;
}
