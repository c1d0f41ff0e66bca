// cli/common.cpp: small pieces the plain render, the farm's renders and the merge share: file
// names and places, the clock of the summary line and the mode's name in messages.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"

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

const char *cliModeName(int distributed, int gi) {
    if (distributed)
        return gi ? "distribuido + iluminacao global" : "distribuido";
    return gi ? "simples + iluminacao global" : "simples";
}
