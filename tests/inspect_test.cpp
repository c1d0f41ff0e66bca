// The pixel inspector's query: what a pixel's primary ray meets, told as the tracer sees it.
// Checked against traced pictures: every pixel's bytes follow from what the inspection says
// (object, material, normal, lights lit or not), with and without the object hierarchy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/inspect.h"
#include "raytrace/random.h"
#include "raytrace/surface.h"
#include "raytrace/tracer.h"
#include "render/render.h"
#include "tests/scene_util.h"

namespace {

const Color BLACK{0, 0, 0};
const int W = 64, H = 48;

// A scene built by hand: a sphere, a box and a floor of two triangles, each of its own
// colour, no highlights, mirrors or glass (so a pixel's colour is ambient plus the diffuse
// light of the lights that reach it); one light in front, one above the sphere (its shadow
// falls on the floor), one far behind (behind the faces turned to the eye).
struct InspectScene {
    Scene *scene = sceCreate();
    InspectScene() {
        scene->camera = camCreate(P3(0, 1, 10), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 100, W, H);
        scene->background = Color{0.1, 0.3, 0.6};
        scene->ambient = Color{0.2, 0.2, 0.2};
        material(Color{0.9, 0.1, 0.1});
        material(Color{0.1, 0.8, 0.2});
        material(Color{0.3, 0.3, 0.9});
        add(objCreateSphere(0, P3(0, 0, 0), 1.5, 0, 0));
        add(objCreateBox(1, P3(-4, -1.5, -1), P3(-2.5, 0.5, 0.5), 0, 0));
        Vector noTex = P3(0, 0, 0);
        add(objCreateTriangle(2, P3(-8, -1.5, 8), P3(8, -1.5, 8), P3(8, -1.5, -8), noTex, noTex,
                              noTex, 0, 0));
        add(objCreateTriangle(2, P3(-8, -1.5, 8), P3(8, -1.5, -8), P3(-8, -1.5, -8), noTex, noTex,
                              noTex, 0, 0));
        light(P3(6, 8, 10), Color{0.8, 0.8, 0.8});
        light(P3(0, 10, 0), Color{0.5, 0.5, 0.5});
        light(P3(0, 0, -30), Color{0.3, 0.3, 0.3});
    }
    ~InspectScene() { sceDestroy(scene); }
    void material(Color diffuse) {
        scene->materials[scene->materialCount++] =
            mtlCreate(nullptr, nullptr, diffuse, BLACK, 10, 0.0, 1.0, 1.0);
    }
    void add(Object *o) { scene->objects[scene->objectCount++] = o; }
    void light(Vector p, Color c) { scene->lights[scene->lightCount++] = lgtCreate(p, c); }
};

// The bytes the tracer stores for a colour.
std::vector<unsigned char> bytesOf(Color c) {
    Image *one = imgCreate(1, 1);
    Color p = clrAddClamped(BLACK, c);
    imgSetPixel(one, 0, 0, p.r, p.g, p.b);
    std::vector<unsigned char> b(one->pixels, one->pixels + 3);
    imgDestroy(one);
    return b;
}

// The colour a pixel must have by what the inspection says: the background for a miss,
// otherwise the material's ambient term and the diffuse light of each light it calls lit,
// summed and clamped in the lights' order.
Color colourFromInspection(const Scene *scene, const RayInspection &r) {
    if (!r.hit)
        return scene->background;
    const Material *m = scene->materials[r.material];
    Color col = clrModulate(m->diffuse, scene->ambient);
    for (int i = 0; i < r.lightCount; i++) {
        if (!r.lights[i].facing || r.lights[i].blocked)
            continue;
        const Light *l = scene->lights[i];
        Vector L = vecNormalize(vecSub(l->position, r.point));
        Color d = clrScale(vecDot(r.normal, L), clrModulate(l->color, m->diffuse));
        col = clrAddClamped(col, clrAddClamped(d, clrScale(1.0, clrModulate(l->color, BLACK))));
    }
    return col;
}

TEST(Inspect, EveryPixelAgreesWithThePicture) {
    InspectScene s;
    Image *img = imgCreate(W, H);
    RenderRow job{s.scene, s.scene->camera, s.scene->camera->eye, 0, 0, 1};
    ASSERT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 1);
    std::vector<RayInspection> first((size_t)W * H);
    // Straight scans first, then through the hierarchy: the same answers.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            ASSERT_EQ(sceBuildAccel(s.scene), 1);
        }
        int misses = 0, kinds[4] = {0, 0, 0, 0}, lit = 0, blocked = 0, behind = 0;
        // The inspector draws no random numbers, whatever the global-illumination flag says.
        rayGlobalRandom.state = 12345u;
        rayGlobalIllumination = 1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                RayInspection r;
                ASSERT_EQ(rayInspectPixel(s.scene, s.scene->camera, s.scene->camera->eye, x, y, &r),
                          1);
                std::vector<unsigned char> want = bytesOf(colourFromInspection(s.scene, r));
                const unsigned char *got = img->pixels + 3 * ((size_t)y * W + x);
                ASSERT_EQ(std::memcmp(got, want.data(), 3), 0)
                    << "pixel " << x << ", " << y << " object " << r.object << " hit " << r.hit;
                if (!r.hit) {
                    misses++;
                    EXPECT_EQ(r.lightCount, 0);
                } else {
                    EXPECT_EQ(r.lightCount, 3);
                    kinds[r.kind]++;
                    EXPECT_EQ(r.kind, s.scene->objects[r.object]->kind);
                    EXPECT_EQ(r.material, s.scene->objects[r.object]->material);
                    EXPECT_NEAR(vecLength(r.normal), 1.0, 1e-12);
                    EXPECT_GT(r.distance, 0.0);
                    EXPECT_EQ(r.bumped, 0);
                    for (int i = 0; i < r.lightCount; i++) {
                        lit += r.lights[i].facing && !r.lights[i].blocked;
                        blocked += r.lights[i].blocked;
                        behind += !r.lights[i].facing;
                        EXPECT_TRUE(r.lights[i].facing || !r.lights[i].blocked);
                    }
                }
                RayInspection &f = first[(size_t)y * W + x];
                if (pass == 0) {
                    f = r;
                } else {
                    EXPECT_EQ(r.hit, f.hit);
                    EXPECT_EQ(r.object, f.object);
                    EXPECT_EQ(std::memcmp(&r.distance, &f.distance, sizeof(double)), 0);
                    EXPECT_EQ(std::memcmp(&r.normal, &f.normal, sizeof(Vector)), 0);
                }
            }
        EXPECT_EQ(rayGlobalRandom.state, 12345u);
        rayGlobalIllumination = 0;
        // Every case was met: the check above is not vacuous.
        EXPECT_GT(misses, 0);
        EXPECT_GT(kinds[OBJ_SPHERE], 0);
        EXPECT_GT(kinds[OBJ_BOX], 0);
        EXPECT_GT(kinds[OBJ_TRIANGLE], 0);
        EXPECT_GT(lit, 0);
        EXPECT_GT(blocked, 0);
        EXPECT_GT(behind, 0);
    }
    imgDestroy(img);
}

TEST(Inspect, CentreOfTheSphere) {
    InspectScene s;
    // Straight at the sphere's centre from (0, 0, 10): the front pole, 8.5 away.
    Camera *cam = camCreate(P3(0, 0, 10), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 100, W, H);
    RayInspection r;
    ASSERT_EQ(rayInspectPixel(s.scene, cam, cam->eye, W / 2, H / 2, &r), 1);
    EXPECT_EQ(r.hit, 1);
    EXPECT_EQ(r.object, 0);
    EXPECT_EQ(r.kind, OBJ_SPHERE);
    EXPECT_EQ(r.material, 0);
    EXPECT_NEAR(r.distance, 8.5, 1e-12);
    EXPECT_NEAR(r.point.z, 1.5, 1e-12);
    EXPECT_NEAR(r.normal.x, 0.0, 1e-12);
    EXPECT_NEAR(r.normal.y, 0.0, 1e-12);
    EXPECT_NEAR(r.normal.z, 1.0, 1e-12);
    EXPECT_NEAR(r.direction.z, -1.0, 1e-12);
    // The front light reaches the pole; the one above lies behind the pole's tangent plane,
    // and so does the one far behind the sphere: neither is tested for shadow.
    EXPECT_EQ(r.lights[0].facing, 1);
    EXPECT_EQ(r.lights[0].blocked, 0);
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(r.lights[i].facing, 0) << i;
        EXPECT_EQ(r.lights[i].blocked, 0) << i;
    }
    // A corner of the picture sees past everything.
    ASSERT_EQ(rayInspectPixel(s.scene, cam, cam->eye, 0, H - 1, &r), 1);
    EXPECT_EQ(r.hit, 0);
    // Nothing to inspect without a scene, a camera or a place for the answer.
    EXPECT_EQ(rayInspectPixel(nullptr, cam, cam->eye, 0, 0, &r), 0);
    EXPECT_EQ(rayInspectPixel(s.scene, nullptr, cam->eye, 0, 0, &r), 0);
    EXPECT_EQ(rayInspectPixel(s.scene, cam, cam->eye, 0, 0, nullptr), 0);
    camDestroy(cam);
}

// A textured material on a box with the bump flag: the bump normal replaces the face's, as
// the tracer does; without the flag the face's normal stays.
TEST(Inspect, BumpNormal) {
    Image *picture = imgCreate(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            imgSetPixel(picture, x, y, x / 8.0, y / 16.0, 0.5);
    Scene *scene = sceCreate();
    scene->camera = camCreate(P3(0, 0, 10), P3(0, 0, 0), P3(0, 1, 0), 60, 1, 100, W, H);
    scene->materials[scene->materialCount++] =
        mtlCreate(picture, nullptr, Color{1, 1, 1}, BLACK, 10, 0.0, 1.0, 1.0);
    scene->objects[scene->objectCount++] = objCreateBox(0, P3(-1, -1, -1), P3(1, 1, 1), 1, 0);
    RayInspection r;
    ASSERT_EQ(rayInspectPixel(scene, scene->camera, scene->camera->eye, W / 2 + 3, H / 2 + 2, &r),
              1);
    ASSERT_EQ(r.hit, 1);
    EXPECT_EQ(r.bumped, 1);
    Object *box = scene->objects[0];
    Vector bump = vecNormalize(
        vecNormalize(imgBumpNormal(scene->materials[0]->bumpMap, objTexCoords(box, r.point))));
    EXPECT_EQ(std::memcmp(&r.normal, &bump, sizeof(Vector)), 0);
    EXPECT_GT(std::abs(r.normal.x), 0.01); // the grey ramp tilts it
    box->bump = 0;
    ASSERT_EQ(rayInspectPixel(scene, scene->camera, scene->camera->eye, W / 2 + 3, H / 2 + 2, &r),
              1);
    EXPECT_EQ(r.bumped, 0);
    EXPECT_EQ(r.normal.z, 1.0);
    sceDestroy(scene);
}

} // namespace
