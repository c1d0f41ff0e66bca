// render/span.h: the pixel loop that every way of sharing a trace traces through
// (rayTraceSpan), and what those ways share with it: the draws of a distributed pixel, the
// image's preparation (what a trace works out once for all its rows) and the rays each thread
// hands in. The rest of the program reaches it through render/render.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/image.h"
#include "math/color.h"
#include "raytrace/outline.h"
#include "raytrace/visibility.h"
#include "render/row.h"

// Draws per pixel of a distributed trace: r1 and r2 for each of the 16 samples.
static const uint64_t RAY_DRAWS_PER_PIXEL = 32;

// Queries handed in by finished threads (rayCountRays adds the caller's own).
extern std::atomic<uint64_t> rayRaysTotal;

inline void rayHandInQueries() { rayRaysTotal += sceTakeQueryCount(); }

// Rays traced by all threads since start (nearest-hit and shadow queries).
uint64_t rayCountRays();

struct RayImagePrep {
    // What it was made for.
    const Scene *scene;
    const Camera *camera;
    Vector eye;
    int width;
    RayCover cover;
    Vector *columns; // the column part of pixel x's ray (camColumnPoint); null without memory
};

// What tracing an image works out once and every row then uses: where on the image each
// object can be met and the column part of every primary ray. Null when memory fails.
RayImagePrep *rayPrepareImage(const RenderRow *job, int width);
// Releases it; null does nothing.
void rayReleaseImage(RayImagePrep *prep);

// Pixels x0..x1-1 of row y into img (and colors, when not null), drawing from the calling
// thread's generator, under job's stop flag, gather counter and gi (the calling thread's while
// it runs). rowCover is the row's part of the image's cover (rayCoverRow), columns the rays' column
// parts (null: each ray worked out whole). False when job->stop stopped it: the pixels from the one
// being traced on are not stored.
bool rayTraceSpan(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors,
                  const RayRowCover *rowCover, const Vector *columns);
