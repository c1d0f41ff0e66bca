// cli/film.cpp: brevan-render's films through the video module (libbrevan-video.so beside
// the program as built, in the installed library folder, or found by the loader's own
// search), loaded the first time a film is started:
// FFmpeg's libraries come with it, and a single picture never waits for them to load.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "image/file.h"
#include "image/video.h"

namespace {

// The module's functions, or null with *why set.
const VidApi *filmModule(std::string *why) {
    static const VidApi *api = nullptr;
    static std::string failure;
    if (api || !failure.empty()) {
        *why = failure;
        return api;
    }
    void *module = nullptr;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, (size_t)n);
        beside.resize(beside.rfind('/') + 1);
        module = dlopen((beside + VID_MODULE_FILE).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            module = dlopen((beside + BREVAN_VIDEO_MODULE_DIR VID_MODULE_FILE).c_str(),
                            RTLD_NOW | RTLD_LOCAL);
    }
    if (!module)
        module = dlopen(VID_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *text = dlerror();
        failure = std::string("o modulo de video " VID_MODULE_FILE
                              " nao carregou (ele fica ao lado do brevan-render): ") +
                  (text ? text : "?");
    } else {
        typedef const VidApi *(*ApiFn)();
        ApiFn get = (ApiFn)dlsym(module, VID_MODULE_SYMBOL);
        api = get ? get() : nullptr;
        if (!api)
            failure = "o modulo de video " VID_MODULE_FILE " nao e deste brevan-render";
    }
    *why = failure;
    return api;
}

} // namespace

Video *cliFilmStart(const char *output, int width, int height, double fps, int quiet) {
    // A name that cannot take the film is said before the module (and FFmpeg's libraries) load.
    if (!cliCheckOutput(output, IMG_OUTPUT_SEEKABLE, "o video "))
        return nullptr;
    std::string why;
    const VidApi *api = filmModule(&why);
    Video *video = api ? api->create(output, width, height, fps, &why) : nullptr;
    if (!video) {
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar o video %s: %s\n", output,
                     why.c_str());
        return nullptr;
    }
    int w = 0, h = 0;
    api->getSize(video, &w, &h);
    if (!quiet && (w != width || h != height))
        std::fprintf(stderr,
                     "brevan-render: %s: os quadros tem %d x %d pixels, impar; o video tem %d x "
                     "%d (%s repetida)\n",
                     output, width, height, w, h,
                     w != width && h != height ? "a coluna da direita e a linha de baixo"
                     : w != width              ? "a coluna da direita"
                                               : "a linha de baixo");
    return video;
}

int cliFilmAdd(Video *video, const char *output, const Image *img, const std::string &frame) {
    std::string why;
    if (filmModule(&why)->addFrame(video, img, &why))
        return 1;
    std::fprintf(stderr, "brevan-render: video %s: quadro %s: %s\n", output, frame.c_str(),
                 why.c_str());
    return 0;
}

int cliFilmFinish(Video *video, const char *output) {
    std::string why;
    if (filmModule(&why)->finish(video, &why))
        return 1;
    std::fprintf(stderr, "brevan-render: nao foi possivel gravar o video %s: %s\n", output,
                 why.c_str());
    return 0;
}

void cliFilmDestroy(Video *video) {
    std::string why;
    if (video)
        filmModule(&why)->destroy(video);
}
