// Tests for global illumination on several threads where gathers nest (mirrors and glass): the
// walk that places rows in the random sequence, and the traces that start from its places,
// give the one-thread row-order trace's bytes and final generator state, on small scenes made
// to reach every way a gather's count can change: a mirror seen in a mirror down to the depth
// limit, a glass ball entered and left, total internal reflection, a refracted direction too
// short to trace, bump normals bending reflected rays, a textured mirror, samples escaping
// after a mirror; and stops in the middle of the walk and of a row.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "raytrace/accel.h"
#include "raytrace/hitlog.h"
#include "raytrace/intersect.h"
#include "raytrace/random.h"
#include "raytrace/surface.h"
#include "raytrace/visibility.h"
#include "render/estimate.h"
#include "render/places.h"
#include "render/relay.h"
#include "render/render.h"
#include "render/shards.h"
#include "render/walk.h"
#include "tests/scene_util.h"

namespace {

Material *plainMaterial(Color diffuse, double reflection = 0.0, double eta = 1.0,
                        double opacity = 1.0, Image *image = nullptr) {
    return mtlCreate(image, nullptr, diffuse, Color{0.6, 0.6, 0.6}, 8, reflection, eta, opacity);
}

// A grey picture whose rings give a bump map normals in every direction.
Image *ringPicture() {
    Image *img = imgCreate(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double g = 0.5 + 0.5 * std::sin(1.7 * x + 0.9 * y * y);
            imgSetPixel(img, x, y, g, 1.0 - g, 0.5 * g);
        }
    return img;
}

int addMaterial(Scene *s, Material *m) {
    s->materials[s->materialCount] = m;
    return s->materialCount++;
}

// A floor far below and one light: the samples that meet neither mirror nor glass.
void addFloorAndLight(Scene *s, double y) {
    int floor = addMaterial(s, plainMaterial(Color{0.7, 0.6, 0.5}));
    s->objects[s->objectCount++] = objCreateBox(floor, P3(-30, y - 1, -30), P3(30, y, 30), 0, 0);
    s->lights[s->lightCount++] = lgtCreate(P3(2, 8, 3), Color{1, 1, 1});
}

// Two small mirrors 20 apart, face to face, the eye between them looking at one through a
// narrow window: the rays near the axis go back and forth down to the depth limit; few
// gathers' samples meet a mirror.
Scene *mirrorCorridor(int w, int h) {
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 0.5, 0), P3(0, 0.5, -1), P3(0, 1, 0), 0.2, 1, 100, w, h);
    s->background = Color{0.2, 0.3, 0.5};
    s->ambient = Color{0.1, 0.1, 0.1};
    int mirror = addMaterial(s, plainMaterial(Color{0.2, 0.2, 0.2}, 0.9));
    s->objects[s->objectCount++] =
        objCreateBox(mirror, P3(-0.3, 0.2, -10.1), P3(0.3, 0.8, -10), 0, 0);
    s->objects[s->objectCount++] =
        objCreateBox(mirror, P3(-0.3, 0.2, 10), P3(0.3, 0.8, 10.1), 0, 0);
    addFloorAndLight(s, -2);
    return s;
}

// The point `distance` from the eye along the ray through the image position (fx w, fy h).
Vector seenAt(const Scene *s, double fx, double fy, double distance) {
    const Camera *cam = s->camera;
    Vector d = camPixelRay(cam, fx * camGetWidth(cam), fy * camGetHeight(cam));
    return vecAdd(cam->eye, vecScale(distance, d));
}

Vector offset(Vector p, double dx, double dy, double dz) {
    return Vector{p.x + dx, p.y + dy, p.z + dz, p.w};
}

// A box of half size r about c.
Object *boxAbout(int material, Vector c, double r, int bump) {
    return objCreateBox(material, offset(c, -r, -r, -r), offset(c, r, r, r), bump, 0);
}

// Seen from above, in the open (most samples escape): a glass ball (in and out), a glass box
// of index 0.5 (total internal reflection where rays meet its top obliquely), a transparent
// box of index -0.5 (oblique rays get a refracted direction without a length, which traces
// nothing), and a mirror ball (samples that meet it mostly go on into nothing).
Scene *glassAndSky(int w, int h) {
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 3, 3), P3(0, 0, 0), P3(0, 1, 0), 40, 1, 100, w, h);
    s->background = Color{0.3, 0.4, 0.7};
    s->ambient = Color{0.1, 0.1, 0.1};
    int glass = addMaterial(s, plainMaterial(Color{0.8, 0.9, 0.9}, 0.0, 1.5, 0.3));
    int thin = addMaterial(s, plainMaterial(Color{0.5, 0.9, 0.5}, 0.0, 0.5, 0.4));
    int odd = addMaterial(s, plainMaterial(Color{0.9, 0.5, 0.5}, 0.0, -0.5, 0.5));
    int mirror = addMaterial(s, plainMaterial(Color{0.3, 0.3, 0.3}, 0.8));
    s->objects[s->objectCount++] = objCreateSphere(glass, seenAt(s, 0.25, 0.34, 4.2), 0.45, 0, 0);
    s->objects[s->objectCount++] = boxAbout(thin, seenAt(s, 0.75, 0.34, 4.5), 0.4, 0);
    s->objects[s->objectCount++] = boxAbout(odd, seenAt(s, 0.5, 0.67, 4.5), 0.4, 0);
    s->objects[s->objectCount++] = objCreateSphere(mirror, seenAt(s, 0.5, 0.34, 5.0), 0.3, 0, 0);
    s->lights[s->lightCount++] = lgtCreate(P3(2, 8, 3), Color{1, 1, 1});
    return s;
}

// Seen from above, in the open: a reflecting box whose bump map bends its normals (and so its
// mirror rays and the first samples of its gathers), and a textured reflecting triangle (a
// colour that decides nothing), with a glass ball between them.
Scene *texturedMirrors(int w, int h) {
    Scene *s = sceCreate();
    s->camera = camCreate(P3(0, 3, 3), P3(0, 0, 0), P3(0, 1, 0), 40, 1, 100, w, h);
    s->background = Color{0.1, 0.1, 0.2};
    s->ambient = Color{0.2, 0.2, 0.2};
    int bumpy = addMaterial(s, plainMaterial(Color{1, 1, 1}, 0.6, 1.0, 1.0, ringPicture()));
    int painted = addMaterial(s, plainMaterial(Color{1, 1, 1}, 0.5, 1.0, 1.0, ringPicture()));
    int glass = addMaterial(s, plainMaterial(Color{0.9, 0.9, 0.9}, 0.1, 1.4, 0.5));
    s->objects[s->objectCount++] = boxAbout(bumpy, seenAt(s, 0.25, 0.34, 4.5), 0.7, 1);
    Vector c = seenAt(s, 0.75, 0.34, 4.5);
    s->objects[s->objectCount++] =
        objCreateTriangle(painted, offset(c, -1.2, -0.3, 0.9), offset(c, 0.9, -0.3, 0.8),
                          offset(c, 0.0, 0.6, -1.2), P3(0, 0, 0), P3(1, 0, 0), P3(0.5, 1, 0), 0, 0);
    s->objects[s->objectCount++] = objCreateSphere(glass, seenAt(s, 0.5, 0.67, 4.5), 0.35, 0, 0);
    // A ceiling high above for the mirror rays to meet (and gather there).
    int ceiling = addMaterial(s, plainMaterial(Color{0.9, 0.9, 0.8}));
    s->objects[s->objectCount++] = objCreateBox(ceiling, P3(-90, 40, -90), P3(90, 41, 90), 0, 0);
    s->lights[s->lightCount++] = lgtCreate(P3(2, 8, 3), Color{1, 1, 1});
    return s;
}

struct SceneCase {
    const char *what;
    Scene *(*make)(int w, int h);
    bool distributed; // also traced with 16 samples a pixel (where that stays quick)
};

const SceneCase SCENES[] = {
    {"mirror corridor", mirrorCorridor, true},
    {"glass and sky", glassAndSky, false},
    {"textured mirrors", texturedMirrors, false},
};

std::vector<unsigned char> bytesOf(const Image *img) {
    return std::vector<unsigned char>(img->pixels,
                                      img->pixels + (size_t)3 * img->width * img->height);
}

// The reference: rows 0, 1, ... on one thread in order from the first state, with each row's
// starting state (starts[h] the final one).
struct Reference {
    std::vector<unsigned char> bytes;
    std::vector<uint32_t> starts;
};

Reference oneThreadInOrder(Scene *s, int distributed, int w, int h) {
    RenderRow job{s, s->camera, s->camera->eye, distributed, 1, 1};
    Image *img = imgCreate(w, h);
    Reference r;
    rayResetRandom();
    for (int y = 0; y < h; y++) {
        r.starts.push_back(rayGlobalRandom.state);
        EXPECT_EQ(rayTraceRow(&job, img, y, nullptr), 1);
    }
    r.starts.push_back(rayGlobalRandom.state);
    r.bytes = bytesOf(img);
    imgDestroy(img);
    return r;
}

struct Size {
    int distributed, w, h;
};
const Size SIZES[] = {{0, 4, 3}, {1, 2, 2}};

// Each scene's reference, made once for the tests below (with its hierarchy, as every trace
// here has one).
struct Prepared {
    Scene *scene;
    Reference ref;
};

Prepared prepare(const SceneCase &c, const Size &z) {
    Prepared p;
    p.scene = c.make(z.w, z.h);
    EXPECT_EQ(sceBuildAccel(p.scene), 1);
    p.ref = oneThreadInOrder(p.scene, z.distributed, z.w, z.h);
    return p;
}

TEST(RenderWalk, TheScenesNest) {
    // Every scene draws other than its hits times 1000: its gathers nest.
    for (const SceneCase &c : SCENES) {
        Prepared p = prepare(c, SIZES[0]);
        RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, 1};
        EXPECT_EQ(raySequenceOf(&job), RAY_SEQUENCE_ORDER) << c.what;
        uint64_t hits = 0;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++) {
                Object *o = nullptr;
                hits += sceNearestHit(p.scene, p.scene->camera->eye,
                                      camPixelRay(p.scene->camera, x, y), &o) != SCE_NO_HIT;
            }
        EXPECT_NE(p.ref.starts.back(), rayRandomJump(RAY_RANDOM_START, 1000 * hits)) << c.what;

        sceDestroy(p.scene);
    }
    rayResetRandom();
}

TEST(RenderWalk, TheCorridorReachesTheDepthLimit) {
    // The middle pixel's ray meets a mirror seven times: depths 0 to 6.
    Scene *s = mirrorCorridor(4, 3);
    Vector o = s->camera->eye, d = camPixelRay(s->camera, 2, 1);
    int mirrors = 0;
    for (int depth = 0; depth <= 6; depth++) {
        Object *hit = nullptr;
        double t = sceNearestHit(s, o, d, &hit);
        ASSERT_NE(t, SCE_NO_HIT) << depth;
        ASSERT_EQ(objGetMaterial(hit), 0) << depth;
        mirrors++;
        Vector P = vecAdd(o, vecScale(t, d));
        Vector N = vecNormalize(objNormal(hit, P));
        d = vecNormalize(vecReflect(vecNormalize(vecSub(o, P)), N));
        o = P;
    }
    EXPECT_EQ(mirrors, 7);
    sceDestroy(s);
}

TEST(RenderWalk, TheGlassScenesBranchesAreMet) {
    Scene *s = glassAndSky(4, 3);
    // Total internal reflection: the box of index 0.5 met at more than 30 degrees.
    Vector in = vecNormalize(Vector{1, -0.3, 0, 0});
    Vector T1 = vecRefract(in, Vector{0, 1, 0, 0}, 1.0, 0.5);
    EXPECT_NEAR(vecDot(T1, Vector{0, 1, 0, 0}), 0.0, 1e-12);
    // Some pixel sees the box of index -0.5 obliquely: its refracted direction has no length.
    int lost = 0;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) {
            Object *o = nullptr;
            Vector d = camPixelRay(s->camera, x, y);
            double t = sceNearestHit(s, s->camera->eye, d, &o);
            if (t == SCE_NO_HIT || o != s->objects[2])
                continue;
            Vector P = vecAdd(s->camera->eye, vecScale(t, d));
            Vector T = vecRefract(d, vecNormalize(objNormal(o, P)), 1.0, -0.5);
            lost += !(vecLength(vecRefract(T, vecNegate(objNormal(o, P)), -0.5, 1.0)) > 0.0001);
        }
    EXPECT_GT(lost, 0);
    sceDestroy(s);
}

// rayTraceImage and rayTraceRow on 1, 2 and 3 threads, and the places the walk finds.
TEST(RenderWalk, ThreadsChangeNoByteNorTheFinalState) {
    for (const SceneCase &c : SCENES) {
        for (const Size &z : SIZES) {
            if (z.distributed && !c.distributed)
                continue;
            Prepared p = prepare(c, z);
            for (int threads : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << c.what << ", distributed " << z.distributed
                                                << ", " << threads << " threads");
                RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, z.distributed,
                              1,       threads};
                Image *img = imgCreate(z.w, z.h);
                rayResetRandom();
                ASSERT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 1);
                EXPECT_TRUE(bytesOf(img) == p.ref.bytes);
                EXPECT_EQ(rayGlobalRandom.state, p.ref.starts.back());
                imgDestroy(img);
                if (threads == 1)
                    continue; // the reference itself
                // Row by row, as the app traces: each row split among the threads.
                img = imgCreate(z.w, z.h);
                std::memset(img->pixels, 0, (size_t)3 * z.w * z.h);
                rayResetRandom();
                for (int y = 0; y < z.h; y++) {
                    EXPECT_EQ(rayGlobalRandom.state, p.ref.starts[(size_t)y]);
                    ASSERT_EQ(rayTraceRow(&job, img, y, nullptr), 1);
                }
                EXPECT_TRUE(bytesOf(img) == p.ref.bytes);
                EXPECT_EQ(rayGlobalRandom.state, p.ref.starts.back());
                imgDestroy(img);
            }
            std::vector<uint32_t> starts((size_t)z.h + 1);
            RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, z.distributed, 1, 1};
            ASSERT_EQ(rayFindRowStarts(&job, z.w, z.h, RAY_RANDOM_START, starts.data()), 1);
            EXPECT_TRUE(starts == p.ref.starts) << c.what;
            sceDestroy(p.scene);
        }
    }
    rayResetRandom();
}

// Each thread traces the rows it walked from the sample hits its walk kept: the same bytes
// and final state whether the log holds every hit, fills up in the middle of a row (in the
// middle of a nest of gathers: those begun after it is full query again) or holds nothing.
TEST(RenderWalk, TheWalksHitsServeTheTraceToTheByte) {
    const size_t record = sizeof(RayHitRecord);
    const size_t sizes[] = {0, record, 40 * record, 700 * record, 5000 * record};
    for (const SceneCase &c : SCENES) {
        Prepared p = prepare(c, SIZES[0]);
        for (size_t bytes : sizes) {
            for (int threads : {2, 3}) {
                rayHitLogBytes = bytes * threads; // shared out among the threads
                SCOPED_TRACE(testing::Message() << c.what << ", a log of " << bytes / record
                                                << " hits, " << threads << " threads");
                RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, threads};
                Image *img = imgCreate(SIZES[0].w, SIZES[0].h);
                rayResetRandom();
                ASSERT_EQ(rayTraceImage(&job, img, nullptr, nullptr), 1);
                EXPECT_TRUE(bytesOf(img) == p.ref.bytes);
                EXPECT_EQ(rayGlobalRandom.state, p.ref.starts.back());
                imgDestroy(img);
            }
        }
        rayHitLogBytes = RAY_HIT_LOG_BYTES;
        sceDestroy(p.scene);
    }
    rayResetRandom();
}

struct Reported {
    std::mutex lock;
    std::vector<int> count;
    int total = 0;
    int stopAfter = -1;
    std::atomic<int> *stop = nullptr;
};

void reportRow(void *context, int y, uint32_t) {
    Reported *r = (Reported *)context;
    std::lock_guard<std::mutex> hold(r->lock);
    r->count[(size_t)y]++;
    if (++r->total == r->stopAfter && r->stop)
        r->stop->store(1);
}

// Shards of 2 and 3: each traces its rows while its own walk places them (from row 0), or
// from the places found beforehand; together they make the whole picture.
TEST(RenderWalk, ShardsMakeTheWholePicture) {
    for (const SceneCase &c : SCENES) {
        const Size z = SIZES[0];
        Prepared p = prepare(c, z);
        for (int n : {2, 3}) {
            for (int threads : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", " << n << " shards, " << threads << " threads");
                RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, threads};
                Image *img = imgCreate(z.w, z.h);
                std::memset(img->pixels, 0x55, (size_t)3 * z.w * z.h);
                for (int k = n - 1; k >= 0; k--) {
                    std::vector<int> rows;
                    for (int y = k; y < z.h; y += n)
                        rows.push_back(y);
                    Reported reported;
                    reported.count.assign((size_t)z.h, 0);
                    rayGlobalRandom.state = 777u;
                    if (k % 2 == 0) {
                        ASSERT_EQ(rayTraceRowsWalked(&job, img, rows.data(), (int)rows.size(), 0,
                                                     RAY_RANDOM_START, nullptr, reportRow,
                                                     &reported),
                                  1);
                    } else {
                        ASSERT_EQ(rayTraceRowList(&job, img, rows.data(), (int)rows.size(),
                                                  p.ref.starts.data(), reportRow, &reported),
                                  1);
                    }
                    EXPECT_EQ(rayGlobalRandom.state, 777u);
                    for (int y = 0; y < z.h; y++)
                        EXPECT_EQ(reported.count[(size_t)y], y % n == k ? 1 : 0) << y;
                }
                EXPECT_TRUE(bytesOf(img) == p.ref.bytes);
                imgDestroy(img);
            }
        }
        sceDestroy(p.scene);
    }
    rayResetRandom();
}

// A walk started at a later row from that row's place, as a resumed trace does.
TEST(RenderWalk, AWalkFromALaterRowCarriesOn) {
    const Size z = SIZES[0];
    Prepared p = prepare(SCENES[1], z);
    for (int threads : {1, 2}) {
        RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, threads};
        Image *img = imgCreate(z.w, z.h);
        std::vector<int> rows = {1, 2};
        uint32_t end = 0;
        ASSERT_EQ(rayTraceRowsWalked(&job, img, rows.data(), 2, 1, p.ref.starts[1], &end, nullptr,
                                     nullptr),
                  1);
        EXPECT_EQ(end, p.ref.starts[3]);
        size_t from = (size_t)3 * z.w * 1;
        EXPECT_TRUE(std::equal(p.ref.bytes.begin() + from, p.ref.bytes.end(), img->pixels + from));
        imgDestroy(img);
    }
    sceDestroy(p.scene);
    rayResetRandom();
}

// Stopped in the middle of a row (after some rows were reported, on one to three threads) or
// of the walk (one thread, rows 0 and 2 listed: row 0 traced, then row 1 walked): the
// reported rows hold the whole trace's pixels, the caller's generator is untouched, and
// tracing the other rows afterwards completes the picture.
TEST(RenderWalk, AStopInARowOrInTheWalkLosesNothing) {
    const Size z = SIZES[0];
    Prepared p = prepare(SCENES[0], z);
    struct StopCase {
        int threads;
        std::vector<int> rows;
        int stopAfter; // rows reported before the stop; -1: stopped from the start
    } cases[] = {{1, {0, 1, 2}, -1}, {2, {0, 1, 2}, -1}, {1, {0, 1, 2}, 1}, {2, {0, 1, 2}, 1},
                 {3, {0, 1, 2}, 1},  {2, {0, 1, 2}, 2},  {1, {0, 2}, 1}};
    for (const StopCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows.size()
                                        << " rows, stop after " << c.stopAfter);
        std::atomic<int> stop{c.stopAfter < 0 ? 1 : 0};
        RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, c.threads, &stop};
        Image *img = imgCreate(z.w, z.h);
        std::memset(img->pixels, 0x11, (size_t)3 * z.w * z.h);
        Reported reported;
        reported.count.assign((size_t)z.h, 0);
        reported.stopAfter = c.stopAfter;
        reported.stop = &stop;
        rayGlobalRandom.state = 4242u;
        uint32_t end = 0;
        EXPECT_EQ(rayTraceRowsWalked(&job, img, c.rows.data(), (int)c.rows.size(), 0,
                                     RAY_RANDOM_START, &end, reportRow, &reported),
                  0);
        EXPECT_EQ(rayGlobalRandom.state, 4242u);
        EXPECT_EQ(reported.total, c.stopAfter < 0 ? 0 : c.stopAfter);
        std::vector<int> left;
        std::vector<unsigned char> got = bytesOf(img);
        for (int y : c.rows) {
            if (!reported.count[(size_t)y]) {
                left.push_back(y);
                continue;
            }
            size_t row = (size_t)3 * z.w * y;
            EXPECT_TRUE(std::equal(got.begin() + row, got.begin() + row + 3 * z.w,
                                   p.ref.bytes.begin() + row))
                << y;
        }
        stop = 0;
        ASSERT_EQ(rayTraceRowsWalked(&job, img, left.data(), (int)left.size(), 0, RAY_RANDOM_START,
                                     &end, nullptr, nullptr),
                  1);
        for (int y : c.rows) {
            size_t row = (size_t)3 * z.w * y;
            EXPECT_TRUE(std::equal(img->pixels + row, img->pixels + row + 3 * z.w,
                                   p.ref.bytes.begin() + row))
                << y;
        }
        EXPECT_EQ(end, p.ref.starts[(size_t)left.back() + 1]);
        imgDestroy(img);
    }
    // The walk alone, stopped before it is through.
    std::atomic<int> stop{1};
    RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, 1, &stop};
    std::vector<uint32_t> starts((size_t)z.h + 1);
    EXPECT_EQ(rayFindRowStarts(&job, z.w, z.h, RAY_RANDOM_START, starts.data()), 0);
    sceDestroy(p.scene);
    rayResetRandom();
}

TEST(RenderWalk, TheGaugeCountsTheGathers) {
    const Size z = SIZES[0];
    Prepared p = prepare(SCENES[1], z);
    RayWalkGauge gauge;
    RenderRow job{p.scene, p.scene->camera, p.scene->camera->eye, 0, 1, 2};
    uint64_t walked = 0;
    uint32_t after = 0;
    for (int y = 0; y < z.h; y++)
        ASSERT_TRUE(rayWalkSpan(&job, y, 0, z.w, p.ref.starts[(size_t)y], &after, &walked));
    job.gauge = &gauge;
    EXPECT_EQ(after, p.ref.starts.back());
    Image *img = imgCreate(z.w, z.h);
    std::vector<int> all = {0, 1, 2};
    ASSERT_EQ(rayTraceRowsWalked(&job, img, all.data(), 3, 0, RAY_RANDOM_START, nullptr, nullptr,
                                 nullptr),
              1);
    // The walk and the trace count the same gathers.
    EXPECT_EQ(gauge.gathersTraced.load(), walked);
    imgDestroy(img);
    sceDestroy(p.scene);
    rayResetRandom();
}

} // namespace
