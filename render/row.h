// render/row.h: what a trace of image rows is given (RenderRow: the scene, camera, mode,
// threads, stop flag and progress counters, which render/row.cpp counts) and the primary rays'
// jitter, shared by the pixel loop (render/span.cpp), the ways of sharing a trace among
// threads, and the walk that places rows in the random sequence (render/walk.cpp), which sits
// below them.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/pool.h"
#include "scene/camera.h"
#include "scene/scene.h"

// Pixels a trace has stored so far, for a progress display on another thread. Each thread
// counts in a slot of its own with plain loads and stores, so that counting costs the trace no
// locked instruction per pixel; threads beyond the slots share the last one (atomically).
constexpr int RAY_COUNT_SLOTS = 2 * RAY_MAX_THREADS;
struct RayPixelCount {
    struct alignas(64) Slot {
        std::atomic<uint64_t> n{0};
    };
    Slot slots[RAY_COUNT_SLOTS + 1];
};

// Where the calling thread counts its pixels in count: its own slot (own true: plain loads and
// stores will do) or the shared last one; slot is null when count is. For the pixel loop, which
// counts each pixel it stores there.
struct RayCounter {
    std::atomic<uint64_t> *slot;
    bool own;
};
RayCounter rayCounterFor(RayPixelCount *count);

// The pixels counted so far; may be read from any thread while the trace runs (it then lags
// by the pixels being stored at that moment).
uint64_t rayPixelsStored(const RayPixelCount *count);

// Counts n more pixels done in the calling thread's slot (for work that stores no pixel but
// is counted like it: the walk alone, brevan-render --walk). null does nothing.
void rayCountPixels(RayPixelCount *count, uint64_t n);

// What a trace tells of its work while it runs, for an estimate of the time it has left
// (render/estimate.h): the gathers its threads have begun, and, where a walk places the rows
// ahead of their trace (gathers that nest, on several threads), each row's gathers as the walk
// finds them, which are exactly those the trace will make. May be read from any thread.
struct RayWalkGauge {
    std::atomic<uint64_t> gathersTraced{0};
    // When not null, an entry per row of the picture (the owner's, zeroed): the row's gathers
    // plus one once the walk has passed the whole row, stored with release order; 0 before.
    std::atomic<uint64_t> *rowGathers = nullptr;
};

// Sample (sx, sy) of pixel (x, y) in a distributed trace, jittered by the draws r1 and r2
// (each 0..32767, scaled by 2^-17 into [0, 0.25)).
inline Vector rayJitteredDirection(const Camera *cam, int x, int y, int sx, int sy, int r1,
                                   int r2) {
    double dy = 0.25 * sy;
    double dx = 0.25 * sx;
    double px = x + dx + r1 * 7.62939453125e-06;
    double py = y + dy + r2 * 7.62939453125e-06;
    return camPixelRay(cam, px, py);
}

struct RenderRow {
    const Scene *scene;   // the scene traced (its camera is cam)
    const Camera *camera; // gives the primary rays
    Vector eye;           // origin of every primary ray
    int distributed;      // nonzero: 16 jittered samples per pixel (32 draws each)
    int gi;               // the global-illumination flag for this row
    int threads;          // worker threads to use; 1 (or less) traces on the calling thread
    // When not null, another thread may set it to stop the trace: it then ends as soon as it
    // can, even in the middle of a pixel's gather, without storing that pixel.
    const std::atomic<int> *stop = nullptr;
    // Progress for a display, both optional. rowStored has one entry per column and serves
    // rows traced one after the other (rayTraceRow): once pixel x of row y is stored (its
    // bytes and colors[x]), entry x is set to y + 1 with release order, so that a thread that
    // reads that value with acquire order may read the pixel. counted counts every pixel
    // stored. Neither is touched for a pixel that a stop cut short.
    std::atomic<int> *rowStored = nullptr;
    RayPixelCount *counted = nullptr;
    // When not null, told the gathers traced and what the walk learns (rayTraceRowsWalked).
    RayWalkGauge *gauge = nullptr;
};

// Tells job's gauge (when it keeps rows' gathers) that the walk found row y's `gathers`.
inline void rayTellRowWalked(const RenderRow *job, int y, uint64_t gathers) {
    if (job->gauge && job->gauge->rowGathers)
        job->gauge->rowGathers[y].store(gathers + 1, std::memory_order_release);
}

// 1 when job's stop flag is set.
inline bool rayStopped(const RenderRow *job) {
    return job->stop && job->stop->load(std::memory_order_relaxed) != 0;
}

// The threads a trace of `parts` rows or pixels uses.
inline int rayTraceThreads(const RenderRow *job, int parts) {
    return rayClampThreads(job->threads, parts);
}
