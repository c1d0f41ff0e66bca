// image/file.cpp: opening picture files without blocking on FIFOs and devices; replacing
// output files atomically, and durably where asked.
#include "image/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

// Syncs the folder that holds fileName, so that a rename into it is on the disk. A file
// system that cannot sync a folder (EINVAL) keeps its names some other way.
int imgSyncFolderOf(const char *fileName) {
    const char *slash = std::strrchr(fileName, '/');
    std::string folder = !slash              ? std::string(".")
                         : slash == fileName ? std::string("/")
                                             : std::string(fileName, (size_t)(slash - fileName));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

int imgReplace(const char *fileName, ImgWriteFn write, const void *context, bool durable) {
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
        // Without durable, no fsync: the rename already keeps a partial file from the target
        // name, and waiting for the disk would cost every picture saved a few milliseconds.
        ok = ok && std::fflush(file) == 0;
        if (durable)
            ok = ok && fsync(fileno(file)) == 0;
        if (std::fclose(file) != 0)
            ok = 0;
    }
    ok = ok && std::rename(tmpName, fileName) == 0;
    if (!ok)
        unlink(tmpName);
    std::free(tmpName);
    // The new name is in place; only once the folder is synced does it survive a power cut.
    if (ok && durable)
        ok = imgSyncFolderOf(fileName);
    return ok;
}

} // namespace

int imgReplaceFile(const char *fileName, ImgWriteFn write, const void *context) {
    return imgReplace(fileName, write, context, false);
}

int imgReplaceFileDurably(const char *fileName, ImgWriteFn write, const void *context) {
    return imgReplace(fileName, write, context, true);
}
