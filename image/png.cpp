// image/png.cpp: PNG output (libpng), written atomically: brevan-render's and the app's.
#include "image/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/file.h"

// The pixels into an open file; 1 when libpng reported no error. No C++ objects live in
// this function, so libpng's longjmp skips no destructor.
static int pngWriteStream(FILE *file, const void *context) {
    const Image *img = (const Image *)context;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, img->width, img->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The image keeps row 0 at the bottom; PNG wants the top row first.
    for (int y = img->height - 1; y >= 0; y--)
        png_write_row(png, img->pixels + (size_t)3 * img->width * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int imgWritePNG(const char *fileName, const Image *img) {
    if (!fileName || !img || !img->pixels || img->width == 0 || img->height == 0)
        return 0;
    return imgReplaceFile(fileName, pngWriteStream, img);
}
