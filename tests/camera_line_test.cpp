// The CAMERA line of a camera: written so that the loader reads back the same camera, bit for
// bit, and so traces the same picture; cameras compared by the inputs they were made from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "render/render.h"
#include "scene/camera_line.h"
#include "scene/loader.h"

namespace {

Vector P(double x, double y, double z) { return vecMake(x, y, z, 1.0); }

// A fresh directory for scene files, removed afterwards.
class CameraLineTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/brevan-camline-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Loads a scene file holding text; the report is kept in `report`.
    Scene *load(const std::string &text) {
        std::string path = dir + "/scene.rt4";
        std::ofstream(path, std::ios::binary) << text;
        return sceLoad(path.c_str(), nullptr, &report);
    }
    SceLoadReport report;
};

// The camera the keys leave after moving and turning (w, d, left, left, up), as the app
// computes it: eye and centre with every bit of their doubles in use.
void flyCamera(Vector *eye, Vector *center, Vector up) {
    const char *keys = "wdllu";
    for (const char *k = keys; *k; k++) {
        Vector U = vecNormalize(up);
        Vector D = vecSub(*center, *eye);
        Vector R = vecNormalize(vecCross(D, U));
        if (*k == 'w' || *k == 'd') {
            Vector step = vecScale(2.0, *k == 'w' ? vecNormalize(D) : R);
            *eye = vecAdd(*eye, step);
            *center = vecAdd(*center, step);
        } else {
            *center = vecAdd(mtxTransform(mtxRotation(2.0, *k == 'l' ? U : R), D), *eye);
        }
    }
}

const char *SCENE_REST = "SCENE 40 80 160 60 60 60 null\n"
                         "MATERIAL 255 40 40 255 255 255 20 0.3 1 1 null\n"
                         "MATERIAL 220 220 220 0 0 0 1 0 1 1 null\n"
                         "MATERIAL 200 200 255 255 255 255 80 0.1 1.5 0.5 null\n"
                         "LIGHT 5 5 10 255 255 255\n"
                         "SPHERE 0 2 -1 0 0\n"
                         "SPHERE 2 0.8 0.5 -1.2 3\n"
                         "TRIANGLE 1 -6 -2 -6 6 -2 6 6 -2 -6 0 0 1 1 1 0\n"
                         "BOX 1 -4 -1 -1 -2.5 0.5 0.5\n";

TEST_F(CameraLineTest, LoadsBackTheSameCamera) {
    Vector eye = P(0, 0, 10), center = P(0, 0, 0);
    flyCamera(&eye, &center, P(0, 1, 0));
    struct Case {
        const char *what;
        Vector eye, center, up;
        double fovy, zNear, zFar;
        int width, height;
    } cases[] = {
        {"the example camera", P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 320, 240},
        {"flown with the keys", eye, center, P(0, 1, 0), 60, 1, 100, 64, 48},
        {"thirds and tenths", P(1.0 / 3, 0.1, -2.0 / 3), P(0.7, 0.2 + 0.1, 1e-17), P(0.1, 1, 0.3),
         45.000000000000007, 0.1, 1e5, 17, 9},
        {"extremes and a negative zero", P(-0.0, 1e-300, 3.2e300),
         P(5e-324, -1.7976931348623157e308, 7), P(0, -1, 0), 179.99999999999997,
         2.2250738585072014e-308, 1e308, 65535, 1},
    };
    for (const Case &c : cases) {
        Camera *cam = camCreate(c.eye, c.center, c.up, c.fovy, c.zNear, c.zFar, c.width, c.height);
        ASSERT_NE(cam, nullptr);
        char line[CAM_LINE_MAX];
        int n = camFormatLine(cam, line, sizeof line);
        ASSERT_GT(n, 0) << c.what;
        EXPECT_EQ((size_t)n, std::strlen(line)) << c.what;
        EXPECT_EQ(std::strncmp(line, "CAMERA ", 7), 0) << c.what;
        EXPECT_EQ(std::strchr(line, '\n'), nullptr) << c.what;
        Scene *s = load(std::string("RT 4\n") + line + "\n");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_TRUE(report.messages.empty()) << c.what << ": " << line;
        ASSERT_NE(s->camera, nullptr) << c.what << ": " << line;
        EXPECT_TRUE(camSameInputs(s->camera, cam)) << c.what << ": " << line;
        // The frame and windows follow from the inputs: the whole record is the same.
        EXPECT_EQ(std::memcmp(s->camera, cam, sizeof(Camera)), 0) << c.what << ": " << line;
        sceDestroy(s);
        camDestroy(cam);
    }
}

// The picture traced from the line pasted into the scene file is the flown camera's, byte
// for byte.
TEST_F(CameraLineTest, TheLineTracesTheSamePicture) {
    Scene *s = load(std::string("RT 4\nCAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48\n") + SCENE_REST);
    ASSERT_NE(s, nullptr);
    Camera *old = s->camera;
    Vector eye = old->eye, center = old->center;
    flyCamera(&eye, &center, old->up);
    s->camera = camCreate(eye, center, old->up, old->fovy, old->zNear, old->zFar, 64, 48);
    camDestroy(old);
    char line[CAM_LINE_MAX];
    ASSERT_GT(camFormatLine(s->camera, line, sizeof line), 0);

    Image *flown = imgCreate(64, 48);
    RenderRow job{s, s->camera, s->camera->eye, 0, 0, 1};
    ASSERT_EQ(rayTraceImage(&job, flown, nullptr, nullptr), 1);
    Scene *pasted = load(std::string("RT 4\n") + line + "\n" + SCENE_REST);
    ASSERT_NE(pasted, nullptr);
    Image *again = imgCreate(64, 48);
    RenderRow job2{pasted, pasted->camera, pasted->camera->eye, 0, 0, 1};
    ASSERT_EQ(rayTraceImage(&job2, again, nullptr, nullptr), 1);
    EXPECT_EQ(std::memcmp(flown->pixels, again->pixels, 64 * 48 * 3), 0);
    // Not a picture of the background alone: the objects are in view.
    const unsigned char *sky = flown->pixels + 3 * (64 * 47); // top left: the background
    int other = 0;
    for (int i = 0; i < 64 * 48; i++)
        other += std::memcmp(flown->pixels + 3 * i, sky, 3) != 0;
    EXPECT_GT(other, 64 * 48 / 10);
    imgDestroy(flown);
    imgDestroy(again);
    sceDestroy(s);
    sceDestroy(pasted);
}

TEST(CameraLine, SizeTruncatedAndRoomChecked) {
    Camera *cam = camCreate(P(0, 0, 10), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 64, 48);
    char line[CAM_LINE_MAX];
    ASSERT_GT(camFormatLine(cam, line, sizeof line), 0);
    EXPECT_STREQ(line, "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48");
    // Too little room: no line at all rather than a cut one.
    char small[20];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(camFormatLine(cam, small, sizeof small), -1);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(camFormatLine(nullptr, line, sizeof line), -1);
    EXPECT_EQ(camFormatLine(cam, nullptr, 0), -1);
    camDestroy(cam);
}

TEST(CameraLine, SameInputs) {
    Camera *a = camCreate(P(1, 2, 3), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 64, 48);
    Camera *b = camCreate(P(1, 2, 3), P(0, 0, 0), P(0, 1, 0), 60, 1, 100, 64, 48);
    EXPECT_TRUE(camSameInputs(a, b));
    EXPECT_TRUE(camSameInputs(nullptr, nullptr));
    EXPECT_FALSE(camSameInputs(a, nullptr));
    EXPECT_FALSE(camSameInputs(nullptr, a));
    // Each input changed alone makes another camera; 0 and -0 count as different.
    struct Case {
        const char *what;
        double *field;
    } cases[] = {
        {"eye x", &b->eye.x},       {"eye w", &b->eye.w},   {"center y", &b->center.y},
        {"center z", &b->center.z}, {"up z", &b->up.z},     {"up w", &b->up.w},
        {"fovy", &b->fovy},         {"near", &b->zNear},    {"far", &b->zFar},
        {"width", &b->width},       {"height", &b->height}, {"center x", &b->center.x},
    };
    for (const Case &c : cases) {
        double kept = *c.field;
        *c.field = kept == 0.0 ? -0.0 : std::nextafter(kept, 1e300);
        EXPECT_FALSE(camSameInputs(a, b)) << c.what;
        *c.field = kept;
        EXPECT_TRUE(camSameInputs(a, b)) << c.what;
    }
    // The derived frame is not compared: it follows from the inputs.
    b->xe.x += 1.0;
    EXPECT_TRUE(camSameInputs(a, b));
    camDestroy(a);
    camDestroy(b);
}

} // namespace
