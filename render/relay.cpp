// render/relay.cpp: rows of a trace whose gathers nest, traced on several threads while the
// walk finds where each starts (rayTraceRowsWalked): each thread walks the next row once the
// row before is walked, hands its end on and traces the row, replaying the sample hits its walk
// recorded (the relay); on one thread, in order, the rows between the listed ones walked.
#include "render/relay.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/pool.h"
#include "render/span.h"
#include "render/walk.h"

size_t rayHitLogBytes = RAY_HIT_LOG_BYTES;

int rayTraceRowsWalked(const RenderRow *job, Image *img, const int *rows, int count, int from,
                       uint32_t fromState, uint32_t *endState, RayRowDoneFn done, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    // Rows outside the image are left out.
    std::vector<int> list;
    for (int i = 0; i < count; i++)
        if (rows[i] >= from && rows[i] < height)
            list.push_back(rows[i]);
    if (list.empty()) {
        if (endState)
            *endState = fromState;
        return 1;
    }
    // The walk goes through the last listed row (the state after it).
    const int walkEnd = list.back() + 1;
    std::vector<unsigned char> listed((size_t)height, 0);
    for (int y : list)
        listed[(size_t)y] = 1;
    RayImagePrep *prep = rayPrepareImage(job, width);
    const RayCover *cover = prep ? &prep->cover : nullptr;
    const Vector *columns = prep ? prep->columns : nullptr;
    int threads = rayClampThreads(job->threads, (int)list.size() + 1);
    if (threads == 1) {
        // In order: a listed row traced from the generator's place, the others walked.
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{fromState};
        rayUseRandom(&own);
        bool complete = true;
        for (int y = from; y < walkEnd && complete; y++) {
            if (listed[(size_t)y]) {
                RayRowCover rowCover;
                rayCoverRow(cover, y, width, &rowCover);
                complete = rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns);
                if (complete && done)
                    done(context, y, own.state);
            } else {
                complete = rayWalkFor(job, y, 0, width, own.state, &own.state);
            }
        }
        rayUseRandom(previous);
        rayHandInQueries();
        rayReleaseImage(prep);
        if (complete && endState)
            *endState = own.state;
        return complete ? 1 : 0;
    }
    // Units are the rows from `from` on; row y's unit is y - from.
    auto walkRow = [&](int u, uint32_t state, uint32_t *after) {
        uint64_t gathers = 0;
        if (!rayWalkFor(job, from + u, 0, width, state, after, &gathers))
            return false;
        rayTellRowWalked(job, from + u, gathers);
        return true;
    };
    auto traceRow = [&](int u) {
        int y = from + u;
        RayRowCover rowCover;
        rayCoverRow(cover, y, width, &rowCover);
        if (!rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns))
            return false;
        if (done)
            done(context, y, 0);
        return true;
    };
    std::vector<int> units;
    for (int y : list)
        units.push_back(y - from);
    uint32_t end = 0;
    bool complete =
        rayRunWalked(threads, walkEnd - from, fromState, units, walkRow, traceRow, &end, true);
    rayParkThreads();
    rayReleaseImage(prep);
    if (!complete)
        return 0;
    if (endState)
        *endState = end;
    return 1;
}
