// raytrace/hitlog.h: the sample hits of a walked stretch of pixels, kept for its trace. The
// walk (render/walk.cpp) finds every sample hit of the gathers whose count is not fixed;
// the trace of the same stretch, from the same place in the sequence, makes those gathers
// again in the same order, from the same points along the same directions. A thread that
// walks a stretch and then traces it records the hits on the way and the trace replays them
// instead of finding them again: the walk's work then serves the trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/vector.h"
#include "raytrace/limits.h"
#include "scene/scene.h"

// One sample that hit: its index in the gather (0..499), the object, and the ray's t and unit
// direction as the query gave them.
struct RayHitRecord {
    int sample;
    Object *object;
    double t;
    Vector d;
};

// A gather's hits in a log: hits[begin..end).
struct RayHitBlock {
    size_t begin, end;
};

// Gathers nest (a sample that meets a mirror traces a ray that may gather in turn), so a
// gather's hits are gathered apart, one scratch list per level of nesting, and put into
// `hits` in one block when the gather ends; the blocks are numbered in the order the gathers
// begin, which is the order the trace meets them.
struct RayHitLog {
    std::vector<RayHitRecord> hits;
    std::vector<RayHitBlock> blocks; // by the order the gathers began
    std::vector<std::vector<RayHitRecord>> scratch;
    int level = 0;    // the recording gathers open now
    size_t limit = 0; // the most hits kept: past it, no further gather is recorded
    bool full = false;
    size_t next = 0; // the replay's next block

    RayHitLog() : scratch(RAY_MAX_DEPTH + 2) {}
    void clear() {
        hits.clear();
        blocks.clear();
        level = 0;
        full = false;
        next = 0;
    }
};

// The calling thread's log being written by the walk, and the one its trace replays (null:
// none). Set around a walk and a trace by the row loop (render/relay.h), which also bounds the
// logs' memory. Defined in raytrace/hitlog.cpp.
RAY_THREAD_FLAG extern thread_local RayHitLog *rayHitRecording;
RAY_THREAD_FLAG extern thread_local RayHitLog *rayHitReplaying;

// True when the walk's next gather goes into log: once a gather was left out for want of room,
// none that begins after it is recorded, so that the recorded gathers are the trace's first
// ones.
inline bool rayHitLogTakes(RayHitLog *log) {
    if (!log || log->full)
        return false;
    if (log->hits.size() >= log->limit)
        log->full = true;
    return !log->full;
}

// True when the trace's next gather has its hits in log.
inline bool rayHitLogHas(const RayHitLog *log) { return log && log->next < log->blocks.size(); }
