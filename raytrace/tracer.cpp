// raytrace/tracer.cpp: the recursive tracer, its local shading with mirror and refracted
// rays, the background lookup, and the global-illumination gather with its hemisphere
// samples. Every sum is formed and clamped in the documented order: the pictures depend
// on it.
#include "raytrace/tracer.h"

#include <cmath>
#include <cstring>

#include "raytrace/fan.h"
#include "raytrace/random.h"
#include "raytrace/surface.h"
#include "raytrace/visibility.h"

int rayGlobalIllumination = 0;
thread_local const std::atomic<int> *rayStopFlag = nullptr;

// 1/32768: a draw 0..32767 as a number in [0, 1).
static const double RAY_RANDOM_SCALE = 3.0517578125e-05;
static const double RAY_TWO_PI = 6.283185307179586;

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
    // Hit point, then the geometric normal (not unit length for triangles).
    Vector P = vecAdd(origin, vecScale(t, direction));
    Vector N0 = objNormal(object, P);
    // The bump normal replaces the geometric one outright.
    const Material *m = sceGetMaterial(scene, objGetMaterial(object));
    if (mtlHasBumpMap(m) && objGetBump(object))
        N0 = imgBumpNormal(m->bumpMap, objTexCoords(object, P));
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
        double f = q.r == 0.0 && q.g == 0.0 && q.b == 0.0 &&
                           (!std::signbit(RdotV) || !rayIsOddInteger(n))
                       ? 1.0
                       : raySpecularFactor(RdotV, n);
        Color s = clrScale(f, q);
        col = clrAddClamped(col, clrAddClamped(d, s));
    }
    // Secondary rays only below the depth limit.
    if (depth >= RAY_MAX_DEPTH)
        return col;
    // Mirror ray from P itself, with the flag as it stands now.
    double kr = mtlGetReflection(m);
    if (kr != 0.0) {
        Vector Rm = vecNormalize(vecReflect(V, Nn));
        Color Cr = rayTrace(scene, P, Rm, depth + 1, rayGlobalIllumination);
        col = clrAddClamped(col, clrScale(kr, Cr));
    }
    // Refraction in and out. Only a sphere moves the ray to its far side; other kinds
    // bend it twice about the same surface at P.
    double opacity = mtlGetOpacity(m);
    if (opacity < 1.0) {
        double eta = mtlGetRefraction(m);
        Vector T1 = vecRefract(direction, Nn, 1.0, eta);
        Vector X = objSphereExit(object, P, T1);
        Vector Nx = vecNegate(objNormal(object, X));
        Vector T2 = vecRefract(T1, Nx, eta, 1.0);
        if (vecLength(T2) > 0.0001) {
            Color Ct = rayTrace(scene, X, T2, depth + 1, rayGlobalIllumination);
            col = clrAddClamped(col, clrScale(1.0 - opacity, Ct));
        }
    }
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

// cos(phi) and sin(phi) for every value 0..32767 of a sample's second draw (phi = draw /
// 32768 x 2 pi), each
// from the same library call on the same double as the sample itself would make, so that
// each is that value to the bit; the sample only combines them. (The square roots of the
// first draw are left to the processor: a table of them, as large again, was slower.)
struct RaySampleTables {
    double turn[32768][2]; // cos(phi), sin(phi)
};

static RaySampleTables rayTables;

// Fills rayTables; returns 1 (for the one-time initialisation below).
static int rayFillSampleTables() {
    for (int i = 0; i < 32768; i++) {
        double phi = i * RAY_RANDOM_SCALE * RAY_TWO_PI;
        rayTables.turn[i][0] = std::cos(phi);
        rayTables.turn[i][1] = std::sin(phi);
    }
    return 1;
}

// The table, filled on first use (by whichever thread comes first; the others wait).
static const RaySampleTables *raySampleTables() {
    static const int filled = rayFillSampleTables();
    (void)filled;
    return &rayTables;
}

// What a sample needs of its axis: the unit axis n and the unnormalised u, v about it.
// Worked out again only when the gather's axis changes.
struct RayFrame {
    Vector axis; // the axis as given, before normalisation (the key of the rest)
    Vector n, u, v;
};

// The frame of unit axis n (the reference axis: y when n lies close to x, else x).
static inline void rayFrameAbout(RayFrame *f, Vector n) {
    f->n = n;
    Vector a = (n.x > 0.99 || n.x < -0.99) ? Vector{0, 1, 0, 1} : Vector{1, 0, 0, 1};
    // Neither normalised: the samples bunch about n as n nears a, on purpose.
    f->u = vecCross(n, a);
    f->v = vecCross(f->u, n);
}

// The sample of frame f for the draws r1Draw (first) and phiDraw (second), before its
// normalisation.
static inline Vector rayFrameSample(const RaySampleTables *tab, const RayFrame *f, int r1Draw,
                                    int phiDraw) {
    double r1 = r1Draw * RAY_RANDOM_SCALE;
    const double *turn = tab->turn[phiDraw];
    double sr = std::sqrt(r1);
    // v's term, then u's, then n's.
    Vector d = vecAdd(vecScale(turn[0] * sr, f->v), vecScale(turn[1] * sr, f->u));
    return vecAdd(d, vecScale(std::sqrt(1.0 - r1), f->n));
}

// The generator's state after four more draws, in one step.
static constexpr uint32_t RAY_MUL4 =
    RAY_RANDOM_MUL * RAY_RANDOM_MUL * RAY_RANDOM_MUL * RAY_RANDOM_MUL;
static constexpr uint32_t RAY_ADD4 =
    ((RAY_RANDOM_ADD * RAY_RANDOM_MUL + RAY_RANDOM_ADD) * RAY_RANDOM_MUL + RAY_RANDOM_ADD) *
        RAY_RANDOM_MUL +
    RAY_RANDOM_ADD;

// Asks for the table entry of the sample after next (its phi draw is the sixth from state,
// unless a nested gather draws first): the table does not fit the nearer caches, and the
// draws are known long before the sample is made.
static inline void rayPrefetchSample(const RaySampleTables *tab, uint32_t state) {
    uint32_t s = (state * RAY_MUL4 + RAY_ADD4) * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    s = s * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    __builtin_prefetch(tab->turn[(s >> 16) & 0x7fff]);
}

// The same bits in x, y, z and w (so +0 and -0 differ, and NaN equals itself).
static inline bool raySameVector(Vector a, Vector b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

// 1 when rayShade at this depth traces further rays for a point of object: below the depth
// limit, with a mirror or some transparency (the same tests as rayShade's).
static inline bool raySendsRays(const Scene *scene, const Object *object, int depth) {
    if (depth >= RAY_MAX_DEPTH)
        return false;
    const Material *m = sceGetMaterial(scene, objGetMaterial(object));
    return mtlGetReflection(m) != 0.0 || mtlGetOpacity(m) < 1.0;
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

Color rayGatherIndirect(const Scene *scene, Vector origin, Vector P, Vector N0, Color C0,
                        int depth) {
    const RaySampleTables *tab = raySampleTables();
    RayRandom *rng = rayCurrentRandom();
    // The sums start empty; the first sample is drawn about the hit's own normal.
    Color acc{0.0, 0.0, 0.0};
    double W = 0.0;
    RayFrame frame;
    frame.axis = N0;
    rayFrameAbout(&frame, vecNormalize(N0));
    // Every sample leaves P: what P alone decides is worked out once.
    SceRayFan fan;
    bool fanned = sceFanBegin(scene, P, &fan);
    const Sphere *lastBall = nullptr;
    double lastInverse = 0.0;
    RayPendingBatch batch;
    batch.count = 0;
    // Exactly 500 samples, each drawing two numbers whether it hits or not.
    for (int k = 0; k < RAY_GATHER_SAMPLES; k++) {
        // A stopped trace throws its pixel away: the rest of the gather is not worth its time.
        if (rayStopRequested())
            return C0;
        const Vector n = frame.n;
        rayPrefetchSample(tab, rng->state);
        int r1Draw = rayRandFrom(rng);
        int phiDraw = rayRandFrom(rng);
        Vector raw = rayFrameSample(tab, &frame, r1Draw, phiDraw);
        // From P itself; a miss counts for nothing.
        Object *object = nullptr;
        Vector d;
        double t;
        if (fanned) {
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
        // Rounding can put 1 - (n.d)^2 just below zero: such a weight is 0.
        double nd = vecDot(n, d);
        double w = std::sqrt(1.0 - nd * nd);
        if (std::isnan(w))
            w = 0.0;
        W = W + w;
        // Later samples are drawn about the normal this one hit, still from P: the frame
        // follows it (unless it is the same), and its unit normal serves the shading too.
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
        // Seen from the origin of the ray being traced, not from P. A shading that traces no
        // further rays waits in the batch; one that does (it may gather, drawing numbers)
        // is shaded now, after those before it, so that the sum keeps its order.
        if (!raySendsRays(scene, object, depth + 1)) {
            batch.hits[batch.count++] = RayPendingHit{object, Q, frame.n, d, w};
            if (batch.count == RAY_PENDING_HITS)
                rayShadePending(scene, origin, depth + 1, &batch, &acc);
            continue;
        }
        rayShadePending(scene, origin, depth + 1, &batch, &acc);
        Color L = rayShade(scene, origin, d, object, Q, frame.n, depth + 1);
        // Each weighted colour is clamped; their running sum is not.
        acc = clrAdd(acc, clrScale(w, L));
    }
    rayShadePending(scene, origin, depth + 1, &batch, &acc);
    if (fanned)
        sceCountQueries(RAY_GATHER_SAMPLES);
    // No sample hit anything: the direct colour alone.
    if (W == 0.0)
        return C0;
    // The weighted mean of what the samples saw, times the direct colour, added to it.
    return clrAddClamped(C0, clrScale(1.0 / W, clrModulate(C0, acc)));
}
