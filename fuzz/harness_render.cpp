// fuzz/harness_render.cpp: brevan-render's road for a scene (load without OpenGL, rebuild
// the camera, build the object hierarchy, trace every row from the generator's first state)
// at a fixed tiny size, checked against the straight scan.
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "fuzz/harness_files.h"
#include "raytrace/accel.h"
#include "raytrace/random.h"
#include "render/render.h"
#include "scene/loader.h"

int fuzzRenderScene(const uint8_t *data, size_t size, Image **out) {
    if (out)
        *out = nullptr;
    fuzzWriteScene(data, size);
    Scene *scene = sceLoad((fuzzDir() + "/scene.rt4").c_str());
    if (!scene)
        return 0;
    fuzzCheckScene(scene);
    if (!scene->camera) {
        sceDestroy(scene);
        return 0;
    }
    // The camera rebuilt from the loaded one's inputs, as brevan-render does, but at the
    // harness's size; the background picture, fitted to the file's camera by the loader, is
    // fitted again to this one (the background lookup indexes it with the camera's size).
    Camera *old = scene->camera;
    Camera *cam = camCreate(old->eye, old->center, old->up, old->fovy, old->zNear, old->zFar,
                            FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
    fuzzCheck(cam != nullptr);
    scene->camera = cam;
    camDestroy(old);
    if (scene->backgroundImage) {
        Image *fitted = imgResize(scene->backgroundImage, FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
        fuzzCheck(fitted != nullptr);
        imgDestroy(scene->backgroundImage);
        scene->backgroundImage = fitted;
    }

    // First by the straight scan over the objects (brevan-render --brute), then through the
    // object hierarchy as brevan-render traces by default: the hierarchy only chooses which
    // objects to test, so the two pictures must be the same to the byte.
    Image *img = imgCreate(FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
    Image *scanned = imgCreate(FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
    fuzzCheck(img != nullptr && scanned != nullptr);
    RenderRow job{scene, cam, vecCopy(&cam->eye), 0, 0, 1};
    rayResetRandom();
    rayTraceImage(&job, scanned, nullptr, nullptr);
    sceBuildAccel(scene);
    rayResetRandom();
    rayTraceImage(&job, img, nullptr, nullptr);
    fuzzCheck(std::memcmp(img->pixels, scanned->pixels,
                          (size_t)FUZZ_RENDER_WIDTH * FUZZ_RENDER_HEIGHT * 3) == 0);
    imgDestroy(scanned);
    sceDestroy(scene);
    if (out)
        *out = img;
    else
        imgDestroy(img);
    return 1;
}
