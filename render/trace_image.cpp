// render/trace_image.cpp: the loop of a whole image, bottom row first: on the calling thread,
// or rows handed out to threads, each row starting at its place in the random sequence (jumped
// to, or found by a walk over the rows before the image is traced); where gathers nest, the
// rows are traced as the walk finds their places (render/relay.cpp).
#include "render/trace_image.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/places.h"
#include "render/pool.h"
#include "render/relay.h"
#include "render/span.h"
#include "render/walk.h"

int rayImageThreads(const RenderRow *job, int height) { return rayTraceThreads(job, height); }

// rayTraceImage for gathers that nest, on several threads: the rows placed by the walk as
// it goes; progress is told on the calling thread as its own rows complete.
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

int rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    int threads = rayTraceThreads(job, height);
    // With the gather, each row's place in the sequence comes from a walk over the rows
    // before it (rowStart[height] is the state after the image).
    uint32_t *rowStart = nullptr;
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    if (threads > 1 && raySequenceOf(job) == RAY_SEQUENCE_ORDER)
        return rayTraceImageWalked(job, img, progress, context);
    if (threads > 1 && job->gi) {
        rowStart = new (std::nothrow) uint32_t[(size_t)height + 1];
        if (rowStart) {
            rowStart[0] = start;
            for (int y = 0; y < height; y++) {
                if (rayStopped(job)) {
                    delete[] rowStart;
                    return 0;
                }
                if (!rayWalkFor(job, y, 0, width, rowStart[y], &rowStart[y + 1])) {
                    delete[] rowStart;
                    return 0;
                }
            }
        } else {
            threads = 1;
        }
    }
    // The outlines and the rays' column parts, once for all rows (without memory, every
    // pixel is traced and each ray worked out whole: the same bits).
    RayImagePrep *prep = rayPrepareImage(job, width);
    const RayCover *cover = prep ? &prep->cover : nullptr;
    const Vector *columns = prep ? prep->columns : nullptr;
    if (threads == 1) {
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
    // Rows handed out one at a time to whichever thread is free; each row's generator is
    // the sequence jumped by 32 draws for every pixel before it (or the walk's place). The
    // calling thread works too and reports the progress after each of its rows.
    std::atomic<int> nextRow{0}, rowsDone{0};
    std::atomic<bool> stopped{false};
    auto work = [&](int k) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int y = nextRow++; y < height && !stopped; y = nextRow++) {
            own.state = rowStart ? rowStart[y]
                                 : rayRandomJump(start, (uint64_t)y * width * RAY_DRAWS_PER_PIXEL);
            RayRowCover rowCover;
            rayCoverRow(cover, y, width, &rowCover);
            if (!rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns)) {
                stopped = true;
                break;
            }
            int done = ++rowsDone;
            if (k == 0 && progress)
                progress(context, done, height);
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    rayParkThreads();
    rayReleaseImage(prep);
    if (stopped) {
        delete[] rowStart;
        return 0;
    }
    if (rowStart)
        sequence->state = rowStart[height];
    else if (job->distributed)
        sequence->state = rayRandomJump(start, (uint64_t)height * width * RAY_DRAWS_PER_PIXEL);
    delete[] rowStart;
    if (progress)
        progress(context, height, height);
    return 1;
}
