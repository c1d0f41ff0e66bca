// scene/scene.cpp: constructors, the texture colour lookup and releasing a Scene.
#include "scene/scene.h"

#include <cmath>
#include <cstdlib>

// The light is one malloc block that sceDestroy later releases with free. Null means memory
// failed, and sceLoad then adds no light to the table.
Light *lgtCreate(Vector position, Color color) {
    Light *l = (Light *)std::malloc(sizeof(Light));
    if (!l)
        return nullptr;
    l->position = position;
    l->color = color;
    return l;
}

// Keeps the image and glTexture pointers themselves, not copies. sceDestroy destroys both with the
// material, so two materials of one scene must not share a picture or a texture.
Material *mtlCreate(Image *image, Texture *glTexture, Color diffuse, Color specular,
                    double shininess, double reflection, double refraction, double opacity) {
    Material *m = (Material *)std::malloc(sizeof(Material));
    if (!m)
        return nullptr;
    m->image = image;
    m->glTexture = glTexture;
    // The grey picture is held besides the colour one and destroyed separately. Without an image
    // there is no bump map.
    m->bumpMap = image ? imgToGrey(image) : nullptr;
    m->diffuse = diffuse;
    m->specular = specular;
    m->shininess = shininess;
    m->reflection = reflection;
    m->refraction = refraction;
    m->opacity = opacity;
    return m;
}

// Takes over data: when the object cannot be allocated, data is freed here. A null data gives
// null, so the constructors below can pass on a failed malloc unchecked.
static Object *objCreate(int kind, int material, void *data, int bump, int blend) {
    if (!data)
        return nullptr;
    Object *o = (Object *)std::malloc(sizeof(Object));
    if (!o) {
        std::free(data);
        return nullptr;
    }
    o->kind = kind;
    o->material = material;
    o->bump = bump;
    o->blend = blend;
    o->data = data;
    return o;
}

Object *objCreateSphere(int material, Vector center, double radius, int bump, int blend) {
    Sphere *s = (Sphere *)std::malloc(sizeof(Sphere));
    if (s) {
        s->center = center;
        s->radius = radius;
    }
    return objCreate(OBJ_SPHERE, material, s, bump, blend);
}

Object *objCreateTriangle(int material, Vector vertex0, Vector vertex1, Vector vertex2,
                          Vector texCoord0, Vector texCoord1, Vector texCoord2, int bump,
                          int blend) {
    Triangle *t = (Triangle *)std::malloc(sizeof(Triangle));
    if (t) {
        *t = Triangle{vertex0, vertex1, vertex2, texCoord0, texCoord1, texCoord2};
    }
    return objCreate(OBJ_TRIANGLE, material, t, bump, blend);
}

Object *objCreateBox(int material, Vector minCorner, Vector maxCorner, int bump, int blend) {
    Box *b = (Box *)std::malloc(sizeof(Box));
    if (b) {
        b->minCorner = minCorner;
        b->maxCorner = maxCorner;
    }
    return objCreate(OBJ_BOX, material, b, bump, blend);
}

Scene *sceCreate() {
    // Zeroed memory gives counts of 0 and null pointers, so sceDestroy can release a scene at any
    // stage of loading.
    Scene *s = (Scene *)std::calloc(1, sizeof(Scene));
    if (!s)
        return nullptr;
    s->background = Color{0.0, 0.0, 0.0};
    s->ambient = Color{0.0, 0.0, 0.0};
    return s;
}

static void sceDestroyTexture(Texture *t) {
    if (!t)
        return;
    std::free(t->pixels);
    std::free(t);
}

void sceDestroy(Scene *scene) {
    if (!scene)
        return;
    camDestroy(scene->camera);
    imgDestroy(scene->backgroundImage);
    for (int i = 0; i < scene->materialCount; i++) {
        Material *m = scene->materials[i];
        imgDestroy(m->image);
        imgDestroy(m->bumpMap);
        sceDestroyTexture(m->glTexture);
        std::free(m);
    }
    for (int i = 0; i < scene->objectCount; i++) {
        // Sphere, Triangle and Box are each a single malloc block, so one free serves every kind.
        // It comes first because the pointer is read from the object.
        std::free(scene->objects[i]->data);
        std::free(scene->objects[i]);
    }
    for (int i = 0; i < scene->lightCount; i++)
        std::free(scene->lights[i]);
    if (scene->accel && scene->accelRelease)
        scene->accelRelease(scene->accel);
    std::free(scene);
}

Color mtlGetDiffuse(const Material *m, Vector tc) {
    // A picture replaces the diffuse colour entirely; the two are not mixed.
    if (!m->image)
        return m->diffuse;
    int w, h;
    imgGetSize(m->image, &w, &h);
    // Coordinates 0 to 1 span the first to the last column: with w = 256, tc.x = 1 gives 255.
    // Beyond that range, imgWrapIndex has to supply a valid index.
    int column = imgWrapIndex((w - 1) * tc.x, w);
    int row = imgWrapIndex((h - 1) * tc.y, h);
    return imgGetPixel(m->image, column, row);
}
