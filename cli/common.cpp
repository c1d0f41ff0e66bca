// cli/common.cpp: small pieces the plain render, the farm's renders and the merge share: the
// camera traced with, file names and places, the clock of the summary line and the mode's
// name in messages.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"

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

int cliEndsWith(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

int cliCanWriteBeside(const std::string &fileName) {
    std::string probe = fileName + ".tmp-XXXXXX";
    int fd = mkstemp(&probe[0]);
    if (fd < 0)
        return 0;
    close(fd);
    unlink(probe.c_str());
    return 1;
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
