// End-to-end tests of looking before tracing, through brevan-render: --estimate tells the
// cost of a global-illumination trace without tracing it (and its figures agree with a trace
// of the same scene, as a ratio of processor times measured in the same run), --draft writes
// the draft of the picture at the picture's size, the same on any number of threads and to
// standard output, and leaves nothing behind when it fails; both refuse what they cannot do.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/png.h"
#include "tests/cli_util.h"

namespace {

// Under the sanitizers the parts of a trace slow down by unequal factors: an estimate's time
// held against a trace's says nothing there.
#ifdef BREVAN_SANITIZED
constexpr bool TIMES_MEAN_SOMETHING = false;
#else
constexpr bool TIMES_MEAN_SOMETHING = true;
#endif

const std::string SCENES = BREVAN_SOURCE_DIR "/tests/data/scenes/";

CliRunResult render(const std::vector<std::string> &args) {
    return cliRunRender(args, "brevan-estimate-io");
}

// The three numbers of the line of `out` that starts with `label`; false when it is missing.
bool figures(const std::string &out, const std::string &label, double v[3]) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(label, 0) == 0) {
            std::istringstream numbers(line.substr(label.size()));
            return (bool)(numbers >> v[0] >> v[1] >> v[2]);
        }
    return false;
}

// Processor seconds the children of this process have used so far.
double childSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + 1e-6 * (double)u.ru_utime.tv_usec;
}

TEST(EstimateCli, TellsTheCostWithoutTracing) {
    CliTempDir dir("brevan-estimate");
    double before = childSeconds();
    CliRunResult r = render({SCENES + "estimate-top.rt4", "--gi", "--estimate", "--threads", "1"});
    double estimating = childSeconds() - before;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char *label :
         {"cena: ", "amostra: ", "gathers: ", "processador: ", "nesta maquina (1 thread): ",
          "em 8 nucleos: ", "em 128 nucleos: ", "caminhada (--walk, uma thread): "})
        EXPECT_NE(("\n" + r.out).find(std::string("\n") + label), std::string::npos)
            << label << r.out;
    double cpu[3], walk[3];
    ASSERT_TRUE(figures(r.out, "segundos de processador: ", cpu)) << r.out;
    ASSERT_TRUE(figures(r.out, "segundos de caminhada: ", walk)) << r.out;
    EXPECT_LE(cpu[1], cpu[0]);
    EXPECT_LE(cpu[0], cpu[2]);
    EXPECT_LE(walk[1], walk[0]);
    // The trace it tells of, one thread, in processor seconds: within the estimate's bounds,
    // widened by half for what the sampled price misses (the trace's own overheads), and the
    // estimate cost a fraction of it.
    before = childSeconds();
    CliRunResult t = render(
        {SCENES + "estimate-top.rt4", "--gi", "--threads", "1", "--quiet", "-o", dir / "top.png"});
    double tracing = childSeconds() - before;
    ASSERT_EQ(t.status, 0) << t.err;
    if (TIMES_MEAN_SOMETHING) {
        EXPECT_GT(tracing, cpu[1] / 1.5) << r.out;
        EXPECT_LT(tracing, cpu[2] * 1.5) << r.out;
        EXPECT_LT(estimating, tracing);
    }
    // Nothing written.
    EXPECT_TRUE(dir.list() == std::vector<std::string>{"top.png"});
}

TEST(EstimateCli, CountsAFixedScenesGathers) {
    CliRunResult r = render({SCENES + "estimate-plain.rt4", "--gi", "--estimate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("gathers contados"), std::string::npos) << r.out;
}

TEST(EstimateCli, DraftsAtThePicturesSize) {
    CliTempDir dir("brevan-draft");
    CliRunResult one = render(
        {SCENES + "estimate-top.rt4", "--gi", "--draft", "--threads", "1", "-o", dir / "one.png"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.err.find("rascunho de 96 x 72"), std::string::npos) << one.err;
    CliRunResult three = render({SCENES + "estimate-top.rt4", "--gi", "--draft", "--threads", "3",
                                 "-o", dir / "three.png", "--quiet"});
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.err, "");
    std::string why;
    Image *img = imgReadPNG((dir / "one.png").c_str(), &why);
    ASSERT_NE(img, nullptr) << why;
    EXPECT_EQ(img->width, 96);
    EXPECT_EQ(img->height, 72);
    imgDestroy(img);
    EXPECT_EQ(cliReadFile(dir / "one.png"), cliReadFile(dir / "three.png"));
    // To standard output, the same PNG.
    CliRunResult out = render({SCENES + "estimate-top.rt4", "--gi", "--draft", "-o", "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, cliReadFile(dir / "one.png"));
    // A TGA by name.
    CliRunResult tga = render(
        {SCENES + "estimate-top.rt4", "--gi", "--draft", "--quiet", "-o", dir / "draft.tga"});
    ASSERT_EQ(tga.status, 0) << tga.err;
    EXPECT_EQ(cliReadFile(dir / "draft.tga").size(), 18u + 3u * 96 * 72);
}

TEST(EstimateCli, RefusesWhatItCannotDo) {
    CliTempDir dir("brevan-draft");
    mkdir((dir / "ro").c_str(), 0555);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string starts;
    };
    const std::string scene = SCENES + "estimate-top.rt4";
    const Case cases[] = {
        {{scene, "--estimate"}, 2, "brevan-render: --estimate so vale com --gi"},
        {{scene, "--draft", "-o", dir / "d.png"}, 2, "brevan-render: --draft so vale com --gi"},
        {{scene, "--gi", "--draft"}, 2, "brevan-render: --draft pede -o RASCUNHO"},
        {{scene, "--gi", "--estimate", "-o", dir / "e.png"},
         2,
         "brevan-render: --estimate nao grava"},
        {{scene, "--gi", "--estimate", "--draft", "-o", dir / "d.png"},
         2,
         "brevan-render: --estimate e --draft nao vao juntos"},
        {{scene, "--gi", "--estimate", "--walk"}, 2, "brevan-render: --estimate nao vai com"},
        {{scene, "--gi", "--draft", "--shard", "0/2", "-o", dir / "d.png"},
         2,
         "brevan-render: --draft e --shard nao vao juntos"},
        // A draft that cannot be written: one line saying why, nothing left.
        {{scene, "--gi", "--draft", "-o", dir / "none/d.png"},
         1,
         "brevan-render: nao foi possivel"},
        {{SCENES + "missing.rt4", "--gi", "--draft", "-o", dir / "d.png"},
         1,
         "brevan-render: nao foi possivel abrir a cena"},
    };
    for (const Case &c : cases) {
        CliRunResult r = render(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
        EXPECT_EQ(r.err.rfind(c.starts, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    if (geteuid() != 0) {
        // A folder without permission (root writes there anyway).
        CliRunResult r = render({scene, "--gi", "--draft", "-o", dir / "ro/d.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("permissao negada"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dir.list() == std::vector<std::string>{"ro"});
}

} // namespace
