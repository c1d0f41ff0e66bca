// tests/scene_util.h: scenes built in code for the core tests, and the point shorthand they
// are written with. Header only, for the test binary.
#pragma once

#include "scene/scene.h"

// The point (x, y, z).
inline Vector P3(double x, double y, double z) { return Vector{x, y, z, 1.0}; }

// Two spheres on a floor box under one light, seen by a w x h camera: the background shows
// above the floor and below its front edge, so some primary rays miss. Sphere 1 wears
// material 1, which reflects and transmits (index 1.3) as given; everything else is opaque
// and does not reflect, apart from material 2, a mirror that no object uses (it must not
// matter to anything that asks whether the scene reflects). Released with sceDestroy.
inline Scene *testFloorScene(int w, int h, double reflection1, double opacity1) {
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 1.5, 7), P3(0, 0, 0), P3(0, 1, 0), 55, 1, 100, w, h);
    s->background = Color{0.1, 0.2, 0.6};
    s->ambient = Color{0.2, 0.2, 0.2};
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{0.8, 0.3, 0.2}, Color{1, 1, 1}, 10, 0.0, 1, 1);
    s->materials[s->materialCount++] = mtlCreate(nullptr, nullptr, Color{0.3, 0.8, 0.4},
                                                 Color{1, 1, 1}, 5, reflection1, 1.3, opacity1);
    s->materials[s->materialCount++] =
        mtlCreate(nullptr, nullptr, Color{1, 1, 1}, Color{1, 1, 1}, 5, 0.9, 1.5, 0.2);
    s->objects[s->objectCount++] = objCreateSphere(0, P3(-1.2, 0, 0), 1.0, 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(1, P3(1.3, 0.2, -0.5), 0.9, 0, 0);
    s->objects[s->objectCount++] = objCreateBox(0, P3(-5, -1.6, -5), P3(5, -1, 3), 0, 0);
    s->lights[s->lightCount++] = lgtCreate(P3(3, 6, 5), Color{1, 1, 1});
    return s;
}
