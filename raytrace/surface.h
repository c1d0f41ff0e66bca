// raytrace/surface.h: surface normals, texture coordinates, sphere exit and bump normals.
#pragma once

#include "image/image.h"
#include "scene/scene.h"

// Outward normal at P, not necessarily unit length (triangles: twice the area).
Vector objNormal(const Object *obj, Vector P);

// objNormal of a sphere: (P - center) times the reciprocal of the radius (formed first); w is
// P's. Inline for the gather, which asks it at every sample that hits a ball.
inline Vector objSphereNormal(const Sphere *s, Vector P) {
    return vecScale(1.0 / s->radius, vecSub(P, s->center));
}

// Texture coordinates (u, v) in x, y at P.
Vector objTexCoords(const Object *obj, Vector P);

// For a sphere, the far intersection of the ray from P along D; P itself for other kinds, and
// for a ray that misses the sphere or a zero D.
Vector objSphereExit(const Object *obj, Vector P, Vector D);

// The height-field normal of a grey image at texture coordinates (tc.x, tc.y), in the
// image's frame; (0, 0, 0, 1) for a null image. The pixel is trunc((W - 1) u) and
// trunc((H - 1) v) wrapped into the picture by a floor-based remainder (coordinates without
// a value read 0); neighbours beyond the border read the border pixel. The height is 255
// times the red value imgGetPixel returns.
Vector imgBumpNormal(const Image *img, Vector tc);
