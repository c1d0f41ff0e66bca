// image/png.cpp: PNG output (libpng), written atomically: brevan-render's and the app's.
#include "image/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/file.h"

// libpng's complaints are not printed: a failure ends in the reader's own reason, or the
// writer's errno.
static void pngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void pngQuietWarning(png_structp, png_const_charp) {}

// The pixels into an open file; 1 when libpng reported no error. No C++ objects live in
// this function, so libpng's longjmp skips no destructor.
int imgWritePNGStream(FILE *file, const Image *img) {
    if (!file || !img || !img->pixels || img->width == 0 || img->height == 0) {
        errno = EINVAL;
        return 0;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (!png) {
        errno = ENOMEM;
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        // The stream's failure (a full disk, a closed pipe) is what errno tells.
        int err = errno;
        png_destroy_write_struct(&png, &info);
        errno = err;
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

static int pngWriteContents(FILE *file, const void *context) {
    return imgWritePNGStream(file, (const Image *)context);
}

int imgWritePNG(const char *fileName, const Image *img) {
    if (!fileName || !img || !img->pixels || img->width == 0 || img->height == 0) {
        errno = EINVAL;
        return 0;
    }
    return imgWriteFile(fileName, 0, pngWriteContents, img);
}

// What the reader hands back through libpng's longjmp: plain data only.
struct PngRead {
    Image *img;
    unsigned char **rows;
    const char *why;
    long fileBytes; // the file's length
};

// Deflate makes at most 1032 bytes of one: the most picture data a file can hold.
static const long PNG_MOST_INFLATION = 1032;

// The picture of an open PNG file into read->img; 1, or 0 with read->why set. No C++ objects
// live in this function, so libpng's longjmp skips no destructor.
static int pngReadStream(FILE *file, PngRead *read) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuietError, pngQuietWarning);
    if (!png) {
        read->why = "sem memoria";
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        read->why = "sem memoria";
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(read->rows);
        read->rows = nullptr;
        imgDestroy(read->img);
        read->img = nullptr;
        if (!read->why)
            read->why = "PNG danificado ou truncado";
        return 0;
    }
    png_init_io(png, file);
    // Only the picture is read: every other chunk (text, profiles, colour hints, unknown
    // ones) is skipped unread, so a length field that claims megabytes the file does not
    // hold never becomes an allocation.
    static const png_byte ancillary[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
                                        "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0"
                                        "tRNS\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ancillary,
                                (int)(sizeof ancillary / 5));
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        (long)width * (long)height > IMG_MAX_READ_PIXELS) {
        read->why = "tamanho de imagem fora do limite";
        png_error(png, "size");
    }
    // The rows the header asks for (each with its filter byte) must fit in what the file can
    // hold, before the picture is allocated.
    if ((long)(png_get_rowbytes(png, info) + 1) * (long)height >
        PNG_MOST_INFLATION * read->fileBytes + 1024) {
        read->why = "o cabecalho pede mais dados do que o arquivo pode ter";
        png_error(png, "size");
    }
    int colorType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (png_size_t)3 * width) {
        read->why = "formato de PNG nao suportado";
        png_error(png, "format");
    }
    read->img = imgCreate((int)width, (int)height);
    read->rows = (unsigned char **)std::malloc(sizeof(unsigned char *) * height);
    if (!read->img || !read->rows) {
        read->why = "sem memoria";
        png_error(png, "memory");
    }
    // PNG gives the top row first; the image keeps row 0 at the bottom.
    for (png_uint_32 y = 0; y < height; y++)
        read->rows[y] = read->img->pixels + (size_t)3 * width * (height - 1 - y);
    png_read_image(png, read->rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(read->rows);
    read->rows = nullptr;
    return 1;
}

Image *imgReadPNG(const char *fileName, std::string *why) {
    unsigned long long size = 0;
    FILE *file = imgOpenInput(fileName, &size);
    if (!file) {
        if (why)
            *why = imgFileReason(errno);
        return nullptr;
    }
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fclose(file);
        if (why)
            *why = "nao e um PNG";
        return nullptr;
    }
    PngRead read{nullptr, nullptr, nullptr, (long)size};
    std::rewind(file);
    int ok = pngReadStream(file, &read);
    std::fclose(file);
    if (!ok) {
        if (why)
            *why = read.why;
        return nullptr;
    }
    return read.img;
}
