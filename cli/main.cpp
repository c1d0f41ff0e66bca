// cli/main.cpp: brevan-render, the headless renderer. Loads a scene without OpenGL, traces
// it exactly as the desktop app's first trace after start would (same camera rebuild, rows
// bottom up, the generator at its first state) and writes the picture as TGA or PNG.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "image/image.h"
#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "raytrace/render.h"
#include "scene/loader.h"

namespace {

const char USAGE[] = "uso: brevan-render CENA.rt4 [-o SAIDA.tga|SAIDA.png] [--distributed] "
                     "[--gi] [--threads N] [--brute] [--quiet] [--shard K/N [--check]] "
                     "[--checkpoint ARQUIVO [--checkpoint-every S]] [--places LUGARES]\n"
                     "     brevan-render --info CENA.rt4|PARTE  |  --merge [--check] -o SAIDA "
                     "PARTE...  |  CENA.rt4 --walk [--distributed] --gi -o LUGARES\n";

struct Options {
    const char *scene = nullptr;
    const char *output = nullptr;
    int distributed = 0;
    int gi = 0;
    int threads = 0; // 0: one per core
    int quiet = 0;
    int brute = 0; // the straight scan over all objects instead of the hierarchy
    int info = 0;
    int shardIndex = 0, shardCount = 0; // --shard K/N (count 0: the whole picture)
    const char *checkpoint = nullptr;
    double checkpointEvery = 10.0;
    const char *places = nullptr;   // --places FILE
    int walk = 0;                   // --walk
    int merge = 0, check = 0;       // --merge [--check]
    std::vector<const char *> more; // the part files of --merge, after the first
};

// 1..1024 written as a plain decimal number; 0 otherwise.
int parseThreads(const char *text) {
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 1024)
        return 0;
    return (int)n;
}

// 0 on success, otherwise the exit status (2: bad usage, usage printed; 0 for --help).
int parseOptions(int argc, char **argv, Options *opt, bool *done) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
            if (!std::strcmp(a, "--")) {
                optionsEnd = true;
            } else if (!std::strcmp(a, "-o") || !std::strcmp(a, "--output")) {
                if (i + 1 >= argc)
                    return 2;
                opt->output = argv[++i];
            } else if (!std::strcmp(a, "--distributed")) {
                opt->distributed = 1;
            } else if (!std::strcmp(a, "--gi")) {
                opt->gi = 1;
            } else if (!std::strcmp(a, "--brute")) {
                opt->brute = 1;
            } else if (!std::strcmp(a, "--quiet")) {
                opt->quiet = 1;
            } else if (!std::strcmp(a, "--info")) {
                opt->info = 1;
            } else if (!std::strcmp(a, "--threads")) {
                if (i + 1 >= argc || !(opt->threads = parseThreads(argv[++i])))
                    return 2;
            } else if (!std::strncmp(a, "--threads=", 10)) {
                if (!(opt->threads = parseThreads(a + 10)))
                    return 2;
            } else if (!std::strcmp(a, "--shard")) {
                if (i + 1 >= argc || !cliParseShard(argv[++i], &opt->shardIndex, &opt->shardCount))
                    return 2;
            } else if (!std::strcmp(a, "--checkpoint")) {
                if (i + 1 >= argc)
                    return 2;
                opt->checkpoint = argv[++i];
            } else if (!std::strcmp(a, "--checkpoint-every")) {
                char *end = nullptr;
                if (i + 1 >= argc)
                    return 2;
                opt->checkpointEvery = std::strtod(argv[++i], &end);
                if (*end != '\0' ||
                    !(opt->checkpointEvery >= 0.01 && opt->checkpointEvery <= 86400))
                    return 2;
            } else if (!std::strcmp(a, "--places")) {
                if (i + 1 >= argc)
                    return 2;
                opt->places = argv[++i];
            } else if (!std::strcmp(a, "--walk")) {
                opt->walk = 1;
            } else if (!std::strcmp(a, "--merge")) {
                opt->merge = 1;
            } else if (!std::strcmp(a, "--check")) {
                opt->check = 1;
            } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
                std::fputs(USAGE, stdout);
                *done = true;
                return 0;
            } else if (!std::strcmp(a, "--version")) {
                std::printf("brevan-render %s\n", BREVAN_VERSION);
                *done = true;
                return 0;
            } else {
                return 2;
            }
        } else if (!opt->scene) {
            opt->scene = a;
        } else {
            opt->more.push_back(a);
        }
    }
    if (opt->merge)
        return opt->scene && (opt->output || opt->check) && !opt->info ? 0 : 2;
    if (opt->walk)
        return opt->scene && opt->output && !opt->shardCount && !opt->checkpoint && !opt->places &&
                       !opt->info && opt->more.empty()
                   ? 0
                   : 2;
    if (!opt->more.empty() || (opt->check && !opt->shardCount))
        return 2;
    if (opt->shardCount && !opt->output)
        return 2;
    return opt->scene ? 0 : 2;
}

// The scene's name with .tga in place of .rt4 (or .tga added), in the same directory.
std::string defaultOutput(const char *scene) {
    std::string name = scene;
    if (cliEndsWith(name, ".rt4"))
        name.resize(name.size() - 4);
    return name + ".tga";
}

// The threads asked for, or one per processor the process may use.
int traceThreads(const Options &opt) {
    return opt.threads >= 1 ? opt.threads : rayProcessorCount();
}

using Clock = std::chrono::steady_clock;

int render(const Options &opt, Scene *scene) {
    if (!cliRebuildCamera(scene))
        return 1;
    const Camera *cam = scene->camera;
    // The hierarchy over the objects, built once before any thread traces (same pictures).
    if (!opt.brute)
        sceBuildAccel(scene);

    int width = camGetWidth(cam), height = camGetHeight(cam);
    Image *img = imgCreate(width, height);
    if (!img) {
        std::fprintf(stderr, "brevan-render: nao foi possivel criar a imagem de %d x %d pixels\n",
                     width, height);
        return 1;
    }
    std::string output = opt.output ? opt.output : defaultOutput(opt.scene);
    bool png = cliEndsWith(output, ".png");
    if (!cliCanWriteBeside(output)) {
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar %s\n", output.c_str());
        imgDestroy(img);
        return 1;
    }

    int threads = traceThreads(opt);
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt.distributed, opt.gi, threads};
    RayWalkGauge gauge; // what the trace learns of its work, for the progress line's estimate
    job.gauge = &gauge;
    rayResetRandom();
    Clock::time_point start = Clock::now();
    CliProgress *line = cliStartProgress(&job, (uint64_t)width * (uint64_t)height, opt.quiet);
    uint64_t rays0 = rayCountRays();
    rayTraceImage(&job, img, nullptr, nullptr);
    double seconds = cliSecondsSince(start);
    uint64_t rays = rayCountRays() - rays0;
    cliEndProgress(&job, line);

    int ok = png ? cliWritePNG(output.c_str(), img) : imgWriteTGA(output.c_str(), img);
    imgDestroy(img);
    if (!ok) {
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar %s\n", output.c_str());
        return 1;
    }
    if (!opt.quiet) {
        int used = rayImageThreads(&job, height);
        std::fprintf(stderr,
                     "brevan-render: %s: %d x %d, %s, %d thread%s, %.3f s, %llu raios, %.0f "
                     "raios/s\n",
                     output.c_str(), width, height, cliModeName(opt.distributed, opt.gi), used,
                     used == 1 ? "" : "s", seconds, (unsigned long long)rays,
                     seconds > 0.0 ? rays / seconds : 0.0);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    bool done = false;
    int status = parseOptions(argc, argv, &opt, &done);
    if (done)
        return status;
    if (status) {
        std::fputs(USAGE, stderr);
        return status;
    }

    if (opt.merge) {
        std::vector<const char *> parts{opt.scene};
        parts.insert(parts.end(), opt.more.begin(), opt.more.end());
        return cliMerge(opt.output, parts.data(), (int)parts.size(), opt.check, opt.quiet);
    }
    if (opt.info && cliLooksLikePart(opt.scene))
        return cliPrintPartInfo(opt.scene);

    // The workers start while the scene loads.
    if (!opt.info)
        rayStartThreads(traceThreads(opt));
    SceLoadReport report;
    Scene *scene = sceLoad(opt.scene, nullptr, &report);
    std::fflush(stdout); // the loader's messages before ours
    if (!scene) {
        std::fprintf(stderr, "brevan-render: nao foi possivel abrir a cena %s\n", opt.scene);
        return 1;
    }
    if (opt.info) {
        cliPrintInfo(opt.scene, scene);
        sceDestroy(scene);
        return 0;
    }
    if (!scene->camera) {
        std::fprintf(stderr, "brevan-render: a cena %s nao tem camera\n", opt.scene);
        sceDestroy(scene);
        return 1;
    }
    if (opt.shardCount || opt.checkpoint || opt.places || opt.walk) {
        CliFarmOptions farm;
        farm.scene = opt.scene;
        std::string output = opt.output ? opt.output : defaultOutput(opt.scene);
        farm.output = output.c_str();
        farm.distributed = opt.distributed;
        farm.gi = opt.gi;
        farm.threads = traceThreads(opt);
        farm.quiet = opt.quiet;
        farm.brute = opt.brute;
        farm.shardIndex = opt.shardIndex;
        farm.shardCount = opt.shardCount;
        farm.checkpoint = opt.checkpoint;
        farm.checkpointEvery = opt.checkpointEvery;
        farm.check = opt.check;
        farm.places = opt.places;
        status =
            opt.walk ? cliWalkPlaces(&farm, scene, &report) : cliFarmRender(&farm, scene, &report);
        sceDestroy(scene);
        return status;
    }
    status = render(opt, scene);
    sceDestroy(scene);
    return status;
}
