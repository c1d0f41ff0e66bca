// render/estimate.cpp: the estimate of a global-illumination trace's work from a sample of its
// pixels: a cheap guess of every pixel's gathers (render/sample_walk.h) for the weights of the
// sampling grid (render/strata.h), the passes that walk the chosen pixels and time a sample of
// their gathers, or count the rows' gathers where that is cheap, and the figures: the work of
// the rows listed, and the time a trace under way has left.
#include "render/estimate.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "raytrace/random.h"
#include "raytrace/sample_tables.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"
#include "render/pool.h"
#include "render/sample_walk.h"
#include "render/span.h"
#include "render/walk.h"

namespace {

// A scene whose gathers are fixed has its listed rows counted whole when that takes at most
// this many primary rays (about a second of walking); beyond, it is sampled like any other.
constexpr double RAY_ESTIMATE_COUNT_RAYS = 16e6;
// The guesses are made for this many pixels at most (on a grid over larger pictures).
constexpr double RAY_ESTIMATE_GUESSES = 250000.0;
// The trace's own pace is trusted from this many gathers on.
constexpr uint64_t RAY_ESTIMATE_TRACE_GATHERS = 64;
// rayEstimateRefine stops once the trace's bounds are this close about the value (2 %), or
// the samples number one for every RAY_ESTIMATE_PIXELS_PER_SAMPLE pixels and at least
// RAY_ESTIMATE_FEW_SAMPLES: a small picture's estimate still narrows with more samples than it
// has pixels (each walks its pixel from a state of its own), and they cost it little.
constexpr double RAY_ESTIMATE_GOOD_SPREAD = 0.02;
constexpr long RAY_ESTIMATE_PIXELS_PER_SAMPLE = 4;
constexpr long RAY_ESTIMATE_FEW_SAMPLES = 4096;
// The grid has a cell for every RAY_ESTIMATE_PIXELS_PER_CELL pixels at most.
constexpr long RAY_ESTIMATE_PIXELS_PER_CELL = 4;
// None of the gathers a sample's walk follows stands for more than the pixel's guessed
// gathers over RAY_ESTIMATE_WALK_GATHERS, nor is held to fewer than RAY_ESTIMATE_WALK_WEIGHT:
// where gathers nest deep a walk then passes about a sixteenth of the pixel's gathers, and
// one whose guess missed them all costs at most a sixty-fourth of the exact walk's.
constexpr double RAY_ESTIMATE_WALK_GATHERS = 16.0;
constexpr double RAY_ESTIMATE_WALK_WEIGHT = 64.0;
// The seed of the estimate's own numbers: the same samples on every run.
constexpr uint64_t RAY_ESTIMATE_SEED = 0x5eed0f6a7e5ull;

// splitmix64: well-mixed numbers from a counter, for the samples' places and states.
uint64_t rayMix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The calling thread's processor time, in seconds: what a sample costs, whatever else the
// machine does meanwhile.
double rayProcessorSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

std::atomic<RayEstimateClock> rayEstimateClock{nullptr};

// What a sample costs, by the clock set (the processor's unless one is).
double rayThreadSeconds() {
    RayEstimateClock clock = rayEstimateClock.load(std::memory_order_relaxed);
    return clock ? clock() : rayProcessorSeconds();
}

// One pixel walked and its gathers timed.
struct RaySample {
    double figures[RAY_FIGURES]; // its gathers, their processor seconds, its walk's
    double price;                // processor seconds per gather
    double chance;               // the chance it had of being chosen
    double at;                   // its place in the list: its row's position and column's share
};

} // namespace

struct RayEstimate {
    RenderRow job;                 // the trace's, stopped by `stop`
    std::vector<int> rows;         // listed, in trace order
    std::vector<double> exactRows; // each listed row's gathers, when counted (else empty)
    bool countFirst = false;       // the first pass counts the rows' gathers
    double countSeconds = 0.0;     // what that count took (a walk over the rows, then)
    bool guessFirst = false;       // the first pass guesses the pixels' gathers
    RayStrata strata;
    int passes = 0, samples = 0;
    double seconds = 0.0; // processor time spent
    std::atomic<int> stop{0};
    mutable std::mutex lock; // guards the strata's sums, the counts and the figures above
    std::condition_variable wake;
};

namespace {

// Walks the k-th sample of cell c and times a sample of its gathers; false when the estimate
// was cancelled meanwhile.
bool raySamplePixel(RayEstimate *est, int c, int k, RaySample *out) {
    uint64_t h = rayMix(RAY_ESTIMATE_SEED ^ ((uint64_t)k << 32) ^ (uint64_t)c);
    int x, i;
    rayStrataChoose(&est->strata, c, (double)(h >> 11) * 0x1.0p-53, &x, &i, &out->chance);
    int y = est->rows[(size_t)i];
    // The walk's own state: a new one for every sample.
    uint64_t h2 = rayMix(h);
    RaySampleRule rule = RAY_SAMPLE_WALK;
    rule.weight = std::max(RAY_ESTIMATE_WALK_WEIGHT,
                           rayStrataGuess(&est->strata, x, i) / RAY_ESTIMATE_WALK_GATHERS);
    RaySampleWalk walk;
    double t0 = rayThreadSeconds();
    if (!rayWalkSampled(&est->job, x, y, (uint32_t)h2, rule, &walk))
        return false;
    double t1 = rayThreadSeconds();
    // Each kept gather traced on its own, at the depth limit: its samples and the shadings
    // of what they meet, without the further rays those send (they are gathers of their own,
    // and sampled as such), drawing from the estimate's generator.
    rayCurrentRandom()->state = (uint32_t)(h2 >> 32);
    for (int j = 0; j < walk.kept; j++) {
        const RaySampleSite &s = walk.site[j];
        rayTraceHit(est->job.scene, s.origin, s.direction, s.t, s.object, RAY_MAX_DEPTH, 1);
    }
    double t2 = rayThreadSeconds();
    if (rayStopRequested())
        return false;
    out->price = walk.kept ? (t2 - t1) / walk.kept : 0.0;
    out->figures[RAY_GATHERS] = walk.gathers;
    out->figures[RAY_COST] = walk.gathers * out->price;
    // The exact walk draws the samples of every gather this one stands for that is not at the
    // depth limit, each at the cost of one drawn here.
    out->figures[RAY_WALK] = walk.walked > 0 ? (t1 - t0) * walk.deep / (double)walk.walked : 0.0;
    out->at = i + (double)x / est->strata.width;
    return true;
}

// Runs work(k) for k = 0..threads-1: on the calling thread alone, or on the pool.
template <typename Work> void rayEstimateRun(int threads, Work &work) {
    if (threads <= 1)
        work(0);
    else
        rayRunParallel(threads, work);
}

// Runs item(n) for n = 0..count-1 on `threads` threads under the estimate's stop flag, with
// the processor time they take added to *seconds; false when cancelled (item returned false).
template <typename Item>
bool rayEstimateEach(RayEstimate *est, int threads, int count, Item item, double *seconds) {
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::atomic<uint64_t> nanos{0};
    auto work = [&](int) {
        // What this thread counted before is the trace's; what it counts now, the estimate's.
        rayHandInQueries();
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{RAY_RANDOM_START};
        rayUseRandom(&own);
        const std::atomic<int> *previousStop = rayStopFlag;
        rayStopFlag = &est->stop;
        double t0 = rayThreadSeconds();
        // The gathers' table into this processor's caches first, as the trace keeps it: a
        // gather timed while the table is fetched would seem dearer than the trace's.
        const RaySampleTables *tab = raySampleTables();
        double touch = 0.0;
        for (int k = 0; k < 32768; k += 4)
            touch += tab->turn[k][0];
        volatile double sink = touch;
        (void)sink;
        for (int n = next++; n < count && !stopped; n = next++)
            if (!item(n) || rayStopRequested()) {
                stopped = true;
                break;
            }
        nanos += (uint64_t)(1e9 * (rayThreadSeconds() - t0));
        rayStopFlag = previousStop;
        rayUseRandom(previous);
        sceTakeQueryCount();
    };
    rayEstimateRun(threads, work);
    *seconds = 1e-9 * (double)nanos.load();
    return !stopped;
}

// The listed rows' gathers, each row walked whole from a state of the estimate's own (their
// count does not depend on it when every gather is fixed, but for a distributed trace's
// jitter). False when cancelled.
bool rayCountRows(RayEstimate *est, int threads) {
    std::vector<double> counts(est->rows.size(), 0.0);
    double seconds = 0.0;
    bool done = rayEstimateEach(
        est, threads, (int)counts.size(),
        [&](int i) {
            uint64_t gathers = 0;
            uint32_t after = 0;
            uint32_t state = (uint32_t)rayMix(RAY_ESTIMATE_SEED + (uint64_t)i);
            if (!rayWalkSpan(&est->job, est->rows[(size_t)i], 0, est->strata.width, state, &after,
                             &gathers))
                return false;
            counts[(size_t)i] = (double)gathers;
            return true;
        },
        &seconds);
    std::lock_guard<std::mutex> hold(est->lock);
    est->seconds += seconds;
    if (!done)
        return false;
    est->exactRows = counts;
    est->countSeconds = seconds;
    return true;
}

// The guesses of the pixels of the strata's grid of guesses, row by row of it, for the weights.
// False when cancelled.
bool rayGuessPixels(RayEstimate *est, int threads) {
    const RayStrata &s = est->strata;
    std::vector<float> guess((size_t)s.guessRows * s.guessCols, 0.0f);
    double seconds = 0.0;
    bool done = rayEstimateEach(
        est, threads, s.guessRows,
        [&](int r) {
            int y = est->rows[(size_t)r * s.spacing];
            for (int c = 0; c < s.guessCols && !rayStopRequested(); c++) {
                int x = c * s.spacing;
                uint32_t state = (uint32_t)rayMix(RAY_ESTIMATE_SEED ^ ((uint64_t)y << 32 | x));
                RaySampleWalk walk;
                rayWalkSampled(&est->job, x, y, state, RAY_SAMPLE_GUESS, &walk);
                guess[(size_t)r * s.guessCols + c] = (float)walk.gathers;
            }
            return true;
        },
        &seconds);
    std::lock_guard<std::mutex> hold(est->lock);
    est->seconds += seconds;
    if (!done)
        return false;
    rayStrataGuessed(&est->strata, std::move(guess));
    return true;
}

// The gathers of list position i when they are counted: by the estimate (a places file, a
// fixed scene), or by the trace's walk (walked, when not null); -1 when they are not.
double rayCountedGathers(const RayEstimate *est, int i, const std::atomic<uint64_t> *walked) {
    if (!est->exactRows.empty())
        return est->exactRows[(size_t)i];
    uint64_t v = walked ? walked[est->rows[(size_t)i]].load(std::memory_order_acquire) : 0;
    return v > 0 ? (double)(v - 1) : -1.0;
}

// The trace's processor seconds and gathers for list positions from..to, with two standard
// errors of the seconds: the rows whose gathers are counted (see rayCountedGathers) at the
// price sampled in their band, the others from the strata's figures. Under est->lock.
void rayWorkBetween(const RayEstimate *est, double from, double to, RayRange *seconds,
                    double *gathers, const std::atomic<uint64_t> *walked = nullptr) {
    const RayStrata &s = est->strata;
    double total = 0.0, count = 0.0, var = 0.0;
    // Runs of rows not counted go to the strata whole.
    double runFrom = -1.0;
    auto endRun = [&](double at) {
        if (runFrom < 0.0)
            return;
        RayRange r = rayStrataFigure(&s, RAY_COST, runFrom, at);
        total += r.value;
        var += 0.25 * (r.high - r.value) * (r.high - r.value);
        count += rayStrataFigure(&s, RAY_GATHERS, runFrom, at).value;
        runFrom = -1.0;
    };
    const int listed = (int)est->rows.size();
    for (int b = 0; b < s.bands; b++) {
        const RayCell &c = s.cells[(size_t)(b * s.cols)];
        double price = -1.0, e = 0.0, g = 0.0;
        for (int i = c.i0; i < c.i1 && i < listed; i++) {
            double lo = std::max((double)i, from), hi = std::min((double)i + 1.0, to);
            if (hi <= lo)
                continue;
            double counted = rayCountedGathers(est, i, walked);
            if (counted < 0.0) {
                if (runFrom < 0.0)
                    runFrom = lo;
                continue;
            }
            endRun(lo);
            g += (hi - lo) * counted;
        }
        if (g > 0.0) {
            rayStrataBandPrice(&s, b, &price, &e);
            total += g * price;
            count += g;
            var += (g * e) * (g * e) / 4.0;
        }
    }
    endRun(to);
    double errors = 2.0 * std::sqrt(var);
    *seconds = RayRange{total, std::max(0.0, total - errors), total + errors};
    *gathers = count;
}

} // namespace

RayEstimate *rayEstimateCreate(const RenderRow *job, int width, const int *rows, int count,
                               const uint64_t *rowGathers) {
    RayEstimate *est = new (std::nothrow) RayEstimate;
    if (!est)
        return nullptr;
    est->job = *job;
    est->job.stop = &est->stop;
    est->job.threads = 1;
    est->job.rowStored = nullptr;
    est->job.counted = nullptr;
    est->job.gauge = nullptr;
    int height = camGetHeight(job->camera);
    try {
        if (rows)
            est->rows.assign(rows, rows + count);
        else
            for (int y = 0; y < height; y++)
                est->rows.push_back(y);
        const int listed = (int)est->rows.size();
        // About RAY_ESTIMATE_CELLS cells, one for every four pixels at most.
        long pixels = (long)listed * width;
        int cells = (int)std::max(
            1L, std::min((long)RAY_ESTIMATE_CELLS, pixels / RAY_ESTIMATE_PIXELS_PER_CELL));
        rayStrataLay(&est->strata, width, listed, cells, RAY_ESTIMATE_GUESSES);
        if (listed == 0 || width <= 0)
            return est;
        // Counted rows: the places file's, or (cheap enough) a count of a fixed scene's; else
        // the guesses weight the samples.
        double rays = (double)listed * width * (job->distributed ? 16 : 1);
        if (rowGathers) {
            for (int y : est->rows)
                est->exactRows.push_back((double)rowGathers[y]);
        } else if (rayGathersAreFixed(job->scene) && rays <= RAY_ESTIMATE_COUNT_RAYS) {
            est->countFirst = true;
        } else {
            est->guessFirst = true;
        }
    } catch (const std::bad_alloc &) {
        delete est;
        return nullptr;
    }
    return est;
}

void rayEstimateDestroy(RayEstimate *est) { delete est; }

void rayEstimateUseClock(RayEstimateClock clock) { rayEstimateClock.store(clock); }

void rayEstimateCancel(RayEstimate *est) {
    {
        std::lock_guard<std::mutex> hold(est->lock);
        est->stop.store(1);
    }
    est->wake.notify_all();
}

int rayEstimatePass(RayEstimate *est, int threads) {
    if (est->stop.load())
        return 0;
    // The first pass counts or guesses first.
    if (est->countFirst && est->exactRows.empty() && !rayCountRows(est, threads))
        return 0;
    if (est->guessFirst && est->strata.guess.empty() && !rayGuessPixels(est, threads))
        return 0;
    std::vector<std::pair<int, int>> todo;
    {
        std::lock_guard<std::mutex> hold(est->lock);
        todo = rayStrataPlan(&est->strata);
    }
    double seconds = 0.0;
    bool done = rayEstimateEach(
        est, threads, (int)todo.size(),
        [&](int n) {
            RaySample s;
            if (!raySamplePixel(est, todo[(size_t)n].first, todo[(size_t)n].second, &s))
                return false;
            std::lock_guard<std::mutex> hold(est->lock);
            rayStrataAdd(&est->strata, todo[(size_t)n].first, s.at, s.chance, s.figures, s.price);
            est->samples++;
            return true;
        },
        &seconds);
    std::lock_guard<std::mutex> hold(est->lock);
    est->seconds += seconds;
    if (!done)
        return 0;
    est->passes++;
    return 1;
}

void rayEstimateRefine(RayEstimate *est, double share) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (est->passes == 0 && !rayEstimatePass(est, 1))
        return;
    double first;
    {
        std::lock_guard<std::mutex> hold(est->lock);
        first = est->seconds;
    }
    long pixels = (long)est->rows.size() * est->strata.width;
    for (;;) {
        RayWork work = rayEstimateWork(est);
        if (work.trace.high - work.trace.low <= 2.0 * RAY_ESTIMATE_GOOD_SPREAD * work.trace.value ||
            (long)work.samples >=
                std::max(RAY_ESTIMATE_FEW_SAMPLES, pixels / RAY_ESTIMATE_PIXELS_PER_SAMPLE))
            return;
        // The next pass once the time spent after the first is back under its share.
        double spent = work.seconds - first;
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double wait = share > 0.0 ? spent / share - wall : 0.0;
        if (wait > 0.0) {
            std::unique_lock<std::mutex> hold(est->lock);
            est->wake.wait_for(hold, std::chrono::duration<double>(wait),
                               [est] { return est->stop.load() != 0; });
        }
        if (!rayEstimatePass(est, 1))
            return;
    }
}

RayWork rayEstimateWork(const RayEstimate *est) {
    std::lock_guard<std::mutex> hold(est->lock);
    RayWork w{};
    w.ready = est->passes > 0 || est->strata.cells.empty();
    w.exact = !est->exactRows.empty();
    w.passes = est->passes;
    w.samples = est->samples;
    w.seconds = est->seconds;
    const double listed = (double)est->rows.size();
    double gathers = 0.0;
    rayWorkBetween(est, 0.0, listed, &w.trace, &gathers);
    if (!w.exact) {
        w.gathers = rayStrataFigure(&est->strata, RAY_GATHERS, 0.0, listed);
        w.walk = rayStrataFigure(&est->strata, RAY_WALK, 0.0, listed);
    } else {
        // Counted on the walk itself, or read from a places file (no walk left to do).
        w.gathers = RayRange{gathers, gathers, gathers};
        w.walk = RayRange{est->countSeconds, est->countSeconds, est->countSeconds};
    }
    return w;
}

RayTimeLeft rayEstimateLeft(const RayEstimate *est, uint64_t pixelsDone, uint64_t gathersTraced,
                            double elapsed, int threads, const RayWalkGauge *gauge) {
    const std::atomic<uint64_t> *walked = gauge ? gauge->rowGathers : nullptr;
    RayTimeLeft left{};
    std::lock_guard<std::mutex> hold(est->lock);
    if (est->passes == 0 || est->strata.width <= 0)
        return left;
    const double listed = (double)est->rows.size();
    const double done = std::min(listed, (double)pixelsDone / est->strata.width);
    RayRange rest;
    double restGathers = 0.0;
    rayWorkBetween(est, done, listed, &rest, &restGathers, walked);
    // Seconds of wall time per processor second of the samples' price, from the trace's own
    // pace over the rows it has done and is doing; before it has done some work, the samples'
    // price shared among the threads.
    double scale = 1.0 / std::max(1, threads);
    double paceSpread = 0.0; // two standard errors of the price the pace is set against, relative
    if (gathersTraced >= RAY_ESTIMATE_TRACE_GATHERS && elapsed > 0.0) {
        RayRange region;
        double regionGathers = 0.0;
        rayWorkBetween(est, 0.0, std::min(listed, std::floor(done) + std::max(1, threads)), &region,
                       &regionGathers, walked);
        if (regionGathers > 0.0 && region.value > 0.0) {
            scale = elapsed / ((double)gathersTraced * (region.value / regionGathers));
            paceSpread = (region.high - region.value) / region.value;
        }
    }
    left.ready = 1;
    left.seconds = RayRange{scale * rest.value, scale * rest.low, scale * rest.high};
    // The pace is as sure as the price of the gathers it was measured on: its spread widens
    // the range as well as the rest's own (taken apart from each other).
    if (paceSpread > 0.0 && rest.value > 0.0) {
        double down = std::hypot((rest.value - rest.low) / rest.value, paceSpread);
        double up = std::hypot((rest.high - rest.value) / rest.value, paceSpread);
        left.seconds.low = scale * rest.value * std::max(0.0, 1.0 - down);
        left.seconds.high = scale * rest.value * (1.0 + up);
    }
    return left;
}
