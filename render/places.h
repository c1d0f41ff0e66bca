// render/places.h: where the rows of a trace, or the pieces of a row, start in the random
// sequence, by the cheapest rule the trace allows: two of the ways of sharing a trace among
// threads (a jump of the generator, the walk over the primary rays), for the row loop, the image
// loop and the shards alike. (The third, for gathers that nest, is render/relay.h.)
#pragma once

#include <cstdint>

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

// Each piece's place in the sequence when row y of an image `width` pixels wide, cut into
// `pieces` pieces (piece k: pixels width * k / pieces up to width * (k + 1) / pieces), starts at
// `start`: pieceStart[k] for k in 0..pieces (pieceStart[pieces] is the state after the row), by
// the same rules as rayFindRowStarts. pieceStart holds pieces + 1 entries. Returns 1, or 0 when
// job->stop stopped the walk.
int rayFindPieceStarts(const RenderRow *job, int width, int y, int pieces, uint32_t start,
                       uint32_t *pieceStart);

// Told that row y is complete in the image. stateAfter is the calling thread's generator
// right after the row when the rows are traced in order (RAY_SEQUENCE_ORDER), 0 otherwise.
// With several threads it is called on the thread that traced the row, possibly on several
// threads at once and in any order of rows.
typedef void (*RayRowDoneFn)(void *context, int y, uint32_t stateAfter);
