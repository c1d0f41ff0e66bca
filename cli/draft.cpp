// cli/draft.cpp: brevan-render --draft: the draft of a global-illumination picture that the
// app shows before the exact rows come (render/draft.h), written as a picture, so that a farm's
// user can look at the lighting before spending its days.
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "render/draft.h"
#include "render/pool.h"

int cliDraft(const CliEstimateOptions *opt, Scene *scene) {
    if (!cliPrepareTrace(scene, opt->brute))
        return 1;
    const Camera *cam = scene->camera;
    int width = camGetWidth(cam), height = camGetHeight(cam);
    std::string output = opt->output;
    if (!cliCheckPictureOutput(output))
        return 1;
    Image *img = cliCreatePicture(width, height);
    if (!img)
        return 1;
    RenderRow job{scene, cam, vecCopy(&cam->eye), opt->distributed, 1, opt->threads};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    rayTraceDraftImage(&job, img, opt->threads);
    rayParkThreads();
    double seconds = cliSecondsSince(start);
    int ok = cliWritePicture(output, img, opt->format);
    imgDestroy(img);
    if (!ok)
        return 1;
    if (!opt->quiet) {
        RayDraftPlan plan = rayDraftPlanFor(width, height);
        std::fprintf(stderr,
                     "brevan-render: %s: rascunho de %d x %d (um pixel a cada %d, %d amostras por "
                     "gather), %d thread%s, %.3f s\n",
                     cliOutputName(output).c_str(), width, height, plan.spacing, plan.rule.samples,
                     opt->threads, opt->threads == 1 ? "" : "s", seconds);
    }
    return 0;
}
