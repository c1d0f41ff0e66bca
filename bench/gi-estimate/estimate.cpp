// bench/gi-estimate/estimate.cpp: how well and how cheaply a global-illumination trace is told
// in advance. Traces a scene on N threads as brevan-render does, with the estimate refined
// beside it on a thread of its own at the share the app and the progress line give it, and
// notes the time left it tells every half second; then sets that against the time the trace
// really took: the ratio (time spent + time told) / real total at 10, 30 and 60 s and at a
// tenth of the trace, with the range told. Also the draft's time on one thread, and the
// processor time of the estimate and the draft as a share of the trace's.
//   bench-estimate SCENE [WIDTH HEIGHT] [--threads N]
// Prints one block per scene; the figures are a run's, not medians.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "render/draft.h"
#include "render/estimate.h"
#include "render/pool.h"
#include "render/render.h"
#include "scene/loader.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec +
           (double)u.ru_stime.tv_sec + 1e-6 * (double)u.ru_stime.tv_usec;
}

struct Mark {
    double elapsed, share;
    RayTimeLeft left;
};

} // namespace

int main(int argc, char **argv) {
    const char *file = nullptr;
    int width = 0, height = 0, threads = 2;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!file)
            file = argv[i];
        else if (!width)
            width = std::atoi(argv[i]);
        else
            height = std::atoi(argv[i]);
    }
    if (!file) {
        std::fprintf(stderr, "usage: bench-estimate SCENE [WIDTH HEIGHT] [--threads N]\n");
        return 2;
    }
    Scene *scene = sceLoad(file);
    if (!scene || !scene->camera) {
        std::fprintf(stderr, "bench-estimate: cannot load %s\n", file);
        return 1;
    }
    if (width > 0 && height > 0) {
        scene->camera->width = width;
        scene->camera->height = height;
    }
    Camera *cam = camRebuild(scene->camera);
    camDestroy(scene->camera);
    scene->camera = cam;
    sceBuildAccel(scene);
    const int w = camGetWidth(cam), h = camGetHeight(cam);
    rayStartThreads(threads);

    // The draft, on one thread (as the app's scout traces it).
    RenderRow job{scene, cam, cam->eye, 0, 1, threads};
    Image *draft = imgCreate(w, h);
    double d0 = threadSeconds();
    Clock::time_point dw = Clock::now();
    rayTraceDraftImage(&job, draft, 1);
    double draftSeconds = threadSeconds() - d0;
    double draftWall = std::chrono::duration<double>(Clock::now() - dw).count();
    imgDestroy(draft);

    // The trace on its threads, the estimate beside it, the time left noted every half second.
    RayWalkGauge gauge;
    std::unique_ptr<std::atomic<uint64_t>[]> walked(new std::atomic<uint64_t>[h]());
    gauge.rowGathers = walked.get();
    RayPixelCount count;
    job.gauge = &gauge;
    job.counted = &count;
    Image *img = imgCreate(w, h);
    RayEstimate *est = rayEstimateCreate(&job, w, nullptr, 0, nullptr);
    double before = processSeconds();
    Clock::time_point start = Clock::now();
    std::atomic<int> done{0};
    std::thread trace([&] {
        rayResetRandom();
        rayTraceImage(&job, img, nullptr, nullptr);
        done = 1;
    });
    std::thread scout([est] {
        RayRandom own{RAY_RANDOM_START};
        rayUseRandom(&own);
        rayEstimateRefine(est, 0.01);
    });
    std::vector<Mark> marks;
    double firstTold = -1.0;
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        uint64_t pixels = rayPixelsStored(&count);
        RayTimeLeft left =
            rayEstimateLeft(est, pixels, gauge.gathersTraced.load(), elapsed, threads, &gauge);
        if (left.ready && firstTold < 0.0)
            firstTold = elapsed;
        if (marks.empty() || elapsed - marks.back().elapsed >= 0.5)
            marks.push_back(Mark{elapsed, (double)pixels / ((double)w * h), left});
    }
    trace.join();
    double total = std::chrono::duration<double>(Clock::now() - start).count();
    rayEstimateCancel(est);
    scout.join();
    double cpu = processSeconds() - before;
    RayWork work = rayEstimateWork(est);
    rayEstimateDestroy(est);

    std::printf("%s %d x %d, %d threads: trace %.1f s (%.1f processor s, %llu gathers)\n", file, w,
                h, threads, total, cpu - work.seconds,
                (unsigned long long)gauge.gathersTraced.load());
    std::printf("  the estimate's gathers: %.3g (%.3g to %.3g), %.2f of the trace's\n",
                work.gathers.value, work.gathers.low, work.gathers.high,
                work.gathers.value / (double)gauge.gathersTraced.load());
    std::printf(
        "  first told after %.2f s; the estimate's passes: %d (%d samples), %.2f processor s "
        "(%.2f %% of the trace's)\n",
        firstTold, work.passes, work.samples, work.seconds,
        100.0 * work.seconds / (cpu - work.seconds));
    std::printf("  draft: %.2f s on one thread (%.2f %% of the trace's processor time)\n",
                draftWall, 100.0 * draftSeconds / (cpu - work.seconds));
    std::printf("  estimate and draft together: %.2f %% of the trace\n",
                100.0 * (work.seconds + draftSeconds) / (cpu - work.seconds));
    auto report = [&](const char *what, double at) {
        const Mark *m = nullptr;
        for (const Mark &k : marks)
            if (k.elapsed >= at) {
                m = &k;
                break;
            }
        if (!m || !m->left.ready) {
            std::printf("  %-14s -\n", what);
            return;
        }
        std::printf("  %-14s at %6.1f s (%4.1f %% done): told %.2f of the real total (range %.2f "
                    "to %.2f)\n",
                    what, m->elapsed, 100.0 * m->share,
                    (m->elapsed + m->left.seconds.value) / total,
                    (m->elapsed + m->left.seconds.low) / total,
                    (m->elapsed + m->left.seconds.high) / total);
    };
    for (double at : {2.0, 10.0, 30.0, 60.0}) {
        char what[32];
        std::snprintf(what, sizeof what, "at %.0f s", at);
        report(what, at);
    }
    report("a tenth in", 0.1 * total);
    report("half-way", 0.5 * total);
    rayParkThreads();
    imgDestroy(img);
    sceDestroy(scene);
    return 0;
}
