// cli/farm.cpp: brevan-render --shard K/N and --checkpoint FILE. A shard traces every N-th
// row (rows K, K + N, ...: a busy floor under an empty sky then falls to all shards alike)
// and writes a part file; a checkpoint keeps the rows done so far (and the generator's
// state where the rows can only be traced in order) every few seconds and on SIGINT or
// SIGTERM, and a run with the same arguments carries on from it. Either way the pixels are
// those of one whole trace, byte for byte.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "image/file.h"
#include "image/part.h"
#include "image/places.h"
#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"
#include "render/identity.h"
#include "render/places.h"
#include "render/relay.h"
#include "render/shards.h"
#include "render/walk.h"
#include "scene/loader.h"

namespace {

// Set by SIGINT or SIGTERM: the trace stops as soon as it can (lock-free atomics, so safe
// to store from a signal handler).
std::atomic<int> farmStop{0};
std::atomic<int> farmSignal{0};

void farmOnSignal(int sig) {
    farmSignal.store(sig);
    farmStop.store(1);
}

void farmCatchSignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = farmOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

using Clock = std::chrono::steady_clock;

// The rows done so far, told by the trace's threads as rows complete and read by the
// checkpoint writer; a row marked done is no longer written, so its pixels can be copied
// while other rows are being traced.
struct FarmProgress {
    const Image *img = nullptr;
    ImgPart identity; // kind, mode, size, shard and sources of every file written
    std::mutex lock;
    std::vector<unsigned char> done; // per row
    int inOrder = 0;                 // the rows go in order; nextState follows them
    uint32_t nextState = 0;
    int traced = 0;   // rows completed by this run
    long changes = 0; // rows completed since start, to skip writes that would change nothing
};

void farmRowDone(void *context, int y, uint32_t stateAfter) {
    FarmProgress *p = (FarmProgress *)context;
    std::lock_guard<std::mutex> hold(p->lock);
    p->done[(size_t)y] = 1;
    if (p->inOrder)
        p->nextState = stateAfter;
    p->traced++;
    p->changes++;
}

// The progress as a part of kind `kind`: the rows done and their pixels.
void farmSnapshot(FarmProgress *p, int kind, ImgPart *part, long *changes) {
    *part = p->identity;
    part->kind = kind;
    {
        std::lock_guard<std::mutex> hold(p->lock);
        part->rows = p->done;
        part->inOrder = p->inOrder;
        part->nextState = p->inOrder ? p->nextState : 0;
        if (changes)
            *changes = p->changes;
    }
    size_t rowBytes = (size_t)3 * p->img->width;
    part->pixels.reserve((size_t)imgPartRowCount(part) * rowBytes);
    for (int y = 0; y < part->height; y++)
        if (part->rows[(size_t)y])
            part->pixels.insert(part->pixels.end(), p->img->pixels + (size_t)y * rowBytes,
                                p->img->pixels + (size_t)(y + 1) * rowBytes);
}

// Writes the checkpoint every `every` seconds while the trace runs, and not when no row was
// completed since the last one.
struct FarmWriter {
    FarmProgress *progress;
    const char *file;
    double every;
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    bool failed = false; // told once
    long written = -1;
    std::thread thread;
};

// Writes the checkpoint now; 1 on success.
int farmWriteCheckpoint(FarmProgress *p, const char *file, long *written) {
    ImgPart part;
    long changes = 0;
    farmSnapshot(p, IMG_PART_CHECKPOINT, &part, &changes);
    if (written && changes == *written)
        return 1;
    if (!imgWritePart(file, &part))
        return 0;
    if (written)
        *written = changes;
    return 1;
}

void farmWriterLoop(FarmWriter *w) {
    std::unique_lock<std::mutex> hold(w->lock);
    auto period = std::chrono::duration<double>(w->every);
    while (!w->finished) {
        if (w->wake.wait_for(hold, period, [w] { return w->finished; }))
            break;
        hold.unlock();
        if (!farmWriteCheckpoint(w->progress, w->file, &w->written) && !w->failed) {
            w->failed = true;
            cliFileFailed("nao foi possivel gravar o checkpoint", w->file, errno);
        }
        hold.lock();
    }
}

// The first source whose name is worth showing in a message about a and b's difference.
std::string farmSourceName(const ImgPart &a, int index) {
    if (index >= 0 && (size_t)index < a.sources.size())
        return a.sources[(size_t)index].name;
    return "a lista de arquivos";
}

// Why checkpoint part (read from file) cannot continue the trace described by want, or
// empty when it can.
std::string farmCheckpointMismatch(const ImgPart &part, const ImgPart &want,
                                   const std::vector<unsigned char> &mine, bool ordered) {
    if (part.kind != IMG_PART_CHECKPOINT)
        return "e uma parte terminada, nao um checkpoint";
    if (part.traceIdentity != want.traceIdentity)
        return "e de outro tracado: " + cliTraceName(part.traceIdentity, part.version) + ", aqui " +
               cliTraceName(want.traceIdentity, want.version);
    int differ = imgPartSourcesDiffer(&part, &want);
    if (differ >= 0)
        return "e de outra cena (difere: " + farmSourceName(want, differ) + ")";
    if (part.distributed != want.distributed || part.gi != want.gi)
        return std::string("e de outro modo (") + cliModeName(part.distributed, part.gi) +
               ", aqui " + cliModeName(want.distributed, want.gi) + ")";
    if (part.width != want.width || part.height != want.height)
        return "e de outro tamanho (" + std::to_string(part.width) + " x " +
               std::to_string(part.height) + ", aqui " + std::to_string(want.width) + " x " +
               std::to_string(want.height) + ")";
    if (part.shardIndex != want.shardIndex || part.shardCount != want.shardCount)
        return "e de outra parte (" + std::to_string(part.shardIndex) + "/" +
               std::to_string(part.shardCount) + ", aqui " + std::to_string(want.shardIndex) + "/" +
               std::to_string(want.shardCount) + ")";
    for (int y = 0; y < part.height; y++)
        if (part.rows[(size_t)y] && !mine[(size_t)y])
            return "tem linhas que nao sao desta parte";
    // Rows whose draws nest carry on from either way of keeping them; the others have no
    // generator to keep.
    if (part.inOrder && !ordered)
        return "guarda o gerador de outro jeito";
    return "";
}

const char *farmSignalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

// Reads the places file and checks that it was made for want's scene, mode and size; 0 with
// one line on stderr otherwise.
int farmReadPlaces(const char *file, const ImgPart &want, ImgPlaces *places) {
    std::string why;
    if (imgReadPlaces(file, places, &why)) {
        ImgPart made;
        made.sources = places->sources;
        int differ = imgPartSourcesDiffer(&made, &want);
        if (differ >= 0)
            why = "sao de outra cena (difere: " + farmSourceName(want, differ) + ")";
        else if (places->distributed != want.distributed || places->gi != want.gi)
            why = std::string("sao de outro modo (") +
                  cliModeName(places->distributed, places->gi) + ", aqui " +
                  cliModeName(want.distributed, want.gi) + ")";
        else if (places->traceIdentity != want.traceIdentity)
            why = "foram achados com a " + cliTraceName(places->traceIdentity, places->version) +
                  ", aqui a " + cliTraceName(want.traceIdentity, want.version);
        else if (places->width != want.width || places->height != want.height)
            why = "sao de outro tamanho (" + std::to_string(places->width) + " x " +
                  std::to_string(places->height) + ", aqui " + std::to_string(want.width) + " x " +
                  std::to_string(want.height) + ")";
        else
            return 1;
    }
    std::fprintf(stderr, "brevan-render: lugares %s recusados: %s\n", file, why.c_str());
    return 0;
}

} // namespace

int cliParseShard(const char *text, int *index, int *count) {
    char *end = nullptr;
    if (*text < '0' || *text > '9')
        return 0;
    long k = std::strtol(text, &end, 10);
    if (*end != '/' || end[1] < '0' || end[1] > '9')
        return 0;
    const char *rest = end + 1;
    long n = std::strtol(rest, &end, 10);
    if (*end != '\0' || n < 1 || n > IMG_PART_MAX_SHARDS || k < 0 || k >= n)
        return 0;
    *index = (int)k;
    *count = (int)n;
    return 1;
}

void cliCatchSignals() { farmCatchSignals(); }

int cliStopSignal() { return farmStop.load() ? farmSignal.load() : 0; }

int cliDigestSources(const SceLoadReport *report, std::vector<ImgPartSource> *sources) {
    sources->clear();
    for (const std::string &file : report->files) {
        ImgPartSource source;
        source.name = file.size() > (size_t)IMG_PART_MAX_NAME
                          ? file.substr(file.size() - IMG_PART_MAX_NAME)
                          : file;
        source.missing = !imgDigestFile(file.c_str(), source.digest);
        sources->push_back(source);
    }
    // Room is left for a frame's camera.
    if (sources->empty() || sources->size() >= (size_t)IMG_PART_MAX_SOURCES) {
        std::fprintf(stderr, "brevan-render: a cena le arquivos demais para uma parte\n");
        return 0;
    }
    return 1;
}

int cliFarmRender(const CliFarmOptions *opt, Scene *scene, const SceLoadReport *report) {
    Clock::time_point t0 = Clock::now();
    // Signals are caught from here on: progress is saved before the process ends.
    if (opt->checkpoint)
        farmCatchSignals();
    if (!cliRebuildCamera(scene))
        return 1;
    const Camera *cam = scene->camera;
    int width = camGetWidth(cam), height = camGetHeight(cam);
    const bool shard = opt->shardCount > 0;
    const int shardCount = shard ? opt->shardCount : 1, shardIndex = shard ? opt->shardIndex : 0;
    if (shardCount > height) {
        std::fprintf(stderr,
                     "brevan-render: --shard %d/%d: a imagem tem so %d linhas, no maximo %d "
                     "partes\n",
                     shardIndex, shardCount, height, height);
        return 1;
    }
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt->distributed, opt->gi, opt->threads};
    job.stop = &farmStop;
    const RaySequence rule = raySequenceOf(&job);
    std::string output = opt->output;
    // A part is worth something only whole: never written in place into a pipe or device.
    if (shard ? !cliCheckOutput(output, IMG_OUTPUT_WHOLE) : !cliCheckPictureOutput(output))
        return 1;
    if (opt->checkpoint && !cliCheckOutput(opt->checkpoint, IMG_OUTPUT_WHOLE, "o checkpoint "))
        return 1;
    if (opt->check)
        return 0;

    // What the picture is made from: every file the load read, as it was looked up.
    FarmProgress progress;
    ImgPart &identity = progress.identity;
    identity.distributed = opt->distributed;
    identity.gi = opt->gi;
    identity.width = width;
    identity.height = height;
    identity.shardIndex = shardIndex;
    identity.shardCount = shardCount;
    identity.traceIdentity = RAY_TRACE_IDENTITY;
    identity.version = BREVAN_VERSION;
    if (opt->sources)
        identity.sources = *opt->sources;
    else if (!cliDigestSources(report, &identity.sources))
        return 1;
    // A frame's camera is one more thing the picture is made from.
    if (opt->cameraLine) {
        ImgPartSource camera;
        camera.name = opt->cameraLine;
        camera.missing = 0;
        imgDigestBytes(opt->cameraLine, std::strlen(opt->cameraLine), camera.digest);
        identity.sources.push_back(camera);
    }
    // The rows' places from the walk's file, when given: made for this scene, mode and size.
    ImgPlaces places;
    const bool usePlaces = opt->places != nullptr;
    if (usePlaces && !farmReadPlaces(opt->places, identity, &places))
        return 1;

    Image *img = cliCreatePicture(width, height);
    if (!img)
        return 1;
    std::unique_ptr<Image, void (*)(Image *)> imgOwner(img, imgDestroy);
    std::memset(img->pixels, 0, (size_t)3 * width * height);
    progress.img = img;
    progress.done.assign((size_t)height, 0);
    // Rows whose gathers nest, without places: traced in order on one thread (the checkpoint
    // keeps the generator after them), else placed by a walk as they are traced.
    const bool ordered = rule == RAY_SEQUENCE_ORDER && !usePlaces;
    progress.inOrder = ordered && opt->threads == 1 && !shard;
    progress.nextState = RAY_RANDOM_START;
    std::vector<unsigned char> mine((size_t)height, 0);
    for (int y = shardIndex; y < height; y += shardCount)
        mine[(size_t)y] = 1;

    // Carry on from the checkpoint when there is one.
    uint32_t orderState = RAY_RANDOM_START;
    int resumed = 0, walkFrom = 0; // the walk starts at row walkFrom, state orderState
    if (opt->checkpoint && access(opt->checkpoint, F_OK) == 0) {
        ImgPart saved;
        std::string why;
        if (!imgReadPart(opt->checkpoint, &saved, &why)) {
            std::fprintf(stderr, "brevan-render: checkpoint %s recusado: %s\n", opt->checkpoint,
                         why.c_str());
            return 1;
        }
        why = farmCheckpointMismatch(saved, identity, mine, ordered);
        if (!why.empty()) {
            std::fprintf(stderr,
                         "brevan-render: checkpoint %s recusado: %s; apague-o para recomecar\n",
                         opt->checkpoint, why.c_str());
            return 1;
        }
        size_t rowBytes = (size_t)3 * width, k = 0;
        for (int y = 0; y < height; y++)
            if (saved.rows[(size_t)y]) {
                std::memcpy(img->pixels + (size_t)y * rowBytes, saved.pixels.data() + k * rowBytes,
                            rowBytes);
                progress.done[(size_t)y] = 1;
                k++;
            }
        resumed = (int)k;
        if (saved.inOrder) {
            orderState = saved.nextState;
            progress.nextState = saved.nextState;
            walkFrom = resumed;
        } else {
            // Rows done out of order: the walk starts again at row 0.
            progress.inOrder = 0;
        }
    }
    std::vector<int> rows;
    for (int y = 0; y < height; y++)
        if (mine[(size_t)y] && !progress.done[(size_t)y])
            rows.push_back(y);

    FarmWriter writer;
    writer.progress = &progress;
    writer.file = opt->checkpoint;
    writer.every = opt->checkpointEvery;
    auto stopWriter = [&writer]() {
        if (!writer.thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(writer.lock);
            writer.finished = true;
        }
        writer.wake.notify_all();
        writer.thread.join();
    };
    // Interrupted: the progress so far into the checkpoint, one line, 128 + the signal.
    auto interrupted = [&]() {
        stopWriter();
        int sig = farmSignal.load();
        if (!farmWriteCheckpoint(&progress, opt->checkpoint, nullptr)) {
            std::fprintf(stderr,
                         "brevan-render: interrompido por %s; nao foi possivel gravar o "
                         "checkpoint %s: %s\n",
                         farmSignalName(sig), opt->checkpoint, imgFileReason(errno));
            return 128 + sig;
        }
        int kept = 0;
        for (unsigned char d : progress.done)
            kept += d;
        int total = 0;
        for (unsigned char m : mine)
            total += m;
        std::fprintf(stderr,
                     "brevan-render: interrompido por %s: %d de %d linhas guardadas em %s; o "
                     "mesmo comando continua dali\n",
                     farmSignalName(sig), kept, total, opt->checkpoint);
        return 128 + sig;
    };

    if (!opt->brute)
        sceBuildAccel(scene);
    // The progress line on a terminal, for the pixels of the rows still to trace (from before
    // the walk that places them in the sequence, which takes a while on a large picture); the
    // places file's gathers make its estimate exact.
    RayWalkGauge gauge;
    std::unique_ptr<std::atomic<uint64_t>[]> walked(new (std::nothrow)
                                                        std::atomic<uint64_t>[height]());
    gauge.rowGathers = walked.get();
    job.gauge = &gauge;
    CliProgress *line =
        cliStartProgress(&job, (uint64_t)rows.size() * (uint64_t)width, opt->quiet, opt->flight,
                         &rows, usePlaces ? places.gathers.data() : nullptr);
    std::vector<uint32_t> rowStart;
    if (usePlaces) {
        rowStart = places.starts;
    } else if (rule == RAY_SEQUENCE_JUMP || rule == RAY_SEQUENCE_WALK) {
        int last = rows.empty() ? -1 : rows.back();
        rowStart.assign((size_t)last + 2, RAY_RANDOM_START);
        if (last >= 0 &&
            !rayFindRowStarts(&job, width, last + 1, RAY_RANDOM_START, rowStart.data())) {
            cliEndProgress(&job, line);
            return farmStop.load() && opt->checkpoint ? interrupted() : 1;
        }
    }
    if (farmStop.load() && opt->checkpoint) {
        cliEndProgress(&job, line);
        return interrupted();
    }
    if (opt->checkpoint)
        writer.thread = std::thread(farmWriterLoop, &writer);

    rayGlobalRandom.state = orderState;
    int complete;
    if (ordered && !progress.inOrder)
        complete = rayTraceRowsWalked(&job, img, rows.data(), (int)rows.size(), walkFrom,
                                      orderState, nullptr, farmRowDone, &progress);
    else
        complete =
            rayTraceRowList(&job, img, rows.data(), (int)rows.size(),
                            rowStart.empty() ? nullptr : rowStart.data(), farmRowDone, &progress);
    cliEndProgress(&job, line);
    if (!complete) {
        if (opt->checkpoint)
            return interrupted();
        return farmSignal.load() ? 128 + farmSignal.load() : 1;
    }
    stopWriter();

    // The shard's part, or the whole picture.
    int ok;
    if (shard) {
        ImgPart part;
        farmSnapshot(&progress, IMG_PART_FINISHED, &part, nullptr);
        part.inOrder = 0;
        part.nextState = 0;
        ok = imgWritePart(output.c_str(), &part);
        if (!ok)
            cliFileFailed("nao foi possivel gravar", output, errno);
    } else {
        ok = cliWritePicture(output, img, opt->format);
    }
    if (!ok)
        return 1;
    // Its work is in the output now (the file the checkpoint's name leads to: a link stays).
    if (opt->checkpoint)
        imgRemoveOutput(opt->checkpoint);
    if (opt->picture)
        *opt->picture = imgOwner.release();
    if (!opt->quiet) {
        int total = (int)rows.size() + resumed;
        char what[64] = "";
        if (shard)
            std::snprintf(what, sizeof what, "parte %d de %d, ", shardIndex, shardCount);
        else if (opt->frameWhat)
            std::snprintf(what, sizeof what, "%s, ", opt->frameWhat);
        std::fprintf(stderr,
                     "brevan-render: %s: %s%d x %d, %s, %d linhas (%d tracadas, %d do "
                     "checkpoint), %.3f s\n",
                     cliOutputName(output).c_str(), what, width, height,
                     cliModeName(opt->distributed, opt->gi), total, progress.traced, resumed,
                     cliSecondsSince(t0));
    }
    return 0;
}

int cliWalkPlaces(const CliFarmOptions *opt, Scene *scene, const SceLoadReport *report) {
    Clock::time_point t0 = Clock::now();
    if (!cliRebuildCamera(scene))
        return 1;
    const Camera *cam = scene->camera;
    ImgPlaces places;
    places.distributed = opt->distributed;
    places.gi = opt->gi;
    places.width = camGetWidth(cam);
    places.height = camGetHeight(cam);
    places.traceIdentity = RAY_TRACE_IDENTITY;
    places.version = BREVAN_VERSION;
    if (!cliDigestSources(report, &places.sources))
        return 1;
    if (!cliCheckOutput(opt->output, IMG_OUTPUT_WHOLE))
        return 1;
    if (opt->check)
        return 0;
    farmCatchSignals();
    if (!opt->brute)
        sceBuildAccel(scene);
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt->distributed, opt->gi, 1};
    job.stop = &farmStop;
    places.starts.assign((size_t)places.height + 1, RAY_RANDOM_START);
    places.gathers.assign((size_t)places.height, 0);
    // The progress line counts the pixels walked.
    CliProgress *line =
        cliStartProgress(&job, (uint64_t)places.width * (uint64_t)places.height, opt->quiet);
    rayStopFlag = &farmStop;
    for (int y = 0; y < places.height; y++) {
        if (!rayWalkSpan(&job, y, 0, places.width, places.starts[(size_t)y],
                         &places.starts[(size_t)y + 1], &places.gathers[(size_t)y])) {
            cliEndProgress(&job, line);
            std::fprintf(stderr, "brevan-render: interrompido por %s na linha %d de %d\n",
                         farmSignalName(farmSignal.load()), y, places.height);
            return 128 + farmSignal.load();
        }
        rayCountPixels(job.counted, (uint64_t)places.width);
    }
    rayStopFlag = nullptr;
    cliEndProgress(&job, line);
    if (!imgWritePlaces(opt->output, &places)) {
        cliFileFailed("nao foi possivel gravar", opt->output, errno);
        return 1;
    }
    if (!opt->quiet) {
        uint64_t gathers = 0;
        for (uint64_t g : places.gathers)
            gathers += g;
        std::fprintf(stderr, "brevan-render: %s: lugares de %d x %d, %s, %llu coletas, %.3f s\n",
                     opt->output, places.width, places.height,
                     cliModeName(opt->distributed, opt->gi), (unsigned long long)gathers,
                     cliSecondsSince(t0));
    }
    return 0;
}
