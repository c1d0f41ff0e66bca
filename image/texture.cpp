// image/texture.cpp: the strict TGA reader behind the preview's textures (no OpenGL here).
// Only the simplest kind of file is taken: uncompressed 24- or 32-bit true colour with no
// image ID and no colour map. Anything else, and any short or oversized file, gives 0.
#include "image/texture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "image/file.h"
#include "image/image.h"

Texture *imgCreateTexture() { return (Texture *)std::calloc(1, sizeof(Texture)); }

// Steps 2-6 on the open file; the caller closes it.
static int imgReadTextureFile(Texture *tex, FILE *f) {
    // The fixed first twelve bytes: no ID, no colour map, type 2, zero map fields and origin.
    static const unsigned char FIXED[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char head[12];
    if (std::fread(head, 1, sizeof head, f) != sizeof head)
        return 0;
    for (int i = 0; i < 12; i++)
        if (head[i] != FIXED[i])
            return 0;

    // Width, height and depth; the size is stored at once, the descriptor not used.
    unsigned char b[6];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return 0;
    tex->width = b[0] + 256 * b[1];
    tex->height = b[2] + 256 * b[3];
    int depth = b[4];

    // Only true-colour pictures, 24 or 32 bits, and not empty.
    if (tex->width == 0 || tex->height == 0 || (depth != 24 && depth != 32))
        return 0;
    tex->bitsPerPixel = depth;

    // The pixel bytes, only when the file holds them all: the size is checked against the
    // limit and the file before anything is allocated (at most 65535^2 * 4, no overflow).
    int64_t pixels = (int64_t)tex->width * tex->height;
    if (pixels > IMG_MAX_READ_PIXELS)
        return 0;
    size_t bytes = (size_t)pixels * (size_t)(depth / 8);
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
        (int64_t)st.st_size - 18 < (int64_t)bytes)
        return 0;
    unsigned char *data = (unsigned char *)std::malloc(bytes);
    if (!data)
        return 0;
    if (std::fread(data, 1, bytes, f) != bytes) {
        std::free(data);
        return 0;
    }

    // B, G, R[, A] to R, G, B[, A].
    size_t step = (size_t)(depth / 8);
    for (size_t i = 0; i < bytes; i += step) {
        unsigned char t = data[i];
        data[i] = data[i + 2];
        data[i + 2] = t;
    }
    tex->pixels = data;
    return 1;
}

int imgReadTexture(Texture *tex, const char *fileName) {
    if (!tex || !fileName)
        return 0;
    FILE *f = imgOpenInput(fileName);
    if (!f)
        return 0;
    int ok = imgReadTextureFile(tex, f);
    std::fclose(f);
    return ok;
}
