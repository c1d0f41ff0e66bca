// raytrace/inspect.cpp: one pixel's primary ray taken apart, with the steps of rayTrace and
// rayShade that decide what the pixel shows.
#include "raytrace/inspect.h"

#include "raytrace/surface.h"
#include "raytrace/visibility.h"

int rayInspectPixel(const Scene *scene, const Camera *cam, Vector eye, int x, int y,
                    RayInspection *out) {
    if (!scene || !cam || !out)
        return 0;
    RayInspection r{};
    r.direction = camPixelRay(cam, (double)x, (double)y);
    Object *object = nullptr;
    double t = sceNearestHit(scene, eye, r.direction, &object);
    if (t == SCE_NO_HIT || !object) {
        *out = r;
        return 1;
    }
    r.hit = 1;
    for (int i = 0; i < scene->objectCount; i++)
        if (scene->objects[i] == object)
            r.object = i;
    r.kind = object->kind;
    r.material = objGetMaterial(object);
    r.distance = t;
    // The hit point and normal as rayTraceHit forms them, the bump normal included.
    Vector P = vecAdd(eye, vecScale(t, r.direction));
    Vector N0 = objNormal(object, P);
    const Material *m = sceGetMaterial(scene, r.material);
    if (mtlHasBumpMap(m) && objGetBump(object)) {
        N0 = imgBumpNormal(m->bumpMap, objTexCoords(object, P));
        r.bumped = 1;
    }
    // rayShade normalises the normal it is given once more.
    Vector Nn = vecNormalize(vecNormalize(N0));
    r.point = P;
    r.normal = Nn;
    // Each light as rayShade sees it: behind the surface it is not tested for shadow.
    r.lightCount = sceGetLightCount(scene);
    for (int i = 0; i < r.lightCount; i++) {
        const Light *light = sceGetLight(scene, i);
        Vector Lp = vecCopy(&light->position);
        Vector L = vecNormalize(vecSub(Lp, P));
        RayLightView &v = r.lights[i];
        v.facing = vecDot(L, Nn) > 0.0;
        v.blocked = v.facing && sceInShadow(scene, P, L, Lp);
    }
    *out = r;
    return 1;
}
