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
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <new>
#include <thread>

#include "raytrace/accel.h"
#include "raytrace/intersect.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"

// Draws per pixel of a distributed trace: r1 and r2 for each of the 16 samples.
static const uint64_t RAY_DRAWS_PER_PIXEL = 32;
// 2^-17: a draw 0..32767 as a jitter in [0, 0.25).
static const double RAY_JITTER_SCALE = 7.62939453125e-06;

// Queries handed in by finished threads (rayCountRays adds the caller's own).
static std::atomic<uint64_t> rayRaysTotal{0};

static void rayHandInQueries() { rayRaysTotal += sceTakeQueryCount(); }

uint64_t rayCountRays() {
    rayHandInQueries();
    return rayRaysTotal.load();
}

// Draws of one gather: two per hemisphere sample.
static const uint64_t RAY_DRAWS_PER_GATHER = 2 * (uint64_t)RAY_GATHER_SAMPLES;

// Sample (sx, sy) of pixel (x, y) in a distributed trace, jittered by the draws r1 and r2.
static Vector rayJitteredDirection(const Camera *cam, int x, int y, int sx, int sy, int r1,
                                   int r2) {
    double dy = 0.25 * sy;
    double dx = 0.25 * sx;
    double px = x + dx + r1 * RAY_JITTER_SCALE;
    double py = y + dy + r2 * RAY_JITTER_SCALE;
    return camPixelRay(cam, px, py);
}

int rayGathersAreFixed(const Scene *scene) {
    // The conditions under which rayShade traces a mirror or a refracted ray, negated.
    for (int i = 0; i < sceGetObjectCount(scene); i++) {
        const Material *m = sceGetMaterial(scene, objGetMaterial(sceGetObject(scene, i)));
        if (mtlGetReflection(m) != 0.0 || mtlGetOpacity(m) < 1.0)
            return 0;
    }
    return 1;
}

// Walks pixels x0..x1-1 of row y as a gather trace of a scene with fixed gathers consumes
// the sequence: the jitter draws, and for each primary ray one nearest-hit query whose hit
// stands for one gather's draws. Returns the state after the span, starting from state.
static uint32_t rayGatherWalk(const RenderRow *job, int y, int x0, int x1, uint32_t state) {
    RayRandom own{state};
    RayRandom *previous = rayCurrentRandom();
    rayUseRandom(&own);
    for (int x = x0; x < x1; x++) {
        for (int k = 0; k < (job->distributed ? 16 : 1); k++) {
            Vector direction;
            if (job->distributed) {
                int r1 = rayRand();
                int r2 = rayRand();
                direction = rayJitteredDirection(job->camera, x, y, k % 4, k / 4, r1, r2);
            } else {
                direction = camPixelRay(job->camera, x, y);
            }
            Object *hit = nullptr;
            if (sceNearestHit(job->scene, job->eye, direction, &hit) != SCE_NO_HIT)
                own.state = rayRandomJump(own.state, RAY_DRAWS_PER_GATHER);
        }
    }
    rayUseRandom(previous);
    return own.state;
}

// Where primary rays can hit something: the objects' shapes on the image (from the object
// hierarchy, sceAccelImageShapes); count < 0 when that is not known, and every pixel is
// traced.
struct RayCover {
    int count;
    SceImageShape shapes[SCE_MAX_OBJECTS];
};

static void rayFindCover(const RenderRow *job, RayCover *cover) {
    cover->count = sceAccelImageShapes(job->scene, job->camera, job->eye, cover->shapes);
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
    rayFindCover(job, &prep->cover);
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

// The x-range [*lo, *hi] of a shape's polygon within the band ylo <= y <= yhi; false when
// the band misses it.
static bool rayShapeBand(const SceImageShape &shape, double ylo, double yhi, double *lo,
                         double *hi) {
    double a = HUGE_VAL, b = -HUGE_VAL;
    for (int e = 0; e < shape.corners; e++) {
        int f = e + 1 == shape.corners ? 0 : e + 1;
        double x0 = shape.x[e], y0 = shape.y[e], x1 = shape.x[f], y1 = shape.y[f];
        if (y0 > y1)
            std::swap(x0, x1), std::swap(y0, y1);
        if (y1 < ylo || y0 > yhi)
            continue;
        // The edge clipped to the band; both ends' x.
        double dy = y1 - y0;
        double xa = y0 >= ylo || dy <= 0.0 ? x0 : x0 + (x1 - x0) * ((ylo - y0) / dy);
        double xb = y1 <= yhi || dy <= 0.0 ? x1 : x0 + (x1 - x0) * ((yhi - y0) / dy);
        a = std::fmin(a, std::fmin(xa, xb));
        b = std::fmax(b, std::fmax(xa, xb));
    }
    *lo = a, *hi = b;
    return a <= b;
}

// The pixels x = a..b of a row whose squares [x, x + 1] x [y, y + 1] meet the shape of
// hierarchy entry `entry`: no primary ray through any other pixel of the row hits it.
struct RaySpan {
    int a, b, entry;
};

// The spans of row y within pixels x0..x1-1, in order of their start; returns their number.
static int rayCoveredSpans(const RayCover *cover, int y, int x0, int x1, RaySpan *spans) {
    int n = 0;
    for (int i = 0; i < cover->count; i++) {
        const SceImageShape &shape = cover->shapes[i];
        const double *r = shape.rect;
        if (!(y + 1.0 >= r[2] && y <= r[3]))
            continue;
        double left = r[0], right = r[1];
        if (shape.corners > 0) {
            // The polygon widened by the margin: its part in the band around the row.
            double m = shape.margin;
            if (!rayShapeBand(shape, y - m, y + 1.0 + m, &left, &right))
                continue;
            left -= m, right += m;
        }
        double lo = std::ceil(left - 1.0), hi = std::floor(right);
        lo = lo < x0 ? x0 : lo;
        hi = hi > x1 - 1 ? x1 - 1 : hi;
        if (!(lo <= hi))
            continue;
        // Insert in order of the span's start.
        RaySpan span{(int)lo, (int)hi, i};
        int j = n++;
        while (j > 0 && spans[j - 1].a > span.a) {
            spans[j] = spans[j - 1];
            j--;
        }
        spans[j] = span;
    }
    return n;
}

// The spans (in order of their start) merged into runs of pixels; returns their number.
static int rayMergeSpans(const RaySpan *spans, int n, int (*runs)[2]) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        if (m > 0 && spans[i].a <= runs[m - 1][1] + 1) {
            if (spans[i].b > runs[m - 1][1])
                runs[m - 1][1] = spans[i].b;
        } else {
            runs[m][0] = spans[i].a, runs[m][1] = spans[i].b, m++;
        }
    }
    return m;
}

// Row y's part of the cover: the spans of the shapes meeting it, in order of their start, and
// their merged runs; counts of -1 without a cover (every pixel is traced).
struct RayRowCover {
    int spanCount, runCount;
    RaySpan spans[SCE_MAX_OBJECTS];
    int runs[SCE_MAX_OBJECTS][2];
};

static void rayCoverRow(const RayCover *cover, int y, int width, RayRowCover *row) {
    row->spanCount = row->runCount = -1;
    if (cover && cover->count >= 0) {
        row->spanCount = rayCoveredSpans(cover, y, 0, width, row->spans);
        row->runCount = rayMergeSpans(row->spans, row->spanCount, row->runs);
    }
}

// Most candidates a primary ray is tested against one by one; with more, the hierarchy's
// walk is the cheaper way to the same answer.
static const int RAY_MAX_CANDIDATES = 16;

// The colour of the primary ray along direction, whose hit can only be one of the count
// hierarchy entries listed (count < 0: not known).
static Color rayTracePrimary(const RenderRow *job, Vector direction, const int *entries,
                             int count, int gi) {
    if (count < 0 || count > RAY_MAX_CANDIDATES)
        return rayTrace(job->scene, job->eye, direction, 0, gi);
    Object *object = nullptr;
    double t = sceAccelNearestHitAmong(job->scene, job->eye, direction, entries, count, &object);
    sceCountQueries(1);
    if (t == SCE_NO_HIT)
        return rayBackground(job->scene, job->eye, direction);
    return rayTraceHit(job->scene, job->eye, direction, t, object, 0, gi);
}

// A row traced on several threads is cut into this many pieces per thread.
static const int RAY_ROW_PIECES_PER_THREAD = 8;

// Primary directions worked out ahead, at most.
static const int RAY_DIRECTION_BATCH = 32;

// Pixels x0..x1-1 of row y, drawing from the calling thread's generator. With a cover, a
// pixel outside it is known to see only the background: its colour is worked out as
// rayTrace would for a ray that hits nothing, without the query (the draws are the same).
static void rayTraceSpan(const RenderRow *job, Image *img, int y, int x0, int x1, Color *colors,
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
        // 1.
        Color c{0.0, 0.0, 0.0};
        Color p;
        if (!job->distributed) {
            // 2. One ray through the pixel's corner.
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
            // 3. Rows of sub-cells outside, columns inside; r1 then r2; unclamped sum.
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
        // 4.
        imgSetPixel(img, x, y, p.r, p.g, p.b);
        if (colors)
            colors[x] = p;
    }
    sceCountQueries(settled);
}

// Worker threads kept for the whole run and woken for each parallel step: starting threads
// for every row (the desktop app traces one row per idle step) would cost a noticeable share
// of the row. Made on first use (or by rayStartThreads) and never released.
//
// Waking a sleeping thread can take from a few microseconds to milliseconds (longer still
// when its processor has gone idle under a hypervisor), which is a large share of a short
// trace. So a worker with nothing to do, and a caller waiting for the last part, first spin
// for up to RAY_SPIN_SECONDS watching an atomic flag, and only then sleep on the condition.
// They spin only while the pool has no more threads than the process has processors: a
// spinning thread must not hold a processor that a working one is waiting for.
struct RayPool {
    std::mutex callers; // one parallel step at a time
    std::mutex lock;    // guards the fields below
    std::condition_variable wake, finished;
    int threads = 0;    // workers started so far
    int parts = 0;      // parts of the current step (0: none)
    int next = 0;       // next part to hand out
    int unfinished = 0; // parts 1..parts-1 not finished yet
    void (*run)(void *work, int part) = nullptr;
    void *work = nullptr;
    // Mirrors of next < parts and unfinished > 0 that the spinning threads read unlocked.
    std::atomic<bool> available{false}, busy{false};
    std::atomic<bool> spin{true}; // the workers and the caller fit on the processors
    std::atomic<bool> parked{false}; // no step expected soon: sleep at once
};

static const double RAY_SPIN_SECONDS = 0.002;

static RayPool *rayThePool() {
    static RayPool *pool = new RayPool;
    return pool;
}

// Spins until flag reads `until` or the spin time is over (at once when the pool does not
// spin); true when it does.
static bool raySpinFor(const RayPool *pool, const std::atomic<bool> &flag, bool until) {
    if (!pool->spin.load(std::memory_order_relaxed))
        return flag.load(std::memory_order_acquire) == until;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(RAY_SPIN_SECONDS);
    for (int i = 1;; i++) {
        if (flag.load(std::memory_order_acquire) == until)
            return true;
        if (pool->parked.load(std::memory_order_relaxed))
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= end)
            return false;
    }
}

// Takes the next part of the current step, if any, and runs it; false when none is left.
static bool rayPoolTakePart(RayPool *pool, std::unique_lock<std::mutex> &held) {
    if (pool->next >= pool->parts)
        return false;
    int k = pool->next++;
    if (pool->next >= pool->parts)
        pool->available.store(false, std::memory_order_release);
    void (*run)(void *, int) = pool->run;
    void *work = pool->work;
    held.unlock();
    run(work, k);
    held.lock();
    if (--pool->unfinished == 0) {
        pool->busy.store(false, std::memory_order_release);
        pool->finished.notify_all();
    }
    return true;
}

static void rayPoolWorker(RayPool *pool) {
    std::unique_lock<std::mutex> held(pool->lock);
    for (;;) {
        if (rayPoolTakePart(pool, held))
            continue;
        held.unlock();
        raySpinFor(pool, pool->available, true);
        held.lock();
        pool->wake.wait(held, [pool] { return pool->next < pool->parts; });
    }
}

int rayProcessorCount() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
#endif
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? (int)cores : 1;
}

// What a worker starts with.
struct RayWorkerStart {
    RayPool *pool;
    bool placed; // started on one chosen processor: the whole set follows
#ifdef __linux__
    cpu_set_t allowed; // the processors the process may run on
#endif
};

static void *rayPoolWorkerMain(void *arg) {
    RayWorkerStart start = *(RayWorkerStart *)arg;
    delete (RayWorkerStart *)arg;
#ifdef __linux__
    // Started on a processor of its own (rayPoolSpawn); from here on the scheduler may move it.
    if (start.placed)
        pthread_setaffinity_np(pthread_self(), sizeof start.allowed, &start.allowed);
#endif
    rayPoolWorker(start.pool);
    return nullptr;
}

// Starts one more worker; false when it could not be started. On Linux the worker starts on
// another processor than the caller's (the next allowed ones in turn) and then lets the
// scheduler move it freely: left to itself, the scheduler here often starts it beside the
// caller and moves it only milliseconds later, a large share of a short trace.
static bool rayPoolSpawn(RayPool *pool) {
    RayWorkerStart *start = new (std::nothrow) RayWorkerStart;
    if (!start)
        return false;
    start->pool = pool;
    start->placed = false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return false;
    }
#ifdef __linux__
    int here = sched_getcpu();
    if (here >= 0 && sched_getaffinity(0, sizeof start->allowed, &start->allowed) == 0 &&
        CPU_COUNT(&start->allowed) > 1) {
        // The (threads + 1)-th allowed processor after this one, round the set.
        int target = here, steps = pool->threads % (CPU_COUNT(&start->allowed) - 1) + 1;
        while (steps > 0) {
            target = (target + 1) % CPU_SETSIZE;
            if (target != here && CPU_ISSET(target, &start->allowed))
                steps--;
        }
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(target, &first);
        start->placed = pthread_attr_setaffinity_np(&attr, sizeof first, &first) == 0;
    }
#endif
    pthread_t thread;
    int failed = pthread_create(&thread, &attr, rayPoolWorkerMain, start);
    pthread_attr_destroy(&attr);
    if (failed && start->placed) {
        start->placed = false;
        failed = pthread_create(&thread, nullptr, rayPoolWorkerMain, start);
    }
    if (failed) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

// Starts workers until the pool has n - 1 of them (as many as could be started); call with
// pool->lock held.
static void rayPoolGrow(RayPool *pool, int n) {
    if (pool->threads >= n - 1)
        return;
    while (pool->threads < n - 1 && rayPoolSpawn(pool))
        pool->threads++;
    pool->spin.store(pool->threads < rayProcessorCount(), std::memory_order_relaxed);
}

void rayStartThreads(int threads) {
    if (threads > RAY_MAX_THREADS)
        threads = RAY_MAX_THREADS;
    RayPool *pool = rayThePool();
    std::lock_guard<std::mutex> held(pool->lock);
    pool->parked.store(false, std::memory_order_relaxed);
    rayPoolGrow(pool, threads);
}

// After a whole image no further step is expected soon: the workers stop spinning.
static void rayParkThreads() { rayThePool()->parked.store(true, std::memory_order_relaxed); }

template <typename Work> static void rayRunPart(void *work, int k) { (*(Work *)work)(k); }

// Runs work(k) for k = 0..n-1: k = 0 on the calling thread, the others on the pool's
// workers; parts no worker has taken (a thread that could not be started) run on the calling
// thread too. Returns when every part has finished.
template <typename Work> static void rayRunParallel(int n, Work &work) {
    RayPool *pool = rayThePool();
    std::lock_guard<std::mutex> one(pool->callers);
    std::unique_lock<std::mutex> held(pool->lock);
    rayPoolGrow(pool, n);
    pool->parked.store(false, std::memory_order_relaxed);
    pool->run = rayRunPart<Work>;
    pool->work = &work;
    pool->parts = n;
    pool->next = 1;
    pool->unfinished = n - 1;
    pool->busy.store(n > 1, std::memory_order_release);
    pool->available.store(n > 1, std::memory_order_release);
    pool->wake.notify_all();
    held.unlock();
    work(0);
    held.lock();
    while (rayPoolTakePart(pool, held)) {
    }
    if (pool->unfinished > 0) {
        held.unlock();
        raySpinFor(pool, pool->busy, false);
        held.lock();
    }
    pool->finished.wait(held, [pool] { return pool->unfinished == 0; });
    pool->parts = pool->next = 0;
}

static int rayClampThreads(int threads, int parts) {
    if (threads > RAY_MAX_THREADS)
        threads = RAY_MAX_THREADS;
    if (threads > parts)
        threads = parts;
    return threads < 1 ? 1 : threads;
}

// The threads a trace of `parts` rows or pixels uses: the gather of a scene whose gathers
// do not draw a fixed amount keeps the sequence on one thread.
static int rayTraceThreads(const RenderRow *job, int parts) {
    if (job->gi && !rayGathersAreFixed(job->scene))
        return 1;
    return rayClampThreads(job->threads, parts);
}

int rayImageThreads(const RenderRow *job, int height) { return rayTraceThreads(job, height); }

static void rayTraceRowWith(const RenderRow *job, Image *img, int y, Color *colors,
                            int threads, const RayCover *cover, const Vector *columns) {
    int width = img->width;
    RayRowCover rowCover;
    rayCoverRow(cover, y, width, &rowCover);
    if (threads == 1) {
        rayTraceSpan(job, img, y, 0, width, colors, &rowCover, columns);
        rayHandInQueries();
        return;
    }
    // Contiguous pieces, handed out in turn to whichever thread is free (pixels differ in
    // cost, so halves would leave one thread waiting); each piece draws from its own copy of
    // the sequence, set to the place of its first pixel (32 draws per pixel before it, or
    // with the gather the walk's count), and the caller's generator then skips the whole row.
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    const int pieces = std::min(width, threads * RAY_ROW_PIECES_PER_THREAD);
    uint32_t pieceStart[RAY_MAX_THREADS * RAY_ROW_PIECES_PER_THREAD + 1];
    for (int k = 0; k <= pieces; k++) {
        int x0 = (int)((long)width * k / pieces);
        if (!job->gi)
            pieceStart[k] =
                job->distributed ? rayRandomJump(start, (uint64_t)x0 * RAY_DRAWS_PER_PIXEL) : start;
        else
            pieceStart[k] = k == 0 ? start
                                   : rayGatherWalk(job, y, (int)((long)width * (k - 1) / pieces),
                                                   x0, pieceStart[k - 1]);
    }
    std::atomic<int> nextPiece{0};
    auto work = [&](int) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int k = nextPiece++; k < pieces; k = nextPiece++) {
            int x0 = (int)((long)width * k / pieces);
            int x1 = (int)((long)width * (k + 1) / pieces);
            own.state = pieceStart[k];
            rayTraceSpan(job, img, y, x0, x1, colors, &rowCover, columns);
        }
        rayUseRandom(previous);
        rayHandInQueries();
    };
    rayRunParallel(threads, work);
    sequence->state = pieceStart[pieces];
}

void rayTraceRow(const RenderRow *job, Image *img, int y, Color *colors,
                 const RayImagePrep *prep) {
    int width, height;
    imgGetSize(img, &width, &height);
    if (y < 0 || y >= height)
        return;
    rayGlobalIllumination = job->gi;
    int threads = rayTraceThreads(job, width);
    // Without a fitting preparation, the row's own (without memory for that, every pixel is
    // traced: the same bits).
    RayImagePrep *own = nullptr;
    if (!rayPrepFits(prep, job, width))
        prep = own = rayPrepareImage(job, width);
    rayTraceRowWith(job, img, y, colors, threads, prep ? &prep->cover : nullptr,
                    prep ? prep->columns : nullptr);
    rayReleaseImage(own);
}

void rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context) {
    int width, height;
    imgGetSize(img, &width, &height);
    rayGlobalIllumination = job->gi;
    int threads = rayTraceThreads(job, height);
    // With the gather, each row's place in the sequence comes from a walk over the rows
    // before it (rowStart[height] is the state after the image).
    uint32_t *rowStart = nullptr;
    RayRandom *sequence = rayCurrentRandom();
    const uint32_t start = sequence->state;
    if (threads > 1 && job->gi) {
        rowStart = new (std::nothrow) uint32_t[(size_t)height + 1];
        if (rowStart) {
            rowStart[0] = start;
            for (int y = 0; y < height; y++)
                rowStart[y + 1] = rayGatherWalk(job, y, 0, width, rowStart[y]);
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
        for (int y = 0; y < height; y++) {
            RayRowCover rowCover;
            rayCoverRow(cover, y, width, &rowCover);
            rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns);
            if (progress)
                progress(context, y + 1, height);
        }
        rayHandInQueries();
        rayReleaseImage(prep);
        return;
    }
    // Rows handed out one at a time to whichever thread is free; each row's generator is
    // the sequence jumped by 32 draws for every pixel before it (or the walk's place). The
    // calling thread works too and reports the progress after each of its rows.
    std::atomic<int> nextRow{0}, rowsDone{0};
    auto work = [&](int k) {
        RayRandom *previous = rayCurrentRandom();
        RayRandom own{start};
        rayUseRandom(&own);
        for (int y = nextRow++; y < height; y = nextRow++) {
            own.state = rowStart ? rowStart[y]
                                 : rayRandomJump(start, (uint64_t)y * width * RAY_DRAWS_PER_PIXEL);
            RayRowCover rowCover;
            rayCoverRow(cover, y, width, &rowCover);
            rayTraceSpan(job, img, y, 0, width, nullptr, &rowCover, columns);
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
    if (rowStart)
        sequence->state = rowStart[height];
    else if (job->distributed)
        sequence->state = rayRandomJump(start, (uint64_t)height * width * RAY_DRAWS_PER_PIXEL);
    delete[] rowStart;
    if (progress)
        progress(context, height, height);
}
