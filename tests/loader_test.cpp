// Scene files: the sscanf matching rules, the limits, the messages and the refused input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "scene/loader.h"

namespace {

class LoaderTest : public ::testing::Test {
  protected:
    std::string dir;
    std::string out, err; // what the last load printed

    void SetUp() override {
        char tmpl[] = "/tmp/brevan-loader-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    Scene *load(const std::string &text) { return loadFile(write("scene.rt4", text)); }
    Scene *loadFile(const std::string &path) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Scene *s = sceLoad(path.c_str());
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return s;
    }
    // A 2 x 1 TGA, pixel 0 red, pixel 1 blue, written the way the program writes them.
    void writeTga(const std::string &path) {
        const unsigned char bytes[] = {0, 0, 2, 0, 0,  0, 0, 0, 0,   0,   0, 0,
                                       2, 0, 1, 0, 24, 0, 0, 0, 255, 255, 0, 0};
        std::ofstream(path, std::ios::binary).write((const char *)bytes, sizeof bytes);
    }
};

const char *IGNORED = "sceLoad: Ignorando comando:\n ";

TEST_F(LoaderTest, SingleLines) {
    struct Case {
        const char *line;
        int objects;     // objects made (material 0 is defined first)
        int blendOrBump; // the flag of the object made
        bool reported;   // the ignored-line message printed
    } cases[] = {
        {"SPHERE 0 1 0 0 0", 1, 0, false},
        {"SPHERE 0 1 0 0 0 1", 1, 1, false},
        {"SPHERE 0 1 0 0 0 1.7", 1, 1, false}, // the integer field stops at the point
        {"BOX 0 -1 -1 -1 1 1 1 0.9", 1, 0, false},
        {"BOX 0 -1 -1 -1 1 1 1 2", 1, 2, false},
        {"BOX 0 -1 -1 -1 1 1 1 1.5", 1, 1, false},
        {"BOX 0 -1 -1 -1 1 1 1", 1, 0, false},
        {"BOX 0 -1 -1 -1 1 1 1 nan", 1, 0, false},
        {"BOX 0 -1 -1 -1 1 1 1 1e400", 1, INT_MAX, false},
        {"BOX 0 -1 -1 -1 1 1 1 -inf", 1, INT_MIN, false},
        {"TRIANGLE 0 0 0 0 1 0 0 0 1 0 0 0 1 0 1 1", 1, 0, false},
        {"TRIANGLE 0 0 0 0 1 0 0 0 1 0 0 0 1 0 1", 0, 0, true}, // fifteen numbers
        {" SPHERE 0 1 0 0 0", 0, 0, true},
        {"sphere 0 1 0 0 0", 0, 0, true},
        {"SPHERE 0,1,0,0,0", 0, 0, true},
        {"SCENE 0 0 0 50 50 50", 0, 0, true}, // the name field is required
        {"CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 32.0 24", 0, 0, true},
        {"RT 4", 0, 0, false},
        {"RT", 0, 0, true},
    };
    for (const Case &c : cases) {
        Scene *s = load(std::string("MATERIAL 255 0 0 0 0 0 1 0 1 1 null\n") + c.line + "\n");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->objectCount, c.objects) << c.line;
        if (c.objects == 1) {
            Object *o = s->objects[0];
            EXPECT_EQ(o->kind == OBJ_SPHERE ? o->blend : o->bump, c.blendOrBump) << c.line;
        }
        EXPECT_EQ(out.find(IGNORED) != std::string::npos, c.reported) << c.line << out;
        if (c.reported) {
            EXPECT_EQ(out, std::string(IGNORED) + c.line + "\n\n");
        }
        sceDestroy(s);
    }
}

TEST_F(LoaderTest, FieldsAndNumbers) {
    Scene *s = load("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n"
                    "SCENE 0 0 255 50 50 50 null\n"
                    "MATERIAL 510 0 0 255 255 255 20 0.3 1.5 0.5 null\n"
                    "LIGHT 5 5 10 255 255 0\n"
                    "SPHERE 0 1.5 1 2 3\n"
                    "SPHERE 0 0x1p3 nan inf -0\n"
                    "TRIANGLE 0 -5 -2 -5 5 -2 -5 5 -2 5 0 0 1 0 1 1\n"
                    "BOX 0 -1 -1 -1 1 1 1\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(out, "");
    ASSERT_NE(s->camera, nullptr);
    EXPECT_EQ(camGetWidth(s->camera), 320);
    EXPECT_EQ(s->camera->eye.z, 10);
    EXPECT_EQ(s->camera->eye.w, 1);
    EXPECT_EQ(s->camera->fovy, 60);
    EXPECT_EQ(s->background.b, 255 * 0.00392156862745098);
    EXPECT_EQ(s->ambient.r, 50 * 0.00392156862745098);
    EXPECT_EQ(s->backgroundImage, nullptr);
    ASSERT_EQ(s->materialCount, 1);
    Material *m = s->materials[0];
    EXPECT_EQ(m->diffuse.r, 510 * 0.00392156862745098); // colours are not clamped
    EXPECT_EQ(m->shininess, 20);
    EXPECT_EQ(m->reflection, 0.3);
    EXPECT_EQ(m->refraction, 1.5);
    EXPECT_EQ(m->opacity, 0.5);
    EXPECT_EQ(m->image, nullptr);
    EXPECT_EQ(m->glTexture, nullptr);
    ASSERT_EQ(s->lightCount, 1);
    EXPECT_EQ(s->lights[0]->position.y, 5);
    EXPECT_EQ(s->lights[0]->color.b, 0);
    ASSERT_EQ(s->objectCount, 4);
    Sphere *sp = (Sphere *)s->objects[0]->data; // radius before the centre
    EXPECT_EQ(sp->radius, 1.5);
    EXPECT_EQ(sp->center.x, 1);
    EXPECT_EQ(sp->center.z, 3);
    Sphere *odd = (Sphere *)s->objects[1]->data;
    EXPECT_EQ(odd->radius, 8);
    EXPECT_TRUE(std::isnan(odd->center.x));
    EXPECT_TRUE(std::isinf(odd->center.y));
    EXPECT_TRUE(std::signbit(odd->center.z));
    Triangle *t = (Triangle *)s->objects[2]->data;
    EXPECT_EQ(t->vertex2.z, 5);
    EXPECT_EQ(t->texCoord1.x, 1);
    EXPECT_EQ(t->texCoord2.y, 1);
    EXPECT_EQ(t->texCoord2.z, 0);
    EXPECT_EQ(t->texCoord2.w, 1);
    Box *b = (Box *)s->objects[3]->data;
    EXPECT_EQ(b->minCorner.x, -1);
    EXPECT_EQ(b->maxCorner.z, 1);
    sceDestroy(s);
}

TEST_F(LoaderTest, EmptyLineAndLongLinePieces) {
    Scene *s = load("\n");
    EXPECT_EQ(out, "sceLoad: Ignorando comando:\n \n\n");
    sceDestroy(s);
    // A 600-character line is read as two pieces: the first is a sphere, the rest reported.
    std::string line =
        "MATERIAL 255 0 0 0 0 0 1 0 1 1 null\nSPHERE 0 1 0 0 0" + std::string(600 - 16, ' ') + "\n";
    s = load(line);
    EXPECT_EQ(s->objectCount, 1);
    EXPECT_EQ(out, std::string(IGNORED) + std::string(600 - 511, ' ') + "\n\n");
    sceDestroy(s);
}

TEST_F(LoaderTest, LaterCommandsReplaceEarlier) {
    Scene *s = load("RT 4\n");
    EXPECT_EQ(s->camera, nullptr);
    EXPECT_EQ(s->objectCount + s->lightCount + s->materialCount, 0);
    EXPECT_EQ(s->background.r, 0); // no SCENE line: black
    sceDestroy(s);
    s = load("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 320 240\n"
             "CAMERA 0 0 20 0 0 0 0 1 0 45 1 100 64 48\n");
    EXPECT_EQ(camGetWidth(s->camera), 64);
    EXPECT_EQ(s->camera->eye.z, 20);
    sceDestroy(s);
}

TEST_F(LoaderTest, CameraSizeOutOfRangeIsRefused) {
    // Also refused: more pixels in all than IMG_MAX_READ_PIXELS (8192 x 8192).
    for (const char *size :
         {"0 240", "320 0", "-5 10", "65536 2", "2 70000", "65535 65535", "8193 8192"}) {
        Scene *s = load(std::string("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48\n") +
                        "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 " + size + "\n");
        ASSERT_NE(s->camera, nullptr) << size;
        EXPECT_EQ(camGetWidth(s->camera), 64) << size; // the earlier camera stays
        EXPECT_NE(err.find("sceLoad: Camera com tamanho de imagem invalido"), std::string::npos);
        sceDestroy(s);
    }
    Scene *s = load("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 65535 1\n");
    EXPECT_EQ(camGetWidth(s->camera), 65535);
    sceDestroy(s);
    s = load("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 8192 8192\n");
    EXPECT_EQ(camGetHeight(s->camera), 8192);
    sceDestroy(s);
}

TEST_F(LoaderTest, Limits) {
    std::string text;
    for (int i = 0; i < 65; i++)
        text += "MATERIAL 255 0 0 0 0 0 1 0 1 1 null\n";
    for (int i = 0; i < 130; i++)
        text += "SPHERE 0 1 0 0 0\n";
    for (int i = 0; i < 101; i++)
        text += "LIGHT 0 0 0 255 255 255\n";
    text += "MATERIAL 255 0 0 0 0 0 1 0 1 1 null\n";
    Scene *s = load(text);
    EXPECT_EQ(s->materialCount, 64);
    EXPECT_EQ(s->objectCount, 128);
    EXPECT_EQ(s->lightCount, 100);
    const std::string mat = "sceLoad: Foi ultrapassado o limite de definicoes de materiais na "
                            "cena. Ignorando.";
    const std::string obj = "sceLoad: Foi ultrapassado o limite de definicoes de objetos na "
                            "cena. Ignorando.";
    const std::string lgt = "sceLoad: Foi ultrapassado o limite de definicoes de luzes na "
                            "cena. Ignorando.";
    // No line breaks: the messages run together, in file order.
    EXPECT_EQ(err, mat + obj + obj + lgt + mat);
    EXPECT_EQ(out, "");
    sceDestroy(s);
}

TEST_F(LoaderTest, ObjectsWithoutMaterialAreRefused) {
    // Material 2 is defined after the object that names it: that is fine.
    Scene *s = load("SPHERE 2 1 0 0 0\n"
                    "MATERIAL 255 0 0 0 0 0 1 0 1 1 null\n"
                    "MATERIAL 0 255 0 0 0 0 1 0 1 1 null\n"
                    "MATERIAL 0 0 255 0 0 0 1 0 1 1 null\n"
                    "BOX 3 -1 -1 -1 1 1 1\n"
                    "TRIANGLE -1 0 0 0 1 0 0 0 1 0 0 0 1 0 1 1\n"
                    "SPHERE 1 2 0 0 0\n");
    ASSERT_EQ(s->objectCount, 2);
    EXPECT_EQ(s->objects[0]->material, 2);
    EXPECT_EQ(s->objects[1]->material, 1);
    EXPECT_EQ(err, "sceLoad: O objeto da linha 5 usa o material 3, que nao foi definido. "
                   "Ignorando.\n"
                   "sceLoad: O objeto da linha 6 usa o material -1, que nao foi definido. "
                   "Ignorando.\n");
    sceDestroy(s);
}

TEST_F(LoaderTest, MissingFile) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(sceLoad((dir + "/none.rt4").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LoaderTest, PicturesBesideTheSceneAndLongNames) {
    // A 100-character name is taken whole, and found beside the scene from any folder.
    std::string longName = std::string(96, 'p') + ".tga";
    writeTga(dir + "/" + longName);
    std::string path = write("scene.rt4", "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 4 3\n"
                                          "SCENE 0 0 0 0 0 0 " +
                                              longName +
                                              "\n"
                                              "MATERIAL 0 0 0 0 0 0 1 0 1 1 " +
                                              longName +
                                              "\n"
                                              "MATERIAL 0 0 0 0 0 0 1 0 1 1 null.tga\n"
                                              "MATERIAL 0 0 0 0 0 0 1 0 1 1 NULL\n");
    Scene *s = loadFile(path);
    ASSERT_EQ(s->materialCount, 3);
    ASSERT_NE(s->materials[0]->image, nullptr);
    EXPECT_EQ(s->materials[0]->image->width, 2);
    EXPECT_EQ(s->materials[0]->image->pixels[0], 255); // red first, as read
    EXPECT_EQ(mtlHasBumpMap(s->materials[0]), 1);
    // The background is fitted to the camera's 4 x 3.
    ASSERT_NE(s->backgroundImage, nullptr);
    EXPECT_EQ(s->backgroundImage->width, 4);
    EXPECT_EQ(s->backgroundImage->height, 3);
    // Only the exact word null means none: the others are file names that do not exist.
    EXPECT_EQ(s->materials[1]->image, nullptr);
    EXPECT_EQ(s->materials[2]->image, nullptr);
    EXPECT_NE(out.find("erro na leitura de null.tga"), std::string::npos) << out;
    EXPECT_NE(out.find("erro na leitura de NULL"), std::string::npos) << out;
    sceDestroy(s);
}

TEST_F(LoaderTest, BackgroundWithoutCameraKeepsItsSize) {
    writeTga(dir + "/bg.tga");
    Scene *s = load("SCENE 0 0 0 0 0 0 bg.tga\n");
    ASSERT_NE(s->backgroundImage, nullptr);
    EXPECT_EQ(s->backgroundImage->width, 2);
    sceDestroy(s);
}

// The background picture as read is handed over on request, for fitting to other cameras: the
// picture of the file, byte for byte, the fitted one the same as before; with no camera, a
// copy of its own; none without a picture.
TEST_F(LoaderTest, TheBackgroundAsReadIsHandedOverOnRequest) {
    writeTga(dir + "/bg.tga");
    struct Case {
        const char *text;
        int fittedWidth; // 0: no picture
    } cases[] = {
        {"CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 4 3\nSCENE 0 0 0 0 0 0 bg.tga\n", 4},
        {"SCENE 0 0 0 0 0 0 bg.tga\nCAMERA 0 0 10 0 0 0 0 1 0 60 1 100 5 1\n", 5},
        {"SCENE 0 0 0 0 0 0 bg.tga\n", 2},
        {"CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 4 3\nSCENE 0 0 0 0 0 0 null\n", 0},
    };
    for (const Case &c : cases) {
        Scene *plain = load(c.text);
        Image *asRead = reinterpret_cast<Image *>(1);
        testing::internal::CaptureStdout();
        Scene *s = sceLoad(write("scene.rt4", c.text).c_str(), nullptr, nullptr, &asRead);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(s, nullptr);
        if (!c.fittedWidth) {
            EXPECT_EQ(asRead, nullptr) << c.text;
            EXPECT_EQ(s->backgroundImage, nullptr);
        } else {
            ASSERT_NE(asRead, nullptr) << c.text;
            ASSERT_EQ(asRead->width, 2);
            ASSERT_EQ(asRead->height, 1);
            const unsigned char file[6] = {255, 0, 0, 0, 0, 255}; // red, blue as RGB
            EXPECT_EQ(std::memcmp(asRead->pixels, file, 6), 0) << c.text;
            EXPECT_NE(asRead, s->backgroundImage);
            ASSERT_EQ(s->backgroundImage->width, c.fittedWidth);
            const Image *before = plain->backgroundImage;
            ASSERT_EQ(before->width, s->backgroundImage->width);
            ASSERT_EQ(before->height, s->backgroundImage->height);
            EXPECT_EQ(std::memcmp(before->pixels, s->backgroundImage->pixels,
                                  (size_t)3 * before->width * before->height),
                      0)
                << c.text;
        }
        imgDestroy(asRead);
        sceDestroy(s);
        sceDestroy(plain);
    }
}

// The report lists the files the load read and each message with the line it is about, while
// the console output stays as it was.
TEST_F(LoaderTest, ReportListsFilesAndMessagesWithTheirLines) {
    writeTga(dir + "/tex.tga");
    std::string path = write("scene.rt4", "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 4 3\n"
                                          "this is no command\n"
                                          "MATERIAL 0 0 0 0 0 0 1 0 1 1 tex.tga\n"
                                          "MATERIAL 0 0 0 0 0 0 1 0 1 1 missing.tga\n"
                                          "SPHERE 7 1 0 0 0\n"
                                          "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 0 3\n"
                                          "SCENE 0 0 0 0 0 0 tex.tga\n");
    SceLoadReport report;
    report.messages.push_back(SceLoadMessage{99, "left from an earlier load"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Scene *s = sceLoad(path.c_str(), nullptr, &report);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    sceDestroy(s);
    // The picture beside the scene once, the missing one as it was looked up (as given).
    EXPECT_EQ(report.files, (std::vector<std::string>{path, dir + "/tex.tga", "missing.tga"}));
    struct Expected {
        int line;
        const char *text;
    } expected[] = {
        {2, "sceLoad: Ignorando comando: this is no command"},
        {4, "erro na leitura de missing.tga: arquivo nao encontrado"},
        {6, "sceLoad: Camera com tamanho de imagem invalido (0 x 3). Ignorando."},
        {5, "sceLoad: O objeto da linha 5 usa o material 7, que nao foi definido. Ignorando."},
    };
    ASSERT_EQ(report.messages.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < report.messages.size(); i++) {
        EXPECT_EQ(report.messages[i].line, expected[i].line) << i;
        EXPECT_EQ(report.messages[i].text, expected[i].text) << i;
    }
    // The console keeps the texts as they always were.
    EXPECT_NE(out.find("sceLoad: Ignorando comando:\n this is no command\n"), std::string::npos);
    EXPECT_NE(out.find("erro na leitura de missing.tga: arquivo nao encontrado\n"),
              std::string::npos);
    EXPECT_NE(err.find("O objeto da linha 5 usa o material 7"), std::string::npos);

    // A file that cannot be opened: listed, no messages, no scene.
    EXPECT_EQ(sceLoad((dir + "/none.rt4").c_str(), nullptr, &report), nullptr);
    EXPECT_EQ(report.files, std::vector<std::string>{dir + "/none.rt4"});
    EXPECT_TRUE(report.messages.empty());
}

// What the tools around a load need beyond the files read: where each kept object, light and
// material was defined, and the paths beside the scene where a picture was looked for in
// vain (a file appearing there changes the next load).
TEST_F(LoaderTest, ReportRecordLinesAndPicturesNotFound) {
    writeTga(dir + "/tex.tga");
    std::string path = write("scene.rt4", "RT 4\n"                                      // 1
                                          "MATERIAL 0 0 0 0 0 0 1 0 1 1 tex.tga\n"        // 2
                                          "SPHERE 0 1 0 0 0\n"                            // 3
                                          "LIGHT 0 0 0 255 255 255\n"                     // 4
                                          "SPHERE 5 1 0 0 0\n"                            // 5
                                          "no command\n"                                  // 6
                                          "MATERIAL 0 0 0 0 0 0 1 0 1 1 later.tga\n"      // 7
                                          "BOX 1 -1 -1 -1 1 1 1\n"                        // 8
                                          "LIGHT 1 1 1 255 255 255\n"                     // 9
                                          "SCENE 0 0 0 0 0 0 later.tga\n"                 // 10
                                          "TRIANGLE 0 0 0 0 1 0 0 0 1 0 0 0 0 0 0 0\n"); // 11
    SceLoadReport report;
    report.objectLines = {42};
    report.notFound = {"left from an earlier load"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Scene *s = sceLoad(path.c_str(), nullptr, &report);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    // The sphere of line 5 names no material and is refused: the others keep their lines.
    ASSERT_EQ(s->objectCount, 3);
    EXPECT_EQ(report.objectLines, (std::vector<int>{3, 8, 11}));
    EXPECT_EQ(s->objects[1]->kind, OBJ_BOX);
    EXPECT_EQ(report.lightLines, (std::vector<int>{4, 9}));
    EXPECT_EQ(report.materialLines, (std::vector<int>{2, 7}));
    // later.tga, named twice, was looked for beside the scene once and then as given.
    EXPECT_EQ(report.notFound, std::vector<std::string>{dir + "/later.tga"});
    EXPECT_EQ(report.files, (std::vector<std::string>{path, dir + "/tex.tga", "later.tga"}));
    sceDestroy(s);

    // Once it is there, it is read from beside the scene and nothing is missing.
    writeTga(dir + "/later.tga");
    testing::internal::CaptureStdout();
    s = sceLoad(path.c_str(), nullptr, &report);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(report.notFound.empty());
    EXPECT_EQ(report.files,
              (std::vector<std::string>{path, dir + "/tex.tga", dir + "/later.tga"}));
    sceDestroy(s);
}

} // namespace
