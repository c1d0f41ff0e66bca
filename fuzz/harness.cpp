// fuzz/harness.cpp: the readers fed arbitrary bytes, shared by the fuzz targets and the
// corpus regression tests. Inputs reach the readers as files in a private temporary
// directory, made once per process and removed at exit.
#include "fuzz/harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/harness_files.h"
#include "image/part.h"
#include "image/places.h"
#include "image/png.h"
#include "image/texture.h"
#include "scene/flight.h"
#include "scene/loader.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void *))
    __attribute__((weak));

namespace {

// Sum of all bytes: makes every byte be read (the sanitizer checks each read) and keeps the
// compiler from dropping the reads.
volatile unsigned fuzzSink;

void fuzzTouch(const unsigned char *p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += p[i];
    fuzzSink = fuzzSink + sum;
}

// Pictures up to this many pixels are also written and read back.
const long FUZZ_ROUND_TRIP_PIXELS = 65536;

// The largest single allocation while a reader runs, seen through the sanitizers' allocation
// hooks. Without a sanitizer the hooks are absent and the bound is not checked.
volatile int fuzzWatching;
size_t fuzzLargest;

void fuzzMallocHook(const volatile void *, size_t size) {
    if (fuzzWatching && size > fuzzLargest)
        fuzzLargest = size;
}
void fuzzFreeHook(const volatile void *) {}

void fuzzWatchAllocations() {
    static bool installed = false;
    if (!installed && __sanitizer_install_malloc_and_free_hooks)
        __sanitizer_install_malloc_and_free_hooks(fuzzMallocHook, fuzzFreeHook);
    installed = true;
    fuzzLargest = 0;
    fuzzWatching = 1;
}

// A reader may allocate in proportion to the bytes its file holds, never for bytes that are
// not there: every single allocation stays within factor * size plus a fixed allowance for
// buffers.
void fuzzCheckAllocations(size_t size, size_t factor) {
    fuzzWatching = 0;
    if (fuzzLargest > factor * size + 65536) {
        std::fprintf(stderr, "fuzz: an allocation of %zu bytes for a file of %zu bytes\n",
                     fuzzLargest, size);
        fuzzCheck(false);
    }
}

} // namespace

std::string fuzzDir() {
    static std::string dir;
    if (dir.empty()) {
        // In memory where possible: every input is written, and a save is synced to disk.
        const char *base = std::getenv("TMPDIR");
        if (!base || !*base)
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/brevan-fuzz-XXXXXX";
        fuzzCheck(mkdtemp(&tmpl[0]) != nullptr);
        dir = tmpl;
        std::atexit([] {
            // Only the names this file writes live there.
            for (const char *name :
                 {"in.tga", "out.tga", "in.part", "out.part", "in.png", "out.png", "in.voo",
                  "out.voo", "in.places", "out.places", "scene.rt4", FUZZ_PICTURE_NAME})
                unlink((dir + "/" + name).c_str());
            rmdir(dir.c_str());
        });
    }
    return dir;
}

std::string fuzzWriteFile(const char *name, const void *data, size_t size) {
    std::string path = fuzzDir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    fuzzCheck(f != nullptr);
    fuzzCheck(size == 0 || std::fwrite(data, 1, size, f) == size);
    fuzzCheck(std::fclose(f) == 0);
    return path;
}

void fuzzWriteScene(const uint8_t *data, size_t size) {
    // A valid 4 x 3, 24-bit, bottom-left TGA: the picture when the input brings none.
    static const unsigned char PICTURE[18 + 36] = {
        0,  0,   2,   0,  0,   0,   0,   0, 0, 0,   0,   0,   4,   0,   3,   0,   24,  0,
        0,  0,   255, 0,  255, 0,   255, 0, 0, 255, 255, 255, 40,  80,  120, 200, 10,  10,
        10, 200, 10,  10, 10,  200, 0,   0, 0, 128, 128, 128, 255, 255, 0,   0,   255, 255};
    const char *mark = FUZZ_PICTURE_MARK;
    size_t markLength = std::strlen(mark);
    const uint8_t *found = nullptr;
    for (size_t i = 0; i + markLength <= size; i++) {
        if (std::memcmp(data + i, mark, markLength) == 0) {
            found = data + i;
            break;
        }
    }
    if (found) {
        size_t sceneSize = (size_t)(found - data);
        fuzzWriteFile("scene.rt4", data, sceneSize);
        fuzzWriteFile(FUZZ_PICTURE_NAME, found + markLength, size - sceneSize - markLength);
    } else {
        fuzzWriteFile("scene.rt4", data, size);
        fuzzWriteFile(FUZZ_PICTURE_NAME, PICTURE, sizeof PICTURE);
    }
}

void fuzzCheckScene(const Scene *scene) {
    fuzzCheck(scene->materialCount >= 0 && scene->materialCount <= SCE_MAX_MATERIALS);
    fuzzCheck(scene->objectCount >= 0 && scene->objectCount <= SCE_MAX_OBJECTS);
    fuzzCheck(scene->lightCount >= 0 && scene->lightCount <= SCE_MAX_LIGHTS);
    for (int i = 0; i < scene->materialCount; i++) {
        const Material *m = scene->materials[i];
        fuzzCheck(m != nullptr);
        if (m->image)
            fuzzTouch(m->image->pixels, (size_t)m->image->width * m->image->height * 3);
        if (m->bumpMap) {
            fuzzCheck(m->image && m->bumpMap->width == m->image->width &&
                      m->bumpMap->height == m->image->height);
            fuzzTouch(m->bumpMap->pixels, (size_t)m->bumpMap->width * m->bumpMap->height * 3);
        }
        if (m->glTexture && m->glTexture->pixels)
            fuzzTouch(m->glTexture->pixels, (size_t)m->glTexture->width * m->glTexture->height *
                                                (m->glTexture->bitsPerPixel / 8));
    }
    for (int i = 0; i < scene->objectCount; i++) {
        const Object *o = scene->objects[i];
        fuzzCheck(o != nullptr && o->data != nullptr);
        fuzzCheck(o->kind == OBJ_SPHERE || o->kind == OBJ_TRIANGLE || o->kind == OBJ_BOX);
        fuzzCheck(o->material >= 0 && o->material < scene->materialCount);
    }
    for (int i = 0; i < scene->lightCount; i++)
        fuzzCheck(scene->lights[i] != nullptr);
    if (scene->camera && scene->backgroundImage) {
        fuzzCheck(scene->backgroundImage->width == camGetWidth(scene->camera));
        fuzzCheck(scene->backgroundImage->height == camGetHeight(scene->camera));
    }
    if (scene->backgroundImage)
        fuzzTouch(scene->backgroundImage->pixels,
                  (size_t)scene->backgroundImage->width * scene->backgroundImage->height * 3);
}

int fuzzReadTGA(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.tga", data, size);
    // A run-length packet of two bytes can stand for 128 one-byte pixels, each 3 bytes in
    // the Image: 192 bytes of picture per byte of file at most.
    fuzzWatchAllocations();
    Image *img = imgReadTGA(path.c_str());
    fuzzCheckAllocations(size, 192);
    if (!img)
        return 0;
    fuzzCheck(img->width >= 1 && img->height >= 1 && img->pixels != nullptr);
    long pixels = (long)img->width * img->height;
    fuzzCheck(pixels <= IMG_MAX_READ_PIXELS);
    fuzzTouch(img->pixels, (size_t)pixels * 3);
    if (pixels <= FUZZ_ROUND_TRIP_PIXELS) {
        // What the program writes it reads back to the byte.
        std::string out = fuzzDir() + "/out.tga";
        fuzzCheck(imgWriteTGA(out.c_str(), img) == 1);
        std::FILE *saved = std::fopen(out.c_str(), "rb");
        fuzzCheck(saved != nullptr);
        std::fseek(saved, 0, SEEK_END);
        fuzzCheck(std::ftell(saved) == 18 + 3 * pixels);
        std::fclose(saved);
        Image *again = imgReadTGA(out.c_str());
        fuzzCheck(again != nullptr && again->width == img->width && again->height == img->height);
        fuzzCheck(std::memcmp(again->pixels, img->pixels, (size_t)pixels * 3) == 0);
        imgDestroy(again);
    }
    imgDestroy(img);
    return 1;
}

void fuzzUploadTexture(Texture *tex) {
    // glTexImage2D with an unpack alignment of 1 reads width * height * bytes-per-pixel.
    fuzzCheck(tex->pixels != nullptr && tex->width >= 1 && tex->height >= 1);
    fuzzCheck(tex->bitsPerPixel == 24 || tex->bitsPerPixel == 32);
    fuzzTouch(tex->pixels, (size_t)tex->width * tex->height * (tex->bitsPerPixel / 8));
    tex->glName = 1;
}

int fuzzLoadTexture(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.tga", data, size);
    Texture *tex = imgCreateTexture();
    fuzzCheck(tex != nullptr);
    // The pixel array is the file's own bytes.
    fuzzWatchAllocations();
    int ok = imgLoadTexture(tex, path.c_str());
    fuzzCheckAllocations(size, 1);
    fuzzCheck(ok == 0 || ok == 1);
    if (ok)
        fuzzCheck(tex->pixels != nullptr && tex->glName != 0);
    else
        fuzzCheck(tex->pixels == nullptr && tex->glName == 0);
    std::free(tex->pixels);
    std::free(tex);
    return ok;
}

int fuzzLoadScene(const uint8_t *data, size_t size) {
    fuzzWriteScene(data, size);
    Scene *scene = sceLoad((fuzzDir() + "/scene.rt4").c_str(), imgLoadTexture);
    if (!scene)
        return 0;
    fuzzCheckScene(scene);
    sceDestroy(scene);
    return 1;
}

// Checks that the file `path` holds exactly the size bytes at data.
static void fuzzCheckFileHolds(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *saved = std::fopen(path.c_str(), "rb");
    fuzzCheck(saved != nullptr);
    std::vector<uint8_t> again(size + 1);
    size_t n = std::fread(again.data(), 1, again.size(), saved);
    std::fclose(saved);
    fuzzCheck(n == size && std::memcmp(again.data(), data, size) == 0);
}

int fuzzReadPart(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.part", data, size);
    // The pixels are at most the file's bytes; each source listed takes 35 bytes of the file
    // or more and some 80 in memory; the row flags are bounded by the 65535-row limit.
    fuzzWatchAllocations();
    ImgPart part;
    std::string why;
    int ok = imgReadPart(path.c_str(), &part, &why);
    fuzzCheckAllocations(size, 3);
    if (!ok) {
        fuzzCheck(!why.empty() && why.find('\n') == std::string::npos);
        fuzzCheck(part.width == 0 && part.sources.empty() && part.pixels.empty());
        return 0;
    }
    fuzzCheck(part.width >= 1 && part.height >= 1 &&
              (long)part.width * part.height <= IMG_PART_MAX_PIXELS);
    fuzzCheck(part.rows.size() == (size_t)part.height);
    fuzzCheck(part.pixels.size() == (size_t)imgPartRowCount(&part) * part.width * 3);
    fuzzCheck(!part.sources.empty() && part.sources.size() <= (size_t)IMG_PART_MAX_SOURCES);
    fuzzCheck(part.shardIndex >= 0 && part.shardIndex < part.shardCount);
    fuzzTouch(part.pixels.data(), part.pixels.size());
    // The format has one way to write each part: written again, it is the same file.
    std::string out = fuzzDir() + "/out.part";
    fuzzCheck(imgWritePart(out.c_str(), &part) == 1);
    fuzzCheckFileHolds(out, data, size);
    return 1;
}

int fuzzReadPlaces(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.places", data, size);
    // The file is read whole once; each source listed takes 35 bytes of it or more and some 80
    // in memory; the table is at most the file's bytes again.
    fuzzWatchAllocations();
    ImgPlaces places;
    std::string why;
    int ok = imgReadPlaces(path.c_str(), &places, &why);
    fuzzCheckAllocations(size, 4);
    if (!ok) {
        fuzzCheck(!why.empty() && why.find('\n') == std::string::npos);
        fuzzCheck(places.width == 0 && places.sources.empty() && places.starts.empty());
        return 0;
    }
    fuzzCheck(places.width >= 1 && places.height >= 1 &&
              (long)places.width * places.height <= IMG_PART_MAX_PIXELS);
    fuzzCheck(places.starts.size() == (size_t)places.height + 1);
    fuzzCheck(places.gathers.size() == (size_t)places.height);
    fuzzCheck(!places.sources.empty() && places.sources.size() <= (size_t)IMG_PART_MAX_SOURCES);
    // One way to write each: written again, the same file.
    std::string out = fuzzDir() + "/out.places";
    fuzzCheck(imgWritePlaces(out.c_str(), &places) == 1);
    fuzzCheckFileHolds(out, data, size);
    return 1;
}

int fuzzReadPNG(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.png", data, size), why;
    // At most 1032 bytes of rows per byte of file, 8 pixels a byte at 1 bit, 3 bytes a pixel.
    fuzzWatchAllocations();
    Image *img = imgReadPNG(path.c_str(), &why);
    fuzzCheckAllocations(size, 25000);
    if (!img) {
        fuzzCheck(!why.empty() && why.find('\n') == std::string::npos);
        return 0;
    }
    long pixels = (long)img->width * img->height;
    fuzzCheck(img->width >= 1 && img->height >= 1 && pixels <= IMG_MAX_READ_PIXELS);
    fuzzTouch(img->pixels, (size_t)pixels * 3);
    if (pixels <= FUZZ_ROUND_TRIP_PIXELS) {
        std::string out = fuzzDir() + "/out.png";
        fuzzCheck(imgWritePNG(out.c_str(), img) == 1);
        Image *again = imgReadPNG(out.c_str(), &why);
        fuzzCheck(again != nullptr && again->width == img->width && again->height == img->height);
        fuzzCheck(std::memcmp(again->pixels, img->pixels, (size_t)pixels * 3) == 0);
        imgDestroy(again);
    }
    imgDestroy(img);
    return 1;
}

static bool fuzzFiniteKey(const FlightKey &k) {
    const double v[] = {k.time, k.eye.x, k.eye.y, k.eye.z, k.center.x, k.center.y, k.center.z,
                        k.up.x, k.up.y,  k.up.z,  k.fovy,  k.zNear,    k.zFar};
    for (double x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

int fuzzReadFlight(const uint8_t *data, size_t size) {
    std::string path = fuzzWriteFile("in.voo", data, size);
    // The text once, and the keys: a key line is some 30 bytes at the least, a key 136 in
    // memory, and the vector of keys may hold twice what it uses.
    fuzzWatchAllocations();
    Flight flight;
    std::string why;
    int ok = flightRead(path.c_str(), &flight, &why);
    fuzzCheckAllocations(size, 12);
    if (!ok) {
        fuzzCheck(why.compare(0, path.size() + 1, path + ":") == 0);
        fuzzCheck(why.find('\n') == std::string::npos);
        fuzzCheck(flight.keys.empty());
        return 0;
    }
    const std::vector<FlightKey> &keys = flight.keys;
    fuzzCheck(!keys.empty());
    for (size_t i = 0; i < keys.size(); i++) {
        const FlightKey &k = keys[i];
        fuzzCheck(fuzzFiniteKey(k));
        fuzzCheck(k.width >= 1 && k.width <= 65535 && k.height >= 1 && k.height <= 65535 &&
                  (long)k.width * k.height <= IMG_MAX_READ_PIXELS);
        fuzzCheck(k.width == keys[0].width && k.height == keys[0].height);
        fuzzCheck(i == 0 || k.time > keys[i - 1].time);
    }
    // Written and read back: the same keys to the bit.
    std::string out = fuzzDir() + "/out.voo";
    fuzzCheck(flightWrite(out.c_str(), flight, &why) == 1);
    Flight again;
    fuzzCheck(flightRead(out.c_str(), &again, &why) == 1);
    fuzzCheck(again.keys.size() == keys.size());
    for (size_t i = 0; i < keys.size(); i++)
        fuzzCheck(flightSameKey(again.keys[i], keys[i]));
    // The camera at the first keys' times and between them (a bounded number of calls).
    fuzzCheck(flightFrameCount(flight, 30.0) >= 1);
    for (size_t i = 0; i < keys.size() && i < 64; i++) {
        fuzzCheck(flightSameKey(flightAt(flight, keys[i].time), keys[i]));
        if (i + 1 < keys.size()) {
            double mid = keys[i].time + 0.5 * (keys[i + 1].time - keys[i].time);
            FlightKey between = flightAt(flight, mid);
            fuzzCheck(between.width == keys[0].width && between.height == keys[0].height);
            // fovy, near and far on monotone cubics: never beyond the two keys.
            double lo = std::min(keys[i].fovy, keys[i + 1].fovy);
            double hi = std::max(keys[i].fovy, keys[i + 1].fovy);
            double slack = 1e-12 * std::max(std::fabs(lo), std::fabs(hi));
            fuzzCheck(between.fovy >= lo - slack && between.fovy <= hi + slack);
        }
    }
    return 1;
}
