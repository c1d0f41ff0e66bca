// raytrace/gather.h: the geometry of a trace, shared by the tracer (raytrace/tracer.cpp) and
// the walk that finds where rows start in the random sequence (render/walk.cpp): a hit's
// point and normal, the mirror and refracted rays of a shading, and a gather's loop of 500
// hemisphere samples. Both follow the same rays, drawn from the same numbers, through this one
// code, so that the walk cannot part from the trace by a bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "raytrace/fan.h"
#include "raytrace/hitlog.h"
#include "raytrace/intersect.h"
#include "raytrace/limits.h"
#include "raytrace/random.h"
#include "raytrace/sample_tables.h"
#include "raytrace/surface.h"
#include "raytrace/visibility.h"

// What a sample needs of its axis: the unit axis n and the unnormalised u, v about it.
// Worked out again only when the gather's axis changes.
struct RayFrame {
    Vector axis; // the axis as given, before normalisation (the key of the rest)
    Vector n, u, v;
};

// The frame of unit axis n (the reference axis: y when n lies close to x, else x).
inline void rayFrameAbout(RayFrame *f, Vector n) {
    f->n = n;
    Vector a = (n.x > 0.99 || n.x < -0.99) ? Vector{0, 1, 0, 1} : Vector{1, 0, 0, 1};
    // Neither normalised: the samples bunch about n as n nears a, on purpose.
    f->u = vecCross(n, a);
    f->v = vecCross(f->u, n);
}

// The sample of frame f for the draws r1Draw (first) and phiDraw (second), before its
// normalisation.
inline Vector rayFrameSample(const RaySampleTables *tab, const RayFrame *f, int r1Draw,
                             int phiDraw) {
    double r1 = r1Draw * RAY_RANDOM_SCALE;
    const double *turn = tab->turn[phiDraw];
    double sr = std::sqrt(r1);
    // v's term, then u's, then n's.
    Vector d = vecAdd(vecScale(turn[0] * sr, f->v), vecScale(turn[1] * sr, f->u));
    return vecAdd(d, vecScale(std::sqrt(1.0 - r1), f->n));
}

// The generator's state after four more draws, in one step.
constexpr uint32_t RAY_MUL4 = RAY_RANDOM_MUL * RAY_RANDOM_MUL * RAY_RANDOM_MUL * RAY_RANDOM_MUL;
constexpr uint32_t RAY_ADD4 =
    ((RAY_RANDOM_ADD * RAY_RANDOM_MUL + RAY_RANDOM_ADD) * RAY_RANDOM_MUL + RAY_RANDOM_ADD) *
        RAY_RANDOM_MUL +
    RAY_RANDOM_ADD;

// Asks for the table entry of the sample after next (its phi draw is the sixth from state,
// unless a nested gather draws first): the table does not fit the nearer caches, and the
// draws are known long before the sample is made.
inline void rayPrefetchSample(const RaySampleTables *tab, uint32_t state) {
    uint32_t s = (state * RAY_MUL4 + RAY_ADD4) * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    s = s * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    __builtin_prefetch(tab->turn[(s >> 16) & 0x7fff]);
}

// The same bits in x, y, z and w (so +0 and -0 differ, and NaN equals itself).
inline bool raySameVector(Vector a, Vector b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 1 when rayShade at this depth traces further rays for a point of object: below the depth
// limit, with a mirror or some transparency (the same tests as rayShade's).
inline bool raySendsRays(const Scene *scene, const Object *object, int depth) {
    if (depth >= RAY_MAX_DEPTH)
        return false;
    const Material *m = sceGetMaterial(scene, objGetMaterial(object));
    return mtlGetReflection(m) != 0.0 || mtlGetOpacity(m) < 1.0;
}

// The hit point of the ray from origin along direction at t, and the normal the tracer uses
// there before normalisation: the geometric one (not unit length for triangles), or the bump
// normal, which replaces it outright.
inline void rayHitPoint(const Scene *scene, Vector origin, Vector direction, double t,
                        const Object *object, Vector *P, Vector *N0) {
    *P = vecAdd(origin, vecScale(t, direction));
    *N0 = objNormal(object, *P);
    const Material *m = sceGetMaterial(scene, objGetMaterial(object));
    if (mtlHasBumpMap(m) && objGetBump(object))
        *N0 = imgBumpNormal(m->bumpMap, objTexCoords(object, *P));
}

// The further rays of a shading below the depth limit, in rayShade's order: the mirror ray
// from P itself (when the material reflects), then the refracted ray, in and out (when it
// transmits and the way out is not too short). Only a sphere moves the refracted ray to its
// far side; other kinds bend it twice about the same surface at P. V is the unit way back to
// the viewer, Nn the unit normal, direction the incoming one. Calls
// send(kind, from, along) with kind 0 for the mirror ray and 1 for the refracted one.
template <typename Send>
inline void raySecondaryRays(const Material *m, const Object *object, Vector P, Vector V, Vector Nn,
                             Vector direction, Send &&send) {
    if (mtlGetReflection(m) != 0.0) {
        Vector Rm = vecNormalize(vecReflect(V, Nn));
        send(0, P, Rm);
    }
    if (mtlGetOpacity(m) < 1.0) {
        double eta = mtlGetRefraction(m);
        Vector T1 = vecRefract(direction, Nn, 1.0, eta);
        Vector X = objSphereExit(object, P, T1);
        Vector Nx = vecNegate(objNormal(object, X));
        Vector T2 = vecRefract(T1, Nx, eta, 1.0);
        if (vecLength(T2) > 0.0001)
            send(1, X, T2);
    }
}

// How a gather finds its samples' hits: by querying the scene, by querying and writing each
// hit into a log (the walk, ahead of the trace of the same pixels), or from such a log
// without a query (the trace).
enum RayHitsFrom { RAY_HITS_QUERY, RAY_HITS_RECORD, RAY_HITS_REPLAY };

// A gather's 500 samples from P, the first about N0 (the hit's normal before normalisation),
// drawing two numbers each from rng. For each sample that hits, in order, calls
// visit.hit(object, Q, normal, d, axis): the object met at Q along unit d, its unit normal
// there (the axis of the samples after it) and the unit axis d was drawn about. Returns false
// when the calling thread's trace was asked to stop (the rest is not drawn), true otherwise;
// *fanned tells whether the samples' queries were left uncounted by the query functions (they
// went through a fan, or came from the log). With RAY_HITS_RECORD the hits are appended to
// log and the gather closed in it; with RAY_HITS_REPLAY they are the log's next gather's.
template <RayHitsFrom From = RAY_HITS_QUERY, typename Visit>
inline bool rayGatherSamples(const Scene *scene, Vector P, Vector N0, RayRandom *rng, Visit &visit,
                             bool *fanned, RayHitLog *log = nullptr) {
    const RaySampleTables *tab = raySampleTables();
    RayFrame frame;
    frame.axis = N0;
    rayFrameAbout(&frame, vecNormalize(N0));
    // Every sample leaves P: what P alone decides is worked out once.
    SceRayFan fan;
    const bool useFan = From != RAY_HITS_REPLAY && sceFanBegin(scene, P, &fan);
    *fanned = useFan || From == RAY_HITS_REPLAY;
    size_t logHit = 0, logEnd = 0, block = 0;
    std::vector<RayHitRecord> *mine = nullptr;
    if (From == RAY_HITS_REPLAY) {
        const RayHitBlock &b = log->blocks[log->next++];
        logHit = b.begin;
        logEnd = b.end;
    } else if (From == RAY_HITS_RECORD) {
        block = log->blocks.size();
        log->blocks.push_back(RayHitBlock{0, 0});
        mine = &log->scratch[(size_t)log->level++];
        mine->clear();
    }
    const Sphere *lastBall = nullptr;
    double lastInverse = 0.0;
    // Exactly 500 samples, each drawing two numbers whether it hits or not.
    for (int k = 0; k < RAY_GATHER_SAMPLES; k++) {
        if (rayStopRequested())
            return false;
        const Vector n = frame.n;
        rayPrefetchSample(tab, rng->state);
        int r1Draw = rayRandFrom(rng);
        int phiDraw = rayRandFrom(rng);
        Vector raw = rayFrameSample(tab, &frame, r1Draw, phiDraw);
        // From P itself; a miss counts for nothing.
        Object *object = nullptr;
        Vector d;
        double t;
        if (From == RAY_HITS_REPLAY) {
            // The log holds the samples that hit, in order: any other missed.
            if (logHit == logEnd || log->hits[logHit].sample != k)
                continue;
            const RayHitRecord &h = log->hits[logHit++];
            object = h.object;
            t = h.t;
            d = h.d;
        } else {
            if (useFan) {
                // Most samples head where nothing lies: settled here, without a call.
                uint64_t candidates = sceFanCandidates(&fan, raw);
                if (sceFanSurelyMisses(candidates, raw))
                    continue;
                t = sceFanNearestHitNormalized(&fan, candidates, raw, &d, &object);
            } else {
                d = vecNormalize(raw);
                t = sceNearestHit(scene, P, d, &object);
            }
            if (t == SCE_NO_HIT)
                continue;
            if (From == RAY_HITS_RECORD)
                mine->push_back(RayHitRecord{k, object, t, d});
        }
        // Later samples are drawn about the normal this one hit, still from P: the frame
        // follows it (unless it is the same).
        Vector Q = vecAdd(P, vecScale(t, d));
        Vector Nq;
        if (object->kind == OBJ_SPHERE) {
            const Sphere *ball = (const Sphere *)object->data;
            if (ball != lastBall) {
                lastBall = ball;
                lastInverse = 1.0 / ball->radius;
            }
            Nq = vecScale(lastInverse, vecSub(Q, ball->center));
        } else {
            Nq = objNormal(object, Q);
        }
        if (!raySameVector(Nq, frame.axis)) {
            frame.axis = Nq;
            rayFrameAbout(&frame, vecNormalizeNearUnit(Nq));
        }
        visit.hit(object, Q, frame.n, d, n);
    }
    if (From == RAY_HITS_RECORD) {
        log->blocks[block] = RayHitBlock{log->hits.size(), log->hits.size() + mine->size()};
        log->hits.insert(log->hits.end(), mine->begin(), mine->end());
        log->level--;
    }
    return true;
}
