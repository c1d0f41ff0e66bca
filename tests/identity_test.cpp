// Tests of the trace identity: brevan-render's pictures of the identity's table (the example
// scenes and fixtures, small, in each mode) have the digests the table holds, and the table
// is the one recorded for the identity's number, so that no change alters a picture without
// raising the number that keeps its parts from being merged with older ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nettle/sha2.h>

#include "render/identity.h"
#include "tests/cli_util.h"

namespace {

const std::string SOURCE = BREVAN_SOURCE_DIR;

std::string hex(const unsigned char *digest) {
    std::string text;
    char two[3];
    for (int i = 0; i < SHA256_DIGEST_SIZE; i++) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

std::string sha256(const std::string &bytes) {
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), (const uint8_t *)bytes.data());
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
    return hex(digest);
}

// A table row's line in the history's digest: "scene mode WIDTHxHEIGHT sha256\n".
std::string tableLine(const RayIdentityPicture &p, const std::string &digest) {
    return std::string(p.scene) + " " + p.mode + " " + std::to_string(p.width) + "x" +
           std::to_string(p.height) + " " + digest + "\n";
}

// brevan-render's options for a mode of the table (an unknown mode makes it fail).
std::vector<std::string> modeOptions(const std::string &mode) {
    if (mode == "plain")
        return {};
    if (mode == "distributed")
        return {"--distributed"};
    if (mode == "gi")
        return {"--gi"};
    if (mode == "gi-distributed")
        return {"--gi", "--distributed"};
    return {"--unknown-mode-" + mode};
}

// The digest of brevan-render's picture of p: the scene at p's size, written beside the
// test's output and traced from the scene's own folder, where its pictures are found.
std::string traced(const CliTempDir &dir, const RayIdentityPicture &p) {
    std::string from = SOURCE + "/" + p.scene;
    std::string text = cliReadFile(from);
    if (text.empty())
        return "(scene missing)";
    std::string scene = dir / "scene.rt4", out = dir / "out.tga";
    std::FILE *f = std::fopen(scene.c_str(), "wb");
    if (!f)
        return "(cannot write the scene)";
    std::string sized = cliWithCameraSize(text, p.width, p.height);
    std::fwrite(sized.data(), 1, sized.size(), f);
    std::fclose(f);
    std::vector<std::string> args{scene, "-o", out, "--quiet"};
    for (const std::string &option : modeOptions(p.mode))
        args.push_back(option);
    std::string folder = from.substr(0, from.rfind('/'));
    CliRunResult r = cliRunRender(args, "brevan-identity", folder);
    if (r.status != 0)
        return "(brevan-render failed: " + r.err + ")";
    std::string picture = cliReadFile(out);
    std::remove(out.c_str());
    return sha256(picture);
}

TEST(TraceIdentity, PicturesHaveTheDigestsOfTheIdentitysTable) {
    CliTempDir dir("brevan-identity");
    std::string rows, changed;
    int differ = 0;
    for (const RayIdentityPicture &p : RAY_IDENTITY_PICTURES) {
        std::string digest = traced(dir, p);
        rows += "    {\"" + std::string(p.scene) + "\", \"" + p.mode + "\", " +
                std::to_string(p.width) + ", " + std::to_string(p.height) + ", \"" + digest +
                "\"},\n";
        if (digest != p.sha256) {
            differ++;
            changed += "  " + tableLine(p, digest);
        }
    }
    EXPECT_EQ(differ, 0)
        << differ << " of the identity's pictures changed:\n"
        << changed
        << "A change that alters pictures must raise RAY_TRACE_IDENTITY in render/identity.h "
           "(now "
        << RAY_TRACE_IDENTITY
        << "), put these rows into the table beside it and add the new number's line to "
           "RAY_IDENTITY_HISTORY (TheTableIsTheOneRecordedForTheNumber prints it), so that parts "
           "of this build are never merged with parts of an older one. The table's rows, as "
           "this build traces them:\n"
        << rows;
}

// The table is the one recorded for the identity's number: a table updated without a new
// number fails here.
TEST(TraceIdentity, TheTableIsTheOneRecordedForTheNumber) {
    std::string table;
    for (const RayIdentityPicture &p : RAY_IDENTITY_PICTURES)
        table += tableLine(p, p.sha256);
    std::string digest = sha256(table);
    const RayIdentityTable *recorded = nullptr;
    uint32_t previous = 0;
    for (const RayIdentityTable &h : RAY_IDENTITY_HISTORY) {
        EXPECT_GT(h.identity, previous) << "the history's numbers go up, one line each";
        previous = h.identity;
        if (h.identity == RAY_TRACE_IDENTITY)
            recorded = &h;
    }
    EXPECT_EQ(previous, RAY_TRACE_IDENTITY) << "the history's last line is the current identity";
    ASSERT_NE(recorded, nullptr) << "RAY_IDENTITY_HISTORY has no line for identity "
                                 << RAY_TRACE_IDENTITY << "; add {" << RAY_TRACE_IDENTITY << ", \""
                                 << digest << "\"} at its end";
    EXPECT_EQ(digest, recorded->sha256)
        << "the table of pictures is not the one recorded for identity " << RAY_TRACE_IDENTITY
        << ": a change that alters pictures must raise RAY_TRACE_IDENTITY in "
           "render/identity.h and add {"
        << RAY_TRACE_IDENTITY + 1 << ", \"" << digest
        << "\"} at the end of RAY_IDENTITY_HISTORY (earlier lines stay as they are)";
    for (const RayIdentityTable &h : RAY_IDENTITY_HISTORY) {
        if (&h != recorded) {
            EXPECT_NE(digest, h.sha256) << "identity " << h.identity << " had this very table";
        }
    }
}

} // namespace
