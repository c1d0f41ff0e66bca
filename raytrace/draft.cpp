// raytrace/draft.cpp: the draft's tracer: rayTrace's hit, shading and further rays, with a
// gather of rule->samples samples at the hits of the first depths, by the gather's own rules
// (the axis follows the normal each hit sample meets, misses count for nothing, the weight is
// the sine to the axis), the samples shaded without further gathers.
#include "raytrace/draft.h"

#include <cmath>

#include "raytrace/gather.h"
#include "raytrace/tracer.h"
#include "raytrace/visibility.h"

namespace {

Color rayDraftGather(const Scene *scene, Vector origin, Vector P, Vector N0, Color C0, int depth,
                     const RayDraftRule *rule, RayRandom *rng) {
    const RaySampleTables *tab = raySampleTables();
    Color acc{0.0, 0.0, 0.0};
    double W = 0.0;
    RayFrame frame;
    frame.axis = N0;
    rayFrameAbout(&frame, vecNormalize(N0));
    for (int k = 0; k < rule->samples; k++) {
        if (rayStopRequested())
            return C0;
        const Vector n = frame.n;
        int r1Draw = rayRandFrom(rng);
        int phiDraw = rayRandFrom(rng);
        Vector d = vecNormalize(rayFrameSample(tab, &frame, r1Draw, phiDraw));
        Object *object = nullptr;
        double t = sceNearestHit(scene, P, d, &object);
        if (t == SCE_NO_HIT)
            continue;
        double nd = vecDot(n, d);
        double w = std::sqrt(1.0 - nd * nd);
        if (std::isnan(w))
            w = 0.0;
        W = W + w;
        Vector Q = vecAdd(P, vecScale(t, d));
        Vector Nq = objNormal(object, Q);
        if (!raySameVector(Nq, frame.axis)) {
            frame.axis = Nq;
            rayFrameAbout(&frame, vecNormalizeNearUnit(Nq));
        }
        // Shaded with its mirror and refracted rays, none of which gathers.
        Color L = rayShade(scene, origin, d, object, Q, frame.n, depth + 1);
        acc = clrAdd(acc, clrScale(w, L));
    }
    if (W == 0.0)
        return C0;
    return clrAddClamped(C0, clrScale(1.0 / W, clrModulate(C0, acc)));
}

} // namespace

Color rayTraceDraft(const Scene *scene, Vector origin, Vector direction, int depth,
                    const RayDraftRule *rule, RayRandom *rng) {
    Object *object = nullptr;
    double t = sceNearestHit(scene, origin, direction, &object);
    if (t == SCE_NO_HIT)
        return rayBackground(scene, origin, direction);
    Vector P, N0;
    rayHitPoint(scene, origin, direction, t, object, &P, &N0);
    // The further rays the shadings send do not gather: the flag they are spawned with is off
    // while the draft runs on this thread.
    const int gi = rayGlobalIllumination;
    rayGlobalIllumination = 0;
    // The local light alone (rayShade at the depth limit sends nothing), then the mirror and
    // refracted rays through the draft, added as rayShade adds them.
    Color col = rayShade(scene, origin, direction, object, P, vecNormalize(N0), RAY_MAX_DEPTH);
    if (depth < RAY_MAX_DEPTH) {
        const Material *m = sceGetMaterial(scene, objGetMaterial(object));
        double kr = mtlGetReflection(m), opacity = mtlGetOpacity(m);
        Vector V = vecNormalize(vecSub(origin, P));
        Vector Nn = vecNormalizeNearUnit(vecNormalize(N0));
        raySecondaryRays(m, object, P, V, Nn, direction, [&](int kind, Vector from, Vector along) {
            Color C = rayTraceDraft(scene, from, along, depth + 1, rule, rng);
            col = clrAddClamped(col, clrScale(kind == 0 ? kr : 1.0 - opacity, C));
        });
    }
    if (depth < rule->gatherDepth)
        col = rayDraftGather(scene, origin, P, N0, col, depth, rule, rng);
    rayGlobalIllumination = gi;
    return col;
}
