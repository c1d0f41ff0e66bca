// raytrace/render.cpp: the pixel loop (one ray through the pixel's corner, or 16 jittered
// samples), a row at a time or the whole image, on one thread or several. Every pixel of a
// distributed trace draws exactly 32 numbers, so a thread can jump its own copy of the
// generator to the place of its first pixel and the pictures stay byte for byte those of
// a sequential trace. With the gather on, a pixel's draws depend on what its rays hit; in a
// scene where nothing reflects or transmits every gather draws exactly 1000 numbers, so a
// cheap walk over the primary rays (one nearest-hit query each, no shading) finds where each
// span of pixels starts in the sequence, and the spans are then traced in parallel.
#include "raytrace/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/hitlog.h"
#include "raytrace/outline.h"
#include "raytrace/pool.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"
#include "raytrace/walk.h"

// Draws per pixel of a distributed trace: r1 and r2 for each of the 16 samples.
static const uint64_t RAY_DRAWS_PER_PIXEL = 32;

// Queries handed in by finished threads (rayCountRays adds the caller's own).
static std::atomic<uint64_t> rayRaysTotal{0};

static void rayHandInQueries() { rayRaysTotal += sceTakeQueryCount(); }

uint64_t rayCountRays() {
    rayHandInQueries();
    return rayRaysTotal.load();
}

size_t rayHitLogBytes = RAY_HIT_LOG_BYTES;

// Draws of one gather: two per hemisphere sample.
static const uint64_t RAY_DRAWS_PER_GATHER = 2 * (uint64_t)RAY_GATHER_SAMPLES;

// The state after pixels x0..x1-1 of row y from state (rayWalkSpan under job's stop flag);
// false when the trace was stopped. gathers, when not null, has their gathers added.
static bool rayWalkFor(const RenderRow *job, int y, int x0, int x1, uint32_t state, uint32_t *after,
                       uint64_t *gathers = nullptr) {
    const std::atomic<int> *previous = rayStopFlag;
    rayStopFlag = job->stop;
    bool done = rayWalkSpan(job, y, x0, x1, state, after, gathers);
    rayStopFlag = previous;
    return done;
}

struct RayImagePrep {
    // What it was made for.
    const Scene *scene;
    const Camera *camera;
    Vector eye;
    int width;
    RayCover cover;
    Vector *columns; // the column part of pixel x's ray (camColumnPoint); null without memory
};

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

// 1 when prep was made for job's scene, camera and eye and this width.
static bool rayPrepFits(const RayImagePrep *prep, const RenderRow *job, int width) {
    return prep && prep->scene == job->scene && prep->camera == job->camera &&
           prep->eye.x == job->eye.x && prep->eye.y == job->eye.y && prep->eye.z == job->eye.z &&
           prep->width == width;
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

// The calling thread's counting slot in a RayPixelCount: a number handed out once per thread.
static std::atomic<int> rayCountSlotsTaken{0};
static thread_local int rayCountSlot = -1;

// Where the calling thread counts its pixels; own is false for the shared last slot.
struct RayCounter {
    std::atomic<uint64_t> *slot;
    bool own;
};

static RayCounter rayCounterFor(RayPixelCount *count) {
    if (!count)
        return RayCounter{nullptr, false};
    if (rayCountSlot < 0)
        rayCountSlot = rayCountSlotsTaken++;
    if (rayCountSlot < RAY_COUNT_SLOTS)
        return RayCounter{&count->slots[rayCountSlot].n, true};
    return RayCounter{&count->slots[RAY_COUNT_SLOTS].n, false};
}

uint64_t rayPixelsStored(const RayPixelCount *count) {
    uint64_t total = 0;
    for (const RayPixelCount::Slot &slot : count->slots)
        total += slot.n.load(std::memory_order_relaxed);
    return total;
}

void rayCountPixels(RayPixelCount *count, uint64_t n) {
    RayCounter counter = rayCounterFor(count);
    if (counter.slot)
        counter.slot->fetch_add(n, std::memory_order_relaxed);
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

// A row traced on several threads is cut into this many pieces per thread.
static const int RAY_ROW_PIECES_PER_THREAD = 8;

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
static bool rayTraceSpan(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors,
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

// 1 when job's stop flag is set.
static bool rayStopped(const RenderRow *job) {
    return job->stop && job->stop->load(std::memory_order_relaxed) != 0;
}

static int rayClampThreads(int threads, int parts) {
    if (threads > RAY_MAX_THREADS)
        threads = RAY_MAX_THREADS;
    if (threads > parts)
        threads = parts;
    return threads < 1 ? 1 : threads;
}

// The threads a trace of `parts` rows or pixels uses.
static int rayTraceThreads(const RenderRow *job, int parts) {
    return rayClampThreads(job->threads, parts);
}

int rayImageThreads(const RenderRow *job, int height) { return rayTraceThreads(job, height); }

// Units 0..count-1 of a trace (rows, or pieces of a row), each starting in the sequence where
// the one before ends, unit 0 at `start`, traced on `threads` threads while a walk finds where
// each starts: walk(u, state, &after) gives where unit u ends (false when stopped), trace(u)
// traces unit u drawing from the calling thread's generator (false when stopped). The units
// listed in `traced` (ascending) are traced, each as soon as its start is known. *end receives
// the state after the last unit. False when stopped.
// Two ways to share the work. Ahead: thread 0 walks every unit first and then traces too, so
// the whole walk is known early (the estimate of a long trace). Relay: each thread takes the
// next unit, walks it once the unit before is walked, hands its end on and traces it, the
// trace replaying the sample hits its own walk recorded (raytrace/hitlog.h), so that the walk
// costs the trace hardly anything.
template <typename Walk, typename Trace>
static bool rayRunWalked(int threads, int count, uint32_t start, const std::vector<int> &traced,
                         Walk &walk, Trace &trace, uint32_t *end, bool relay = false) {
    // place[u] is unit u's start once the walk has passed the units before it: known for
    // u < placed. A unit waits for its place; the walker tells the waiting ones as it goes.
    std::vector<uint32_t> place((size_t)count + 1, 0);
    place[0] = start;
    std::atomic<int> placed{1};
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable wake;
    auto tellAll = [&]() {
        std::lock_guard<std::mutex> hold(lock);
        wake.notify_all();
    };
    // Unit u's end is known: the units waiting for it may start.
    auto publish = [&](int u, uint32_t after) {
        place[(size_t)u + 1] = after;
        {
            std::lock_guard<std::mutex> hold(lock);
            placed.store(u + 2, std::memory_order_release);
        }
        wake.notify_all();
    };
    // Waits until unit u's start is known; false when the trace was stopped meanwhile.
    auto awaitPlace = [&](int u) {
        if (placed.load(std::memory_order_acquire) > u)
            return true;
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return stopped || placed.load(std::memory_order_acquire) > u; });
        return !stopped;
    };
    auto walkAll = [&]() {
        for (int u = 0; u < count; u++) {
            uint32_t after = 0;
            if (stopped || !walk(u, place[(size_t)u], &after)) {
                stopped = true;
                break;
            }
            publish(u, after);
        }
        if (stopped)
            tellAll();
    };
    // Relay: the units to trace marked, and the next unit to take.
    std::vector<unsigned char> tracedUnit(relay ? (size_t)count : 0, 0);
    for (int u : traced)
        if (relay && u < count)
            tracedUnit[(size_t)u] = 1;
    std::atomic<int> nextUnit{0};
    auto relayWork = [&]() {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        RayHitLog log;
        size_t bytes = rayHitLogBytes / (size_t)threads;
        log.limit = std::min(bytes, RAY_HIT_LOG_THREAD_BYTES) / sizeof(RayHitRecord);
        for (int u = nextUnit++; u < count && !stopped; u = nextUnit++) {
            if (!awaitPlace(u))
                break;
            const bool traceIt = tracedUnit[(size_t)u] != 0;
            log.clear();
            rayHitRecording = traceIt ? &log : nullptr;
            uint32_t after = 0;
            bool walked = walk(u, place[(size_t)u], &after);
            rayHitRecording = nullptr;
            if (!walked) {
                stopped = true;
                tellAll();
                break;
            }
            publish(u, after);
            if (!traceIt)
                continue;
            own.state = place[(size_t)u];
            rayHitReplaying = &log;
            bool traceDone = trace(u);
            rayHitReplaying = nullptr;
            if (!traceDone) {
                stopped = true;
                tellAll();
                break;
            }
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    auto work = [&](int k) {
        if (relay) {
            relayWork();
            return;
        }
        if (k == 0)
            walkAll();
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int i = next++; i < (int)traced.size() && !stopped; i = next++) {
            int u = traced[(size_t)i];
            if (!awaitPlace(u))
                break;
            own.state = place[(size_t)u];
            if (!trace(u)) {
                stopped = true;
                tellAll();
                break;
            }
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    if (stopped)
        return false;
    *end = place[(size_t)count];
    return true;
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
        uint64_t gathers = 0;
        auto walkPiece = [&](int k, uint32_t state, uint32_t *after) {
            bool walked = rayWalkFor(job, y, (int)((long)width * k / pieces),
                                     (int)((long)width * (k + 1) / pieces), state, after, &gathers);
            // The whole row walked: its gathers for the estimate.
            if (walked && k == pieces - 1 && job->gauge) {
                job->gauge->gathersWalked.fetch_add(gathers);
                job->gauge->rowsWalked.fetch_add(1);
            }
            return walked;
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
    for (int k = 0; k <= pieces; k++) {
        int x0 = (int)((long)width * k / pieces);
        if (!job->gi)
            pieceStart[k] =
                job->distributed ? rayRandomJump(start, (uint64_t)x0 * RAY_DRAWS_PER_PIXEL) : start;
        else if (k == 0)
            pieceStart[k] = start;
        else if (!rayWalkFor(job, y, (int)((long)width * (k - 1) / pieces), x0, pieceStart[k - 1],
                             &pieceStart[k]))
            return false;
    }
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
    if (job->gauge) {
        job->gauge->rowsTotal.store((int)list.size());
        job->gauge->rowsWalked.store(0);
        job->gauge->gathersWalked.store(0);
    }
    if (list.empty()) {
        if (endState)
            *endState = fromState;
        return 1;
    }
    // The walk goes through the last listed row (the state after it, and its gathers for the
    // estimate).
    const int walkEnd = list.back() + 1;
    std::vector<unsigned char> listed((size_t)height, 0);
    for (int y : list)
        listed[(size_t)y] = 1;
    RayImagePrep *prep = rayPrepareImage(job, width);
    const RayCover *cover = prep ? &prep->cover : nullptr;
    const Vector *columns = prep ? prep->columns : nullptr;
    // The walker's note of a listed row it has passed, for the estimate.
    auto tell = [&](int y, uint64_t gathers) {
        if (job->gauge && listed[(size_t)y]) {
            job->gauge->gathersWalked.fetch_add(gathers);
            job->gauge->rowsWalked.fetch_add(1);
        }
    };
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
        tell(from + u, gathers);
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

double rayEstimateSecondsLeft(const RayWalkGauge *gauge, double seconds) {
    uint64_t traced = gauge->gathersTraced.load(std::memory_order_relaxed);
    uint64_t walked = gauge->gathersWalked.load(std::memory_order_relaxed);
    int rows = gauge->rowsWalked.load(std::memory_order_relaxed);
    int total = gauge->rowsTotal.load(std::memory_order_relaxed);
    if (traced == 0 || rows <= 0 || total <= 0 || !(seconds > 0.0))
        return -1.0;
    // The rows not walked yet taken as the walked ones, on average.
    double all = (double)walked * (double)total / (double)rows;
    double left = all - (double)traced;
    return left > 0.0 ? seconds * left / (double)traced : 0.0;
}

void rayRoundLongWait(double seconds, int *amount, int *days) {
    double hours = seconds / 3600.0;
    *days = hours >= 47.5;
    double n = std::floor((*days ? hours / 24.0 : hours) + 0.5);
    *amount = n < 1.0 ? 1 : n > 1e6 ? 1000000 : (int)n;
}
