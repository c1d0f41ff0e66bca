// tests/image_test.cpp: the Image buffer, TGA reading and writing, and the texture reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/image.h"
#include "image/texture.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// One 255th, the scale between a byte and a 0..1 channel. The tests below compare against
// multiples of it with exact equality, so changing its last digits can change which expectations
// hold.
const double K = 0.00392156862745098;

std::string dataPath(const std::string &rel) {
    return std::string(BREVAN_SOURCE_DIR) + "/tests/data/" + rel;
}

Bytes readFile(const std::string &path) {
    // A file that cannot be opened gives an empty vector, not an error, so a caller comparing
    // contents sees a missing file as no bytes. The extra parentheses keep the declaration from
    // being parsed as a function.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    // Opening this way truncates, so an earlier file under the name loses its old contents
    // whatever its length.
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// A fresh empty directory, removed with its contents at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // copy, not the string's own c_str().
        std::string pattern = testing::TempDir() + "brevan-image-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char *made = mkdtemp(buf.data());
        // A fatal ASSERT cannot be used in a constructor because it expands to a return with a
        // value. The test goes on after a failure here, and the next line keeps a null pointer
        // from reaching std::string.
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~ScratchDir() {
        // The error_code overload reports filesystem errors through ec, where the other one would
        // throw out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The names are sorted because directory iteration has no specified order and the tests
    // compare the whole list with equality.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto &entry : fs::directory_iterator(path_))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

  private:
    std::string path_;
};

// Copies the pixels as one tight block, three bytes each and no padding between rows. The size_t
// cast comes before the multiplication so that the product is not computed in int.
Bytes pixelsOf(const Image *img) {
    return Bytes(img->pixels, img->pixels + 3 * (size_t)img->width * img->height);
}

// An Image holding the given bytes (row 0 first).
Image *imageFrom(int width, int height, const Bytes &rgb) {
    // Gives null when imgCreate refuses the size. If rgb has the wrong length nothing is copied
    // and the Image stays black, so a miscounted list shows up as a pixel mismatch. The caller
    // destroys the result.
    Image *img = imgCreate(width, height);
    if (img && rgb.size() == 3 * (size_t)width * height)
        std::memcpy(img->pixels, rgb.data(), rgb.size());
    return img;
}

Image *readCapturing(const std::string &path, std::string *out) {
    // The reader reports on standard output, so the capture has to surround the call exactly.
    // Google Test allows one stdout capture at a time, so a caller must not have one open already.
    testing::internal::CaptureStdout();
    Image *img = imgReadTGA(path.c_str());
    *out = testing::internal::GetCapturedStdout();
    return img;
}

// The full line the reader prints for a warning or an error. Tests join several of these and
// compare the whole output, so wording, order and the closing newline all count.
std::string message(const std::string &path, const std::string &reason) {
    return "erro na leitura de " + path + ": " + reason + "\n";
}

// An 18-byte TGA header.
Bytes tgaHeader(int idLength, int mapType, int type, int mapFirst, int mapLength, int mapBits,
                int width, int height, int depth, int descriptor) {
    // Two-byte fields go low byte first: a width of 320 becomes 64, 1 and 8000 becomes 0x40, 0x1F.
    // The four zeros in the middle are the x and y origin, bytes 8 to 11. No value is checked, so
    // tests can build invalid headers too.
    return Bytes{(unsigned char)idLength,
                 (unsigned char)mapType,
                 (unsigned char)type,
                 (unsigned char)(mapFirst & 0xFF),
                 (unsigned char)(mapFirst >> 8),
                 (unsigned char)(mapLength & 0xFF),
                 (unsigned char)(mapLength >> 8),
                 (unsigned char)mapBits,
                 0,
                 0,
                 0,
                 0,
                 (unsigned char)(width & 0xFF),
                 (unsigned char)(width >> 8),
                 (unsigned char)(height & 0xFF),
                 (unsigned char)(height >> 8),
                 (unsigned char)depth,
                 (unsigned char)descriptor};
}

// The first argument is taken by value and extended, so the caller's header or pixel list stays
// unchanged and can be reused for the next case.
Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes filled(size_t n, unsigned char v) { return Bytes(n, v); }

// Deterministic pixel bytes for round trips.
Bytes patternBytes(size_t n, uint32_t seed) {
    Bytes result(n);
    for (size_t i = 0; i < n; i++) {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so each platform
        // gives the same bytes. Bits 16 to 23 are taken because the low bits of such a generator
        // repeat after short periods. With seed 5 the first state is 3601076, whose byte is 54.
        seed = seed * 214013u + 2531011u;
        result[i] = (unsigned char)(seed >> 16);
    }
    return result;
}

// ---- Pictures stored in tests/data/tga (made by make_fixtures.py), row 0 first. ----

#define C_R 200, 10, 20
#define C_G 30, 220, 40
#define C_B 50, 60, 230
#define C_W 255, 255, 255
#define C_K 0, 0, 0
#define C_1 1, 2, 3
#define C_2 4, 5, 6
#define C_3 7, 8, 9

// Twelve pixels of a 4x3 picture: row 0 is R R R G, row 1 is G G B W, row 2 is K 1 2 3. The three
// G pixels cross a row end, so a decoder that restarts its packets at each row gets this picture
// wrong.
const Bytes COLOUR = {C_R, C_R, C_R, C_G, C_G, C_G, C_B, C_W, C_K, C_1, C_2, C_3};
// Differs from COLOUR in its last pixel, which repeats C_2: the closing run covers the final two
// pixels and whatever it has beyond them is dropped.
const Bytes COLOUR_CUT_RUN = {C_R, C_R, C_R, C_G, C_G, C_G, C_B, C_W, C_K, C_1, C_2, C_2};
// Six grey levels, each written three times because an Image holds three channels even when the
// file stores one byte per pixel.
const Bytes GREY = {0, 0, 0, 17, 17, 17, 34, 34, 34, 128, 128, 128, 200, 200, 200, 255, 255, 255};
// Indices 2 3 4 / 5 2 3 through the map (1,2,3) (250,100,0) (0,128,255) (9,9,9).
const Bytes MAPPED = {1, 2, 3, 250, 100, 0, 0, 128, 255, 9, 9, 9, 1, 2, 3, 250, 100, 0};
// The same indices through 16-bit entries (8,16,24) (255,0,0) (0,255,0) (0,0,255).
const Bytes MAPPED16 = {8, 16, 24, 255, 0, 0, 0, 255, 0, 0, 0, 255, 8, 16, 24, 255, 0, 0};
// Five-bit levels are widened by repeating their top bits below: 31 gives 255, and 16, 8 and 4
// give 132, 66 and 33. A plain shift would stop at 248 for 31, and rounding v * 255 / 31 would
// give 25 where the 16-bit map above has 24.
const Bytes COLOUR16 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 66, 33};

} // namespace

// ---------------------------------------------------------------- the Image buffer

TEST(ImageBuffer, CreateZeroesPixelsAndRefusesBadSizes) {
    struct Case {
        int w, h;
        bool made;
    };
    // 65535 is the largest size the two-byte fields of a TGA header can hold, so each side is
    // tested at that value and one above it, along with zero and negative sizes.
    const Case cases[] = {{3, 2, true},      {1, 1, true},     {65535, 1, true}, {1, 65535, true},
                          {0, 5, false},     {5, 0, false},    {-1, 5, false},   {5, -3, false},
                          {65536, 1, false}, {1, 65536, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image *img = imgCreate(c.w, c.h);
        ASSERT_EQ(img != nullptr, c.made);
        if (!img)
            continue;
        // Starting from -1, which no Image can have, shows an output that imgGetSize left
        // unwritten.
        int w = -1, h = -1;
        imgGetSize(img, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(pixelsOf(img), Bytes(3 * (size_t)c.w * c.h, 0));
        imgDestroy(img);
    }
    // Destroying null must do nothing; the tests of refused files rely on it when they pass on the
    // null result of a read.
    imgDestroy(nullptr);
}

TEST(ImageBuffer, GetSizeSkipsNullOutputs) {
    Image *img = imgCreate(7, 4);
    ASSERT_NE(img, nullptr);
    int w = 0, h = 0;
    // Each output may be left out on its own, and the other must still be filled in.
    imgGetSize(img, &w, nullptr);
    imgGetSize(img, nullptr, &h);
    imgGetSize(img, nullptr, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 4);
    imgDestroy(img);
}

TEST(ImageBuffer, SetPixelTruncatesWithoutRounding) {
    struct Case {
        double value;
        unsigned char byte;
    };
    // The channel is value * 255 with its fraction dropped, then cut to its low eight bits without
    // clamping: 0.5 gives 127.5 and so 127, 2.0 gives 510 and so 254, and -1/255 gives -1 and so
    // 255. 33 * K comes out just below 33 and gives 32. C++ leaves converting NaN or infinity to
    // an integer undefined, so the implementation has to settle those two cases itself; 0 is fixed
    // here.
    const Case cases[] = {{1.0, 255},       {0.5, 127},   {0.0, 0},      {0.99, 252},
                          {1.0 / 255.0, 1}, {0.999, 254}, {-0.0, 0},     {33 * K, 32},
                          {2.0, 254},       {NAN, 0},     {INFINITY, 0}, {-1.0 / 255.0, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Image *img = imgCreate(3, 2);
        ASSERT_NE(img, nullptr);
        imgSetPixel(img, 2, 1, c.value, 0.0, 1.0);
        // The whole 18-byte buffer is compared, so a write to a neighbouring pixel or a swapped x
        // and y fails as well.
        Bytes expected(18, 0);
        expected[15] = c.byte; // pixel (2, 1) starts at 3 * (1 * 3 + 2)
        expected[16] = 0;
        expected[17] = 255;
        EXPECT_EQ(pixelsOf(img), expected);
        imgDestroy(img);
    }
}

TEST(ImageBuffer, GetPixelScalesEachByte) {
    Image *img = imageFrom(2, 1, {255, 0, 128, 1, 2, 3});
    ASSERT_NE(img, nullptr);
    Color a = imgGetPixel(img, 0, 0);
    // 255 * K has to round to exactly 1.0, so that a white byte survives the way to a Color and
    // back through the truncating imgSetPixel.
    EXPECT_EQ(a.r, 1.0); // exactly
    EXPECT_EQ(a.g, 0.0);
    EXPECT_EQ(a.b, 128 * K);
    Color b = imgGetPixel(img, 1, 0);
    EXPECT_EQ(b.r, 1 * K);
    EXPECT_EQ(b.g, 2 * K);
    EXPECT_EQ(b.b, 3 * K);
    imgDestroy(img);
}

TEST(ImageBuffer, GreyCopyUsesTheWeightsInOrder) {
    struct Case {
        unsigned char r, g, b, grey;
    };
    // The greys fit 0.299 r + 0.587 g + 0.114 b with the fraction dropped: pure green is 149.685
    // and gives 149, and (128, 64, 200) is 98.64 and gives 98. White and (33, 33, 33) are
    // sensitive to the order of the sum, since a total that rounds just below 255 or 33 would lose
    // one.
    const Case cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76},   {0, 255, 0, 149},
                          {0, 0, 255, 29},      {0, 0, 0, 0},      {10, 20, 30, 18},
                          {33, 33, 33, 33},     {128, 64, 200, 98}};
    Bytes src;
    for (const Case &c : cases)
        src.insert(src.end(), {c.r, c.g, c.b});
    int n = (int)(sizeof cases / sizeof cases[0]);
    Image *img = imageFrom(n, 1, src);
    ASSERT_NE(img, nullptr);
    Image *grey = imgToGrey(img);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->width, n);
    EXPECT_EQ(grey->height, 1);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grey->pixels[3 * i], cases[i].grey);
        EXPECT_EQ(grey->pixels[3 * i + 1], cases[i].grey);
        EXPECT_EQ(grey->pixels[3 * i + 2], cases[i].grey);
    }
    EXPECT_EQ(pixelsOf(img), src); // the source is untouched
    imgDestroy(grey);
    imgDestroy(img);
}

TEST(ImageBuffer, ResizeToOwnSizeLowersTwentyFourByteValues) {
    Bytes src(3 * 256);
    for (int v = 0; v < 256; v++)
        src[3 * v] = src[3 * v + 1] = src[3 * v + 2] = (unsigned char)v;
    Image *img = imageFrom(256, 1, src);
    ASSERT_NE(img, nullptr);
    Image *copy = imgResize(img, 256, 1);
    ASSERT_NE(copy, nullptr);
    std::vector<int> lowered;
    for (int v = 0; v < 256; v++) {
        int got = copy->pixels[3 * v];
        if (got != v) {
            // A value may drop by one and no more; the list of which values drop is compared after
            // the loop.
            EXPECT_EQ(got, v - 1) << "value " << v;
            lowered.push_back(v);
        }
    }
    const std::vector<int> expected = {33, 37,  41,  45,  49,  53,  57,  61,  66,  74,  82,  90,
                                       98, 106, 114, 122, 132, 148, 164, 180, 196, 212, 228, 244};
    EXPECT_EQ(lowered, expected);
    EXPECT_EQ(copy->pixels[3 * 255], 255);
    EXPECT_EQ(pixelsOf(img), src);
    imgDestroy(copy);
    imgDestroy(img);
}

TEST(ImageBuffer, ResizeTakesTheSourcePixelAtOrBelow) {
    // 2x2 source with distinct pixels a b / c d (row 0 = a b).
    Image *img = imageFrom(2, 2, {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0});
    ASSERT_NE(img, nullptr);
    struct Case {
        int w, h;
        std::vector<int> red; // expected red byte of each result pixel, row 0 first
    };
    // Column x comes from source column x * (source width - 1) div (width - 1), and rows work
    // alike, so the outer pixels of the source land on the outer pixels of the result. The 4-wide
    // case tells this apart from x * 2 div 4, which would give columns 0 0 1 1. A width or height
    // of 1 makes the divisor zero, so those sizes need a case of their own.
    const Case cases[] = {
        // x * 1 div 3: columns 0..2 from source column 0, column 3 from column 1.
        {4, 4, {10, 10, 10, 20, 10, 10, 10, 20, 10, 10, 10, 20, 30, 30, 30, 40}},
        {1, 1, {10}},         // one pixel: the first
        {1, 2, {10, 30}},     // one column: source column 0
        {2, 1, {10, 20}},     // one row: source row 0
        {3, 1, {10, 10, 20}}, // x * 1 div 2
        {1, 3, {10, 10, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image *r = imgResize(img, c.w, c.h);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->width, c.w);
        ASSERT_EQ(r->height, c.h);
        std::vector<int> red;
        for (int i = 0; i < c.w * c.h; i++)
            red.push_back(r->pixels[3 * i]);
        EXPECT_EQ(red, c.red);
        imgDestroy(r);
    }
    // A size that imgCreate would refuse gives null here too, and the source remains usable.
    EXPECT_EQ(imgResize(img, 0, 4), nullptr);
    EXPECT_EQ(imgResize(img, 4, -1), nullptr);
    imgDestroy(img);
}

TEST(ImageBuffer, ResizeWiderSourceToOneRowAndColumn) {
    // 3x2 source, red = 10 * (index + 1); a result of one row or column takes row or column 0.
    Image *img = imageFrom(3, 2, {10, 1, 2, 20, 1, 2, 30, 1, 2, 40, 1, 2, 50, 1, 2, 60, 1, 2});
    ASSERT_NE(img, nullptr);
    Image *row = imgResize(img, 5, 1); // x * 2 div 4: 0 0 1 1 2
    ASSERT_NE(row, nullptr);
    // None of the bytes in this source is among the values that a resize lowers (33, 37, 41 and so
    // on), so the expected bytes equal the source bytes. Keep to such values when adding cases.
    EXPECT_EQ(pixelsOf(row), (Bytes{10, 1, 2, 10, 1, 2, 20, 1, 2, 20, 1, 2, 30, 1, 2}));
    Image *col = imgResize(img, 1, 3); // y * 1 div 2: 0 0 1
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(pixelsOf(col), (Bytes{10, 1, 2, 10, 1, 2, 40, 1, 2}));
    imgDestroy(row);
    imgDestroy(col);
    imgDestroy(img);
}

// ---------------------------------------------------------------- writing TGA files

TEST(TgaWrite, HeaderAndLengthFor320x240) {
    ScratchDir dir;
    Image *img = imgCreate(320, 240);
    ASSERT_NE(img, nullptr);
    imgSetPixel(img, 0, 0, 1 * K, 2 * K, 3 * K);
    // The last pixel of the last row, so the check at the end of the file covers the full extent
    // of the data.
    imgSetPixel(img, 319, 239, 1.0, 0.5, 0.0);
    std::string path = dir.file("out.tga");
    ASSERT_EQ(imgWriteTGA(path.c_str(), img), 1);
    Bytes file = readFile(path);
    // 18 + 230400 = 230418 bytes: the header and the pixels, with no footer or other data after
    // them.
    ASSERT_EQ(file.size(), 18u + 3u * 320u * 240u);
    // Type 2 is uncompressed true colour; 64, 1 is the width 64 + 256 = 320, then come height 240,
    // 24 bits and descriptor 0, which means the first stored row is the bottom one.
    const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 1, 240, 0, 24, 0};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header);
    // Pixels as B, G, R, row 0 first.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 21), (Bytes{3, 2, 1}));
    // The pixel was set to (1.0, 0.5, 0.0) and is stored blue first, with 0.5 truncated to 127.
    EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0, 127, 255}));
    imgDestroy(img);
}

TEST(TgaWrite, RoundTripKeepsEveryByte) {
    struct Case {
        int w, h;
    };
    // 300 needs both bytes of a size field (44 + 256), once as width and once as height, and 65535
    // fills both. 7x5 has rows of 21 bytes, so any padding of rows to a multiple of four would
    // show.
    const Case cases[] = {{1, 1}, {7, 5}, {320, 240}, {300, 1}, {1, 300}, {65535, 1}};
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Bytes src = patternBytes(3 * (size_t)c.w * c.h, (uint32_t)(c.w * 31 + c.h));
        Image *img = imageFrom(c.w, c.h, src);
        ASSERT_NE(img, nullptr);
        std::string path = dir.file("round.tga");
        ASSERT_EQ(imgWriteTGA(path.c_str(), img), 1);
        // The file holds B, G, R while the Image holds R, G, B, so a writer that swapped the
        // channels in place would be caught here.
        EXPECT_EQ(pixelsOf(img), src); // unchanged by the write
        std::string out;
        Image *back = readCapturing(path, &out);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(out, "");
        EXPECT_EQ(back->width, c.w);
        EXPECT_EQ(back->height, c.h);
        EXPECT_EQ(pixelsOf(back), src);
        // Written again, the file is the same to the byte.
        Bytes first = readFile(path);
        // A second name keeps the first file intact; the copy is written from the Image that was
        // read back, not from the original one.
        std::string again = dir.file("again.tga");
        ASSERT_EQ(imgWriteTGA(again.c_str(), back), 1);
        EXPECT_EQ(readFile(again), first);
        imgDestroy(back);
        imgDestroy(img);
    }
}

TEST(TgaWrite, BottomLeftFileReadsAndWritesBackUnchanged) {
    ScratchDir dir;
    std::string src = dataPath("tga/bl24.tga");
    std::string out;
    Image *img = readCapturing(src, &out);
    ASSERT_NE(img, nullptr);
    std::string path = dir.file("copy.tga");
    ASSERT_EQ(imgWriteTGA(path.c_str(), img), 1);
    // Equality to the byte needs a source that already has the writer's own form: bottom-left, 24
    // bits, no ID, no colour map and nothing after the pixels. A fixture with any extra data could
    // not pass.
    EXPECT_EQ(readFile(path), readFile(src));
    imgDestroy(img);
}

TEST(TgaWrite, FailuresReturnZeroAndLeaveNothing) {
    ScratchDir dir;
    Image *img = imageFrom(3, 2, patternBytes(18, 5));
    ASSERT_NE(img, nullptr);

    // A missing directory: nothing can be created.
    std::string missing = dir.file("missing/out.tga");
    EXPECT_EQ(imgWriteTGA(missing.c_str(), img), 0);
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A directory under the target name: the complete file cannot replace it, and the
    // temporary file is removed.
    ASSERT_TRUE(fs::create_directory(dir.file("taken.tga")));
    // This fails at the last step, after the data has been written, unlike the missing directory
    // above. The listing that follows proves that the temporary file is gone and the directory was
    // left in place.
    EXPECT_EQ(imgWriteTGA(dir.file("taken.tga").c_str(), img), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("taken.tga")));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.tga"});

    // No Image, or no pixels.
    EXPECT_EQ(imgWriteTGA(dir.file("none.tga").c_str(), nullptr), 0);
    // Built on the stack with a null pixel pointer, so it must not be passed to imgDestroy.
    Image empty = {3, 2, nullptr};
    EXPECT_EQ(imgWriteTGA(dir.file("none.tga").c_str(), &empty), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.tga"});
    imgDestroy(img);
}

TEST(TgaWrite, ReplacesAnEarlierFileAndLeavesNoTemporary) {
    ScratchDir dir;
    std::string path = dir.file("out.tga");
    writeFile(path, filled(5000, 0xAB)); // longer than the new picture
    Image *img = imageFrom(3, 2, patternBytes(18, 9));
    ASSERT_NE(img, nullptr);
    // The umask belongs to the whole process. It is fixed at 022 so that the expected mode is 0666
    // without the write bits for group and others, 0644, and it is put back before the first
    // assertion that could leave the test.
    mode_t old = umask(022);
    int ok = imgWriteTGA(path.c_str(), img);
    umask(old);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(readFile(path).size(), 18u + 18u);
    // One name in the directory means the new file took the old one's place and the temporary name
    // is gone.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tga"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // like any new file, not private to its owner
    imgDestroy(img);
}

// ---------------------------------------------------------------- reading TGA files

TEST(TgaRead, DecodesEachKindOfFile) {
    struct Case {
        const char *file;
        int w, h;
        const Bytes *pixels;
        const char *warnings; // "d" for the ID warning, "m" for the colour-map warning
    };
    // The variants of one picture share one expected array, so the row order, column order,
    // packing and depth of a file must not show in the Image: row 0 is the bottom row and pixels
    // run left to right.
    const Case cases[] = {
        {"bl24.tga", 4, 3, &COLOUR, ""},            // bottom-left, as written here
        {"br24.tga", 4, 3, &COLOUR, ""},            // rows stored right to left
        {"tl24.tga", 4, 3, &COLOUR, ""},            // top row stored first
        {"tr24.tga", 4, 3, &COLOUR, ""},            // both
        {"bl32.tga", 4, 3, &COLOUR, ""},            // alpha dropped
        {"tl32.tga", 4, 3, &COLOUR, ""},            //
        {"id5.tga", 4, 3, &COLOUR, "d"},            // the 5 ID bytes are skipped
        {"map24.tga", 4, 3, &COLOUR, "m"},          // a map on a true-colour file is skipped
        {"rle24.tga", 4, 3, &COLOUR, ""},           // runs and raw packets across row ends
        {"rle32tl.tga", 4, 3, &COLOUR, ""},         //
        {"rlelong.tga", 4, 3, &COLOUR_CUT_RUN, ""}, // a run past the end is cut
        {"grey8.tga", 3, 2, &GREY, ""},             //
        {"rlegrey8.tga", 3, 2, &GREY, ""},          //
        {"cmap8.tga", 3, 2, &MAPPED, "m"},          // map from entry 2, 24-bit entries
        {"rlecmap8.tga", 3, 2, &MAPPED, "m"},       // 32-bit entries, top-left
        {"cmap16idx.tga", 3, 2, &MAPPED16, "m"},    // 16-bit indices and entries
        {"tc16.tga", 2, 2, &COLOUR16, ""},          // 5 bits per channel widened
        {"tc15.tga", 2, 2, &COLOUR16, ""},          //
        {"rle16.tga", 2, 2, &COLOUR16, ""},         //
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dataPath(std::string("tga/") + c.file);
        std::string expectedOut;
        // The ID warning comes before the colour-map warning, in the order in which the two header
        // bytes are met.
        if (std::strchr(c.warnings, 'd'))
            expectedOut += message(path, "imagem com descritor");
        if (std::strchr(c.warnings, 'm'))
            expectedOut += message(path, "imagem com tabela de cores");
        std::string out;
        Image *img = readCapturing(path, &out);
        // Compared before the null check, which ends the test, so that a file refused by mistake
        // still shows the reader's message in the failure report.
        EXPECT_EQ(out, expectedOut);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_EQ(pixelsOf(img), *c.pixels);
        imgDestroy(img);
    }
}

TEST(TgaRead, RefusesBadFilesWithAMessage) {
    const Bytes px12 = filled(36, 7); // 4x3 pixels at 24 bits
    // A valid 54-byte file; the truncated cases are cut from it, so the missing bytes are the one
    // thing wrong with them.
    const Bytes good = concat(tgaHeader(0, 0, 2, 0, 0, 0, 4, 3, 24, 0), px12);
    // Each case expects the warnings named by its letters and then one line with the reason.
    // Warnings are printed while the header is still being read: the three bytes 5, 0, 2 already
    // bring the ID warning before the file is found truncated.
    struct Case {
        const char *name;
        Bytes bytes;
        const char *warnings;
        const char *reason;
    };
    // 8192 x 8192 = 67108864 pixels is the largest accepted size, so that case fails for its
    // missing data and 8193 x 8192 for its size. In the packets 0x82 is a run of 3, so two of them
    // give 6 of 12 pixels, and 0x0B announces 12 raw pixels, 36 bytes, where 7 follow. 1000 bytes
    // of 24-bit runs make at most 250 * 128 = 32000 pixels, far below 8000 x 8000. A map from
    // entry 2 with 2 entries allows indices 2 and 3, so 4 and 1 are refused.
    const Case cases[] = {
        {"empty", {}, "", "arquivo truncado"},
        {"header cut", Bytes(good.begin(), good.begin() + 17), "", "arquivo truncado"},
        {"header cut after ID length", {5, 0, 2}, "d", "arquivo truncado"},
        {"header cut after map type", {5, 1}, "dm", "arquivo truncado"},
        {"pixels one byte short", Bytes(good.begin(), good.end() - 1), "", "arquivo truncado"},
        {"no pixels", tgaHeader(0, 0, 2, 0, 0, 0, 4, 3, 24, 0), "", "arquivo truncado"},
        {"ID longer than the file", concat(tgaHeader(200, 0, 2, 0, 0, 0, 1, 1, 24, 0), {1, 2, 3}),
         "d", "arquivo truncado"},
        {"map longer than the file",
         concat(tgaHeader(0, 1, 1, 0, 256, 24, 1, 1, 8, 0), filled(100, 0)), "m",
         "arquivo truncado"},
        {"RLE packets missing",
         concat(tgaHeader(0, 0, 10, 0, 0, 0, 4, 3, 24, 0), {0x82, 1, 2, 3, 0x82, 4, 5, 6}), "",
         "arquivo truncado"},
        {"RLE raw packet cut",
         concat(tgaHeader(0, 0, 10, 0, 0, 0, 4, 3, 24, 0), {0x0B, 1, 2, 3, 4, 5, 6, 7}), "",
         "arquivo truncado"},
        {"RLE size beyond any packing",
         concat(tgaHeader(0, 0, 10, 0, 0, 0, 8000, 8000, 24, 0), filled(1000, 0xFF)), "",
         "arquivo truncado"},
        {"size beyond the file", concat(tgaHeader(0, 0, 2, 0, 0, 0, 8000, 8000, 24, 0), px12), "",
         "arquivo truncado"},
        {"at the pixel limit", concat(tgaHeader(0, 0, 2, 0, 0, 0, 8192, 8192, 24, 0), px12), "",
         "arquivo truncado"},
        {"above the pixel limit", concat(tgaHeader(0, 0, 2, 0, 0, 0, 8193, 8192, 24, 0), px12), "",
         "imagem grande demais"},
        {"largest declared size", concat(tgaHeader(0, 0, 10, 0, 0, 0, 65535, 65535, 32, 0), px12),
         "", "imagem grande demais"},
        {"zero width", concat(tgaHeader(0, 0, 2, 0, 0, 0, 0, 3, 24, 0), px12), "",
         "imagem de tamanho zero"},
        {"zero height", concat(tgaHeader(0, 0, 2, 0, 0, 0, 4, 0, 24, 0), px12), "",
         "imagem de tamanho zero"},
        {"no image data (type 0)", concat(tgaHeader(0, 0, 0, 0, 0, 0, 4, 3, 24, 0), px12), "",
         "tipo de imagem nao suportado"},
        {"Huffman (type 32)", concat(tgaHeader(0, 0, 32, 0, 0, 0, 4, 3, 24, 0), px12), "",
         "tipo de imagem nao suportado"},
        {"type 4", concat(tgaHeader(0, 0, 4, 0, 0, 0, 4, 3, 24, 0), px12), "",
         "tipo de imagem nao suportado"},
        {"interleaved", concat(tgaHeader(0, 0, 2, 0, 0, 0, 4, 3, 24, 0x40), px12), "",
         "imagem entrelacada nao suportada"},
        {"8-bit true colour", concat(tgaHeader(0, 0, 2, 0, 0, 0, 4, 3, 8, 0), px12), "",
         "profundidade de cor nao suportada"},
        {"48-bit true colour", concat(tgaHeader(0, 0, 2, 0, 0, 0, 1, 1, 48, 0), px12), "",
         "profundidade de cor nao suportada"},
        {"16-bit grey", concat(tgaHeader(0, 0, 3, 0, 0, 0, 4, 3, 16, 0), px12), "",
         "profundidade de cor nao suportada"},
        {"24-bit indices", concat(tgaHeader(0, 1, 1, 0, 2, 24, 4, 3, 24, 0), px12), "m",
         "profundidade de cor nao suportada"},
        {"mapped without a map", concat(tgaHeader(0, 0, 1, 0, 2, 24, 4, 3, 8, 0), px12), "",
         "tabela de cores invalida"},
        {"mapped, empty map", concat(tgaHeader(0, 1, 1, 0, 0, 24, 4, 3, 8, 0), px12), "m",
         "tabela de cores invalida"},
        {"mapped, 8-bit entries", concat(tgaHeader(0, 1, 9, 0, 2, 8, 4, 3, 8, 0), px12), "m",
         "tabela de cores invalida"},
        {"index above the map",
         concat(tgaHeader(0, 1, 1, 2, 2, 24, 2, 1, 8, 0), {1, 1, 1, 2, 2, 2, 3, 4}), "m",
         "indice fora da tabela de cores"},
        {"index below the map",
         concat(tgaHeader(0, 1, 1, 2, 2, 24, 2, 1, 8, 0), {1, 1, 1, 2, 2, 2, 2, 1}), "m",
         "indice fora da tabela de cores"},
        {"RLE index outside the map",
         concat(tgaHeader(0, 1, 9, 0, 2, 24, 2, 1, 8, 0), {1, 1, 1, 2, 2, 2, 0x81, 2}), "m",
         "indice fora da tabela de cores"},
    };
    ScratchDir dir;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, and the path is part of the expected message.
        std::string path = dir.file("case" + std::to_string(n++) + ".tga");
        writeFile(path, c.bytes);
        std::string expectedOut;
        if (std::strchr(c.warnings, 'd'))
            expectedOut += message(path, "imagem com descritor");
        if (std::strchr(c.warnings, 'm'))
            expectedOut += message(path, "imagem com tabela de cores");
        // The reason is the last line, after any warnings, and nothing may follow it.
        expectedOut += message(path, c.reason);
        std::string out;
        Image *img = readCapturing(path, &out);
        EXPECT_EQ(img, nullptr);
        EXPECT_EQ(out, expectedOut);
        // Normally null here; the call frees the Image if a bad file was read after all.
        imgDestroy(img);
    }
}

TEST(TgaRead, MissingFileOrDirectory) {
    ScratchDir dir;
    std::string out;
    std::string missing = dir.file("nothing-here.tga");
    EXPECT_EQ(readCapturing(missing, &out), nullptr);
    EXPECT_EQ(out, message(missing, "arquivo nao encontrado"));
    std::string sub = dir.file("folder.tga");
    // On Linux a directory can be opened for reading and fails at the first read, so it has a
    // message of its own and is not reported as truncated or missing.
    ASSERT_TRUE(fs::create_directory(sub));
    EXPECT_EQ(readCapturing(sub, &out), nullptr);
    EXPECT_EQ(out, message(sub, "e uma pasta"));
    // Captured by hand because readCapturing takes a std::string, which cannot stand for a null
    // path. A null path gives null without a message, as there is no name to print.
    testing::internal::CaptureStdout();
    EXPECT_EQ(imgReadTGA(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(TgaRead, IdFieldIsSkippedAfterItsWarning) {
    // ID bytes that would shift every pixel if they were taken as pixel data.
    ScratchDir dir;
    // Five is not a multiple of three, so ID bytes taken for pixels would both add wrong colours
    // and shift the channels of the real ones.
    Bytes file = concat(tgaHeader(5, 0, 2, 0, 0, 0, 2, 1, 24, 0), {9, 9, 9, 9, 9});
    file = concat(file, {3, 2, 1, 6, 5, 4});
    std::string path = dir.file("id.tga");
    writeFile(path, file);
    std::string out;
    Image *img = readCapturing(path, &out);
    EXPECT_EQ(out, message(path, "imagem com descritor"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(pixelsOf(img), (Bytes{1, 2, 3, 4, 5, 6}));
    imgDestroy(img);
}

namespace {

// The pixels of a binary PPM, top row first, or empty.
Bytes readPpm(const std::string &path, int *w, int *h) {
    Bytes file = readFile(path);
    size_t at = 0;
    // Returns the next header word, skipping white space and comments that run from # to the end
    // of the line. It stops on the white space after the word without consuming it, and gives an
    // empty string at the end of the file.
    auto token = [&]() {
        std::string t;
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n')
                    at++;
            } else if (std::isspace(file[at])) {
                if (!t.empty())
                    break;
                at++;
            } else {
                t += (char)file[at++];
            }
        }
        return t;
    };
    if (token() != "P6")
        return {};
    *w = std::atoi(token().c_str());
    *h = std::atoi(token().c_str());
    // A maximum of 255 means one byte per sample, the layout that the comparison with Image pixels
    // needs.
    if (token() != "255")
        return {};
    // Exactly one byte is skipped, since the first pixel bytes may themselves look like white
    // space.
    at++; // the one whitespace byte before the data
    // The length must match exactly. If the file ends right after 255, at is one past its end and
    // the unsigned difference wraps to a huge number, which is refused as well.
    if (file.size() - at != 3 * (size_t)*w * *h)
        return {};
    return Bytes(file.begin() + (long)at, file.end());
}

// Reads a tab-separated table into one map per line, keyed by the names in the first line. A file
// that cannot be opened gives no rows.
std::vector<std::map<std::string, std::string>> readManifest(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t'))
            fields.push_back(f);
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        // A line with fewer fields than the header leaves the last columns out of its map, and
        // looking them up with [] then gives an empty string. Fields beyond the header are
        // dropped.
        for (size_t i = 0; i < columns.size() && i < fields.size(); i++)
            row[columns[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(TgaRead, ConformanceSamplesMatchTheirReferences) {
    auto rows = readManifest(dataPath("tga-conformance/manifest.tsv"));
    // Without this count a missing or unreadable manifest would give no rows, and the loop would
    // pass without checking anything.
    ASSERT_EQ(rows.size(), 10u);
    for (auto &row : rows) {
        SCOPED_TRACE(row["file"]);
        std::string path = dataPath("tga-conformance/" + row["file"]);
        std::string out;
        Image *img = readCapturing(path, &out);
        if (row["valid"] != "yes") {
            EXPECT_EQ(img, nullptr);
            // For refused samples the start of the message is enough; the reason and any warnings
            // before it are left open.
            EXPECT_NE(out.find("erro na leitura de " + path + ": "), std::string::npos);
            imgDestroy(img);
            continue;
        }
        // Every sample has an image ID; the colour-mapped ones also a map.
        std::string expectedOut = message(path, "imagem com descritor");
        // Types 1 and 9 are the colour-mapped kinds, uncompressed and run-length encoded.
        if (row["type"] == "1" || row["type"] == "9")
            expectedOut += message(path, "imagem com tabela de cores");
        EXPECT_EQ(out, expectedOut);
        ASSERT_NE(img, nullptr);
        int w = 0, h = 0;
        Bytes ref = readPpm(dataPath("tga-conformance/" + row["ref_ppm"]), &w, &h);
        // readPpm gives no bytes for a reference that is missing or malformed, so this stops the
        // test before the pointer arithmetic below uses it.
        ASSERT_FALSE(ref.empty());
        ASSERT_EQ(img->width, w);
        ASSERT_EQ(img->height, h);
        ASSERT_EQ(std::to_string(w), row["width"]);
        // The reference lists the top row first; our row 0 is the bottom.
        size_t rowBytes = 3 * (size_t)w;
        int wrong = 0;
        for (int y = 0; y < h; y++) {
            const unsigned char *ours = img->pixels + (size_t)y * rowBytes;
            // Our row y is row h - 1 - y of the reference: for y = 0 its last row.
            const unsigned char *theirs = ref.data() + (size_t)(h - 1 - y) * rowBytes;
            if (std::memcmp(ours, theirs, rowBytes) != 0)
                wrong++;
        }
        // Counting whole rows gives one failure per picture with a hint at the extent: every row
        // wrong suggests a flip or a channel swap, a few wrong a decoding slip.
        EXPECT_EQ(wrong, 0) << "rows differing from the reference";
        imgDestroy(img);

        Texture *tex = imgCreateTexture();
        ASSERT_NE(tex, nullptr);
        // The same files check the narrower texture reader: samples that imgReadTGA accepts with a
        // warning are refused here, with no pixels attached to the record.
        EXPECT_EQ(imgReadTexture(tex, path.c_str()), 0); // each has an image ID
        EXPECT_EQ(tex->pixels, nullptr);
        std::free(tex);
    }
}

// Large declared sizes must be refused before anything is allocated. The measure, taken in a
// child process so that its settings reach no other test, is the largest allocation made:
// a sanitizer's allocator (address or thread) reports each allocation to a hook; glibc is
// made to serve every allocation from the heap and never give memory back, so the heap's
// growth shows it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IMAGE_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Reached by compilers that report sanitizers through __has_feature, such as Clang. The test sits
// in an #if of its own because a preprocessor without __has_feature could not parse its arguments.
#define IMAGE_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace {
#ifdef IMAGE_TEST_UNDER_SANITIZER
// Declared by hand to match the function in the sanitizer runtime. C linkage makes the name refer
// to that function even inside an unnamed namespace.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
size_t largestAllocation = 0;
// Runs inside the allocator for each allocation, so it must not allocate anything itself. It keeps
// the largest single request, not a total.
void noteAllocation(const volatile void *, size_t size) {
    if (size > largestAllocation)
        largestAllocation = size;
}
// Does nothing, but the hooks are installed as a pair. Frees do not matter because a maximum never
// goes down.
void noteFree(const volatile void *) {}
void startAllocationMeasure() {
    __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
    // Reset after the hooks are in place, so allocations made before or during the installation do
    // not count.
    largestAllocation = 0;
}
size_t allocationMeasure() { return largestAllocation; }
#else
size_t heapAtStart = 0;
void startAllocationMeasure() {
    // glibc normally serves large requests with mmap, and those are not part of the arena figure;
    // with no mappings allowed they have to grow the heap.
    mallopt(M_MMAP_MAX, 0);
    // With a threshold of 1 GiB freed memory at the top of the heap stays there, so a large block
    // still shows after it has been released.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    heapAtStart = mallinfo2().arena;
}
// The growth of the heap since the start. Memory that was free before the measure began can be
// reused without growth, so small allocations may not show, but one of many megabytes does.
size_t allocationMeasure() { return mallinfo2().arena - heapAtStart; }
#endif
} // namespace

// The DeathTest suffix makes Google Test run this suite before the others, while the process is
// least likely to have extra threads, which matters because each check forks a child.
TEST(TgaLimitsDeathTest, DeclaredSizesAreRefusedBeforeAllocating) {
    ScratchDir dir;
    // 4000 bytes cannot hold any of the declared pictures, not even as runs: for grey, 2000
    // packets of two bytes give 256000 of 64 million pixels.
    const Bytes tail = filled(4000, 0x11);
    struct Case {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"raw24", concat(tgaHeader(0, 0, 2, 0, 0, 0, 8000, 8000, 24, 0), tail)},
        {"raw32", concat(tgaHeader(0, 0, 2, 0, 0, 0, 8000, 8000, 32, 0), tail)},
        {"rle24", concat(tgaHeader(0, 0, 10, 0, 0, 0, 8000, 8000, 24, 0), tail)},
        {"grey", concat(tgaHeader(0, 0, 3, 0, 0, 0, 8000, 8000, 8, 0), tail)},
        {"rlegrey", concat(tgaHeader(0, 0, 11, 0, 0, 0, 8000, 8000, 8, 0), tail)},
        {"huge", concat(tgaHeader(0, 0, 10, 0, 0, 0, 65535, 65535, 32, 0), tail)},
    };
    // Each reader in its own child: memory kept from one case would hide the next.
    auto readMeasured = [](const std::string &path, bool texture) {
        // Has to come before the reader runs; the settings it changes end with the child process.
        startAllocationMeasure();
        int made = 0;
        if (texture) {
            Texture *tex = imgCreateTexture();
            made = imgReadTexture(tex, path.c_str());
            std::free(tex);
        } else {
            Image *img = imgReadTGA(path.c_str());
            made = img != nullptr;
            imgDestroy(img);
        }
        // Taken after the picture or record has been freed, which is fine because both measures
        // keep what was reached earlier.
        size_t largest = allocationMeasure();
        std::fprintf(stderr, "made %d, largest allocation %zu\n", made, largest);
        // _exit does not flush the stdio buffers, so the reader's messages would otherwise be
        // lost.
        std::fflush(stdout);
        // Exit code 3 means the file was accepted, 1 that more than 8 MiB was allocated and 0 that
        // it was refused cheaply. A full 8000 x 8000 Image would need 192 million bytes, so the
        // limit leaves wide room for ordinary buffers.
        _exit(made ? 3 : largest > (8u << 20) ? 1 : 0);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".tga");
        writeFile(path, c.bytes);
        // The statement runs in a child process that must end with code 0. The empty pattern
        // matches any error output, so the line with the measure is there for a person reading a
        // failure.
        EXPECT_EXIT(readMeasured(path, false), testing::ExitedWithCode(0), "");
        EXPECT_EXIT(readMeasured(path, true), testing::ExitedWithCode(0), "");
    }
    // The measure itself: a 2000x2000 Image (12 MB) does show.
    EXPECT_EXIT(
        {
            startAllocationMeasure();
            imgDestroy(imgCreate(2000, 2000));
            _exit(allocationMeasure() >= (size_t)12000000 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- the texture reader

TEST(TextureRead, CreateGivesAZeroedRecord) {
    Texture *tex = imgCreateTexture();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->pixels, nullptr);
    EXPECT_EQ(tex->bitsPerPixel, 0);
    EXPECT_EQ(tex->width, 0);
    EXPECT_EQ(tex->height, 0);
    EXPECT_EQ(tex->glName, 0u);
    // The record is released with std::free; imgDestroy is for an Image. Its pixel buffer is a
    // separate block, null here.
    std::free(tex);
}

TEST(TextureRead, TakesOnlyUncompressedTrueColourWithoutIdOrMap) {
    ScratchDir dir;
    const Bytes px24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // 24-bit 3x2 file pixels swapped to R, G, B in file order (no flip).
    const Bytes rgb24 = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16};
    struct Case {
        const char *name;
        Bytes bytes;
        int result;
        int w, h, bits; // what the record holds afterwards
        Bytes pixels;   // expected pixels when read
    };
    Bytes xOrigin = concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24, 0), px24);
    // Byte 8 is the low byte of the x origin. The texture reader wants the first twelve bytes to
    // match a fixed pattern, so even a harmless origin makes it refuse the file.
    xOrigin[8] = 1; // bytes 0..11 must be exactly the fixed ones
    Bytes bl32 = readFile(dataPath("tga/bl32.tga"));
    Bytes bl32Swapped;
    // Swaps B, G, R, A to R, G, B, A from offset 18, right after the header. Unlike imgReadTGA the
    // texture reader keeps the alpha byte.
    for (size_t i = 18; i + 4 <= bl32.size(); i += 4)
        bl32Swapped.insert(bl32Swapped.end(), {bl32[i + 2], bl32[i + 1], bl32[i], bl32[i + 3]});
    // What a refused file leaves in the record shows the order of the steps. A wrong or cut header
    // leaves zeros; width and height are stored before they and the depth are checked, so 16 bits
    // leaves 2, 2, 0 and zero width leaves 0, 2, 0; the depth is stored next, so a file one byte
    // short leaves 3, 2, 24. The pixel pointer is set on success alone. Moving a check changes
    // these numbers.
    const Case cases[] = {
        {"24-bit", concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24, 0), px24), 1, 3, 2, 24, rgb24},
        {"24-bit top-left, not flipped", concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24, 0x20), px24),
         1, 3, 2, 24, rgb24},
        {"24-bit with bytes after the pixels",
         concat(concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24, 0), px24), filled(26, 0)), 1, 3, 2, 24,
         rgb24},
        {"32-bit", bl32, 1, 4, 3, 32, bl32Swapped},
        {"RLE (type 10)", readFile(dataPath("tga/rle24.tga")), 0, 0, 0, 0, {}},
        {"image ID", readFile(dataPath("tga/id5.tga")), 0, 0, 0, 0, {}},
        {"colour map", readFile(dataPath("tga/map24.tga")), 0, 0, 0, 0, {}},
        {"grey", readFile(dataPath("tga/grey8.tga")), 0, 0, 0, 0, {}},
        {"16-bit", readFile(dataPath("tga/tc16.tga")), 0, 2, 2, 0, {}},
        {"8-bit true colour",
         concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 8, 0), px24),
         0,
         3,
         2,
         0,
         {}},
        {"x origin set", xOrigin, 0, 0, 0, 0, {}},
        {"empty", {}, 0, 0, 0, 0, {}},
        {"first twelve only", Bytes(12, 0), 0, 0, 0, 0, {}},
        {"header cut", Bytes{0, 0, 2, 0, 0}, 0, 0, 0, 0, {}},
        {"size cut", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2}, 0, 0, 0, 0, {}},
        {"one byte short",
         concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 2, 24, 0), Bytes(17, 1)),
         0,
         3,
         2,
         24,
         {}},
        {"zero width", concat(tgaHeader(0, 0, 2, 0, 0, 0, 0, 2, 24, 0), px24), 0, 0, 2, 0, {}},
        {"zero height", concat(tgaHeader(0, 0, 2, 0, 0, 0, 3, 0, 24, 0), px24), 0, 3, 0, 0, {}},
        {"size beyond the file",
         concat(tgaHeader(0, 0, 2, 0, 0, 0, 8000, 8000, 32, 0), px24),
         0,
         8000,
         8000,
         32,
         {}},
        {"above the pixel limit",
         concat(tgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32, 0), px24),
         0,
         65535,
         65535,
         32,
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("tex" + std::to_string(n++) + ".tga");
        writeFile(path, c.bytes);
        Texture *tex = imgCreateTexture();
        ASSERT_NE(tex, nullptr);
        // Unlike imgReadTGA this reader reports through its result and prints nothing, for good
        // and bad files alike.
        testing::internal::CaptureStdout();
        int result = imgReadTexture(tex, path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // no message
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tex->width, c.w);
        EXPECT_EQ(tex->height, c.h);
        EXPECT_EQ(tex->bitsPerPixel, c.bits);
        EXPECT_EQ(tex->glName, 0u);
        if (c.result) {
            ASSERT_NE(tex->pixels, nullptr);
            // The length comes from the expected bytes: 18 for the 3x2 pictures at 24 bits and 48
            // for the 4x3 one at 32 bits, where the buffer has four bytes per pixel.
            EXPECT_EQ(Bytes(tex->pixels, tex->pixels + c.pixels.size()), c.pixels);
        } else {
            // A failure must not leave a buffer behind, even for a file whose size and depth were
            // accepted before its data ran out.
            EXPECT_EQ(tex->pixels, nullptr);
        }
        // The pixels are a block of their own and go before the record that points to them;
        // std::free accepts the null left by a refused file.
        std::free(tex->pixels);
        std::free(tex);
    }
}

TEST(TextureRead, MissingFileAndNullArguments) {
    ScratchDir dir;
    Texture *tex = imgCreateTexture();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(imgReadTexture(tex, dir.file("absent.tga").c_str()), 0);
    // The record is reused after a failed read, and a null path or a null record counts as an
    // ordinary failure with result 0.
    EXPECT_EQ(imgReadTexture(tex, nullptr), 0);
    EXPECT_EQ(imgReadTexture(nullptr, dataPath("tga/bl24.tga").c_str()), 0);
    EXPECT_EQ(tex->pixels, nullptr);
    // Neither failure got as far as a header, so the record still has the zeros it was created
    // with.
    EXPECT_EQ(tex->width, 0);
    std::free(tex);
}
