// render/walk.h: where the pixels of a global-illumination trace start in the random
// sequence, found without tracing them. How many numbers a gather draws depends on geometry
// alone: which objects its samples meet (a sample meeting a mirror or glass below the depth
// limit traces further rays, which may gather) and the directions, which come from the draws
// and the normals met (bump normals included). Colours, lights and shadows decide nothing.
// The walk follows just that, and jumps over every gather whose count is fixed (one whose
// samples' shadings trace no further rays draws exactly 1000 numbers).
#pragma once

#include <atomic>
#include <cstdint>

#include "raytrace/limits.h"
#include "render/row.h"

// Walks pixels x0..x1-1 of row y of job's trace (its scene, camera, eye, distributed and gi;
// the reflected and refracted rays spawned with job->gi), starting from `state`: *after gets
// the generator's state after them, and *gathers (when not null) has the number of gathers
// they make added. Returns false, *after then meaningless, when the calling thread's stop
// flag (rayStopFlag) was set before the walk was through.
bool rayWalkSpan(const RenderRow *job, int y, int x0, int x1, uint32_t state, uint32_t *after,
                 uint64_t *gathers);

// 1 when every gather in a trace of scene draws exactly 1000 numbers: no object's material
// reflects (reflection exactly 0.0) or transmits (opacity below 1.0), so no shading, a
// gather sample's included, traces a further ray that could gather in turn. A primary ray
// with the gather on then draws 1000 numbers when it hits something and none otherwise.
int rayGathersAreFixed(const Scene *scene);

// The state after pixels x0..x1-1 of row y from state (rayWalkSpan under job's stop flag);
// false when the trace was stopped. gathers, when not null, has their gathers added.
inline bool rayWalkFor(const RenderRow *job, int y, int x0, int x1, uint32_t state, uint32_t *after,
                       uint64_t *gathers = nullptr) {
    const std::atomic<int> *previous = rayStopFlag;
    rayStopFlag = job->stop;
    bool done = rayWalkSpan(job, y, x0, x1, state, after, gathers);
    rayStopFlag = previous;
    return done;
}
