// raytrace/tracer.cpp: the recursive tracer, its local shading with mirror and refracted
// rays, the background lookup, and the global-illumination gather with its hemisphere
// samples. Every sum is formed and clamped in the documented order: the pictures depend
// on it.
#include "raytrace/tracer.h"

#include <cmath>
#include <cstring>

#include "raytrace/gather.h"
#include "raytrace/sample_tables.h"
#include "raytrace/visibility.h"

Color rayTrace(const Scene *scene, Vector origin, Vector direction, int depth, int gi) {
    // Nearest hit; a miss shows the background.
    Object *object = nullptr;
    double t = sceNearestHit(scene, origin, direction, &object);
    if (t == SCE_NO_HIT)
        return rayBackground(scene, origin, direction);
    return rayTraceHit(scene, origin, direction, t, object, depth, gi);
}

Color rayTraceHit(const Scene *scene, Vector origin, Vector direction, double t,
                  const Object *object, int depth, int gi) {
    // Hit point, then its normal (geometric or bump).
    Vector P, N0;
    rayHitPoint(scene, origin, direction, t, object, &P, &N0);
    Vector N = vecNormalize(N0);
    Color C0 = rayShade(scene, origin, direction, object, P, N, depth);
    // The gather gets the normal as it was before normalisation.
    if (!gi)
        return C0;
    return rayGatherIndirect(scene, origin, P, N0, C0, depth);
}

// pow(RdotV, n), or 0 where that has no real value (a negative base with a fractional
// exponent, a pole, NaN input), so that a stray highlight never spoils the pixel.
static double raySpecularFactor(double RdotV, double n) {
    double f = std::pow(RdotV, n);
    return std::isfinite(f) ? f : 0.0;
}

// 1 when n is an odd integer (every double from 2^53 up is even).
static bool rayIsOddInteger(double n) {
    return std::fabs(n) < 9007199254740992.0 && n == std::trunc(n) && ((long long)n & 1) != 0;
}

Color rayShade(const Scene *scene, Vector origin, Vector direction, const Object *object,
               Vector point, Vector normal, int depth) {
    Vector P = point;
    // Surface colour at the point.
    const Material *m = sceGetMaterial(scene, objGetMaterial(object));
    // (Texture coordinates only matter to a material with a picture.)
    Vector tc = m->image ? objTexCoords(object, P) : Vector{0.0, 0.0, 0.0, 1.0};
    Color S = mtlGetDiffuse(m, tc);
    Color Sp = mtlGetSpecular(m);
    // The ambient term, the only unclamped one.
    Color col = clrModulate(S, sceGetAmbient(scene));
    // The way back to the viewer, and the unit normal.
    Vector V = vecNormalize(vecSub(origin, P));
    Vector Nn = vecNormalizeNearUnit(normal);
    // The lights in scene order; each partial sum clamped.
    for (int i = 0; i < sceGetLightCount(scene); i++) {
        const Light *light = sceGetLight(scene, i);
        Vector Lp = vecCopy(&light->position);
        Vector L = vecNormalize(vecSub(Lp, P));
        Vector R = vecReflect(L, Nn);
        double LdotN = vecDot(L, Nn);
        if (LdotN <= 0.0)
            continue;
        if (sceInShadow(scene, P, L, Lp))
            continue;
        Color Lc = lgtGetColor(light);
        Color d = clrScale(vecDot(Nn, L), clrModulate(Lc, S));
        // R.V unchanged, negative values included: an even exponent lights the far side.
        // Without a specular colour the term is a signed zero, and a factor of +0 or more
        // leaves that zero as 1.0 would; the factor can only carry a sign for a base with its
        // sign bit and an odd integer exponent. Otherwise pow (the costliest step of the
        // shading) is not needed.
        double RdotV = vecDot(R, V);
        Color q = clrModulate(Lc, Sp);
        double n = mtlGetShininess(m);
        double f =
            q.r == 0.0 && q.g == 0.0 && q.b == 0.0 && (!std::signbit(RdotV) || !rayIsOddInteger(n))
                ? 1.0
                : raySpecularFactor(RdotV, n);
        Color s = clrScale(f, q);
        col = clrAddClamped(col, clrAddClamped(d, s));
    }
    // Secondary rays only below the depth limit, with the flag as it stands now: the mirror
    // ray, then the refracted one.
    if (depth >= RAY_MAX_DEPTH)
        return col;
    double kr = mtlGetReflection(m), opacity = mtlGetOpacity(m);
    raySecondaryRays(m, object, P, V, Nn, direction, [&](int kind, Vector from, Vector along) {
        Color C = rayTrace(scene, from, along, depth + 1, rayGlobalIllumination);
        col = clrAddClamped(col, clrScale(kind == 0 ? kr : 1.0 - opacity, C));
    });
    return col;
}

Color rayBackground(const Scene *scene, Vector origin, Vector direction) {
    // Without a picture (or a camera to place it on), the plain background colour.
    const Image *img = scene->backgroundImage;
    const Camera *cam = scene->camera;
    if (!img || !cam)
        return scene->background;
    // Only rays running against the window's normal go on.
    Vector F0, Fn, Fu, Fv;
    camGetFarPlane(cam, &F0, &Fn, &Fu, &Fv);
    double den = vecDot(direction, Fn);
    if (den > 0.0)
        return scene->background;
    if (-den < 1e-10)
        return scene->background;
    // Where the ray meets the window's plane; behind the origin shows the background.
    double t = (vecDot(F0, Fn) - vecDot(origin, Fn)) / den;
    if (t < 0.0)
        return scene->background;
    // Fractions of the window's edges.
    Vector Q = vecAdd(origin, vecScale(t, direction));
    Vector D = vecSub(Q, F0);
    double a = vecDot(Fu, D) / vecDot(Fu, Fu);
    double b = vecDot(Fv, D) / vecDot(Fv, Fv);
    if (a < 0.0 || b < 0.0 || a > 1.0 || b > 1.0)
        return scene->background;
    // Fractions without a value (a window of zero size) index nothing.
    if (std::isnan(a) || std::isnan(b))
        return scene->background;
    // Indexed with the camera's size; the right and top edges (a or b exactly 1) and any
    // camera larger than the picture take the last column or row.
    int W = camGetWidth(cam), H = camGetHeight(cam);
    double fx = std::trunc(W * a), fy = std::trunc(H * b);
    int iw, ih;
    imgGetSize(img, &iw, &ih);
    int x = fx < 0.0 ? 0 : fx > iw - 1 ? iw - 1 : (int)fx;
    int y = fy < 0.0 ? 0 : fy > ih - 1 ? ih - 1 : (int)fy;
    return imgGetPixel(img, x, y);
}

Vector raySampleHemisphereFrom(Vector n, int r1Draw, int phiDraw) {
    RayFrame f;
    rayFrameAbout(&f, n);
    return vecNormalize(rayFrameSample(raySampleTables(), &f, r1Draw & 0x7fff, phiDraw & 0x7fff));
}

Vector raySampleHemisphere(Vector n) {
    // r1's draw first, then phi's.
    int r1Draw = rayRand();
    int phiDraw = rayRand();
    return raySampleHemisphereFrom(n, r1Draw, phiDraw);
}

// A gather's hits whose shading traces no further rays, shaded together after the samples
// that found them: the shadings do not depend on one another, so the processor overlaps
// them, instead of each waiting behind the chain of samples (every sample's frame comes from
// the hit before it).
constexpr int RAY_PENDING_HITS = 32;

struct RayPendingHit {
    const Object *object;
    Vector point, normal, direction;
    double weight;
};

struct RayPendingBatch {
    int count;
    RayPendingHit hits[RAY_PENDING_HITS];
};

// Shades the batch's hits in order, adds each weighted colour to *acc, and empties it.
static void rayShadePending(const Scene *scene, Vector origin, int depth, RayPendingBatch *batch,
                            Color *acc) {
    for (int i = 0; i < batch->count; i++) {
        const RayPendingHit &h = batch->hits[i];
        Color L = rayShade(scene, origin, h.direction, h.object, h.point, h.normal, depth);
        *acc = clrAdd(*acc, clrScale(h.weight, L));
    }
    batch->count = 0;
}

// What the tracer does with a gather's samples that hit: each one's weight, and its shading,
// either batched or (when it may gather in turn, drawing numbers) at once, after those before
// it, so that the sum keeps its order.
// (The batch and the colour sum live apart from the weight sum: their addresses go to the
// shading of the batch, the weight stays in a register.)
struct RayGatherSums {
    const Scene *scene;
    Vector origin;
    int depth; // the shadings'
    Color &acc;
    RayPendingBatch &batch;
    double W = 0.0;

    void hit(const Object *object, Vector Q, Vector normal, Vector d, Vector axis) {
        // Rounding can put 1 - (n.d)^2 just below zero: such a weight is 0.
        double nd = vecDot(axis, d);
        double w = std::sqrt(1.0 - nd * nd);
        if (std::isnan(w))
            w = 0.0;
        W = W + w;
        // Seen from the origin of the ray being traced, not from P.
        if (!raySendsRays(scene, object, depth)) {
            batch.hits[batch.count++] = RayPendingHit{object, Q, normal, d, w};
            if (batch.count == RAY_PENDING_HITS)
                rayShadePending(scene, origin, depth, &batch, &acc);
            return;
        }
        rayShadePending(scene, origin, depth, &batch, &acc);
        Color L = rayShade(scene, origin, d, object, Q, normal, depth);
        // Each weighted colour is clamped; their running sum is not.
        acc = clrAdd(acc, clrScale(w, L));
    }
};

Color rayGatherIndirect(const Scene *scene, Vector origin, Vector P, Vector N0, Color C0,
                        int depth) {
    rayCountGather();
    // The sums start empty; the first sample is drawn about the hit's own normal.
    Color acc{0.0, 0.0, 0.0};
    RayPendingBatch batch;
    batch.count = 0;
    RayGatherSums sums{scene, origin, depth + 1, acc, batch};
    bool fanned = false;
    // A gather whose samples' shadings may trace further rays was walked, and its hits are in
    // the thread's log when this thread walked these pixels (the gathers of the log are the
    // first such ones of the pixels, in order).
    RayHitLog *log = rayHitReplaying;
    bool done = depth + 1 < RAY_MAX_DEPTH && rayHitLogHas(log)
                    ? rayGatherSamples<RAY_HITS_REPLAY>(scene, P, N0, rayCurrentRandom(), sums,
                                                        &fanned, log)
                    : rayGatherSamples(scene, P, N0, rayCurrentRandom(), sums, &fanned);
    // A stopped trace throws its pixel away: the rest of the gather is not worth its time.
    if (!done)
        return C0;
    rayShadePending(scene, origin, depth + 1, &batch, &acc);
    if (fanned)
        sceCountQueries(RAY_GATHER_SAMPLES);
    // No sample hit anything: the direct colour alone.
    if (sums.W == 0.0)
        return C0;
    // The weighted mean of what the samples saw, times the direct colour, added to it.
    return clrAddClamped(C0, clrScale(1.0 / sums.W, clrModulate(C0, acc)));
}
