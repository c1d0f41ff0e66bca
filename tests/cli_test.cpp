// End-to-end tests of brevan-render: small scenes rendered through the built program and
// compared byte for byte with reference pictures (tests/data/scenes), single pixels worked
// out by hand (tests/e2e/hand_pixels.py), the threads, the outputs, the errors and the help.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "render/identity.h"
#include "tests/cli_util.h"

namespace {

const std::string SCENES = std::string(BREVAN_SOURCE_DIR) + "/tests/data/scenes/";

// The tests' own directories: /tmp/brevan-cli-*.
struct TempDir : CliTempDir {
    TempDir() : CliTempDir("brevan-cli") {}
};

// Runs brevan-render with the arguments; stdout and stderr are captured (not a terminal).
CliRunResult render(const std::vector<std::string> &args) {
    return cliRunRender(args, "brevan-cli");
}

// The usage as brevan-render prints it: the first lines of its help, the "Uso:" line and the
// "  ou:" lines after it.
std::string cliUsage() {
    CliRunResult r = render({"--help"});
    std::istringstream lines(r.out);
    std::string usage;
    for (std::string line; std::getline(lines, line);) {
        const char *start = usage.empty() ? "Uso: brevan-render " : "  ou: brevan-render ";
        if (line.rfind(start, 0) != 0)
            break;
        usage += line + "\n";
    }
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 9) << r.out;
    return usage;
}

// The pixel (x, y) of a bottom-left 24-bit TGA's bytes, as R, G, B.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Tga {
    std::string bytes;
    int width() const { return (unsigned char)bytes[12] | (unsigned char)bytes[13] << 8; }
    int height() const { return (unsigned char)bytes[14] | (unsigned char)bytes[15] << 8; }
    bool valid() const {
        return bytes.size() >= 18 && bytes[2] == 2 && bytes[16] == 24 &&
               bytes.size() == 18 + (size_t)3 * width() * height();
    }
    Rgb at(int x, int y) const {
        size_t i = 18 + (size_t)3 * (y * width() + x);
        return Rgb{(unsigned char)bytes[i + 2], (unsigned char)bytes[i + 1],
                   (unsigned char)bytes[i]};
    }
};

// Renders a scene of tests/data/scenes into dir and returns the picture's bytes.
std::string renderTo(const TempDir &dir, const std::string &scene,
                     const std::vector<std::string> &options, const std::string &name) {
    std::vector<std::string> args{SCENES + scene, "-o", dir / name, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    CliRunResult r = render(args);
    EXPECT_EQ(r.status, 0) << scene << ": " << r.err;
    EXPECT_EQ(r.err, "") << scene;
    return cliReadFile(dir / name);
}

TEST(Cli, MatchesTheReferencePictures) {
    struct Case {
        const char *scene;
        std::vector<std::string> options;
        const char *reference;
    };
    const Case cases[] = {
        {"basic.rt4", {}, "basic.tga"},
        {"basic.rt4", {"--distributed"}, "basic-distributed.tga"},
        {"textured.rt4", {}, "textured.tga"},
        {"textured.rt4", {"--distributed"}, "textured-distributed.tga"},
        {"gi.rt4", {"--gi"}, "gi.tga"},
        {"gi.rt4", {"--gi", "--distributed"}, "gi-distributed.tga"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string got = renderTo(dir, c.scene, c.options, "out.tga");
        std::string want = cliReadFile(SCENES + c.reference);
        ASSERT_TRUE(Tga{want}.valid()) << c.reference;
        EXPECT_TRUE(got == want) << c.scene << " differs from " << c.reference;
    }
}

// Pixels worked out by hand for the reference pictures (tests/e2e/hand_pixels.py goes
// through the camera, intersection and shading rules independently of the C++ code).
TEST(Cli, ReferencePixelsWorkedOutByHand) {
    struct Case {
        const char *reference;
        int x, y;
        Rgb want;
        const char *what;
    };
    const Case cases[] = {
        // Background (20, 40, 60): byte trunc(255 * (v * (1/255))) gives v back.
        {"basic.tga", 0, 23, {20, 40, 60}, "background"},
        {"basic.tga", 31, 12, {20, 40, 60}, "background"},
        // Floor (180, 180, 160) in the shadow of the red sphere from both lights: ambient
        // (30, 30, 30) only: 180 * 30 / 255 = 21.2, 160 * 30 / 255 = 18.8.
        {"basic.tga", 10, 8, {21, 21, 18}, "ambient only"},
        {"basic.tga", 10, 12, {207, 64, 44}, "red sphere, both lights and a highlight"},
        {"basic.tga", 5, 2, {107, 107, 95}, "floor top, lit"},
        {"basic.tga", 15, 0, {97, 97, 86}, "floor front face, lit"},
        {"basic.tga", 16, 21, {199, 255, 255}, "triangle with its highlight, clamped"},
        // The mean of 16 equal background samples: the sum of 16 equal doubles times 1/16
        // lands just below 20 and 40 (19.999999999999993, 39.999999999999986), above 60.
        {"basic-distributed.tga", 0, 23, {19, 39, 60}, "distributed background"},
        // The background picture through the far window; its bytes pass the 0..1
        // conversion when the loader fits it (33 becomes 32), and the window fractions
        // of pixel corners round down at some places: column 31 shows picture column 30
        // (blue 255 - 5 x 30), row 23 picture row 22 (green 8 x 22 + 1).
        {"textured.tga", 8, 1, {32, 9, 215}, "background picture"},
        {"textured.tga", 31, 0, {99, 1, 105}, "background picture, right column"},
        {"textured.tga", 0, 23, {0, 177, 255}, "background picture, top row"},
        {"textured.tga", 31, 12, {250, 250, 250}, "background picture, bright band"},
        // With the gather, a miss still shows the background colour, and the front face of
        // the floor sees nothing in its hemisphere (all 500 samples escape): its colour is
        // the direct one of a plain trace.
        {"gi.tga", 0, 5, {30, 30, 50}, "gi background"},
        {"gi.tga", 7, 4, {30, 30, 50}, "gi background"},
        {"gi.tga", 0, 0, {59, 59, 59}, "gi, floor front face"},
        {"gi.tga", 4, 0, {64, 64, 64}, "gi, floor front face"},
        {"gi.tga", 7, 0, {67, 67, 67}, "gi, floor front face"},
    };
    for (const Case &c : cases) {
        Tga t{cliReadFile(SCENES + c.reference)};
        ASSERT_TRUE(t.valid()) << c.reference;
        EXPECT_EQ(t.at(c.x, c.y), c.want)
            << c.reference << " (" << c.x << ", " << c.y << ") " << c.what;
    }
}

TEST(Cli, GatherOnlyBrightens) {
    // Without mirrors or glass, every gathered colour is C0 + C0 x E >= C0: the gi picture
    // is nowhere darker than the plain one, and brighter somewhere.
    TempDir dir;
    Tga plain{renderTo(dir, "gi.rt4", {}, "plain.tga")};
    Tga gi{cliReadFile(SCENES + "gi.tga")};
    ASSERT_TRUE(plain.valid() && gi.valid());
    int brighter = 0;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            Rgb p = plain.at(x, y), g = gi.at(x, y);
            EXPECT_TRUE(g.r >= p.r && g.g >= p.g && g.b >= p.b) << x << ", " << y;
            brighter += !(g == p);
        }
    EXPECT_GT(brighter, 10);
}

TEST(Cli, ThreadsChangeNoByte) {
    TempDir dir;
    for (const char *scene : {"basic.rt4", "textured.rt4"})
        for (std::vector<std::string> mode :
             {std::vector<std::string>{}, std::vector<std::string>{"--distributed"}}) {
            std::vector<std::string> one = mode, two = mode;
            one.insert(one.end(), {"--threads", "1"});
            two.insert(two.end(), {"--threads", "2"});
            std::string a = renderTo(dir, scene, one, "one.tga");
            std::string b = renderTo(dir, scene, two, "two.tga");
            ASSERT_TRUE(Tga{a}.valid());
            EXPECT_TRUE(a == b) << scene << (mode.empty() ? "" : " distributed");
        }
    // With the gather the rows are traced in order whatever --threads says.
    EXPECT_TRUE(renderTo(dir, "gi.rt4", {"--gi", "--threads", "2"}, "gi.tga") ==
                cliReadFile(SCENES + "gi.tga"));
}

TEST(Cli, DefaultOutputBesideTheScene) {
    TempDir dir;
    std::system(
        ("cp " + cliQuote(SCENES + "basic.rt4") + " " + cliQuote(dir / "scene.rt4")).c_str());
    CliRunResult r = render({dir / "scene.rt4", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(cliReadFile(dir / "scene.tga") == cliReadFile(SCENES + "basic.tga"));
    // Exactly the scene and its picture: no temporary file left behind.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"scene.rt4", "scene.tga"}));
}

TEST(Cli, PngHasTheSamePixels) {
    TempDir dir;
    CliRunResult r = render({SCENES + "textured.rt4", "-o", dir / "out.png", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string png = cliReadFile(dir / "out.png");
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: width 32, height 24, 8 bits, colour type 2 (RGB).
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x18", 8));
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.png"}));
    // The pixels, top row first, through ImageMagick when it is there.
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::string cmd = "convert " + cliQuote(dir / "out.png") + " rgb:" + cliQuote(dir / "out.rgb");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string rgb = cliReadFile(dir / "out.rgb");
    Tga ref{cliReadFile(SCENES + "textured.tga")};
    ASSERT_EQ(rgb.size(), (size_t)32 * 24 * 3);
    int wrong = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 32; x++) {
            size_t i = (size_t)3 * ((23 - y) * 32 + x);
            Rgb p{(unsigned char)rgb[i], (unsigned char)rgb[i + 1], (unsigned char)rgb[i + 2]};
            wrong += !(p == ref.at(x, y));
        }
    EXPECT_EQ(wrong, 0);
}

TEST(Cli, SummaryAndQuiet) {
    TempDir dir;
    CliRunResult loud = render({SCENES + "basic.rt4", "-o", dir / "a.tga", "--distributed"});
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.out, "");
    // One line on stderr (no progress bar: stderr is not a terminal).
    EXPECT_NE(loud.err.find("32 x 24"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("distribuido"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("raios/s"), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(loud.err.begin(), loud.err.end(), '\n'), 1) << loud.err;
    CliRunResult quiet = render({SCENES + "basic.rt4", "-o", dir / "b.tga", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The command that runs brevan-render with stderr on a terminal (script(1) gives it one, and
// keeps its own copy in a file of io's), what it writes on the terminal going to io/tty.
std::string terminalCommand(const TempDir &io, const std::vector<std::string> &args) {
    std::string inner = cliQuote(BREVAN_RENDER);
    for (const std::string &a : args)
        inner += " " + cliQuote(a);
    return "script -qfec " + cliQuote(inner) + " " + cliQuote(io / "typescript") + " >" +
           cliQuote(io / "tty") + " 2>&1 </dev/null";
}

// Runs brevan-render with stderr on a terminal to its end; returns what it wrote there.
std::string renderOnTerminal(const std::vector<std::string> &args) {
    TempDir io;
    std::system(terminalCommand(io, args).c_str());
    return cliReadFile(io / "tty");
}

// Runs brevan-render with stderr on a terminal until what it wrote there matches `pattern`
// (within a generous ceiling), then stops it; returns what it wrote.
std::string renderOnTerminalUntil(const std::vector<std::string> &args, const std::regex &pattern) {
    TempDir io;
    std::string cmd = "(" + terminalCommand(io, args) + ") & echo $! >" + cliQuote(io / "pid");
    std::system(cmd.c_str());
    std::string tty;
    for (int i = 0; i < 2400; i++) {
        tty = cliReadFile(io / "tty");
        if (std::regex_search(tty, pattern))
            break;
        usleep(50000);
    }
    // script and the program under it.
    std::system(("pkill -P \"$(cat " + cliQuote(io / "pid") + ")\" 2>/dev/null; pkill -f " +
                 cliQuote(io / "typescript") + " 2>/dev/null")
                    .c_str());
    return tty;
}

// The progress lines written on the terminal (each redraw starts with a carriage return).
std::vector<std::string> progressLines(const std::string &tty) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : tty) {
        if (c == '\r' || c == '\n') {
            if (line.rfind("[", 0) == 0)
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// A picture whose every pixel gathers 500 samples in a closed room of diffuse walls, lit
// by `lights` lights.
std::string roomScene(int width, int height, int lights) {
    std::string s = "RT 4\nCAMERA 0 0 9 0 0 0 0 1 0 50 1 100 " + std::to_string(width) + " " +
                    std::to_string(height) +
                    "\nSCENE 30 40 70 30 30 30 null\n"
                    "MATERIAL 220 200 180 0 0 0 1 0 1 1 null\n"
                    "MATERIAL 90 140 220 0 0 0 1 0 1 1 null\n";
    for (int i = 0; i < lights; i++)
        s += "LIGHT " + std::to_string(-3 + 2 * (i % 4)) + " " + std::to_string(2 + i % 2) + " " +
             std::to_string(2 + i / 4) + " 40 40 40\n";
    return s + "BOX 0 -6 -4 -6 6 -3.5 12\nBOX 0 -6 3.5 -6 6 4 12\nBOX 1 -6.5 -4 -6 -6 4 12\n"
               "BOX 1 6 -4 -6 6.5 4 12\nBOX 0 -6 -4 -6.5 6 4 -6\nBOX 0 -6 -4 12 6 4 12.5\n"
               "SPHERE 1 1 2 0.5 0\n";
}

// On a terminal the progress line counts pixels: a picture of one slow row shows shares
// between none and all, with the pixels done and an estimate of the time left; each line fits
// in 80 columns; the picture is the one written without a terminal. The same with a
// checkpoint (the render that can be resumed).
TEST(Cli, ProgressOnATerminalAtPixelGrain) {
    TempDir dir;
    std::ofstream(dir / "row.rt4") << roomScene(600, 1, 12);
    CliRunResult plain =
        render({dir / "row.rt4", "-o", dir / "plain.tga", "--gi", "--distributed", "--quiet"});
    EXPECT_EQ(plain.status, 0);
    const std::vector<std::string> extras[] = {{}, {"--checkpoint", dir / "row.part"}};
    for (const std::vector<std::string> &extra : extras) {
        SCOPED_TRACE(extra.empty() ? "whole picture" : "checkpoint");
        std::vector<std::string> args = {dir / "row.rt4", "-o", dir / "tty.tga", "--gi",
                                         "--distributed"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string tty = renderOnTerminal(args);
        std::vector<std::string> lines = progressLines(tty);
        std::vector<long> counts;
        bool estimate = false;
        for (const std::string &line : lines) {
            EXPECT_LT(line.size(), 80u) << line;
            unsigned long done = 0, total = 0;
            size_t at = line.find('/');
            ASSERT_NE(at, std::string::npos) << line;
            size_t start = line.rfind(' ', at);
            ASSERT_EQ(std::sscanf(line.c_str() + start, "%lu/%lu", &done, &total), 2) << line;
            EXPECT_EQ(total, 600u) << line;
            if (done > 0 && done < total && (counts.empty() || (long)done != counts.back()))
                counts.push_back((long)done);
            estimate = estimate || line.find("faltam ") != std::string::npos;
        }
        EXPECT_GE(counts.size(), 3u) << tty;
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << tty;
        EXPECT_TRUE(estimate) << tty;
        EXPECT_NE(tty.find("600 x 1"), std::string::npos) << tty;
        EXPECT_TRUE(cliReadFile(dir / "tty.tga") == cliReadFile(dir / "plain.tga"));
    }
}

// A trace that would take many hours says so in round figures, hours or days (a range while
// the estimate is wide), once its estimate is made.
TEST(Cli, ProgressSaysWhenMoreThanAnHourIsLeft) {
    TempDir dir;
    std::ofstream(dir / "big.rt4") << roomScene(4000, 4000, 12);
    const std::regex told("faltam (cerca de|de [0-9]+ a|menos de) ([0-9]+) (horas|dias)");
    std::string tty = renderOnTerminalUntil(
        {dir / "big.rt4", "-o", dir / "big.tga", "--gi", "--distributed", "--threads", "1"}, told);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(tty, m, told)) << tty;
    EXPECT_GE(std::stoi(m[2]), 2) << m[0];
    EXPECT_FALSE(cliReadFile(dir / "big.tga").size()) << "the trace was stopped";
}

TEST(Cli, Info) {
    CliRunResult r = render({"--info", SCENES + "textured.rt4"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines[] = {
        "camera: olho (0, 2, 9), centro (0, 0, 0), cima (0, 1, 0), fovy 45, perto 1, longe 50, "
        "imagem 32 x 24\n",
        "fundo: (0, 0, 0)\n",
        "ambiente: (40, 40, 40)\n",
        "imagem de fundo: backdrop32x24.tga (32 x 24)\n",
        "materiais: 3 (2 com textura)\n",
        "  material 0: textura checker8.tga (8 x 8)\n",
        "  material 1: textura ridges16.tga (16 x 16)\n",
        "luzes: 1\n",
        "objetos: 5 (esferas 2, triangulos 1, caixas 2)\n",
        "tracado: identidade do tracado " + std::to_string(RAY_TRACE_IDENTITY) +
            " (brevan-render " BREVAN_VERSION ")\n",
    };
    for (const std::string &line : lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;

    TempDir dir;
    std::ofstream(dir / "bare.rt4") << "RT 4\nbogus line\n";
    CliRunResult bare = render({"--info", dir / "bare.rt4"});
    EXPECT_EQ(bare.status, 0);
    // The loader's own message first, then the summary.
    EXPECT_EQ(bare.out.find("sceLoad: Ignorando comando:\n bogus line\n"), 0u) << bare.out;
    EXPECT_NE(bare.out.find("camera: nenhuma\n"), std::string::npos);
    EXPECT_NE(bare.out.find("imagem de fundo: nenhuma\n"), std::string::npos);
    EXPECT_NE(bare.out.find("objetos: 0 (esferas 0, triangulos 0, caixas 0)\n"), std::string::npos);

    CliRunResult missing = render({"--info", dir / "missing.rt4"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("nao foi possivel abrir a cena"), std::string::npos);
}

TEST(Cli, Errors) {
    TempDir dir;
    std::ofstream(dir / "nocamera.rt4") << "RT 4\nSCENE 0 0 0 0 0 0 null\n";
    std::ofstream(dir / "keep.tga") << "earlier picture";
    mkdir((dir / "sub").c_str(), 0777);
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"missing scene",
         {dir / "missing.rt4", "-o", dir / "keep.tga"},
         1,
         "brevan-render: nao foi possivel abrir a cena "},
        {"no camera", {dir / "nocamera.rt4", "-o", dir / "keep.tga"}, 1, "brevan-render: a cena "},
        {"output directory missing",
         {SCENES + "basic.rt4", "-o", dir / "no/such/x.tga"},
         1,
         "brevan-render: nao foi possivel gravar "},
        // Found only when the finished picture cannot take the name.
        {"output is a directory",
         {SCENES + "basic.rt4", "-o", dir / "sub", "--quiet"},
         1,
         "brevan-render: nao foi possivel gravar "},
        // Bad usage: one line naming the fault, then the usage.
        {"unknown option",
         {SCENES + "basic.rt4", "--fast"},
         2,
         "brevan-render: opcao desconhecida: --fast\n"},
        {"unknown short option",
         {"-x", SCENES + "basic.rt4"},
         2,
         "brevan-render: opcao desconhecida: -x\n"},
        {"a flag given a value",
         {SCENES + "basic.rt4", "--gi=1"},
         2,
         "brevan-render: --gi nao leva valor: --gi=1\n"},
        {"no scene", {"--gi"}, 2, "brevan-render: falta a cena\n"},
        {"two scenes",
         {SCENES + "basic.rt4", SCENES + "gi.rt4"},
         2,
         "brevan-render: um arquivo a mais: " + SCENES + "gi.rt4 (uma cena por vez)\n"},
        {"-o without a name",
         {SCENES + "basic.rt4", "-o"},
         2,
         "brevan-render: falta o valor de -o (SAIDA)\n"},
        {"--threads 0",
         {SCENES + "basic.rt4", "--threads", "0"},
         2,
         "brevan-render: valor invalido para --threads: 0\n"},
        {"--threads x",
         {SCENES + "basic.rt4", "--threads", "2x"},
         2,
         "brevan-render: valor invalido para --threads: 2x\n"},
        {"--threads= empty",
         {SCENES + "basic.rt4", "--threads="},
         2,
         "brevan-render: valor invalido para --threads: \n"},
        {"--threads without a number",
         {SCENES + "basic.rt4", "--threads"},
         2,
         "brevan-render: falta o valor de --threads (N)\n"},
        {"--check without --shard",
         {SCENES + "basic.rt4", "--check"},
         2,
         "brevan-render: --check so vale com --shard ou --merge\n"},
        {"--shard without -o",
         {SCENES + "basic.rt4", "--shard", "0/2"},
         2,
         "brevan-render: --shard pede -o PARTE\n"},
        {"--merge without parts",
         {"--merge", "-o", dir / "m.tga"},
         2,
         "brevan-render: --merge sem partes\n"},
        {"--merge without -o",
         {"--merge", dir / "p0"},
         2,
         "brevan-render: --merge pede -o SAIDA (ou --check)\n"},
    };
    const std::string usage = cliUsage();
    for (const Case &c : cases) {
        CliRunResult r = render(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << ": " << r.err;
        if (c.status == 2)
            EXPECT_EQ(r.err, c.message + usage) << c.what;
        else
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
    }
    // An earlier picture under the output name is untouched, and nothing else was left.
    EXPECT_EQ(cliReadFile(dir / "keep.tga"), "earlier picture");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"keep.tga", "nocamera.rt4", "sub"}));
    // --help is not an error.
    CliRunResult help = render({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

// The help's option lines: one per row of the option table the parser reads, in its order,
// "  [ALIAS, ]NAME[ VALUE]" and then, after two spaces or more, what the option does; and no
// option line that is not a row. help2man builds the manual page from these lines.
TEST(Cli, HelpListsEveryOption) {
    for (const char *flag : {"--help", "-h"}) {
        CliRunResult r = render({flag});
        ASSERT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        std::vector<std::string> optionLines;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  -", 0) == 0)
                optionLines.push_back(line);
        ASSERT_EQ(optionLines.size(), (size_t)CLI_OPTION_COUNT) << r.out;
        for (int k = 0; k < CLI_OPTION_COUNT; k++) {
            const CliOptionSpec &spec = CLI_OPTIONS[k];
            std::string names = std::string("  ") +
                                (spec.alias ? spec.alias + std::string(", ") : "") + spec.name +
                                (spec.value ? std::string(" ") + spec.value : "");
            const std::string &line = optionLines[(size_t)k];
            EXPECT_EQ(line.rfind(names + "  ", 0), 0u) << line;
            size_t text = line.find_first_not_of(' ', names.size());
            ASSERT_NE(text, std::string::npos) << line;
            EXPECT_EQ(line.substr(text), spec.help) << line;
            EXPECT_GT(std::string(spec.help).size(), 10u) << spec.name;
        }
    }
}

// Every row of the table is an option the parser takes: never called unknown; one with a value
// asks for it when it is missing, and a flag refuses one. An unknown option is named, with
// status 2.
TEST(Cli, ParserTakesEveryOptionOfTheTable) {
    for (int k = 0; k < CLI_OPTION_COUNT; k++) {
        const CliOptionSpec &spec = CLI_OPTIONS[k];
        // Each row does one thing: a flag takes no value, a kept text needs one.
        EXPECT_EQ((spec.flag != nullptr) + (spec.text != nullptr) + (spec.apply != nullptr), 1)
            << spec.name;
        EXPECT_TRUE(!spec.flag || !spec.value) << spec.name;
        EXPECT_TRUE(!spec.text || spec.value) << spec.name;
        std::vector<const char *> names{spec.name};
        if (spec.alias)
            names.push_back(spec.alias);
        for (const char *name : names) {
            CliRunResult r = render({name});
            EXPECT_EQ(r.err.find("opcao desconhecida"), std::string::npos) << name << ": " << r.err;
            if (spec.value) {
                EXPECT_EQ(r.status, 2) << name;
                EXPECT_EQ(r.err.rfind(std::string("brevan-render: falta o valor de ") + name +
                                          " (" + spec.value + ")\n",
                                      0),
                          0u)
                    << r.err;
            }
        }
        if (!spec.value) {
            CliRunResult r = render({std::string(spec.name) + "=x"});
            EXPECT_EQ(r.status, 2) << spec.name;
            EXPECT_EQ(
                r.err.rfind(std::string("brevan-render: ") + spec.name + " nao leva valor", 0), 0u)
                << r.err;
        }
    }
    for (const char *bogus : {"--bogus", "--gi-x", "--g", "-gi", "--output-x"}) {
        CliRunResult r = render({SCENES + "basic.rt4", bogus});
        EXPECT_EQ(r.status, 2) << bogus;
        EXPECT_EQ(r.err,
                  std::string("brevan-render: opcao desconhecida: ") + bogus + "\n" + cliUsage())
            << bogus;
        EXPECT_EQ(r.out, "");
    }
}

// --version answers on stdout with the version the build was made with, and ends at once:
// the options after it are not looked at.
TEST(Cli, Version) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"},
          {"--version", "--no-such-option"},
          {SCENES + "basic.rt4", "--version", "-o", "/no/such/dir/x.tga"}}) {
        CliRunResult r = render(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "brevan-render " BREVAN_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, ReplacesAnEarlierPicture) {
    TempDir dir;
    std::ofstream(dir / "out.tga") << "earlier picture";
    CliRunResult r = render({SCENES + "basic.rt4", "-o", dir / "out.tga", "--quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(cliReadFile(dir / "out.tga") == cliReadFile(SCENES + "basic.tga"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.tga"}));
}

} // namespace
