// render/walk.cpp: the walk over a global-illumination trace that finds how many numbers
// its pixels draw: the primary rays, the mirror and refracted rays and the gathers' samples,
// through the tracer's own geometry (raytrace/gather.h), without shading anything. A gather
// whose samples' shadings can trace no further ray (at the depth limit, or in a scene where
// nothing reflects or transmits) is one jump of the generator.
#include "render/walk.h"

#include "raytrace/gather.h"
#include "raytrace/random.h"
#include "raytrace/tracer.h"

namespace {

// The generator's step taken n times, as one multiplier and one increment.
struct RayJump {
    uint32_t mul, add;
};

constexpr RayJump rayJumpOf(uint64_t n) {
    RayJump acc{1, 0}, step{RAY_RANDOM_MUL, RAY_RANDOM_ADD};
    while (n) {
        if (n & 1) {
            acc.mul = acc.mul * step.mul;
            acc.add = acc.add * step.mul + step.add;
        }
        step.add = step.add * step.mul + step.add;
        step.mul = step.mul * step.mul;
        n >>= 1;
    }
    return acc;
}

// A gather's draws: two per sample.
constexpr RayJump RAY_GATHER_JUMP = rayJumpOf(2 * (uint64_t)RAY_GATHER_SAMPLES);

struct RayWalk {
    const Scene *scene;
    int gi;     // the flag the reflected and refracted rays are spawned with
    bool fixed; // no material reflects or transmits: every gather draws 1000 numbers
    RayRandom *rng;
    uint64_t gathers;
};

void rayWalkTrace(RayWalk *w, Vector origin, Vector direction, int depth, int gi);

// What rayShade draws for a point: nothing itself, but its mirror and refracted rays may
// gather.
void rayWalkShade(RayWalk *w, Vector origin, Vector direction, const Object *object, Vector P,
                  Vector normal, int depth) {
    if (!raySendsRays(w->scene, object, depth))
        return;
    const Material *m = sceGetMaterial(w->scene, objGetMaterial(object));
    Vector V = vecNormalize(vecSub(origin, P));
    Vector Nn = vecNormalizeNearUnit(normal);
    raySecondaryRays(m, object, P, V, Nn, direction, [&](int, Vector from, Vector along) {
        rayWalkTrace(w, from, along, depth + 1, w->gi);
    });
}

// A gather's samples that hit: those whose shading sends further rays are followed.
struct RayWalkSamples {
    RayWalk *walk;
    Vector origin;
    int depth; // the shadings'

    void hit(const Object *object, Vector Q, Vector normal, Vector d, Vector) {
        if (raySendsRays(walk->scene, object, depth))
            rayWalkShade(walk, origin, d, object, Q, normal, depth);
    }
};

void rayWalkGather(RayWalk *w, Vector origin, Vector P, Vector N0, int depth) {
    w->gathers++;
    if (w->fixed || depth + 1 >= RAY_MAX_DEPTH) {
        w->rng->state = w->rng->state * RAY_GATHER_JUMP.mul + RAY_GATHER_JUMP.add;
        return;
    }
    RayWalkSamples samples{w, origin, depth + 1};
    bool fanned = false;
    // When the pixels are traced next by this thread, their hits are kept for that trace.
    RayHitLog *log = rayHitRecording;
    if (rayHitLogTakes(log))
        rayGatherSamples<RAY_HITS_RECORD>(w->scene, P, N0, w->rng, samples, &fanned, log);
    else
        rayGatherSamples(w->scene, P, N0, w->rng, samples, &fanned);
}

// rayTraceHit's draws.
void rayWalkTraceHit(RayWalk *w, Vector origin, Vector direction, double t, const Object *object,
                     int depth, int gi) {
    Vector P, N0;
    rayHitPoint(w->scene, origin, direction, t, object, &P, &N0);
    // The shading's rays first, then the gather, as the tracer goes.
    rayWalkShade(w, origin, direction, object, P, vecNormalize(N0), depth);
    if (gi)
        rayWalkGather(w, origin, P, N0, depth);
}

void rayWalkTrace(RayWalk *w, Vector origin, Vector direction, int depth, int gi) {
    Object *object = nullptr;
    double t = sceNearestHit(w->scene, origin, direction, &object);
    if (t != SCE_NO_HIT)
        rayWalkTraceHit(w, origin, direction, t, object, depth, gi);
}

} // namespace

int rayGathersAreFixed(const Scene *scene) {
    // The conditions under which rayShade traces a mirror or a refracted ray, negated.
    for (int i = 0; i < sceGetObjectCount(scene); i++) {
        const Material *m = sceGetMaterial(scene, objGetMaterial(sceGetObject(scene, i)));
        if (mtlGetReflection(m) != 0.0 || mtlGetOpacity(m) < 1.0)
            return 0;
    }
    return 1;
}

bool rayWalkSpan(const RenderRow *job, int y, int x0, int x1, uint32_t state, uint32_t *after,
                 uint64_t *gathers) {
    RayRandom own{state};
    RayWalk w{job->scene, job->gi, rayGathersAreFixed(job->scene) != 0, &own, 0};
    for (int x = x0; x < x1; x++) {
        for (int k = 0; k < (job->distributed ? 16 : 1); k++) {
            Vector direction;
            if (job->distributed) {
                int r1 = rayRandFrom(&own);
                int r2 = rayRandFrom(&own);
                direction = rayJitteredDirection(job->camera, x, y, k % 4, k / 4, r1, r2);
            } else {
                direction = camPixelRay(job->camera, x, y);
            }
            rayWalkTrace(&w, job->eye, direction, 0, job->gi);
        }
        if (rayStopRequested())
            return false;
    }
    *after = own.state;
    if (gathers)
        *gathers += w.gathers;
    return true;
}
