// render/places.cpp: the places of rows in the random sequence, from the cheapest rule a trace
// allows (none, a jump, a walk over the primary rays, a walk that follows nested gathers), and
// the trace of a list of rows from their places: how shards of one picture, traced apart,
// draw the same numbers as the whole trace.
#include "render/places.h"

#include <atomic>
#include <cstdint>

#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/pool.h"
#include "render/span.h"
#include "render/walk.h"

RaySequence raySequenceOf(const RenderRow *job) {
    if (job->gi)
        return rayGathersAreFixed(job->scene) ? RAY_SEQUENCE_WALK : RAY_SEQUENCE_ORDER;
    return job->distributed ? RAY_SEQUENCE_JUMP : RAY_SEQUENCE_NONE;
}

int rayFindRowStarts(const RenderRow *job, int width, int rows, uint32_t start,
                     uint32_t *rowStart) {
    RaySequence rule = raySequenceOf(job);
    rowStart[0] = start;
    for (int y = 0; y < rows; y++) {
        if (rule == RAY_SEQUENCE_WALK || rule == RAY_SEQUENCE_ORDER) {
            // The walk is one query per primary ray: cheap next to the gathers, but a poster's
            // worth of it still takes a while, so it listens to the stop flag too.
            if (rayStopped(job))
                return 0;
            if (!rayWalkFor(job, y, 0, width, rowStart[y], &rowStart[y + 1]))
                return 0;
        } else if (rule == RAY_SEQUENCE_JUMP) {
            rowStart[y + 1] =
                rayRandomJump(start, (uint64_t)(y + 1) * (uint64_t)width * RAY_DRAWS_PER_PIXEL);
        } else {
            rowStart[y + 1] = start;
        }
    }
    rayHandInQueries();
    return 1;
}

int rayTraceRowList(const RenderRow *job, Image *img, const int *rows, int count,
                    const uint32_t *rowStart, RayRowDoneFn done, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    RaySequence rule = raySequenceOf(job);
    RayImagePrep *prep = rayPrepareImage(job, width);
    const RayCover *cover = prep ? &prep->cover : nullptr;
    const Vector *columns = prep ? prep->columns : nullptr;
    if (rule == RAY_SEQUENCE_ORDER && !rowStart) {
        // One thread, the rows in list order from the calling thread's generator; a row cut
        // short gives back its draws, so the generator stays right after the last whole row.
        RayRandom *sequence = rayCurrentRandom();
        bool complete = true;
        for (int i = 0; i < count && complete; i++) {
            int y = rows[i];
            if (y < 0 || y >= height)
                continue;
            const uint32_t before = sequence->state;
            RayRowCover rowCover;
            rayCoverRow(cover, y, width, &rowCover);
            complete = rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns);
            if (!complete)
                sequence->state = before;
            else if (done)
                done(context, y, sequence->state);
        }
        rayHandInQueries();
        rayReleaseImage(prep);
        return complete ? 1 : 0;
    }
    // Rows handed out in list order to whichever thread is free, each drawing from its own
    // copy of the sequence set to the row's place.
    int threads = rayClampThreads(job->threads, count);
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&](int) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{RAY_RANDOM_START};
        rayUseRandom(&own);
        for (int i = next++; i < count && !stopped; i = next++) {
            int y = rows[i];
            if (y < 0 || y >= height)
                continue;
            own.state = rowStart ? rowStart[y] : RAY_RANDOM_START;
            RayRowCover rowCover;
            rayCoverRow(cover, y, width, &rowCover);
            if (!rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns)) {
                stopped = true;
                break;
            }
            if (done)
                done(context, y, 0);
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    rayParkThreads();
    rayReleaseImage(prep);
    return stopped ? 0 : 1;
}
