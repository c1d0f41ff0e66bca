// raytrace/limits.h: the tracer's limits (depth, samples per gather) and what each thread of a
// trace keeps for itself (its global-illumination flag, its stop flag, its gather count):
// the bottom of the tracer, read by the tracer (raytrace/tracer.h) and by the geometry it
// shares with the walk (raytrace/gather.h).
#pragma once

#include <atomic>
#include <cstdint>

// rayShade at depth 6 or more traces no secondary ray.
constexpr int RAY_MAX_DEPTH = 6;
// Hemisphere samples per gather.
constexpr int RAY_GATHER_SAMPLES = 500;

// The application's global-illumination flag as read when a reflected or refracted ray is
// spawned: the calling thread's own, which the row tracer sets from its gi argument before
// each stretch of a row it traces (rows traced side by side may differ in it).
extern thread_local int rayGlobalIllumination;

// A trace can be stopped from another thread at once, even in the middle of a gather: the
// row loop and the gather look at the calling thread's stop flag and give up as soon as they
// see it set. A colour worked out while the flag was set is meaningless; the row loop does not
// store it. The flag is the calling thread's own (null: never stop).
extern thread_local const std::atomic<int> *rayStopFlag;

// Where the calling thread counts the gathers it begins (null: nowhere), for an estimate of
// the time a trace has left; a gather costs much the same whatever its depth.
extern thread_local std::atomic<uint64_t> *rayGatherCounter;

inline void rayCountGather() {
    if (rayGatherCounter)
        rayGatherCounter->fetch_add(1, std::memory_order_relaxed);
}

// 1 when the calling thread's trace has been asked to stop.
inline bool rayStopRequested() {
    return rayStopFlag && rayStopFlag->load(std::memory_order_relaxed) != 0;
}
