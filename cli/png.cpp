// cli/png.cpp: PNG output of brevan-render (libpng), written atomically.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"

// The pixels into an open file; 1 when libpng reported no error. No C++ objects live in
// this function, so libpng's longjmp skips no destructor.
static int pngWriteStream(FILE *file, const Image *img) {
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

int cliWritePNG(const char *fileName, const Image *img) {
    if (!fileName || !img || !img->pixels || img->width == 0 || img->height == 0)
        return 0;
    size_t nameLength = std::strlen(fileName);
    static const char SUFFIX[] = ".tmp-XXXXXX";
    char *tmpName = (char *)std::malloc(nameLength + sizeof SUFFIX);
    if (!tmpName)
        return 0;
    std::memcpy(tmpName, fileName, nameLength);
    std::memcpy(tmpName + nameLength, SUFFIX, sizeof SUFFIX);
    int fd = mkstemp(tmpName);
    if (fd < 0) {
        std::free(tmpName);
        return 0;
    }
    // mkstemp makes the file private; give it the permissions a newly created file gets.
    mode_t mask = umask(0);
    umask(mask);
    int ok = fchmod(fd, 0666 & ~mask) == 0;
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        ok = 0;
    } else {
        ok = ok && pngWriteStream(file, img);
        ok = ok && std::fflush(file) == 0 && fsync(fd) == 0;
        if (std::fclose(file) != 0)
            ok = 0;
    }
    ok = ok && std::rename(tmpName, fileName) == 0;
    if (!ok)
        unlink(tmpName);
    std::free(tmpName);
    return ok;
}
