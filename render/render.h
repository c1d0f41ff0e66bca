// render/render.h: tracing image rows, the one pixel loop shared by the desktop app and
// brevan-render, so that their pictures cannot drift apart: a row at a time or the whole image,
// on one thread or several, the same bytes either way.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "math/color.h"
#include "render/row.h"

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
