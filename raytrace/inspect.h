// raytrace/inspect.h: what the primary ray of one pixel meets, for explaining a traced
// picture: the object, its material, the distance, the normal the shading uses and, for each
// light, whether it faces the point and whether an object hides it. Worked out with the
// tracer's own queries (nearest hit, surface normal, bump normal, shadow test) in the
// tracer's own order; it draws no random numbers and changes nothing.
#pragma once

#include "scene/scene.h"

// One light as seen from the hit point.
struct RayLightView {
    int facing;  // 1 when L.N > 0: the light is in front of the surface
    int blocked; // 1 when facing and an object hides it (sceInShadow); 0 when not facing
};

struct RayInspection {
    int hit;          // 1 when the ray meets an object, 0 when it sees the background
    int object;       // index of the object in the scene's table (hit only)
    int kind;         // OBJ_SPHERE, OBJ_TRIANGLE or OBJ_BOX (hit only)
    int material;     // the object's material number (hit only)
    int bumped;       // 1 when the material's bump map replaced the geometric normal
    double distance;  // the ray parameter of the hit: distance from the eye (unit direction)
    Vector direction; // the primary ray's unit direction
    Vector point;     // the hit point
    Vector normal;    // the unit normal the shading uses there
    int lightCount;   // entries of lights used: the scene's light count on a hit, else 0
    RayLightView lights[SCE_MAX_LIGHTS];
};

// Inspects the primary ray from eye through image position (x, y) of cam (pixel (x, y)'s
// lower-left corner: the ray of a trace without distributed sampling) and fills *out.
// Returns 1, or 0 without touching *out when an argument is null.
int rayInspectPixel(const Scene *scene, const Camera *cam, Vector eye, int x, int y,
                    RayInspection *out);
