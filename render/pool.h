// render/pool.h: the worker threads that trace the parts of a picture side by side. They
// are started once and kept for the rest of the process; one parallel step runs at a time.
#pragma once

// Most threads a step uses; larger requests are cut to this.
constexpr int RAY_MAX_THREADS = 64;

// The processors this process may run on (its affinity set where the system tells it, else
// the machine's count): the number of threads a trace uses by default.
int rayProcessorCount();

// threads cut to 1..RAY_MAX_THREADS, and to no more than the `parts` there are to share.
inline int rayClampThreads(int threads, int parts) {
    if (threads > RAY_MAX_THREADS)
        threads = RAY_MAX_THREADS;
    if (threads > parts)
        threads = parts;
    return threads < 1 ? 1 : threads;
}

// Starts the worker threads that a trace on `threads` threads needs, ahead of the trace, so
// that their start overlaps the caller's own work (loading the scene); the steps start any
// that are missing themselves. Workers stay for the rest of the process.
void rayStartThreads(int threads);

// Runs run(work, k) for k = 0..n-1: k = 0 on the calling thread, the others on the workers;
// parts no worker has taken (a thread that could not be started) run on the calling thread
// too. Returns when every part has finished. One step at a time: concurrent callers wait.
void rayRunParts(int n, void (*run)(void *work, int part), void *work);

// rayRunParts with a callable work(k).
template <typename Work> void rayRunParallel(int n, Work &work) {
    rayRunParts(
        n, [](void *w, int k) { (*(Work *)w)(k); }, &work);
}

// No further step is expected soon (a whole image is done): the workers stop spinning and
// sleep until the next step.
void rayParkThreads();
