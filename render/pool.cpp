// render/pool.cpp: the worker threads that share out the parts of a trace.
#include "render/pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

// The pool: worker threads kept for the whole run and woken for each parallel step: starting
// threads for every row (the desktop app traces one row per idle step) would cost a noticeable
// share of the row. Made on first use (or by rayStartThreads) and never released.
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
    std::atomic<bool> spin{true};    // the workers and the caller fit on the processors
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

void rayParkThreads() { rayThePool()->parked.store(true, std::memory_order_relaxed); }

void rayRunParts(int n, void (*run)(void *work, int part), void *work) {
    RayPool *pool = rayThePool();
    std::lock_guard<std::mutex> one(pool->callers);
    std::unique_lock<std::mutex> held(pool->lock);
    rayPoolGrow(pool, n);
    pool->parked.store(false, std::memory_order_relaxed);
    pool->run = run;
    pool->work = work;
    pool->parts = n;
    pool->next = 1;
    pool->unfinished = n - 1;
    pool->busy.store(n > 1, std::memory_order_release);
    pool->available.store(n > 1, std::memory_order_release);
    pool->wake.notify_all();
    held.unlock();
    run(work, 0);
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
