// raytrace/surface.h: surface normals, texture coordinates, sphere exit and bump normals.
#pragma once

#include "image/image.h"
#include "scene/scene.h"

// Outward normal at P, not necessarily unit length (triangles: twice the area).
Vector objNormal(const Object *obj, Vector P);

// Texture coordinates (u, v) in x, y at P.
Vector objTexCoords(const Object *obj, Vector P);

// For a sphere, the far intersection of the ray from P along D; P itself for other kinds.
Vector objSphereExit(const Object *obj, Vector P, Vector D);

// The height-field normal of a grey image at texture coordinates (tc.x, tc.y), in the
// image's frame; (0, 0, 0, 1) for a null image. Neighbours at the border are clamped.
Vector imgBumpNormal(const Image *img, Vector tc);
