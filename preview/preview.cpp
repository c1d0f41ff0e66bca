// preview/preview.cpp: the z-buffer preview: projection, view, lights, materials, objects.
#include "preview/preview.h"

#include <FL/glut.H> // FLTK's glutSolidSphere: no glutInit, no window of its own
#include <GL/glu.h>

// The attribute groups saved around the scene and around each object: current colour,
// lighting, transform, enables and colour buffer (0x7041). Viewport and depth function are
// deliberately not in the mask.
static const GLbitfield PRV_ATTRIB_MASK =
    GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_TRANSFORM_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;

// One face of the unit cube: its normal and four corners, each a texture coordinate (s, t)
// followed by a vertex (x, y, z).
struct PrvFace {
    float normal[3];
    float corners[4][5];
};

// front, back, top, bottom, right, left, in drawing order.
static const PrvFace PRV_CUBE[6] = {
    {{0, 0, 1}, {{0, 0, -1, -1, 1}, {1, 0, 1, -1, 1}, {1, 1, 1, 1, 1}, {0, 1, -1, 1, 1}}},
    {{0, 0, -1}, {{1, 0, -1, -1, -1}, {1, 1, -1, 1, -1}, {0, 1, 1, 1, -1}, {0, 0, 1, -1, -1}}},
    {{0, 1, 0}, {{0, 1, -1, 1, -1}, {0, 0, -1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, -1}}},
    {{0, -1, 0}, {{1, 1, -1, -1, -1}, {0, 1, 1, -1, -1}, {0, 0, 1, -1, 1}, {1, 0, -1, -1, 1}}},
    {{1, 0, 0}, {{1, 0, 1, -1, -1}, {1, 1, 1, 1, -1}, {0, 1, 1, 1, 1}, {0, 0, 1, -1, 1}}},
    {{-1, 0, 0}, {{0, 0, -1, -1, -1}, {1, 0, -1, -1, 1}, {1, 1, -1, 1, 1}, {0, 1, -1, 1, -1}}},
};

void prvDrawObject(const Object *object) {
    if (!object || !object->data)
        return;
    glPushAttrib(PRV_ATTRIB_MASK);
    if (object->kind == OBJ_SPHERE) {
        const Sphere *s = (const Sphere *)object->data;
        glTranslated(s->center.x, s->center.y, s->center.z);
        glutSolidSphere(s->radius, 50, 50);
    } else if (object->kind == OBJ_BOX) {
        const Box *b = (const Box *)object->data;
        // Texturing with whatever object is bound: the texture the loader made last.
        glEnable(GL_TEXTURE_2D);
        glTranslated((b->minCorner.x + b->maxCorner.x) / 2, (b->minCorner.y + b->maxCorner.y) / 2,
                     (b->minCorner.z + b->maxCorner.z) / 2);
        glScaled((b->maxCorner.x - b->minCorner.x) / 2, (b->maxCorner.y - b->minCorner.y) / 2,
                 (b->maxCorner.z - b->minCorner.z) / 2);
        glBegin(GL_QUADS);
        for (const PrvFace &face : PRV_CUBE) {
            glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
            for (const float *c : face.corners) {
                glTexCoord2f(c[0], c[1]);
                glVertex3f(c[2], c[3], c[4]);
            }
        }
        glEnd();
    } else if (object->kind == OBJ_TRIANGLE) {
        const Triangle *t = (const Triangle *)object->data;
        Vector p1 = t->vertex0, p2 = t->vertex1, p3 = t->vertex2;
        // The normal follows the vertex order: (P2 - P1) x (P3 - P2).
        Vector n = vecNormalize(vecCross(vecSub(p2, p1), vecSub(p3, p2)));
        glBegin(GL_TRIANGLES);
        glNormal3f((float)n.x, (float)n.y, (float)n.z);
        glVertex3f((float)p1.x, (float)p1.y, (float)p1.z);
        glVertex3f((float)p2.x, (float)p2.y, (float)p2.z);
        glVertex3f((float)p3.x, (float)p3.y, (float)p3.z);
        glEnd();
    }
    glPopAttrib();
}

void prvDrawScene(const Scene *scene, int w, int h) { prvDrawSceneAt(scene, 0, 0, w, h); }

void prvDrawSceneAt(const Scene *scene, int x, int y, int w, int h) {
    // The attribute groups the scene changes, restored at the end (the viewport and the
    // depth function are not among them).
    glPushAttrib(PRV_ATTRIB_MASK);
    const Camera *camera = sceGetCamera(scene);
    int lightCount = sceGetLightCount(scene);
    int objectCount = sceGetObjectCount(scene);
    // Depth test, lighting with a local viewer, smooth shading; scaled normals renormalised.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_NORMALIZE);
    // The scene's background colour, alpha 0.5.
    glClearColor((float)scene->background.r, (float)scene->background.g, (float)scene->background.b,
                 0.5f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (camera) {
        // The camera's perspective; the viewport is the image's size, where the picture lies.
        double fovy, aspect, zNear, zFar;
        camGetPerspective(camera, &fovy, &aspect, &zNear, &zFar);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glViewport(x, y, w, h);
        gluPerspective(fovy, aspect, zNear, zFar);
        // The view from the camera's eye towards its centre.
        double ex, ey, ez, cx, cy, cz, ux, uy, uz;
        camGetLookAt(camera, &ex, &ey, &ez, &cx, &cy, &cz, &ux, &uy, &uz);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz);
        // No cap: lights beyond the implementation's last are ignored by OpenGL.
        float ambient[4];
        clrToFloat4(sceGetAmbient(scene), ambient);
        for (int i = 0; i < lightCount; i++) {
            const Light *light = sceGetLight(scene, i);
            GLenum id = (GLenum)(GL_LIGHT0 + i);
            float color[4], position[4];
            clrToFloat4(lgtGetColor(light), color);
            vecToFloat4(light->position, position);
            glLightfv(id, GL_AMBIENT, ambient);
            glLightfv(id, GL_DIFFUSE, color);
            glLightfv(id, GL_SPECULAR, color);
            glLightfv(id, GL_POSITION, position);
            glEnable(id);
        }
        // The objects in scene order, each with its own material.
        for (int i = 0; i < objectCount; i++) {
            const Object *object = sceGetObject(scene, i);
            // 8.1-8.2 The diffuse colour at texture coordinates (0, 0).
            const Material *material = sceGetMaterial(scene, objGetMaterial(object));
            float diffuse[4], specular[4];
            const float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            clrToFloat4(mtlGetDiffuse(material, vecMake(0.0, 0.0, 0.0, 1.0)), diffuse);
            clrToFloat4(mtlGetSpecular(material), specular);
            // 8.3 Front faces only.
            glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, diffuse);
            glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
            glMaterialf(GL_FRONT, GL_SHININESS, (float)mtlGetShininess(material));
            glMaterialfv(GL_FRONT, GL_EMISSION, emission);
            // 8.4 Additive blending for the objects that ask for it.
            glColor4f(1.0f, 1.0f, 1.0f, (float)mtlGetOpacity(material));
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            // Objects that blend are drawn additively over everything, without the depth test.
            if (object->blend) {
                glEnable(GL_BLEND);
                glDisable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_BLEND);
                glEnable(GL_DEPTH_TEST);
            }
            glPushMatrix();
            prvDrawObject(object);
            glPopMatrix();
        }
    }
    // Popping also switches the lights and the enables back off.
    glFlush();
    glPopAttrib();
}
