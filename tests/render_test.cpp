// Tests for the row and whole-image tracing: the pixel loop, its sampling, the generator's
// use, and the threads, which must never change a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "render/render.h"
#include "tests/scene_util.h"

namespace {

// A small scene with lights, shadows, a mirror, glass and a background colour, seen by a
// camera of w x h pixels. Without secondary rays the mirror and the glass are opaque (a
// gather at every level of a mirror chain costs much time).
struct RenderScene {
    // Owned by this struct. The initializer runs before the constructor body, which can therefore
    // fill the scene at once, and the destructor releases it, so a job made from it is usable only
    // while this object lives.
    Scene *scene = sceCreate();
    RenderScene(int w, int h, bool secondary = true) {
        Scene *s = scene;
        s->camera = camCreate(P3(0, 1, 8), P3(0, 0, 0), P3(0, 1, 0), 50, 1, 100, w, h);
        s->background = Color{0.2, 0.3, 0.9};
        s->ambient = Color{0.15, 0.15, 0.15};
        // The three materials get indexes 0, 1 and 2 in the order they are added, and the objects
        // below refer to them by those numbers. A new material has to go after them, or the
        // spheres change their looks.
        s->materials[s->materialCount++] =
            mtlCreate(nullptr, nullptr, Color{0.9, 0.2, 0.1}, Color{1, 1, 1}, 20, 0.0, 1, 1);
        // Material 1 is the mirror. With secondary false its reflection is 0.0, so hits on it
        // spawn no reflected ray.
        s->materials[s->materialCount++] =
            mtlCreate(nullptr, nullptr, Color{0.2, 0.2, 0.2}, Color{1, 1, 1}, 50,
                      secondary ? 0.8 : 0.0, 1, 1);
        // Material 2 is the glass, with index 1.5. Its opacity rises from 0.4 to 1.0 when
        // secondary is false, which shuts off the rays through it.
        s->materials[s->materialCount++] =
            mtlCreate(nullptr, nullptr, Color{0.9, 0.9, 0.9}, Color{0, 0, 0}, 1, 0.0, 1.5,
                      secondary ? 0.4 : 1.0);
        s->objects[s->objectCount++] = objCreateSphere(0, P3(-1.5, 0, 0), 1.0, 0, 0);
        s->objects[s->objectCount++] = objCreateSphere(1, P3(1.5, 0, 0), 1.0, 0, 0);
        s->objects[s->objectCount++] = objCreateSphere(2, P3(0, 0.3, 2), 0.6, 0, 0);
        // The slab's top at y = -1 just touches the two large spheres, whose lowest points are at
        // 0 - 1, so their shadows fall on it.
        s->objects[s->objectCount++] = objCreateBox(0, P3(-6, -1.5, -6), P3(6, -1, 3), 0, 0);
        s->lights[s->lightCount++] = lgtCreate(P3(4, 6, 6), Color{1, 1, 1});
        s->lights[s->lightCount++] = lgtCreate(P3(-5, 3, 2), Color{0.4, 0.4, 0.3});
    }
    ~RenderScene() { sceDestroy(scene); }
    // The job borrows the scene and its camera but holds its own eye vector. The fields after
    // threads are left out, so these jobs carry no stop flag and no gauge.
    RenderRow job(int distributed, int gi, int threads) const {
        return RenderRow{scene, scene->camera, vecCopy(&scene->camera->eye), distributed,
                         gi,    threads};
    }
};

// The sizes are compared first because memcmp reads the byte count of a for both images. Pixels
// are three bytes each with no padding between rows, so one comparison covers the picture.
bool samePixels(const Image *a, const Image *b) {
    return a->width == b->width && a->height == b->height &&
           std::memcmp(a->pixels, b->pixels, (size_t)3 * a->width * a->height) == 0;
}

TEST(Render, PlainPixelIsTheClampedRayThroughItsCorner) {
    RenderScene rs(12, 8);
    Image *img = imgCreate(12, 8);
    std::vector<Color> colors(12);
    RenderRow job = rs.job(0, 0, 1);
    rayResetRandom();
    for (int y = 0; y < 8; y++) {
        rayTraceRow(&job, img, y, colors.data());
        for (int x = 0; x < 12; x++) {
            // The reference ray goes through (x, y) itself, with no half-pixel shift. The colours
            // are compared exactly, so the row must do the same arithmetic, not merely come close.
            Color r = rayTrace(rs.scene, job.eye, camPixelRay(rs.scene->camera, x, y), 0, 0);
            Color want = clrAddClamped(Color{0, 0, 0}, r);
            EXPECT_EQ(colors[x].r, want.r);
            EXPECT_EQ(colors[x].g, want.g);
            EXPECT_EQ(colors[x].b, want.b);
            Color stored = imgGetPixel(img, x, y);
            // Storing truncates instead of rounding, and the bytes run row by row: pixel (1, 2)
            // has its red byte at 3 * (2 * 12 + 1) = 75.
            EXPECT_EQ(img->pixels[3 * (y * 12 + x)], (int)(want.r * 255)) << x << "," << y;
            // Truncation loses less than one step of 1/255, hence a tolerance here where the
            // unquantized colours above need none.
            EXPECT_NEAR(stored.g, want.g, 1.0 / 255);
        }
    }
    // One ray per pixel draws no random numbers.
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    imgDestroy(img);
}

TEST(Render, ColoursOutsideZeroToOneAreClampedThenStored) {
    // No objects: every ray shows the background (1.7, -0.2, 0.5), stored as (1, 0, 0.5).
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 0, 5), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 10, 3, 2);
    s->background = Color{1.7, -0.2, 0.5};
    // Both modes must agree: the mean of sixteen equal samples is the background again, so the
    // same limits apply with one sample or sixteen.
    for (int distributed : {0, 1}) {
        RenderRow job{s, s->camera, s->camera->eye, distributed, 0, 1};
        Image *img = imgCreate(3, 2);
        Color colors[3];
        rayTraceRow(&job, img, 1, colors);
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(colors[x].r, 1.0);
            EXPECT_EQ(colors[x].g, 0.0);
            EXPECT_EQ(colors[x].b, 0.5);
            // Row 1 starts after the three pixels of row 0, so its first pixel is at byte 3 * 3 =
            // 9.
            const unsigned char *p = img->pixels + 3 * (3 + x);
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 0);
            // 0.5 * 255 is 127.5, which the conversion to a byte cuts to 127.
            EXPECT_EQ(p[2], 127);
            // Row 0 was not traced.
            EXPECT_EQ(img->pixels[3 * x], 0);
        }
        imgDestroy(img);
    }
    // The distributed pass has advanced the shared generator, so it is put back for whichever test
    // runs next.
    rayResetRandom();
    sceDestroy(s);
}

TEST(Render, DistributedPixelIsTheClampedMeanOfSixteenJitteredSamples) {
    RenderScene rs(6, 4);
    Image *img = imgCreate(6, 4);
    Color colors[6];
    RenderRow job = rs.job(1, 0, 1);
    rayResetRandom();
    rayTraceRow(&job, img, 2, colors);
    // 32 draws per pixel.
    EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(1u, 6 * 32));
    // Pixel by pixel again: rows of sub-cells outside, columns inside, r1 then r2.
    RayRandom own{1u};
    // From here rayRand on this thread draws from own, which starts at the same state as the
    // traced row did. The global generator stays where the row left it.
    rayUseRandom(&own);
    for (int x = 0; x < 6; x++) {
        Color s{0, 0, 0};
        // The loop order is part of what is tested: each sample takes the next two draws, and
        // adding the samples in another order could change the last bits of the sum.
        for (double dy : {0.0, 0.25, 0.5, 0.75})
            for (double dx : {0.0, 0.25, 0.5, 0.75}) {
                // The two draws are separate initializers, which run left to right. Written inside
                // the call below, their order would be unspecified and the x and y jitter could
                // swap.
                int r1 = rayRand(), r2 = rayRand();
                // 131072 is four times 32768, so a draw below 32768 moves a sample by less than
                // the 0.25 between sub-cells: dx 0.5 with r1 16384 lands at x + 0.625.
                Vector d =
                    camPixelRay(rs.scene->camera, x + dx + r1 / 131072.0, 2 + dy + r2 / 131072.0);
                s = clrAdd(s, rayTrace(rs.scene, job.eye, d, 0, 0));
            }
        // This mean is not clamped, so the exact match relies on the scene's means lying within 0
        // to 1.
        Color want = clrScale(1.0 / 16, s);
        EXPECT_EQ(colors[x].r, want.r) << x;
        EXPECT_EQ(colors[x].g, want.g) << x;
        EXPECT_EQ(colors[x].b, want.b) << x;
    }
    // Must come before own goes out of scope, or the thread would keep drawing from a dead object.
    rayUseRandom(nullptr);
    rayResetRandom();
    imgDestroy(img);
}

TEST(Render, RowOutsideTheImageDoesNothing) {
    RenderScene rs(4, 3);
    Image *img = imgCreate(4, 3);
    RenderRow job = rs.job(1, 0, 2);
    // Distributed mode is used so that a row wrongly traced would show in the generator too, by 4
    // * 32 draws, and not just in the pixels.
    rayResetRandom();
    rayTraceRow(&job, img, -1, nullptr);
    rayTraceRow(&job, img, 3, nullptr);
    for (int i = 0; i < 4 * 3 * 3; i++)
        EXPECT_EQ(img->pixels[i], 0);
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    imgDestroy(img);
}

TEST(Render, RowThreadsChangeNoByte) {
    // 37 is prime, so no thread count here splits a row evenly, and 64 and 500 exceed the number
    // of pixels.
    const int W = 37, H = 5;
    RenderScene rs(W, H);
    for (int distributed : {0, 1}) {
        Image *ref = imgCreate(W, H);
        std::vector<Color> refColors(W);
        RenderRow one = rs.job(distributed, 0, 1);
        rayResetRandom();
        // Only row 3 asks for its colours, so rows with and without a colour buffer both run in
        // each trace.
        for (int y = 0; y < H; y++)
            rayTraceRow(&one, ref, y, y == 3 ? refColors.data() : nullptr);
        uint32_t refState = rayGlobalRandom.state;
        for (int threads : {2, 3, 8, 64, 500}) {
            Image *img = imgCreate(W, H);
            std::vector<Color> colors(W);
            RenderRow job = rs.job(distributed, 0, threads);
            rayResetRandom();
            for (int y = 0; y < H; y++)
                rayTraceRow(&job, img, y, y == 3 ? colors.data() : nullptr);
            EXPECT_TRUE(samePixels(ref, img)) << distributed << " " << threads;
            // A distributed row takes 37 * 32 = 1184 draws. Each piece must begin at its own place
            // in that sequence, and the caller's generator must end after the last one.
            EXPECT_EQ(rayGlobalRandom.state, refState) << distributed << " " << threads;
            // Comparing bytes is stricter than ==, as it also tells 0.0 from -0.0.
            for (int x = 0; x < W; x++)
                EXPECT_EQ(std::memcmp(&colors[x], &refColors[x], sizeof(Color)), 0) << x;
            imgDestroy(img);
        }
        imgDestroy(ref);
    }
    rayResetRandom();
}

struct ProgressLog {
    std::vector<int> done;
    // Stays -1 until the first progress call.
    int total = -1;
};

// The context is the ProgressLog handed to rayTraceImage. Nothing is locked here, so the log
// relies on calls coming one at a time.
void logProgress(void *context, int rowsDone, int rowsTotal) {
    ProgressLog *log = (ProgressLog *)context;
    log->done.push_back(rowsDone);
    log->total = rowsTotal;
}

TEST(Render, WholeImageEqualsRowsBottomUp) {
    const int W = 9, H = 13;
    RenderScene rs(W, H);
    for (int distributed : {0, 1}) {
        // The reference: rows 0, 1, ... in turn on this thread.
        Image *ref = imgCreate(W, H);
        RenderRow one = rs.job(distributed, 0, 1);
        rayResetRandom();
        for (int y = 0; y < H; y++)
            rayTraceRow(&one, ref, y, nullptr);
        uint32_t refState = rayGlobalRandom.state;
        // Distributed, the picture takes 9 * 13 * 32 = 3744 draws; plain, it takes none and the
        // state stays 1.
        EXPECT_EQ(refState, distributed ? rayRandomJump(1u, (uint64_t)W * H * 32) : 1u);
        // The counts cover an uneven split of 13 rows, one thread per row, and more threads than
        // rows.
        for (int threads : {1, 2, 3, 13, 40}) {
            Image *img = imgCreate(W, H);
            RenderRow job = rs.job(distributed, 0, threads);
            ProgressLog log;
            rayResetRandom();
            rayTraceImage(&job, img, logProgress, &log);
            EXPECT_TRUE(samePixels(ref, img)) << distributed << " " << threads;
            EXPECT_EQ(rayGlobalRandom.state, refState);
            // Progress: never backwards, ends with every row done.
            ASSERT_FALSE(log.done.empty());
            EXPECT_EQ(log.total, H);
            EXPECT_EQ(log.done.back(), H);
            // Equal neighbours are allowed: a count may be reported twice, but may not drop.
            for (size_t i = 1; i < log.done.size(); i++)
                EXPECT_LE(log.done[i - 1], log.done[i]);
            imgDestroy(img);
        }
        imgDestroy(ref);
    }
    rayResetRandom();
}

TEST(Render, WholeImageContinuesTheCurrentSequence) {
    // Started from a state other than the first, the image uses the sequence from there.
    const int W = 5, H = 4;
    RenderScene rs(W, H);
    Image *ref = imgCreate(W, H), *img = imgCreate(W, H);
    RenderRow one = rs.job(1, 0, 1), many = rs.job(1, 0, 3);
    rayGlobalRandom.state = 12345u;
    for (int y = 0; y < H; y++)
        rayTraceRow(&one, ref, y, nullptr);
    // The image trace does not reset the generator itself, so the starting state has to be
    // restored before the second trace.
    rayGlobalRandom.state = 12345u;
    rayTraceImage(&many, img, nullptr, nullptr);
    EXPECT_TRUE(samePixels(ref, img));
    // 5 * 4 * 32 = 640 draws on from the starting state, whatever the thread count.
    EXPECT_EQ(rayGlobalRandom.state, rayRandomJump(12345u, (uint64_t)W * H * 32));
    imgDestroy(ref);
    imgDestroy(img);
    rayResetRandom();
}

TEST(Render, GlobalIlluminationKeepsTheSequenceInOrder) {
    // With gi the draws per pixel depend on the hits: threads are ignored, the pixels and
    // the generator are those of the rows traced in turn.
    const int W = 4, H = 3;
    RenderScene rs(W, H, false);
    for (int distributed : {0, 1}) {
        Image *ref = imgCreate(W, H), *img = imgCreate(W, H), *rowsThreaded = imgCreate(W, H);
        RenderRow one = rs.job(distributed, 1, 1), many = rs.job(distributed, 1, 4);
        rayResetRandom();
        for (int y = 0; y < H; y++)
            rayTraceRow(&one, ref, y, nullptr);
        uint32_t refState = rayGlobalRandom.state;
        // Guards against a vacuous test: if no gather had drawn, equal states below would prove
        // nothing.
        EXPECT_NE(refState, 1u);
        // Tracing a row sets this global flag from the job and leaves it set afterwards.
        EXPECT_EQ(rayGlobalIllumination, 1);
        rayResetRandom();
        rayTraceImage(&many, img, nullptr, nullptr);
        EXPECT_TRUE(samePixels(ref, img));
        EXPECT_EQ(rayGlobalRandom.state, refState);
        rayResetRandom();
        // Splitting single rows among threads is a different path from tracing the whole image, so
        // it is checked against the same reference.
        for (int y = 0; y < H; y++)
            rayTraceRow(&many, rowsThreaded, y, nullptr);
        EXPECT_TRUE(samePixels(ref, rowsThreaded));
        EXPECT_EQ(rayGlobalRandom.state, refState);
        imgDestroy(ref);
        imgDestroy(img);
        imgDestroy(rowsThreaded);
    }
    // A row without gi sets the flag back.
    Image *img = imgCreate(W, H);
    RenderRow plain = rs.job(0, 0, 1);
    rayTraceRow(&plain, img, 0, nullptr);
    EXPECT_EQ(rayGlobalIllumination, 0);
    imgDestroy(img);
    rayResetRandom();
}

TEST(Render, RaysAreCountedOverAllThreads) {
    const int W = 8, H = 6;
    // No objects, no lights: exactly one nearest-hit query per primary ray.
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 0, 5), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 10, W, H);
    for (int threads : {1, 3}) {
        for (int distributed : {0, 1}) {
            RenderRow job{s, s->camera, s->camera->eye, distributed, 0, threads};
            Image *img = imgCreate(W, H);
            // The counter runs on from earlier traces, so only differences mean anything.
            uint64_t before = rayCountRays();
            rayTraceImage(&job, img, nullptr, nullptr);
            // 48 rays plain and 48 * 16 = 768 distributed. Counts made on worker threads have to
            // be included by the time the trace returns.
            EXPECT_EQ(rayCountRays() - before, (uint64_t)W * H * (distributed ? 16 : 1));
            before = rayCountRays();
            rayTraceRow(&job, img, 2, nullptr);
            EXPECT_EQ(rayCountRays() - before, (uint64_t)W * (distributed ? 16 : 1));
            imgDestroy(img);
        }
    }
    rayResetRandom();
    sceDestroy(s);
}

} // namespace
