// raytrace/tracer.h: the recursive tracer, its shading, the background lookup and the
// global-illumination gather.
#pragma once

#include "math/color.h"
#include "raytrace/limits.h"
#include "scene/scene.h"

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
