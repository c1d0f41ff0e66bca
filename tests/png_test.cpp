// PNG files from imgWritePNG: the image's pixels, top row first, read back with libpng; a
// file that cannot be written leaves nothing behind. imgReadPNG: our files read back to the
// same image, other kinds of PNG made RGB, bad files refused without a word printed.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/png.h"

namespace {

class PngTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/brevan-png-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The file's RGB rows, top first, through libpng's own reader; false when it is no PNG.
bool readPng(const std::string &path, int *w, int *h, std::vector<unsigned char> *rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr))
        return false;
    *w = (int)image.width;
    *h = (int)image.height;
    return true;
}

TEST_F(PngTest, SamePixelsTopRowFirst) {
    // Every byte different, so that a swapped channel, row or column shows.
    struct Size {
        int w, h;
    } sizes[] = {{3, 2}, {1, 1}, {7, 5}};
    for (const Size &sz : sizes) {
        Image *img = imgCreate(sz.w, sz.h);
        for (int i = 0; i < sz.w * sz.h * 3; i++)
            img->pixels[i] = (unsigned char)(i * 7 + 1);
        std::string path = dir + "/out.png";
        ASSERT_EQ(imgWritePNG(path.c_str(), img), 1);
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(readPng(path, &w, &h, &rgb));
        ASSERT_EQ(w, sz.w);
        ASSERT_EQ(h, sz.h);
        for (int row = 0; row < h; row++) // PNG row 0 is the image's top row
            EXPECT_EQ(std::memcmp(rgb.data() + (size_t)3 * w * row,
                                  img->pixels + (size_t)3 * w * (h - 1 - row), (size_t)3 * w),
                      0)
                << sz.w << "x" << sz.h << " row " << row;
        imgDestroy(img);
    }
}

TEST_F(PngTest, FailuresLeaveNothing) {
    Image *img = imgCreate(2, 2);
    EXPECT_EQ(imgWritePNG((dir + "/no/such/dir.png").c_str(), img), 0);
    EXPECT_EQ(imgWritePNG((dir + "/null.png").c_str(), nullptr), 0);
    EXPECT_EQ(imgWritePNG(nullptr, img), 0);
    // A directory under the name: it stays, and no temporary file is left beside it.
    mkdir((dir + "/taken.png").c_str(), 0777);
    EXPECT_EQ(imgWritePNG((dir + "/taken.png").c_str(), img), 0);
    std::string listing;
    FILE *p = popen(("ls -A '" + dir + "'").c_str(), "r");
    char line[256];
    while (p && std::fgets(line, sizeof line, p))
        listing += line;
    if (p)
        pclose(p);
    EXPECT_EQ(listing, "taken.png\n");
    imgDestroy(img);
}

} // namespace

namespace {

// A PNG of another kind than ours, written with libpng's simplified writer: format is one of
// libpng's PNG_FORMAT_* (grey, grey + alpha, RGBA, ...), pixels top row first.
std::string writeOther(const std::string &path, int w, int h, png_uint_32 format,
                       const std::vector<unsigned char> &pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = format;
    EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
    return path;
}

std::string slurp(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buf[4096];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    if (f)
        std::fclose(f);
    return bytes;
}

void spill(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

// imgReadPNG gives back what imgWritePNG wrote, row 0 at the bottom.
TEST_F(PngTest, ReadBackIsTheSameImage) {
    Image *img = imgCreate(5, 3);
    for (int i = 0; i < 5 * 3 * 3; i++)
        img->pixels[i] = (unsigned char)(i * 17 + 3);
    std::string path = dir + "/a.png", why;
    ASSERT_EQ(imgWritePNG(path.c_str(), img), 1);
    Image *back = imgReadPNG(path.c_str(), &why);
    ASSERT_NE(back, nullptr) << why;
    ASSERT_EQ(back->width, 5);
    ASSERT_EQ(back->height, 3);
    EXPECT_EQ(std::memcmp(back->pixels, img->pixels, 5 * 3 * 3), 0);
    imgDestroy(back);
    imgDestroy(img);
}

// Other kinds of PNG become RGB: grey spread to three channels, alpha dropped, 16-bit cut.
TEST_F(PngTest, OtherKindsBecomeRgb) {
    struct Case {
        const char *what;
        png_uint_32 format;
        std::vector<unsigned char> pixels; // top row first, 2 x 1
        unsigned char want[6];             // RGB of the one row
    } cases[] = {
        {"grey", PNG_FORMAT_GRAY, {10, 200}, {10, 10, 10, 200, 200, 200}},
        {"grey + alpha", PNG_FORMAT_GA, {10, 255, 200, 255}, {10, 10, 10, 200, 200, 200}},
        {"rgba", PNG_FORMAT_RGBA, {1, 2, 3, 255, 4, 5, 6, 255}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        std::string path = writeOther(dir + "/other.png", 2, 1, c.format, c.pixels), why;
        Image *img = imgReadPNG(path.c_str(), &why);
        ASSERT_NE(img, nullptr) << c.what << ": " << why;
        EXPECT_EQ(img->width, 2);
        EXPECT_EQ(img->height, 1);
        EXPECT_EQ(std::memcmp(img->pixels, c.want, 6), 0) << c.what;
        imgDestroy(img);
    }
}

// Files that are no whole PNG give null and a reason, and print nothing.
TEST_F(PngTest, BadFilesAreRefused) {
    Image *img = imgCreate(40, 30);
    std::string good = dir + "/good.png";
    ASSERT_EQ(imgWritePNG(good.c_str(), img), 1);
    imgDestroy(img);
    std::string bytes = slurp(good);
    std::string huge = bytes;
    // The header's width made 70000 (the checksum of the chunk no longer holds either way).
    huge[16] = 0, huge[17] = 1, huge[18] = 0x11, huge[19] = 0x70;
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a PNG", "GIF89a and more bytes here"},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"only the signature", bytes.substr(0, 8)},
        {"too wide", huge},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/bad.png", why;
        spill(path, c.bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Image *bad = imgReadPNG(path.c_str(), &why);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(bad, nullptr) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        imgDestroy(bad);
    }
    // A header asking for 8000 x 8000 pixels, its checksum right, in a file of a few hundred
    // bytes: refused before the picture is allocated.
    std::string big = bytes;
    big[16] = 0, big[17] = 0, big[18] = 0x1f, big[19] = 0x40;
    big[20] = 0, big[21] = 0, big[22] = 0x1f, big[23] = 0x40;
    uLong crc = crc32(0, (const Bytef *)big.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        big[29 + i] = (char)(crc >> (24 - 8 * i));
    std::string why;
    spill(dir + "/big.png", big);
    EXPECT_EQ(imgReadPNG((dir + "/big.png").c_str(), &why), nullptr);
    EXPECT_EQ(why, "o cabecalho pede mais dados do que o arquivo pode ter");
    EXPECT_EQ(imgReadPNG((dir + "/missing.png").c_str(), &why), nullptr);
    EXPECT_EQ(why, "arquivo nao encontrado");
    EXPECT_EQ(imgReadPNG(dir.c_str(), &why), nullptr);
}
