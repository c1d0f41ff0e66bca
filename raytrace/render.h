// raytrace/render.h: tracing image rows, the one pixel loop shared by the desktop app and
// brevan-render, so that their pictures cannot drift apart.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/image.h"
#include "math/color.h"
#include "raytrace/pool.h"
#include "raytrace/row.h"
#include "scene/scene.h"

// Seconds the trace has left at the pace of its first `seconds` of tracing, from its gathers:
// those in the rows still to walk taken as many per row as in the rows walked. -1 when that
// cannot be told yet (no gather traced, no row walked).
double rayEstimateSecondsLeft(const RayWalkGauge *gauge, double seconds);

// A wait of `seconds` (beyond an hour) in round figures for a person: *amount hours, or, from
// two days on, *amount days (*days set).
void rayRoundLongWait(double seconds, int *amount, int *days);

// Traces image row y (0 = bottom) into img, pixel by pixel left to right, exactly as one
// idle step of the desktop app does: the stored colour is the clamped sample (or the
// clamped mean of 16). colors, when not null, receives the width clamped colours before
// quantisation (what the app draws). Sets rayGlobalIllumination from job->gi. Draws from
// the calling thread's generator in pixel order; with threads > 1 the bytes, the colours
// and the generator's final state are the same as with one thread (with gi on, a walk over
// the row first finds where each piece of it starts). A row outside the image does nothing.
//
// Returns 1 when the row is complete, 0 when job->stop stopped it: then some of its pixels
// (and colors) are written and others not, and the calling thread's generator is back where
// it was before the row, as if the row had not been started.
//
// prep, when not null, is what rayPrepareImage worked out for this job's scene, camera and
// eye and this image's width, kept for all rows of one trace; without it (or with one made
// for another scene, camera, eye or width) the row works that out for itself.
struct RayImagePrep;
int rayTraceRow(const RenderRow *job, Image *img, int y, Color *colors,
                const RayImagePrep *prep = nullptr);

// What tracing an image works out once and every row then uses: where on the image each
// object can be met and the column part of every primary ray. Null when memory fails.
RayImagePrep *rayPrepareImage(const RenderRow *job, int width);
// Releases it; null does nothing.
void rayReleaseImage(RayImagePrep *prep);

// Told the rows finished so far out of the total; called on the calling thread only.
typedef void (*RayProgressFn)(void *context, int rowsDone, int rowsTotal);

// Traces every row of img, bottom row first, with the same pixels and the same final
// generator state as calling rayTraceRow for y = 0, 1, ... in turn. The rows are shared out
// among job->threads threads (each sets its generator to its row's place; where gathers
// nest, as the walk of rayTraceRowsWalked finds the places).
// progress may be null. Returns 1 when every row is complete; 0 when job->stop stopped the
// trace: the rows are then partly traced and the generator is back at its state before the
// image.
int rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context);

// The threads rayTraceImage uses for job on an image `height` rows high.
int rayImageThreads(const RenderRow *job, int height);

// Rays traced by all threads since start (nearest-hit and shadow queries).
uint64_t rayCountRays();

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

// Traces the `count` rows listed (ascending, none before row `from`) of a trace whose row
// `from` starts at state fromState, on job->threads threads, while a walk (rayWalkSpan) finds
// where each row starts, from row `from` on: a row starts as soon as its place is known, the
// walk keeps ahead on one thread and then joins the others. On one thread the rows are traced
// in order and the rows between them walked. *endState (when not null) receives the state
// after the last listed row (the walk goes through it). done (may be null) is told each row as
// it completes, with the state after it on one thread and 0 otherwise. job->gauge, when not
// null, is told the listed rows' count and (on several threads) what the walk finds of them. The
// calling thread's generator is left as it was. Returns 1 when every row is complete, 0 when
// job->stop stopped the trace (the rows reported are complete).
int rayTraceRowsWalked(const RenderRow *job, Image *img, const int *rows, int count, int from,
                       uint32_t fromState, uint32_t *endState, RayRowDoneFn done, void *context);
