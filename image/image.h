// image/image.h: the RGB raster Image and its TGA files.
// Row 0 is the bottom row; pixel (x, y) is the three bytes R, G, B at 3 * (y * width + x).
// Values pass in and out as 0..1 doubles: reading gives byte * (1/255), writing stores
// trunc(value * 255) keeping its low eight bits (no rounding, no clamping; NaN stores 0).
// The Image owns its pixel array. Only imgReadTGA prints (its own messages, on stdout).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "math/color.h"

struct Image {
    uint16_t width;
    uint16_t height;
    unsigned char *pixels; // width * height * 3 bytes
};

// Largest picture imgReadTGA accepts, in pixels (width * height); larger ones are refused
// with a message before anything is allocated.
constexpr long IMG_MAX_READ_PIXELS = 64L * 1024 * 1024;

// A new width x height Image with pixel bytes zeroed, or null when a size is outside
// 1..65535 or the memory cannot be had.
Image *imgCreate(int width, int height);

// Releases the pixel array and the record; null does nothing.
void imgDestroy(Image *img);

// Stores each dimension into its output unless that output is null.
void imgGetSize(const Image *img, int *width, int *height);

// trunc(product) wrapped into 0..n-1 by a floor-based remainder, so negative products wrap
// too; NaN and infinities give 0. How texture coordinates become a column or row.
int imgWrapIndex(double product, int n);

// Stores (r, g, b) into pixel (x, y) by the truncating conversion. x, y are not checked.
void imgSetPixel(Image *img, int x, int y, double r, double g, double b);

// The Color of pixel (x, y), each byte times 0.00392156862745098. x, y are not checked.
Color imgGetPixel(const Image *img, int x, int y);

// Reads a TGA file: uncompressed or run-length encoded true-colour (15/16, 24, 32 bits),
// grey (8 bits) and colour-mapped (8 bits) pictures, either origin. Prints the header
// warnings "imagem com descritor" / "imagem com tabela de cores" as before; a file that
// cannot be read gives null and a message "erro na leitura de <file>: ..." on stdout.
Image *imgReadTGA(const char *fileName);

// imgReadTGA for a program's own reading, which says a failure in a line of its own: prints
// nothing and tells no receiver; null on failure with *why (when not null) set to the reason
// the reader gives, without the file's name ("arquivo truncado", "nao e um arquivo comum").
// The header warnings of a picture that is read are not said.
Image *imgReadTGAQuiet(const char *fileName, std::string *why);

// Receives each message the TGA reader prints (the text without its line end), besides the
// console: how a tool shows a load's complaints in a window.
typedef void (*ImgMessageFn)(void *context, const char *text);

// Sets the receiver of the calling thread's reader messages (null: the console only).
void imgSetMessageHook(ImgMessageFn fn, void *context);

// Writes an uncompressed 24-bit bottom-left TGA (18-byte header, then the pixels as
// B, G, R, row 0 first) where fileName points (image/file.h: a file replaced whole, through
// its links, or a device or pipe written in place). Returns 1 when the whole file was
// written, 0 otherwise with errno telling why (nothing is left behind then).
// The Image is unchanged when the call returns.
int imgWriteTGA(const char *fileName, Image *img);

// The same TGA into an open stream (standard output, say); 1, or 0 with errno set.
int imgWriteTGAStream(FILE *file, const Image *img);

// A new Image of the same size holding the luminance 0.2999 R + 0.587 G + 0.114 B in all
// three channels; null when memory fails.
Image *imgToGrey(const Image *img);

// A new width x height Image sampled (nearest below, no interpolation) from img; a target
// width or height of 1 takes the source's first column or row. Null on a bad size.
Image *imgResize(const Image *img, int width, int height);
