// Tests for part files: what is written is read back unchanged; anything else (a cut, an
// extra byte, any changed byte, an older or unknown version, a header that lies about its
// sizes even under a valid checksum) is refused with a reason; SHA-256 digests of source
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "image/image.h"
#include "image/part.h"
#include "tests/part_util.h"

namespace {

// A fresh directory for one test, removed with everything in it when the object leaves scope,
// which also happens when a failed ASSERT returns early. mkdtemp gives each object its own
// directory, so tests can reuse short names such as "p" and "bad" without meeting one another's
// files.
struct Scratch {
    std::string dir;
    Scratch() {
        // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/brevan-part-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char *name) const { return dir + "/" + name; }
};

// Gives an empty string both for an empty file and for one that cannot be opened, so a caller that
// must tell them apart has to check first.
std::string readAll(const std::string &path) {
    std::string bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Replaces whatever the file held, so one name can serve a whole loop of cases. It must return
// void because ASSERT_NE does a plain return; a failure here ends only this helper, and the
// calling test goes on.
void writeAll(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A missing source gets a zero digest whatever fill says: the reader refuses a missing flag that
// comes with a digest, as the case "missing with a digest" below checks.
ImgPartSource source(const char *name, int missing, unsigned char fill) {
    ImgPartSource s;
    s.name = name;
    s.missing = missing;
    std::memset(s.digest, missing ? 0 : fill, sizeof s.digest);
    return s;
}

// A 5 x 4 shard 1 of 2 (rows 1 and 3) of a distributed trace, from a scene and a picture
// that was missing.
ImgPart samplePart() {
    ImgPart p;
    p.kind = IMG_PART_FINISHED;
    p.distributed = 1;
    p.width = 5;
    p.height = 4;
    p.shardIndex = 1;
    p.shardCount = 2;
    p.sources = {source("/farm/scene.rt4", 0, 0xab), source("/farm/wood.tga", 1, 0)};
    // One flag for each picture row, while pixels holds only the rows whose flag is set, packed in
    // row order. Two rows of 5 pixels at 3 bytes make the 30 bytes pushed below; changing the
    // flags means changing the pixels too, or imgWritePart refuses the part.
    p.rows = {0, 1, 0, 1};
    p.traceIdentity = 0x01020304;
    p.version = "test-1";
    // The values run from 1 to 204 without wrapping, so all 30 differ and a shifted or swapped row
    // shows.
    for (int i = 0; i < 2 * 5 * 3; i++)
        p.pixels.push_back((unsigned char)(i * 7 + 1));
    return p;
}

// Overwrites four bytes in place, lowest byte first on any host: 65536 becomes 00 00 01 00. The
// string must already reach at + 4.
void putU32(std::string *bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        (*bytes)[at + i] = (char)(v >> (8 * i));
}

// Compares names as well as digests, unlike imgPartSourcesDiffer. A field added to ImgPart has to
// be added here too, or the round trip would not notice its loss.
bool sameParts(const ImgPart &a, const ImgPart &b) {
    if (a.sources.size() != b.sources.size())
        return false;
    // The sizes were found equal above, so the index is valid in both lists.
    for (size_t i = 0; i < a.sources.size(); i++)
        if (a.sources[i].name != b.sources[i].name ||
            a.sources[i].missing != b.sources[i].missing ||
            std::memcmp(a.sources[i].digest, b.sources[i].digest, 32) != 0)
            return false;
    return a.kind == b.kind && a.distributed == b.distributed && a.gi == b.gi &&
           a.width == b.width && a.height == b.height && a.shardIndex == b.shardIndex &&
           a.shardCount == b.shardCount && a.inOrder == b.inOrder && a.nextState == b.nextState &&
           a.traceIdentity == b.traceIdentity && a.version == b.version && a.rows == b.rows &&
           a.pixels == b.pixels;
}

// Three shapes go through the same file name: a finished shard, a checkpoint with the other flags
// and a generator state, and a part without rows. Each write after the first also replaces an
// existing file.
TEST(Part, WrittenAndReadBackUnchanged) {
    Scratch s;
    ImgPart finished = samplePart();
    ImgPart checkpoint = samplePart();
    checkpoint.kind = IMG_PART_CHECKPOINT;
    checkpoint.gi = 1;
    checkpoint.distributed = 0;
    checkpoint.shardIndex = 0;
    checkpoint.shardCount = 1;
    // Rows 0 and 1 are done with no hole before them, which inOrder = 1 demands; nextState may be
    // nonzero only together with it. Two rows are still set, so the sample's 30 pixel bytes fit
    // unchanged.
    checkpoint.rows = {1, 1, 0, 0};
    checkpoint.inOrder = 1;
    checkpoint.nextState = 0xdeadbeef;
    ImgPart empty = samplePart();
    empty.rows = {0, 0, 0, 0};
    // With no row set there must be no pixel byte either. The file then takes 192 bytes instead of
    // the 222 of the other two.
    empty.pixels.clear();
    for (const ImgPart *p : {&finished, &checkpoint, &empty}) {
        ASSERT_EQ(imgWritePart(s.path("p").c_str(), p), 1);
        ImgPart back;
        std::string why;
        ASSERT_EQ(imgReadPart(s.path("p").c_str(), &back, &why), 1) << why;
        EXPECT_TRUE(sameParts(*p, back));
        // Header, two sources (35 bytes and their names), state, identity and version, row
        // bits, pixels, checksum.
        EXPECT_EQ(readAll(s.path("p")).size(),
                  40 + 35 + 15 + 35 + 14 + 8 + 4 + 2 + 6 + 1 + p->pixels.size() + 32);
    }
    EXPECT_EQ(imgPartRowCount(&finished), 2);
    // Only the file itself is left: the temporary file was renamed.
    EXPECT_EQ(std::system(("test $(ls -A '" + s.dir + "' | wc -l) = 1").c_str()), 0);
}

TEST(Part, ReadStraightIntoAPictureOfItsSize) {
    Scratch s;
    ImgPart p = samplePart();
    ASSERT_EQ(imgWritePart(s.path("p").c_str(), &p), 1);
    Image *img = imgCreate(5, 4);
    // 0xee is 238, a value the sample's pixels never take, so an untouched byte cannot be mistaken
    // for one that was read.
    std::memset(img->pixels, 0xee, 5 * 4 * 3);
    ImgPart back;
    std::string why;
    ASSERT_EQ(imgReadPartInto(s.path("p").c_str(), &back, img, &why), 1) << why;
    // The pixels went into the image, so the part carries only its description and row flags.
    EXPECT_TRUE(back.pixels.empty());
    EXPECT_EQ(back.rows, p.rows);
    // Rows 1 and 3 from the file, rows 0 and 2 untouched.
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < 15; i++) {
            // y / 2 turns a picture row into its place among the stored rows: row 1 is stored row
            // 0 and row 3 is stored row 1. For y = 3 and i = 2 the index is 17, whose value is
            // 120.
            unsigned char want = y % 2 ? p.pixels[(size_t)(y / 2) * 15 + i] : 0xee;
            EXPECT_EQ(img->pixels[y * 15 + i], want) << y << " " << i;
        }
    imgDestroy(img);
    // A picture of another size is not written into: the pixels come back as usual.
    Image *other = imgCreate(4, 5);
    // 4 x 5 takes the same 60 bytes as 5 x 4, so comparing byte counts would not tell the two
    // apart; width and height must each match.
    std::memset(other->pixels, 0xee, 4 * 5 * 3);
    ASSERT_EQ(imgReadPartInto(s.path("p").c_str(), &back, other, &why), 1) << why;
    EXPECT_EQ(back.pixels, p.pixels);
    for (int i = 0; i < 4 * 5 * 3; i++)
        EXPECT_EQ(other->pixels[i], 0xee);
    imgDestroy(other);
}

// Each case starts from a fresh sample and breaks one rule, so a refusal can only come from that
// rule.
TEST(Part, InconsistentPartsAreNotWritten) {
    Scratch s;
    ImgPart p = samplePart();
    p.pixels.pop_back();
    EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0);
    p = samplePart();
    // The added flag is 0, so the pixels still match the set rows; only the count of five flags
    // against a height of 4 is wrong.
    p.rows.push_back(0);
    EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0);
    p = samplePart();
    p.shardIndex = 2;
    EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0);
    p = samplePart();
    p.sources.clear();
    EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0);
    // The version must hold at least one character and no control character, neither a newline nor
    // DEL (0x7f).
    for (const char *version : {"", "line\nend", "\x7f"}) {
        p = samplePart();
        p.version = version;
        EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0) << version;
    }
    p = samplePart();
    p.version = std::string(IMG_PART_MAX_VERSION + 1, 'v');
    EXPECT_EQ(imgWritePart(s.path("p").c_str(), &p), 0);
    // None of the refused writes may leave a file under the name.
    EXPECT_NE(access(s.path("p").c_str(), F_OK), 0);
}

// Every cut, every extra byte and every changed byte of a valid file is refused.
TEST(Part, EveryCutAndEveryChangedByteIsRefused) {
    Scratch s;
    ImgPart p = samplePart();
    ASSERT_EQ(imgWritePart(s.path("good").c_str(), &p), 1);
    const std::string good = readAll(s.path("good"));
    const std::string bad = s.path("bad");
    ImgPart back;
    std::string why;
    for (size_t n = 0; n < good.size(); n++) {
        writeAll(bad, good.substr(0, n));
        EXPECT_EQ(imgReadPart(bad.c_str(), &back, &why), 0) << "cut at " << n;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(back.width, 0); // cleared
    }
    // The checksum is not the reason given here: the length is held against what the header asks
    // for, 223 bytes against 222.
    writeAll(bad, good + "x");
    EXPECT_EQ(imgReadPart(bad.c_str(), &back, &why), 0);
    EXPECT_NE(why.find("o cabecalho pede"), std::string::npos) << why;
    // Flips the lowest and the highest bit of each byte in turn, the 32 checksum bytes included.
    for (size_t i = 0; i < good.size(); i++)
        for (unsigned char flip : {0x01, 0x80}) {
            std::string edited = good;
            edited[i] = (char)(edited[i] ^ flip);
            writeAll(bad, edited);
            EXPECT_EQ(imgReadPart(bad.c_str(), &back, &why), 0) << "byte " << i;
        }
    // A pixel changed by hand: the checksum says so.
    std::string edited = good;
    // The checksum starts at byte 190 and the pixels at byte 160, so this is byte 182, well inside
    // the pixels. The header and its sizes stay true, which leaves only the checksum to object.
    edited[good.size() - 40] ^= 0x10;
    writeAll(bad, edited);
    EXPECT_EQ(imgReadPart(bad.c_str(), &back, &why), 0);
    EXPECT_EQ(why, "corrompido ou editado: a soma de verificacao nao confere");
}

TEST(Part, ReasonsForWhatIsNotAPartOfThisVersion) {
    Scratch s;
    ImgPart p = samplePart();
    ASSERT_EQ(imgWritePart(s.path("good").c_str(), &p), 1);
    const std::string good = readAll(s.path("good"));
    std::string newer = good, older = good;
    // The format version is the u32 at byte 8. Both edited files are resealed in the table below,
    // so the reason given must come from the version and not from the checksum.
    putU32(&newer, 8, 3);
    putU32(&older, 8, 1);
    struct Case {
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"", "nao e um arquivo de parte do brevan-render"},
        {"BRVNPAR", "nao e um arquivo de parte do brevan-render"},
        {std::string(18, '\0') + "TGA", "nao e um arquivo de parte do brevan-render"},
        {partResealed(newer), "versao 3 do formato"},
        // Without the trace identity nothing says the rows were traced as this build does.
        {partResealed(older),
         "versao 1 do formato, que este brevan-render nao conhece (le a versao 2)"},
        {good.substr(0, 30), "truncado"},
    };
    for (const Case &c : cases) {
        writeAll(s.path("bad"), c.bytes);
        ImgPart back;
        std::string why;
        EXPECT_EQ(imgReadPart(s.path("bad").c_str(), &back, &why), 0) << c.reason;
        // rfind with position 0 asks whether the text starts with the reason, so a case may give
        // just the beginning of a longer message.
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
    ImgPart back;
    std::string why;
    EXPECT_EQ(imgReadPart(s.path("none").c_str(), &back, &why), 0);
    EXPECT_FALSE(why.empty());
    // A FIFO is refused at once, not waited on.
    ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(imgReadPart(s.path("fifo").c_str(), &back, &why), 0);
    EXPECT_EQ(why, "nao e um arquivo comum");
}

// Headers that lie, under a checksum made valid again: each refused before anything the
// lie asks for is allocated or read.
TEST(Part, LyingHeadersAreRefusedEvenWithAValidChecksum) {
    Scratch s;
    ImgPart p = samplePart();
    ASSERT_EQ(imgWritePart(s.path("good").c_str(), &p), 1);
    const std::string good = readAll(s.path("good"));
    // Offsets in the sample file: the sources start at 40, each with a missing flag, 32 digest
    // bytes, a two-byte name length and the name. The generator state is at 139, the version
    // length at 151, after 8 bytes of state and 4 of trace identity, and the row bits at 159.
    // Longer names or another version text in samplePart move these.
    const size_t sources = 40, state = 40 + 35 + 15 + 35 + 14, version = state + 12,
                 rowBits = version + 2 + 6;
    // Some lies are within the limits but ask for more than the 222 bytes present, hence
    // "truncado": width 65535 needs 393210 pixel bytes, and 1024 sources at least 35840. The row
    // bits start as 0x0a, rows 1 and 3, lowest bit first: 0x1a adds row 4 of a picture with rows 0
    // to 3, 0x0b adds 15 bytes to the size asked for, 0x02 takes 15 away. A version length of 7
    // takes in the row byte 0x0a, a control character.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        bool byte; // write one byte instead of a u32
        const char *reason;
    } cases[] = {
        {"kind", 12, 3, false, "cabecalho invalido: tipo"},
        {"mode", 16, 4, false, "cabecalho invalido: modo"},
        {"width 0", 20, 0, false, "cabecalho invalido: tamanho"},
        {"width 65536", 20, 65536, false, "cabecalho invalido: tamanho"},
        {"width 65535", 20, 65535, false, "truncado"},
        {"height 65535 x 5", 24, 65535, false, "truncado"},
        {"height 2^31", 24, 0x80000000u, false, "cabecalho invalido: tamanho"},
        {"shard index = count", 28, 2, false, "cabecalho invalido: parte"},
        {"shard count 0", 32, 0, false, "cabecalho invalido: parte"},
        {"no sources", 36, 0, false, "cabecalho invalido: 0 arquivos"},
        {"a million sources", 36, 1000000, false, "cabecalho invalido: 1000000 arquivos"},
        {"1024 sources", 36, 1024, false, "truncado"},
        {"missing flag 2", sources, 2, true, "cabecalho invalido: arquivo de origem"},
        {"missing with a digest", sources, 1, true, "cabecalho invalido: arquivo de origem"},
        {"name length 0", sources + 33, 0, true, "cabecalho invalido: arquivo de origem"},
        {"in order 2", state, 2, false, "cabecalho invalido: estado do gerador"},
        {"a state out of order", state + 4, 7, false, "cabecalho invalido: estado do gerador"},
        {"no version", version, 0, true, "cabecalho invalido: versao do brevan-render"},
        {"a version of 65 bytes", version, 65, true, "cabecalho invalido: versao do brevan-render"},
        {"a version past the file", version + 1, 0xff, true, "cabecalho invalido: versao"},
        {"a control byte in the version", version + 3, '\n', true,
         "cabecalho invalido: versao do brevan-render"},
        {"a longer version", version, 7, true, "cabecalho invalido: versao do brevan-render"},
        {"in order with a hole", state, 1, false, "cabecalho invalido: linhas em ordem"},
        {"a row past the height", rowBits, 0x1a, true, "cabecalho invalido: linha alem"},
        {"one more row", rowBits, 0x0b, true, "truncado"},
        {"one row less", rowBits, 0x02, true, "tem 222 bytes, o cabecalho pede 207"},
    };
    for (const Case &c : cases) {
        std::string bytes = good;
        // Used for fields narrower than a u32, where four bytes would spill into their neighbours.
        // The version length has two, low byte first, so 0xff in the second makes 6 + 255 * 256 =
        // 65286.
        if (c.byte)
            bytes[c.at] = (char)c.value;
        else
            putU32(&bytes, c.at, c.value);
        writeAll(s.path("bad"), partResealed(bytes));
        ImgPart back;
        std::string why;
        EXPECT_EQ(imgReadPart(s.path("bad").c_str(), &back, &why), 0) << c.what;
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << c.what << ": " << why;
    }
}

// The result is the index of the first source that differs, or -1 when none does.
TEST(Part, SourcesDifferByBytesOrPresenceNotByName) {
    ImgPart a = samplePart(), b = samplePart();
    EXPECT_EQ(imgPartSourcesDiffer(&a, &b), -1);
    b.sources[0].name = "/elsewhere/scene.rt4";
    EXPECT_EQ(imgPartSourcesDiffer(&a, &b), -1);
    b.sources[1] = source("/farm/wood.tga", 0, 0x11); // the picture is there now
    EXPECT_EQ(imgPartSourcesDiffer(&a, &b), 1);
    b = samplePart();
    // The last byte of the digest, so a comparison that stops short of all 32 would miss it.
    b.sources[0].digest[31] ^= 1;
    EXPECT_EQ(imgPartSourcesDiffer(&a, &b), 0);
    b = samplePart();
    // When one list is shorter, the answer is the first index without a partner, here 1, whichever
    // list comes first.
    b.sources.pop_back();
    EXPECT_EQ(imgPartSourcesDiffer(&a, &b), 1);
    EXPECT_EQ(imgPartSourcesDiffer(&b, &a), 1);
}

TEST(Part, DigestOfAFile) {
    Scratch s;
    writeAll(s.path("abc"), "abc");
    unsigned char d[IMG_PART_DIGEST_SIZE];
    ASSERT_EQ(imgDigestFile(s.path("abc").c_str(), d), 1);
    // The well-known SHA-256 test value for the three bytes "abc".
    const unsigned char want[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                    0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                    0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(std::memcmp(d, want, 32), 0);
    EXPECT_EQ(imgDigestFile(s.path("missing").c_str(), d), 0);
    // d still held the digest of "abc", whose first and last bytes are 0xba and 0xad, so zeros
    // here show that a failure clears the result.
    EXPECT_EQ(d[0] | d[31], 0);
    EXPECT_EQ(imgDigestFile(s.dir.c_str(), d), 0); // a directory has no bytes to digest
    // As with imgReadPart, no writer ever comes, so the call has to refuse the FIFO without
    // waiting for one.
    ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(imgDigestFile(s.path("fifo").c_str(), d), 0);
}

} // namespace
