// scene/scene.h: the in-memory scene: lights, materials, objects and the Scene record.
// The Scene owns its Camera, Materials, Objects and Lights; a Material owns its image,
// bump map and Texture; an Object owns its kind record. Objects name their material by
// index. After loading only the camera changes (the application rebuilds it per trace).
#pragma once

#include "image/image.h"
#include "image/texture.h"
#include "math/color.h"
#include "math/vector.h"
#include "scene/camera.h"

constexpr int SCE_MAX_MATERIALS = 64;
constexpr int SCE_MAX_OBJECTS = 128;
constexpr int SCE_MAX_LIGHTS = 100;

constexpr int OBJ_SPHERE = 1, OBJ_TRIANGLE = 2, OBJ_BOX = 3;

struct Light {
    Vector position; // first field: vecCopy reads it; w = 1 as loaded
    Color color;
};

struct Material {
    Image *image;       // texture picture, or null; its colour replaces diffuse
    Texture *glTexture; // the same picture for the preview, or null
    Image *bumpMap;     // grey copy of image (imgToGrey), or null
    Color diffuse;
    Color specular;
    double shininess;
    double reflection; // 0 exactly: no reflected ray
    double refraction; // index of refraction
    double opacity;    // below 1: a transmitted ray is traced
};

struct Sphere {
    Vector center;
    double radius;
};

struct Triangle {
    Vector vertex0, vertex1, vertex2;
    Vector texCoord0, texCoord1, texCoord2; // (u, v, 0, 1)
};

struct Box {
    Vector minCorner, maxCorner;
};

struct Object {
    int kind;     // OBJ_SPHERE, OBJ_TRIANGLE or OBJ_BOX
    int material; // index into the scene's materials
    int bump;     // nonzero: the tracer uses the material's bump map, if any
    int blend;    // nonzero: the preview draws it blended, without depth test
    void *data;   // Sphere, Triangle or Box, owned by the Object
};

struct Scene {
    Camera *camera; // null when the file had no valid CAMERA line
    Color background;
    Color ambient;
    Image *backgroundImage; // null, or the camera's width x height after loading
    int materialCount;
    Material *materials[SCE_MAX_MATERIALS];
    int objectCount;
    Object *objects[SCE_MAX_OBJECTS];
    int lightCount;
    Light *lights[SCE_MAX_LIGHTS];
    void *accel;                       // acceleration structure of the visibility queries, or null
    void (*accelRelease)(void *accel); // releases accel; set together with it
};

// Constructors: each allocates a new record and copies its arguments; null when memory fails.
Light *lgtCreate(Vector position, Color color);
// bumpMap = imgToGrey(image) when image is not null.
Material *mtlCreate(Image *image, Texture *glTexture, Color diffuse, Color specular,
                    double shininess, double reflection, double refraction, double opacity);
Object *objCreateSphere(int material, Vector center, double radius, int bump, int blend);
Object *objCreateTriangle(int material, Vector vertex0, Vector vertex1, Vector vertex2,
                          Vector texCoord0, Vector texCoord1, Vector texCoord2, int bump,
                          int blend);
Object *objCreateBox(int material, Vector minCorner, Vector maxCorner, int bump, int blend);

// A new empty Scene: no camera, no picture, no records, black background and ambient.
Scene *sceCreate();

// Releases the Scene and everything it owns (OpenGL texture objects are not deleted here).
void sceDestroy(Scene *scene);

// The picture's colour at texture coordinates (u, v) = (tc.x, tc.y) when the material has
// an image, else diffuse. Coordinates wrap with a floor-based remainder (negative ones
// too); a coordinate that is not a number reads column or row 0.
Color mtlGetDiffuse(const Material *m, Vector tc);
inline Color mtlGetSpecular(const Material *m) { return m->specular; }
inline double mtlGetShininess(const Material *m) { return m->shininess; }
inline double mtlGetReflection(const Material *m) { return m->reflection; }
inline double mtlGetRefraction(const Material *m) { return m->refraction; }
inline double mtlGetOpacity(const Material *m) { return m->opacity; }
// 1 when both bumpMap and image are present.
inline int mtlHasBumpMap(const Material *m) { return m->bumpMap && m->image ? 1 : 0; }

inline Color lgtGetColor(const Light *l) { return l->color; }
inline int objGetMaterial(const Object *o) { return o->material; }
inline int objGetBump(const Object *o) { return o->bump; }

inline Camera *sceGetCamera(const Scene *s) { return s->camera; }
inline Color sceGetAmbient(const Scene *s) { return s->ambient; }
inline int sceGetObjectCount(const Scene *s) { return s->objectCount; }
inline int sceGetLightCount(const Scene *s) { return s->lightCount; }
// Object i, or null when i is outside 0..objectCount - 1.
inline Object *sceGetObject(const Scene *s, int i) {
    return i < 0 || i >= s->objectCount ? nullptr : s->objects[i];
}
// Light i, or null when i is outside 0..lightCount - 1.
inline Light *sceGetLight(const Scene *s, int i) {
    return i < 0 || i >= s->lightCount ? nullptr : s->lights[i];
}
// Material i, unchecked: the loader guarantees every object's index names a material.
inline Material *sceGetMaterial(const Scene *s, int i) { return s->materials[i]; }
