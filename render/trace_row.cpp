// render/trace_row.cpp: the loop of one row (rayTraceRow, the desktop app's idle step): on the
// calling thread, or cut into pieces shared out among threads, each piece drawing from its place
// in the random sequence: jumped to or found by the walk over the primary rays before the pieces
// are traced (render/places.h), or, for gathers that nest, found by a walk that keeps ahead of
// them (render/relay.h).
#include "render/trace_row.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "raytrace/outline.h"
#include "raytrace/random.h"
#include "render/places.h"
#include "render/pool.h"
#include "render/relay.h"
#include "render/span.h"
#include "render/walk.h"

// A row traced on several threads is cut into this many pieces per thread.
static const int RAY_ROW_PIECES_PER_THREAD = 8;

// 1 when prep was made for job's scene, camera and eye and this width.
static bool rayPrepFits(const RayImagePrep *prep, const RenderRow *job, int width) {
    return prep && prep->scene == job->scene && prep->camera == job->camera &&
           prep->eye.x == job->eye.x && prep->eye.y == job->eye.y && prep->eye.z == job->eye.z &&
           prep->width == width;
}

// Traces row y; false when it was stopped, the calling thread's generator then back at its
// state before the row.
static bool rayTraceRowWith(const RenderRow *job, Image *img, int y, Color *colors, int threads,
                            const RayCover *cover, const Vector *columns) {
    int width = img->width;
    RayRowCover rowCover;
    rayCoverRow(cover, y, width, &rowCover);
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    if (threads == 1) {
        bool done = rayTraceSpan(job, img, y, 0, width, colors, &rowCover, columns);
        rayHandInQueries();
        if (!done)
            sequence->state = start;
        return done;
    }
    // Contiguous pieces, handed out in turn to whichever thread is free (pixels differ in
    // cost, so halves would leave one thread waiting); each piece draws from its own copy of
    // the sequence, set to the place of its first pixel (32 draws per pixel before it, or
    // with the gather the walk's count), and the caller's generator then skips the whole row.
    const int pieces = std::min(width, threads * RAY_ROW_PIECES_PER_THREAD);
    if (raySequenceOf(job) == RAY_SEQUENCE_ORDER) {
        // Gathers that nest: the pieces are placed by a walk that keeps ahead of them.
        // The pieces are walked in order on one thread: the row's gathers once the last is.
        uint64_t gathers = 0;
        auto walkPiece = [&](int k, uint32_t state, uint32_t *after) {
            if (!rayWalkFor(job, y, (int)((long)width * k / pieces),
                            (int)((long)width * (k + 1) / pieces), state, after, &gathers))
                return false;
            if (k == pieces - 1)
                rayTellRowWalked(job, y, gathers);
            return true;
        };
        auto tracePiece = [&](int k) {
            return rayTraceSpan(job, img, y, (int)((long)width * k / pieces),
                                (int)((long)width * (k + 1) / pieces), colors, &rowCover, columns);
        };
        std::vector<int> all((size_t)pieces);
        for (int k = 0; k < pieces; k++)
            all[(size_t)k] = k;
        uint32_t end = 0;
        if (!rayRunWalked(threads, pieces, start, all, walkPiece, tracePiece, &end))
            return false;
        sequence->state = end;
        return true;
    }
    uint32_t pieceStart[RAY_MAX_THREADS * RAY_ROW_PIECES_PER_THREAD + 1];
    if (!rayFindPieceStarts(job, width, y, pieces, start, pieceStart))
        return false;
    std::atomic<int> nextPiece{0};
    std::atomic<bool> stopped{false};
    auto work = [&](int) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int k = nextPiece++; k < pieces && !stopped; k = nextPiece++) {
            int x0 = (int)((long)width * k / pieces);
            int x1 = (int)((long)width * (k + 1) / pieces);
            own.state = pieceStart[k];
            if (!rayTraceSpan(job, img, y, x0, x1, colors, &rowCover, columns))
                stopped = true;
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    if (stopped)
        return false;
    sequence->state = pieceStart[pieces];
    return true;
}

int rayTraceRow(const RenderRow *job, Image *img, int y, Color *colors, const RayImagePrep *prep) {
    int width, height;
    imgGetSize(img, &width, &height);
    if (y < 0 || y >= height)
        return 1;
    rayGlobalIllumination = job->gi;
    int threads = rayTraceThreads(job, width);
    // Without a fitting preparation, the row's own (without memory for that, every pixel is
    // traced: the same bits).
    RayImagePrep *own = nullptr;
    if (!rayPrepFits(prep, job, width))
        prep = own = rayPrepareImage(job, width);
    bool done = rayTraceRowWith(job, img, y, colors, threads, prep ? &prep->cover : nullptr,
                                prep ? prep->columns : nullptr);
    rayReleaseImage(own);
    return done ? 1 : 0;
}
