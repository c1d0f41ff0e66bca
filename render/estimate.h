// render/estimate.h: what a global-illumination trace costs, told before it starts and while it
// runs. How many gathers a pixel makes is decided by what its rays meet, so a walk over a
// pixel from any state of the generator is a fair sample of its work: the estimate samples the
// pixels pass after pass over a grid of cells (render/strata.h), each chosen inside its cell by
// a cheap guess of every pixel's gathers and walked from a generator of its own by a walk that
// follows a few of the nested gathers (render/sample_walk.h), times a fair sample of the
// gathers each walk passes, and sums them up with their spread. While the trace runs, the rows
// it has done replace their samples, so do the rows its walk has counted, and its own pace sets
// the clock. Where each row's gathers are known exactly (a places file; a scene whose gathers
// all draw a fixed count), the counts are used and only the gathers' price is sampled.
//
// Nothing here touches the trace's generator or its pictures: every walk and every timed
// gather draws from generators of the estimate's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/row.h"
#include "render/strata.h"

struct RayEstimate;

// What the estimate prices its samples by: a clock of the calling thread that counts up, in
// seconds or in anything that stands for them. Null (as at start): the thread's processor
// seconds. Tests set a count of the work done, which is the same on every run; set it while
// no estimate runs.
using RayEstimateClock = double (*)();
void rayEstimateUseClock(RayEstimateClock clock);

// Cells of the sampling grid, at most (fewer on a small picture: never more than one for
// every four pixels).
constexpr int RAY_ESTIMATE_CELLS = 256;

// An estimate for job's trace (its scene, camera, eye, distributed and gi) of the `count`
// rows listed, in the order the trace does them (null: every row, bottom first), of a picture
// `width` pixels wide. rowGathers, when not null, holds the exact gathers of every row of the
// picture (indexed by row). The job's scene and camera must outlive the estimate. Null when
// memory fails.
RayEstimate *rayEstimateCreate(const RenderRow *job, int width, const int *rows, int count,
                               const uint64_t *rowGathers);

// Releases it; null does nothing. No pass may be running.
void rayEstimateDestroy(RayEstimate *est);

// Walks one more pass: a sample in every cell and as many again where they narrow the total
// most (the first pass guesses every pixel's gathers first, or, for a scene whose gathers are
// fixed, counts every listed row's when that is cheap), on `threads` threads
// (1: the calling thread alone; more: the worker pool, which must then be free). Returns 1,
// or 0 when rayEstimateCancel stopped it (at once, even in the middle of a gather; the samples
// taken stay).
int rayEstimatePass(RayEstimate *est, int threads);

// Stops a pass under way and any wait of rayEstimateRefine, from any thread, for good.
void rayEstimateCancel(RayEstimate *est);

// Passes on the calling thread (the first at once when none was walked yet, then more while
// the spread is wider than 2 % and samples are fewer than a quarter of the pixels or 4096),
// keeping the processor time spent on the later passes under `share` of the wall time since
// the call, until the estimate is as good as it gets or is cancelled.
void rayEstimateRefine(RayEstimate *est, double share);

// What the estimate knows so far; ready is 0 until the first pass is through. Thread-safe:
// may be read while a pass runs on another thread.
struct RayWork {
    int ready;
    int exact;      // the gathers are counted, not sampled
    int passes;     // complete
    int samples;    // pixels walked
    double seconds; // processor time the estimate has spent
    RayRange gathers;
    RayRange trace; // processor seconds (of the thread that timed it) the trace's gathers take
    RayRange walk;  // processor seconds a walk over every listed row takes (a places file's)
};
RayWork rayEstimateWork(const RayEstimate *est);

// The wall seconds left to a trace of the listed rows under way on `threads` threads: it has
// stored `pixelsDone` pixels (taken as the first ones in list order), begun `gathersTraced`
// gathers, and run `elapsed` wall seconds; gauge (may be null) tells the rows whose gathers
// its walk has counted, which replace their samples. The pace comes from the trace itself once
// it has done some work (its seconds per gather, set against the sampled price of the gathers
// it has passed and of those it has still to do), from the sampled prices before. ready 0
// while the estimate has none.
struct RayTimeLeft {
    int ready;
    RayRange seconds;
};
RayTimeLeft rayEstimateLeft(const RayEstimate *est, uint64_t pixelsDone, uint64_t gathersTraced,
                            double elapsed, int threads, const RayWalkGauge *gauge = nullptr);
