// End-to-end tests of brevan-render's shards, merges and checkpoints through the built
// program: shards of every mode merge into the one-process picture; every bad set of parts
// is refused in one line with no output file; checkpoints interrupted by SIGINT, SIGTERM and
// SIGKILL at a random row resume to the same picture; a checkpoint of another render is
// refused and kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/part.h"
#include "image/places.h"
#include "render/identity.h"
#include "tests/cli_util.h"
#include "tests/part_util.h"

namespace {

// SCENES and FARM are built from this string during static initialization. Definitions within one
// file are initialized in order, so SOURCE has to stay above them.
const std::string SOURCE = BREVAN_SOURCE_DIR;
const std::string SCENES = SOURCE + "/tests/data/scenes/";
const std::string FARM = SOURCE + "/tests/farm/";
// What --info says of the build that traced a part made here.
const std::string THIS_TRACE_LINE = "tracada com a identidade do tracado " +
                                    std::to_string(RAY_TRACE_IDENTITY) +
                                    " (brevan-render " BREVAN_VERSION ")\n";

// The stream is a temporary that is closed at the end of the statement, so the bytes are out
// before the next program run reads the file. Binary mode keeps newline bytes as they are, and an
// existing file of that name is replaced.
void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// F_OK asks for presence alone, so a file without read permission still counts as existing.
bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The tests' own directories: /tmp/brevan-farm-*.
struct TempDir : CliTempDir {
    TempDir() : CliTempDir("brevan-farm") {}
};

// Runs brevan-render with the arguments, its outputs captured.
CliRunResult run(const std::vector<std::string> &args) { return cliRunRender(args, "brevan-farm"); }

// Runs and expects success and silence (--quiet is added).
void runOk(std::vector<std::string> args) {
    // args is a copy, so the flag does not reach the caller's list, which some callers go on to
    // use. A failed ASSERT below returns from runOk only: the calling test carries on, and its own
    // checks must notice a missing file.
    args.push_back("--quiet");
    CliRunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Counts newline characters, so a last line without one is not counted. A message of exactly one
// finished line gives 1.
long lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// The shards K/N of scene in mode, as part files dir/partK.
std::vector<std::string> shards(const TempDir &dir, const std::string &scene,
                                const std::vector<std::string> &mode, int n,
                                const std::string &prefix = "part") {
    // The result keeps shard order: parts[k] is shard k of n, which the tests rely on when they
    // pick a part by index. The files stay in dir until the caller removes them, and a second set
    // in the same folder needs another prefix or it overwrites the first.
    std::vector<std::string> parts;
    for (int k = 0; k < n; k++) {
        std::string part = dir / (prefix + std::to_string(k));
        // K counts from 0, so for n = 4 the runs get 0/4, 1/4, 2/4 and 3/4. Shard K takes the rows
        // K, K + N, K + 2N and so on: of 24 rows, 1/4 has 1, 5, 9, 13, 17 and 21.
        std::vector<std::string> args{scene, "--shard", std::to_string(k) + "/" + std::to_string(n),
                                      "-o", part};
        args.insert(args.end(), mode.begin(), mode.end());
        runOk(args);
        parts.push_back(part);
    }
    return parts;
}

// Renders the scene in a single run and returns the bytes of the file, the reference that merged
// or resumed pictures are held against. The file itself stays in dir under name, so directory
// listings made later include it.
std::string onePicture(const TempDir &dir, const std::string &scene,
                       const std::vector<std::string> &mode, const std::string &name) {
    std::vector<std::string> args{scene, "-o", dir / name};
    args.insert(args.end(), mode.begin(), mode.end());
    runOk(args);
    return cliReadFile(dir / name);
}

// Uses EXPECT because an ASSERT cannot return from a function that has a value to give back. After
// a failed read the caller still receives a part, in whatever state the reader left it.
ImgPart readPart(const std::string &path) {
    ImgPart part;
    std::string why;
    EXPECT_EQ(imgReadPart(path.c_str(), &part, &why), 1) << path << ": " << why;
    return part;
}

// The counts cover the edges of the split: 1 is a single part with the whole picture, 5 and 7 do
// not divide 24 rows evenly, and 24 shards of the 24-row textured scene leave one row in each
// part.
TEST(FarmCli, ShardsMergeToTheOneProcessPicture) {
    struct Case {
        std::string scene;
        std::vector<std::string> mode;
        std::vector<int> counts;
    } cases[] = {
        {SCENES + "textured.rt4", {}, {1, 2, 5}},
        {SCENES + "textured.rt4", {"--distributed"}, {3, 24}},
        {FARM + "pictures.rt4", {"--gi"}, {2, 7}},
        {SCENES + "gi.rt4", {"--gi", "--distributed"}, {4}},
        {SCENES + "gi.rt4", {"--gi", "--threads", "1"}, {3}},
        // Gathers that nest: each shard walks the rows before its own.
        {FARM + "mirror.rt4", {"--gi"}, {2, 3}},
        {FARM + "mirror.rt4", {"--gi", "--threads", "1"}, {2}},
    };
    // One folder serves all the cases. one.tga is overwritten by each case, while parts and merged
    // pictures are removed after each count, which is what lets the listing at the end expect a
    // single name.
    TempDir dir;
    for (const Case &c : cases) {
        std::string want = onePicture(dir, c.scene, c.mode, "one.tga");
        // A TGA header takes 18 bytes, so a longer file holds some pixels. Without this, two empty
        // reads would compare equal below and the test would pass on nothing.
        ASSERT_GT(want.size(), 18u);
        for (int n : c.counts) {
            SCOPED_TRACE(c.scene + " " + (c.mode.empty() ? "" : c.mode[0]) + " in " +
                         std::to_string(n));
            std::vector<std::string> parts = shards(dir, c.scene, c.mode, n);
            std::reverse(parts.begin(), parts.end()); // any order
            std::vector<std::string> args{"--merge", "-o", dir / "merged.tga"};
            args.insert(args.end(), parts.begin(), parts.end());
            // Run without --quiet, unlike the shards, because the one-line report on standard
            // error is itself checked below.
            CliRunResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(std::to_string(n) + " partes juntadas"), std::string::npos);
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary
            // pictures, as EXPECT_EQ would.
            EXPECT_TRUE(cliReadFile(dir / "merged.tga") == want);
            for (const std::string &p : parts)
                unlink(p.c_str());
            // Removed before the next count, so that a merge which wrote nothing could not pass on
            // the picture of the merge before it.
            unlink((dir / "merged.tga").c_str());
        }
    }
    // Only the pictures are left: no temporary file of the parts or the merge.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"one.tga"}));
}

TEST(FarmCli, MergeToPngAndCheckOnly) {
    TempDir dir;
    std::vector<std::string> parts = shards(dir, SCENES + "basic.rt4", {}, 2);
    // With --check the merge needs no -o. It reports on standard output, and the listing that
    // follows shows the folder still holds just the two parts.
    CliRunResult check = run({"--merge", "--check", parts[0], parts[1]});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "2 partes conferem: 32 x 24, simples, todas as 24 linhas\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"part0", "part1"}));
    runOk({"--merge", "-o", dir / "out.png", parts[0], parts[1]});
    // The eight bytes are the signature that opens a PNG file. The merge gets no other hint of the
    // format than the .png in the output name.
    EXPECT_EQ(cliReadFile(dir / "out.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Parts of two builds that trace alike (the same trace identity, other versions) make one
// picture; the version is told, not compared.
TEST(FarmCli, PartsOfBuildsThatTraceAlikeMerge) {
    TempDir dir;
    std::string want = onePicture(dir, SCENES + "textured.rt4", {}, "one.tga");
    std::vector<std::string> parts = shards(dir, SCENES + "textured.rt4", {}, 3);
    // The part is read, changed and written back through the library instead of patched in place,
    // since a patched byte would be refused for its checksum before the version came into play.
    ImgPart other = readPart(parts[1]);
    ASSERT_EQ(other.traceIdentity, RAY_TRACE_IDENTITY);
    ASSERT_EQ(other.version, BREVAN_VERSION);
    other.version = "0.0.1-an-older-build";
    ASSERT_EQ(imgWritePart(parts[1].c_str(), &other), 1);
    runOk({"--merge", "-o", dir / "merged.tga", parts[0], parts[1], parts[2]});
    EXPECT_TRUE(cliReadFile(dir / "merged.tga") == want);
    CliRunResult info = run({"--info", parts[1]});
    EXPECT_NE(info.out.find("tracada com a identidade do tracado " +
                            std::to_string(RAY_TRACE_IDENTITY) +
                            " (brevan-render 0.0.1-an-older-build)\n"),
              std::string::npos)
        << info.out;
}

TEST(FarmCli, PartInfo) {
    TempDir dir;
    // With 24 rows in four shards, part 1 holds 24 / 4 = 6 rows, the numbers expected below. The
    // sha256 lines are matched up to the digest only, so editing the scene files does not break
    // the test.
    std::vector<std::string> parts = shards(dir, SCENES + "textured.rt4", {"--distributed"}, 4);
    CliRunResult r = run({"--info", parts[1]});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line :
         {": parte terminada, formato versao 2, soma de verificacao confere\n",
          THIS_TRACE_LINE.c_str(), "imagem: 32 x 24, distribuido\n",
          "parte 1 de 4 (linhas 1, 5, 9, ...)\n", "linhas: 6 (1, 5, 9, 13, 17, 21)\n",
          "feita de 4 arquivos:\n", "textured.rt4: sha256 ", "checker8.tga: sha256 "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
}

TEST(FarmCli, ShardRefusals) {
    TempDir dir;
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"places that are not there",
         {SCENES + "textured.rt4", "--shard", "0/2", "-o", dir / "p", "--gi", "--places",
          dir / "none"},
         1,
         "brevan-render: lugares " + dir / "none" + " recusados: arquivo nao encontrado\n"},
        {"--walk without -o",
         {SCENES + "basic.rt4", "--walk", "--gi"},
         2,
         "brevan-render: --walk pede uma cena e -o LUGARES\n"},
        {"--walk with a shard",
         {SCENES + "basic.rt4", "--walk", "--gi", "-o", dir / "p", "--shard", "0/2"},
         2,
         "brevan-render: --walk nao vai com --merge, --info, --shard, --checkpoint nem --places\n"},
        {"more shards than rows",
         {SCENES + "basic.rt4", "--shard", "3/25", "-o", dir / "p"},
         1,
         "brevan-render: --shard 3/25: a imagem tem so 24 linhas, no maximo 24 partes\n"},
        {"checkpoint in a missing folder",
         {SCENES + "basic.rt4", "-o", dir / "p.tga", "--checkpoint", dir / "no/such/ckpt"},
         1,
         "brevan-render: nao foi possivel gravar o checkpoint " + dir / "no/such/ckpt" +
             ": a pasta nao existe\n"},
        {"K = N",
         {SCENES + "basic.rt4", "--shard", "2/2", "-o", dir / "p"},
         2,
         "brevan-render: valor invalido para --shard: 2/2\n"},
        {"N = 0",
         {SCENES + "basic.rt4", "--shard", "0/0", "-o", dir / "p"},
         2,
         "brevan-render: valor invalido para --shard: 0/0\n"},
        {"not numbers",
         {SCENES + "basic.rt4", "--shard", "a/b", "-o", dir / "p"},
         2,
         "brevan-render: valor invalido para --shard: a/b\n"},
        {"negative",
         {SCENES + "basic.rt4", "--shard", "-1/2", "-o", dir / "p"},
         2,
         "brevan-render: valor invalido para --shard: -1/2\n"},
        {"no -o",
         {SCENES + "basic.rt4", "--shard", "0/2"},
         2,
         "brevan-render: --shard pede -o PARTE\n"},
        {"--check without --shard",
         {SCENES + "basic.rt4", "--check"},
         2,
         "brevan-render: --check so vale com --shard ou --merge\n"},
        {"merge without output",
         {"--merge", dir / "p"},
         2,
         "brevan-render: --merge pede -o SAIDA (ou --check)\n"},
        {"merge without parts",
         {"--merge", "-o", dir / "x.tga"},
         2,
         "brevan-render: --merge sem partes\n"},
    };
    // The two statuses mean different things here. Status 2 is a command line that makes no sense,
    // and the usage text follows the message, so only the start is compared. Status 1 is a
    // well-formed request that could not be met, and the message must be the whole of standard
    // error.
    for (const Case &c : cases) {
        CliRunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 1)
            EXPECT_EQ(r.err, c.message) << c.what;
        else
            EXPECT_EQ(r.err.rfind(c.message + "Uso: brevan-render ", 0), 0u)
                << c.what << ": " << r.err;
    }
    // Checked once after all the cases: none of the refused runs may leave a part, a picture or a
    // temporary file. It also makes sure the --check runs below start from an empty folder.
    EXPECT_TRUE(dir.list().empty());
    // --check says whether the shards can start, without tracing.
    CliRunResult ok = run({SCENES + "basic.rt4", "--shard", "1/4", "-o", dir / "p", "--check"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // A scene with a mirror, too, with the gather.
    CliRunResult mirror =
        run({SCENES + "textured.rt4", "--shard", "1/4", "-o", dir / "p", "--check", "--gi"});
    EXPECT_EQ(mirror.status, 0) << mirror.err;
    EXPECT_TRUE(dir.list().empty());
}

// The walk's places file serves every shard, and the shards then merge into the one-process
// picture; a places file edited, cut short, or made for another mode, size or scene is refused
// in one line, with no part written.
TEST(FarmCli, PlacesFromTheWalkServeTheShards) {
    // The folder collects the walk's file, the parts and the damaged copies. The places left after
    // the loop are those of its last mode, and the refusals below are derived from them.
    TempDir dir;
    const std::string scene = FARM + "mirror.rt4";
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{"--gi"}, std::vector<std::string>{"--gi", "--threads", "1"}}) {
        std::string want = onePicture(dir, scene, mode, "one.tga");
        // The walk runs with the same mode as the shards it will serve, since places found in one
        // mode are refused in another, as the distributed case below shows.
        std::vector<std::string> walk{scene, "--walk", "-o", dir / "places"};
        walk.insert(walk.end(), mode.begin(), mode.end());
        runOk(walk);
        // Putting --places among the mode arguments lets shards() pass it to each run unchanged.
        // The wanted picture was made without it, so equality shows that the places alter no
        // pixel.
        std::vector<std::string> withPlaces = mode;
        withPlaces.push_back("--places");
        withPlaces.push_back(dir / "places");
        for (int n : {2, 3}) {
            std::vector<std::string> parts = shards(dir, scene, withPlaces, n);
            std::vector<std::string> args{"--merge", "-o", dir / "merged.tga"};
            args.insert(args.end(), parts.begin(), parts.end());
            runOk(args);
            EXPECT_TRUE(cliReadFile(dir / "merged.tga") == want) << n;
            for (const std::string &p : parts)
                unlink(p.c_str());
        }
    }
    // Refusals.
    std::string good = cliReadFile(dir / "places");
    std::string edited = good;
    // Flips the lowest bit of a single byte. The length stays right, so nothing but the checksum
    // can tell.
    edited[40] ^= 1;
    writeFile(dir / "edited", edited);
    // Loses the last 9 bytes. Unlike a truncated part, whose refusal gives both lengths, a
    // shortened places file is reported with the same checksum message as an edited one.
    writeFile(dir / "short", good.substr(0, good.size() - 9));
    runOk({scene, "--walk", "--gi", "--distributed", "-o", dir / "distributed"});
    runOk({SCENES + "gi.rt4", "--walk", "--gi", "-o", dir / "other"});
    // The scene's bytes under a second name, walked on their own. These places must be accepted
    // for the original scene at the end of the test: a scene is recognized by its content, not by
    // its path.
    std::string bigger = dir / "bigger.rt4";
    writeFile(bigger, cliReadFile(scene));
    runOk({bigger, "--walk", "--gi", "-o", dir / "copy"});
    // Places of a build that traces otherwise: read back, given another identity, written.
    ImgPlaces foreign;
    std::string why;
    ASSERT_TRUE(imgReadPlaces((dir / "places").c_str(), &foreign, &why)) << why;
    EXPECT_EQ(foreign.traceIdentity, RAY_TRACE_IDENTITY);
    // Any value but this build's own will do; adding 1 guarantees a difference whatever the
    // current identity is. The version is changed too, so that the message can be checked to tell
    // both.
    foreign.traceIdentity = RAY_TRACE_IDENTITY + 1;
    foreign.version = "9.0-other";
    ASSERT_TRUE(imgWritePlaces((dir / "foreign").c_str(), &foreign));
    struct Case {
        const char *file;
        std::string why;
    } cases[] = {
        {"edited", "corrompido ou editado: a soma de verificacao nao confere"},
        {"short", "corrompido ou editado: a soma de verificacao nao confere"},
        {"distributed", "sao de outro modo (distribuido + iluminacao global, aqui simples + "
                        "iluminacao global)"},
        {"other", "sao de outra cena (difere: " + scene + ")"},
        {"one.tga", "nao e um arquivo de lugares"},
        {"foreign", "foram achados com a identidade do tracado " +
                        std::to_string(RAY_TRACE_IDENTITY + 1) +
                        " (brevan-render 9.0-other), aqui a identidade do tracado " +
                        std::to_string(RAY_TRACE_IDENTITY) + " (brevan-render " BREVAN_VERSION ")"},
    };
    for (const Case &c : cases) {
        // The places are the only thing wrong in these commands, so the message has to come from
        // them. The output name is the same in each case, and its absence is checked after each
        // run.
        CliRunResult r = run({scene, "--gi", "--shard", "0/2", "--places", dir / c.file, "-o",
                              dir / "refused.part"});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "brevan-render: lugares " + dir / c.file + " recusados: " + c.why + "\n");
        EXPECT_FALSE(exists(dir / "refused.part"));
    }
    // The same bytes under another name are the same scene.
    CliRunResult same = run(
        {scene, "--gi", "--shard", "0/2", "--places", dir / "copy", "-o", dir / "p0", "--quiet"});
    EXPECT_EQ(same.status, 0) << same.err;
}

TEST(FarmCli, EveryBadSetOfPartsIsRefusedInOneLineWithoutOutput) {
    TempDir dir;
    // All the sets share one folder, so each gets its own prefix. textured.rt4 is cut in 4, 3 and
    // 6 to allow sets whose rows overlap or leave gaps in ways that a single cut cannot give.
    std::vector<std::string> plain = shards(dir, SCENES + "textured.rt4", {}, 4, "plain");
    std::vector<std::string> distributed =
        shards(dir, SCENES + "textured.rt4", {"--distributed"}, 2, "distributed");
    std::vector<std::string> basic = shards(dir, SCENES + "basic.rt4", {}, 2, "basic");
    std::vector<std::string> thirds = shards(dir, SCENES + "textured.rt4", {}, 3, "third");
    std::vector<std::string> sixths = shards(dir, SCENES + "textured.rt4", {}, 6, "sixth");
    const std::string good = cliReadFile(plain[1]);

    // A part of another size from the same scene files: made by hand, consistent.
    ImgPart wide = readPart(plain[1]);
    // The pixels must shrink along with the width to keep the part well formed: 6 rows of 16
    // pixels with 3 values each make 288 values. Otherwise the part could be refused for its own
    // shape and not for differing from the first one.
    wide.width = 16;
    wide.pixels.resize((size_t)imgPartRowCount(&wide) * 16 * 3);
    ASSERT_EQ(imgWritePart((dir / "wide").c_str(), &wide), 1);
    // A checkpoint of the same render.
    ImgPart checkpoint = readPart(plain[1]);
    // Same rows and pixels, with only the kind changed. Used with the other three parts, it would
    // complete the picture, so the kind is the one reason left to refuse it.
    checkpoint.kind = IMG_PART_CHECKPOINT;
    ASSERT_EQ(imgWritePart((dir / "checkpoint").c_str(), &checkpoint), 1);
    writeFile(dir / "truncated", good.substr(0, good.size() - 100));
    std::string flipped = good;
    // One bit changes near the end and the length stays the same, which separates this case from
    // the truncated one.
    flipped[good.size() - 60] ^= 0x04;
    writeFile(dir / "corrupted", flipped);
    std::string edited = good;
    edited[28] = 2; // the shard index, by hand
    writeFile(dir / "edited", edited);
    std::string newer = good, older = good;
    // Byte 8 holds the format version, 2 in the parts made here. Both neighbours are tried.
    // partResealed goes over the changed bytes so that the case is about the version and not about
    // an edit like the one above.
    newer[8] = 3;
    writeFile(dir / "newer", partResealed(newer));
    older[8] = 1;
    writeFile(dir / "older", partResealed(older));
    // A part of a build that traces otherwise.
    ImgPart otherTrace = readPart(plain[1]);
    // A different identity is refused while a different version alone is not, as the test of
    // builds that trace alike shows. The version is set here to check that the message names it.
    otherTrace.traceIdentity = RAY_TRACE_IDENTITY + 1;
    otherTrace.version = "9.0-other";
    ASSERT_EQ(imgWritePart((dir / "othertrace").c_str(), &otherTrace), 1);
    std::string tga = cliReadFile(SCENES + "basic.tga");
    writeFile(dir / "picture.tga", tga);

    // The row numbers follow from the cuts. Thirds 0 and 1 leave rows 2, 5, 8, 11, 14, 17, 20 and
    // 23; sixth 2 brings 2, 8, 14 and 20, so 5, 11, 17 and 23 are missing. Sixth 3 has 3, 9, 15
    // and 21, all of them already in third 0, and the message names the first, row 3.
    struct Case {
        const char *what;
        std::vector<std::string> parts;
        std::string message; // the whole line
    } cases[] = {
        {"another scene",
         {plain[0], basic[1]},
         "parte " + basic[1] + " recusada: e de outra cena que " + plain[0] +
             " (difere: " + SCENES + "basic.rt4)"},
        {"another mode",
         {plain[0], distributed[1]},
         "parte " + distributed[1] + " recusada: foi tracada em modo distribuido, " + plain[0] +
             " em modo simples"},
        {"another size",
         {plain[0], dir / "wide"},
         "parte " + dir / "wide" + " recusada: tem 16 x 24 pixels, " + plain[0] + " 32 x 24"},
        {"a missing shard",
         {plain[0], plain[2], plain[3]},
         "falta a parte 1 de 4 (6 linhas: 1, 5, 9, 13, 17, 21)"},
        {"two missing shards",
         {plain[3], plain[1]},
         "faltam as partes 0, 2 de 4 (12 linhas: 0, 2, 4, 6, 8, 10, ... 22)"},
        {"missing rows of parts cut differently",
         {thirds[0], thirds[1], sixths[2]},
         "faltam 4 linhas: 5, 11, 17, 23"},
        {"a row in two parts",
         {thirds[0], thirds[1], thirds[2], sixths[3]},
         "a linha 3 esta em duas partes: " + thirds[0] + " e " + sixths[3]},
        {"the same part twice",
         {plain[0], plain[1], plain[1], plain[2], plain[3]},
         "a linha 1 esta em duas partes: " + plain[1] + " e " + plain[1]},
        {"truncated",
         {plain[0], dir / "truncated"},
         "parte " + dir / "truncated" + " recusada: truncado: tem " +
             std::to_string(good.size() - 100) + " bytes, o cabecalho pede " +
             std::to_string(good.size())},
        {"corrupted",
         {dir / "corrupted", plain[0]},
         "parte " + dir / "corrupted" +
             " recusada: corrompido ou editado: a soma de verificacao nao confere"},
        {"edited by hand",
         {plain[0], dir / "edited"},
         "parte " + dir / "edited" +
             " recusada: corrompido ou editado: a soma de verificacao nao confere"},
        {"an unknown version",
         {plain[0], dir / "newer"},
         "parte " + dir / "newer" +
             " recusada: versao 3 do formato, que este brevan-render nao conhece (le a versao "
             "2)"},
        {"an older version",
         {plain[0], dir / "older"},
         "parte " + dir / "older" +
             " recusada: versao 1 do formato, que este brevan-render nao conhece (le a versao "
             "2)"},
        {"another trace identity",
         {plain[0], dir / "othertrace", plain[2], plain[3]},
         "parte " + dir / "othertrace" + " recusada: foi tracada com a identidade do tracado " +
             std::to_string(RAY_TRACE_IDENTITY + 1) + " (brevan-render 9.0-other), " + plain[0] +
             " com a identidade do tracado " + std::to_string(RAY_TRACE_IDENTITY) +
             " (brevan-render " BREVAN_VERSION ")"},
        {"a checkpoint",
         {plain[0], dir / "checkpoint", plain[2], plain[3]},
         "parte " + dir / "checkpoint" +
             " recusada: e o checkpoint de um trace interrompido, nao uma parte terminada"},
        {"a picture",
         {dir / "picture.tga"},
         "parte " + dir / "picture.tga" + " recusada: nao e um arquivo de parte do brevan-render"},
        {"a missing file",
         {plain[0], dir / "nothing"},
         "parte " + dir / "nothing" + " recusada: arquivo nao encontrado"},
    };
    // Taken after the last fixture is written and before the first merge. A file added above this
    // line is part of the baseline; one added below it would fail each comparison.
    std::vector<std::string> before = dir.list();
    for (const Case &c : cases) {
        // Both picture formats are tried, since a refusal has to come before either kind of output
        // is opened.
        for (const char *out : {"out.tga", "out.png"}) {
            std::vector<std::string> args{"--merge", "-o", dir / out};
            args.insert(args.end(), c.parts.begin(), c.parts.end());
            CliRunResult r = run(args);
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_EQ(r.err, "brevan-render: " + c.message + "\n") << c.what;
            EXPECT_EQ(r.out, "");
        }
        // No output, no temporary file: the folder is as it was.
        EXPECT_EQ(dir.list(), before) << c.what;
    }
    // An earlier picture under the output name stays as it was.
    writeFile(dir / "out.tga", "earlier");
    // One part of four cannot make the picture, so this merge fails, and the failure must not have
    // opened or truncated the file that already has the output's name.
    EXPECT_EQ(run({"--merge", "-o", dir / "out.tga", plain[0]}).status, 1);
    EXPECT_EQ(cliReadFile(dir / "out.tga"), "earlier");
}

// ---------------------------------------------------------------- checkpoints

// A scene of the example folder at another size, written into dir beside copies of its
// pictures.
std::string sceneAtSize(const TempDir &dir, const std::string &from, int width, int height) {
    // Returns the path of the new scene. Its name carries the width only, so two heights at the
    // same width in one folder would overwrite each other.
    std::string out = cliWithCameraSize(cliReadFile(from), width, height);
    std::string name = dir / ("scene-" + std::to_string(width) + ".rt4");
    writeFile(name, out);
    // The copy puts the pictures next to the rewritten scene, which no longer sits in its own
    // folder. The paths are quoted but the *.tga is left outside the quotes, because the shell has
    // to expand it.
    std::system(("cp " + cliQuote(SOURCE) + "/scenes/*.tga " + cliQuote(dir.path)).c_str());
    return name;
}

// Interrupted by each signal at a random row once the checkpoint holds it, then resumed
// with the same arguments: the uninterrupted picture, and the rows saved are not traced
// again.
void interruptAndResume(const std::string &what, const std::string &scene, int height,
                        const std::vector<std::string> &mode) {
    // The one folder is reused for the three signals. This works because each round ends with the
    // checkpoint and the picture gone, so the next one starts from nothing.
    TempDir dir;
    std::string want = onePicture(dir, scene, mode, "one.tga");
    std::random_device device;
    // Seeded anew on each run, so the interrupted row varies between runs. The trace message below
    // records the signal and the row, which is what a failure needs to be understood.
    std::mt19937 random(device());
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        // Gives 1 to height / 4: up to row 240 for 960 rows, up to 6 for 24. At least 1 makes the
        // wait need a saved row, and staying in the first quarter leaves most of the picture to
        // trace when the signal comes. The height must be at least 4, or the remainder is taken by
        // zero.
        int row = 1 + (int)(random() % (unsigned)(height / 4));
        SCOPED_TRACE(what + ", signal " + std::to_string(sig) + " once row " + std::to_string(row) +
                     " is saved");
        std::string out = dir / "out.tga", checkpoint = dir / "progress";
        // The very short interval makes the checkpoint follow the trace closely, so the wait below
        // can catch it soon after the wanted row. The mode is added after these, and the same list
        // is used again for the resume.
        std::vector<std::string> args{
            scene, "-o", out, "--checkpoint", checkpoint, "--checkpoint-every", "0.02"};
        args.insert(args.end(), mode.begin(), mode.end());
        pid_t pid = cliStartRender(dir, args);
        ASSERT_GT(pid, 0);
        // A limit for a run that hangs or never saves. When it passes, the loop just ends: the
        // process is still signalled and reaped, and the test then fails because fewer rows than
        // wanted were saved.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (partCheckpointRows(checkpoint) < row &&
               std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns at once, with 0 while the child is running. Getting the pid back
            // means it ended on its own and has now been reaped, so the function must leave here,
            // before kill is given a pid that is no longer its child.
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                FAIL() << "it ended before row " << row
                       << " was saved: " << cliReadFile(dir / "run.err");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        // This wait blocks until the process is gone. Only then are its messages complete and the
        // checkpoint's row count final.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::string err = cliReadFile(dir / "run.err");
        // Can be larger than row, as tracing goes on between the last poll and the signal. The
        // checks below therefore use this count and not the one that was waited for.
        int saved = partCheckpointRows(checkpoint);
        // SIGKILL cannot be caught, so there is no message and no exit status to check. What is
        // left is the checkpoint as last written, and it has to be readable all the same.
        if (sig == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << err;
            // The usual shell convention for a death by signal: 130 for SIGINT, which is 2, and
            // 143 for SIGTERM, which is 15. The process exits by itself with that status, hence
            // WIFEXITED above.
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
            EXPECT_EQ(err, "brevan-render: interrompido por " + name + ": " +
                               std::to_string(saved) + " de " + std::to_string(height) +
                               " linhas guardadas em " + checkpoint +
                               "; o mesmo comando continua dali\n");
        }
        ASSERT_GE(saved, row);
        // Had all the rows been saved, the resume would have nothing to trace and the comparison
        // would prove little.
        ASSERT_LT(saved, height) << "it was not interrupted";
        EXPECT_FALSE(exists(out));

        // Appended after the mode, so a mode that already has --threads now gives it twice and the
        // later value is meant to count. The checkpoint must be accepted although the number of
        // threads may differ from the interrupted run's.
        args.push_back("--threads");
        args.push_back("2");
        CliRunResult resumed = run(args);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        // The two counts add up to the height. With 7 of 24 rows saved the message must have (17
        // tracadas, 7 do checkpoint), which shows that the saved rows were taken over.
        EXPECT_NE(resumed.err.find("(" + std::to_string(height - saved) + " tracadas, " +
                                   std::to_string(saved) + " do checkpoint)"),
                  std::string::npos)
            << resumed.err;
        EXPECT_TRUE(cliReadFile(out) == want);
        // The checkpoint's work is in the picture now.
        EXPECT_FALSE(exists(checkpoint));
        // Removed so that in the next round a picture under this name could only come from the
        // interrupted run, which must not leave one.
        unlink(out.c_str());
    }
}

TEST(FarmCheckpoint, PlainInterruptedBySignalsResumesToTheSamePicture) {
    TempDir scenes;
    // The height given here must equal the one written into the scene, as the row counts in the
    // messages are checked against it. The size also sets how long the trace lasts: if it ends
    // before the signal, the test fails. The distributed test below uses a ninth of the pixels.
    interruptAndResume("plain", sceneAtSize(scenes, SOURCE + "/scenes/showcase.rt4", 1200, 960),
                       960, {"--threads", "2"});
}

TEST(FarmCheckpoint, DistributedInterruptedBySignalsResumesToTheSamePicture) {
    TempDir scenes;
    interruptAndResume("distributed",
                       sceneAtSize(scenes, SOURCE + "/scenes/showcase.rt4", 400, 320), 320,
                       {"--distributed", "--threads", "2"});
}

TEST(FarmCheckpoint, GlobalIlluminationWithAMirrorResumesToTheSamePicture) {
    TempDir scenes;
    // With 24 rows the signal comes once 1 to 6 of them are saved.
    interruptAndResume("gi with a mirror", sceneAtSize(scenes, FARM + "mirror.rt4", 32, 24), 24,
                       {"--gi"});
    // Traced in order on one thread, resumed on two (placed by the walk from the saved row).
    interruptAndResume("gi with a mirror, in order",
                       sceneAtSize(scenes, FARM + "mirror.rt4", 32, 24), 24,
                       {"--gi", "--threads", "1"});
}

TEST(FarmCheckpoint, ShardsCheckpointTooAndAFinishedCheckpointIsUsedWhole) {
    TempDir dir;
    std::string scene = SCENES + "textured.rt4";
    std::vector<std::string> parts = shards(dir, scene, {"--distributed"}, 3);
    // A checkpoint of shard 1 holding half its rows, as a run interrupted there leaves it.
    ImgPart part = readPart(parts[1]);
    // The rows array has a flag for each row of the image, while pixels holds only the flagged
    // rows, packed one after another. Both must be changed together for the file to stay
    // consistent.
    ImgPart half = part;
    half.kind = IMG_PART_CHECKPOINT;
    half.pixels.clear();
    int kept = 0;
    // Shard 1 of 3 has the rows 1, 4, 7, 10, 13, 16, 19 and 22. The first four stay flagged and
    // the later ones are cleared, so the checkpoint says that 1, 4, 7 and 10 are done.
    for (int y = 0; y < half.height; y++)
        if (half.rows[(size_t)y] && kept < 4)
            kept++;
        else
            half.rows[(size_t)y] = 0;
    // Its pixels are marked, so that a resume that traced them again would show.
    half.pixels.assign(4 * 32 * 3, 0x42);
    ASSERT_EQ(imgWritePart((dir / "progress").c_str(), &half), 1);
    ImgPart want = part;
    // Pixels are packed in row order, so the four saved rows are the first 4 * 32 * 3 = 384 values
    // of the finished part. The expected result is the true part with those values replaced by the
    // mark and the other four rows as traced.
    std::fill(want.pixels.begin(), want.pixels.begin() + 4 * 32 * 3, 0x42);
    CliRunResult r = run({scene, "--shard", "1/3", "-o", dir / "again", "--distributed",
                          "--checkpoint", dir / "progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("parte 1 de 3, 32 x 24, distribuido, 8 linhas (4 tracadas, 4 do "
                         "checkpoint)"),
              std::string::npos)
        << r.err;
    ImgPart again = readPart(dir / "again");
    EXPECT_TRUE(again.rows == want.rows && again.pixels == want.pixels);
    // The finished part has taken over the checkpoint's rows, so the file is removed. This also
    // leaves the name free for the complete checkpoint written next.
    EXPECT_FALSE(exists(dir / "progress"));
    // A checkpoint that already holds every row: the part is written without tracing.
    ImgPart whole = part;
    whole.kind = IMG_PART_CHECKPOINT;
    ASSERT_EQ(imgWritePart((dir / "progress").c_str(), &whole), 1);
    r = run({scene, "--shard", "1/3", "-o", dir / "again", "--distributed", "--checkpoint",
             dir / "progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(0 tracadas, 8 do checkpoint)"), std::string::npos) << r.err;
    // Here the pixels are the real ones, so the files can be compared byte for byte: a part
    // written from a checkpoint does not differ from one traced in a single run.
    EXPECT_TRUE(cliReadFile(dir / "again") == cliReadFile(parts[1]));
}

TEST(FarmCheckpoint, ACheckpointOfAnotherRenderIsRefusedAndKept) {
    TempDir dir;
    std::string textured = SCENES + "textured.rt4";
    std::vector<std::string> parts = shards(dir, textured, {}, 2);
    // Shard 0 of 2 of the plain textured scene is the base of the checkpoints below. Each variant
    // changes one property, so that each refusal has a single cause.
    ImgPart part = readPart(parts[0]);
    part.kind = IMG_PART_CHECKPOINT;
    ASSERT_EQ(imgWritePart((dir / "shard0").c_str(), &part), 1);
    ImgPart wide = part;
    wide.width = 16;
    wide.pixels.resize((size_t)imgPartRowCount(&wide) * 16 * 3);
    ASSERT_EQ(imgWritePart((dir / "wide").c_str(), &wide), 1);
    ImgPart inOrder = part;
    // A checkpoint with no rows yet: 24 cleared flags and no pixels, which agree with each other.
    // What sets it apart is that it says the trace ran in order with one generator state carried
    // along, which does not fit the run that is asked to resume it.
    inOrder.rows.assign(24, 0);
    inOrder.pixels.clear();
    inOrder.inOrder = 1;
    inOrder.nextState = 1;
    ASSERT_EQ(imgWritePart((dir / "inorder").c_str(), &inOrder), 1);
    ImgPart otherTrace = part;
    otherTrace.traceIdentity = RAY_TRACE_IDENTITY + 1;
    otherTrace.version = "9.0-other";
    ASSERT_EQ(imgWritePart((dir / "othertrace").c_str(), &otherTrace), 1);
    std::string broken = cliReadFile(dir / "shard0");
    // One flipped bit with the length unchanged, so it is the checksum that has to catch it.
    broken[50] ^= 1;
    writeFile(dir / "broken", broken);
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string checkpoint, reason;
    } cases[] = {
        {"another scene",
         {SCENES + "basic.rt4", "--shard", "0/2"},
         "shard0",
         "e de outra cena (difere: " + SCENES + "basic.rt4)"},
        {"another mode",
         {textured, "--shard", "0/2", "--distributed"},
         "shard0",
         "e de outro modo (simples, aqui distribuido)"},
        {"another shard",
         {textured, "--shard", "1/2"},
         "shard0",
         "e de outra parte (0/2, aqui 1/2)"},
        {"the whole picture", {textured}, "shard0", "e de outra parte (0/2, aqui 0/1)"},
        {"another size",
         {textured, "--shard", "0/2"},
         "wide",
         "e de outro tamanho (16 x 24, aqui 32 x 24)"},
        {"a finished part",
         {textured, "--shard", "0/2"},
         "part0",
         "e uma parte terminada, nao um checkpoint"},
        {"another trace identity",
         {textured, "--shard", "0/2"},
         "othertrace",
         "e de outro tracado: identidade do tracado " + std::to_string(RAY_TRACE_IDENTITY + 1) +
             " (brevan-render 9.0-other), aqui identidade do tracado " +
             std::to_string(RAY_TRACE_IDENTITY) + " (brevan-render " BREVAN_VERSION ")"},
        {"the generator kept otherwise",
         {textured, "--shard", "0/2"},
         "inorder",
         "guarda o gerador de outro jeito"},
        {"corrupted",
         {textured, "--shard", "0/2"},
         "broken",
         "corrompido ou editado: a soma de verificacao nao confere"},
    };
    // Each run gets a checkpoint that already exists. Without --shard the run counts as part 0/1,
    // which is why the whole picture is refused a checkpoint of 0/2.
    for (const Case &c : cases) {
        std::string file = dir / c.checkpoint;
        // Kept to compare after the run: a refused checkpoint may hold hours of another render's
        // work, so it must be neither removed nor rewritten.
        std::string before = cliReadFile(file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir / "out.tga", "--checkpoint", file});
        CliRunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.what;
        // The corrupted file's message lacks the advice to delete it that ends the others. The
        // std::string makes the comparison go by content; two char pointers would be compared by
        // address.
        std::string want =
            c.what == std::string("corrupted")
                ? "brevan-render: checkpoint " + file + " recusado: " + c.reason + "\n"
                : "brevan-render: checkpoint " + file + " recusado: " + c.reason +
                      "; apague-o para recomecar\n";
        EXPECT_EQ(r.err, want) << c.what;
        EXPECT_EQ(cliReadFile(file), before) << c.what;
        EXPECT_FALSE(exists(dir / "out.tga")) << c.what;
    }
}

} // namespace
