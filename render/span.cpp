// render/span.cpp: the pixel loop: pixels x0..x1-1 of one row, one ray through each pixel's
// corner or 16 jittered samples, drawing from the calling thread's generator; with the image's
// preparation that all the rows then read (the outlines and the rays' column parts) and the count
// of the rays traced. Every way of sharing a trace among threads traces its rows and pieces of
// rows through rayTraceSpan.
#include "render/span.h"

#include <atomic>
#include <cstring>
#include <new>

#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"

std::atomic<uint64_t> rayRaysTotal{0};

uint64_t rayCountRays() {
    rayHandInQueries();
    return rayRaysTotal.load();
}

RayImagePrep *rayPrepareImage(const RenderRow *job, int width) {
    RayImagePrep *prep = new (std::nothrow) RayImagePrep;
    if (!prep)
        return nullptr;
    prep->scene = job->scene;
    prep->camera = job->camera;
    prep->eye = job->eye;
    prep->width = width;
    rayFindCover(job->scene, job->camera, job->eye, &prep->cover);
    prep->columns = width > 0 ? new (std::nothrow) Vector[(size_t)width] : nullptr;
    if (prep->columns)
        for (int x = 0; x < width; x++)
            prep->columns[x] = camColumnPoint(job->camera, x);
    return prep;
}

void rayReleaseImage(RayImagePrep *prep) {
    if (!prep)
        return;
    delete[] prep->columns;
    delete prep;
}

// Most candidates a primary ray is tested against one by one; with more, the hierarchy's
// walk is the cheaper way to the same answer.
static const int RAY_MAX_CANDIDATES = 16;

// The colour of the primary ray along direction, whose hit can only be one of the count
// hierarchy entries listed (count < 0: not known).
static Color rayTracePrimary(const RenderRow *job, Vector direction, const int *entries, int count,
                             int gi) {
    if (count < 0 || count > RAY_MAX_CANDIDATES)
        return rayTrace(job->scene, job->eye, direction, 0, gi);
    Object *object = nullptr;
    double t = sceAccelNearestHitAmong(job->scene, job->eye, direction, entries, count, &object);
    sceCountQueries(1);
    if (t == SCE_NO_HIT)
        return rayBackground(job->scene, job->eye, direction);
    return rayTraceHit(job->scene, job->eye, direction, t, object, 0, gi);
}

// Tells the progress hooks of job that pixels x0..x1-1 of row y are stored.
static inline void rayMarkStored(const RenderRow *job, RayCounter counter, int y, int x0, int x1) {
    if (job->rowStored)
        for (int x = x0; x < x1; x++)
            job->rowStored[x].store(y + 1, std::memory_order_release);
    if (counter.slot) {
        uint64_t n = (uint64_t)(x1 - x0);
        if (counter.own)
            counter.slot->store(counter.slot->load(std::memory_order_relaxed) + n,
                                std::memory_order_relaxed);
        else
            counter.slot->fetch_add(n, std::memory_order_relaxed);
    }
}

// Primary directions worked out ahead, at most.
static const int RAY_DIRECTION_BATCH = 32;

// Pixels x0..x1-1 of row y, drawing from the calling thread's generator. With a cover, a
// pixel outside it is known to see only the background: its colour is worked out as
// rayTrace would for a ray that hits nothing, without the query (the draws are the same).
// False when job->stop stopped it: the pixels from the one being traced on are not stored.
static bool rayTraceSpanWith(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors,
                             const RayRowCover *rowCover, const Vector *columns) {
    const Scene *scene = job->scene;
    const Camera *cam = job->camera;
    const int gi = job->gi;
    const RaySpan *spans = rowCover->spans;
    const int(*runs)[2] = rowCover->runs;
    const int spanCount = rowCover->spanCount, runCount = rowCover->runCount;
    int run = 0;
    // The entries whose spans hold the current pixel (the candidates for its primary rays),
    // with the ends of those spans; count < 0 without a cover.
    int candidates[SCE_MAX_OBJECTS], candidateEnds[SCE_MAX_OBJECTS];
    int candidateCount = spanCount < 0 ? -1 : 0, nextSpan = 0;
    // The background of a ray that hits nothing does not depend on its direction here.
    const bool plainBackground = !scene->backgroundImage || !scene->camera;
    uint64_t settled = 0;
    const Vector rowOffset = camRowOffset(cam, y);
    Vector directions[RAY_DIRECTION_BATCH];
    int directionsStart = 0, directionsEnd = x0;
    const RayCounter counter = rayCounterFor(job->counted);
    // A pixel whose rays all miss then gets one colour and one set of bytes throughout the
    // span: worked out (as below) for the first such pixel, copied to the others.
    bool missKnown = false;
    Color missColor{0.0, 0.0, 0.0};
    unsigned char missBytes[3] = {0, 0, 0};
    for (int x = x0; x < x1; x++) {
        bool traced = true;
        if (runCount >= 0) {
            while (run < runCount && runs[run][1] < x)
                run++;
            traced = run < runCount && runs[run][0] <= x;
        }
        if (!traced && plainBackground) {
            // The pixels up to the next run at once: one colour, the same bytes.
            int gapEnd = run < runCount && runs[run][0] < x1 ? runs[run][0] : x1;
            unsigned char *bytes = img->pixels + 3 * ((size_t)y * img->width + (size_t)x);
            if (!missKnown) {
                Color c{0.0, 0.0, 0.0};
                if (!job->distributed) {
                    missColor = clrAddClamped(c, scene->background);
                } else {
                    Color s{0.0, 0.0, 0.0};
                    for (int k = 0; k < 16; k++)
                        s = clrAdd(s, scene->background);
                    missColor = clrAddClamped(clrScale(0.0625, s), c);
                }
                imgSetPixel(img, x, y, missColor.r, missColor.g, missColor.b);
                std::memcpy(missBytes, bytes, 3);
                missKnown = true;
            }
            for (int k = x; k < gapEnd; k++, bytes += 3)
                std::memcpy(bytes, missBytes, 3);
            int count = gapEnd - x;
            // The jitter draws all the same: the generator jumps past them.
            if (job->distributed) {
                RayRandom *random = rayCurrentRandom();
                random->state = rayRandomJump(random->state, (uint64_t)count * RAY_DRAWS_PER_PIXEL);
            }
            settled += (uint64_t)count * (job->distributed ? 16 : 1);
            if (colors)
                for (int k = x; k < gapEnd; k++)
                    colors[k] = missColor;
            rayMarkStored(job, counter, y, x, gapEnd);
            x = gapEnd - 1;
            continue;
        }
        if (traced && candidateCount >= 0) {
            // Spans that start by x join, those that ended before it leave.
            while (nextSpan < spanCount && spans[nextSpan].a <= x) {
                candidates[candidateCount] = spans[nextSpan].entry;
                candidateEnds[candidateCount++] = spans[nextSpan++].b;
            }
            for (int i = 0; i < candidateCount;) {
                if (candidateEnds[i] < x) {
                    candidateCount--;
                    candidates[i] = candidates[candidateCount];
                    candidateEnds[i] = candidateEnds[candidateCount];
                } else {
                    i++;
                }
            }
        }
        Color c{0.0, 0.0, 0.0};
        Color p;
        if (!job->distributed) {
            // One ray through the pixel's corner.
            Color r;
            if (traced) {
                Vector direction;
                if (columns) {
                    // The directions of the run's next pixels together: their square roots
                    // and divisions overlap instead of each waiting for the last.
                    if (x >= directionsEnd) {
                        int end = runCount >= 0 && runs[run][1] < x1 ? runs[run][1] + 1 : x1;
                        end = end - x > RAY_DIRECTION_BATCH ? x + RAY_DIRECTION_BATCH : end;
                        for (int k = x; k < end; k++)
                            directions[k - x] = camPixelRayFrom(cam, columns[k], rowOffset);
                        directionsStart = x, directionsEnd = end;
                    }
                    direction = directions[x - directionsStart];
                } else {
                    direction = camPixelRay(cam, x, y);
                }
                r = rayTracePrimary(job, direction, candidates, candidateCount, gi);
            } else {
                r = plainBackground ? scene->background
                                    : rayBackground(scene, job->eye, camPixelRay(cam, x, y));
                settled++;
            }
            p = clrAddClamped(c, r);
        } else {
            // Rows of sub-cells outside, columns inside; r1 then r2; unclamped sum.
            Color s{0.0, 0.0, 0.0};
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    int r1 = rayRand();
                    int r2 = rayRand();
                    Color r;
                    if (traced) {
                        Vector direction = rayJitteredDirection(cam, x, y, sx, sy, r1, r2);
                        r = rayTracePrimary(job, direction, candidates, candidateCount, gi);
                    } else {
                        r = plainBackground
                                ? scene->background
                                : rayBackground(scene, job->eye,
                                                rayJitteredDirection(cam, x, y, sx, sy, r1, r2));
                        settled++;
                    }
                    s = clrAdd(s, r);
                }
            }
            p = clrScale(0.0625, s);
            p = clrAddClamped(p, c);
        }
        // A colour worked out while the trace was being stopped may be cut short: not stored.
        if (rayStopRequested()) {
            sceCountQueries(settled);
            return false;
        }
        // Stored as bytes; the caller draws the unquantised colour.
        imgSetPixel(img, x, y, p.r, p.g, p.b);
        if (colors)
            colors[x] = p;
        rayMarkStored(job, counter, y, x, x + 1);
    }
    sceCountQueries(settled);
    return true;
}

// rayTraceSpanWith under job's stop flag (the calling thread's while it runs).
bool rayTraceSpan(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors,
                  const RayRowCover *rowCover, const Vector *columns) {
    const std::atomic<int> *previous = rayStopFlag;
    std::atomic<uint64_t> *previousCounter = rayGatherCounter;
    rayStopFlag = job->stop;
    rayGatherCounter = job->gauge ? &job->gauge->gathersTraced : nullptr;
    rayGlobalIllumination = job->gi;
    bool done = rayTraceSpanWith(job, img, y, x0, x1, colors, rowCover, columns);
    rayStopFlag = previous;
    rayGatherCounter = previousCounter;
    return done;
}
