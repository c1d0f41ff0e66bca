// render/shards.cpp: a list of rows traced from their places in the random sequence, each row
// drawing from a copy of the generator set to its place, on whichever thread is free: how the
// shards of one picture, traced apart, draw the same numbers as the whole trace (and how the
// image loop shares its rows among threads); or, with gathers that nest and no places, the rows
// in list order on the calling thread.
#include "render/shards.h"

#include <atomic>
#include <cstdint>

#include "raytrace/limits.h"
#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/places.h"
#include "render/pool.h"
#include "render/span.h"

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
