// End-to-end tests of brevan-render's flights through the built program: every frame is byte
// for byte the picture of the scene with that frame's CAMERA line added at its end, in each
// mode (also when the frames' size differs from the scene's, so the background picture is
// fitted to the frame's camera); frames split over two processes, resumed after a partial
// run or after a signal inside a long frame, give the one-run frames; bad flight files are
// refused in one line with the line number and nothing rendered; the turntable flight.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image/part.h"
#include "scene/camera_line.h"
#include "scene/flight.h"
#include "tests/cli_util.h"
#include "tests/part_util.h"

namespace {

const std::string SOURCE = BREVAN_SOURCE_DIR;
const std::string SCENES = SOURCE + "/tests/data/scenes/";

struct TempDir : CliTempDir {
    TempDir() : CliTempDir("brevan-flight") {}
};

CliRunResult run(const std::vector<std::string> &args) {
    return cliRunRender(args, "brevan-flight");
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The names in a folder, sorted.
std::vector<std::string> listFolder(const std::string &path) {
    std::vector<std::string> names;
    FILE *p = popen(("ls -A " + cliQuote(path)).c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p))
        names.push_back(std::string(line, std::strcspn(line, "\n")));
    if (p)
        pclose(p);
    return names;
}

// A flight file of the given key lines after the version line.
std::string flightText(const std::vector<std::string> &keys) {
    std::string text = "BREVAN-FLIGHT 1\n";
    for (const std::string &k : keys)
        text += k + "\n";
    return text;
}

// Copies a scene of tests/data/scenes and its pictures into dir (the pictures are looked
// up beside it), so that scenes made from it there read the same pictures.
std::string copyScene(const TempDir &dir, const std::string &name) {
    std::system(("cp " + cliQuote(SCENES) + "*.tga " + cliQuote(dir.path)).c_str());
    std::string text = cliReadFile(SCENES + name);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    writeFile(dir / name, text);
    return dir / name;
}

// The CAMERA line of frame k of the flight at fps, as written for a scene file.
std::string frameCameraLine(const std::string &flightFile, double fps, int k) {
    Flight flight;
    std::string message;
    EXPECT_EQ(flightRead(flightFile.c_str(), &flight, &message), 1) << message;
    FlightKey key = flightAt(flight, flight.keys[0].time + k / fps);
    Camera *cam = flightKeyCamera(key);
    char line[CAM_LINE_MAX];
    EXPECT_GT(camFormatLine(cam, line, sizeof line), 0);
    camDestroy(cam);
    return line;
}

// Renders the flight's frames with the options, then each frame alone as the scene with the
// frame's CAMERA line appended: the same bytes.
void framesMatchSingleRenders(const std::string &what, const std::string &sceneName,
                              const std::vector<std::string> &keys, double fps, int frames,
                              const std::vector<std::string> &mode) {
    SCOPED_TRACE(what);
    TempDir dir;
    std::string scene = copyScene(dir, sceneName);
    std::string flight = dir / "flight.txt";
    writeFile(flight, flightText(keys));
    mkdir((dir / "frames").c_str(), 0755);
    char fpsText[32];
    std::snprintf(fpsText, sizeof fpsText, "%g", fps);
    std::vector<std::string> args{
        scene,       "--flight", flight, "--fps", fpsText, "-o", dir / "frames/%03d.png",
        "--threads", "2"};
    args.insert(args.end(), mode.begin(), mode.end());
    CliRunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(frames) + " quadros (0-" + std::to_string(frames - 1) +
                         "), " + std::to_string(frames) + " tracados, 0 ja estavam prontos"),
              std::string::npos)
        << r.err;
    char name[32];
    std::snprintf(name, sizeof name, "frames/%03d.png", frames);
    EXPECT_FALSE(exists(dir / name)) << "one frame too many";
    std::string base = cliReadFile(scene);
    for (int k = 0; k < frames; k++) {
        std::snprintf(name, sizeof name, "frames/%03d.png", k);
        std::string alone = dir / ("alone-" + std::to_string(k) + ".rt4");
        writeFile(alone, base + frameCameraLine(flight, fps, k) + "\n");
        std::vector<std::string> single{alone, "-o", dir / "alone.png", "--quiet"};
        single.insert(single.end(), mode.begin(), mode.end());
        CliRunResult s = run(single);
        ASSERT_EQ(s.status, 0) << s.err;
        std::string frame = cliReadFile(dir / name);
        ASSERT_FALSE(frame.empty()) << name;
        EXPECT_TRUE(frame == cliReadFile(dir / "alone.png")) << "frame " << k;
    }
}

// Keys unevenly spaced, of a size other than the scene's (24 x 18 against 32 x 24): the
// background picture is fitted to each frame's camera.
const std::vector<std::string> TEXTURED_KEYS = {
    "0 0 2 9 0 0 0 0 1 0 45 1 50 24 18",
    "0.5 CAMERA 2 2.5 8 0 0.2 0 0 1 0 40 1 50 24 18",
    "2 -3 1 8 0.5 0 0 0 1 0.1 50 1 50 24 18",
};

TEST(FlightCli, EachPlainFrameIsTheSceneWithItsCameraLine) {
    // Frame 2 falls on the second key exactly, frame 8 on the last.
    framesMatchSingleRenders("plain", "textured.rt4", TEXTURED_KEYS, 4, 9, {});
}

TEST(FlightCli, EachDistributedFrameIsTheSceneWithItsCameraLine) {
    framesMatchSingleRenders("distributed", "textured.rt4", TEXTURED_KEYS, 2, 5, {"--distributed"});
}

TEST(FlightCli, EachGlobalIlluminationFrameIsTheSceneWithItsCameraLine) {
    framesMatchSingleRenders(
        "gi", "gi.rt4",
        {"0 0 1.5 7 0 0 0 0 1 0 50 1 100 10 8", "1 2 1.5 6 0 0 0 0 1 0 50 1 100 10 8"}, 2, 3,
        {"--gi"});
}

// A flight of basic.rt4, 6 frames at 4 per second, written into dir.
std::string basicFlight(const TempDir &dir) {
    std::string flight = dir / "flight.txt";
    writeFile(flight, flightText({"0 0 0.5 10 0 0 0 0 1 0 40 1 100 32 24",
                                  "1.25 4 1 8 0 0 0 0 1 0 40 1 100 32 24"}));
    return flight;
}

// Every frame file of a folder, in order.
std::vector<std::string> frameFiles(const TempDir &dir, const std::string &sub, int count) {
    std::vector<std::string> bytes;
    for (int k = 0; k < count; k++) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%05d.tga", sub.c_str(), k);
        bytes.push_back(cliReadFile(dir / name));
    }
    return bytes;
}

TEST(FlightCli, FramesSplitOverProcessesOrResumedAreTheOneRunFrames) {
    TempDir dir;
    std::string scene = SCENES + "basic.rt4", flight = basicFlight(dir);
    for (const char *sub : {"one", "split", "resumed"})
        mkdir((dir / sub).c_str(), 0755);
    auto frames = [&](const std::string &sub, std::vector<std::string> more) {
        std::vector<std::string> args{
            scene, "--flight", flight, "--fps", "4", "-o", dir / (sub + "/%05d.tga")};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };
    CliRunResult one = frames("one", {});
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> want = frameFiles(dir, "one", 6);
    for (const std::string &f : want)
        ASSERT_FALSE(f.empty());
    EXPECT_FALSE(exists(dir / "one/00006.tga"));

    // Two processes with ranges.
    ASSERT_EQ(frames("split", {"--frames", "3-5", "--threads", "1"}).status, 0);
    ASSERT_EQ(frames("split", {"--frames", "0-2"}).status, 0);
    EXPECT_EQ(frameFiles(dir, "split", 6), want);

    // A partial run, a frame damaged and a stray temporary file, then the whole command: the
    // frames on disk are kept, the damaged one traced again.
    ASSERT_EQ(frames("resumed", {"--frames", "0-3"}).status, 0);
    writeFile(dir / "resumed/00002.tga", want[2].substr(0, want[2].size() / 2));
    CliRunResult rest = frames("resumed", {});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_NE(rest.err.find("6 quadros (0-5), 3 tracados, 3 ja estavam prontos"), std::string::npos)
        << rest.err;
    EXPECT_EQ(frameFiles(dir, "resumed", 6), want);
    // Nothing but the frames is left in the folder.
    std::vector<std::string> names;
    for (int k = 0; k < 6; k++) {
        char n[16];
        std::snprintf(n, sizeof n, "%05d.tga", k);
        names.push_back(n);
    }
    EXPECT_EQ(listFolder(dir / "resumed"), names);

    // A range past the last frame is refused before anything is traced.
    CliRunResult past = frames("one", {"--frames", "4-6"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "brevan-render: --frames 4-6: o voo tem 6 quadros a 4 por segundo (0-5)\n");
    // --check says what would be rendered.
    CliRunResult check = frames("one", {"--check", "--frames", "1-4"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "4 quadros (1-4) de 6 no voo, 32 x 24, 4 quadros por segundo\n");
}

// Waits, at most 300 s, until ready() holds while the process pid runs, then sends it sig and
// reaps it: its wait status, or -1 when it ended (or the time ran out) before.
int signalOnceReady(pid_t pid, int sig, const std::function<bool()> &ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int status = 0;
    while (!ready()) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, sig);
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST(FlightCli, ACheckpointInsideALongFrameCarriesOn) {
    TempDir dir;
    std::string scene = SOURCE + "/scenes/showcase.rt4", flight = dir / "flight.txt";
    writeFile(flight, flightText({"0 0 3.2 14 0 1.2 0 0 1 0 45 1 100 800 640",
                                  "1 3 3.2 13 0 1.2 0 0 1 0 45 1 100 800 640"}));
    mkdir((dir / "one").c_str(), 0755);
    mkdir((dir / "cut").c_str(), 0755);
    std::vector<std::string> common{scene, "--flight", flight, "--fps", "1", "--threads", "2"};
    std::vector<std::string> args = common;
    for (const char *a : {"-o", "one/%d.png"})
        args.push_back(a[0] == '-' ? a : dir / a);
    ASSERT_EQ(run(args).status, 0);

    args = common;
    std::string checkpoint = dir / "cut/%d.ckpt";
    for (const std::string &a :
         {std::string("-o"), dir / "cut/%d.png", std::string("--checkpoint"), checkpoint,
          std::string("--checkpoint-every"), std::string("0.02")})
        args.push_back(a);
    pid_t pid = cliStartRender(dir, args);
    ASSERT_GT(pid, 0);
    // Once frame 1's checkpoint holds some rows.
    int status =
        signalOnceReady(pid, SIGTERM, [&] { return partCheckpointRows(dir / "cut/1.ckpt") >= 5; });
    ASSERT_NE(status, -1) << "it ended before frame 1 was saved: " << cliReadFile(dir / "run.err");
    std::string err = cliReadFile(dir / "run.err");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 143) << err;
    EXPECT_NE(err.find("interrompido por SIGTERM"), std::string::npos) << err;
    int saved = partCheckpointRows(dir / "cut/1.ckpt");
    ASSERT_GE(saved, 5);
    ASSERT_LT(saved, 640) << "it was not interrupted";
    EXPECT_TRUE(exists(dir / "cut/0.png"));
    EXPECT_FALSE(exists(dir / "cut/1.png"));

    CliRunResult resumed = run(args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("quadro 1 de 2, 800 x 640, simples, 640 linhas (" +
                               std::to_string(640 - saved) + " tracadas, " + std::to_string(saved) +
                               " do checkpoint)"),
              std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.err.find("1 tracados, 1 ja estavam prontos"), std::string::npos);
    for (const char *k : {"0.png", "1.png"})
        EXPECT_TRUE(cliReadFile(dir / ("cut/" + std::string(k))) ==
                    cliReadFile(dir / ("one/" + std::string(k))))
            << k;
    EXPECT_FALSE(exists(dir / "cut/1.ckpt"));

    // A checkpoint of another camera under a frame's name is refused and kept.
    std::string other = dir / "other.txt";
    writeFile(other, flightText({"0 1 3.2 14 0 1.2 0 0 1 0 45 1 100 800 640"}));
    unlink((dir / "cut/0.png").c_str());
    args[2] = other;
    pid = cliStartRender(dir, args);
    signalOnceReady(pid, SIGTERM, [&] { return partCheckpointRows(dir / "cut/0.ckpt") >= 1; });
    ASSERT_TRUE(exists(dir / "cut/0.ckpt")) << cliReadFile(dir / "run.err");
    args[2] = flight;
    CliRunResult refused = run(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("checkpoint " + dir / "cut/0.ckpt" +
                               " recusado: e de outra cena (difere: CAMERA "),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(exists(dir / "cut/0.ckpt"));
}

TEST(FlightCli, ASignalBetweenCheckpointsKeepsTheFramesDoneAndLeavesNoFilm) {
    TempDir dir;
    std::string scene = SOURCE + "/scenes/showcase.rt4", flight = dir / "flight.txt";
    writeFile(flight, flightText({"0 0 3.2 14 0 1.2 0 0 1 0 45 1 100 960 800",
                                  "0.5 3 3.2 13 0 1.2 0 0 1 0 45 1 100 960 800"}));
    mkdir((dir / "frames").c_str(), 0755);
    std::vector<std::string> args{
        scene,     "--flight",       flight,      "--fps", "4", "-o", dir / "frames/%d.png",
        "--video", dir / "film.mp4", "--threads", "2"};
    pid_t pid = cliStartRender(dir, args);
    ASSERT_GT(pid, 0);
    // Once frame 0 is on disk, in the middle of frame 1.
    int status = signalOnceReady(pid, SIGINT, [&] { return exists(dir / "frames/0.png"); });
    ASSERT_NE(status, -1) << "it ended early: " << cliReadFile(dir / "run.err");
    std::string err = cliReadFile(dir / "run.err");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    // Unless frame 1 was already written when the signal came.
    if (!exists(dir / "frames/1.png")) {
        std::string said = "\nbrevan-render: interrompido por SIGINT no quadro 1: 1 quadros "
                           "prontos; o mesmo comando continua dali\n";
        ASSERT_GE(err.size(), said.size()) << err;
        EXPECT_EQ(err.substr(err.size() - said.size()), said);
    }
    // No film and no temporary file of it.
    std::vector<std::string> left = dir.list();
    EXPECT_EQ(left, (std::vector<std::string>{"flight.txt", "frames", "run.err", "run.out"}));
    for (const std::string &name : listFolder(dir / "frames"))
        EXPECT_TRUE(name == "0.png" || name == "1.png") << name;
}

TEST(FlightCli, BadFlightFilesAreRefusedWithTheLineAndNothingIsRendered) {
    TempDir dir;
    struct Case {
        const char *what;
        std::string text;
        std::string line; // "NAME:LINE:" is followed by this line's number
    };
    const Case cases[] = {
        {"no version line", "0 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n", "1"},
        {"a field that is no number",
         "BREVAN-FLIGHT 1\n0 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n1 0 0 x 0 0 0 0 1 0 60 1 100 32 "
         "24\n",
         "3"},
        {"a time going back",
         "BREVAN-FLIGHT 1\n\n1 0 0 10 0 0 0 0 1 0 60 1 100 32 24\n0.5 0 0 9 0 0 0 0 1 0 60 1 100 "
         "32 24\n",
         "4"},
        {"a field missing", "BREVAN-FLIGHT 1\n0 0 0 10 0 0 0 0 1 0 60 1 100 32\n", "2"},
    };
    mkdir((dir / "frames").c_str(), 0755);
    for (const Case &c : cases) {
        std::string flight = dir / "bad.txt";
        writeFile(flight, c.text);
        for (const char *video : {"", "--video"}) {
            std::vector<std::string> args{
                SCENES + "basic.rt4", "--flight", flight, "--fps", "4", "-o",
                dir / "frames/%d.png"};
            if (*video) {
                args.push_back(video);
                args.push_back(dir / "film.mp4");
            }
            CliRunResult r = run(args);
            EXPECT_EQ(r.status, 1) << c.what;
            std::string head = "brevan-render: " + flight + ":" + c.line + ": ";
            EXPECT_EQ(r.err.substr(0, head.size()), head) << c.what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.txt", "frames"}));
    EXPECT_EQ(listFolder(dir / "frames"), std::vector<std::string>{}) << "a frame was written";
}

TEST(FlightCli, UsageErrors) {
    TempDir dir;
    std::string scene = SCENES + "basic.rt4", flight = basicFlight(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "frame.png"}, 2}, // no %d
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "%d-%d.png"}, 2}, // two
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "%s.png"}, 2},
        {{scene, "--flight", flight, "-o", dir / "%d.png"}, 2}, // no --fps
        {{scene, "--flight", flight, "--fps", "0", "-o", dir / "%d.png"}, 2},
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "%d.png", "--frames", "3-1"}, 2},
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "%d.png", "--shard", "0/2"}, 2},
        {{scene, "--fps", "4", "-o", dir / "x.png"}, 2},
        {{scene, "--video", dir / "x.mp4"}, 2},
        {{"--encode", dir / "%d.png", "-o", dir / "x.mp4"}, 2}, // no --fps
        {{scene, "--turntable", "0", "-o", dir / "t.txt"}, 2},
        {{scene, "--turntable", "4"}, 2},
        {{scene, "--flight", flight, "--fps", "4", "-o", dir / "%d.png", "--checkpoint",
          dir / "one.ckpt"},
         1},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        CliRunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_FALSE(r.err.empty()) << line;
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"flight.txt"});
}

TEST(FlightCli, TheTurntableCirclesTheCameraCentreAndStartsAtTheCamera) {
    TempDir dir;
    std::string scene = SCENES + "basic.rt4", flight = dir / "turn.txt";
    CliRunResult r = run({scene, "--turntable", "6", "-o", flight});
    ASSERT_EQ(r.status, 0) << r.err;
    Flight f;
    std::string message;
    ASSERT_EQ(flightRead(flight.c_str(), &f, &message), 1) << message;
    ASSERT_EQ(f.keys.size(), 25u);
    EXPECT_EQ(flightDuration(f), 6.0);
    // basic.rt4: CAMERA 0 0.5 10 0 0 0 0 1 0 40 1 100 32 24.
    for (const FlightKey &k : f.keys) {
        EXPECT_DOUBLE_EQ(k.eye.y, 0.5);
        EXPECT_NEAR(std::hypot(k.eye.x, k.eye.z), 10.0, 1e-12);
        EXPECT_EQ(k.center.x, 0.0);
        EXPECT_EQ(k.width, 32);
    }
    // Frame 0 of it is the scene's own picture.
    CliRunResult frames =
        run({scene, "--flight", flight, "--fps", "1", "--frames", "0", "-o", dir / "%d.tga"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    ASSERT_EQ(run({scene, "-o", dir / "scene.tga"}).status, 0);
    EXPECT_TRUE(cliReadFile(dir / "0.tga") == cliReadFile(dir / "scene.tga"));
    EXPECT_EQ(run({scene, "--turntable", "6", "--turntable-keys", "9", "-o", flight}).status, 0);
    ASSERT_EQ(flightRead(flight.c_str(), &f, &message), 1) << message;
    EXPECT_EQ(f.keys.size(), 9u);
}

} // namespace
