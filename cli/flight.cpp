// cli/flight.cpp: brevan-render's flights: every frame of a camera path written as a picture
// of its own, each byte for byte the picture of the scene with that frame's CAMERA line added
// at its end; frames already on disk are kept, so the same command carries on after an
// interruption. Also the frames encoded into a film, and the turntable flight written.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "image/file.h"
#include "image/part.h"
#include "image/png.h"
#include "image/video.h"
#include "raytrace/accel.h"
#include "scene/camera_line.h"
#include "scene/flight.h"
#include "scene/loader.h"

namespace {

using Clock = std::chrono::steady_clock;

// A frame file name: the text around one %d conversion (with an optional 0 flag and width).
struct FramePattern {
    std::string before, after;
    bool zero = false;
    int width = 0;
};

// Splits pattern at its one %d; %% stands for %. 0 when there is not exactly one %d or
// another conversion appears.
int frameParsePattern(const char *pattern, FramePattern *out) {
    FramePattern p;
    std::string *side = &p.before;
    int conversions = 0;
    for (const char *c = pattern; *c; c++) {
        if (*c != '%') {
            *side += *c;
            continue;
        }
        if (c[1] == '%') {
            *side += '%';
            c++;
            continue;
        }
        const char *d = c + 1;
        bool zero = false;
        if (*d == '0') {
            zero = true;
            d++;
        }
        int width = 0;
        while (*d >= '0' && *d <= '9' && width < 100)
            width = width * 10 + (*d++ - '0');
        if (*d != 'd' || width >= 100 || ++conversions > 1)
            return 0;
        p.zero = zero;
        p.width = width;
        side = &p.after;
        c = d;
    }
    if (conversions != 1)
        return 0;
    *out = p;
    return 1;
}

std::string framePath(const FramePattern &p, int k) {
    char number[128];
    std::snprintf(number, sizeof number, p.zero ? "%0*d" : "%*d", p.width, k);
    return p.before + number + p.after;
}

// 1 when path holds a whole picture of width x height as brevan-render writes them: a PNG
// whose header gives that size and that ends with its closing chunk, or a 24-bit TGA of that
// size and length. Frames are renamed into place only once written, so a file there is
// complete unless something else put it there; this check catches that.
int frameOnDisk(const std::string &path, int width, int height) {
    unsigned long long size = 0;
    FILE *f = imgOpenInput(path.c_str(), &size);
    if (!f)
        return 0;
    unsigned char head[32];
    size_t n = std::fread(head, 1, sizeof head, f);
    int ok = 0;
    if (cliEndsWith(path, ".png")) {
        static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        static const unsigned char end[12] = {0,   0,   0,    0,    'I',  'E',
                                              'N', 'D', 0xae, 0x42, 0x60, 0x82};
        unsigned char tail[12];
        auto be32 = [&](int i) {
            return (long)head[i] << 24 | (long)head[i + 1] << 16 | (long)head[i + 2] << 8 |
                   (long)head[i + 3];
        };
        ok = n >= 24 && std::memcmp(head, signature, 8) == 0 &&
             std::memcmp(head + 12, "IHDR", 4) == 0 && be32(16) == width && be32(20) == height &&
             std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, f) == 12 &&
             std::memcmp(tail, end, 12) == 0;
    } else {
        ok = n >= 18 && head[2] == 2 && head[16] == 24 && (head[12] | head[13] << 8) == width &&
             (head[14] | head[15] << 8) == height &&
             size == 18 + 3ull * (unsigned)width * (unsigned)height;
    }
    std::fclose(f);
    return ok;
}

// Makes the folders that lead to a frame's (or its checkpoint's) file (those made added to
// made, when not null); 0 with one line on stderr when one cannot be made.
int frameMakeFolders(const std::string &path, std::vector<std::string> *made = nullptr) {
    if (imgMakeFolders(path.c_str(), made))
        return 1;
    cliFileFailed("nao foi possivel criar a pasta de", path, errno);
    return 0;
}

// A frame read back from disk (PNG or TGA by its name); null with one line on stderr that
// names it and says why.
Image *frameRead(const std::string &path) {
    std::string why;
    Image *img = cliEndsWith(path, ".png") ? imgReadPNG(path.c_str(), &why)
                                           : imgReadTGAQuiet(path.c_str(), &why);
    if (!img)
        std::fprintf(stderr, "brevan-render: nao foi possivel ler o quadro %s: %s\n", path.c_str(),
                     why.c_str());
    return img;
}

// The time of frame k at fps frames per second: the first key's time plus k frames.
double frameTime(const Flight &flight, double fps, int k) { return flight.keys[0].time + k / fps; }

// Interrupted by a signal before frame k: says so in one line and gives the exit status. A
// checkpointed frame has said it already.
int flightInterrupted(int sig, int k, int done, bool said) {
    if (!said)
        std::fprintf(stderr,
                     "brevan-render: interrompido por %s no quadro %d: %d quadros prontos; o "
                     "mesmo comando continua dali\n",
                     sig == SIGINT ? "SIGINT" : "SIGTERM", k, done);
    return 128 + sig;
}

// The folders a flight made before its first frame was done, removed again (each while it is
// empty, the deepest first) unless kept: a run refused before then (its film, its first
// frame's name, ...) leaves no folder behind.
struct FrameFolders {
    std::vector<std::string> made;
    bool keep = false;
    ~FrameFolders() {
        for (size_t i = made.size(); !keep && i-- > 0;)
            rmdir(made[i].c_str());
    }
};

using VideoOwner = std::unique_ptr<Video, void (*)(Video *)>;
using ImageOwner = std::unique_ptr<Image, void (*)(Image *)>;

} // namespace

int cliParseFrameRange(const char *text, int *first, int *last) {
    char *end = nullptr;
    if (*text < '0' || *text > '9')
        return 0;
    long a = std::strtol(text, &end, 10), b = a;
    if (*end == '-') {
        const char *rest = end + 1;
        if (*rest < '0' || *rest > '9')
            return 0;
        b = std::strtol(rest, &end, 10);
    }
    if (*end != '\0' || a < 0 || b < a || b > 999999999)
        return 0;
    *first = (int)a;
    *last = (int)b;
    return 1;
}

int cliCheckFramePattern(const char *pattern) {
    FramePattern p;
    return frameParsePattern(pattern, &p);
}

int cliParseFps(const char *text, double *fps) {
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0.0 && v <= VID_MAX_FPS))
        return 0;
    *fps = v;
    return 1;
}

int cliRenderFlight(const CliFlightOptions *opt, Scene *scene, const Image *backgroundAsRead,
                    const SceLoadReport *report) {
    const CliFarmOptions &r = opt->render;
    Clock::time_point t0 = Clock::now();
    Flight flight;
    std::string message;
    if (!flightRead(opt->flight, &flight, &message)) {
        std::fprintf(stderr, "brevan-render: %s\n", message.c_str());
        return 1;
    }
    int count = flightFrameCount(flight, opt->fps);
    int first = opt->first >= 0 ? opt->first : 0;
    int last = opt->first >= 0 ? opt->last : count - 1;
    if (last >= count) {
        std::fprintf(
            stderr, "brevan-render: --frames %d-%d: o voo tem %d quadros a %g por segundo (0-%d)\n",
            opt->first, opt->last, count, opt->fps, count - 1);
        return 1;
    }
    FramePattern frames, checkpoints;
    frameParsePattern(r.output, &frames);
    if (r.checkpoint && !frameParsePattern(r.checkpoint, &checkpoints)) {
        std::fprintf(stderr,
                     "brevan-render: --checkpoint %s: com --flight o checkpoint e de cada quadro "
                     "e o nome precisa de um %%d, como quadros/%%05d.ckpt\n",
                     r.checkpoint);
        return 1;
    }
    const int width = flight.keys[0].width, height = flight.keys[0].height;
    const int total = last - first + 1;
    if (r.check) {
        std::printf("%d quadros (%d-%d) de %d no voo, %d x %d, %g quadros por segundo\n", total,
                    first, last, count, width, height, opt->fps);
        return 0;
    }
    // The frames' folders are made as the frames need them (the pattern may give each frame
    // a folder of its own); the first frame's before anything is traced, where a name that
    // cannot be written is found at once. Made before the film is started, which may go in
    // one of them; taken away again when the run fails before its first frame is done.
    FrameFolders folders;
    std::string firstPath = framePath(frames, first);
    if (!frameMakeFolders(firstPath, &folders.made) ||
        (r.checkpoint && !frameMakeFolders(framePath(checkpoints, first), &folders.made)) ||
        !cliCheckOutput(firstPath, 0))
        return 1;
    cliCatchSignals();

    // What every frame is made from, for the checkpoints: read once.
    std::vector<ImgPartSource> sources;
    if (r.checkpoint && !cliDigestSources(report, &sources))
        return 1;
    if (!r.brute)
        sceBuildAccel(scene);
    VideoOwner video(nullptr, cliFilmDestroy);
    if (opt->video) {
        video.reset(cliFilmStart(opt->video, width, height, opt->fps, r.quiet));
        if (!video)
            return 1;
    }

    CliFlightProgress progress;
    progress.total = total;
    int kept = 0;
    for (int k = first; k <= last; k++) {
        if (cliStopSignal())
            return flightInterrupted(cliStopSignal(), k, progress.done, false);
        std::string path = framePath(frames, k);
        progress.frame = k;
        if (frameOnDisk(path, width, height)) {
            kept++;
            progress.done++;
            folders.keep = true;
            if (video) {
                ImageOwner img(frameRead(path), imgDestroy);
                if (!img || !cliFilmAdd(video.get(), opt->video, img.get(), path))
                    return 1;
            }
            continue;
        }
        // The frame's camera, and the background picture fitted to it, as the loader fits it
        // to the last CAMERA line of a file.
        FlightKey key = flightAt(flight, frameTime(flight, opt->fps, k));
        Camera *camera = flightKeyCamera(key);
        if (!camera) {
            std::fprintf(stderr, "brevan-render: nao foi possivel criar a camera\n");
            return 1;
        }
        camDestroy(scene->camera);
        scene->camera = camera;
        if (backgroundAsRead &&
            (!scene->backgroundImage || scene->backgroundImage->width != key.width ||
             scene->backgroundImage->height != key.height)) {
            imgDestroy(scene->backgroundImage);
            scene->backgroundImage = imgResize(backgroundAsRead, key.width, key.height);
            if (!scene->backgroundImage) {
                std::fprintf(stderr,
                             "brevan-render: nao foi possivel ajustar a imagem de fundo a %d x %d "
                             "pixels\n",
                             key.width, key.height);
                return 1;
            }
        }
        char line[CAM_LINE_MAX];
        camFormatLine(camera, line, sizeof line);
        std::string checkpoint = r.checkpoint ? framePath(checkpoints, k) : "";
        if (!frameMakeFolders(path) || (r.checkpoint && !frameMakeFolders(checkpoint)))
            return 1;
        char what[64];
        std::snprintf(what, sizeof what, "quadro %d de %d", k, count);

        CliFarmOptions farm = opt->render;
        farm.output = path.c_str();
        farm.checkpoint = r.checkpoint ? checkpoint.c_str() : nullptr;
        farm.sources = &sources;
        farm.cameraLine = line;
        farm.frameWhat = what;
        farm.flight = &progress;
        Image *traced = nullptr;
        farm.picture = video ? &traced : nullptr;
        Clock::time_point frameStart = Clock::now();
        int status = cliFarmRender(&farm, scene, report);
        ImageOwner img(traced, imgDestroy);
        if (status > 128 && cliStopSignal())
            return flightInterrupted(cliStopSignal(), k, progress.done, r.checkpoint != nullptr);
        if (status != 0)
            return status;
        progress.traced++;
        progress.done++;
        folders.keep = true;
        progress.seconds += cliSecondsSince(frameStart);
        if (video && !cliFilmAdd(video.get(), opt->video, img.get(), path))
            return 1;
    }
    if (video && !cliFilmFinish(video.get(), opt->video))
        return 1;
    if (!r.quiet) {
        double seconds = cliSecondsSince(t0);
        std::fprintf(stderr,
                     "brevan-render: %s: %d quadros (%d-%d), %d tracados, %d ja estavam prontos, "
                     "%d x %d, %s, %.3f s",
                     r.output, total, first, last, progress.traced, kept, width, height,
                     cliModeName(r.distributed, r.gi), seconds);
        if (progress.traced > 0)
            std::fprintf(stderr, ", %.2f quadros/s", progress.traced / progress.seconds);
        std::fprintf(stderr, "\n");
        if (video)
            std::fprintf(stderr, "brevan-render: %s: %d quadros, %g quadros por segundo\n",
                         opt->video, total, opt->fps);
    }
    return 0;
}

int cliEncodeFrames(const char *pattern, double fps, int first, int last, const char *output,
                    int quiet) {
    Clock::time_point t0 = Clock::now();
    FramePattern frames;
    frameParsePattern(pattern, &frames);
    // Without a range: from frame 0 for as long as the frames follow one another.
    bool open = first < 0;
    if (open) {
        first = 0;
        last = 999999999;
    }
    std::string path = framePath(frames, first);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "brevan-render: --encode: o quadro %s nao existe\n", path.c_str());
        return 1;
    }
    // A signal stops the film between frames, leaving no part of it behind.
    cliCatchSignals();
    VideoOwner video(nullptr, cliFilmDestroy);
    int width = 0, height = 0, count = 0;
    for (int k = first; k <= last; k++) {
        if (cliStopSignal())
            return 128 + cliStopSignal();
        path = framePath(frames, k);
        if (open && k > first && stat(path.c_str(), &st) != 0)
            break;
        ImageOwner img(frameRead(path), imgDestroy);
        if (!img)
            return 1;
        if (!video) {
            width = img->width;
            height = img->height;
            video.reset(cliFilmStart(output, width, height, fps, quiet));
            if (!video)
                return 1;
        } else if (img->width != width || img->height != height) {
            std::fprintf(stderr,
                         "brevan-render: o quadro %s tem %d x %d pixels, o primeiro %d x %d\n",
                         path.c_str(), img->width, img->height, width, height);
            return 1;
        }
        if (!cliFilmAdd(video.get(), output, img.get(), path))
            return 1;
        count++;
    }
    if (!cliFilmFinish(video.get(), output))
        return 1;
    if (!quiet)
        std::fprintf(stderr,
                     "brevan-render: %s: %d quadros (%d-%d) de %d x %d, %g quadros por segundo, "
                     "H.264 crf %d, %.3f s\n",
                     output, count, first, first + count - 1, width, height, fps, VID_CRF,
                     cliSecondsSince(t0));
    return 0;
}

int cliWriteTurntable(const Scene *scene, double seconds, int keys, const char *output, int quiet) {
    Flight flight = flightTurntable(scene->camera, seconds, keys);
    if (flight.keys.empty()) {
        std::fprintf(stderr, "brevan-render: a camera da cena nao faz uma volta\n");
        return 1;
    }
    std::string message;
    if (!flightWrite(output, flight, &message)) {
        std::fprintf(stderr, "brevan-render: %s\n", message.c_str());
        return 1;
    }
    if (!quiet) {
        const Camera *cam = scene->camera;
        std::fprintf(stderr,
                     "brevan-render: %s: uma volta de %g s em torno de (%g, %g, %g), %d chaves\n",
                     output, seconds, cam->center.x, cam->center.y, cam->center.z, keys);
    }
    return 0;
}
