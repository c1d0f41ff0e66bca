// image/places.cpp: writing and reading places files (layout in places.h), SHA-256 by nettle.
#include "image/places.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <nettle/sha2.h>

#include "image/file.h"

// Serialises an ImgPlaces record to a checksummed byte file and parses such a file back. On
// writing, the record is checked, laid out in one memory buffer, and only then handed to
// imgWriteFile, whose callback appends the SHA-256 of that buffer. On reading, the whole file is
// loaded, its magic and checksum are verified, and a PlacesReader then walks the bytes between
// them through the header fields to the table. The put and take helpers mirror each other, so a
// layout change must be made on both sides. Failures give errno when writing and a short text in
// *why when reading.
static const char IMG_PLACES_MAGIC[8] = {'B', 'R', 'V', 'N', 'P', 'L', 'A', 'C'};
// Bits of the mode word, combined by OR when writing; the reader refuses a mode with any other bit
// set.
static const uint32_t IMG_PLACES_DISTRIBUTED = 1, IMG_PLACES_GI = 2;

namespace {

// Little-endian bytes, appended.
void putU32(std::vector<unsigned char> *out, uint32_t v) {
    // Shifting gives the same bytes on any host: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out->push_back((unsigned char)(v >> (8 * i)));
}

void putU64(std::vector<unsigned char> *out, uint64_t v) {
    for (int i = 0; i < 8; i++)
        out->push_back((unsigned char)(v >> (8 * i)));
}

// The length written ahead of the contents is what lets readBody cut the field out and step past
// it before parsing it.
void putField(std::vector<unsigned char> *out, uint32_t tag, const std::vector<unsigned char> &f) {
    putU32(out, tag);
    putU32(out, (uint32_t)f.size());
    out->insert(out->end(), f.begin(), f.end());
}

// Callback for imgWriteFile; context is the finished buffer from imgWritePlaces. The digest covers
// that buffer, magic included, but not itself. A short write of either piece returns 0.
int placesWriteContents(FILE *file, const void *context) {
    const std::vector<unsigned char> *bytes = (const std::vector<unsigned char> *)context;
    unsigned char sum[IMG_PART_DIGEST_SIZE];
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    // Nettle takes the length before the data pointer.
    sha256_update(&ctx, bytes->size(), bytes->data());
    sha256_digest(&ctx, sizeof sum, sum);
    return std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size() &&
           std::fwrite(sum, 1, sizeof sum, file) == sizeof sum;
}

} // namespace

int imgWritePlaces(const char *fileName, const ImgPlaces *p) {
    // The table has no row count of its own: the reader derives its length from the height, so
    // vectors of another size would make a file that cannot be read back. starts needs one entry
    // more than gathers, for the state after the last row.
    if (p->width < 1 || p->width > 65535 || p->height < 1 || p->height > 65535 ||
        (long)p->width * p->height > IMG_PART_MAX_PIXELS || p->sources.empty() ||
        p->sources.size() > (size_t)IMG_PART_MAX_SOURCES ||
        p->starts.size() != (size_t)p->height + 1 || p->gathers.size() != (size_t)p->height ||
        !imgPartVersionValid(p->version.data(), p->version.size())) {
        errno = EINVAL;
        return 0;
    }
    std::vector<unsigned char> out(IMG_PLACES_MAGIC, IMG_PLACES_MAGIC + sizeof IMG_PLACES_MAGIC);
    putU32(&out, IMG_PLACES_VERSION);
    // The number of putField calls below. The reader loops exactly this many times and takes what
    // follows as the table, so the two must change together.
    putU32(&out, 4);
    // One scratch buffer serves all four fields, so it has to be cleared after each putField.
    std::vector<unsigned char> field;
    putU32(&field, (p->distributed ? IMG_PLACES_DISTRIBUTED : 0) | (p->gi ? IMG_PLACES_GI : 0));
    putField(&out, IMG_PLACES_MODE, field);
    field.clear();
    putU32(&field, (uint32_t)p->width);
    putU32(&field, (uint32_t)p->height);
    putField(&out, IMG_PLACES_SIZE, field);
    field.clear();
    putU32(&field, (uint32_t)p->sources.size());
    for (const ImgPartSource &s : p->sources) {
        // Names are checked while the buffer is being built, so a bad one returns before the
        // output file is touched. The upper limit also has to fit the two length bytes below.
        if (s.name.empty() || s.name.size() > (size_t)IMG_PART_MAX_NAME) {
            errno = EINVAL;
            return 0;
        }
        field.push_back(s.missing ? 1 : 0);
        field.insert(field.end(), s.digest, s.digest + IMG_PART_DIGEST_SIZE);
        // Low byte first, then high: a length of 300 would be stored as 44, 1.
        field.push_back((unsigned char)s.name.size());
        field.push_back((unsigned char)(s.name.size() >> 8));
        field.insert(field.end(), s.name.begin(), s.name.end());
    }
    putField(&out, IMG_PLACES_SOURCES, field);
    field.clear();
    putU32(&field, p->traceIdentity);
    field.push_back((unsigned char)p->version.size());
    field.push_back((unsigned char)(p->version.size() >> 8));
    field.insert(field.end(), p->version.begin(), p->version.end());
    putField(&out, IMG_PLACES_TRACE, field);
    for (uint32_t s : p->starts)
        putU32(&out, s);
    for (uint64_t g : p->gathers)
        putU64(&out, g);
    // Everything is already in memory here, so the callback has only to hash and write. The buffer
    // outlives the call because it is a local of this function.
    return imgWriteFile(fileName, IMG_OUTPUT_WHOLE | IMG_OUTPUT_DURABLE, placesWriteContents, &out);
}

namespace {

// Bytes taken in order from a buffer; false once it runs short.
struct PlacesReader {
    const unsigned char *at;
    size_t left;
};

// All or nothing: when fewer than n bytes remain, neither data nor the reader changes. Comparing n
// with left avoids forming a pointer past the buffer.
bool take(PlacesReader *r, void *data, size_t n) {
    if (n > r->left)
        return false;
    std::memcpy(data, r->at, n);
    r->at += n;
    r->left -= n;
    return true;
}

bool takeU32(PlacesReader *r, uint32_t *v) {
    unsigned char b[4];
    if (!take(r, b, 4))
        return false;
    *v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return true;
}

// The low half comes first, matching putU64. If only the high half is short, the reader has
// already moved four bytes, so a false result must end the parse.
bool takeU64(PlacesReader *r, uint64_t *v) {
    uint32_t lo, hi;
    if (!takeU32(r, &lo) || !takeU32(r, &hi))
        return false;
    *v = (uint64_t)hi << 32 | lo;
    return true;
}

// format may hold up to two %llu conversions; with one, b is passed but ignored. Results longer
// than 199 characters are cut.
std::string why2(const char *format, unsigned long long a, unsigned long long b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

const char TRUNCATED[] = "truncado: o arquivo acaba antes do que o cabecalho anuncia";

// A field's contents, read whole (its length was checked against the file).
bool readSources(PlacesReader f, ImgPlaces *p, std::string *why) {
    uint32_t count;
    // A source takes at least 35 bytes before its name: 1 for missing, 32 of digest, 2 of name
    // length. Testing count against the bytes left keeps a tiny field with a huge count from
    // reaching the resize below.
    if (!takeU32(&f, &count) || count < 1 || count > (uint32_t)IMG_PART_MAX_SOURCES ||
        (uint64_t)count * 35 > f.left) {
        *why = "cabecalho invalido: lista de arquivos de origem";
        return false;
    }
    p->sources.resize(count);
    for (ImgPartSource &s : p->sources) {
        unsigned char missing, len[2];
        if (!take(&f, &missing, 1) || !take(&f, s.digest, IMG_PART_DIGEST_SIZE) ||
            !take(&f, len, 2)) {
            *why = "cabecalho invalido: lista de arquivos de origem";
            return false;
        }
        size_t n = (size_t)len[0] | (size_t)len[1] << 8;
        // n must be tested against f.left before the name is copied, since assign and the pointer
        // step below do no checking themselves.
        if (missing > 1 || n < 1 || n > (size_t)IMG_PART_MAX_NAME || n > f.left) {
            *why = "cabecalho invalido: arquivo de origem mal descrito";
            return false;
        }
        s.missing = missing;
        s.name.assign((const char *)f.at, n);
        f.at += n;
        f.left -= n;
    }
    // Bytes left after the last source mean count and field length disagree, so the field is
    // refused.
    if (f.left != 0) {
        *why = "cabecalho invalido: lista de arquivos de origem";
        return false;
    }
    return true;
}

// Parses what lies between magic and checksum, filling p as it goes; on failure p may be half
// filled, and imgReadPlaces clears it.
bool readBody(PlacesReader *r, ImgPlaces *p, std::string *why) {
    uint32_t version, fields;
    if (!takeU32(r, &version)) {
        *why = TRUNCATED;
        return false;
    }
    if (version != IMG_PLACES_VERSION) {
        *why = why2("versao %llu do formato, que este brevan-render nao conhece (le a versao %llu)",
                    version, IMG_PLACES_VERSION);
        return false;
    }
    if (!takeU32(r, &fields)) {
        *why = TRUNCATED;
        return false;
    }
    if (fields < 1 || fields > (uint32_t)IMG_PLACES_MAX_FIELDS) {
        *why = why2("cabecalho invalido: %llu campos", fields);
        return false;
    }
    // Indexed directly by tag, 1 to 4, with slot 0 unused. The range check on tag must therefore
    // stay ahead of the lookup, and a new tag needs a larger array.
    bool seen[5] = {false, false, false, false, false};
    for (uint32_t i = 0; i < fields; i++) {
        uint32_t tag, length;
        if (!takeU32(r, &tag) || !takeU32(r, &length) || length > r->left) {
            *why = TRUNCATED;
            return false;
        }
        if (tag < IMG_PLACES_MODE || tag > IMG_PLACES_TRACE) {
            *why = why2("campo %llu, que este brevan-render nao conhece", tag);
            return false;
        }
        if (seen[tag]) {
            *why = why2("cabecalho invalido: campo %llu repetido", tag);
            return false;
        }
        seen[tag] = true;
        // f sees only this field's bytes, while r moves past the whole field at once. A field
        // parser thus cannot run into the next field, and the fields may come in any order.
        PlacesReader f{r->at, length};
        r->at += length;
        r->left -= length;
        if (tag == IMG_PLACES_MODE) {
            uint32_t mode;
            if (length != 4 || !takeU32(&f, &mode) ||
                (mode & ~(IMG_PLACES_DISTRIBUTED | IMG_PLACES_GI))) {
                *why = "cabecalho invalido: modo";
                return false;
            }
            p->distributed = (mode & IMG_PLACES_DISTRIBUTED) != 0;
            p->gi = (mode & IMG_PLACES_GI) != 0;
        } else if (tag == IMG_PLACES_SIZE) {
            uint32_t w, h;
            // Both sides are bounded before the multiplication, which is done in 64 bits; the
            // later casts to int therefore keep their values.
            if (length != 8 || !takeU32(&f, &w) || !takeU32(&f, &h) || w < 1 || w > 65535 ||
                h < 1 || h > 65535 || (uint64_t)w * h > (uint64_t)IMG_PART_MAX_PIXELS) {
                *why = "cabecalho invalido: tamanho";
                return false;
            }
            p->width = (int)w;
            p->height = (int)h;
        } else if (tag == IMG_PLACES_TRACE) {
            uint32_t identity;
            unsigned char n[2];
            // The version must fill the rest of the field exactly: in a field of 11 bytes, 4 are
            // the identity and 2 the length, so the length must say 5.
            if (!takeU32(&f, &identity) || !take(&f, n, 2) ||
                ((size_t)n[0] | (size_t)n[1] << 8) != f.left) {
                *why = "cabecalho invalido: tracado";
                return false;
            }
            p->traceIdentity = identity;
            p->version.assign((const char *)f.at, f.left);
            if (!imgPartVersionValid(p->version.data(), p->version.size())) {
                *why = "cabecalho invalido: versao do brevan-render";
                return false;
            }
        } else if (!readSources(f, p, why)) {
            // Only the sources tag can get here, and readSources has already set *why.
            return false;
        }
    }
    // Unknown and repeated tags were refused above, so passing this test means exactly four fields
    // were read, although the count check alone allows more. It also ensures the height used next
    // came from the file.
    if (!seen[IMG_PLACES_MODE] || !seen[IMG_PLACES_SIZE] || !seen[IMG_PLACES_SOURCES] ||
        !seen[IMG_PLACES_TRACE]) {
        *why = "cabecalho invalido: falta um campo";
        return false;
    }
    // The rest is the table and the checksum, exactly.
    uint64_t want = 4 * ((uint64_t)p->height + 1) + 8 * (uint64_t)p->height;
    // For a height of 2 the table is 4 * 3 + 8 * 2 = 28 bytes. Requiring equality bounds the
    // resizes below by data really present.
    if (r->left != want) {
        *why = r->left < want ? why2("truncado: faltam %llu bytes", want - r->left)
                              : why2("tem %llu bytes a mais", r->left - want);
        return false;
    }
    p->starts.resize((size_t)p->height + 1);
    p->gathers.resize((size_t)p->height);
    // The results of takeU32 and takeU64 can be ignored because the length was just matched
    // exactly.
    for (uint32_t &s : p->starts)
        takeU32(r, &s);
    for (uint64_t &g : p->gathers)
        takeU64(r, &g);
    return true;
}

} // namespace

int imgReadPlaces(const char *fileName, ImgPlaces *places, std::string *why) {
    *places = ImgPlaces();
    unsigned long long fileSize = 0;
    FILE *f = imgOpenInput(fileName, &fileSize);
    if (!f) {
        *why = imgFileReason(errno);
        return 0;
    }
    // The largest well-formed file: every field at its largest and the table of the largest
    // picture (its height at most 65535 rows).
    const uint64_t most = 8 + 8 + (uint64_t)IMG_PLACES_MAX_FIELDS * 8 + 8 + 8 +
                          (uint64_t)IMG_PART_MAX_SOURCES * (35 + IMG_PART_MAX_NAME) + 4 +
                          12 * 65536ull + IMG_PART_DIGEST_SIZE;
    // The lower bound, magic plus digest, also keeps the subtractions that compute body and the
    // reader's length from wrapping below zero.
    if ((uint64_t)fileSize < sizeof IMG_PLACES_MAGIC + IMG_PART_DIGEST_SIZE ||
        (uint64_t)fileSize > most) {
        std::fclose(f);
        *why = (uint64_t)fileSize > most ? "grande demais para um arquivo de lugares"
                                         : "nao e um arquivo de lugares";
        return 0;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize((size_t)fileSize);
    } catch (const std::bad_alloc &) {
        std::fclose(f);
        *why = "sem memoria";
        return 0;
    }
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    // The buffer was sized from the length reported at opening. One more readable byte means the
    // file has grown since, and a short fread that it shrank or failed.
    bool grew = std::fgetc(f) != EOF;
    std::fclose(f);
    if (n != bytes.size() || grew) {
        *why = "o arquivo mudou durante a leitura";
        return 0;
    }
    // Tested ahead of the checksum so that a file of another kind is not reported as a damaged
    // places file.
    if (std::memcmp(bytes.data(), IMG_PLACES_MAGIC, sizeof IMG_PLACES_MAGIC) != 0) {
        *why = "nao e um arquivo de lugares";
        return 0;
    }
    // The checksum first: a file edited anywhere is refused as such.
    size_t body = bytes.size() - IMG_PART_DIGEST_SIZE;
    unsigned char sum[IMG_PART_DIGEST_SIZE];
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, body, bytes.data());
    sha256_digest(&ctx, sizeof sum, sum);
    if (std::memcmp(sum, bytes.data() + body, sizeof sum) != 0) {
        *why = "corrompido ou editado: a soma de verificacao nao confere";
        return 0;
    }
    // Starts after the magic and stops before the digest, so the bytes left at the end of the
    // fields are the table alone.
    PlacesReader r{bytes.data() + sizeof IMG_PLACES_MAGIC, body - sizeof IMG_PLACES_MAGIC};
    // Fields parsed before the failure are already in places, so it is reset to keep callers from
    // seeing a partial record.
    if (!readBody(&r, places, why)) {
        *places = ImgPlaces();
        return 0;
    }
    return 1;
}
