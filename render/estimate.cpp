// render/estimate.cpp: the estimate of a global-illumination trace's work from a sample of its
// pixels: the grid of cells over the rows traced, a cheap guess of every pixel's gathers that
// weights the choice of samples inside a cell (render/guess.h), the passes that walk the chosen
// pixels and time a sample of their gathers, the sums with their spread, and the time a trace
// under way has left.
//
// Inside a cell a pixel is chosen with a chance in proportion to its weight (the root of its
// guess plus a share of the cell's mean, so that no pixel is left out), and a sample's figures
// divided by that chance estimate the cell's total, or (counted only where the sample lies) the
// total of any part of it, such as the rows a trace has still to do: the few pixels whose
// gathers nest deep, which the guess finds, are walked often, and their many gathers no longer
// hide between the samples.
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
// A pixel's weight is its guess plus this share of its cell's mean guess.
constexpr double RAY_ESTIMATE_FLOOR = 0.25;
// Each guess is spread over the guesses this many places about it, either way.
constexpr int RAY_ESTIMATE_SPREAD = 2;
// The trace's own pace is trusted from this many gathers on.
constexpr uint64_t RAY_ESTIMATE_TRACE_GATHERS = 64;
// rayEstimateRefine stops once the trace's bounds are this close about the value (2 %), or
// the samples number one for every RAY_ESTIMATE_PIXELS_PER_SAMPLE pixels.
constexpr double RAY_ESTIMATE_GOOD_SPREAD = 0.02;
constexpr int RAY_ESTIMATE_PIXELS_PER_SAMPLE = 4;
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
double rayThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// Sums of the samples of one figure: their count, sum and sum of squares.
struct RaySums {
    int n = 0;
    double sum = 0.0, squares = 0.0;

    void add(double v) {
        n++;
        sum += v;
        squares += v * v;
    }
    double mean() const { return n ? sum / n : 0.0; }
    // The samples' variance; -1 with fewer than two.
    double variance() const {
        if (n < 2)
            return -1.0;
        double m = mean();
        return std::max(0.0, (squares - n * m * m) / (n - 1));
    }
};

// A cell's figures: a pixel's gathers, their processor seconds, and its walk's.
enum RayFigure { RAY_GATHERS, RAY_COST, RAY_WALK, RAY_FIGURES };

// One sample of a cell: where its pixel lies in the list (row position plus the column's
// share of the row), and each figure over its pixel's chance (an estimate of the cell's
// total) and its square over the chance (an estimate of the sum of the figure's squares over
// the cell's pixels, which bounds how far the trace's own draws of them may fall from their
// average).
struct RayCellSample {
    double at;
    double value[RAY_FIGURES], square[RAY_FIGURES];
};

// One cell: columns x0..x1-1 of the listed rows i0..i1-1 (positions in the list), the
// weights of its pixels, and its samples.
struct RayCell {
    int x0, x1, i0, i1;
    double floor = 1.0;   // added to every pixel's weight
    double mass = 0.0;    // the cell's weight
    double guessed = 0.0; // the guesses of its pixels, in all
    std::vector<RayCellSample> samples;
    RaySums price;       // processor seconds per gather, over the samples that gather
    double walked = 0.0; // the gathers its samples' walks passed, in all
    int taken = 0;       // samples handed out
};

// A figure of cell c over list positions from..to from its samples: the estimate, the
// variance of the estimate (-1 with fewer than two samples), and the estimate of the sum of
// the figure's squares there.
struct RayPart {
    double value, variance, squares;
};

RayPart rayCellPart(const RayCell &c, RayFigure f, double from, double to) {
    RaySums v;
    double squares = 0.0;
    for (const RayCellSample &k : c.samples) {
        bool inside = k.at >= from && k.at < to;
        v.add(inside ? k.value[f] : 0.0);
        squares += inside ? k.square[f] : 0.0;
    }
    double var = v.variance();
    return RayPart{v.mean(), var < 0.0 ? -1.0 : var / v.n, v.n ? squares / v.n : 0.0};
}

// One pixel walked and its gathers timed, and the chance it had of being chosen.
struct RaySample {
    double gathers, cost, walk, price;
    double chance;
    double at;     // the pixel's place in the list: its row's position and its column's share
    double walked; // gathers whose samples the walk drew
};

} // namespace

struct RayEstimate {
    RenderRow job; // the trace's, stopped by `stop`
    int width = 0;
    std::vector<int> rows;         // listed, in trace order
    std::vector<double> exactRows; // each listed row's gathers, when counted (else empty)
    bool countFirst = false;       // the first pass counts the rows' gathers
    double countSeconds = 0.0;     // what that count took (a walk over the rows, then)
    // The guesses, one for every `spacing`-th column of every `spacing`-th listed row
    // (guessCols of them a row), once guessed (empty: every pixel weighs the same).
    bool guessFirst = false;
    int spacing = 1, guessCols = 0;
    std::vector<float> guess;
    int cols = 1, bands = 1;
    std::vector<RayCell> cells;
    int passes = 0, samples = 0;
    double seconds = 0.0; // processor time spent
    std::atomic<int> stop{0};
    mutable std::mutex lock; // guards the sums and counts (not job, rows, guesses, cells' shape)
    std::condition_variable wake;
};

namespace {

// The weight of pixel x of list position i from its guess (1 where there are no guesses): the
// square root of the guess, since a pixel's walk costs in proportion to its gathers, and the
// surest estimate for its cost takes pixels in proportion to the root of their gathers.
double rayGuessAt(const RayEstimate *est, int x, int i) {
    if (est->guess.empty())
        return 1.0;
    return std::sqrt(
        (double)est->guess[(size_t)(i / est->spacing) * est->guessCols + x / est->spacing]);
}

// Each cell's weights from the guesses: every pixel's weight plus the cell's floor.
void rayWeighCells(RayEstimate *est) {
    for (RayCell &c : est->cells) {
        double sum = 0.0;
        c.guessed = 0.0;
        for (int i = c.i0; i < c.i1; i++)
            for (int x = c.x0; x < c.x1; x++) {
                double w = rayGuessAt(est, x, i);
                sum += w;
                c.guessed += w * w;
            }
        double pixels = (double)(c.x1 - c.x0) * (c.i1 - c.i0);
        c.floor = est->guess.empty() ? 0.0 : std::max(1e-3, RAY_ESTIMATE_FLOOR * sum / pixels);
        c.mass = sum + pixels * c.floor;
    }
}

// The pixel of cell c whose weight covers u (0 <= u < 1) of the cell's, and its chance.
void rayChoosePixel(const RayEstimate *est, const RayCell &c, double u, int *x, int *i,
                    double *chance) {
    double at = u * c.mass, m = 0.0;
    int row = c.i0, col = c.x0;
    for (row = c.i0; row < c.i1; row++) {
        for (col = c.x0; col < c.x1; col++) {
            m = rayGuessAt(est, col, row) + c.floor;
            if (at < m || (row + 1 == c.i1 && col + 1 == c.x1))
                goto found;
            at -= m;
        }
    }
found:
    *x = col;
    *i = row;
    *chance = c.mass > 0.0 ? m / c.mass : 1.0;
}

// Walks the k-th sample of cell `index` and times a sample of its gathers; false when the
// estimate was cancelled meanwhile.
bool raySamplePixel(RayEstimate *est, int index, int k, RaySample *out) {
    const RayCell &cell = est->cells[(size_t)index];
    uint64_t h = rayMix(RAY_ESTIMATE_SEED ^ ((uint64_t)k << 32) ^ (uint64_t)index);
    int x, i;
    rayChoosePixel(est, cell, (double)(h >> 11) * 0x1.0p-53, &x, &i, &out->chance);
    int y = est->rows[(size_t)i];
    // The walk's own state: a new one for every sample.
    uint64_t h2 = rayMix(h);
    RaySampleWalk walk;
    double t0 = rayThreadSeconds();
    if (!rayWalkSampled(&est->job, x, y, (uint32_t)h2, RAY_SAMPLE_WALK, &walk))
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
    out->gathers = walk.gathers;
    out->walked = (double)walk.walked;
    out->at = i + (double)(x - 0) / est->width;
    // The exact walk draws the samples of every gather this one stands for that is not at the
    // depth limit, each at the cost of one drawn here.
    out->walk = walk.walked > 0 ? (t1 - t0) * walk.deep / (double)walk.walked : 0.0;
    out->price = walk.kept ? (t2 - t1) / walk.kept : 0.0;
    out->cost = out->gathers * out->price;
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
            if (!rayWalkSpan(&est->job, est->rows[(size_t)i], 0, est->width, state, &after,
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

// The guesses of the pixels of the grid, row by row of it; then the cells' weights. False
// when cancelled.
bool rayGuessPixels(RayEstimate *est, int threads) {
    const int listed = (int)est->rows.size();
    const int guessRows = (listed + est->spacing - 1) / est->spacing;
    std::vector<float> guess((size_t)guessRows * est->guessCols, 0.0f);
    double seconds = 0.0;
    bool done = rayEstimateEach(
        est, threads, guessRows,
        [&](int r) {
            int y = est->rows[(size_t)r * est->spacing];
            for (int c = 0; c < est->guessCols && !rayStopRequested(); c++) {
                int x = c * est->spacing;
                uint32_t state = (uint32_t)rayMix(RAY_ESTIMATE_SEED ^ ((uint64_t)y << 32 | x));
                RaySampleWalk walk;
                rayWalkSampled(&est->job, x, y, state, RAY_SAMPLE_GUESS, &walk);
                guess[(size_t)r * est->guessCols + c] = (float)walk.gathers;
            }
            return true;
        },
        &seconds);
    std::lock_guard<std::mutex> hold(est->lock);
    est->seconds += seconds;
    if (!done)
        return false;
    // Pixels whose gathers nest deep lie together (where mirrors and glass face each other),
    // while the guess of one pixel is coarse: each guess is spread over its neighbours.
    const int R = RAY_ESTIMATE_SPREAD;
    std::vector<float> blurred(guess.size(), 0.0f);
    for (int r = 0; r < guessRows; r++)
        for (int c = 0; c < est->guessCols; c++) {
            double sum = 0.0;
            int n = 0;
            for (int dr = -R; dr <= R; dr++)
                for (int dc = -R; dc <= R; dc++) {
                    int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= guessRows || cc >= est->guessCols)
                        continue;
                    sum += guess[(size_t)rr * est->guessCols + cc];
                    n++;
                }
            blurred[(size_t)r * est->guessCols + c] = (float)(sum / n);
        }
    est->guess.swap(blurred);
    rayWeighCells(est);
    return true;
}

// Figure f of the cells over list positions from..to: the estimate, and two standard errors
// of it: the estimate's own (each cell's from its samples' spread, or with one sample from
// the difference with the cell beside it: the collapsed strata's rule) and the spread of the
// trace's own draws of those pixels about their average.
RayRange rayFigureBetween(const RayEstimate *est, RayFigure f, double from, double to) {
    double total = 0.0, v = 0.0;
    const size_t count = est->cells.size();
    for (size_t c = 0; c < count; c++) {
        const RayCell &cell = est->cells[c];
        if (cell.i1 <= from || cell.i0 >= to || cell.samples.empty())
            continue;
        RayPart part = rayCellPart(cell, f, from, to);
        total += part.value;
        double var = part.variance;
        if (var < 0.0) {
            size_t col = c % (size_t)est->cols;
            size_t other = col + 1 < (size_t)est->cols ? c + 1 : c - (col > 0 ? 1 : 0);
            double d = part.value - rayCellPart(est->cells[other], f, from, to).value;
            var = 0.5 * d * d;
        }
        v += var + part.squares;
    }
    double errors = 2.0 * std::sqrt(v);
    return RayRange{total, std::max(0.0, total - errors), total + errors};
}

// The price of a gather (processor seconds) over the samples of the cells of band b, or of
// all the cells when band b's gather nothing; and two standard errors of it.
void rayBandPrice(const RayEstimate *est, int b, double *price, double *errors) {
    double cost = 0.0, gathers = 0.0;
    RaySums prices;
    auto take = [&](const RayCell &c) {
        for (const RayCellSample &k : c.samples) {
            cost += k.value[RAY_COST];
            gathers += k.value[RAY_GATHERS];
        }
        prices.n += c.price.n;
        prices.sum += c.price.sum;
        prices.squares += c.price.squares;
    };
    for (int col = 0; col < est->cols; col++)
        take(est->cells[(size_t)(b * est->cols + col)]);
    if (!(gathers > 0.0)) {
        cost = gathers = 0.0;
        prices = RaySums();
        for (const RayCell &c : est->cells)
            take(c);
    }
    *price = gathers > 0.0 ? cost / gathers : 0.0;
    double var = prices.variance();
    *errors = var > 0.0 ? 2.0 * std::sqrt(var / prices.n) : 0.0;
}

// The trace's processor seconds and gathers for list positions from..to, with two standard
// errors of the seconds. Under est->lock.
void rayWorkBetween(const RayEstimate *est, double from, double to, RayRange *seconds,
                    double *gathers) {
    double total = 0.0, count = 0.0, errors = 0.0;
    if (!est->exactRows.empty()) {
        // Counted rows: only the price is sampled, band by band.
        double var = 0.0;
        for (int b = 0; b < est->bands; b++) {
            const RayCell &c = est->cells[(size_t)(b * est->cols)];
            double g = 0.0;
            for (int i = c.i0; i < c.i1; i++) {
                double inside = std::min((double)i + 1.0, to) - std::max((double)i, from);
                if (inside > 0.0)
                    g += inside * est->exactRows[(size_t)i];
            }
            if (g <= 0.0)
                continue;
            double price, e;
            rayBandPrice(est, b, &price, &e);
            total += g * price;
            count += g;
            var += (g * e) * (g * e) / 4.0;
        }
        errors = 2.0 * std::sqrt(var);
    } else {
        *seconds = rayFigureBetween(est, RAY_COST, from, to);
        *gathers = rayFigureBetween(est, RAY_GATHERS, from, to).value;
        return;
    }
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
    est->width = width;
    int height = camGetHeight(job->camera);
    try {
        if (rows)
            est->rows.assign(rows, rows + count);
        else
            for (int y = 0; y < height; y++)
                est->rows.push_back(y);
        const int listed = (int)est->rows.size();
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
            est->spacing = std::max(
                1, (int)std::ceil(std::sqrt((double)listed * width / RAY_ESTIMATE_GUESSES)));
            est->guessCols = (width + est->spacing - 1) / est->spacing;
        }
        // The grid: about RAY_ESTIMATE_CELLS cells, roughly square in pixels, one for every
        // four pixels at most (where the rows are counted, its bands of rows price them).
        long pixels = (long)listed * width;
        int cells = (int)std::max(
            1L, std::min((long)RAY_ESTIMATE_CELLS, pixels / RAY_ESTIMATE_PIXELS_PER_SAMPLE));
        int cols = (int)std::lround(std::sqrt((double)cells * width / listed));
        est->cols = std::max(1, std::min(cols, width));
        est->bands = std::max(1, std::min(cells / est->cols, listed));
        for (int b = 0; b < est->bands; b++)
            for (int c = 0; c < est->cols; c++) {
                RayCell cell{};
                cell.x0 = (int)((long)width * c / est->cols);
                cell.x1 = (int)((long)width * (c + 1) / est->cols);
                cell.i0 = (int)((long)listed * b / est->bands);
                cell.i1 = (int)((long)listed * (b + 1) / est->bands);
                est->cells.push_back(cell);
            }
        // Until the guesses are in, every pixel weighs the same.
        rayWeighCells(est);
    } catch (const std::bad_alloc &) {
        delete est;
        return nullptr;
    }
    return est;
}

void rayEstimateDestroy(RayEstimate *est) { delete est; }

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
    if (est->guessFirst && est->guess.empty() && !rayGuessPixels(est, threads))
        return 0;
    // The pass's samples: one in every cell, and as many again where a sample narrows the total
    // most for its cost: on the first pass where the guesses are (each cell's share the root of
    // its guesses), then where the samples' gathers spread most (each cell's share that spread
    // over the root of what a walk there costs, in gathers passed). Chosen from the counts
    // alone, so that the same samples are taken on every run.
    std::vector<std::pair<int, int>> todo; // cell, the sample's number in it
    {
        std::lock_guard<std::mutex> hold(est->lock);
        const size_t cells = est->cells.size();
        std::vector<double> weight(cells, 0.0);
        double total = 0.0;
        const size_t extra = cells;
        if (est->passes == 0 && !est->guess.empty())
            for (size_t c = 0; c < cells; c++) {
                weight[c] = std::sqrt(est->cells[c].guessed);
                total += weight[c];
            }
        if (est->passes > 0)
            for (size_t c = 0; c < cells; c++) {
                const RayCell &cell = est->cells[c];
                double walk = 1.0 + cell.walked / std::max<size_t>(1, cell.samples.size());
                RaySums g;
                for (const RayCellSample &k : cell.samples)
                    g.add(k.value[RAY_GATHERS]);
                double var = g.variance();
                if (var < 0.0)
                    var = g.mean() * g.mean();
                weight[c] = std::sqrt(var / walk);
                total += weight[c];
            }
        for (size_t c = 0; c < cells; c++)
            todo.push_back({(int)c, est->cells[c].taken++});
        // The extra ones by systematic choice along the weights.
        if (total > 0.0 && extra > 0) {
            double step = total / (double)extra, at = 0.5 * step, run = 0.0;
            for (size_t c = 0; c < cells; c++) {
                run += weight[c];
                while (at < run) {
                    todo.push_back({(int)c, est->cells[c].taken++});
                    at += step;
                }
            }
        }
    }
    double seconds = 0.0;
    bool done = rayEstimateEach(
        est, threads, (int)todo.size(),
        [&](int n) {
            RaySample s;
            if (!raySamplePixel(est, todo[(size_t)n].first, todo[(size_t)n].second, &s))
                return false;
            // Each figure over the chance of its pixel: an estimate of the cell's total.
            std::lock_guard<std::mutex> hold(est->lock);
            RayCell &cell = est->cells[(size_t)todo[(size_t)n].first];
            const double f[RAY_FIGURES] = {s.gathers, s.cost, s.walk};
            RayCellSample k;
            k.at = s.at;
            for (int j = 0; j < RAY_FIGURES; j++) {
                k.value[j] = f[j] / s.chance;
                k.square[j] = f[j] * f[j] / s.chance;
            }
            cell.samples.push_back(k);
            cell.walked += s.walked;
            if (s.gathers > 0.0)
                cell.price.add(s.price);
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
    long pixels = (long)est->rows.size() * est->width;
    for (;;) {
        RayWork work = rayEstimateWork(est);
        if (work.trace.high - work.trace.low <= 2.0 * RAY_ESTIMATE_GOOD_SPREAD * work.trace.value ||
            (long)work.samples * RAY_ESTIMATE_PIXELS_PER_SAMPLE >= pixels)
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
    w.ready = est->passes > 0 || est->cells.empty();
    w.exact = !est->exactRows.empty();
    w.passes = est->passes;
    w.samples = est->samples;
    w.seconds = est->seconds;
    const double listed = (double)est->rows.size();
    double gathers = 0.0;
    rayWorkBetween(est, 0.0, listed, &w.trace, &gathers);
    if (!w.exact) {
        w.gathers = rayFigureBetween(est, RAY_GATHERS, 0.0, listed);
        w.walk = rayFigureBetween(est, RAY_WALK, 0.0, listed);
    } else {
        // Counted on the walk itself, or read from a places file (no walk left to do).
        w.gathers = RayRange{gathers, gathers, gathers};
        w.walk = RayRange{est->countSeconds, est->countSeconds, est->countSeconds};
    }
    return w;
}

RayTimeLeft rayEstimateLeft(const RayEstimate *est, uint64_t pixelsDone, uint64_t gathersTraced,
                            double elapsed, int threads) {
    RayTimeLeft left{};
    std::lock_guard<std::mutex> hold(est->lock);
    if (est->passes == 0 || est->width <= 0)
        return left;
    const double listed = (double)est->rows.size();
    const double done = std::min(listed, (double)pixelsDone / est->width);
    RayRange rest;
    double restGathers = 0.0;
    rayWorkBetween(est, done, listed, &rest, &restGathers);
    // Seconds of wall time per processor second of the samples' price, from the trace's own
    // pace over the rows it has done and is doing; before it has done some work, the samples'
    // price shared among the threads.
    double scale = 1.0 / std::max(1, threads);
    if (gathersTraced >= RAY_ESTIMATE_TRACE_GATHERS && elapsed > 0.0) {
        RayRange region;
        double regionGathers = 0.0;
        rayWorkBetween(est, 0.0, std::min(listed, std::floor(done) + std::max(1, threads)), &region,
                       &regionGathers);
        if (regionGathers > 0.0 && region.value > 0.0)
            scale = elapsed / ((double)gathersTraced * (region.value / regionGathers));
    }
    left.ready = 1;
    left.seconds = RayRange{scale * rest.value, scale * rest.low, scale * rest.high};
    return left;
}
