// cli/info.cpp: the scene summary of brevan-render --info.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "image/file.h"
#include "render/identity.h"

namespace {

// The picture names as the scene file gives them (the Scene keeps no names): the last
// SCENE line's and each accepted MATERIAL line's, read with the loader's own patterns.
struct PictureNames {
    std::string background;
    // Indexed like scene->materials; an entry stays empty when no line filled it.
    std::string material[SCE_MAX_MATERIALS];
};

// When the file cannot be opened the names stay empty, and cliPrintInfo goes on without them.
void infoReadNames(const char *fileName, PictureNames *names) {
    FILE *file = imgOpenInput(fileName);
    if (!file)
        return;
    // The two arrays must keep the same size: %s has no width limit, but a word taken from line
    // has at most 511 characters, so it fits name with its terminator. A longer line arrives in
    // pieces, each matched on its own.
    char line[512], name[512];
    double v[10];
    int materials = 0;
    while (std::fgets(line, sizeof line, file)) {
        // sscanf returns how many fields it converted: six numbers and the name make 7, so a line
        // with the numbers alone gives 6 and sets nothing.
        if (std::sscanf(line, "SCENE %lf %lf %lf %lf %lf %lf %s\n", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], name) == 7) {
            names->background = name;
        } else if (std::sscanf(line, "MATERIAL %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %s\n", &v[0],
                               &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                               name) == 11) {
            // Names past the array's end are dropped.
            if (materials < SCE_MAX_MATERIALS)
                names->material[materials++] = name;
        }
    }
    std::fclose(file);
}

// A colour on the file's 0..255 scale.
void infoPrintColor(Color c) { std::printf("(%g, %g, %g)", c.r * 255.0, c.g * 255.0, c.b * 255.0); }

void infoPrintVector(Vector v) { std::printf("(%g, %g, %g)", v.x, v.y, v.z); }

} // namespace

// The names come from a second reading of fileName, so it must be the file that scene was loaded
// from; otherwise names and images would be paired wrongly.
void cliPrintInfo(const char *fileName, const Scene *scene) {
    PictureNames names;
    infoReadNames(fileName, &names);

    const Camera *cam = scene->camera;
    // main calls this before it demands a camera, so a scene without one must still print.
    if (cam) {
        std::printf("camera: olho ");
        infoPrintVector(cam->eye);
        std::printf(", centro ");
        infoPrintVector(cam->center);
        std::printf(", cima ");
        infoPrintVector(cam->up);
        std::printf(", fovy %g, perto %g, longe %g, imagem %d x %d\n", cam->fovy, cam->zNear,
                    cam->zFar, camGetWidth(cam), camGetHeight(cam));
    } else {
        std::printf("camera: nenhuma\n");
    }

    std::printf("fundo: ");
    infoPrintColor(scene->background);
    std::printf("\nambiente: ");
    infoPrintColor(scene->ambient);
    // With an image, its name and size are printed; a name without an image counts as not read; no
    // name, or the word null, prints as none.
    std::printf("\nimagem de fundo: ");
    if (scene->backgroundImage)
        std::printf("%s (%d x %d)\n", names.background.c_str(), scene->backgroundImage->width,
                    scene->backgroundImage->height);
    else if (!names.background.empty() && names.background != "null")
        std::printf("nenhuma (%s nao foi lida)\n", names.background.c_str());
    else
        std::printf("nenhuma\n");

    int textured = 0;
    for (int i = 0; i < scene->materialCount; i++)
        textured += scene->materials[i]->image != nullptr;
    std::printf("materiais: %d (%d com textura)\n", scene->materialCount, textured);
    for (int i = 0; i < scene->materialCount; i++) {
        const Material *m = scene->materials[i];
        const std::string &name = names.material[i];
        if (m->image)
            std::printf("  material %d: textura %s (%d x %d)\n", i, name.c_str(), m->image->width,
                        m->image->height);
        else if (!name.empty() && name != "null")
            std::printf("  material %d: textura %s nao foi lida\n", i, name.c_str());
    }

    std::printf("luzes: %d\n", scene->lightCount);
    int spheres = 0, triangles = 0, boxes = 0;
    // An object of any other kind would count in the total only.
    for (int i = 0; i < scene->objectCount; i++) {
        int kind = scene->objects[i]->kind;
        spheres += kind == OBJ_SPHERE;
        triangles += kind == OBJ_TRIANGLE;
        boxes += kind == OBJ_BOX;
    }
    std::printf("objetos: %d (esferas %d, triangulos %d, caixas %d)\n", scene->objectCount, spheres,
                triangles, boxes);
    // What a part of this scene made here would record.
    std::printf("tracado: %s\n", cliTraceName(RAY_TRACE_IDENTITY, BREVAN_VERSION).c_str());
}
