// app/trace.cpp: "RayTrace". The rows are traced on a thread of their own, one after the
// other through the row function brevan-render uses, so that the window answers at all
// times; FLTK's thread shows them as they come: the complete rows and the pixels of the row
// under way as they are stored, and a progress bar with the share done, the time spent and
// the time left. A trace can be stopped at once, in the middle of a row or of a gather.
//
// The picture and the use of the random sequence are those of tracing row after row on
// FLTK's thread: the trace thread draws from the process-wide generator in row order, reads
// the toggles afresh for every row, and a stopped row leaves the generator where the row
// started (rayTraceRow), as if the trace had been stopped between two rows.
//
// With "Iluminação Global", a scout thread beside the trace estimates the work of the rows
// to come from a sample of their pixels (render/estimate.h), which gives the time left from
// the first minute on; when that is more than about a minute, the scout then traces a draft of
// the whole picture (render/draft.h), shown dimmed above the exact rows until they replace
// it. Neither touches the trace's generator or its picture: a save writes the exact rows.
#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "app/flight_play.h"
#include "app/log.h"
#include "app/picture.h"
#include "app/state.h"
#include "app/texts.h"
#include "app/trace.h"
#include "app/window.h"
#include "render/draft.h"
#include "render/estimate.h"
#include "render/render.h"
#include "render/wait.h"

using AppClock = std::chrono::steady_clock;

// How often FLTK's thread looks at a running trace.
static const double APP_TRACE_TICK_SECONDS = 1.0 / 60.0;
// The canvas is brought up to date at most this often (and at once after the first row and
// after the last): redrawing and swapping the whole canvas is not free. Where drawing a
// frame is slow (a software OpenGL), frames are further apart: drawing takes at most about
// a tenth of the time.
static const double APP_TRACE_FRAME_SECONDS = 1.0 / 30.0;
static const double APP_TRACE_DRAW_SHARE = 0.1;
// The trace waits at most this long after its first row for the window to show it.
static const double APP_TRACE_FIRST_WAIT_SECONDS = 1.0;
// The progress bar changes at most this often, so that its figures can be read.
static const double APP_PROGRESS_SECONDS = 0.25;
// Beyond this the time left is said in words.
static const double APP_PROGRESS_PLAIN_SECONDS = 3600.0;
// A trace estimated to take longer than this shows a draft of the picture first (--draft-after).
static double appDraftAfterSeconds = 60.0;
// The share of the trace's time the estimate may take for its passes after the first.
static const double APP_ESTIMATE_SHARE = 0.01;

// One trace: what its thread works on (fixed when it starts) and what FLTK's thread knows
// about it. Only FLTK's thread starts, joins and forgets it.
struct AppTrace {
    std::thread thread;
    bool running = false; // a thread was started and has not been joined yet
    std::atomic<int> stop{0};
    std::atomic<int> finished{0}; // the thread is past its last row (or stopped)
    // For the thread.
    Scene *scene = nullptr;
    const Camera *camera = nullptr;
    Vector eye{0.0, 0.0, 0.0, 0.0};
    Image *image = nullptr;
    int width = 0, height = 0, threads = 1;
    RayImagePrep *prep = nullptr;
    // Entry x is y + 1 once pixel x of row y is stored (RenderRow::rowStored).
    std::unique_ptr<std::atomic<int>[]> stored;
    // The gathers the trace has begun and the rows its walk has counted, for the estimate.
    RayWalkGauge gauge;
    std::unique_ptr<std::atomic<uint64_t>[]> walked;
    // The scout: the estimate of the rows from scoutRow on, for the mode it was made for,
    // walked on a thread of its own, which then traces the draft. FLTK's thread starts and
    // stops it; the trace's stop stops it too.
    RayEstimate *estimate = nullptr;
    std::thread scout;
    std::atomic<int> scoutStop{0};
    int scoutDistributed = 0, scoutGi = 0, scoutRow = 0;
    uint64_t scoutGathers = 0; // the gauge's count when it started
    AppClock::time_point scoutStart;
    // The draft (null until wanted), whole once draftReady is set (by the scout, with release
    // order); FLTK's thread owns it otherwise.
    Image *draft = nullptr;
    std::atomic<int> draftReady{0};
    bool draftTried = false; // one draft a trace
    // FLTK's side.
    AppClock::time_point start, lastFrame, lastProgress;
    double frameGap = APP_TRACE_FRAME_SECONDS;
    long drawnPixels = -1; // pixels done when the canvas was last drawn
    // The first row has been shown (FLTK's thread sets it, the trace thread waits for it).
    std::mutex shownLock;
    std::condition_variable shownWake;
    bool firstShown = false;
};

// Never destroyed: should the program end some other way than through its window (FLTK ends
// it when the display goes away), a thread object still running must not be destroyed.
static AppTrace &appTrace = *new AppTrace;

// ---------------------------------------------------------------------------------------
// The trace thread.

int appTraceLine() {
    int y = app.currentLine.load(std::memory_order_relaxed);
    if (y >= appTrace.height || appTrace.stop.load(std::memory_order_relaxed))
        return 0;
    // The toggles as they are now act from this row on.
    RenderRow job{appTrace.scene,
                  appTrace.camera,
                  appTrace.eye,
                  app.distributed.load(),
                  app.globalIllumination.load(),
                  appTrace.threads,
                  &appTrace.stop};
    job.rowStored = appTrace.stored.get();
    job.gauge = &appTrace.gauge;
    appTestLog("row %d %d %d", y, job.distributed, job.gi);
    // Every row on every thread, whatever the scene (where gathers nest, a walk keeps ahead of
    // the row's pieces to place them in the random sequence).
    appTestLog("row-threads %d", rayImageThreads(&job, appTrace.width));
    if (!rayTraceRow(&job, appTrace.image, y, nullptr, appTrace.prep))
        return 0;
    app.currentLine.store(y + 1, std::memory_order_release);
    return 1;
}

// Tells FLTK's thread (from the trace thread) that there is something to show.
static void appTraceAwake(void *) { appTraceIdle(nullptr); }

static void appTraceRun() {
    // The objects' outlines and the rays' column parts, once for all rows of this trace.
    RenderRow job{appTrace.scene, appTrace.camera, appTrace.eye, 0, 0, appTrace.threads};
    appTrace.prep = rayPrepareImage(&job, appTrace.width);
    bool first = true;
    while (appTraceLine()) {
        // The first row is shown before the next is traced, whatever the frame rate, so that
        // even a short trace is seen to grow from the bottom (a frame costs a few
        // milliseconds; the wait ends at once when the trace is stopped).
        if (first) {
            Fl::awake(appTraceAwake, nullptr);
            std::unique_lock<std::mutex> held(appTrace.shownLock);
            appTrace.shownWake.wait_for(
                held, std::chrono::duration<double>(APP_TRACE_FIRST_WAIT_SECONDS), [] {
                    return appTrace.firstShown || appTrace.stop.load(std::memory_order_relaxed);
                });
        }
        first = false;
    }
    rayReleaseImage(appTrace.prep);
    appTrace.prep = nullptr;
    rayParkThreads();
    appTrace.finished.store(1, std::memory_order_release);
    Fl::awake(appTraceAwake, nullptr);
}

// ---------------------------------------------------------------------------------------
// The scout.

void appSetDraftAfter(double seconds) { appDraftAfterSeconds = seconds; }

// Tells FLTK's thread (from the scout) that the draft is ready.
static void appDraftAwake(void *) {
    appTestLog("draft-shown");
    appTraceIdle(nullptr);
}

// The scout's thread: the estimate's first pass, then (when the trace will be long and a
// draft is wanted) the draft, then the estimate refined at a small share of the time. Draws
// only from generators of its own.
static void appScoutRun(RayEstimate *est, RenderRow job, Image *draft, int threads) {
    RayRandom own{RAY_RANDOM_START};
    rayUseRandom(&own);
    if (!rayEstimatePass(est, 1))
        return;
    RayWork work = rayEstimateWork(est);
    if (draft && work.trace.value / std::max(1, threads) >= appDraftAfterSeconds) {
        job.stop = &appTrace.scoutStop;
        if (!rayTraceDraftImage(&job, draft, 1))
            return;
        appTrace.draftReady.store(1, std::memory_order_release);
        Fl::awake(appDraftAwake, nullptr);
    }
    rayEstimateRefine(est, APP_ESTIMATE_SHARE);
}

// Stops the scout at once and waits for it. FLTK's thread only.
static void appScoutStop() {
    if (!appTrace.estimate)
        return;
    appTrace.scoutStop.store(1);
    rayEstimateCancel(appTrace.estimate);
    if (appTrace.scout.joinable())
        appTrace.scout.join();
    rayEstimateDestroy(appTrace.estimate);
    appTrace.estimate = nullptr;
}

// Starts a scout for the rows from row on, with the toggles as they are now (none without the
// gather: such a trace is quick, its pace told by its pixels). FLTK's thread only, while the
// trace runs.
static void appScoutStart(int row) {
    appScoutStop();
    appTrace.scoutDistributed = app.distributed.load();
    appTrace.scoutGi = app.globalIllumination.load();
    appTrace.scoutRow = row;
    if (!appTrace.scoutGi || row >= appTrace.height)
        return;
    RenderRow job{appTrace.scene,   appTrace.camera, appTrace.eye, appTrace.scoutDistributed,
                  appTrace.scoutGi, appTrace.threads};
    std::vector<int> rows;
    for (int y = row; y < appTrace.height; y++)
        rows.push_back(y);
    RayEstimate *est =
        rayEstimateCreate(&job, appTrace.width, rows.data(), (int)rows.size(), nullptr);
    if (!est)
        return;
    // One draft a trace, for the picture as it stood when the trace began.
    Image *draft = nullptr;
    if (!appTrace.draftTried && row == 0) {
        appTrace.draftTried = true;
        appTrace.draft = imgCreate(appTrace.width, appTrace.height);
        draft = appTrace.draft;
    }
    appTrace.scoutStop.store(0);
    appTrace.scoutGathers = appTrace.gauge.gathersTraced.load();
    appTrace.scoutStart = AppClock::now();
    try {
        appTrace.scout = std::thread(appScoutRun, est, job, draft, appTrace.threads);
    } catch (const std::system_error &) {
        // No thread for it: the time left at the pace of the pixels.
        rayEstimateDestroy(est);
        return;
    }
    appTrace.estimate = est;
}

// ---------------------------------------------------------------------------------------
// What FLTK's thread shows.

int appTraceRunning() { return appTrace.running ? 1 : 0; }

// The pixels the trace has stored: complete rows and the done pixels of the next one;
// *rows receives the number of complete rows.
static long appTracePixelsDone(int *rows) {
    int r = app.currentLine.load(std::memory_order_acquire);
    long done = (long)r * appTrace.width;
    if (r < appTrace.height && appTrace.stored)
        for (int x = 0; x < appTrace.width; x++)
            done += appTrace.stored[x].load(std::memory_order_relaxed) > r;
    *rows = r;
    return done;
}

void appDrawTrace() {
    int rows = app.currentLine.load(std::memory_order_acquire);
    appDrawRows(rows);
    // Above the complete rows, the draft while there is one.
    if (appTrace.draft && appTrace.draftReady.load(std::memory_order_acquire))
        appDrawDraft(appTrace.draft, rows);
    long done = (long)rows * appTrace.width;
    if (rows < appTrace.height && appTrace.stored) {
        // The row under way: its stored pixels, as points at the pixels' centres (exact on
        // every driver, where (x, y) may fall one off).
        const unsigned char *row = appTrace.image->pixels + (size_t)3 * appTrace.width * rows;
        glBegin(GL_POINTS);
        for (int x = 0; x < appTrace.width; x++) {
            if (appTrace.stored[x].load(std::memory_order_acquire) <= rows)
                continue;
            const unsigned char *p = row + 3 * (size_t)x;
            glColor3ub(p[0], p[1], p[2]);
            glVertex2f((float)x + 0.5f, (float)rows + 0.5f);
            done++;
        }
        glEnd();
    }
    glFlush();
    appTrace.drawnPixels = done;
}

// "m:ss", or "h:mm:ss" from an hour on.
static void appFormatSeconds(char *text, size_t size, double seconds) {
    long s = seconds > 0.0 ? (long)seconds : 0;
    if (s >= 3600)
        snprintf(text, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, size, "%ld:%02ld", s / 60, s % 60);
}

// The progress bar: share done, time spent, and the time left at the pace so far.
// state: 0 running, 1 complete, 2 stopped.
static void appTraceShowProgress(int state) {
    int rows = 0;
    long total = (long)appTrace.width * appTrace.height;
    long done = appTracePixelsDone(&rows);
    double share = total > 0 ? (double)done / (double)total : 1.0;
    double elapsed = std::chrono::duration<double>(AppClock::now() - appTrace.start).count();
    double left = -1.0;
    // The share with one decimal, never rounded up to a whole that is not done, and with a
    // decimal comma.
    char percent[32], spent[32], remaining[64], text[192];
    snprintf(percent, sizeof percent, APP_PROGRESS_SHARE, std::floor(share * 1000.0) / 10.0);
    std::replace(percent, percent + strlen(percent), '.', ',');
    appFormatSeconds(spent, sizeof spent, elapsed);
    if (state == 1) {
        snprintf(text, sizeof text, APP_PROGRESS_DONE, spent);
    } else if (state == 2) {
        snprintf(text, sizeof text, APP_PROGRESS_STOPPED, percent, spent);
    } else {
        // A toggle changed since the scout began: a scout for the rows from here, in the new
        // mode.
        if (app.distributed.load() != appTrace.scoutDistributed ||
            app.globalIllumination.load() != appTrace.scoutGi)
            appScoutStart(rows);
        bool wide = false;
        double low = 0.0, high = 0.0;
        if (appTrace.estimate) {
            // From the estimate of the work of the rows since the scout began, once its first
            // pass is through.
            long since = (long)appTrace.scoutRow * appTrace.width;
            double scoutSeconds =
                std::chrono::duration<double>(AppClock::now() - appTrace.scoutStart).count();
            RayTimeLeft t =
                rayEstimateLeft(appTrace.estimate, (uint64_t)std::max(0L, done - since),
                                appTrace.gauge.gathersTraced.load() - appTrace.scoutGathers,
                                scoutSeconds, appTrace.threads, &appTrace.gauge);
            if (t.ready) {
                left = t.seconds.value, low = t.seconds.low, high = t.seconds.high;
                wide = rayWaitIsWide(low, left, high) != 0;
            }
        } else if (done > 0) {
            // At the pace of the pixels so far.
            left = elapsed * (double)(total - done) / (double)done;
            low = high = left;
        }
        if (left < 0.0) {
            snprintf(text, sizeof text, APP_PROGRESS_STARTING, percent, spent);
        } else {
            if (left > APP_PROGRESS_PLAIN_SECONDS || wide)
                rayWaitWords(low, left, high, remaining, sizeof remaining);
            else
                appFormatSeconds(remaining, sizeof remaining, left);
            snprintf(text, sizeof text, APP_PROGRESS_RUNNING, percent, spent, remaining);
            // The draft's word after it; where the bar is too narrow, "decorridos" goes first,
            // then the draft's word (the dimmed rows still tell the draft apart).
            bool draft = appTrace.draft && appTrace.draftReady.load(std::memory_order_acquire);
            const char *formats[] = {APP_PROGRESS_RUNNING, APP_PROGRESS_RUNNING_SHORT};
            for (int k = 0; k < (draft ? 3 : 2); k++) {
                snprintf(text, sizeof text, formats[k < 2 ? k : 1], percent, spent, remaining);
                if (draft && k < 2)
                    strncat(text, APP_PROGRESS_DRAFT, sizeof text - strlen(text) - 1);
                if (appProgressFits(text))
                    break;
            }
        }
    }
    appShowProgress(share, text);
    appTrace.lastProgress = AppClock::now();
    appTestLog("progress %.4f %.3f %.3f|%s", share, elapsed, left, text);
}

// Tells the trace thread waiting after its first row to go on.
static void appTraceFirstShown() {
    {
        std::lock_guard<std::mutex> held(appTrace.shownLock);
        appTrace.firstShown = true;
    }
    appTrace.shownWake.notify_all();
}

// Joins the trace thread (stopped or past its last row) and ends the trace on FLTK's side;
// show: a complete picture is put on screen before the trace is said to be done.
static void appTraceJoin(bool show) {
    appTrace.thread.join();
    appScoutStop();
    appTrace.running = false;
    Fl::remove_timeout(appTraceIdle);
    if (app.idle == APP_IDLE_TRACE)
        app.idle = APP_IDLE_NONE;
    double seconds = std::chrono::duration<double>(AppClock::now() - appTrace.start).count();
    // The draft is gone with its trace.
    appTrace.draftReady.store(0);
    imgDestroy(appTrace.draft);
    appTrace.draft = nullptr;
    if (app.currentLine == app.height) {
        appTraceShowProgress(1);
        if (show && app.canvas->shown()) {
            app.canvas->redraw();
            Fl::flush();
        }
        appTestLog("trace-done %d", app.height);
        appTestLog("trace-seconds %.3f", seconds);
    } else {
        appTraceShowProgress(2);
        appTestLog("trace-stopped %d", app.currentLine.load());
    }
}

void appStopTrace() {
    if (!appTrace.running)
        return;
    appTrace.stop.store(1, std::memory_order_relaxed);
    appTrace.scoutStop.store(1);
    if (appTrace.estimate)
        rayEstimateCancel(appTrace.estimate);
    {
        // The thread may be waiting for its first row to be shown.
        std::lock_guard<std::mutex> held(appTrace.shownLock);
    }
    appTrace.shownWake.notify_all();
    appTraceJoin(false);
}

// Brings the canvas up to date when something new is done and the last frame is far enough
// back (or the trace has just begun), timing the frame to space the next ones.
static void appTraceFrame(bool force) {
    int rows = 0;
    long done = appTracePixelsDone(&rows);
    AppClock::time_point now = AppClock::now();
    if (done == appTrace.drawnPixels)
        return;
    if (!force &&
        std::chrono::duration<double>(now - appTrace.lastFrame).count() < appTrace.frameGap)
        return;
    appTrace.lastFrame = now;
    app.canvas->redraw();
    Fl::flush();
    double cost = std::chrono::duration<double>(AppClock::now() - now).count();
    appTrace.frameGap = std::max(APP_TRACE_FRAME_SECONDS, cost / APP_TRACE_DRAW_SHARE);
}

// FLTK's side of a running trace: called by its timer and when the trace thread says there
// is something to show.
static void appTraceStep() {
    if (!appTrace.running)
        return;
    // A failed load left no scene, or the window was closed: the trace stops where it is.
    if (!app.scene || !app.image || !app.canvas->shown()) {
        appStopTrace();
        return;
    }
    double sinceFrame = std::chrono::duration<double>(AppClock::now() - appTrace.lastFrame).count();
    if (appTrace.finished.load(std::memory_order_acquire)) {
        // The last frame, too, keeps a frame's distance from the one before (the shortest,
        // not to hold the finished picture back), so that a short trace is seen part-way.
        if (sinceFrame >= APP_TRACE_FRAME_SECONDS)
            appTraceJoin(true);
        return;
    }
    bool first = !appTrace.firstShown && app.currentLine.load(std::memory_order_acquire) > 0;
    appTraceFrame(first);
    if (first)
        appTraceFirstShown();
    double sinceProgress =
        std::chrono::duration<double>(AppClock::now() - appTrace.lastProgress).count();
    if (sinceProgress >= APP_PROGRESS_SECONDS)
        appTraceShowProgress(0);
}

void appTraceIdle(void *data) {
    appTraceStep();
    // From the timer (data is null for the trace thread's calls through appTraceAwake, and
    // for those the timer stays as it was).
    if (data == &appTrace && appTrace.running)
        Fl::repeat_timeout(APP_TRACE_TICK_SECONDS, appTraceIdle, &appTrace);
}

Image *appTraceSnapshot(int *rows) {
    Image *copy = imgCreate(app.image->width, app.image->height);
    if (!copy)
        return nullptr;
    int r = app.currentLine.load(std::memory_order_acquire);
    std::copy(app.image->pixels, app.image->pixels + (size_t)3 * app.image->width * r,
              copy->pixels);
    *rows = r;
    return copy;
}

// ---------------------------------------------------------------------------------------
// "RayTrace".

// Starts (or restarts) the trace at row 0 with a camera rebuilt from the eye and centre the
// keys may have moved. Without a scene nothing happens.
void linha_cb(Fl_Widget *, void *) {
    app.canvas->take_focus();
    appStopFlight("trace");
    if (!app.scene || !app.camera || !app.image)
        return;
    // A trace under way stops first: from here on this thread alone touches the scene.
    appStopTrace();
    // Back to row 0, in trace mode and the 2-D pixel projection.
    app.currentLine = 0;
    app.previewMode = 0;
    resize_cb(app.width, app.height);
    // A camera derives its frame once, when made: a new one for the moved eye and centre
    // (without memory for it the old one stays).
    Camera *old = sceGetCamera(app.scene);
    Camera *cam = camRebuild(old);
    if (cam) {
        app.scene->camera = cam;
        camDestroy(old);
        app.camera = cam;
    }
    std::unique_ptr<std::atomic<int>[]> stored(new (std::nothrow) std::atomic<int>[app.width]);
    if (!stored)
        return;
    for (int x = 0; x < app.width; x++)
        stored[x].store(0, std::memory_order_relaxed);
    appTrace.stored = std::move(stored);
    appTrace.scene = app.scene;
    appTrace.camera = app.camera;
    appTrace.eye = app.eye;
    appTrace.image = app.image;
    appTrace.width = app.width;
    appTrace.height = app.height;
    appTrace.threads = app.threads;
    appTrace.stop.store(0, std::memory_order_relaxed);
    appTrace.finished.store(0, std::memory_order_relaxed);
    // No thread runs: the gauge starts afresh.
    appTrace.gauge.gathersTraced.store(0);
    appTrace.walked.reset(new (std::nothrow) std::atomic<uint64_t>[app.height]());
    appTrace.gauge.rowGathers = appTrace.walked.get();
    appTrace.draftTried = false;
    appTrace.draftReady.store(0);
    appTrace.start = AppClock::now();
    appTrace.lastFrame = appTrace.start;
    appTrace.lastProgress = appTrace.start - std::chrono::seconds(1);
    appTrace.frameGap = APP_TRACE_FRAME_SECONDS;
    appTrace.drawnPixels = -1;
    appTrace.firstShown = false; // no thread runs: no lock needed
    try {
        appTrace.thread = std::thread(appTraceRun);
    } catch (const std::system_error &) {
        appTestLog("alert " APP_MSG_NO_THREAD);
        fl_alert("%s", APP_MSG_NO_THREAD);
        return;
    }
    appTrace.running = true;
    // The estimate (and the draft) of a trace with the gather, beside it.
    appScoutStart(0);
    app.idle = APP_IDLE_TRACE;
    Fl::remove_timeout(appTraceIdle);
    Fl::add_timeout(0.0, appTraceIdle, &appTrace);
    appTraceShowProgress(0);
    // The preview gives way to the (so far empty) picture at once.
    app.canvas->redraw();
}
