// render/draft.h: a draft of a whole global-illumination picture, to be looked at long before
// the exact rows come: a sparse grid of its pixels traced by the draft's tracer
// (raytrace/draft.h), each from a generator of its own, the pixels between them filled from
// their four neighbours of the grid. The same bytes on any number of threads, in the app and
// in brevan-render; never the trace's generator, never the picture.
#pragma once

#include "image/image.h"
#include "raytrace/draft.h"
#include "render/row.h"

// The grid's spacing and the gathers of a picture's draft: the spacing keeps the grid at about
// RAY_DRAFT_PIXELS pixels (every second pixel at least), so that a draft costs much the same
// whatever the picture's size.
constexpr int RAY_DRAFT_PIXELS = 50000;
struct RayDraftPlan {
    int spacing;
    RayDraftRule rule;
};
RayDraftPlan rayDraftPlanFor(int width, int height);

// The draft of job's picture (its scene, camera and eye; the draft gathers whatever job->gi)
// into img, whose size is the picture's, on `threads` threads (1: the calling thread alone;
// more: the worker pool, which must then be free). Returns 1, or 0 when job->stop stopped it
// (img then partly written).
int rayTraceDraftImage(const RenderRow *job, Image *img, int threads);
