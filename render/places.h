// render/places.h: where the rows of a trace start in the random sequence, and the trace of a
// list of rows (a shard of a picture) from those places (while a walk finds them:
// render/relay.h).
#pragma once

#include <cstdint>

#include "image/image.h"
#include "render/row.h"

// How the rows of a trace find their places in the random sequence, from the cheapest rule.
enum RaySequence {
    RAY_SEQUENCE_NONE = 0,  // nothing draws (plain trace without the gather)
    RAY_SEQUENCE_JUMP = 1,  // distributed without the gather: 32 draws per pixel
    RAY_SEQUENCE_WALK = 2,  // the gather with fixed gathers: a walk over the primary rays
    RAY_SEQUENCE_ORDER = 3, // the gather where gathers can nest: in order, or from the places a
                            // walk that follows the nesting finds (rayWalkSpan)
};

// The rule for job's trace (its scene, distributed and gi).
RaySequence raySequenceOf(const RenderRow *job);

// Each row's place in the sequence of a trace that starts at `start`: rowStart[y] for y in
// 0..rows (rowStart[rows] is the state after row rows - 1), for an image `width` pixels wide.
// rowStart holds rows + 1 entries. Returns 1, or 0 when job->stop stopped the walk. For
// RAY_SEQUENCE_NONE every entry is start; RAY_SEQUENCE_ORDER's walk follows every nested
// gather (a share of the trace's own work).
int rayFindRowStarts(const RenderRow *job, int width, int rows, uint32_t start, uint32_t *rowStart);

// Told that row y is complete in the image. stateAfter is the calling thread's generator
// right after the row when the rows are traced in order (RAY_SEQUENCE_ORDER), 0 otherwise.
// With several threads it is called on the thread that traced the row, possibly on several
// threads at once and in any order of rows.
typedef void (*RayRowDoneFn)(void *context, int y, uint32_t stateAfter);

// Traces the `count` rows listed (each row of img at most once, any subset), the same pixels
// as a whole trace gives those rows. Unless job's rule is RAY_SEQUENCE_ORDER and rowStart is
// null, the rows are shared out among job->threads threads, handed out in list order, each
// drawing from its own place rowStart[y] (from rayFindRowStarts, indexed by row; may be null
// for RAY_SEQUENCE_NONE), and the calling thread's generator is left as it was. With
// RAY_SEQUENCE_ORDER and no places they are traced in list order on the calling thread,
// drawing from its generator, which ends right after the last complete row. done, when not null, is
// told each row as it completes. Returns 1 when every row is complete, 0 when job->stop stopped the
// trace: the rows reported are complete, the others may hold some of their pixels.
int rayTraceRowList(const RenderRow *job, Image *img, const int *rows, int count,
                    const uint32_t *rowStart, RayRowDoneFn done, void *context);
