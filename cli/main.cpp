// cli/main.cpp: brevan-render, the headless renderer. Loads a scene without OpenGL, traces
// it exactly as the desktop app's first trace after start would (same camera rebuild, rows
// bottom up, the generator at its first state) and writes the picture as TGA or PNG.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"
#include "image/image.h"
#include "raytrace/random.h"
#include "render/render.h"
#include "scene/loader.h"

namespace {

// The scene's name with .tga in place of .rt4 (or .tga added), in the same directory.
std::string defaultOutput(const char *scene) {
    std::string name = scene;
    if (cliEndsWith(name, ".rt4"))
        name.resize(name.size() - 4);
    return name + ".tga";
}

// The threads asked for, or one per processor the process may use.
int traceThreads(const CliOptions &opt) {
    return opt.threads >= 1 ? opt.threads : rayProcessorCount();
}

using Clock = std::chrono::steady_clock;

// What the shards, checkpointed renders and flights are told from the command line.
CliFarmOptions renderOptions(const CliOptions &opt, const char *output) {
    CliFarmOptions farm;
    farm.scene = opt.scene;
    farm.output = output;
    farm.distributed = opt.distributed;
    farm.gi = opt.gi;
    farm.threads = traceThreads(opt);
    farm.quiet = opt.quiet;
    farm.brute = opt.brute;
    farm.shardIndex = opt.shardIndex;
    farm.shardCount = opt.shardCount;
    farm.format = opt.format;
    farm.checkpoint = opt.checkpoint;
    farm.checkpointEvery = opt.checkpointEvery;
    farm.check = opt.check;
    farm.places = opt.places;
    return farm;
}

int render(const CliOptions &opt, Scene *scene) {
    if (!cliPrepareTrace(scene, opt.brute))
        return 1;
    const Camera *cam = scene->camera;
    int width = camGetWidth(cam), height = camGetHeight(cam);
    Image *img = cliCreatePicture(width, height);
    if (!img)
        return 1;
    std::string output = opt.output ? opt.output : defaultOutput(opt.scene);
    if (!cliCheckPictureOutput(output)) {
        imgDestroy(img);
        return 1;
    }

    int threads = traceThreads(opt);
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt.distributed, opt.gi, threads};
    // What the trace tells of its work (the gathers begun, the rows its walk has counted), for
    // the progress line's estimate.
    RayWalkGauge gauge;
    std::unique_ptr<std::atomic<uint64_t>[]> walked(new (std::nothrow)
                                                        std::atomic<uint64_t>[height]());
    gauge.rowGathers = walked.get();
    job.gauge = &gauge;
    rayResetRandom();
    Clock::time_point start = Clock::now();
    CliProgress *line = cliStartProgress(&job, (uint64_t)width * (uint64_t)height, opt.quiet);
    uint64_t rays0 = rayCountRays();
    rayTraceImage(&job, img, nullptr, nullptr);
    double seconds = cliSecondsSince(start);
    uint64_t rays = rayCountRays() - rays0;
    cliEndProgress(&job, line);

    int ok = cliWritePicture(output, img, opt.format);
    imgDestroy(img);
    if (!ok)
        return 1;
    if (!opt.quiet) {
        int used = rayImageThreads(&job, height);
        std::fprintf(stderr,
                     "brevan-render: %s: %d x %d, %s, %d thread%s, %.3f s, %llu raios, %.0f "
                     "raios/s\n",
                     cliOutputName(output).c_str(), width, height,
                     cliModeName(opt.distributed, opt.gi), used, used == 1 ? "" : "s", seconds,
                     (unsigned long long)rays, seconds > 0.0 ? rays / seconds : 0.0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // A pipe whose reader went away is a failure said in one line (EPIPE), not a silent end.
    signal(SIGPIPE, SIG_IGN);
    CliOptions opt;
    bool done = false;
    int status = cliParseOptions(argc, argv, &opt, &done);
    if (done || status)
        return status;
    // A picture on standard output has it to itself: the messages printed there go to stderr.
    if (opt.output && cliIsStdout(opt.output) && !opt.check && !opt.info)
        cliKeepStdoutForPicture();

    if (opt.merge) {
        std::vector<const char *> parts{opt.scene};
        parts.insert(parts.end(), opt.more.begin(), opt.more.end());
        return cliMerge(opt.output, parts.data(), (int)parts.size(), opt.check, opt.quiet,
                        opt.format);
    }
    if (opt.encode)
        return cliEncodeFrames(opt.encode, opt.fps, opt.first, opt.last, opt.output, opt.quiet);
    if (opt.info && cliLooksLikePart(opt.scene))
        return cliPrintPartInfo(opt.scene);

    // The workers start while the scene loads.
    bool traces = !opt.info && opt.turntable == 0.0 && !(opt.flight && opt.check);
    if (traces)
        rayStartThreads(traceThreads(opt));
    SceLoadReport report;
    errno = 0;
    // A flight fits the background picture to each frame's camera from the picture as read.
    Image *asRead = nullptr;
    Scene *scene = sceLoad(opt.scene, nullptr, &report, opt.flight ? &asRead : nullptr);
    std::unique_ptr<Image, void (*)(Image *)> asReadOwner(asRead, imgDestroy);
    std::fflush(stdout); // the loader's messages before ours
    if (!scene) {
        cliFileFailed("nao foi possivel abrir a cena", opt.scene, errno);
        return 1;
    }
    if (opt.info) {
        cliPrintInfo(opt.scene, scene);
        sceDestroy(scene);
        return 0;
    }
    if (opt.flight) {
        CliFlightOptions flight;
        flight.render = renderOptions(opt, opt.output);
        flight.flight = opt.flight;
        flight.fps = opt.fps;
        flight.first = opt.first;
        flight.last = opt.last;
        flight.video = opt.video;
        status = cliRenderFlight(&flight, scene, asRead, &report);
        sceDestroy(scene);
        return status;
    }
    if (!scene->camera) {
        std::fprintf(stderr, "brevan-render: a cena %s nao tem camera\n", opt.scene);
        sceDestroy(scene);
        return 1;
    }
    if (opt.turntable > 0.0) {
        status = cliWriteTurntable(scene, opt.turntable, opt.turntableKeys, opt.output, opt.quiet);
        sceDestroy(scene);
        return status;
    }
    if (opt.estimate || opt.draft) {
        CliEstimateOptions look;
        look.scene = opt.scene;
        look.output = opt.output;
        look.distributed = opt.distributed;
        look.threads = traceThreads(opt);
        look.quiet = opt.quiet;
        look.brute = opt.brute;
        look.shardIndex = opt.shardIndex;
        look.shardCount = opt.shardCount;
        look.format = opt.format;
        status = opt.estimate ? cliEstimate(&look, scene) : cliDraft(&look, scene);
        sceDestroy(scene);
        return status;
    }
    if (opt.shardCount || opt.checkpoint || opt.places || opt.walk) {
        std::string output = opt.output ? opt.output : defaultOutput(opt.scene);
        CliFarmOptions farm = renderOptions(opt, output.c_str());
        status =
            opt.walk ? cliWalkPlaces(&farm, scene, &report) : cliFarmRender(&farm, scene, &report);
        sceDestroy(scene);
        return status;
    }
    status = render(opt, scene);
    sceDestroy(scene);
    return status;
}
