// render/relay.h: units of a trace (rows, or pieces of a row) shared out among threads while a
// walk finds where each starts in the random sequence, for gathers that nest: a unit's place is
// known only once the units before it are walked; the rows of a picture traced so
// (rayTraceRowsWalked). And the memory the walk's hit logs may take.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "image/image.h"
#include "raytrace/hitlog.h"
#include "raytrace/random.h"
#include "render/places.h"
#include "render/pool.h"
#include "render/row.h"
#include "render/span.h"

// The most memory the logs of a trace's threads take together (a row of a large picture may
// hold more hits; its later gathers then query again): 256 MB, and no thread's more than
// 32 MB.
constexpr size_t RAY_HIT_LOG_BYTES = (size_t)256 << 20;
constexpr size_t RAY_HIT_LOG_THREAD_BYTES = (size_t)32 << 20;

// The bound the row loop shares out among the threads' logs: RAY_HIT_LOG_BYTES, smaller in
// the tests (so that a log fills up within a few pixels).
extern size_t rayHitLogBytes;

// Units 0..count-1 of a trace (rows, or pieces of a row), each starting in the sequence where
// the one before ends, unit 0 at `start`, traced on `threads` threads while a walk finds where
// each starts: walk(u, state, &after) gives where unit u ends (false when stopped), trace(u)
// traces unit u drawing from the calling thread's generator (false when stopped). The units
// listed in `traced` (ascending) are traced, each as soon as its start is known. *end receives
// the state after the last unit. False when stopped.
// Two ways to share the work. Ahead: thread 0 walks every unit first and then traces too, so
// the whole walk is known early (the estimate of a long trace). Relay: each thread takes the
// next unit, walks it once the unit before is walked, hands its end on and traces it, the
// trace replaying the sample hits its own walk recorded (raytrace/hitlog.h), so that the walk
// costs the trace hardly anything.
template <typename Walk, typename Trace>
bool rayRunWalked(int threads, int count, uint32_t start, const std::vector<int> &traced,
                  Walk &walk, Trace &trace, uint32_t *end, bool relay = false) {
    // place[u] is unit u's start once the walk has passed the units before it: known for
    // u < placed. A unit waits for its place; the walker tells the waiting ones as it goes.
    std::vector<uint32_t> place((size_t)count + 1, 0);
    place[0] = start;
    std::atomic<int> placed{1};
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable wake;
    auto tellAll = [&]() {
        std::lock_guard<std::mutex> hold(lock);
        wake.notify_all();
    };
    // Unit u's end is known: the units waiting for it may start.
    auto publish = [&](int u, uint32_t after) {
        place[(size_t)u + 1] = after;
        {
            std::lock_guard<std::mutex> hold(lock);
            placed.store(u + 2, std::memory_order_release);
        }
        wake.notify_all();
    };
    // Waits until unit u's start is known; false when the trace was stopped meanwhile.
    auto awaitPlace = [&](int u) {
        if (placed.load(std::memory_order_acquire) > u)
            return true;
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return stopped || placed.load(std::memory_order_acquire) > u; });
        return !stopped;
    };
    auto walkAll = [&]() {
        for (int u = 0; u < count; u++) {
            uint32_t after = 0;
            if (stopped || !walk(u, place[(size_t)u], &after)) {
                stopped = true;
                break;
            }
            publish(u, after);
        }
        if (stopped)
            tellAll();
    };
    // Relay: the units to trace marked, and the next unit to take.
    std::vector<unsigned char> tracedUnit(relay ? (size_t)count : 0, 0);
    for (int u : traced)
        if (relay && u < count)
            tracedUnit[(size_t)u] = 1;
    std::atomic<int> nextUnit{0};
    auto relayWork = [&]() {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        RayHitLog log;
        size_t bytes = rayHitLogBytes / (size_t)threads;
        log.limit = std::min(bytes, RAY_HIT_LOG_THREAD_BYTES) / sizeof(RayHitRecord);
        for (int u = nextUnit++; u < count && !stopped; u = nextUnit++) {
            if (!awaitPlace(u))
                break;
            const bool traceIt = tracedUnit[(size_t)u] != 0;
            log.clear();
            rayHitRecording = traceIt ? &log : nullptr;
            uint32_t after = 0;
            bool walked = walk(u, place[(size_t)u], &after);
            rayHitRecording = nullptr;
            if (!walked) {
                stopped = true;
                tellAll();
                break;
            }
            publish(u, after);
            if (!traceIt)
                continue;
            own.state = place[(size_t)u];
            rayHitReplaying = &log;
            bool traceDone = trace(u);
            rayHitReplaying = nullptr;
            if (!traceDone) {
                stopped = true;
                tellAll();
                break;
            }
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    auto work = [&](int k) {
        if (relay) {
            relayWork();
            return;
        }
        if (k == 0)
            walkAll();
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int i = next++; i < (int)traced.size() && !stopped; i = next++) {
            int u = traced[(size_t)i];
            if (!awaitPlace(u))
                break;
            own.state = place[(size_t)u];
            if (!trace(u)) {
                stopped = true;
                tellAll();
                break;
            }
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    if (stopped)
        return false;
    *end = place[(size_t)count];
    return true;
}

// Traces the `count` rows listed (ascending, none before row `from`) of a trace whose row
// `from` starts at state fromState, on job->threads threads, while a walk (rayWalkSpan) finds
// where each row starts, from row `from` on: a row starts as soon as its place is known, the
// walk keeps ahead on one thread and then joins the others. On one thread the rows are traced
// in order and the rows between them walked. *endState (when not null) receives the state
// after the last listed row (the walk goes through it). done (may be null) is told each row as
// it completes, with the state after it on one thread and 0 otherwise. The calling thread's
// generator is left as it was. Returns 1 when every row is complete, 0 when
// job->stop stopped the trace (the rows reported are complete).
int rayTraceRowsWalked(const RenderRow *job, Image *img, const int *rows, int count, int from,
                       uint32_t fromState, uint32_t *endState, RayRowDoneFn done, void *context);
