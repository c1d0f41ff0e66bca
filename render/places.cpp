// render/places.cpp: the places of rows and of pieces of a row in the random sequence, from the
// cheapest rule a trace allows (none, a jump of the generator, a walk over the primary rays, a
// walk that follows nested gathers): how stretches of one picture traced apart, on other threads
// or other machines, draw the same numbers as the whole trace in order.
#include "render/places.h"

#include <cstdint>

#include "raytrace/random.h"
#include "render/span.h"
#include "render/walk.h"

RaySequence raySequenceOf(const RenderRow *job) {
    if (job->gi)
        return rayGathersAreFixed(job->scene) ? RAY_SEQUENCE_WALK : RAY_SEQUENCE_ORDER;
    return job->distributed ? RAY_SEQUENCE_JUMP : RAY_SEQUENCE_NONE;
}

// place[k + 1] for k = 0..count-1 and place[0] = start, for `count` stretches that follow one
// another in the sequence from `start`: stretch(k, &y, &x0, &x1) gives stretch k, pixels
// x0..x1-1 of row y. False when job->stop stopped the walk.
template <typename Stretch>
static bool rayFindPlaces(const RenderRow *job, int count, Stretch stretch, uint32_t start,
                          uint32_t *place) {
    RaySequence rule = raySequenceOf(job);
    place[0] = start;
    uint64_t pixels = 0; // in the stretches placed so far
    for (int k = 0; k < count; k++) {
        int y, x0, x1;
        stretch(k, &y, &x0, &x1);
        pixels += (uint64_t)(x1 - x0);
        if (rule == RAY_SEQUENCE_WALK || rule == RAY_SEQUENCE_ORDER) {
            // The walk is one query per primary ray: cheap next to the gathers, but a poster's
            // worth of it still takes a while, so it listens to the stop flag too.
            if (rayStopped(job))
                return false;
            if (!rayWalkFor(job, y, x0, x1, place[k], &place[k + 1]))
                return false;
        } else if (rule == RAY_SEQUENCE_JUMP) {
            // 32 draws for every pixel before.
            place[k + 1] = rayRandomJump(start, pixels * RAY_DRAWS_PER_PIXEL);
        } else {
            place[k + 1] = start;
        }
    }
    rayHandInQueries();
    return true;
}

int rayFindRowStarts(const RenderRow *job, int width, int rows, uint32_t start,
                     uint32_t *rowStart) {
    auto row = [width](int k, int *y, int *x0, int *x1) {
        *y = k;
        *x0 = 0;
        *x1 = width;
    };
    return rayFindPlaces(job, rows, row, start, rowStart) ? 1 : 0;
}

int rayFindPieceStarts(const RenderRow *job, int width, int y, int pieces, uint32_t start,
                       uint32_t *pieceStart) {
    auto piece = [width, y, pieces](int k, int *py, int *x0, int *x1) {
        *py = y;
        *x0 = (int)((long)width * k / pieces);
        *x1 = (int)((long)width * (k + 1) / pieces);
    };
    return rayFindPlaces(job, pieces, piece, start, pieceStart) ? 1 : 0;
}
