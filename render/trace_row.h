// render/trace_row.h: one image row traced, as one idle step of the desktop app traces it: on
// the calling thread, or in pieces on several threads, the same bytes either way.
#pragma once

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
