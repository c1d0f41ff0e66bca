// app/log.cpp: the GUI tests' line log (BREVAN_TEST_LOG).
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/log.h"

// Called from FLTK's thread and the trace thread: each line goes out in one write to the
// file opened for appending, so that lines never mix.
void appTestLog(const char *format, ...) {
    const char *path = getenv("BREVAN_TEST_LOG");
    if (!path || !*path)
        return;
    char line[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line, (size_t)n);
    (void)written;
    close(fd);
}
