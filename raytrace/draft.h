// raytrace/draft.h: what a ray sees in a draft of a global-illumination picture: the
// tracer's shading, mirror and refracted rays as the tracer follows them, and at the first
// hits of that chain a gather of far fewer samples, none of whose samples gathers in turn.
// A draft shows where the indirect light falls, in a small share of the trace's time; it
// draws from a generator of its own, never from the trace's.
#pragma once

#include "math/color.h"
#include "raytrace/random.h"
#include "scene/scene.h"

// How a draft gathers: samples per gather, and the depths that gather (a hit at depth d
// gathers when d < gatherDepth: 1 for the primary hit alone).
struct RayDraftRule {
    int samples;
    int gatherDepth;
};

// The draft's colour along the ray (unclamped), drawing the gathers' numbers from rng. The
// calling thread's rayStopFlag stops it at once (the colour is then meaningless). Spawns no
// exact gather, whatever the calling thread's rayGlobalIllumination.
Color rayTraceDraft(const Scene *scene, Vector origin, Vector direction, int depth,
                    const RayDraftRule *rule, RayRandom *rng);
