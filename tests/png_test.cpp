// PNG files from imgWritePNG: the image's pixels, top row first, read back with libpng; a
// file that cannot be written leaves nothing behind.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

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
