// cli/common.cpp: small pieces the plain render, the farm's renders and the merge share: the
// camera traced with, where pictures go and what is said when a file fails, the clock of the
// summary line and the mode's name in messages.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "image/file.h"
#include "image/png.h"
#include "raytrace/accel.h"

int cliRebuildCamera(Scene *scene) {
    Camera *old = scene->camera;
    Camera *cam = camRebuild(old);
    if (!cam) {
        std::fprintf(stderr, "brevan-render: nao foi possivel criar a camera\n");
        return 0;
    }
    scene->camera = cam;
    camDestroy(old);
    return 1;
}

int cliPrepareTrace(Scene *scene, int brute) {
    if (!cliRebuildCamera(scene))
        return 0;
    if (!brute)
        sceBuildAccel(scene);
    return 1;
}

Image *cliCreatePicture(int width, int height) {
    Image *img = imgCreate(width, height);
    if (!img)
        std::fprintf(stderr, "brevan-render: nao foi possivel criar a imagem de %d x %d pixels\n",
                     width, height);
    return img;
}

int cliEndsWith(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

int cliIsStdout(const std::string &output) { return output == "-"; }

namespace {

// Standard output as the picture's: the descriptor the picture is written through (fd 1, or
// the copy of it cliKeepStdoutForPicture made), the stream opened on that copy, and the reason
// the copy could not be made (0: none).
struct CliPictureStdout {
    int fd = STDOUT_FILENO;
    FILE *stream = nullptr;
    int error = 0;
} cliPictureStdout;

// The stream the picture goes into on standard output; null with errno set.
FILE *cliPictureStream() {
    if (cliPictureStdout.error) {
        errno = cliPictureStdout.error;
        return nullptr;
    }
    if (cliPictureStdout.fd == STDOUT_FILENO)
        return stdout;
    if (!cliPictureStdout.stream)
        cliPictureStdout.stream = fdopen(cliPictureStdout.fd, "wb");
    return cliPictureStdout.stream;
}

} // namespace

void cliKeepStdoutForPicture() {
    std::fflush(stdout);
    // Above 2, so that the copy never stands in for a closed standard stream.
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        cliPictureStdout.error = errno;
    else
        cliPictureStdout.fd = fd;
    // From here on whatever is printed on stdout (the loader's and the TGA reader's messages)
    // goes to stderr, beside the program's own.
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string cliOutputName(const std::string &output) {
    return cliIsStdout(output) ? "saida padrao" : output;
}

void cliFileFailed(const char *what, const std::string &file, int error) {
    std::fprintf(stderr, "brevan-render: %s %s: %s\n", what, file.c_str(), imgFileReason(error));
}

int cliCheckOutput(const std::string &fileName, int flags, const char *what) {
    if (imgOutputCheck(fileName.c_str(), flags))
        return 1;
    int error = errno;
    std::fprintf(stderr, "brevan-render: nao foi possivel gravar %s%s: %s\n", what,
                 fileName.c_str(), imgFileReason(error));
    return 0;
}

int cliCheckPictureOutput(const std::string &output) {
    if (!cliIsStdout(output))
        return cliCheckOutput(output, 0);
    // Closed (>&-) or open for reading only: said before the trace, not after it.
    int error = cliPictureStdout.error;
    struct stat st;
    if (!error && fstat(cliPictureStdout.fd, &st) != 0)
        error = errno;
    int flags = error ? 0 : fcntl(cliPictureStdout.fd, F_GETFL);
    if (!error && (flags == -1 || (flags & O_ACCMODE) == O_RDONLY))
        error = EBADF;
    if (error) {
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar na saida padrao: %s\n",
                     imgFileReason(error));
        return 0;
    }
    if (isatty(cliPictureStdout.fd)) {
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar na saida padrao: e um "
                             "terminal; mande-a a um arquivo ou a um programa (> imagem.png, "
                             "| programa)\n");
        return 0;
    }
    return 1;
}

int cliWritePicture(const std::string &output, Image *img, int format) {
    bool toStdout = cliIsStdout(output);
    bool png = format == CLI_FORMAT_BY_NAME ? toStdout || cliEndsWith(output, ".png")
                                            : format == CLI_FORMAT_PNG;
    int ok;
    if (toStdout) {
        errno = 0;
        FILE *stream = cliPictureStream();
        ok = stream && (png ? imgWritePNGStream(stream, img) : imgWriteTGAStream(stream, img));
        if (ok && std::fflush(stream) != 0)
            ok = 0;
    } else {
        ok = png ? imgWritePNG(output.c_str(), img) : imgWriteTGA(output.c_str(), img);
    }
    if (ok)
        return 1;
    int error = errno ? errno : IMG_EWRITE;
    if (toStdout)
        std::fprintf(stderr, "brevan-render: nao foi possivel gravar na saida padrao: %s\n",
                     imgFileReason(error));
    else
        cliFileFailed("nao foi possivel gravar", output, error);
    return 0;
}

double cliSecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string cliTraceName(uint32_t identity, const std::string &version) {
    return "identidade do tracado " + std::to_string(identity) + " (brevan-render " + version + ")";
}

const char *cliModeName(int distributed, int gi) {
    if (distributed)
        return gi ? "distribuido + iluminacao global" : "distribuido";
    return gi ? "simples + iluminacao global" : "simples";
}
