// render/sample_walk.cpp: the sampled walk of a pixel: its primary rays, their mirror and
// refracted rays, and at every hit that gathers the rule's samples, of whose hits on mirrors
// and glass a few are followed, each with the weight of those it stands for; a sample of the
// gathers passed is kept by weight.
#include "render/sample_walk.h"

#include <cmath>
#include <memory>
#include <new>

#include "raytrace/gather.h"
#include "raytrace/random.h"
#include "render/walk.h"

namespace {

// The samples' hits on mirrors and glass a gather holds at most before following some.
constexpr int RAY_SAMPLE_SENDERS = RAY_GATHER_SAMPLES;

// A hit a gather's sample made on a mirror or glass, to be followed or stood for.
struct RaySender {
    const Object *object;
    Vector Q, normal, d;
};

// The calling thread's tables of those hits, one for each depth that gathers: a followed hit
// gathers in turn one depth down while its gather's table still holds the others. Made once a
// thread, for the threads that walk; null when memory fails.
RaySender *raySenderTables() {
    static thread_local std::unique_ptr<RaySender[]> tables;
    if (!tables)
        tables.reset(new (std::nothrow)
                         RaySender[(size_t)(RAY_MAX_DEPTH - 1) * RAY_SAMPLE_SENDERS]);
    return tables.get();
}

struct RaySampler {
    const Scene *scene;
    int gi;
    bool fixed;
    RaySampleRule rule;
    RayRandom rng;   // the samples' draws
    uint64_t choice; // the choices' and the sites' draws
    long rays;
    RaySampleWalk *out;
    RaySender *senders; // RAY_SAMPLE_SENDERS for each depth that gathers
};

// splitmix64 on the sampler's own counter: a number in [0, 1).
double rayUnit(RaySampler *s) {
    uint64_t z = (s->choice += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (double)(z >> 11) * 0x1.0p-53;
}

bool rayOutOfRays(const RaySampler *s) { return s->rule.rays > 0 && s->rays >= s->rule.rays; }

// Keeps the gathering hit with the chance its weight gives it (the weighted reservoir: the
// sites whose draw u^(1 / weight) is largest, stored as -log(u) / weight, smallest kept).
void rayKeepSite(RaySampler *s, Vector origin, Vector direction, double t, const Object *object,
                 double weight) {
    RaySampleWalk *o = s->out;
    double key = -std::log(1.0 - rayUnit(s)) / weight;
    int slot = o->kept;
    if (o->kept == RAY_SAMPLE_SITES) {
        slot = 0;
        for (int k = 1; k < RAY_SAMPLE_SITES; k++)
            if (o->keys[k] > o->keys[slot])
                slot = k;
        if (key >= o->keys[slot])
            return;
    } else {
        o->kept++;
    }
    o->site[slot] = RaySampleSite{origin, direction, t, object};
    o->keys[slot] = key;
}

void raySampleTrace(RaySampler *s, Vector origin, Vector direction, int depth, double weight);

// The mirror and refracted rays of a shading at depth, as the tracer sends them.
void raySampleShade(RaySampler *s, Vector origin, Vector direction, const Object *object, Vector P,
                    Vector normal, int depth, double weight) {
    if (!raySendsRays(s->scene, object, depth))
        return;
    const Material *m = sceGetMaterial(s->scene, objGetMaterial(object));
    Vector V = vecNormalize(vecSub(origin, P));
    Vector Nn = vecNormalizeNearUnit(normal);
    raySecondaryRays(m, object, P, V, Nn, direction, [&](int, Vector from, Vector along) {
        raySampleTrace(s, from, along, depth + 1, weight);
    });
}

void raySampleGather(RaySampler *s, Vector origin, Vector P, Vector N0, int depth, double weight) {
    RaySampleWalk *o = s->out;
    o->gathers += weight;
    if (s->fixed || depth + 1 >= RAY_MAX_DEPTH)
        return;
    o->deep += weight;
    o->walked++;
    // The samples, the frame following the normals they meet as the gather's does; the hits
    // whose shadings send further rays are noted. All 500 go through the gather's own loop
    // (raytrace/gather.h), at its cost.
    RaySender *senders = s->senders + (size_t)depth * RAY_SAMPLE_SENDERS;
    int count = 0;
    if (s->rule.samples == RAY_GATHER_SAMPLES) {
        struct Note {
            RaySampler *s;
            int depth;
            RaySender *senders;
            int *count;
            void hit(const Object *object, Vector Q, Vector normal, Vector d, Vector) {
                if (raySendsRays(s->scene, object, depth) && *count < RAY_SAMPLE_SENDERS)
                    senders[(*count)++] = RaySender{object, Q, normal, d};
            }
        } note{s, depth + 1, senders, &count};
        bool fanned = false;
        if (!rayGatherSamples(s->scene, P, N0, &s->rng, note, &fanned))
            return;
        s->rays += RAY_GATHER_SAMPLES;
    }
    RayFrame frame;
    frame.axis = N0;
    rayFrameAbout(&frame, vecNormalize(N0));
    const RaySampleTables *tab = raySampleTables();
    for (int k = 0; k < s->rule.samples && s->rule.samples < RAY_GATHER_SAMPLES && !rayOutOfRays(s);
         k++) {
        if (rayStopRequested())
            return;
        int r1 = rayRandFrom(&s->rng);
        int phi = rayRandFrom(&s->rng);
        Vector d = vecNormalize(rayFrameSample(tab, &frame, r1, phi));
        Object *hit = nullptr;
        s->rays++;
        double t = sceNearestHit(s->scene, P, d, &hit);
        if (t == SCE_NO_HIT)
            continue;
        Vector Q = vecAdd(P, vecScale(t, d));
        Vector Nq = objNormal(hit, Q);
        if (!raySameVector(Nq, frame.axis)) {
            frame.axis = Nq;
            rayFrameAbout(&frame, vecNormalizeNearUnit(Nq));
        }
        if (raySendsRays(s->scene, hit, depth + 1) && count < RAY_SAMPLE_SENDERS)
            senders[count++] = RaySender{hit, Q, frame.n, d};
    }
    // A few of them followed, chosen at random (to the front of the table), each standing for
    // its share of them all and of the samples not drawn: the rule's number, or more where
    // each would otherwise stand for more gathers than the rule's weight.
    const double scale = (double)RAY_GATHER_SAMPLES / s->rule.samples;
    int follow = count < s->rule.follow ? count : s->rule.follow;
    if (s->rule.weight > 0.0 && count > follow) {
        double want = std::ceil(weight * scale * count / s->rule.weight);
        if (want > follow)
            follow = want < count ? (int)want : count;
    }
    for (int j = 0; j < follow; j++) {
        int pick = j + (int)(rayUnit(s) * (count - j));
        if (pick >= count)
            pick = count - 1;
        RaySender t = senders[pick];
        senders[pick] = senders[j];
        senders[j] = t;
    }
    double share = follow > 0 ? weight * scale * count / follow : 0.0;
    for (int j = 0; j < follow && !rayOutOfRays(s); j++)
        raySampleShade(s, origin, senders[j].d, senders[j].object, senders[j].Q, senders[j].normal,
                       depth + 1, share);
}

void raySampleTrace(RaySampler *s, Vector origin, Vector direction, int depth, double weight) {
    if (rayOutOfRays(s))
        return;
    s->rays++;
    Object *object = nullptr;
    double t = sceNearestHit(s->scene, origin, direction, &object);
    if (t == SCE_NO_HIT)
        return;
    Vector P, N0;
    rayHitPoint(s->scene, origin, direction, t, object, &P, &N0);
    // The shading's rays first, then the gather, as the tracer goes.
    raySampleShade(s, origin, direction, object, P, vecNormalize(N0), depth, weight);
    if (!s->gi)
        return;
    rayKeepSite(s, origin, direction, t, object, weight);
    raySampleGather(s, origin, P, N0, depth, weight);
}

} // namespace

bool rayWalkSampled(const RenderRow *job, int x, int y, uint32_t state, RaySampleRule rule,
                    RaySampleWalk *out) {
    *out = RaySampleWalk();
    RaySampler s{job->scene,
                 job->gi,
                 rayGathersAreFixed(job->scene) != 0,
                 rule,
                 RayRandom{state},
                 (uint64_t)state * 0x2545f4914f6cdd1dull,
                 0,
                 out,
                 raySenderTables()};
    if (!s.senders)
        return false;
    for (int k = 0; k < (job->distributed ? 16 : 1); k++) {
        Vector direction;
        if (job->distributed) {
            int r1 = rayRandFrom(&s.rng);
            int r2 = rayRandFrom(&s.rng);
            direction = rayJitteredDirection(job->camera, x, y, k % 4, k / 4, r1, r2);
        } else {
            direction = camPixelRay(job->camera, x, y);
        }
        raySampleTrace(&s, job->eye, direction, 0, 1.0);
    }
    return !rayStopRequested();
}
