// render/trace_image.cpp: the loop of a whole image, bottom row first: on the calling thread,
// or rows handed out to threads, each row drawing from its place in the random sequence
// (render/places.h: jumped to, or found by a walk over the rows before the image is traced;
// traced as a list of rows, render/shards.h); where gathers nest, the rows are traced as the
// walk finds their places (render/relay.h).
#include "render/trace_image.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "raytrace/limits.h"
#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/places.h"
#include "render/relay.h"
#include "render/shards.h"
#include "render/span.h"

int rayImageThreads(const RenderRow *job, int height) { return rayTraceThreads(job, height); }

// rayTraceImage on several threads: progress is told on the calling thread as its own rows
// complete, with the rows all threads have completed.
struct RayImageProgress {
    RayProgressFn progress;
    void *context;
    std::thread::id caller;
    std::atomic<int> done{0};
    int total;
};

static void rayImageRowDone(void *context, int, uint32_t) {
    RayImageProgress *p = (RayImageProgress *)context;
    int done = ++p->done;
    if (p->progress && std::this_thread::get_id() == p->caller)
        p->progress(p->context, done, p->total);
}

// rayTraceImage for gathers that nest, on several threads: the rows placed by the walk as
// it goes.
static int rayTraceImageWalked(const RenderRow *job, Image *img, RayProgressFn progress,
                               void *context) {
    int height = img->height;
    std::vector<int> rows((size_t)height);
    for (int y = 0; y < height; y++)
        rows[(size_t)y] = y;
    RayImageProgress p;
    p.progress = progress;
    p.context = context;
    p.caller = std::this_thread::get_id();
    p.total = height;
    RayRandom *sequence = rayCurrentRandom();
    uint32_t end = sequence->state;
    if (!rayTraceRowsWalked(job, img, rows.data(), height, 0, sequence->state, &end,
                            rayImageRowDone, &p))
        return 0;
    sequence->state = end;
    if (progress)
        progress(context, height, height);
    return 1;
}

// rayTraceImage on several threads from the rows' places (rowStart[y] for y in 0..height,
// rowStart[height] the state after the image): the rows handed out one at a time to whichever
// thread is free, each drawing from its own place.
static int rayTraceImagePlaced(const RenderRow *job, Image *img, const uint32_t *rowStart,
                               int *rows, RayProgressFn progress, void *context) {
    int height = img->height;
    for (int y = 0; y < height; y++)
        rows[y] = y;
    RayImageProgress p;
    p.progress = progress;
    p.context = context;
    p.caller = std::this_thread::get_id();
    p.total = height;
    if (!rayTraceRowList(job, img, rows, height, rowStart, rayImageRowDone, &p))
        return 0;
    rayCurrentRandom()->state = rowStart[height];
    if (progress)
        progress(context, height, height);
    return 1;
}

int rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    int threads = rayTraceThreads(job, height);
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    if (threads > 1 && raySequenceOf(job) == RAY_SEQUENCE_ORDER)
        return rayTraceImageWalked(job, img, progress, context);
    if (threads > 1) {
        // Each row's place in the sequence: 32 draws for every pixel before it, or with the
        // gather from a walk over the rows before it. Without memory for them, one thread.
        uint32_t *rowStart = new (std::nothrow) uint32_t[(size_t)height + 1];
        int *rows = new (std::nothrow) int[(size_t)height];
        int result = -1;
        if (rowStart && rows)
            result = rayFindRowStarts(job, width, height, start, rowStart)
                         ? rayTraceImagePlaced(job, img, rowStart, rows, progress, context)
                         : 0;
        delete[] rowStart;
        delete[] rows;
        if (result >= 0)
            return result;
    }
    // The outlines and the rays' column parts, once for all rows (without memory, every
    // pixel is traced and each ray worked out whole: the same bits).
    RayImagePrep *prep = rayPrepareImage(job, width);
    const RayCover *cover = prep ? &prep->cover : nullptr;
    const Vector *columns = prep ? prep->columns : nullptr;
    // In order on this thread, as rayTraceRow would trace them.
    bool done = true;
    for (int y = 0; y < height && done; y++) {
        RayRowCover rowCover;
        rayCoverRow(cover, y, width, &rowCover);
        done = rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns);
        if (done && progress)
            progress(context, y + 1, height);
    }
    rayHandInQueries();
    rayReleaseImage(prep);
    if (!done)
        sequence->state = start;
    return done ? 1 : 0;
}
