// render/sample_walk.h: the gathers of one pixel of a global-illumination trace, estimated by a
// walk that follows only some of what the exact walk (render/walk.h) follows: each gather draws
// `samples` samples (of 500), and of its samples that meet a mirror or glass it follows a few
// (the rule's `follow`, or more where its `weight` asks), chosen at random, each followed one
// standing for those left (a gather's weight is the number of gathers it stands for). The
// count has the exact walk's average, whatever the rule, at a small share of its cost where
// gathers nest deep. Numbers of its own, never the trace's.
//
// Two rules serve the estimate (render/estimate.h): a guess of every pixel's gathers, a few
// samples a gather, cheap enough to make for a whole picture; and the estimate's samples, all
// 500 samples a gather and a few of the nested gathers followed.
#pragma once

#include <cstdint>

#include "render/row.h"

struct RaySampleRule {
    int samples; // drawn by each gather, 1..500
    int follow;  // nested gathers followed by each gather, at least (as many as it has, if fewer)
    int rays;    // rays a pixel may take (its count then stands as it is), 0: no bound
    // The most gathers a followed one may stand for (0: no bound): a gather follows more than
    // `follow` where each would stand for more. Where gathers nest deep, the weights would
    // otherwise multiply level after level, and a few samples holding millions of gathers
    // would decide the estimate; bounded, a walk passes about the pixel's gathers over this.
    double weight;
};

// The guess: four samples a gather, every nested one followed, a few hundred rays a pixel.
constexpr RaySampleRule RAY_SAMPLE_GUESS = {4, 4, 256, 0.0};
// The estimate's samples: the gathers' own 500 samples, eight nested gathers followed, or more
// where the estimate bounds the weight (from the pixel's guess).
constexpr RaySampleRule RAY_SAMPLE_WALK = {500, 8, 0, 0.0};

// A fair sample of the gathers a walk passed, by weight (each gather as likely to be kept as
// the gathers it stands for), for timing them: the ray whose hit gathers.
constexpr int RAY_SAMPLE_SITES = 8;
struct RaySampleSite {
    Vector origin, direction;
    double t;
    const Object *object;
};

struct RaySampleWalk {
    double gathers = 0.0; // the pixel's gathers, estimated
    double deep = 0.0;    // of them, those the exact walk draws the samples of
    long walked = 0;      // gathers whose samples this walk drew
    int kept = 0;         // sites
    RaySampleSite site[RAY_SAMPLE_SITES];
    double keys[RAY_SAMPLE_SITES]; // the sites' draws (the smallest are kept)
};

// Walks pixel (x, y) of job's trace (its scene, camera, eye, distributed and gi) by `rule`,
// drawing from `state`, into *out. Returns false when the calling thread's stop flag
// (rayStopFlag) was set before it was through.
bool rayWalkSampled(const RenderRow *job, int x, int y, uint32_t state, RaySampleRule rule,
                    RaySampleWalk *out);
