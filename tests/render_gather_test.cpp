// Tests for tracing with the gather on several threads: in a scene where nothing reflects or
// transmits every gather draws exactly 1000 numbers, so rows and spans of a row can be
// traced in parallel from their places in the sequence; the pictures, the colours and the
// generator's final state must be those of one thread, and other scenes keep one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"
#include "render/render.h"
#include "render/walk.h"
#include "scene/loader.h"
#include "tests/scene_util.h"

namespace {

struct Result {
    std::vector<unsigned char> bytes;
    uint32_t state = 0;
};

Result traceImage(const Scene *s, int distributed, int threads, uint32_t startState) {
    Image *img = imgCreate(camGetWidth(s->camera), camGetHeight(s->camera));
    RenderRow job{s, s->camera, s->camera->eye, distributed, 1, threads};
    rayGlobalRandom.state = startState;
    rayTraceImage(&job, img, nullptr, nullptr);
    Result r;
    r.bytes.assign(img->pixels, img->pixels + (size_t)3 * img->width * img->height);
    r.state = rayGlobalRandom.state;
    imgDestroy(img);
    return r;
}

// Row by row, each row on `threads` threads; the colours of every row appended.
Result traceRows(const Scene *s, int distributed, int threads, uint32_t startState,
                 std::vector<Color> *colors) {
    int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
    Image *img = imgCreate(w, h);
    RenderRow job{s, s->camera, s->camera->eye, distributed, 1, threads};
    rayGlobalRandom.state = startState;
    std::vector<Color> row((size_t)w);
    for (int y = 0; y < h; y++) {
        rayTraceRow(&job, img, y, row.data());
        colors->insert(colors->end(), row.begin(), row.end());
    }
    Result r;
    r.bytes.assign(img->pixels, img->pixels + (size_t)3 * w * h);
    r.state = rayGlobalRandom.state;
    imgDestroy(img);
    return r;
}

bool sameColors(const std::vector<Color> &a, const std::vector<Color> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Color)) == 0;
}

TEST(RenderGather, FixedGathersOnlyWithoutMirrorsAndGlassOnObjects) {
    struct Case {
        double reflection, opacity;
        int fixed;
    } cases[] = {{0.0, 1.0, 1},    {0.0, 2.0, 1},   {-0.0, 1.0, 1},         {0.3, 1.0, 0},
                 {1e-300, 1.0, 0}, {0.0, 0.999, 0}, {std::nan(""), 1.0, 0}, {0.0, std::nan(""), 1}};
    for (const Case &c : cases) {
        Scene *s = testFloorScene(4, 4, c.reflection, c.opacity);
        EXPECT_EQ(rayGathersAreFixed(s), c.fixed) << c.reflection << " " << c.opacity;
        RenderRow job{s, s->camera, s->camera->eye, 0, 1, 2};
        // Gathers that nest are placed by a walk that follows them: every thread works.
        EXPECT_EQ(rayImageThreads(&job, 4), 2);
        job.gi = 0;
        EXPECT_EQ(rayImageThreads(&job, 4), 2);
        sceDestroy(s);
    }
}

TEST(RenderGather, EveryHitDrawsExactlyOneGather) {
    // The claim the parallel trace rests on: with fixed gathers, a picture without jitter
    // draws 1000 numbers per primary ray that hits, and nothing else.
    const int W = 9, H = 7;
    Scene *s = testFloorScene(W, H, 0.0, 1.0);
    ASSERT_TRUE(rayGathersAreFixed(s));
    uint64_t hits = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Object *o = nullptr;
            hits +=
                sceNearestHit(s, s->camera->eye, camPixelRay(s->camera, x, y), &o) != SCE_NO_HIT;
        }
    ASSERT_GT(hits, 10u);
    ASSERT_LT(hits, (uint64_t)W * H);
    Result r = traceImage(s, 0, 1, 1u);
    EXPECT_EQ(r.state, rayRandomJump(1u, 1000 * hits));
    sceDestroy(s);
    rayResetRandom();
}

TEST(RenderGather, ThreadsChangeNoByteWhenGathersAreFixed) {
    for (bool withAccel : {false, true}) {
        for (int distributed : {0, 1}) {
            const int W = distributed ? 7 : 13, H = distributed ? 5 : 9;
            SCOPED_TRACE(testing::Message()
                         << "accel " << withAccel << " distributed " << distributed);
            Scene *s = testFloorScene(W, H, 0.0, 1.0);
            if (withAccel) {
                ASSERT_EQ(sceBuildAccel(s), 1);
            }
            for (uint32_t startState : {1u, 987654321u}) {
                std::vector<Color> refColors;
                Result ref = traceRows(s, distributed, 1, startState, &refColors);
                EXPECT_NE(ref.state, startState);
                for (int threads : {2, 3, 5, 64}) {
                    Result image = traceImage(s, distributed, threads, startState);
                    EXPECT_TRUE(image.bytes == ref.bytes) << threads << " threads, image";
                    EXPECT_EQ(image.state, ref.state);
                    std::vector<Color> colors;
                    Result rows = traceRows(s, distributed, threads, startState, &colors);
                    EXPECT_TRUE(rows.bytes == ref.bytes) << threads << " threads, rows";
                    EXPECT_TRUE(sameColors(colors, refColors));
                    EXPECT_EQ(rows.state, ref.state);
                }
            }
            sceDestroy(s);
        }
    }
    rayResetRandom();
}

TEST(RenderGather, MirrorsAndGlassGiveTheSamePictureOnTwoThreads) {
    // A faint mirror and faint glass: gathers nest, and the walk that follows them places the
    // rows (and the pieces of a row) for the second thread.
    for (double reflection : {0.0, 0.2}) {
        double opacity = reflection == 0.0 ? 0.7 : 1.0;
        Scene *s = testFloorScene(3, 3, reflection, opacity);
        ASSERT_FALSE(rayGathersAreFixed(s));
        std::vector<Color> refColors, colors;
        Result ref = traceRows(s, 0, 1, 1u, &refColors);
        Result image = traceImage(s, 0, 2, 1u);
        Result rows = traceRows(s, 0, 2, 1u, &colors);
        EXPECT_TRUE(image.bytes == ref.bytes);
        EXPECT_EQ(image.state, ref.state);
        EXPECT_TRUE(rows.bytes == ref.bytes);
        EXPECT_TRUE(sameColors(colors, refColors));
        EXPECT_EQ(rows.state, ref.state);
        sceDestroy(s);
    }
    rayResetRandom();
}

TEST(RenderGather, BenchmarkTetrahedronOnTwoThreads) {
    // A corner of the benchmark scene, where rays hit, miss and shadow each other.
    Scene *s = sceLoad(BREVAN_SOURCE_DIR "/bench/spd/tetra3.rt4");
    ASSERT_NE(s, nullptr);
    Camera *old = s->camera;
    s->camera = camCreate(old->eye, old->center, old->up, 12.0, old->zNear, old->zFar, 12, 10);
    camDestroy(old);
    ASSERT_TRUE(rayGathersAreFixed(s));
    ASSERT_EQ(sceBuildAccel(s), 1);
    std::vector<Color> refColors;
    Result ref = traceRows(s, 0, 1, 1u, &refColors);
    Result image = traceImage(s, 0, 2, 1u);
    EXPECT_TRUE(image.bytes == ref.bytes);
    EXPECT_EQ(image.state, ref.state);
    EXPECT_NE(ref.state, 1u);
    sceDestroy(s);
    rayResetRandom();
}

// A trace stopped from another thread, in the middle of a row and of its gathers: the row
// reports it, the pixels it stored are the uninterrupted trace's, and the generator is back
// where it was before the row, so that tracing on from that row gives the uninterrupted
// picture and final state.
TEST(RenderGather, StoppedRowLeavesTheSequenceAsBefore) {
    struct Case {
        double reflection; // 0: fixed gathers, traced on several threads
        int distributed, threads;
        int W, H; // the row traced when it is stopped (H / 2) lasts well over a millisecond
    } cases[] = {{0.9, 0, 1, 64, 9}, {0.0, 1, 2, 192, 27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.reflection << " " << c.distributed << " " << c.threads);
        const int W = c.W, H = c.H, STOPPED = H / 2;
        Scene *s = testFloorScene(W, H, c.reflection, 1.0);
        std::vector<Color> colors;
        Result ref = traceRows(s, c.distributed, c.threads, 77u, &colors);

        Image *img = imgCreate(W, H);
        std::memset(img->pixels, 0x5a, (size_t)3 * W * H);
        std::atomic<int> stop{0};
        RenderRow job{s, s->camera, s->camera->eye, c.distributed, 1, c.threads, &stop};
        rayGlobalRandom.state = 77u;
        for (int y = 0; y < STOPPED; y++)
            EXPECT_EQ(rayTraceRow(&job, img, y, nullptr), 1);
        uint32_t before = rayGlobalRandom.state;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = 1;
        });
        EXPECT_EQ(rayTraceRow(&job, img, STOPPED, nullptr), 0);
        stopper.join();
        EXPECT_EQ(rayGlobalRandom.state, before);
        size_t stored = 0;
        for (size_t i = (size_t)3 * W * STOPPED; i < (size_t)3 * W * (STOPPED + 1); i++) {
            EXPECT_TRUE(img->pixels[i] == 0x5a || img->pixels[i] == ref.bytes[i]) << i;
            stored += img->pixels[i] == ref.bytes[i];
        }
        EXPECT_LT(stored, (size_t)3 * W); // it did stop midway
        // A stop asked before a row stores nothing and draws nothing.
        std::vector<unsigned char> kept(img->pixels, img->pixels + (size_t)3 * W * H);
        EXPECT_EQ(rayTraceRow(&job, img, STOPPED, nullptr), 0);
        EXPECT_EQ(rayGlobalRandom.state, before);
        EXPECT_EQ(std::vector<unsigned char>(img->pixels, img->pixels + (size_t)3 * W * H), kept);
        // Traced on from the stopped row: the uninterrupted picture and state.
        stop = 0;
        for (int y = STOPPED; y < H; y++)
            EXPECT_EQ(rayTraceRow(&job, img, y, nullptr), 1);
        EXPECT_EQ(std::vector<unsigned char>(img->pixels, img->pixels + (size_t)3 * W * H),
                  ref.bytes);
        EXPECT_EQ(rayGlobalRandom.state, ref.state);

        // A whole image stopped midway reports it and leaves the generator at its start.
        rayGlobalRandom.state = 77u;
        std::thread imageStopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = 1;
        });
        EXPECT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 0);
        imageStopper.join();
        EXPECT_EQ(rayGlobalRandom.state, 77u);
        imgDestroy(img);
        sceDestroy(s);
    }
    rayResetRandom();
}

} // namespace
