// raytrace/tracer.h: the recursive tracer, its shading, the background lookup and the
// global-illumination gather.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/color.h"
#include "scene/scene.h"

// rayShade at depth 6 or more traces no secondary ray.
constexpr int RAY_MAX_DEPTH = 6;
// Hemisphere samples per gather.
constexpr int RAY_GATHER_SAMPLES = 500;

// The application's global-illumination flag as read when a reflected or refracted ray is
// spawned: the calling thread's own, which the row tracer sets from its gi argument before
// each stretch of a row it traces (rows traced side by side may differ in it).
extern thread_local int rayGlobalIllumination;

// A trace can be stopped from another thread at once, even in the middle of a gather: the
// row loop and the gather look at the calling thread's stop flag and give up as soon as they
// see it set. A colour worked out while the flag was set is meaningless; the row loop does not
// store it. The flag is the calling thread's own (null: never stop).
extern thread_local const std::atomic<int> *rayStopFlag;

// Where the calling thread counts the gathers it begins (null: nowhere), for an estimate of
// the time a trace has left; a gather costs much the same whatever its depth.
extern thread_local std::atomic<uint64_t> *rayGatherCounter;

inline void rayCountGather() {
    if (rayGatherCounter)
        rayGatherCounter->fetch_add(1, std::memory_order_relaxed);
}

// 1 when the calling thread's trace has been asked to stop.
inline bool rayStopRequested() {
    return rayStopFlag && rayStopFlag->load(std::memory_order_relaxed) != 0;
}

// Colour seen along the ray (unclamped). gi nonzero: the hit's colour goes through the
// indirect-light gather.
Color rayTrace(const Scene *scene, Vector origin, Vector direction, int depth, int gi);

// rayTrace's colour for a ray whose nearest hit (sceNearestHit's answer) is already known:
// object at t > 0.
Color rayTraceHit(const Scene *scene, Vector origin, Vector direction, double t,
                  const Object *object, int depth, int gi);

// Local illumination at point (unit normal) plus, below the depth limit, the reflected and
// refracted rays (spawned with rayGlobalIllumination). origin is the viewer position,
// direction the incoming direction. A specular factor pow(R.V, n) without a real value
// (negative R.V with a fractional n, a pole, NaN) counts as 0.
Color rayShade(const Scene *scene, Vector origin, Vector direction, const Object *object,
               Vector point, Vector normal, int depth);

// The background colour, or the background picture mapped on the camera's far window. A ray
// meeting the window's right or top edge exactly takes the last column or row; the index is
// kept inside the picture whatever the camera's size.
Color rayBackground(const Scene *scene, Vector origin, Vector direction);

// A cosine-weighted unit direction about the unit axis n; draws exactly two numbers.
Vector raySampleHemisphere(Vector n);

// raySampleHemisphere's direction for the draws it would make (each 0..32767; r1's first,
// then phi's), without drawing.
Vector raySampleHemisphereFrom(Vector n, int r1Draw, int phiDraw);

// C0 brightened by the light of 500 hemisphere samples from P (draws 1000 numbers plus those
// of nested gathers; when the trace is stopped midway, fewer, and the result is C0). A sample's
// weight sqrt(1 - (n.d)^2) without a real value counts as 0.
Color rayGatherIndirect(const Scene *scene, Vector origin, Vector P, Vector N0, Color C0,
                        int depth);
