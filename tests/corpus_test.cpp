// Hostile input: every file of the fuzz corpora and seeds run once through the fuzz
// harness (the same functions the libFuzzer targets call), a hostile file leaving the next
// load and trace as a fresh process makes them, and the loader's memory bounded for a file
// of millions of garbage lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz/harness.h"
#include "image/texture.h"
#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "render/render.h"
#include "scene/loader.h"

namespace fs = std::filesystem;

namespace {

const std::string SOURCE = BREVAN_SOURCE_DIR;

std::vector<char> readBytes(const std::string &path) {
    std::vector<char> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// The regular files of dir (relative to the source tree) whose names end in suffix, or all
// of them with an empty suffix, sorted.
std::vector<std::string> filesIn(const std::string &dir, const std::string &suffix) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(SOURCE + "/" + dir, ec)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The corpus of the TGA readers: the fuzzers' findings and every picture the project has.
std::vector<std::string> pictureInputs() {
    std::vector<std::string> all;
    for (const char *dir : {"fuzz/corpus/tga", "fuzz/corpus/texture"})
        for (const std::string &f : filesIn(dir, ""))
            all.push_back(f);
    for (const char *dir : {"tests/data/tga", "tests/data/tga-conformance", "scenes"})
        for (const std::string &f : filesIn(dir, ".tga"))
            all.push_back(f);
    return all;
}

// The corpus of the scene loader and the renderer.
std::vector<std::string> sceneInputs() {
    std::vector<std::string> all;
    for (const char *dir : {"fuzz/corpus/scene", "fuzz/corpus/render"})
        for (const std::string &f : filesIn(dir, ""))
            all.push_back(f);
    for (const std::string &f : filesIn("scenes", ".rt4"))
        all.push_back(f);
    return all;
}

// Standard output goes to /dev/null while it lives: the readers print a line for most
// hostile inputs. The name of each input goes to stderr, so a crash names its input.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }

  private:
    int saved;
};

int runInput(const std::string &path, int (*harness)(const uint8_t *, size_t)) {
    std::vector<char> bytes = readBytes(path);
    std::fprintf(stderr, "input %s\n", path.c_str());
    return harness((const uint8_t *)bytes.data(), bytes.size());
}

int renderInput(const uint8_t *data, size_t size) { return fuzzRenderScene(data, size); }

} // namespace

// The PNG reader's corpus (pictures of every kind, the fuzzer's findings): the pictures are
// read, and so are the frames brevan-render writes; TGA pictures are refused as no PNG.
TEST(Corpus, EveryPngThroughThePngReader) {
    std::vector<std::string> inputs = filesIn("fuzz/corpus/png", "");
    ASSERT_GE(inputs.size(), 5u);
    for (const std::string &path : inputs) {
        int read = runInput(path, fuzzReadPNG);
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
            EXPECT_EQ(read, 1) << path;
        }
    }
    for (const std::string &path : pictureInputs())
        EXPECT_EQ(runInput(path, fuzzReadPNG), 0) << path;
}

TEST(Corpus, EveryPictureThroughBothReaders) {
    std::vector<std::string> inputs = pictureInputs();
    ASSERT_GE(inputs.size(), 30u); // the fixtures, the samples and the example textures
    QuietStdout quiet;
    for (const std::string &path : inputs) {
        runInput(path, fuzzReadTGA);
        runInput(path, fuzzLoadTexture);
    }
    // The pictures the project makes are read by both readers.
    for (const std::string &path : filesIn("scenes", ".tga")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runInput(path, fuzzReadTGA), 1);
        EXPECT_EQ(runInput(path, fuzzLoadTexture), 1);
    }
    // Each TGA 2.0 sample has an image-ID field, which the strict reader never takes; the
    // general reader reads each one (their pixels are checked in image_test).
    std::vector<std::string> samples = filesIn("tests/data/tga-conformance", ".tga");
    ASSERT_EQ(samples.size(), 10u);
    for (const std::string &path : samples) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runInput(path, fuzzLoadTexture), 0);
        EXPECT_EQ(runInput(path, fuzzReadTGA), 1);
    }
}

TEST(Corpus, EverySceneThroughTheLoaderAndTheRenderer) {
    std::vector<std::string> inputs = sceneInputs();
    ASSERT_GE(inputs.size(), 5u);
    QuietStdout quiet;
    for (const std::string &path : inputs) {
        SCOPED_TRACE(path);
        // A file that opens always gives a Scene.
        EXPECT_EQ(runInput(path, fuzzLoadScene), 1);
        runInput(path, renderInput);
    }
    // The example scenes have cameras: they are traced.
    for (const std::string &path : filesIn("scenes", ".rt4")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runInput(path, renderInput), 1);
    }
}

// The part files that shards and checkpoints write, with the fuzzer's findings: each through
// the reader (allocations bounded, a part read written back to the same bytes); the seeds
// made by brevan-render are read.
TEST(Corpus, EveryPartFileThroughTheReader) {
    std::vector<std::string> inputs = filesIn("fuzz/corpus/part", "");
    ASSERT_GE(inputs.size(), 4u);
    int read = 0;
    for (const std::string &path : inputs) {
        SCOPED_TRACE(path);
        read += runInput(path, fuzzReadPart);
    }
    for (const std::string &path : filesIn("fuzz/corpus/part", ".part")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runInput(path, fuzzReadPart), 1);
    }
    // Every picture and scene of the other corpora is refused as a part.
    for (const std::string &path : pictureInputs())
        EXPECT_EQ(runInput(path, fuzzReadPart), 0) << path;
    EXPECT_GE(read, 4);
}

// The flight files: each through the reader (allocations bounded, a flight read written back
// to the same bits, its keys hit); the well-formed seeds are read, and every picture, scene
// and part of the other corpora is refused.
TEST(Corpus, EveryFlightFileThroughTheReader) {
    std::vector<std::string> inputs = filesIn("fuzz/corpus/flight", "");
    ASSERT_GE(inputs.size(), 6u);
    int read = 0;
    for (const std::string &path : inputs) {
        SCOPED_TRACE(path);
        read += runInput(path, fuzzReadFlight);
    }
    EXPECT_EQ(read, 4); // keys, still, loop and extremes; the other two are refused
    for (const std::string &path : pictureInputs())
        EXPECT_EQ(runInput(path, fuzzReadFlight), 0) << path;
    for (const std::string &path : sceneInputs())
        EXPECT_EQ(runInput(path, fuzzReadFlight), 0) << path;
}

// The places files the walk writes: each through the reader (allocations bounded, places
// read written back to the same bytes); the seeds made by brevan-render are read, and every
// part file and picture is refused as places.
TEST(Corpus, EveryPlacesFileThroughTheReader) {
    std::vector<std::string> seeds = filesIn("fuzz/corpus/places", ".places");
    ASSERT_GE(seeds.size(), 3u);
    for (const std::string &path : filesIn("fuzz/corpus/places", "")) {
        SCOPED_TRACE(path);
        runInput(path, fuzzReadPlaces);
    }
    for (const std::string &path : seeds) {
        SCOPED_TRACE(path);
        EXPECT_EQ(runInput(path, fuzzReadPlaces), 1);
    }
    for (const std::string &path : filesIn("fuzz/corpus/part", ""))
        EXPECT_EQ(runInput(path, fuzzReadPlaces), 0) << path;
    for (const std::string &path : pictureInputs())
        EXPECT_EQ(runInput(path, fuzzReadPlaces), 0) << path;
}

// ---------------------------------------------------------------- nothing lost

namespace {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/brevan-corpus-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string write(const std::string &name, const std::string &text) const {
        std::string file = path + "/" + name;
        FILE *f = std::fopen(file.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return file;
    }
};

// A small scene with every feature the loader and tracer have: a background picture,
// textured, reflecting, refracting and bump-mapped materials, several lights.
std::string validScene() {
    std::string s = SOURCE + "/scenes/";
    return "RT 4\n"
           "CAMERA 0 3.2 14 0 1.2 0 0 1 0 45 1 100 40 30\n"
           "SCENE 20 30 60 40 40 48 " +
           s +
           "sky.tga\n"
           "MATERIAL 255 255 255 90 90 90 30 0.25 1 1 " +
           s +
           "checker.tga\n"
           "MATERIAL 230 230 240 255 255 255 120 0.85 1 1 null\n"
           "MATERIAL 240 250 255 255 255 255 200 0.1 1.5 0.15 null\n"
           "MATERIAL 255 255 255 60 50 40 15 0 1 1 " +
           s +
           "wood.tga\n"
           "LIGHT 6 10 10 200 200 190\n"
           "LIGHT -8 7 6 120 130 160\n"
           "TRIANGLE 0 -9 0 9 9 0 9 9 0 -9 0 0 4 0 4 4\n"
           "TRIANGLE 0 -9 0 9 9 0 -9 -9 0 -9 0 0 4 4 0 4\n"
           "SPHERE 1 1.6 -2.6 1.6 -1.5\n"
           "SPHERE 2 1.0 1.3 1.0 2.4\n"
           "BOX 3 -1.2 0 -6 2.2 2.6 -4.2 1\n";
}

// brevan-render's trace of a loaded scene: the camera rebuilt, the object hierarchy built,
// the generator at its first state, rows bottom up, one thread.
Image *renderLikeTheCli(Scene *scene, int distributed) {
    Camera *old = scene->camera;
    Camera *cam = camCreate(old->eye, old->center, old->up, old->fovy, old->zNear, old->zFar,
                            camGetWidth(old), camGetHeight(old));
    scene->camera = cam;
    camDestroy(old);
    sceBuildAccel(scene);
    Image *img = imgCreate(camGetWidth(cam), camGetHeight(cam));
    RenderRow job{scene, cam, vecCopy(&cam->eye), distributed, 0, 1};
    rayResetRandom();
    rayTraceImage(&job, img, nullptr, nullptr);
    return img;
}

// The picture brevan-render makes of the scene in a process of its own.
Image *renderInFreshProcess(const ScratchDir &dir, const std::string &scene, int distributed) {
    std::string out = dir.path + (distributed ? "/fresh-d.tga" : "/fresh.tga");
    std::string cmd = std::string(BREVAN_RENDER) + " '" + scene + "' -o '" + out +
                      "' --threads 1 --quiet" + (distributed ? " --distributed" : "") +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return nullptr;
    return imgReadTGA(out.c_str());
}

bool samePicture(const Image *a, const Image *b) {
    return a && b && a->width == b->width && a->height == b->height &&
           std::memcmp(a->pixels, b->pixels, (size_t)a->width * a->height * 3) == 0;
}

} // namespace

TEST(NothingLost, HostileFilesLeaveTheNextLoadAndTraceAsInAFreshProcess) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string scenePath = dir.write("valid.rt4", validScene());
    Image *fresh = renderInFreshProcess(dir, scenePath, 0);
    Image *freshDistributed = renderInFreshProcess(dir, scenePath, 1);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(freshDistributed, nullptr);

    // The current scene, loaded before the hostile files, as the app holds it.
    Scene *current;
    {
        QuietStdout quiet;
        current = sceLoad(scenePath.c_str());
    }
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->backgroundImage, nullptr);
    ASSERT_EQ(current->materialCount, 4);

    // Every hostile input, through every reader, with the generator and the
    // global-illumination flag left wherever they end up.
    {
        QuietStdout quiet;
        for (const std::string &path : pictureInputs()) {
            runInput(path, fuzzReadTGA);
            runInput(path, fuzzLoadTexture);
        }
        for (const std::string &path : sceneInputs()) {
            runInput(path, fuzzLoadScene);
            runInput(path, renderInput);
        }
        rayGlobalIllumination = 1;
        rayRand();
    }

    // The scene held through it all traces as in a fresh process, and so does a new load.
    Image *kept = renderLikeTheCli(current, 0);
    EXPECT_TRUE(samePicture(kept, fresh));
    sceDestroy(current);
    Scene *again;
    {
        QuietStdout quiet;
        again = sceLoad(scenePath.c_str());
    }
    ASSERT_NE(again, nullptr);
    Image *reloaded = renderLikeTheCli(again, 0);
    EXPECT_TRUE(samePicture(reloaded, fresh));
    Image *reloadedDistributed = renderLikeTheCli(again, 1);
    EXPECT_TRUE(samePicture(reloadedDistributed, freshDistributed));
    // The check can fail: the two modes differ.
    EXPECT_FALSE(samePicture(reloaded, reloadedDistributed));
    sceDestroy(again);
    for (Image *img : {fresh, freshDistributed, kept, reloaded, reloadedDistributed})
        imgDestroy(img);
}

// ---------------------------------------------------------------- bounded loader

namespace {

// Writes the garbage file: n lines of pseudo-random printable text, binary bytes, broken
// commands, lines longer than the 511-character pieces, and every ten-thousandth line a valid
// command that allocates (a camera, a background picture, a textured material past the
// limit, objects and lights past theirs). Returns the number of ignored-line messages the
// loader must print for it; *objects receives the number of object lines.
long writeGarbage(const std::string &path, long n, long *objects) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    std::fputs("CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n", f);
    for (int i = 0; i < SCE_MAX_MATERIALS; i++)
        std::fputs("MATERIAL 255 0 0 255 255 255 20 0.3 1 1 null\n", f);
    static const char *const VALID[] = {
        "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 40 30\n",
        "SCENE 0 0 0 50 50 50 p.tga\n",
        "MATERIAL 200 200 200 0 0 0 1 0 1.5 0.5 p.tga\n",
        "SPHERE 0 1 0 0 0\n",
        "LIGHT 5 5 10 255 255 255\n",
        "BOX 0 -1 -1 -1 1 1 1 0.9\n",
    };
    static const char *const BROKEN[] = {
        "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 32.0 24\n",
        "SPHERE 0,1,0,0,0\n",
        " SPHERE 0 1 0 0 0\n",
        "sphere 0 1 0 0 0\n",
        "TRIANGLE 1 2 3\n",
        "\n",
        "SCENE 0 0 0 50 50 50\n",
        "BOX nan\n",
        "MATERIAL 1e400 inf -nan\n",
    };
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    long messages = 0;
    *objects = 0;
    std::string line;
    for (long i = 0; i < n; i++) {
        if (i % 10000 == 9999) {
            const char *valid = VALID[(i / 10000) % 6];
            if (!std::strncmp(valid, "SPHERE", 6) || !std::strncmp(valid, "BOX", 3))
                ++*objects;
            std::fputs(valid, f);
            continue;
        }
        unsigned kind = next() % 100;
        line.clear();
        if (kind < 50) {
            // Printable noise that starts like no command.
            unsigned len = next() % 40;
            line += (char)('a' + next() % 26);
            for (unsigned k = 0; k < len; k++)
                line += (char)(' ' + next() % 95);
            line += '\n';
            messages++;
        } else if (kind < 70) {
            line = BROKEN[next() % (sizeof BROKEN / sizeof BROKEN[0])];
            messages++;
        } else if (kind < 99) {
            // Binary bytes, NUL and carriage returns included, but no line end.
            unsigned len = 1 + next() % 40;
            line += 'x';
            for (unsigned k = 0; k < len; k++) {
                char c = (char)(next() & 0xFF);
                line += c == '\n' ? '.' : c;
            }
            line += '\n';
            messages++;
        } else {
            // 1200 characters: three pieces (511, 511, then 178 and the line end).
            line.assign(1200, 'Z');
            line += '\n';
            messages += 3;
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    return messages;
}

long maxRssKb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace

TEST(LoaderBounds, MillionsOfGarbageLinesInBoundedMemory) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const unsigned char picture[18 + 12] = {0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,  0,  2,
                                            0, 24, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    dir.write("p.tga", std::string((const char *)picture, sizeof picture));
    std::string scenePath = dir.path + "/garbage.rt4";
    const long lines = 2500000;
    long objects = 0;
    long expected = writeGarbage(scenePath, lines, &objects);
    ASSERT_GT(expected, lines * 9 / 10);
    ASSERT_GT(objects, 0);

    // The load runs in a child whose stdout is a pipe: the parent counts the messages, the
    // child reports its peak memory growth on a second pipe.
    int out[2], report[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(report), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        close(report[0]);
        dup2(out[1], 1);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2); // the limit messages, one per line past a limit
        close(null);
        long before = maxRssKb();
        Scene *scene = sceLoad(scenePath.c_str());
        std::fflush(stdout);
        long growth = maxRssKb() - before;
        long result[2] = {scene ? scene->objectCount : -1, growth};
        sceDestroy(scene);
        ssize_t w = write(report[1], result, sizeof result);
        _exit(w == (ssize_t)sizeof result ? 0 : 1);
    }
    close(out[1]);
    close(report[1]);
    const char MESSAGE[] = "sceLoad: Ignorando comando:\n";
    const size_t mlen = sizeof MESSAGE - 1;
    long seen = 0;
    std::string carry;
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(out[0], buf.data(), buf.size())) > 0) {
        carry.append(buf.data(), (size_t)n);
        size_t pos = 0, hit;
        while ((hit = carry.find(MESSAGE, pos)) != std::string::npos) {
            seen++;
            pos = hit + mlen;
        }
        // Keep only a tail that could begin a message cut by the buffer.
        size_t keep = std::min(carry.size() - pos, mlen - 1);
        carry.erase(0, carry.size() - keep);
    }
    close(out[0]);
    long result[2] = {0, 0};
    ssize_t got = read(report[0], result, sizeof result);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, (ssize_t)sizeof result);

    std::fprintf(stderr, "%ld messages, peak memory growth %ld KB\n", seen, result[1]);
    EXPECT_EQ(seen, expected); // every ignored piece reported, to the end
    EXPECT_EQ(result[0], std::min<long>(objects, SCE_MAX_OBJECTS)); // up to the limit
    // A few lines' worth: the pictures and records replaced along the way are released.
    EXPECT_LT(result[1], 16 * 1024) << "peak memory grew by " << result[1] << " KB";
}

// ---------------------------------------------------------------- pictures that are not files

TEST(HostilePaths, FifosAndDevicesAreRefusedWithoutWaiting) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fifo = dir.path + "/fifo.tga";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string scene = dir.write("scene.rt4", "CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 8 6\n"
                                               "SCENE 0 0 0 0 0 0 fifo.tga\n"
                                               "MATERIAL 1 1 1 1 1 1 1 0 1 1 fifo.tga\n"
                                               "MATERIAL 1 1 1 1 1 1 1 0 1 1 /dev/zero\n");
    // In a child with an alarm: a reader that waits on the FIFO ends the child, not the run.
    EXPECT_EXIT(
        {
            alarm(20);
            testing::internal::CaptureStdout();
            Scene *s = sceLoad(scene.c_str(), imgReadTexture);
            std::string out = testing::internal::GetCapturedStdout();
            bool ok = s && !s->backgroundImage && s->materialCount == 2 &&
                      !s->materials[0]->image && !s->materials[1]->image &&
                      s->materials[0]->glTexture && !s->materials[0]->glTexture->pixels;
            ok = ok && out.find("erro na leitura de " + fifo + ": nao e um arquivo comum") !=
                           std::string::npos;
            ok = ok && out.find("erro na leitura de /dev/zero: nao e um arquivo comum") !=
                           std::string::npos;
            Texture *tex = imgCreateTexture();
            ok = ok && imgReadTexture(tex, "/dev/zero") == 0 &&
                 imgReadTexture(tex, fifo.c_str()) == 0;
            std::free(tex);
            sceDestroy(s);
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
