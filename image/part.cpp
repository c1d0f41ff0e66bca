// image/part.cpp: writing and reading part files (layout in part.h), SHA-256 by nettle.
#include "image/part.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <nettle/sha2.h>
#include <sys/stat.h>

#include "image/file.h"
#include "image/image.h"

// Turns one part of a picture into a stream of bytes and back, and compares parts by the digests
// of their sources. Writing checks the part first, then sends each field through partPut, which
// hashes and writes the same bytes, and ends with the hash itself. Reading takes the fields in the
// same order through partTake, which hashes them again, and compares the result with the stored
// sum at the very end. The two sides share nothing but that order, so a field added or moved in
// partWriteContents has to change partReadBody too, along with IMG_PART_VERSION.
static const char IMG_PART_MAGIC[8] = {'B', 'R', 'V', 'N', 'P', 'A', 'R', 'T'};
// Mode bits.
static const uint32_t IMG_PART_DISTRIBUTED = 1, IMG_PART_GI = 2;

int imgDigestFile(const char *fileName, unsigned char digest[IMG_PART_DIGEST_SIZE]) {
    // Zeroed before the open, so both ways of failing leave zeros: the digest is filled in only
    // after the whole file was read.
    std::memset(digest, 0, IMG_PART_DIGEST_SIZE);
    FILE *f = imgOpenInput(fileName);
    if (!f)
        return 0;
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        sha256_update(&ctx, n, buf);
    // fread gives 0 at the end of the file and on a read error alike; ferror tells them apart, so
    // a file read halfway never yields the digest of its first bytes.
    int ok = !std::ferror(f);
    std::fclose(f);
    if (ok)
        sha256_digest(&ctx, IMG_PART_DIGEST_SIZE, digest);
    return ok;
}

void imgDigestBytes(const void *bytes, size_t length, unsigned char digest[IMG_PART_DIGEST_SIZE]) {
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, length, (const uint8_t *)bytes);
    sha256_digest(&ctx, IMG_PART_DIGEST_SIZE, digest);
}

// Counts entries, not their values: any nonzero byte in rows is one row held.
int imgPartRowCount(const ImgPart *part) {
    int count = 0;
    for (unsigned char held : part->rows)
        count += held != 0;
    return count;
}

// Compares the common length first. When one list merely continues the other, the result is the
// shorter length: 2 sources against 3 with the first two alike gives 2, an index that exists only
// in the longer list.
int imgPartSourcesDiffer(const ImgPart *a, const ImgPart *b) {
    size_t n = std::min(a->sources.size(), b->sources.size());
    for (size_t i = 0; i < n; i++) {
        const ImgPartSource &p = a->sources[i], &q = b->sources[i];
        if (p.missing != q.missing || std::memcmp(p.digest, q.digest, IMG_PART_DIGEST_SIZE) != 0)
            return (int)i;
    }
    return a->sources.size() == b->sources.size() ? -1 : (int)n;
}

// ---------------------------------------------------------------- writing

int imgPartVersionValid(const char *text, size_t n) {
    if (n < 1 || n > (size_t)IMG_PART_MAX_VERSION)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (text[i] < 0x20 || text[i] > 0x7e)
            return 0;
    return 1;
}

namespace {

// The bytes written so far, hashed as they go.
struct PartWriter {
    FILE *file;
    struct sha256_ctx ctx;
    // Once false it stays false: partPut then does nothing, so partWriteContents can put field
    // after field and look at the outcome once, at the end.
    bool ok;
};

void partPut(PartWriter *w, const void *data, size_t n) {
    // An empty piece returns early, which also keeps the possibly null data() of an empty vector
    // away from the calls below.
    if (!w->ok || n == 0)
        return;
    sha256_update(&w->ctx, n, (const uint8_t *)data);
    w->ok = std::fwrite(data, 1, n, w->file) == n;
}

// Splits the value by shifts instead of copying its memory, so the file is the same whatever the
// machine's byte order: 258 is written as 2, 1, 0, 0.
void partPutU32(PartWriter *w, uint32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    partPut(w, b, 4);
}

// The ImgWriteFn that imgWritePart hands to imgWriteFile, with the part as context. It relies on
// the checks made there: the casts to unsigned, the two-byte lengths and the indexing of rows by
// height assume a consistent part.
int partWriteContents(FILE *file, const void *context) {
    const ImgPart *part = (const ImgPart *)context;
    PartWriter w;
    w.file = file;
    w.ok = true;
    sha256_init(&w.ctx);
    partPut(&w, IMG_PART_MAGIC, sizeof IMG_PART_MAGIC);
    partPutU32(&w, IMG_PART_VERSION);
    partPutU32(&w, (uint32_t)part->kind);
    partPutU32(&w, (part->distributed ? IMG_PART_DISTRIBUTED : 0) | (part->gi ? IMG_PART_GI : 0));
    partPutU32(&w, (uint32_t)part->width);
    partPutU32(&w, (uint32_t)part->height);
    partPutU32(&w, (uint32_t)part->shardIndex);
    partPutU32(&w, (uint32_t)part->shardCount);
    partPutU32(&w, (uint32_t)part->sources.size());
    for (const ImgPartSource &s : part->sources) {
        unsigned char missing = s.missing ? 1 : 0;
        partPut(&w, &missing, 1);
        partPut(&w, s.digest, IMG_PART_DIGEST_SIZE);
        size_t n = std::min(s.name.size(), (size_t)IMG_PART_MAX_NAME);
        unsigned char len[2] = {(unsigned char)n, (unsigned char)(n >> 8)};
        partPut(&w, len, 2);
        partPut(&w, s.name.data(), n);
    }
    partPutU32(&w, part->inOrder ? 1 : 0);
    // Zero unless in order, whatever the part holds, because partReadBody refuses a nonzero state
    // in a part that is not in order.
    partPutU32(&w, part->inOrder ? part->nextState : 0);
    partPutU32(&w, part->traceIdentity);
    size_t versionLength = part->version.size();
    unsigned char versionBytes[2] = {(unsigned char)versionLength,
                                     (unsigned char)(versionLength >> 8)};
    partPut(&w, versionBytes, 2);
    partPut(&w, part->version.data(), versionLength);
    // Rounded up to whole bytes: a height of 10 takes 2 bytes, and row 9 is bit 1 of byte 1 (value
    // 2). The unused high bits stay 0, as the reader demands.
    std::vector<unsigned char> mask(((size_t)part->height + 7) / 8, 0);
    for (int y = 0; y < part->height; y++)
        if (part->rows[(size_t)y])
            mask[(size_t)y / 8] |= (unsigned char)(1u << (y % 8));
    partPut(&w, mask.data(), mask.size());
    partPut(&w, part->pixels.data(), part->pixels.size());
    unsigned char sum[IMG_PART_DIGEST_SIZE];
    sha256_digest(&w.ctx, IMG_PART_DIGEST_SIZE, sum);
    // Written past partPut, since the sum covers only what comes before it and the hash is already
    // finished.
    if (w.ok)
        w.ok = std::fwrite(sum, 1, sizeof sum, file) == sizeof sum;
    return w.ok ? 1 : 0;
}

} // namespace

// The size of pixels must match the rows held exactly: 2 rows of width 4 need 24 bytes. A part
// whose rows went straight into an Image through imgReadPartInto has empty pixels and so gives
// EINVAL here if it holds any row.
int imgWritePart(const char *fileName, const ImgPart *part) {
    // What the reader would refuse is not written.
    if (part->width < 1 || part->height < 1 ||
        (long)part->width * part->height > IMG_PART_MAX_PIXELS ||
        part->rows.size() != (size_t)part->height || part->sources.empty() ||
        part->sources.size() > (size_t)IMG_PART_MAX_SOURCES || part->shardCount < 1 ||
        part->shardCount > IMG_PART_MAX_SHARDS || part->shardIndex < 0 ||
        part->shardIndex >= part->shardCount ||
        part->pixels.size() != (size_t)imgPartRowCount(part) * part->width * 3) {
        errno = EINVAL;
        return 0;
    }
    for (const ImgPartSource &s : part->sources)
        if (s.name.empty() || s.name.size() > (size_t)IMG_PART_MAX_NAME) {
            errno = EINVAL;
            return 0;
        }
    if (!imgPartVersionValid(part->version.data(), part->version.size())) {
        errno = EINVAL;
        return 0;
    }
    return imgWriteFile(fileName, IMG_OUTPUT_WHOLE | IMG_OUTPUT_DURABLE, partWriteContents, part);
}

// ---------------------------------------------------------------- reading

namespace {

// The file read in order, every byte hashed as it is taken; `left` is what the file's
// length still allows, so no read is asked for more than is there.
struct PartReader {
    FILE *file;
    struct sha256_ctx ctx;
    // Counts the trailing checksum as well, until the length check in partReadBody settles that
    // exactly the pixels and the sum remain.
    uint64_t left;
};

// Takes all n bytes or fails. After a failure neither left nor the hash has moved, though the
// stream may have, so callers give up instead of trying again.
bool partTake(PartReader *r, void *data, size_t n) {
    if (n > r->left || std::fread(data, 1, n, r->file) != n)
        return false;
    r->left -= n;
    sha256_update(&r->ctx, n, (const uint8_t *)data);
    return true;
}

bool partTakeU32(PartReader *r, uint32_t *v) {
    unsigned char b[4];
    if (!partTake(r, b, 4))
        return false;
    *v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return true;
}

// The reason for a refusal, formatted.
std::string partWhy(const char *format, unsigned long long a = 0, unsigned long long b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

const char TRUNCATED[] = "truncado: o arquivo acaba antes do que o cabecalho anuncia";

// Reads and checks everything after the magic; the reason in *why on failure.
bool partReadBody(PartReader *r, uint64_t fileSize, ImgPart *part, Image *img, std::string *why) {
    uint32_t version, kind, mode, width, height, shardIndex, shardCount, sourceCount;
    if (!partTakeU32(r, &version)) {
        *why = TRUNCATED;
        return false;
    }
    // Checked before the next field is read, because the layout of the rest depends on it: another
    // version is reported as such, not as a damaged header.
    if (version != IMG_PART_VERSION) {
        *why = partWhy("versao %llu do formato, que este brevan-render nao conhece (le a versao "
                       "%llu)",
                       version, IMG_PART_VERSION);
        return false;
    }
    if (!partTakeU32(r, &kind) || !partTakeU32(r, &mode) || !partTakeU32(r, &width) ||
        !partTakeU32(r, &height) || !partTakeU32(r, &shardIndex) || !partTakeU32(r, &shardCount) ||
        !partTakeU32(r, &sourceCount)) {
        *why = TRUNCATED;
        return false;
    }
    if (kind != (uint32_t)IMG_PART_FINISHED && kind != (uint32_t)IMG_PART_CHECKPOINT) {
        *why = partWhy("cabecalho invalido: tipo %llu", kind);
        return false;
    }
    // Any bit other than the two known ones refuses the file: mode 3 passes, mode 4 does not.
    if (mode & ~(IMG_PART_DISTRIBUTED | IMG_PART_GI)) {
        *why = partWhy("cabecalho invalido: modo %llu", mode);
        return false;
    }
    // The product is limited besides each side: 8192 x 8192 is exactly the limit and passes, 8192
    // x 8193 is refused.
    if (width < 1 || width > 65535 || height < 1 || height > 65535 ||
        (uint64_t)width * height > (uint64_t)IMG_PART_MAX_PIXELS) {
        *why = partWhy("cabecalho invalido: tamanho %llu x %llu", width, height);
        return false;
    }
    if (shardCount < 1 || shardCount > (uint32_t)IMG_PART_MAX_SHARDS || shardIndex >= shardCount) {
        *why = partWhy("cabecalho invalido: parte %llu de %llu", shardIndex, shardCount);
        return false;
    }
    if (sourceCount < 1 || sourceCount > (uint32_t)IMG_PART_MAX_SOURCES) {
        *why = partWhy("cabecalho invalido: %llu arquivos de origem", sourceCount);
        return false;
    }
    part->kind = (int)kind;
    part->distributed = (mode & IMG_PART_DISTRIBUTED) != 0;
    part->gi = (mode & IMG_PART_GI) != 0;
    part->width = (int)width;
    part->height = (int)height;
    part->shardIndex = (int)shardIndex;
    part->shardCount = (int)shardCount;
    // Each source takes at least 35 bytes of the file: the count is bounded by its length
    // before the list is made.
    if ((uint64_t)sourceCount * 35 > r->left) {
        *why = TRUNCATED;
        return false;
    }
    part->sources.resize(sourceCount);
    for (ImgPartSource &s : part->sources) {
        unsigned char missing, len[2];
        if (!partTake(r, &missing, 1) || !partTake(r, s.digest, IMG_PART_DIGEST_SIZE) ||
            !partTake(r, len, 2)) {
            *why = TRUNCATED;
            return false;
        }
        // Two bytes can announce up to 65535, more than the name buffer holds, so n is checked
        // before the bytes are taken.
        size_t n = (size_t)len[0] | (size_t)len[1] << 8;
        if (missing > 1 || n < 1 || n > (size_t)IMG_PART_MAX_NAME) {
            *why = "cabecalho invalido: arquivo de origem mal descrito";
            return false;
        }
        char name[IMG_PART_MAX_NAME];
        if (!partTake(r, name, n)) {
            *why = TRUNCATED;
            return false;
        }
        s.name.assign(name, n);
        s.missing = missing;
        // A missing source must carry a zero digest. imgPartSourcesDiffer compares digests even
        // when both sources are missing, so stray bytes would make two such sources differ.
        if (missing)
            for (unsigned char b : s.digest)
                if (b) {
                    *why = "cabecalho invalido: arquivo de origem mal descrito";
                    return false;
                }
    }
    uint32_t inOrder, nextState;
    if (!partTakeU32(r, &inOrder) || !partTakeU32(r, &nextState)) {
        *why = TRUNCATED;
        return false;
    }
    if (inOrder > 1 || (!inOrder && nextState != 0)) {
        *why = "cabecalho invalido: estado do gerador";
        return false;
    }
    part->inOrder = (int)inOrder;
    part->nextState = nextState;
    unsigned char versionLength[2];
    if (!partTakeU32(r, &part->traceIdentity) || !partTake(r, versionLength, 2)) {
        *why = TRUNCATED;
        return false;
    }
    size_t n = (size_t)versionLength[0] | (size_t)versionLength[1] << 8;
    char versionText[IMG_PART_MAX_VERSION];
    if (n > (size_t)IMG_PART_MAX_VERSION) {
        *why = "cabecalho invalido: versao do brevan-render";
        return false;
    }
    // A length of 0 passes here, as nothing is read; imgPartVersionValid then refuses it before
    // looking at the buffer.
    if (!partTake(r, versionText, n)) {
        *why = TRUNCATED;
        return false;
    }
    if (!imgPartVersionValid(versionText, n)) {
        *why = "cabecalho invalido: versao do brevan-render";
        return false;
    }
    part->version.assign(versionText, n);
    size_t maskSize = ((size_t)height + 7) / 8;
    if (maskSize > r->left) {
        *why = TRUNCATED;
        return false;
    }
    std::vector<unsigned char> mask(maskSize);
    if (!partTake(r, mask.data(), maskSize)) {
        *why = TRUNCATED;
        return false;
    }
    part->rows.assign(height, 0);
    uint64_t held = 0;
    // Runs over the padding bits too: with height 10 it visits 16 bits, and a set bit among 10 to
    // 15 refuses the file before rows, which has only 10 entries, is indexed.
    for (uint32_t y = 0; y < maskSize * 8; y++) {
        bool bit = (mask[y / 8] >> (y % 8)) & 1;
        if (bit && y >= height) {
            *why = "cabecalho invalido: linha alem da altura";
            return false;
        }
        if (bit) {
            part->rows[y] = 1;
            held++;
        }
    }
    // In order means the held rows are exactly the first ones: with 3 held, rows 0, 1 and 2 must
    // be set and no other. nextState would not follow from the rows otherwise.
    if (inOrder)
        for (uint64_t y = 0; y < height; y++)
            if (part->rows[y] != (y < held)) {
                *why = "cabecalho invalido: linhas em ordem com um buraco";
                return false;
            }
    // The length the header announces, checked against the file before the pixels are
    // allocated.
    uint64_t pixelBytes = held * width * 3;
    // fileSize - left is what has been taken so far. For a 1 x 1 picture with its row held, one
    // source with a one-letter name and a one-letter version, that is 92 bytes; 3 of pixels and 32
    // of checksum make 127, the only length accepted.
    uint64_t expected = fileSize - r->left + pixelBytes + IMG_PART_DIGEST_SIZE;
    if (expected != fileSize) {
        *why = expected > fileSize
                   ? partWhy("truncado: tem %llu bytes, o cabecalho pede %llu", fileSize, expected)
                   : partWhy("tem %llu bytes, o cabecalho pede %llu", fileSize, expected);
        return false;
    }
    // An img of another size is no error: the pixels then go to part->pixels as if img were null.
    // Rows the part does not hold are left untouched in img, so several parts can fill one
    // picture.
    if (img && img->width == width && img->height == height) {
        size_t rowBytes = (size_t)3 * width;
        for (uint32_t y = 0; y < height; y++)
            if (part->rows[y] && !partTake(r, img->pixels + rowBytes * y, rowBytes)) {
                *why = TRUNCATED;
                return false;
            }
    } else {
        try {
            part->pixels.resize((size_t)pixelBytes);
        } catch (const std::bad_alloc &) {
            *why = "sem memoria para os pixels";
            return false;
        }
        if (!partTake(r, part->pixels.data(), (size_t)pixelBytes)) {
            *why = TRUNCATED;
            return false;
        }
    }
    unsigned char want[IMG_PART_DIGEST_SIZE], stored[IMG_PART_DIGEST_SIZE];
    // Finished before the stored sum is read, and that sum is read with plain fread, not partTake,
    // so it does not enter the hash it is compared with.
    sha256_digest(&r->ctx, IMG_PART_DIGEST_SIZE, want);
    if (std::fread(stored, 1, sizeof stored, r->file) != sizeof stored) {
        *why = TRUNCATED;
        return false;
    }
    // The length was measured when the file was opened; one more byte after the checksum means the
    // file has changed since.
    if (std::fgetc(r->file) != EOF) {
        *why = "o arquivo cresceu durante a leitura";
        return false;
    }
    if (std::memcmp(want, stored, sizeof want) != 0) {
        *why = "corrompido ou editado: a soma de verificacao nao confere";
        return false;
    }
    return true;
}

} // namespace

int imgReadPart(const char *fileName, ImgPart *part, std::string *why) {
    return imgReadPartInto(fileName, part, nullptr, why);
}

int imgReadPartInto(const char *fileName, ImgPart *part, Image *img, std::string *why) {
    *part = ImgPart();
    unsigned long long fileSize = 0;
    FILE *f = imgOpenInput(fileName, &fileSize);
    if (!f) {
        *why = imgFileReason(errno);
        return 0;
    }
    PartReader r;
    r.file = f;
    r.left = (uint64_t)fileSize;
    // The hash starts before the magic is taken, since the checksum covers those 8 bytes too.
    sha256_init(&r.ctx);
    char magic[sizeof IMG_PART_MAGIC];
    bool ok;
    // A file shorter than the magic gets the same reason as one with other first bytes, not the
    // truncation message.
    if (!partTake(&r, magic, sizeof magic) ||
        std::memcmp(magic, IMG_PART_MAGIC, sizeof magic) != 0) {
        *why = "nao e um arquivo de parte do brevan-render";
        ok = false;
    } else {
        ok = partReadBody(&r, (uint64_t)fileSize, part, img, why);
    }
    std::fclose(f);
    if (!ok)
        *part = ImgPart();
    return ok ? 1 : 0;
}
