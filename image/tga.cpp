// image/tga.cpp: reading and writing TGA files.
// The reader is written for untrusted files: every size is checked against the limits and
// against the bytes the file holds before anything is allocated, every read is checked for
// length, and no packet, index or row can reach outside its array. The writer never leaves a
// partial file under the target name.
#include "image/image.h"

#include "image/file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

// Image types in header byte 2.
static const int TGA_MAPPED = 1;
static const int TGA_TRUE_COLOUR = 2;
static const int TGA_GREY = 3;
static const int TGA_RLE_MAPPED = 9;
static const int TGA_RLE_TRUE_COLOUR = 10;
static const int TGA_RLE_GREY = 11;

static const int TGA_HEADER_SIZE = 18;
static const int TGA_RIGHT_TO_LEFT = 0x10; // descriptor bit 4
static const int TGA_TOP_DOWN = 0x20;      // descriptor bit 5: first stored row is the top
static const int TGA_INTERLEAVE = 0xC0;    // descriptor bits 6-7

struct TgaHeader {
    int idLength;
    int colourMapType;
    int imageType;
    int mapFirst;
    int mapLength;
    int mapEntryBits;
    int width;
    int height;
    int depth;
    int descriptor;
};

// How the pixels being decoded are laid out and where they go.
struct TgaDecoder {
    Image *img;
    int pixelBytes;           // bytes per stored pixel (or colour index)
    int mapped;               // pixels are indices into map
    int grey;                 // pixels are one grey byte
    int mapFirst;             // index of the first map entry
    int mapLength;            // entries in map
    const unsigned char *map; // the colour map as R, G, B triples
    int topDown;              // file rows run from the top
    int rightToLeft;          // file columns run from the right
    long done;                // pixels stored so far, in file order
    long row, col;            // file row and column of the next pixel
};

// The calling thread's receiver of reader messages (imgSetMessageHook).
static thread_local ImgMessageFn tgaHook = nullptr;
static thread_local void *tgaHookContext = nullptr;

void imgSetMessageHook(ImgMessageFn fn, void *context) {
    tgaHook = fn;
    tgaHookContext = context;
}

// Where the calling thread's reader messages go instead of the console, while
// imgReadTGAQuiet reads: the last reason is kept there. Null otherwise.
static thread_local std::string *tgaQuietWhy = nullptr;

// "erro na leitura de <file>: <reason>" on stdout, and to the thread's receiver; for
// imgReadTGAQuiet, the reason alone into its string.
static void tgaMessage(const char *fileName, const char *reason) {
    if (tgaQuietWhy) {
        *tgaQuietWhy = reason;
        return;
    }
    std::printf("erro na leitura de %s: %s\n", fileName, reason);
    std::fflush(stdout);
    if (tgaHook) {
        std::string text = std::string("erro na leitura de ") + fileName + ": " + reason;
        tgaHook(tgaHookContext, text.c_str());
    }
}

// The message for a read that came up short: the end of the file or a failing device.
static void tgaShortRead(const char *fileName, FILE *f) {
    tgaMessage(fileName, std::ferror(f) ? "falha ao ler o arquivo" : "arquivo truncado");
}

// A 15- or 16-bit pixel (A RRRRR GGGGG BBBBB, low byte first) as 8-bit R, G, B: each
// 5-bit channel is widened by repeating its high bits, so 31 becomes 255 and 0 stays 0.
static void tgaFrom16(const unsigned char *p, unsigned char *rgb) {
    unsigned v = (unsigned)p[0] | ((unsigned)p[1] << 8);
    unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    rgb[0] = (unsigned char)((r << 3) | (r >> 2));
    rgb[1] = (unsigned char)((g << 3) | (g >> 2));
    rgb[2] = (unsigned char)((b << 3) | (b >> 2));
}

// One stored true-colour value of 2, 3 or 4 bytes (B, G, R[, A]) as R, G, B; alpha is dropped.
static void tgaFromTrueColour(const unsigned char *p, int bytes, unsigned char *rgb) {
    if (bytes == 2) {
        tgaFrom16(p, rgb);
        return;
    }
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

// Converts one stored pixel to R, G, B. Returns 0 for a colour index outside the map.
static int tgaConvert(const TgaDecoder *d, const unsigned char *p, unsigned char *rgb) {
    if (d->mapped) {
        long index = d->pixelBytes == 1 ? (long)p[0] : (long)p[0] | ((long)p[1] << 8);
        index -= d->mapFirst;
        if (index < 0 || index >= d->mapLength)
            return 0;
        std::memcpy(rgb, d->map + 3 * index, 3);
    } else if (d->grey) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
    } else {
        tgaFromTrueColour(p, d->pixelBytes, rgb);
    }
    return 1;
}

// The destination of the next pixel in file order, honouring both origin bits.
static unsigned char *tgaNextTarget(TgaDecoder *d) {
    long w = d->img->width, h = d->img->height;
    long y = d->topDown ? h - 1 - d->row : d->row;
    long x = d->rightToLeft ? w - 1 - d->col : d->col;
    d->done++;
    if (++d->col == w) {
        d->col = 0;
        d->row++;
    }
    return d->img->pixels + 3 * (y * w + x);
}

// Uncompressed data: one file row at a time. Returns 0 after printing a message.
static int tgaDecodeRaw(TgaDecoder *d, FILE *f, const char *fileName) {
    long w = d->img->width, h = d->img->height;
    size_t rowBytes = (size_t)w * (size_t)d->pixelBytes;
    unsigned char *row = (unsigned char *)std::malloc(rowBytes);
    if (!row) {
        tgaMessage(fileName, "imagem grande demais");
        return 0;
    }
    for (long r = 0; r < h; r++) {
        if (std::fread(row, 1, rowBytes, f) != rowBytes) {
            tgaShortRead(fileName, f);
            std::free(row);
            return 0;
        }
        for (long c = 0; c < w; c++) {
            if (!tgaConvert(d, row + c * d->pixelBytes, tgaNextTarget(d))) {
                tgaMessage(fileName, "indice fora da tabela de cores");
                std::free(row);
                return 0;
            }
        }
    }
    std::free(row);
    return 1;
}

// Run-length encoded data: packets of 1..128 pixels, a run (one value repeated) or raw values.
// Packets may cross row ends; a packet reaching past the last pixel is cut there.
static int tgaDecodeRle(TgaDecoder *d, FILE *f, const char *fileName) {
    long total = (long)d->img->width * d->img->height;
    unsigned char packet[128 * 4];
    while (d->done < total) {
        int head = std::fgetc(f);
        if (head == EOF) {
            tgaShortRead(fileName, f);
            return 0;
        }
        long count = (head & 0x7F) + 1;
        if (count > total - d->done)
            count = total - d->done;
        int isRun = head & 0x80;
        size_t bytes = (size_t)(isRun ? 1 : count) * (size_t)d->pixelBytes;
        if (std::fread(packet, 1, bytes, f) != bytes) {
            tgaShortRead(fileName, f);
            return 0;
        }
        unsigned char rgb[3] = {0, 0, 0};
        for (long i = 0; i < count; i++) {
            if (!isRun || i == 0) {
                if (!tgaConvert(d, packet + (isRun ? 0 : i) * d->pixelBytes, rgb)) {
                    tgaMessage(fileName, "indice fora da tabela de cores");
                    return 0;
                }
            }
            std::memcpy(tgaNextTarget(d), rgb, 3);
        }
    }
    return 1;
}

// Reads and discards n bytes. Returns 0 after printing a message when they are not there.
static int tgaSkip(FILE *f, long n, const char *fileName) {
    unsigned char scratch[4096];
    while (n > 0) {
        size_t part = n < (long)sizeof scratch ? (size_t)n : sizeof scratch;
        if (std::fread(scratch, 1, part, f) != part) {
            tgaShortRead(fileName, f);
            return 0;
        }
        n -= (long)part;
    }
    return 1;
}

// Reads the colour map of a colour-mapped file as R, G, B triples. Null after a message.
static unsigned char *tgaReadMap(const TgaHeader *h, FILE *f, const char *fileName) {
    int entryBytes = (h->mapEntryBits + 7) / 8;
    size_t mapBytes = (size_t)h->mapLength * (size_t)entryBytes;
    unsigned char *stored = (unsigned char *)std::malloc(mapBytes);
    unsigned char *map = (unsigned char *)std::malloc((size_t)h->mapLength * 3);
    if (!stored || !map) {
        std::free(stored);
        std::free(map);
        tgaMessage(fileName, "imagem grande demais");
        return nullptr;
    }
    if (std::fread(stored, 1, mapBytes, f) != mapBytes) {
        tgaShortRead(fileName, f);
        std::free(stored);
        std::free(map);
        return nullptr;
    }
    for (long i = 0; i < h->mapLength; i++)
        tgaFromTrueColour(stored + i * entryBytes, entryBytes, map + 3 * i);
    std::free(stored);
    return map;
}

// Bytes per stored pixel for the header's type and depth, or 0 for a combination not read.
static int tgaPixelBytes(const TgaHeader *h) {
    switch (h->imageType) {
    case TGA_TRUE_COLOUR:
    case TGA_RLE_TRUE_COLOUR:
        if (h->depth == 15 || h->depth == 16)
            return 2;
        if (h->depth == 24)
            return 3;
        if (h->depth == 32)
            return 4;
        return 0;
    case TGA_GREY:
    case TGA_RLE_GREY:
        return h->depth == 8 ? 1 : 0;
    case TGA_MAPPED:
    case TGA_RLE_MAPPED:
        if (h->depth == 8)
            return 1;
        if (h->depth == 16)
            return 2;
        return 0;
    default:
        return 0;
    }
}

// Checks the header of an open file, skips what lies before the pixels and decodes them.
static Image *tgaRead(FILE *f, const char *fileName) {
    // The header, field by field: only the two old warnings are printed while reading it.
    unsigned char b[TGA_HEADER_SIZE];
    size_t got = std::fread(b, 1, sizeof b, f);
    if (got >= 1 && b[0] != 0)
        tgaMessage(fileName, "imagem com descritor");
    if (got >= 2 && b[1] != 0)
        tgaMessage(fileName, "imagem com tabela de cores");
    if (got != sizeof b) {
        tgaShortRead(fileName, f);
        return nullptr;
    }
    TgaHeader h;
    h.idLength = b[0];
    h.colourMapType = b[1];
    h.imageType = b[2];
    h.mapFirst = b[3] | (b[4] << 8);
    h.mapLength = b[5] | (b[6] << 8);
    h.mapEntryBits = b[7];
    h.width = b[12] | (b[13] << 8);
    h.height = b[14] | (b[15] << 8);
    h.depth = b[16];
    h.descriptor = b[17];

    int type = h.imageType;
    int mapped = type == TGA_MAPPED || type == TGA_RLE_MAPPED;
    int rle = type == TGA_RLE_MAPPED || type == TGA_RLE_TRUE_COLOUR || type == TGA_RLE_GREY;
    if (!mapped && !rle && type != TGA_TRUE_COLOUR && type != TGA_GREY) {
        tgaMessage(fileName, "tipo de imagem nao suportado");
        return nullptr;
    }
    if (h.descriptor & TGA_INTERLEAVE) {
        tgaMessage(fileName, "imagem entrelacada nao suportada");
        return nullptr;
    }
    int pixelBytes = tgaPixelBytes(&h);
    if (pixelBytes == 0) {
        tgaMessage(fileName, "profundidade de cor nao suportada");
        return nullptr;
    }
    int entryBits = h.mapEntryBits;
    if (mapped && (h.colourMapType != 1 || h.mapLength == 0 ||
                   (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32))) {
        tgaMessage(fileName, "tabela de cores invalida");
        return nullptr;
    }
    if (h.width == 0 || h.height == 0) {
        tgaMessage(fileName, "imagem de tamanho zero");
        return nullptr;
    }
    // Dimensions are at most 65535, so these products fit comfortably in 64 bits.
    int64_t pixels = (int64_t)h.width * h.height;
    if (pixels > IMG_MAX_READ_PIXELS) {
        tgaMessage(fileName, "imagem grande demais");
        return nullptr;
    }

    // What the file must hold at least; refused before allocating when it holds less.
    // A map announced by a file of another type is skipped, whatever its entry size.
    int64_t mapBytes = h.colourMapType != 0 ? (int64_t)h.mapLength * ((h.mapEntryBits + 7) / 8) : 0;
    int64_t leastData = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        int64_t remaining = (int64_t)st.st_size - TGA_HEADER_SIZE - h.idLength - mapBytes;
        if (remaining < leastData) {
            tgaMessage(fileName, "arquivo truncado");
            return nullptr;
        }
    }

    if (!tgaSkip(f, h.idLength, fileName))
        return nullptr;
    unsigned char *map = nullptr;
    if (mapped) {
        map = tgaReadMap(&h, f, fileName);
        if (!map)
            return nullptr;
    } else if (!tgaSkip(f, (long)mapBytes, fileName)) {
        return nullptr;
    }

    Image *img = imgCreate(h.width, h.height);
    if (!img) {
        std::free(map);
        tgaMessage(fileName, "imagem grande demais");
        return nullptr;
    }
    TgaDecoder d;
    d.img = img;
    d.pixelBytes = pixelBytes;
    d.mapped = mapped;
    d.grey = type == TGA_GREY || type == TGA_RLE_GREY;
    d.mapFirst = h.mapFirst;
    d.mapLength = h.mapLength;
    d.map = map;
    d.topDown = (h.descriptor & TGA_TOP_DOWN) != 0;
    d.rightToLeft = (h.descriptor & TGA_RIGHT_TO_LEFT) != 0;
    d.done = 0;
    d.row = 0;
    d.col = 0;
    int ok = rle ? tgaDecodeRle(&d, f, fileName) : tgaDecodeRaw(&d, f, fileName);
    std::free(map);
    if (!ok) {
        imgDestroy(img);
        return nullptr;
    }
    return img;
}

Image *imgReadTGA(const char *fileName) {
    if (!fileName)
        return nullptr;
    FILE *f = imgOpenInput(fileName);
    if (!f) {
        tgaMessage(fileName, imgFileReason(errno));
        return nullptr;
    }
    Image *img = tgaRead(f, fileName);
    std::fclose(f);
    return img;
}

Image *imgReadTGAQuiet(const char *fileName, std::string *why) {
    std::string reason;
    tgaQuietWhy = &reason;
    Image *img = imgReadTGA(fileName);
    tgaQuietWhy = nullptr;
    if (!img && why)
        *why = reason.empty() ? "erro de leitura" : reason;
    return img;
}

// count pixels R, G, B from src into dst as B, G, R.
static void tgaSwapRedBlue(unsigned char *dst, const unsigned char *src, size_t count) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels (three 32-bit words) at a time: w0 = r0 g0 b0 r1, w1 = g1 b1 r2 g2,
    // w2 = b2 r3 g3 b3 (first byte lowest) become b0 g0 r0 b1, g1 r1 b2 g2, r2 b3 g3 r3.
    for (; i + 4 <= count; i += 4, src += 12, dst += 12) {
        uint32_t w[3];
        std::memcpy(w, src, 12);
        uint32_t o[3] = {
            ((w[0] >> 16) & 0xFFu) | (w[0] & 0xFF00u) | ((w[0] & 0xFFu) << 16) |
                (((w[1] >> 8) & 0xFFu) << 24),
            (w[1] & 0xFFu) | ((w[0] >> 24) << 8) | ((w[2] & 0xFFu) << 16) | (w[1] & 0xFF000000u),
            ((w[1] >> 16) & 0xFFu) | ((w[2] >> 24) << 8) | (w[2] & 0xFF0000u) |
                (((w[2] >> 8) & 0xFFu) << 24),
        };
        std::memcpy(dst, o, 12);
    }
#endif
    for (; i < count; i++, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

int imgWriteTGAStream(FILE *file, const Image *img) {
    if (!file || !img || !img->pixels || img->width == 0 || img->height == 0)
        return 0;
    unsigned char header[TGA_HEADER_SIZE] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0};
    header[12] = (unsigned char)(img->width & 0xFF);
    header[13] = (unsigned char)(img->width >> 8);
    header[14] = (unsigned char)(img->height & 0xFF);
    header[15] = (unsigned char)(img->height >> 8);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return 0;

    // The exchange to B, G, R happens in a copy, a batch of rows at a time, so the Image
    // itself is never touched.
    size_t rowBytes = (size_t)img->width * 3;
    size_t rowsPerBatch = rowBytes < 65536 ? 65536 / rowBytes : 1;
    unsigned char *batch = (unsigned char *)std::malloc(rowsPerBatch * rowBytes);
    if (!batch) {
        errno = ENOMEM;
        return 0;
    }
    int ok = 1;
    for (size_t y = 0; ok && y < img->height; y += rowsPerBatch) {
        size_t rows = img->height - y < rowsPerBatch ? img->height - y : rowsPerBatch;
        size_t bytes = rows * rowBytes;
        tgaSwapRedBlue(batch, img->pixels + y * rowBytes, bytes / 3);
        ok = std::fwrite(batch, 1, bytes, file) == bytes;
    }
    std::free(batch);
    return ok;
}

static int tgaWriteContents(FILE *file, const void *context) {
    return imgWriteTGAStream(file, (const Image *)context);
}

int imgWriteTGA(const char *fileName, Image *img) {
    if (!fileName || !img || !img->pixels || img->width == 0 || img->height == 0) {
        errno = EINVAL;
        return 0;
    }
    return imgWriteFile(fileName, 0, tgaWriteContents, img);
}
