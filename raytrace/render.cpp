// raytrace/render.cpp: the pixel loop (one ray through the pixel's corner, or 16 jittered
// samples), a row at a time or the whole image, on one thread or several. Every pixel of a
// distributed trace draws exactly 32 numbers, so a thread can jump its own copy of the
// generator to the place of its first pixel and the pictures stay byte for byte those of
// a sequential trace.
#include "raytrace/render.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "raytrace/intersect.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"

// Draws per pixel of a distributed trace: r1 and r2 for each of the 16 samples.
static const uint64_t RAY_DRAWS_PER_PIXEL = 32;
// 2^-17: a draw 0..32767 as a jitter in [0, 0.25).
static const double RAY_JITTER_SCALE = 7.62939453125e-06;

// Queries handed in by finished threads (rayCountRays adds the caller's own).
static std::atomic<uint64_t> rayRaysTotal{0};

static void rayHandInQueries() { rayRaysTotal += sceTakeQueryCount(); }

uint64_t rayCountRays() {
    rayHandInQueries();
    return rayRaysTotal.load();
}

// Pixels x0..x1-1 of row y, drawing from the calling thread's generator.
static void rayTraceSpan(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors) {
    const Scene *scene = job->scene;
    const Camera *cam = job->camera;
    const int gi = job->gi;
    for (int x = x0; x < x1; x++) {
        // 1.
        Color c{0.0, 0.0, 0.0};
        Color p;
        if (!job->distributed) {
            // 2. One ray through the pixel's corner.
            Vector direction = camPixelRay(cam, x, y);
            Color r = rayTrace(scene, job->eye, direction, 0, gi);
            p = clrAddClamped(c, r);
        } else {
            // 3. Rows of sub-cells outside, columns inside; r1 then r2; unclamped sum.
            Color s{0.0, 0.0, 0.0};
            for (int sy = 0; sy < 4; sy++) {
                double dy = 0.25 * sy;
                for (int sx = 0; sx < 4; sx++) {
                    double dx = 0.25 * sx;
                    int r1 = rayRand();
                    int r2 = rayRand();
                    double px = x + dx + r1 * RAY_JITTER_SCALE;
                    double py = y + dy + r2 * RAY_JITTER_SCALE;
                    Vector direction = camPixelRay(cam, px, py);
                    Color r = rayTrace(scene, job->eye, direction, 0, gi);
                    s = clrAdd(s, r);
                }
            }
            p = clrScale(0.0625, s);
            p = clrAddClamped(p, c);
        }
        // 4.
        imgSetPixel(img, x, y, p.r, p.g, p.b);
        if (colors)
            colors[x] = p;
    }
}

// Runs work(k, context) for k = 0..n-1: k = 0 on the calling thread, the others on new
// threads; a part whose thread cannot be started runs on the calling thread instead.
template <typename Work> static void rayRunParallel(int n, Work &work) {
    std::thread pool[RAY_MAX_THREADS];
    bool started[RAY_MAX_THREADS] = {};
    for (int k = 1; k < n; k++) {
        try {
            pool[k] = std::thread([&work, k]() { work(k); });
            started[k] = true;
        } catch (const std::system_error &) {
            started[k] = false;
        }
    }
    work(0);
    for (int k = 1; k < n; k++) {
        if (started[k])
            pool[k].join();
        else
            work(k);
    }
}

static int rayClampThreads(int threads, int parts) {
    if (threads > RAY_MAX_THREADS)
        threads = RAY_MAX_THREADS;
    if (threads > parts)
        threads = parts;
    return threads < 1 ? 1 : threads;
}

void rayTraceRow(const RenderRow *job, Image *img, int y, Color *colors) {
    int width, height;
    imgGetSize(img, &width, &height);
    if (y < 0 || y >= height)
        return;
    rayGlobalIllumination = job->gi;
    int threads = job->gi ? 1 : rayClampThreads(job->threads, width);
    if (threads == 1) {
        rayTraceSpan(job, img, y, 0, width, colors);
        rayHandInQueries();
        return;
    }
    // Contiguous spans; each thread draws from its own copy of the sequence, jumped to the
    // place of its span's first pixel, and the caller's generator then skips the whole row.
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    auto work = [&](int k) {
        int x0 = (int)((long)width * k / threads);
        int x1 = (int)((long)width * (k + 1) / threads);
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{rayRandomJump(start, (uint64_t)x0 * RAY_DRAWS_PER_PIXEL)};
        rayUseRandom(&own);
        rayTraceSpan(job, img, y, x0, x1, colors);
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    if (job->distributed)
        sequence->state = rayRandomJump(start, (uint64_t)width * RAY_DRAWS_PER_PIXEL);
}

void rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    int threads = job->gi ? 1 : rayClampThreads(job->threads, height);
    if (threads == 1) {
        // In order on this thread: with gi the number of draws depends on what rays hit.
        RenderRow one = *job;
        one.threads = 1;
        for (int y = 0; y < height; y++) {
            rayTraceRow(&one, img, y, nullptr);
            if (progress)
                progress(context, y + 1, height);
        }
        return;
    }
    // Rows handed out one at a time to whichever thread is free; each row's generator is
    // the sequence jumped by 32 draws for every pixel before it. The calling thread works
    // too and reports the progress after each of its rows.
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    std::atomic<int> nextRow{0}, rowsDone{0};
    auto work = [&](int k) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int y = nextRow++; y < height; y = nextRow++) {
            own.state = rayRandomJump(start, (uint64_t)y * width * RAY_DRAWS_PER_PIXEL);
            rayTraceSpan(job, img, y, 0, width, nullptr);
            int done = ++rowsDone;
            if (k == 0 && progress)
                progress(context, done, height);
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    if (job->distributed)
        sequence->state = rayRandomJump(start, (uint64_t)height * width * RAY_DRAWS_PER_PIXEL);
    if (progress)
        progress(context, height, height);
}
