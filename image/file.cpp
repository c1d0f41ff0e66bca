// image/file.cpp: opening picture files without blocking on FIFOs and devices; replacing
// output files atomically.
#include "image/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *imgOpenPicture(const char *fileName, int *refused) {
    *refused = 0;
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        int err = errno;
        close(fd);
        *refused = 1;
        errno = err;
        return nullptr;
    }
    // Regular reads from here on.
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

FILE *imgOpenRegular(const char *fileName, unsigned long long *size, const char **why) {
    int refused = 0;
    FILE *f = imgOpenPicture(fileName, &refused);
    if (!f) {
        *why = refused ? "nao e um arquivo comum" : std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        *why = "nao e um arquivo comum";
        return nullptr;
    }
    *size = (unsigned long long)st.st_size;
    return f;
}

int imgReplaceFile(const char *fileName, ImgWriteFn write, const void *context) {
    if (!fileName)
        return 0;
    size_t nameLength = std::strlen(fileName);
    static const char SUFFIX[] = ".tmp-XXXXXX";
    char *tmpName = (char *)std::malloc(nameLength + sizeof SUFFIX);
    if (!tmpName)
        return 0;
    std::memcpy(tmpName, fileName, nameLength);
    std::memcpy(tmpName + nameLength, SUFFIX, sizeof SUFFIX);
    int fd = mkstemp(tmpName);
    if (fd < 0) {
        std::free(tmpName);
        return 0;
    }
    // mkstemp makes the file private; give it the permissions a newly created file gets.
    mode_t mask = umask(0);
    umask(mask);
    int ok = fchmod(fd, 0666 & ~mask) == 0;
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        ok = 0;
    } else {
        ok = ok && write(file, context);
        // No fsync: the rename already keeps a partial file from the target name, and
        // waiting for the disk would cost every save a few milliseconds.
        ok = ok && std::fflush(file) == 0;
        if (std::fclose(file) != 0)
            ok = 0;
    }
    ok = ok && std::rename(tmpName, fileName) == 0;
    if (!ok)
        unlink(tmpName);
    std::free(tmpName);
    return ok;
}
