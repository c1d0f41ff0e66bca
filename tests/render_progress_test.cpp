// Tests for the progress hooks of the pixel loop (RenderRow::rowStored and ::counted): every
// stored pixel is marked and counted, nothing else is, another thread that sees a mark sees
// the pixel, and the hooks change no byte and no draw of the random sequence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "render/render.h"
#include "tests/scene_util.h"

namespace {

// The floor scene, sphere 1 a mirror when `mirror` is set (the gather then keeps one
// thread).
Scene *progressScene(int w, int h, bool mirror) {
    return testFloorScene(w, h, mirror ? 0.7 : 0.0, 1.0);
}

std::vector<unsigned char> bytesOf(const Image *img) {
    return std::vector<unsigned char>(img->pixels,
                                      img->pixels + (size_t)3 * img->width * img->height);
}

struct Mode {
    int distributed, gi, threads;
    bool mirror;
};

// The modes the row loop takes different ways through: one thread or pieces of a row on
// several, jittered samples, the gather with fixed draws (several threads) or nested (one).
const Mode MODES[] = {{0, 0, 1, false}, {0, 0, 3, false}, {1, 0, 2, false},
                      {0, 1, 2, false}, {1, 1, 3, false}, {0, 1, 2, true}};

TEST(RenderProgress, RowsMarkAndCountEveryStoredPixelAndChangeNothing) {
    const int W = 23, H = 7;
    for (const Mode &m : MODES) {
        SCOPED_TRACE(testing::Message() << m.distributed << m.gi << m.threads << m.mirror);
        Scene *s = progressScene(W, H, m.mirror);
        RenderRow plain{s, s->camera, s->camera->eye, m.distributed, m.gi, m.threads};
        Image *ref = imgCreate(W, H);
        std::vector<Color> refColors((size_t)W * H);
        rayGlobalRandom.state = 99u;
        for (int y = 0; y < H; y++)
            rayTraceRow(&plain, ref, y, &refColors[(size_t)y * W]);
        uint32_t refState = rayGlobalRandom.state;

        std::vector<std::atomic<int>> stored((size_t)W);
        for (auto &e : stored)
            e = 0;
        RayPixelCount count;
        RenderRow job = plain;
        job.rowStored = stored.data();
        job.counted = &count;
        Image *img = imgCreate(W, H);
        std::vector<Color> colors((size_t)W * H);
        rayGlobalRandom.state = 99u;
        for (int y = 0; y < H; y++) {
            EXPECT_EQ(rayTraceRow(&job, img, y, &colors[(size_t)y * W]), 1);
            for (int x = 0; x < W; x++)
                EXPECT_EQ(stored[(size_t)x].load(), y + 1) << x << " " << y;
            EXPECT_EQ(rayPixelsStored(&count), (uint64_t)W * (y + 1));
        }
        EXPECT_EQ(bytesOf(img), bytesOf(ref));
        EXPECT_EQ(std::memcmp(colors.data(), refColors.data(), colors.size() * sizeof(Color)), 0);
        EXPECT_EQ(rayGlobalRandom.state, refState);
        imgDestroy(ref);
        imgDestroy(img);
        sceDestroy(s);
    }
    rayResetRandom();
}

TEST(RenderProgress, WholeImageCountsEveryPixelOnAnyNumberOfThreads) {
    const int W = 17, H = 11;
    for (const Mode &m : MODES) {
        SCOPED_TRACE(testing::Message() << m.distributed << m.gi << m.threads << m.mirror);
        Scene *s = progressScene(W, H, m.mirror);
        RenderRow plain{s, s->camera, s->camera->eye, m.distributed, m.gi, m.threads};
        Image *ref = imgCreate(W, H), *img = imgCreate(W, H);
        rayGlobalRandom.state = 5u;
        rayTraceImage(&plain, ref, nullptr, nullptr);
        uint32_t refState = rayGlobalRandom.state;
        RayPixelCount count;
        RenderRow job = plain;
        job.counted = &count;
        rayGlobalRandom.state = 5u;
        EXPECT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 1);
        EXPECT_EQ(rayPixelsStored(&count), (uint64_t)W * H);
        EXPECT_EQ(bytesOf(img), bytesOf(ref));
        EXPECT_EQ(rayGlobalRandom.state, refState);
        imgDestroy(ref);
        imgDestroy(img);
        sceDestroy(s);
    }
    rayResetRandom();
}

// A row stopped part-way marks and counts exactly the pixels it stored, each as the whole
// trace has it; the others keep what the image held.
TEST(RenderProgress, StoppedRowMarksOnlyWhatItStored) {
    struct Case {
        int distributed, threads;
        int W, H; // the row stopped (H / 2) lasts well over the 2 ms before the stop
        bool mirror;
    } cases[] = {{0, 1, 64, 9, true}, {1, 2, 192, 27, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threads);
        const int W = c.W, H = c.H, Y = H / 2;
        Scene *s = progressScene(W, H, c.mirror);
        RenderRow plain{s, s->camera, s->camera->eye, c.distributed, 1, c.threads};
        Image *ref = imgCreate(W, H);
        rayGlobalRandom.state = 7u;
        for (int y = 0; y <= Y; y++)
            rayTraceRow(&plain, ref, y, nullptr);

        Image *img = imgCreate(W, H);
        std::memset(img->pixels, 0x5a, (size_t)3 * W * H);
        std::vector<std::atomic<int>> stored((size_t)W);
        for (auto &e : stored)
            e = 0;
        RayPixelCount count;
        std::atomic<int> stop{0};
        RenderRow job = plain;
        job.stop = &stop;
        job.rowStored = stored.data();
        job.counted = &count;
        rayGlobalRandom.state = 7u;
        for (int y = 0; y < Y; y++)
            rayTraceRow(&plain, img, y, nullptr);
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            stop = 1;
        });
        EXPECT_EQ(rayTraceRow(&job, img, Y, nullptr), 0);
        stopper.join();
        size_t marked = 0;
        for (int x = 0; x < W; x++) {
            const unsigned char *got = img->pixels + 3 * ((size_t)Y * W + x);
            const unsigned char *want = ref->pixels + 3 * ((size_t)Y * W + x);
            if (stored[(size_t)x].load() == Y + 1) {
                marked++;
                EXPECT_EQ(std::memcmp(got, want, 3), 0) << x;
            } else {
                EXPECT_EQ(stored[(size_t)x].load(), 0) << x;
                EXPECT_TRUE(got[0] == 0x5a && got[1] == 0x5a && got[2] == 0x5a) << x;
            }
        }
        EXPECT_LT(marked, (size_t)W); // it did stop part-way
        EXPECT_EQ(rayPixelsStored(&count), marked);
        imgDestroy(ref);
        imgDestroy(img);
        sceDestroy(s);
    }
    rayResetRandom();
}

// What a display does: another thread reads the marks while the rows are traced; every pixel
// it finds marked holds its final bytes already.
TEST(RenderProgress, AMarkSeenFromAnotherThreadShowsTheStoredPixel) {
    const int W = 64, H = 12;
    Scene *s = progressScene(W, H, false);
    RenderRow plain{s, s->camera, s->camera->eye, 1, 1, 2};
    Image *ref = imgCreate(W, H);
    rayGlobalRandom.state = 3u;
    rayTraceImage(&plain, ref, nullptr, nullptr);

    Image *img = imgCreate(W, H);
    std::vector<std::atomic<int>> stored((size_t)W);
    for (auto &e : stored)
        e = 0;
    std::atomic<int> rowsDone{0}, finished{0};
    long seen = 0, wrong = 0;
    std::thread display([&] {
        while (!finished.load(std::memory_order_acquire)) {
            int r = rowsDone.load(std::memory_order_acquire);
            for (int x = 0; x < W && r < H; x++) {
                if (stored[(size_t)x].load(std::memory_order_acquire) <= r)
                    continue;
                seen++;
                size_t at = 3 * ((size_t)r * W + x);
                wrong += std::memcmp(img->pixels + at, ref->pixels + at, 3) != 0;
            }
        }
    });
    RenderRow job = plain;
    job.rowStored = stored.data();
    rayGlobalRandom.state = 3u;
    for (int y = 0; y < H; y++) {
        rayTraceRow(&job, img, y, nullptr);
        rowsDone.store(y + 1, std::memory_order_release);
    }
    finished.store(1, std::memory_order_release);
    display.join();
    EXPECT_EQ(wrong, 0) << "of " << seen;
    EXPECT_EQ(bytesOf(img), bytesOf(ref));
    imgDestroy(ref);
    imgDestroy(img);
    sceDestroy(s);
    rayResetRandom();
}

} // namespace
