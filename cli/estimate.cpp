// cli/estimate.cpp: brevan-render --estimate: what a global-illumination trace of the scene
// will cost, told before it is traced: its processor hours, its time on this machine and on
// more cores, and the walk that places its rows for a farm, each with its range, from a
// sampled estimate (render/estimate.h) walked on every thread for a few seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "render/estimate.h"
#include "render/pool.h"
#include "render/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes after the first go on while the bounds are wider than this about the value (5 %
// either way), the passes so far with one more of the same length fit this many seconds, and
// the estimate has cost less than this share of the trace it tells of.
const double ESTIMATE_GOOD_SPREAD = 0.05;
const double ESTIMATE_SECONDS = 30.0;
const double ESTIMATE_SHARE = 0.05;
// The larger machines the time is also told for.
const int ESTIMATE_CORES[] = {8, 32, 128};

// x with one decimal and a decimal comma.
std::string decimal(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", x);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// A wait of r's seconds shared among `divisor` cores: "de 3 a 5 dias", "cerca de 2 horas",
// and under a minute in seconds, "cerca de 12,5 s (de 9,1 a 15,0 s)".
std::string waitLine(RayRange r, double divisor) {
    double low = r.low / divisor, value = r.value / divisor, high = r.high / divisor;
    if (value < 60.0)
        return "cerca de " + decimal(value) + " s (de " + decimal(low) + " a " + decimal(high) +
               " s)";
    char words[64];
    rayWaitWords(low, value, high, words, sizeof words);
    return words;
}

// Processor time in the unit that suits it, with its bounds: "182,4 horas (de 160,1 a
// 205,0)", "3,5 minutos (de ...)", "0,8 s (de ...)".
std::string processorLine(RayRange r) {
    double unit = r.value >= 3600.0 ? 3600.0 : r.value >= 60.0 ? 60.0 : 1.0;
    const char *name = unit == 3600.0 ? " horas" : unit == 60.0 ? " minutos" : " s";
    return decimal(r.value / unit) + name + " (de " + decimal(r.low / unit) + " a " +
           decimal(r.high / unit) + ")";
}

} // namespace

int cliEstimate(const CliEstimateOptions *opt, Scene *scene) {
    if (!cliPrepareTrace(scene, opt->brute))
        return 1;
    const Camera *cam = scene->camera;
    int width = camGetWidth(cam), height = camGetHeight(cam);
    std::vector<int> rows;
    int shardIndex = opt->shardCount ? opt->shardIndex : 0,
        shardCount = std::max(1, opt->shardCount);
    for (int y = shardIndex; y < height; y += shardCount)
        rows.push_back(y);
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt->distributed, 1, opt->threads};
    RayEstimate *est = rayEstimateCreate(&job, width, rows.data(), (int)rows.size(), nullptr);
    if (!est) {
        std::fprintf(stderr, "brevan-render: sem memoria para a estimativa\n");
        return 1;
    }
    // Passes on every thread while they narrow the range and fit the time.
    Clock::time_point start = Clock::now();
    RayWork work{};
    double last = 0.0;
    for (;;) {
        Clock::time_point passStart = Clock::now();
        if (!rayEstimatePass(est, opt->threads))
            break;
        last = cliSecondsSince(passStart);
        work = rayEstimateWork(est);
        double spent = cliSecondsSince(start);
        long pixels = (long)rows.size() * width;
        if (work.trace.high - work.trace.low <= 2.0 * ESTIMATE_GOOD_SPREAD * work.trace.value ||
            spent + last > ESTIMATE_SECONDS || work.seconds >= ESTIMATE_SHARE * work.trace.value ||
            (long)work.samples * 4 >= pixels)
            break;
    }
    rayParkThreads();
    rayEstimateDestroy(est);
    double seconds = cliSecondsSince(start);

    const RayRange &t = work.trace;
    std::printf("cena: %s (%d x %d, %s", opt->scene, width, height,
                cliModeName(opt->distributed, 1));
    if (opt->shardCount)
        std::printf(", parte %d de %d", opt->shardIndex, opt->shardCount);
    std::printf(")\n");
    std::printf("amostra: %d pixels em %d passada%s, %s s%s\n", work.samples, work.passes,
                work.passes == 1 ? "" : "s", decimal(seconds).c_str(),
                work.exact ? " (gathers contados, so o preco amostrado)" : "");
    std::printf("gathers: %.3g (de %.3g a %.3g)\n", work.gathers.value, work.gathers.low,
                work.gathers.high);
    std::printf("processador: %s\n", processorLine(t).c_str());
    std::printf("nesta maquina (%d thread%s): %s\n", opt->threads, opt->threads == 1 ? "" : "s",
                waitLine(t, opt->threads).c_str());
    for (int cores : ESTIMATE_CORES)
        std::printf("em %d nucleos: %s\n", cores, waitLine(t, cores).c_str());
    if (!work.exact)
        std::printf("caminhada (--walk, uma thread): %s\n", waitLine(work.walk, 1.0).c_str());
    // For scripts (farm-slurm's time limits): processor seconds, low and high bounds.
    std::printf("segundos de processador: %.3f %.3f %.3f\n", t.value, t.low, t.high);
    std::printf("segundos de caminhada: %.3f %.3f %.3f\n", work.walk.value, work.walk.low,
                work.walk.high);
    return 0;
}
