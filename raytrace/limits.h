// raytrace/limits.h: the tracer's limits (depth, samples per gather) and what each thread of a
// trace keeps for itself (its global-illumination flag, its stop flag, its gather count,
// defined in raytrace/limits.cpp): the bottom of the tracer, read by the tracer
// (raytrace/tracer.h) and by the geometry it shares with the walk (raytrace/gather.h).
#pragma once

#include <atomic>
#include <cstdint>

// rayShade at depth 6 or more traces no secondary ray.
constexpr int RAY_MAX_DEPTH = 6;
// Hemisphere samples per gather.
constexpr int RAY_GATHER_SAMPLES = 500;

// Marks a thread's flag, so that every file reads it as directly as the one defining it, in
// one instruction: the flag is a constant when the program starts (no initialising code, so
// the compiler need not check at each read, 500 a gather, whether to run that code first), and
// it lies in the program's own block of thread storage (the core is linked into programs,
// never into a shared library), at an offset the linker fixes.
#if defined(__clang__)
#define RAY_THREAD_FLAG                                                                            \
    [[clang::require_constant_initialization]] __attribute__((tls_model("local-exec")))
#elif defined(__GNUC__)
#define RAY_THREAD_FLAG __constinit __attribute__((tls_model("local-exec")))
#else
#define RAY_THREAD_FLAG
#endif

// The application's global-illumination flag as read when a reflected or refracted ray is
// spawned: the calling thread's own, which the row tracer sets from its gi argument before
// each stretch of a row it traces (rows traced side by side may differ in it).
RAY_THREAD_FLAG extern thread_local int rayGlobalIllumination;

// A trace can be stopped from another thread at once, even in the middle of a gather: the
// row loop and the gather look at the calling thread's stop flag and give up as soon as they
// see it set. A colour worked out while the flag was set is meaningless; the row loop does not
// store it. The flag is the calling thread's own (null: never stop).
RAY_THREAD_FLAG extern thread_local const std::atomic<int> *rayStopFlag;

// Where the calling thread counts the gathers it begins (null: nowhere), for an estimate of
// the time a trace has left; a gather costs much the same whatever its depth.
RAY_THREAD_FLAG extern thread_local std::atomic<uint64_t> *rayGatherCounter;

inline void rayCountGather() {
    if (rayGatherCounter)
        rayGatherCounter->fetch_add(1, std::memory_order_relaxed);
}

// 1 when the calling thread's trace has been asked to stop.
inline bool rayStopRequested() {
    return rayStopFlag && rayStopFlag->load(std::memory_order_relaxed) != 0;
}
