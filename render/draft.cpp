// render/draft.cpp: the draft of a picture: the grid of pixels it traces, the generator each
// starts from, the threads that share the grid's rows, and the pixels between filled in.
#include "render/draft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "raytrace/limits.h"
#include "render/pool.h"
#include "render/span.h"

namespace {

// Samples per draft gather, and the depths that gather: the primary hit and what the first
// mirror or refraction shows.
constexpr int RAY_DRAFT_SAMPLES = 128;
constexpr int RAY_DRAFT_GATHER_DEPTH = 2;

// A grid pixel's generator: its own, from its place (the same on every run and thread).
uint32_t rayDraftState(int x, int y) {
    uint64_t z = ((uint64_t)(uint32_t)x << 32 | (uint32_t)y) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return (uint32_t)(z ^ (z >> 31));
}

// The grid's places along an edge of n pixels: 0, spacing, 2 spacing, ... and the last pixel.
std::vector<int> rayDraftPlaces(int n, int spacing) {
    std::vector<int> at;
    for (int p = 0; p < n; p += spacing)
        at.push_back(p);
    if (at.back() != n - 1)
        at.push_back(n - 1);
    return at;
}

} // namespace

RayDraftPlan rayDraftPlanFor(int width, int height) {
    double pixels = (double)width * height;
    int spacing = (int)std::ceil(std::sqrt(pixels / RAY_DRAFT_PIXELS));
    return RayDraftPlan{std::max(2, spacing),
                        RayDraftRule{RAY_DRAFT_SAMPLES, RAY_DRAFT_GATHER_DEPTH}};
}

int rayTraceDraftImage(const RenderRow *job, Image *img, int threads) {
    int width, height;
    imgGetSize(img, &width, &height);
    if (width <= 0 || height <= 0)
        return 1;
    const RayDraftPlan plan = rayDraftPlanFor(width, height);
    std::vector<int> xs, ys;
    std::vector<Color> grid;
    try {
        xs = rayDraftPlaces(width, plan.spacing);
        ys = rayDraftPlaces(height, plan.spacing);
        grid.resize(xs.size() * ys.size());
    } catch (const std::bad_alloc &) {
        return 0;
    }
    const int gw = (int)xs.size(), gh = (int)ys.size();
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&](int) {
        const std::atomic<int> *previous = rayStopFlag;
        rayStopFlag = job->stop;
        for (int j = next++; j < gh && !stopped; j = next++) {
            for (int i = 0; i < gw; i++) {
                RayRandom own{rayDraftState(xs[(size_t)i], ys[(size_t)j])};
                Vector direction = camPixelRay(job->camera, xs[(size_t)i], ys[(size_t)j]);
                Color r = rayTraceDraft(job->scene, job->eye, direction, 0, &plan.rule, &own);
                if (rayStopRequested()) {
                    stopped = true;
                    break;
                }
                grid[(size_t)j * gw + i] = clrAddClamped(Color{0.0, 0.0, 0.0}, r);
            }
        }
        rayStopFlag = previous;
        // The draft's rays are not the trace's.
        sceTakeQueryCount();
    };
    if (threads <= 1)
        work(0);
    else
        rayRunParallel(threads, work);
    if (stopped)
        return 0;
    // Every pixel from the four grid pixels about it, weighted by nearness in x and in y.
    int j = 0;
    for (int y = 0; y < height; y++) {
        while (j + 1 < gh - 1 && ys[(size_t)j + 1] <= y)
            j++;
        int j1 = std::min(j + 1, gh - 1);
        double fy = ys[(size_t)j1] > ys[(size_t)j]
                        ? (double)(y - ys[(size_t)j]) / (ys[(size_t)j1] - ys[(size_t)j])
                        : 0.0;
        int i = 0;
        for (int x = 0; x < width; x++) {
            while (i + 1 < gw - 1 && xs[(size_t)i + 1] <= x)
                i++;
            int i1 = std::min(i + 1, gw - 1);
            double fx = xs[(size_t)i1] > xs[(size_t)i]
                            ? (double)(x - xs[(size_t)i]) / (xs[(size_t)i1] - xs[(size_t)i])
                            : 0.0;
            const Color &a = grid[(size_t)j * gw + i], &b = grid[(size_t)j * gw + i1];
            const Color &c = grid[(size_t)j1 * gw + i], &d = grid[(size_t)j1 * gw + i1];
            auto mix = [&](double pa, double pb, double pc, double pd) {
                return (1.0 - fy) * ((1.0 - fx) * pa + fx * pb) + fy * ((1.0 - fx) * pc + fx * pd);
            };
            imgSetPixel(img, x, y, mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g),
                        mix(a.b, b.b, c.b, d.b));
        }
    }
    return 1;
}
