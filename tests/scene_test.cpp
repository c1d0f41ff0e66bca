// Scene model: texture lookups, bump-map presence and the checked getters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "scene/scene.h"

namespace {

// A 4 x 2 picture whose pixel (x, y) has red = 10 x + 1 and green = y + 1.
Image *makeIndexImage() {
    Image *img = imgCreate(4, 2);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++) {
            img->pixels[3 * (y * 4 + x)] = (unsigned char)(10 * x + 1);
            img->pixels[3 * (y * 4 + x) + 1] = (unsigned char)(y + 1);
        }
    }
    return img;
}

// Materials are released with their scene; these tests hold them alone.
void destroyMaterial(Material *m) {
    imgDestroy(m->image);
    imgDestroy(m->bumpMap);
    std::free(m);
}

TEST(Material, TextureLookup) {
    Material *m =
        mtlCreate(makeIndexImage(), nullptr, Color{0.1, 0.2, 0.3}, Color{0, 0, 0}, 1, 0, 1, 1);
    ASSERT_NE(m->bumpMap, nullptr);
    EXPECT_EQ(mtlHasBumpMap(m), 1);
    struct Case {
        double u, v;
        int x, y;
    } cases[] = {
        {0.5, 1, 1, 1},   {1, 0, 3, 0},     {2, 0, 2, 0},        // larger values wrap
        {0, 0, 0, 0},     {-0.5, 0, 3, 0},  {-1, 0, 1, 0},       // negatives wrap by floor
        {-0.2, -3, 0, 1}, {NAN, 0.5, 0, 0}, {INFINITY, 1, 0, 1}, // not a number: column 0
    };
    for (const Case &c : cases) {
        Color col = mtlGetDiffuse(m, vecMake(c.u, c.v, 0, 1));
        EXPECT_EQ(col.r, (10 * c.x + 1) * 0.00392156862745098) << c.u << "," << c.v;
        EXPECT_EQ(col.g, (c.y + 1) * 0.00392156862745098) << c.u << "," << c.v;
    }
    // The grey copy has equal channels and the picture stays as it was.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(m->bumpMap->pixels[3 * i], m->bumpMap->pixels[3 * i + 1]);
        EXPECT_EQ(m->bumpMap->pixels[3 * i], m->bumpMap->pixels[3 * i + 2]);
    }
    EXPECT_EQ(m->image->pixels[3], 11);
    destroyMaterial(m);
}

TEST(Material, WithoutImage) {
    Material *m = mtlCreate(nullptr, nullptr, Color{0.1, 0.2, 0.3}, Color{0, 0, 0}, 1, 0, 1, 1);
    Color c = mtlGetDiffuse(m, vecMake(0.7, -4, 0, 1));
    EXPECT_EQ(c.r, 0.1);
    EXPECT_EQ(c.b, 0.3);
    EXPECT_EQ(mtlHasBumpMap(m), 0);
    EXPECT_EQ(m->bumpMap, nullptr);
    destroyMaterial(m);
}

TEST(Scene, CheckedGetters) {
    Scene *s = sceCreate();
    s->objects[0] = objCreateSphere(0, vecMake(0, 0, 0, 1), 1, 0, 0);
    s->objectCount = 1;
    s->lights[0] = lgtCreate(vecMake(1, 2, 3, 1), Color{1, 1, 1});
    s->lightCount = 1;
    EXPECT_EQ(sceGetObject(s, 0), s->objects[0]);
    EXPECT_EQ(sceGetObject(s, 1), nullptr);
    EXPECT_EQ(sceGetObject(s, -1), nullptr);
    EXPECT_EQ(sceGetLight(s, 0), s->lights[0]);
    EXPECT_EQ(sceGetLight(s, 1), nullptr);
    EXPECT_EQ(sceGetLight(s, -1), nullptr);
    sceDestroy(s);
}

} // namespace
