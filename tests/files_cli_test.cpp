// End-to-end tests of the names brevan-render (and brevan-textures) is given, through the
// built programs: what it writes where a name points (a file replaced whole, a link followed
// to its file, a pipe or a device written in place, standard output), and what it refuses
// to read or write, each refusal one line with the system's reason and nothing left behind.
// Devices are made with mknod in the test's own folder (as root; skipped otherwise), never
// the machine's /dev; a full disk is a small tmpfs mounted there (where mounting works).
// Every run has a ceiling, so that a reader that waited on a pipe ends the case with a
// failure, not the test run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli_util.h"

namespace {

const std::string SCENES = std::string(BREVAN_SOURCE_DIR) + "/tests/data/scenes/";
const std::string SCENE = SCENES + "basic.rt4";

// The tests' own directories: /tmp/brevan-files-*.
struct Dir : CliTempDir {
    Dir() : CliTempDir("brevan-files") {}
};

// Runs brevan-render with the arguments under a ceiling of 120 s (status 124 when it is
// reached: a run that waited on a pipe); stdout and stderr captured in files.
CliRunResult run(const std::vector<std::string> &args) {
    return cliRunRender(args, "brevan-files", "", 120);
}

void writeText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool isRoot() { return geteuid() == 0; }

// A character device of the test's own (major 1: minor 3 discards, 7 is always full).
bool makeDevice(const std::string &path, int minor) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// The names in a folder, one a line ("ls -A").
std::string listing(const std::string &folder) {
    FILE *p = popen(("ls -A " + cliQuote(folder)).c_str(), "r");
    std::string names;
    char line[512];
    while (p && std::fgets(line, sizeof line, p))
        names += line;
    if (p)
        pclose(p);
    return names;
}

mode_t kindOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// The permission bits of the file a name leads to (links followed).
mode_t modeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : (mode_t)-1;
}

// A small tmpfs mounted on a folder for the test's life (as root, where mounting works).
struct Mount {
    std::string path;
    bool ok = false;
    Mount(const std::string &folder, unsigned long flags, const char *options) : path(folder) {
        mkdir(path.c_str(), 0777);
        ok = mount("tmpfs", path.c_str(), "tmpfs", flags, options) == 0;
    }
    ~Mount() {
        if (ok && umount2(path.c_str(), 0) != 0)
            umount2(path.c_str(), MNT_DETACH);
    }
};

// The scene with its camera at width x height, written into dir.
std::string sceneOfSize(const Dir &dir, int width, int height) {
    std::string path = dir / "sized.rt4";
    writeText(path, cliWithCameraSize(cliReadFile(SCENE), width, height));
    return path;
}

// ---------------------------------------------------------------- writing

// The picture goes where the name points: a file is replaced whole, a link is followed to
// the file it names (the link stays), a device of our own stays a device.
TEST(Files, APictureGoesWhereItsNamePoints) {
    const std::string reference = cliReadFile(SCENES + "basic.tga");
    ASSERT_FALSE(reference.empty());
    struct Case {
        const char *what;
        std::function<std::string(const Dir &)> setUp; // makes the name, returns it
        std::function<void(const Dir &, const std::string &)> check;
        bool root;
    };
    auto isLink = [](const std::string &path, const std::string &to) {
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return n > 0 && std::string(target, (size_t)n) == to;
    };
    const Case cases[] = {
        {"a regular file, longer than the picture, replaced whole",
         [](const Dir &d) {
             writeText(d / "out.tga", std::string(100000, 'x'));
             return d / "out.tga";
         },
         [&](const Dir &d, const std::string &) {
             EXPECT_EQ(cliReadFile(d / "out.tga"), reference);
             EXPECT_EQ(d.list(), std::vector<std::string>{"out.tga"}); // no temporary left
         },
         false},
        {"a link to a file not there yet",
         [](const Dir &d) {
             mkdir((d / "real").c_str(), 0777);
             symlink("real/out.tga", (d / "link.tga").c_str());
             return d / "link.tga";
         },
         [&](const Dir &d, const std::string &name) {
             EXPECT_TRUE(isLink(name, "real/out.tga"));
             EXPECT_EQ(cliReadFile(d / "real/out.tga"), reference);
             EXPECT_EQ(listing(d / "real"), "out.tga\n"); // no temporary left
         },
         false},
        {"a link to a file, through a link, from another folder (relative)",
         [](const Dir &d) {
             mkdir((d / "real").c_str(), 0777);
             mkdir((d / "sub").c_str(), 0777);
             writeText(d / "real/old.tga", "old");
             symlink("../real/old.tga", (d / "sub/inner.tga").c_str());
             symlink("sub/inner.tga", (d / "outer.tga").c_str());
             return d / "outer.tga";
         },
         [&](const Dir &d, const std::string &name) {
             EXPECT_TRUE(isLink(name, "sub/inner.tga"));
             EXPECT_TRUE(isLink(d / "sub/inner.tga", "../real/old.tga"));
             EXPECT_EQ(cliReadFile(d / "real/old.tga"), reference);
         },
         false},
        {"a private file (0600) replaced: still private",
         [](const Dir &d) {
             writeText(d / "out.tga", "old");
             chmod((d / "out.tga").c_str(), 0600);
             return d / "out.tga";
         },
         [&](const Dir &d, const std::string &) {
             EXPECT_EQ(cliReadFile(d / "out.tga"), reference);
             EXPECT_EQ(modeOf(d / "out.tga"), (mode_t)0600);
         },
         false},
        {"a file of 0750 through a link: the file it names keeps 0750",
         [](const Dir &d) {
             writeText(d / "real.tga", "old");
             chmod((d / "real.tga").c_str(), 0750);
             symlink("real.tga", (d / "link.tga").c_str());
             return d / "link.tga";
         },
         [&](const Dir &d, const std::string &) {
             EXPECT_EQ(cliReadFile(d / "real.tga"), reference);
             EXPECT_EQ(modeOf(d / "real.tga"), (mode_t)0750);
         },
         false},
        {"a new file: the permissions of any new file", [](const Dir &d) { return d / "new.tga"; },
         [&](const Dir &d, const std::string &) {
             mode_t mask = umask(0);
             umask(mask);
             EXPECT_EQ(modeOf(d / "new.tga"), (mode_t)(0666 & ~mask));
         },
         false},
        {"another user's file replaced by root: its owner and group kept",
         [](const Dir &d) {
             writeText(d / "theirs.tga", "old");
             chmod((d / "theirs.tga").c_str(), 0640);
             EXPECT_EQ(chown((d / "theirs.tga").c_str(), 4321, 4322), 0);
             return d / "theirs.tga";
         },
         [&](const Dir &d, const std::string &) {
             struct stat st;
             ASSERT_EQ(stat((d / "theirs.tga").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, (uid_t)4321);
             EXPECT_EQ(st.st_gid, (gid_t)4322);
             EXPECT_EQ(st.st_mode & 07777, (mode_t)0640);
             EXPECT_EQ(cliReadFile(d / "theirs.tga"), reference);
         },
         true},
        {"a null device of our own: written in place, still a device",
         [](const Dir &d) {
             EXPECT_TRUE(makeDevice(d / "null", 3));
             return d / "null";
         },
         [&](const Dir &, const std::string &name) { EXPECT_EQ(kindOf(name), (mode_t)S_IFCHR); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && !isRoot()) {
            std::printf("skipped (needs root): %s\n", c.what);
            continue;
        }
        Dir dir;
        std::string name = c.setUp(dir);
        CliRunResult r = run({SCENE, "-o", name, "--format", "tga", "--quiet"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        c.check(dir, name);
    }
}

// A pipe with a reader: the reader gets the picture byte for byte (PNG as -o file.png
// writes it, TGA as the reference); the pipe stays a pipe.
TEST(Files, APipeWithAReaderGetsThePicture) {
    Dir dir;
    ASSERT_EQ(run({SCENE, "-o", dir / "file.png", "--quiet"}).status, 0);
    const std::string png = cliReadFile(dir / "file.png");
    const std::string tga = cliReadFile(SCENES + "basic.tga");
    ASSERT_FALSE(png.empty());
    for (const std::string name : {"pipe.png", "pipe.tga"}) {
        SCOPED_TRACE(name);
        std::string fifo = dir / name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        pid_t pid = cliStartRender(dir, {SCENE, "-o", fifo, "--quiet"});
        ASSERT_GT(pid, 0);
        // The reader opens after the writer started: the writer waits for it, as any does.
        int fd = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, (size_t)n);
        close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cliReadFile(dir / "run.err");
        EXPECT_EQ(got, name == std::string("pipe.png") ? png : tga);
        EXPECT_EQ(kindOf(fifo), (mode_t)S_IFIFO);
    }
}

// Every refusal: one line naming the file and the system's reason, status 1, and nothing
// left behind (the folder holds what it held); a pipe nobody writes or reads is never waited
// on, and whole files (parts, checkpoints, places) never go into a pipe or a device.
TEST(Files, EveryRefusalSaysWhy) {
    struct Case {
        const char *what;
        std::function<std::vector<std::string>(const Dir &)> setUp; // returns the arguments
        std::string message; // the line after "brevan-render: ", D for the folder
        bool root;
    };
    auto fifo = [](const Dir &d, const char *name) {
        EXPECT_EQ(mkfifo((d / name).c_str(), 0666), 0);
        return d / name;
    };
    const Case cases[] = {
        // Writing.
        {"a picture in a folder that is not there",
         [](const Dir &d) {
             return std::vector<std::string>{SCENE, "-o", d / "no/such/x.png"};
         },
         "nao foi possivel gravar D/no/such/x.png: a pasta nao existe", false},
        {"a folder as the picture",
         [](const Dir &d) {
             mkdir((d / "sub").c_str(), 0777);
             return std::vector<std::string>{SCENE, "-o", d / "sub"};
         },
         "nao foi possivel gravar D/sub: e uma pasta", false},
        {"a picture under a file",
         [](const Dir &d) {
             writeText(d / "x.rt4", "RT 4\n");
             return std::vector<std::string>{SCENE, "-o", d / "x.rt4/y.png"};
         },
         "nao foi possivel gravar D/x.rt4/y.png: um nome do caminho nao e uma pasta", false},
        {"a name too long",
         [](const Dir &d) {
             return std::vector<std::string>{SCENE, "-o", d / (std::string(300, 'a') + ".tga")};
         },
         "nao foi possivel gravar D/" + std::string(300, 'a') + ".tga: nome longo demais", false},
        {"links in a circle",
         [](const Dir &d) {
             symlink("b.tga", (d / "a.tga").c_str());
             symlink("a.tga", (d / "b.tga").c_str());
             return std::vector<std::string>{SCENE, "-o", d / "a.tga"};
         },
         "nao foi possivel gravar D/a.tga: links simbolicos demais no caminho", false},
        {"a socket",
         [](const Dir &d) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (d / "sock").c_str());
             EXPECT_EQ(bind(s, (sockaddr *)&addr, sizeof addr), 0);
             close(s);
             return std::vector<std::string>{SCENE, "-o", d / "sock"};
         },
         "nao foi possivel gravar D/sock: e um socket, nao um arquivo", false},
        {"a part into a pipe",
         [&](const Dir &d) {
             return std::vector<std::string>{SCENE, "--shard", "0/2", "-o", fifo(d, "part")};
         },
         "nao foi possivel gravar D/part: nao e um arquivo comum", false},
        {"a checkpoint into a pipe",
         [&](const Dir &d) {
             return std::vector<std::string>{SCENE, "-o", d / "x.tga", "--checkpoint",
                                             fifo(d, "ckpt")};
         },
         "nao foi possivel gravar o checkpoint D/ckpt: nao e um arquivo comum", false},
        {"places into a pipe",
         [&](const Dir &d) {
             return std::vector<std::string>{SCENE, "--walk", "--gi", "-o", fifo(d, "places")};
         },
         "nao foi possivel gravar D/places: nao e um arquivo comum", false},
        {"a part into a null device of our own",
         [](const Dir &d) {
             EXPECT_TRUE(makeDevice(d / "null", 3));
             return std::vector<std::string>{SCENE, "--shard", "0/2", "-o", d / "null"};
         },
         "nao foi possivel gravar D/null: nao e um arquivo comum", true},
        {"a full device of our own",
         [](const Dir &d) {
             EXPECT_TRUE(makeDevice(d / "full", 7));
             return std::vector<std::string>{SCENE, "-o", d / "full"};
         },
         "nao foi possivel gravar D/full: disco cheio", true},
        {"a block device of our own (a loop disk, never opened)",
         [](const Dir &d) {
             EXPECT_EQ(mknod((d / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
             return std::vector<std::string>{SCENE, "-o", d / "disk"};
         },
         "nao foi possivel gravar D/disk: e um dispositivo de blocos (um disco), que nao e "
         "gravado",
         true},
        // Reading.
        {"a scene that is not there",
         [](const Dir &d) { return std::vector<std::string>{d / "none.rt4"}; },
         "nao foi possivel abrir a cena D/none.rt4: arquivo nao encontrado", false},
        {"a folder as the scene",
         [](const Dir &d) {
             mkdir((d / "adir.rt4").c_str(), 0777);
             return std::vector<std::string>{d / "adir.rt4"};
         },
         "nao foi possivel abrir a cena D/adir.rt4: e uma pasta", false},
        {"a pipe as the scene",
         [&](const Dir &d) { return std::vector<std::string>{fifo(d, "pipe.rt4")}; },
         "nao foi possivel abrir a cena D/pipe.rt4: nao e um arquivo comum", false},
        {"a scene under a file (where a user would meet a permission)",
         [](const Dir &d) {
             writeText(d / "x.rt4", "RT 4\n");
             return std::vector<std::string>{d / "x.rt4/y"};
         },
         "nao foi possivel abrir a cena D/x.rt4/y: um nome do caminho nao e uma pasta", false},
        {"a null device of our own as the scene",
         [](const Dir &d) {
             EXPECT_TRUE(makeDevice(d / "null.rt4", 3));
             return std::vector<std::string>{d / "null.rt4"};
         },
         "nao foi possivel abrir a cena D/null.rt4: nao e um arquivo comum", true},
        {"a pipe as the flight",
         [&](const Dir &d) {
             return std::vector<std::string>{SCENE, "--flight", fifo(d, "f.voo"), "--fps",
                                             "2",   "-o",       d / "f%d.png"};
         },
         "D/f.voo: nao e um arquivo comum", false},
        {"a pipe as the places",
         [&](const Dir &d) {
             return std::vector<std::string>{SCENE, "--gi",  "--shard",  "0/2",
                                             "-o",  d / "p", "--places", fifo(d, "places")};
         },
         "lugares D/places recusados: nao e um arquivo comum", false},
        {"a pipe as a part",
         [&](const Dir &d) {
             return std::vector<std::string>{"--merge", "-o", d / "m.tga", fifo(d, "part")};
         },
         "parte D/part recusada: nao e um arquivo comum", false},
        {"a pipe as a TGA frame to encode",
         [&](const Dir &d) {
             fifo(d, "0.tga");
             return std::vector<std::string>{"--encode", d / "%d.tga", "--fps",
                                             "2",        "-o",         d / "film.mp4"};
         },
         "nao foi possivel ler o quadro D/0.tga: nao e um arquivo comum", false},
        {"a pipe as a PNG frame to encode",
         [&](const Dir &d) {
             fifo(d, "0.png");
             return std::vector<std::string>{"--encode", d / "%d.png", "--fps",
                                             "2",        "-o",         d / "film.mp4"};
         },
         "nao foi possivel ler o quadro D/0.png: nao e um arquivo comum", false},
        {"a folder as a part",
         [](const Dir &d) {
             mkdir((d / "pdir").c_str(), 0777);
             return std::vector<std::string>{"--merge", "-o", d / "m.tga", d / "pdir"};
         },
         "parte D/pdir recusada: e uma pasta", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && !isRoot()) {
            std::printf("skipped (needs root for mknod): %s\n", c.what);
            continue;
        }
        Dir dir;
        std::vector<std::string> args = c.setUp(dir);
        std::vector<std::string> before = dir.list();
        CliRunResult r = run(args);
        // D stands for the folder (whose own name may hold a D: replaced from left to right).
        std::string message = c.message;
        for (size_t at = message.find("D/"); at != std::string::npos;
             at = message.find("D/", at + dir.path.size()))
            message.replace(at, 1, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brevan-render: " + message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.list(), before);
    }
}

// brevan-textures: a picture's name that cannot be written is named with its reason in one
// line, and since every name is looked at first, none of the pictures is left behind.
TEST(Files, TexturesNameThePictureThatCannotBeWritten) {
    struct Case {
        const char *what;
        std::function<std::string(const Dir &)> setUp; // returns the folder given
        std::string message;                           // D for the test's folder; "" for none
        std::vector<std::string> after;                // the test's folder afterwards
    };
    const Case cases[] = {
        {"every picture written",
         [](const Dir &d) { return d.path; },
         "",
         {"bricks.tga", "checker.tga", "sky.tga", "wood.tga"}},
        {"the third picture's name is a folder",
         [](const Dir &d) {
             mkdir((d / "bricks.tga").c_str(), 0777);
             return d.path;
         },
         "nao foi possivel escrever D/bricks.tga: e uma pasta",
         {"bricks.tga"}},
        {"a folder that is not there",
         [](const Dir &d) { return d / "none"; },
         "nao foi possivel escrever D/none/checker.tga: a pasta nao existe",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        std::string folder = c.setUp(dir);
        std::string cmd = cliQuote(BREVAN_TEXTURES) + " " + cliQuote(folder) + " >" +
                          cliQuote(dir / "out") + " 2>" + cliQuote(dir / "err");
        int raw = std::system(cmd.c_str());
        std::string out = cliReadFile(dir / "out"), err = cliReadFile(dir / "err");
        unlink((dir / "out").c_str());
        unlink((dir / "err").c_str());
        std::string message = c.message;
        if (!message.empty())
            message = "brevan-textures: " + message.replace(message.find("D/"), 1, dir.path) + "\n";
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == (message.empty() ? 0 : 1)) << raw;
        EXPECT_EQ(err, message);
        EXPECT_EQ(out, "");
        EXPECT_EQ(dir.list(), c.after);
    }
}

// A full disk: a tmpfs of one page mounted in the test's folder; the picture does not fit.
TEST(Files, AFullDiskSaysSoAndLeavesNothing) {
    if (!isRoot())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    Dir dir;
    std::string scene = sceneOfSize(dir, 64, 64); // 12306 bytes of TGA
    Mount small(dir / "small", 0, "size=4k");
    if (!small.ok)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    CliRunResult r = run({scene, "-o", dir / "small/x.tga", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brevan-render: nao foi possivel gravar " + dir / "small/x.tga" + ": disco cheio\n");
    EXPECT_EQ(listing(dir / "small"), "") << "left on the full disk";
}

// A folder that cannot be written: a read-only tmpfs as root (who passes every permission),
// else a folder without write permission.
TEST(Files, AReadOnlyFolderSaysSo) {
    Dir dir;
    std::string folder = dir / "ro", reason;
    std::unique_ptr<Mount> ro;
    if (isRoot()) {
        ro.reset(new Mount(folder, MS_RDONLY, "size=64k"));
        if (!ro->ok)
            GTEST_SKIP() << "no read-only tmpfs can be mounted here";
        reason = "sistema de arquivos somente de leitura";
    } else {
        mkdir(folder.c_str(), 0555);
        reason = "permissao negada";
    }
    CliRunResult r = run({SCENE, "-o", folder + "/x.tga"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brevan-render: nao foi possivel gravar " + folder + "/x.tga: " + reason + "\n");
    if (!isRoot())
        chmod(folder.c_str(), 0777);
}

// Standard output: -o - writes the picture there (PNG, or TGA with --format tga), equal to the
// file's; the summary stays on stderr. Into a pipe too; a reader that goes away early is a
// one-line failure; a terminal is refused; the merge writes there as well.
TEST(Files, StandardOutputTakesThePicture) {
    Dir dir;
    ASSERT_EQ(run({SCENE, "-o", dir / "file.png", "--quiet"}).status, 0);
    const std::string png = cliReadFile(dir / "file.png");
    const std::string tga = cliReadFile(SCENES + "basic.tga");

    CliRunResult r = run({SCENE, "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, png);
    EXPECT_EQ(r.err.rfind("brevan-render: saida padrao: 32 x 24, simples, ", 0), 0u) << r.err;
    r = run({SCENE, "-o", "-", "--format", "tga", "--quiet"});
    EXPECT_EQ(r.out, tga);
    EXPECT_EQ(r.err, "");
    // A file named by its extension, written in the format asked for.
    ASSERT_EQ(run({SCENE, "-o", dir / "named.png", "--format", "tga", "--quiet"}).status, 0);
    EXPECT_EQ(cliReadFile(dir / "named.png"), tga);

    // Into a pipe, as a shell's | makes it.
    FILE *p =
        popen((cliQuote(BREVAN_RENDER) + " " + cliQuote(SCENE) + " -o - --quiet").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string piped;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        piped.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(piped, png);

    // A reader that takes one byte of a 120 kB picture and goes: the rest cannot be written.
    std::string big = sceneOfSize(dir, 200, 200);
    std::string cmd =
        "bash -c " +
        cliQuote(cliQuote(BREVAN_RENDER) + " " + cliQuote(big) + " -o - --format tga --quiet 2>" +
                 cliQuote(dir / "err") + " | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}");
    int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(cliReadFile(dir / "err"),
              "brevan-render: nao foi possivel gravar na saida padrao: o leitor fechou o pipe\n");

    // A terminal (a pseudo-terminal of the test's own) would only show garbage: refused.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    cmd = cliQuote(BREVAN_RENDER) + " " + cliQuote(SCENE) + " -o - >" + cliQuote(terminal) + " 2>" +
          cliQuote(dir / "err");
    raw = std::system(cmd.c_str());
    close(master);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(
        cliReadFile(dir / "err")
            .rfind("brevan-render: nao foi possivel gravar na saida padrao: e um terminal", 0),
        0u)
        << cliReadFile(dir / "err");

    // The merge of two parts, to standard output.
    ASSERT_EQ(run({SCENE, "--shard", "0/2", "-o", dir / "p0", "--quiet"}).status, 0);
    ASSERT_EQ(run({SCENE, "--shard", "1/2", "-o", dir / "p1", "--quiet"}).status, 0);
    r = run({"--merge", "-o", "-", dir / "p0", dir / "p1", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, png);
}

// The loader's and the TGA reader's messages (a blank line, a comment, an indented line, a
// missing texture) are printed on standard output, beside a picture written to a file; when
// the picture goes to standard output they go to stderr instead, and the picture's bytes are
// those of -o file.png, in a plain render and in a checkpointed one.
TEST(Files, StandardOutputHoldsThePictureAlone) {
    Dir dir;
    std::string text = cliReadFile(SCENE);
    size_t second = text.find('\n', text.find('\n') + 1) + 1;
    std::string noisy = dir / "noisy.rt4";
    writeText(noisy, text.substr(0, second) +
                         "\n# a comment\n  LIGHT 1 1 1 255 255 255\n"
                         "MATERIAL 255 255 255 60 60 60 10 0 1 1 missing.tga\n" +
                         text.substr(second));
    const std::string messages = "sceLoad: Ignorando comando:\n \n\n"
                                 "sceLoad: Ignorando comando:\n # a comment\n\n"
                                 "sceLoad: Ignorando comando:\n   LIGHT 1 1 1 255 255 255\n\n"
                                 "erro na leitura de missing.tga: arquivo nao encontrado\n";
    struct Case {
        const char *what;
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"a plain render", {}},
        {"a checkpointed render", {"--checkpoint", dir / "c.ckpt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{noisy, "--quiet"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        std::vector<std::string> toFile = args, toStdout = args;
        toFile.insert(toFile.end(), {"-o", dir / "file.png"});
        toStdout.insert(toStdout.end(), {"-o", "-"});
        CliRunResult file = run(toFile);
        ASSERT_EQ(file.status, 0) << file.err;
        EXPECT_EQ(file.out, messages);
        const std::string png = cliReadFile(dir / "file.png");
        ASSERT_FALSE(png.empty());

        CliRunResult r = run(toStdout);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, png);
        EXPECT_EQ(r.err, messages);

        // Through a pipe, as a shell's | makes it.
        std::string cmd = cliQuote(BREVAN_RENDER);
        for (const std::string &a : toStdout)
            cmd += " " + cliQuote(a);
        FILE *p = popen((cmd + " 2>" + cliQuote(dir / "err")).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string piped;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            piped.append(buffer, n);
        EXPECT_EQ(pclose(p), 0);
        EXPECT_EQ(piped, png);
        EXPECT_EQ(cliReadFile(dir / "err"), messages);
        unlink((dir / "file.png").c_str());
    }
}

// Standard output closed (>&-) or open for reading only: refused before the trace, with the
// reason in the program's words, in a plain render and in a checkpointed one.
TEST(Files, StandardOutputNotOpenForWritingIsRefused) {
    Dir dir;
    writeText(dir / "in", "");
    struct Case {
        const char *what;
        std::string redirect; // of the shell, for standard output
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"closed", ">&-", {}},
        {"open for reading", "<" + cliQuote(dir / "in"), {}},
        {"closed, with a checkpoint", ">&-", {"--checkpoint", dir / "c.ckpt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string cmd = cliQuote(BREVAN_RENDER) + " " + cliQuote(SCENE) + " -o -";
        for (const std::string &a : c.more)
            cmd += " " + cliQuote(a);
        // The redirection of fd 1 comes last: stderr goes to the file first.
        cmd += " 2>" + cliQuote(dir / "err") + " 1" + c.redirect;
        int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
        EXPECT_EQ(cliReadFile(dir / "err"), "brevan-render: nao foi possivel gravar na saida "
                                            "padrao: a saida nao esta aberta para gravacao\n");
        EXPECT_EQ(kindOf(dir / "c.ckpt"), (mode_t)0) << "a checkpoint was written";
    }
}

// Standard output takes a picture only: a part, a checkpoint, places, a flight or a film is
// refused there in one line (bad usage); --format only where a picture is written.
TEST(Files, StandardOutputRefusesWhatIsNoPicture) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{SCENE, "--shard", "0/2", "-o", "-"},
         "uma parte de --shard nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{SCENE, "-o", "x.tga", "--checkpoint", "-"},
         "o checkpoint nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{SCENE, "--walk", "--gi", "-o", "-"},
         "o arquivo de lugares de --walk nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{SCENE, "--turntable", "4", "-o", "-"},
         "o voo de --turntable nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{"--encode", "f%d.png", "--fps", "2", "-o", "-"},
         "o filme nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{SCENE, "--flight", "v.voo", "--fps", "2", "-o", "f%d.png", "--video", "-"},
         "o filme nao vai para a saida padrao: so uma imagem vai (-o -)"},
        {{SCENE, "--flight", "v.voo", "--fps", "2", "-o", "-"},
         "--flight pede --fps F e -o QUADROS com um %d"},
        {{SCENE, "--shard", "0/2", "-o", "p", "--format", "png"},
         "--format so vale para uma imagem e para --merge"},
        {{SCENE, "-o", "-", "--format", "jpg"}, "valor invalido para --format: jpg"},
    };
    for (const Case &c : cases) {
        CliRunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err.rfind("brevan-render: " + c.line + "\n", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A flight's frames make the folders of their names (and of their checkpoints'), as far down
// as the pattern goes; a single picture's missing folder is refused (above).
TEST(Files, AFlightMakesItsFramesFolders) {
    Dir dir;
    std::string flight = dir / "turn.voo";
    ASSERT_EQ(
        run({SCENE, "--turntable", "2", "--turntable-keys", "3", "-o", flight, "--quiet"}).status,
        0);
    CliRunResult r = run({SCENE, "--flight", flight, "--fps", "1", "-o", dir / "frames/a/%03d.png",
                          "--checkpoint", dir / "ckpt/b/%03d.ckpt", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *frame : {"000", "001", "002"})
        EXPECT_EQ(kindOf(dir / "frames/a/" + frame + ".png"), (mode_t)S_IFREG) << frame;
    EXPECT_EQ(kindOf(dir / "ckpt/b"), (mode_t)S_IFDIR);
    // A name on the way that is a file: the folder cannot be made, and that is said.
    writeText(dir / "plain", "x");
    r = run({SCENE, "--flight", flight, "--fps", "1", "-o", dir / "plain/f/%03d.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brevan-render: nao foi possivel criar a pasta de " + dir / "plain/f/000.png" +
                         ": um nome do caminho nao e uma pasta\n");
}

// A flight refused before its first frame is done leaves no folder behind, though it made
// the frames' (and checkpoints') folders first: a film that cannot be written, a first
// frame's name that cannot be. A film in the frames' own new folder is made there.
TEST(Files, AFlightRefusedBeforeItsFirstFrameLeavesNoFolder) {
    Dir dir;
    std::string flight = dir / "turn.voo";
    ASSERT_EQ(
        run({SCENE, "--turntable", "2", "--turntable-keys", "3", "-o", flight, "--quiet"}).status,
        0);
    struct Case {
        const char *what;
        std::vector<std::string> more;  // after the flight's own arguments; D for the folder
        std::string message;            // the line after "brevan-render: "; "" for none
        std::vector<std::string> after; // the folder's names afterwards
    };
    const std::string longName = std::string(300, 'a') + "%d.png";
    const Case cases[] = {
        {"a folder as the film",
         {"-o", "D/frames/a/%d.png", "--checkpoint", "D/ckpt/%d.ckpt", "--video", "D/film"},
         "nao foi possivel gravar o video D/film: e uma pasta",
         {"film", "turn.voo"}},
        {"a film in a folder that is not there",
         {"-o", "D/frames/%d.png", "--video", "D/none/film.mp4"},
         "nao foi possivel gravar o video D/none/film.mp4: a pasta nao existe",
         {"film", "turn.voo"}},
        {"a first frame's name too long",
         {"-o", "D/frames/" + longName},
         "nao foi possivel gravar D/frames/" + std::string(300, 'a') + "0.png: nome longo demais",
         {"film", "turn.voo"}},
        {"a film in the frames' own new folder",
         {"-o", "D/out/%d.png", "--video", "D/out/film.mp4"},
         "",
         {"film", "out", "turn.voo"}},
    };
    mkdir((dir / "film").c_str(), 0777);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{SCENE, "--flight", flight, "--fps", "1", "--quiet"};
        for (std::string a : c.more)
            args.push_back(a.rfind("D/", 0) == 0 ? dir.path + a.substr(1) : a);
        CliRunResult r = run(args);
        std::string message = c.message;
        if (!message.empty())
            message = "brevan-render: " + message.replace(message.find("D/"), 1, dir.path) + "\n";
        EXPECT_EQ(r.status, message.empty() ? 0 : 1);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(dir.list(), c.after);
    }
    EXPECT_EQ(kindOf(dir / "out/film.mp4"), (mode_t)S_IFREG);
}

} // namespace
