// cli/progress.cpp: brevan-render's progress line on a terminal's stderr: the share of the
// pixels stored, their count (for a flight: the frame and the frames done), the time spent
// and the time left, redrawn ten times a second by a thread of its own from the trace's pixel
// count, so that a slow row shows its pixels as they are done. For a global-illumination
// trace the time left comes from a sampled estimate of the whole trace's work, which a second
// thread walks and refines as the trace goes (a small share of its time).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cli/cli.h"
#include "render/estimate.h"
#include "render/row.h"
#include "render/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this the time left is said in hours or days, not as a count of seconds.
const double PROGRESS_PLAIN_SECONDS = 3600.0;
// Under 80 columns with the longest figures.
const int PROGRESS_BAR_WIDTH = 16;
// The share of the trace's time the estimate may take for its passes after the first.
const double PROGRESS_ESTIMATE_SHARE = 0.01;

} // namespace

struct CliProgress {
    Clock::time_point start;
    const CliFlightProgress *flight = nullptr;
    const RayWalkGauge *gauge = nullptr; // the trace's, when it has one
    RayEstimate *estimate = nullptr;     // a global-illumination trace's, with its thread
    std::thread scout;
    int threads = 1;
    RayPixelCount count;
    uint64_t total = 0;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false; // guarded by lock
    bool shown = false;
};

namespace {

void progressDraw(CliProgress *p) {
    double elapsed = std::chrono::duration<double>(Clock::now() - p->start).count();
    uint64_t done = std::min(rayPixelsStored(&p->count), p->total);
    int filled =
        p->total > 0 ? (int)((double)PROGRESS_BAR_WIDTH * done / p->total) : PROGRESS_BAR_WIDTH;
    char bar[PROGRESS_BAR_WIDTH + 1];
    for (int i = 0; i < PROGRESS_BAR_WIDTH; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[PROGRESS_BAR_WIDTH] = '\0';
    // One decimal, never rounded up to a share that is not done.
    double share = p->total > 0 ? std::floor(1000.0 * done / p->total) / 10.0 : 100.0;
    char left[64] = "";
    const CliFlightProgress *f = p->flight;
    // Time left: for a frame of a flight, at the pace of the frames traced by this run (this
    // one's share included) over the frames still to trace; otherwise this trace's pixels.
    double seconds = -1.0;
    if (f) {
        double traced = f->traced + (p->total > 0 ? (double)done / p->total : 1.0);
        if (traced > 0.0)
            seconds = (f->seconds + elapsed) / traced * (f->total - f->done - (traced - f->traced));
    } else if (p->estimate) {
        // From the estimate of the trace's work, once its first pass is through.
        RayTimeLeft t = rayEstimateLeft(p->estimate, done, p->gauge->gathersTraced.load(), elapsed,
                                        p->threads, p->gauge);
        if (!t.ready)
            std::snprintf(left, sizeof left, "  estimando o tempo");
        else if (done < p->total)
            seconds = t.seconds.value;
        if (t.ready && done < p->total &&
            (seconds > PROGRESS_PLAIN_SECONDS ||
             rayWaitIsWide(t.seconds.low, t.seconds.value, t.seconds.high))) {
            char words[48];
            rayWaitWords(t.seconds.low, t.seconds.value, t.seconds.high, words, sizeof words);
            std::snprintf(left, sizeof left, "  faltam %s", words);
            seconds = -1.0;
        }
    } else if (done > 0 && done < p->total) {
        // At the pace of the pixels so far.
        seconds = elapsed * (double)(p->total - done) / (double)done;
    }
    if (seconds > PROGRESS_PLAIN_SECONDS) {
        char words[48];
        rayWaitWords(seconds, seconds, seconds, words, sizeof words);
        std::snprintf(left, sizeof left, "  faltam %s", words);
    } else if (seconds >= 0.0) {
        std::snprintf(left, sizeof left, "  faltam %.1f s", seconds);
    }
    if (f)
        std::fprintf(stderr, "\rquadro %d: %5.1f%%  %d de %d quadros feitos  %.1f s%s   ", f->frame,
                     share, f->done, f->total, f->seconds + elapsed, left);
    else
        std::fprintf(stderr, "\r[%s] %5.1f%%  %llu/%llu  %.1f s%s   ", bar, share,
                     (unsigned long long)done, (unsigned long long)p->total, elapsed, left);
    std::fflush(stderr);
    p->shown = true;
}

// The drawing thread: a line now and then until the trace is over.
void progressLoop(CliProgress *p) {
    std::unique_lock<std::mutex> held(p->lock);
    while (!p->wake.wait_for(held, std::chrono::milliseconds(100), [p] { return p->finished; }))
        progressDraw(p);
}

} // namespace

CliProgress *cliStartProgress(RenderRow *job, uint64_t total, int quiet,
                              const CliFlightProgress *flight, const std::vector<int> *rows,
                              const uint64_t *rowGathers) {
    if (quiet || !isatty(STDERR_FILENO))
        return nullptr;
    CliProgress *p = new (std::nothrow) CliProgress;
    if (!p)
        return nullptr;
    p->start = Clock::now();
    p->total = total;
    p->flight = flight;
    p->gauge = job->gauge;
    p->threads = job->threads;
    // A global-illumination trace's estimate, walked on a thread of its own (never the
    // trace's generator); without memory or a thread for it, the pace of the pixels.
    if (job->gi && job->gauge && !flight) {
        p->estimate =
            rayEstimateCreate(job, camGetWidth(job->camera), rows ? rows->data() : nullptr,
                              rows ? (int)rows->size() : 0, rowGathers);
        if (p->estimate) {
            try {
                p->scout = std::thread(rayEstimateRefine, p->estimate, PROGRESS_ESTIMATE_SHARE);
            } catch (const std::system_error &) {
                rayEstimateDestroy(p->estimate);
                p->estimate = nullptr;
            }
        }
    }
    try {
        p->thread = std::thread(progressLoop, p);
    } catch (const std::system_error &) {
        // No thread for it: the trace goes on without a progress line.
        if (p->estimate) {
            rayEstimateCancel(p->estimate);
            p->scout.join();
            rayEstimateDestroy(p->estimate);
        }
        delete p;
        return nullptr;
    }
    job->counted = &p->count;
    return p;
}

void cliEndProgress(RenderRow *job, CliProgress *p) {
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> held(p->lock);
        p->finished = true;
    }
    p->wake.notify_all();
    p->thread.join();
    if (p->estimate) {
        rayEstimateCancel(p->estimate);
        p->scout.join();
        rayEstimateDestroy(p->estimate);
    }
    if (p->shown)
        std::fprintf(stderr, "\r%*s\r", 79, "");
    job->counted = nullptr;
    delete p;
}
