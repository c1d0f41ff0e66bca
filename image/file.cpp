// image/file.cpp: inputs opened only when they are regular files, outputs written where their
// names point (replaced whole, through links, or in place), and the reasons of failures.
#include "image/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- reasons

namespace {

struct ImgReason {
    int error;
    const char *ascii, *utf8;
};

// The system's reasons a person meets when naming files, in the program's words.
const ImgReason IMG_REASONS[] = {
    {ENOENT, "arquivo nao encontrado", "arquivo não encontrado"},
    {IMG_ENOFOLDER, "a pasta nao existe", "a pasta não existe"},
    {EACCES, "permissao negada", "permissão negada"},
    {EPERM, "operacao nao permitida", "operação não permitida"},
    {ENOSPC, "disco cheio", "disco cheio"},
    {EDQUOT, "cota de disco esgotada", "cota de disco esgotada"},
    {EROFS, "sistema de arquivos somente de leitura", "sistema de arquivos somente de leitura"},
    {EISDIR, "e uma pasta", "é uma pasta"},
    {IMG_ENOTREG, "nao e um arquivo comum", "não é um arquivo comum"},
    {ENOTDIR, "um nome do caminho nao e uma pasta", "um nome do caminho não é uma pasta"},
    {ENAMETOOLONG, "nome longo demais", "nome longo demais"},
    {ELOOP, "links simbolicos demais no caminho", "links simbólicos demais no caminho"},
    {IMG_ENOREADER, "ninguem le o pipe", "ninguém lê o pipe"},
    {EPIPE, "o leitor fechou o pipe", "o leitor fechou o pipe"},
    {EBADF, "a saida nao esta aberta para gravacao", "a saída não está aberta para gravação"},
    {IMG_EDISK, "e um dispositivo de blocos (um disco), que nao e gravado",
     "é um dispositivo de blocos (um disco), que não é gravado"},
    {IMG_ESOCKET, "e um socket, nao um arquivo", "é um socket, não um arquivo"},
    {ENXIO, "dispositivo ausente", "dispositivo ausente"},
    {ENODEV, "dispositivo ausente", "dispositivo ausente"},
    {EIO, "erro de entrada e saida", "erro de entrada e saída"},
    {EFBIG, "arquivo grande demais", "arquivo grande demais"},
    {ENOMEM, "sem memoria", "sem memória"},
    {EMFILE, "arquivos abertos demais", "arquivos abertos demais"},
    {ENFILE, "arquivos abertos demais", "arquivos abertos demais"},
    {EBUSY, "ocupado", "ocupado"},
    {ETXTBSY, "ocupado", "ocupado"},
    {IMG_EWRITE, "erro de gravacao", "erro de gravação"},
};

const char *imgReasonOf(int error, bool utf8) {
    for (const ImgReason &r : IMG_REASONS)
        if (r.error == error)
            return utf8 ? r.utf8 : r.ascii;
    // Rare ones: the number, and the system's own words (in English).
    static thread_local char text[160];
    char system[100] = "";
    const char *words = strerror_r(error, system, sizeof system);
    std::snprintf(text, sizeof text, "erro %d do sistema (%s)", error, words ? words : "?");
    return text;
}

} // namespace

const char *imgFileReason(int error) { return imgReasonOf(error, false); }

const char *imgFileReasonUtf8(int error) { return imgReasonOf(error, true); }

// ---------------------------------------------------------------- paths

namespace {

// The folder part of path: "a/b" gives "a", "/b" gives "/", "b" gives "" (the current one).
std::string imgFolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// fileName with its symbolic links followed to the name they end at, in *path, with that
// name's lstat in *st and *exists 0 when nothing is there (a new file, or a link that points
// at a missing one: written, it is created there). 0 with errno set when the way is barred
// (ENOTDIR, EACCES, ELOOP, ...).
int imgFollowLinks(const char *fileName, std::string *path, struct stat *st, int *exists) {
    std::string at = fileName;
    for (int hops = 0;; hops++) {
        if (lstat(at.c_str(), st) != 0) {
            if (errno != ENOENT)
                return 0;
            *path = at;
            *exists = 0;
            return 1;
        }
        if (!S_ISLNK(st->st_mode)) {
            *path = at;
            *exists = 1;
            return 1;
        }
        // As the system does, a loop stops after 40 links.
        if (hops == 40) {
            errno = ELOOP;
            return 0;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n < 0)
            return 0;
        target[n] = '\0';
        // A relative link is read from the link's own folder.
        std::string folder = imgFolderOf(at);
        if (target[0] == '/' || folder.empty())
            at = target;
        else
            at = (folder == "/" ? folder : folder + "/") + target;
    }
}

// The permissions a new file or folder gets (0666 or 0777 less the process's umask). Read
// from the kernel's status line, which leaves the umask alone; else by setting it back.
mode_t imgUmask() {
    static const mode_t mask = [] {
        FILE *f = std::fopen("/proc/self/status", "r");
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (f && !found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        if (f)
            std::fclose(f);
        if (found)
            return (mode_t)value;
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// Syncs a folder, so that a rename into it is on the disk. A file system that cannot sync a
// folder (EINVAL) keeps its names some other way.
int imgSyncFolder(const std::string &folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0 || errno == EINVAL;
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

// Why a name that exists as st cannot be an output with flags, or 0 when it can: written by
// a rename when regular, else in place.
int imgOutputRefusal(const struct stat &st, int flags) {
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISREG(st.st_mode))
        return 0;
    if (S_ISBLK(st.st_mode))
        return IMG_EDISK;
    if (S_ISSOCK(st.st_mode))
        return IMG_ESOCKET;
    return flags & IMG_OUTPUT_WHOLE ? IMG_ENOTREG : 0;
}

// A new file from pattern (a name ending in XXXXXX, which mkstemp fills in) with the
// permissions of a new file, or, when it is to replace the file replaced (not null), with that
// file's permission bits, owner and group; its descriptor, or -1 with errno set.
int imgMakeTemporary(std::string *pattern, const struct stat *replaced = nullptr) {
    int fd = mkostemp(&(*pattern)[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkstemp makes the file private; give it the permissions a newly created file gets, or
    // those of the file it replaces (a private picture stays private). Set-user-ID and the
    // like are not carried over onto new contents.
    mode_t mode = 0666 & ~imgUmask();
    if (replaced) {
        mode = replaced->st_mode & 0777;
        // The owner only root can give, the group also a member of it: as far as the process
        // may. Refused (EPERM), the file keeps the process's own, and is written all the same.
        struct stat made;
        if (fstat(fd, &made) == 0 &&
            (made.st_uid != replaced->st_uid || made.st_gid != replaced->st_gid)) {
            uid_t owner = geteuid() == 0 ? replaced->st_uid : (uid_t)-1;
            int given = fchown(fd, owner, replaced->st_gid);
            (void)given;
        }
    }
    if (fchmod(fd, mode) != 0) {
        int err = errno;
        close(fd);
        unlink(pattern->c_str());
        errno = err;
        return -1;
    }
    return fd;
}

// A temporary file beside path (same folder, so that the rename stays in one file system):
// path.tmp-XXXXXX, or .tmp-XXXXXX in its folder when that name would be too long; with the
// permissions of the file it replaces when replaced is not null. Its descriptor and
// *temporary, or -1 with errno set (IMG_ENOFOLDER for a missing folder).
int imgTemporaryBeside(const std::string &path, std::string *temporary,
                       const struct stat *replaced = nullptr) {
    *temporary = path + ".tmp-XXXXXX";
    int fd = imgMakeTemporary(temporary, replaced);
    if (fd < 0 && errno == ENAMETOOLONG) {
        std::string folder = imgFolderOf(path);
        *temporary = (folder.empty() ? "" : folder == "/" ? "/" : folder + "/") + ".tmp-XXXXXX";
        fd = imgMakeTemporary(temporary, replaced);
    }
    if (fd < 0 && errno == ENOENT)
        errno = IMG_ENOFOLDER;
    return fd;
}

} // namespace

// ---------------------------------------------------------------- reading

FILE *imgOpenInput(const char *fileName, unsigned long long *size) {
    if (!fileName || !*fileName) {
        errno = ENOENT;
        return nullptr;
    }
    // Looked at before it is opened: a pipe or a device is never opened at all.
    struct stat st;
    if (stat(fileName, &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : IMG_ENOTREG;
        return nullptr;
    }
    // Non-blocking, and looked at again once open, in case the name changed in between.
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    int err = 0;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : IMG_ENOTREG;
    else if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        err = errno;
    FILE *f = err ? nullptr : fdopen(fd, "rb");
    if (!f) {
        err = err ? err : errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    if (size)
        *size = (unsigned long long)st.st_size;
    return f;
}

// ---------------------------------------------------------------- writing

struct ImgOutput {
    std::string target;    // where the contents go: the name with its links followed
    std::string temporary; // the temporary file, or empty when written in place directly
    FILE *stream;          // what the contents are written into
    int place;             // the target opened in place, for a seekable temporary's copy; -1
    int inPlace;
    int durable; // synced before and after the rename
};

namespace {

// Releases out; errno as it was.
void imgOutputFree(ImgOutput *out) {
    int err = errno;
    delete out;
    errno = err;
}

// Copies the whole temporary file into the target's descriptor; 1, or 0 with errno set.
int imgCopyInto(const std::string &from, int to) {
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[65536];
    int ok = 1;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(to, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = IMG_EWRITE;
                ok = 0;
            } else {
                done += w;
            }
        }
        if (!ok)
            break;
    }
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

// Opens the name in place (a device or a pipe); its descriptor, or -1 with errno set.
int imgOpenInPlace(const std::string &target, int flags) {
    // A pipe opened without waiting fails with ENXIO when nobody reads it.
    int noWait = flags & IMG_OUTPUT_NO_WAIT;
    int fd;
    do
        fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat st;
        if (errno == ENXIO && noWait && stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            errno = IMG_ENOREADER;
        return -1;
    }
    // The writes wait as any writer's do.
    int fl = fcntl(fd, F_GETFL);
    if (noWait && (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1)) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

ImgOutput *imgOutputOpen(const char *fileName, int flags) {
    if (!fileName || !*fileName) {
        errno = ENOENT;
        return nullptr;
    }
    ImgOutput *out =
        new (std::nothrow) ImgOutput{"", "", nullptr, -1, 0, (flags & IMG_OUTPUT_DURABLE) != 0};
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    struct stat st;
    int exists = 0;
    if (!imgFollowLinks(fileName, &out->target, &st, &exists)) {
        imgOutputFree(out);
        return nullptr;
    }
    int refusal = exists ? imgOutputRefusal(st, flags) : 0;
    if (refusal) {
        delete out;
        errno = refusal;
        return nullptr;
    }
    out->inPlace = exists && !S_ISREG(st.st_mode);
    int fd = -1;
    if (!out->inPlace) {
        fd = imgTemporaryBeside(out->target, &out->temporary, exists ? &st : nullptr);
    } else {
        fd = imgOpenInPlace(out->target, flags);
        if (fd >= 0 && (flags & IMG_OUTPUT_SEEKABLE)) {
            // The writer writes a file of its own; its bytes go into the name at the end.
            out->place = fd;
            const char *tmp = std::getenv("TMPDIR");
            out->temporary = std::string(tmp && *tmp ? tmp : "/tmp") + "/brevan-XXXXXX";
            fd = imgMakeTemporary(&out->temporary);
        }
    }
    if (fd >= 0)
        out->stream = fdopen(fd, "wb");
    if (!out->stream) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        if (!out->temporary.empty() && fd >= 0)
            unlink(out->temporary.c_str());
        if (out->place >= 0)
            close(out->place);
        delete out;
        errno = err;
        return nullptr;
    }
    return out;
}

FILE *imgOutputStream(ImgOutput *out) { return out ? out->stream : nullptr; }

const char *imgOutputTemporary(const ImgOutput *out) {
    return out && !out->temporary.empty() ? out->temporary.c_str() : nullptr;
}

int imgOutputInPlace(const ImgOutput *out) { return out ? out->inPlace : 0; }

int imgOutputClose(ImgOutput *out, int ok) {
    if (!out)
        return 0;
    // The first failure's reason is the one told.
    int err = 0;
    auto failed = [&err](int e) {
        if (!err)
            err = e ? e : IMG_EWRITE;
        return 0;
    };
    bool replace = !out->inPlace;
    if (ok && std::fflush(out->stream) != 0)
        ok = failed(errno);
    // Without durable, no fsync: the rename already keeps a partial file from the name. A
    // device or a pipe has nothing on the disk to wait for.
    if (ok && replace && out->durable && fsync(fileno(out->stream)) != 0)
        ok = failed(errno);
    if (std::fclose(out->stream) != 0 && ok)
        ok = failed(errno);
    if (ok && out->place >= 0 && !imgCopyInto(out->temporary, out->place))
        ok = failed(errno);
    if (out->place >= 0 && close(out->place) != 0 && ok)
        ok = failed(errno);
    if (ok && replace && std::rename(out->temporary.c_str(), out->target.c_str()) != 0)
        ok = failed(errno);
    // A temporary file that did not become the target goes.
    if (!out->temporary.empty() && (!ok || !replace))
        unlink(out->temporary.c_str());
    // The new name is in place; only once the folder is synced does it survive a power cut.
    if (ok && replace && out->durable && !imgSyncFolder(imgFolderOf(out->target)))
        ok = failed(errno);
    delete out;
    if (!ok && err)
        errno = err;
    return ok;
}

int imgOutputCheck(const char *fileName, int flags) {
    if (!fileName || !*fileName) {
        errno = ENOENT;
        return 0;
    }
    std::string target;
    struct stat st;
    int exists = 0;
    if (!imgFollowLinks(fileName, &target, &st, &exists))
        return 0;
    int refusal = exists ? imgOutputRefusal(st, flags) : 0;
    if (refusal) {
        errno = refusal;
        return 0;
    }
    if (exists && !S_ISREG(st.st_mode))
        return access(target.c_str(), W_OK) == 0;
    // A file can be created beside it: made and removed.
    std::string temporary;
    int fd = imgTemporaryBeside(target, &temporary);
    if (fd < 0)
        return 0;
    close(fd);
    unlink(temporary.c_str());
    return 1;
}

int imgWriteFile(const char *fileName, int flags, ImgWriteFn write, const void *context) {
    ImgOutput *out = imgOutputOpen(fileName, flags);
    if (!out)
        return 0;
    errno = 0;
    int ok = write(imgOutputStream(out), context);
    if (!ok) {
        int err = errno ? errno : IMG_EWRITE;
        imgOutputClose(out, 0);
        errno = err;
        return 0;
    }
    return imgOutputClose(out, 1);
}

int imgRemoveOutput(const char *fileName) {
    std::string target;
    struct stat st;
    int exists = 0;
    if (!fileName || !imgFollowLinks(fileName, &target, &st, &exists))
        return 0;
    if (!exists || !S_ISREG(st.st_mode))
        return 1;
    return unlink(target.c_str()) == 0 || errno == ENOENT;
}

int imgMakeFolders(const char *fileName, std::vector<std::string> *made) {
    if (!fileName)
        return 1;
    std::string folder = imgFolderOf(fileName);
    // Each folder on the way, from the top; one that is there (or a link to one) is passed.
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        if (folder[at - 1] == '/')
            continue;
        std::string step = folder.substr(0, at);
        if (mkdir(step.c_str(), 0777) == 0) {
            if (made)
                made->push_back(step);
            continue;
        }
        if (errno != EEXIST)
            return 0;
        struct stat st;
        if (stat(step.c_str(), &st) != 0)
            return 0;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return 0;
        }
    }
    return 1;
}
