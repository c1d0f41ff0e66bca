// image/file.cpp: opening picture files without blocking on FIFOs and devices.
#include "image/file.h"

#include <cerrno>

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
