// cli/progress.cpp: brevan-render's progress line on a terminal's stderr: the share of the
// pixels stored, their count (for a flight: the frame and the frames done), the time spent
// and the time left at the pace so far, redrawn ten times a second by a thread of its own
// from the trace's pixel count, so that a slow row shows its pixels as they are done.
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

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this the time left is said in hours or days, not as a count of seconds.
const double PROGRESS_PLAIN_SECONDS = 3600.0;
// Under 80 columns with the longest figures.
const int PROGRESS_BAR_WIDTH = 16;

} // namespace

struct CliProgress {
    Clock::time_point start;
    const CliFlightProgress *flight = nullptr;
    const RayWalkGauge *gauge = nullptr; // the trace's, when it has one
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
    } else {
        // From the gathers where the trace counts them (from its first moments), else at the
        // pace of the pixels so far.
        if (p->gauge)
            seconds = rayEstimateSecondsLeft(p->gauge, elapsed);
        if (seconds < 0.0 && done > 0 && done < p->total)
            seconds = elapsed * (double)(p->total - done) / (double)done;
        if (done >= p->total)
            seconds = -1.0;
    }
    int amount = 0, days = 0;
    rayRoundLongWait(seconds, &amount, &days);
    if (seconds > PROGRESS_PLAIN_SECONDS)
        std::snprintf(left, sizeof left, "  faltam cerca de %d %s", amount,
                      days ? (amount == 1 ? "dia" : "dias") : (amount == 1 ? "hora" : "horas"));
    else if (seconds >= 0.0)
        std::snprintf(left, sizeof left, "  faltam %.1f s", seconds);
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
                              const CliFlightProgress *flight) {
    if (quiet || !isatty(STDERR_FILENO))
        return nullptr;
    CliProgress *p = new (std::nothrow) CliProgress;
    if (!p)
        return nullptr;
    p->start = Clock::now();
    p->total = total;
    p->flight = flight;
    p->gauge = job->gauge;
    try {
        p->thread = std::thread(progressLoop, p);
    } catch (const std::system_error &) {
        // No thread for it: the trace goes on without a progress line.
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
    if (p->shown)
        std::fprintf(stderr, "\r%*s\r", 79, "");
    job->counted = nullptr;
    delete p;
}
