// Tests for the estimate of a global-illumination trace's work and for the draft: the estimate
// made in the first moments of a trace against the time the same trace then takes (both timed
// by the rays they trace, so the same on every run), on scenes whose dear objects sit at the
// top of the picture, at its bottom, and on a scene without mirrors or glass, whose gathers are
// counted; neither the estimate nor the draft touches the trace's bytes or its generator; both
// stop at once; the draft is the same on any number of threads and looks like the picture; and
// the words of a wait.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/visibility.h"
#include "render/draft.h"
#include "render/estimate.h"
#include "render/render.h"
#include "render/sample_walk.h"
#include "render/span.h"
#include "render/wait.h"
#include "render/walk.h"
#include "scene/loader.h"

namespace {

// The work the calling thread has done, counted in the rays it traced: what the trace and the
// estimate's samples are timed by here, so that their figures are the same on every run,
// however loaded the machine (the unit does not matter, only that both are measured by it).
// Real time is the bench's.
double raysDone() { return 1e-6 * (double)(rayRaysTotal.load() + scePeekQueryCount()); }

// Sets the estimate's clock to raysDone for as long as it lives.
struct RaysForClock {
    RaysForClock() { rayEstimateUseClock(raysDone); }
    ~RaysForClock() { rayEstimateUseClock(nullptr); }
};

// A scene of tests/data/scenes with its camera rebuilt and its hierarchy, as a trace has it.
Scene *loadScene(const char *name) {
    std::string path = std::string(BREVAN_SOURCE_DIR "/tests/data/scenes/") + name;
    Scene *s = sceLoad(path.c_str());
    if (!s)
        return nullptr;
    Camera *cam = camRebuild(s->camera);
    camDestroy(s->camera);
    s->camera = cam;
    sceBuildAccel(s);
    return s;
}

RenderRow jobFor(const Scene *s, int threads) {
    return RenderRow{s, s->camera, s->camera->eye, 0, 1, threads};
}

// How far the estimate may be from the trace's time, as a ratio either way: at a tenth of the
// trace, and halfway.
struct EstimateCase {
    const char *scene;
    double atTenth, atHalf;
};

// Scenes whose glass ball sits at the top, at the bottom (the same scene upside down), and the
// same room without mirrors or glass (boxes and balls that see one another at the top, an open
// floor at the bottom: the gathers are counted, only their price varies).
const EstimateCase ESTIMATE_CASES[] = {
    {"estimate-top.rt4", 1.2, 1.15},
    {"estimate-bottom.rt4", 1.2, 1.15},
    {"estimate-plain.rt4", 1.05, 1.05},
};

TEST(RenderEstimate, TellsTheTraceTimeFromItsFirstMoments) {
    RaysForClock clock;
    for (const EstimateCase &c : ESTIMATE_CASES) {
        SCOPED_TRACE(c.scene);
        Scene *s = loadScene(c.scene);
        ASSERT_NE(s, nullptr);
        const int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
        RenderRow job = jobFor(s, 1);
        RayWalkGauge gauge;
        job.gauge = &gauge;
        // Less than the app has in the first minute of a long trace (at 1 % of it, some 0.6
        // processor seconds: about ten passes over a picture this small): six passes.
        RayEstimate *est = rayEstimateCreate(&job, w, nullptr, 0, nullptr);
        ASSERT_NE(est, nullptr);
        for (int pass = 0; pass < 6; pass++)
            ASSERT_EQ(rayEstimatePass(est, 1), 1);
        RayWork work = rayEstimateWork(est);
        ASSERT_TRUE(work.ready);
        // The trace, row by row on this thread, its progress noted after every row.
        struct Mark {
            double seconds;
            uint64_t pixels, gathers;
        };
        std::vector<Mark> marks;
        Image *img = imgCreate(w, h);
        RayImagePrep *prep = rayPrepareImage(&job, w);
        rayResetRandom();
        const double start = raysDone();
        for (int y = 0; y < h; y++) {
            ASSERT_EQ(rayTraceRow(&job, img, y, nullptr, prep), 1);
            marks.push_back(
                Mark{raysDone() - start, (uint64_t)(y + 1) * w, gauge.gathersTraced.load()});
        }
        const double total = marks.back().seconds;
        const double gathers = (double)gauge.gathersTraced.load();
        // The gathers the trace made lie within the estimate's bounds; counted exactly where
        // the scene has no mirror or glass.
        EXPECT_LE(work.gathers.low, gathers);
        EXPECT_GE(work.gathers.high, gathers);
        if (work.exact) {
            EXPECT_EQ(work.gathers.value, gathers);
        }
        // The time told at a tenth and at half of the trace, against the time it took.
        for (double share : {0.1, 0.5}) {
            const Mark *m = &marks.back();
            for (const Mark &k : marks)
                if (k.seconds >= share * total) {
                    m = &k;
                    break;
                }
            RayTimeLeft left = rayEstimateLeft(est, m->pixels, m->gathers, m->seconds, 1);
            ASSERT_TRUE(left.ready);
            double ratio = (m->seconds + left.seconds.value) / total;
            double bound = share < 0.5 ? c.atTenth : c.atHalf;
            EXPECT_LT(ratio, bound) << "at " << share;
            EXPECT_GT(ratio, 1.0 / bound) << "at " << share;
            // And the range told holds the time the trace had left.
            EXPECT_LE(left.seconds.low, total - m->seconds) << "at " << share;
            EXPECT_GE(left.seconds.high, total - m->seconds) << "at " << share;
        }
        // Done, nothing is left.
        RayTimeLeft end =
            rayEstimateLeft(est, (uint64_t)w * h, gauge.gathersTraced.load(), total, 1);
        EXPECT_EQ(end.seconds.value, 0.0);
        rayReleaseImage(prep);
        rayEstimateDestroy(est);
        imgDestroy(img);
        sceDestroy(s);
        rayResetRandom();
    }
}

// The bytes and the generator's final state of a trace on `threads` threads, with the
// estimate refined and the draft traced beside it on other threads (or not).
struct TraceResult {
    std::vector<unsigned char> bytes;
    uint32_t state;
};

TraceResult traceBeside(const Scene *s, int threads, bool scout) {
    const int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
    RenderRow job = jobFor(s, threads);
    RayWalkGauge gauge;
    job.gauge = &gauge;
    Image *img = imgCreate(w, h);
    Image *draft = imgCreate(w, h);
    RayEstimate *est = scout ? rayEstimateCreate(&job, w, nullptr, 0, nullptr) : nullptr;
    std::atomic<int> stop{0};
    std::thread estimating, drafting;
    if (scout) {
        estimating = std::thread([est] { rayEstimateRefine(est, 1.0); });
        drafting = std::thread([&] {
            RenderRow d = job;
            d.stop = &stop;
            rayTraceDraftImage(&d, draft, 1);
        });
    }
    rayResetRandom();
    EXPECT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 1);
    TraceResult r{std::vector<unsigned char>(img->pixels, img->pixels + (size_t)3 * w * h),
                  rayGlobalRandom.state};
    if (scout) {
        rayEstimateCancel(est);
        stop = 1;
        estimating.join();
        drafting.join();
        rayEstimateDestroy(est);
    }
    imgDestroy(draft);
    imgDestroy(img);
    rayResetRandom();
    return r;
}

TEST(RenderEstimate, LeavesThePictureAndTheSequenceAsTheyWere) {
    Scene *s = loadScene("estimate-top.rt4");
    ASSERT_NE(s, nullptr);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TraceResult alone = traceBeside(s, threads, false);
        TraceResult beside = traceBeside(s, threads, true);
        EXPECT_TRUE(alone.bytes == beside.bytes);
        EXPECT_EQ(alone.state, beside.state);
    }
    sceDestroy(s);
}

// Processor seconds a thread has used.
double secondsOf(std::thread &t) {
    clockid_t clock;
    if (pthread_getcpuclockid(t.native_handle(), &clock) != 0)
        return 0.0;
    timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

TEST(RenderEstimate, StopsAtOnceWhenCancelled) {
    // The showcase's first pass walks for seconds: cancelled once it has worked a while (its
    // thread's processor time tells), it ends within a fraction of a second.
    Scene *s = sceLoad(BREVAN_SOURCE_DIR "/scenes/showcase.rt4");
    ASSERT_NE(s, nullptr);
    Camera *cam = camRebuild(s->camera);
    camDestroy(s->camera);
    s->camera = cam;
    sceBuildAccel(s);
    RenderRow job = jobFor(s, 1);
    RayEstimate *est = rayEstimateCreate(&job, camGetWidth(cam), nullptr, 0, nullptr);
    ASSERT_NE(est, nullptr);
    std::atomic<int> result{-1};
    std::thread pass([&] { result = rayEstimatePass(est, 1); });
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (secondsOf(pass) < 0.3 && result.load() < 0 && std::chrono::steady_clock::now() < ceiling)
        std::this_thread::yield();
    ASSERT_EQ(result.load(), -1) << "the pass ended before it could be cancelled";
    auto cancelled = std::chrono::steady_clock::now();
    rayEstimateCancel(est);
    pass.join();
    double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
    EXPECT_EQ(result.load(), 0);
    EXPECT_LT(after, 0.5);
    EXPECT_FALSE(rayEstimateWork(est).ready);
    // Cancelled for good: a later pass does nothing.
    EXPECT_EQ(rayEstimatePass(est, 1), 0);
    rayEstimateDestroy(est);
    sceDestroy(s);
}

TEST(RenderEstimate, TakesTheGathersOfAPlacesFile) {
    // Rows whose gathers are known (as a places file gives them): the estimate counts them
    // and samples only their price; the rows listed are the ones estimated.
    Scene *s = loadScene("estimate-top.rt4");
    ASSERT_NE(s, nullptr);
    const int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
    RenderRow job = jobFor(s, 1);
    std::vector<uint64_t> perRow((size_t)h);
    for (int y = 0; y < h; y++)
        perRow[(size_t)y] = 10 + (uint64_t)y;
    std::vector<int> odd;
    double sum = 0.0;
    for (int y = 1; y < h; y += 2) {
        odd.push_back(y);
        sum += (double)perRow[(size_t)y];
    }
    RayEstimate *est = rayEstimateCreate(&job, w, odd.data(), (int)odd.size(), perRow.data());
    ASSERT_EQ(rayEstimatePass(est, 1), 1);
    RayWork work = rayEstimateWork(est);
    EXPECT_TRUE(work.exact);
    EXPECT_EQ(work.gathers.value, sum);
    EXPECT_GT(work.trace.value, 0.0);
    rayEstimateDestroy(est);
    sceDestroy(s);
}

// A count summed over many walks, with the standard error of the sum.
struct WalkSum {
    double sum = 0.0, squares = 0.0;
    int n = 0;
    void add(double v) {
        sum += v;
        squares += v * v;
        n++;
    }
    double error() const { return std::sqrt(std::max(0.0, squares - sum * sum / n)); }
};

TEST(RenderSampleWalk, HasTheExactWalksAverageAndBoundedWeightsNarrowIt) {
    // The row of the glass ball whose gathers nest deepest: each of its pixels walked from
    // many states, exactly and by the sampled walk. Following eight nested gathers a level,
    // or more where the weight is bounded, the sampled counts have the exact ones' average;
    // bounded, a few samples no longer stand for most of the total, and the sum is surer.
    // The states are fixed, so the sums are the same on every run.
    Scene *s = loadScene("estimate-top.rt4");
    ASSERT_NE(s, nullptr);
    const int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
    RenderRow job = jobFor(s, 1);
    int busiest = 0;
    uint64_t most = 0;
    for (int y = 0; y < h; y++) {
        uint64_t g = 0;
        uint32_t after = 0;
        ASSERT_TRUE(rayWalkSpan(&job, y, 0, w, 12345u + (uint32_t)y, &after, &g));
        if (g > most) {
            most = g;
            busiest = y;
        }
    }
    ASSERT_GT(most, (uint64_t)w);
    const int STATES = 24;
    auto state = [](int x, int k, int salt) {
        return (uint32_t)(2654435761u * (uint32_t)(x * 64 + k) + 40503u * (uint32_t)salt + 1u);
    };
    WalkSum exact, eight, bounded;
    for (int x = 0; x < w; x++)
        for (int k = 0; k < STATES; k++) {
            uint64_t g = 0;
            uint32_t after = 0;
            ASSERT_TRUE(rayWalkSpan(&job, busiest, x, x + 1, state(x, k, 0), &after, &g));
            exact.add((double)g);
            RaySampleWalk walk;
            ASSERT_TRUE(rayWalkSampled(&job, x, busiest, state(x, k, 1), RAY_SAMPLE_WALK, &walk));
            eight.add(walk.gathers);
            RaySampleRule rule = RAY_SAMPLE_WALK;
            rule.weight = 4.0;
            ASSERT_TRUE(rayWalkSampled(&job, x, busiest, state(x, k, 2), rule, &walk));
            bounded.add(walk.gathers);
        }
    for (const WalkSum *sampled : {&eight, &bounded}) {
        SCOPED_TRACE(sampled == &eight ? "eight followed" : "weight bounded");
        double apart = std::hypot(exact.error(), sampled->error());
        EXPECT_NEAR(sampled->sum, exact.sum, 4.0 * apart);
    }
    EXPECT_LT(bounded.error(), eight.error());
    sceDestroy(s);
}

TEST(RenderDraft, IsTheSameOnAnyThreadsAndLooksLikeThePicture) {
    Scene *s = loadScene("estimate-top.rt4");
    ASSERT_NE(s, nullptr);
    const int w = camGetWidth(s->camera), h = camGetHeight(s->camera);
    RenderRow job = jobFor(s, 1);
    Image *one = imgCreate(w, h), *three = imgCreate(w, h), *exact = imgCreate(w, h);
    ASSERT_EQ(rayTraceDraftImage(&job, one, 1), 1);
    ASSERT_EQ(rayTraceDraftImage(&job, three, 3), 1);
    EXPECT_EQ(std::memcmp(one->pixels, three->pixels, (size_t)3 * w * h), 0);
    rayResetRandom();
    ASSERT_EQ(rayTraceImage(&job, exact, nullptr, nullptr), 1);
    // Byte for byte it is no trace, but on the whole it is the picture: its mean distance
    // from the exact one is small next to the picture's own range.
    double distance = 0.0;
    for (size_t i = 0; i < (size_t)3 * w * h; i++)
        distance += std::fabs((double)one->pixels[i] - (double)exact->pixels[i]);
    distance /= 3.0 * w * h;
    EXPECT_LT(distance, 12.0);
    // A stop ends it.
    std::atomic<int> stop{1};
    job.stop = &stop;
    EXPECT_EQ(rayTraceDraftImage(&job, one, 1), 0);
    imgDestroy(one);
    imgDestroy(three);
    imgDestroy(exact);
    sceDestroy(s);
    rayResetRandom();
}

TEST(RenderWait, WordsForALongWait) {
    struct Case {
        double low, value, high;
        const char *words;
    };
    const double H = 3600.0, D = 86400.0;
    const Case cases[] = {
        {3.2 * D, 4.1 * D, 5.0 * D, "de 3 a 5 dias"},
        {3.9 * D, 4.0 * D, 4.2 * D, "cerca de 4 dias"},
        {1.8 * D, 2.0 * D, 2.2 * D, "cerca de 2 dias"},
        {20 * H, 1.5 * D, 2.1 * D, "de 20 a 50 horas"},
        {0.9 * H, 1.0 * H, 1.1 * H, "cerca de 1 hora"},
        {0.2 * H, 2.0 * H, 3.4 * H, "menos de 3 horas"},
        {1200.0, 1500.0, 2100.0, "de 20 a 35 minutos"},
        {10.0, 20.0, 25.0, "menos de 1 minuto"},
        {50.0, 60.0, 70.0, "cerca de 1 minuto"},
    };
    for (const Case &c : cases) {
        char text[64];
        rayWaitWords(c.low, c.value, c.high, text, sizeof text);
        EXPECT_STREQ(text, c.words) << c.value;
    }
}

} // namespace
