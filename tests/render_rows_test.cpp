// Tests for tracing a list of rows (what shards and resumed traces do): any subset of rows,
// each from its place in the sequence, gives the whole trace's pixels for those rows, in
// every mode; a stopped list reports exactly the rows it completed; a trace whose draws
// can only go in order carries on from the state reported after its last row.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "raytrace/random.h"
#include "render/places.h"
#include "render/render.h"
#include "render/shards.h"
#include "render/span.h"
#include "tests/scene_util.h"

namespace {

std::vector<unsigned char> bytesOf(const Image *img) {
    return std::vector<unsigned char>(img->pixels,
                                      img->pixels + (size_t)3 * img->width * img->height);
}

// The whole picture as rayTraceImage makes it from the generator's first state, with the
// final state.
std::vector<unsigned char> wholeImage(const RenderRow *job, int w, int h, uint32_t *state) {
    Image *img = imgCreate(w, h);
    rayResetRandom();
    EXPECT_EQ(rayTraceImage(job, img, nullptr, nullptr), 1);
    *state = rayGlobalRandom.state;
    std::vector<unsigned char> bytes = bytesOf(img);
    imgDestroy(img);
    return bytes;
}

// The rows reported done, with the state reported after each (in order only).
struct Reported {
    std::mutex lock;
    std::vector<int> count;
    std::vector<uint32_t> stateAfter;
    int total = 0;
    int stopAfter = -1; // set stop once this many rows are reported
    std::atomic<int> *stop = nullptr;
};

void reportRow(void *context, int y, uint32_t stateAfter) {
    Reported *r = (Reported *)context;
    std::lock_guard<std::mutex> hold(r->lock);
    r->count[(size_t)y]++;
    r->stateAfter[(size_t)y] = stateAfter;
    if (++r->total == r->stopAfter && r->stop)
        r->stop->store(1);
}

struct ModeCase {
    const char *what;
    int distributed, gi;
    double reflection; // sphere 1's: a mirror makes gathers nest and draw an uneven count
    RaySequence rule;
};

const ModeCase MODES[] = {
    {"plain", 0, 0, 0.0, RAY_SEQUENCE_NONE},
    {"plain, mirror", 0, 0, 0.5, RAY_SEQUENCE_NONE},
    {"distributed", 1, 0, 0.0, RAY_SEQUENCE_JUMP},
    {"gi, fixed gathers", 0, 1, 0.0, RAY_SEQUENCE_WALK},
    {"gi distributed, fixed gathers", 1, 1, 0.0, RAY_SEQUENCE_WALK},
    {"gi, mirror", 0, 1, 0.5, RAY_SEQUENCE_ORDER},
};

TEST(RenderRows, TheRuleOfEachMode) {
    for (const ModeCase &m : MODES) {
        Scene *s = testFloorScene(4, 3, m.reflection, 1.0);
        RenderRow job{s, s->camera, s->camera->eye, m.distributed, m.gi, 1};
        EXPECT_EQ(raySequenceOf(&job), m.rule) << m.what;
        sceDestroy(s);
    }
}

TEST(RenderRows, RowStartsEndWhereTheWholeTraceEnds) {
    const int W = 9, H = 7;
    for (const ModeCase &m : MODES) {
        SCOPED_TRACE(m.what);
        Scene *s = testFloorScene(W, H, m.reflection, 1.0);
        RenderRow job{s, s->camera, s->camera->eye, m.distributed, m.gi, 1};
        uint32_t finalState = 0;
        wholeImage(&job, W, H, &finalState);
        std::vector<uint32_t> starts(H + 1, 0);
        {
            // Every rule finds the places, the nesting one by following the nested gathers.
            ASSERT_EQ(rayFindRowStarts(&job, W, H, RAY_RANDOM_START, starts.data()), 1);
            EXPECT_EQ(starts[0], RAY_RANDOM_START);
            EXPECT_EQ(starts[H], finalState);
            // Row by row, the place each row starts at is where the one before it ends.
            rayGlobalRandom.state = RAY_RANDOM_START;
            Image *img = imgCreate(W, H);
            for (int y = 0; y < H; y++) {
                EXPECT_EQ(rayGlobalRandom.state, starts[(size_t)y]) << y;
                rayTraceRow(&job, img, y, nullptr);
            }
            imgDestroy(img);
        }
        sceDestroy(s);
    }
    rayResetRandom();
}

// The places of a row's pieces, in every mode: piece k starts where the row traced in order
// on one thread is at its first pixel, and the last piece ends where the next row starts.
TEST(RenderRows, PiecesStartWhereTheRowInOrderGets) {
    const int W = 9, H = 4;
    for (const ModeCase &m : MODES) {
        SCOPED_TRACE(m.what);
        Scene *s = testFloorScene(W, H, m.reflection, 1.0);
        RenderRow job{s, s->camera, s->camera->eye, m.distributed, m.gi, 1};
        std::vector<uint32_t> rowStart(H + 1, 0);
        ASSERT_EQ(rayFindRowStarts(&job, W, H, RAY_RANDOM_START, rowStart.data()), 1);
        Image *img = imgCreate(W, H);
        for (int y = 0; y < H; y++) {
            for (int pieces : {1, 2, 4, W}) {
                SCOPED_TRACE(testing::Message() << "row " << y << ", " << pieces << " pieces");
                std::vector<uint32_t> starts((size_t)pieces + 1, 0);
                ASSERT_EQ(
                    rayFindPieceStarts(&job, W, y, pieces, rowStart[(size_t)y], starts.data()), 1);
                EXPECT_EQ(starts[0], rowStart[(size_t)y]);
                EXPECT_EQ(starts[(size_t)pieces], rowStart[(size_t)y + 1]);
                if (m.rule == RAY_SEQUENCE_NONE)
                    continue; // nothing draws: any state will do
                RayRowCover rowCover;
                rayCoverRow(nullptr, y, W, &rowCover);
                for (int k = 1; k < pieces; k++) {
                    rayGlobalRandom.state = rowStart[(size_t)y];
                    int x0 = (int)((long)W * k / pieces);
                    ASSERT_TRUE(rayTraceSpan(&job, img, y, 0, x0, nullptr, &rowCover, nullptr));
                    EXPECT_EQ(rayGlobalRandom.state, starts[(size_t)k]) << "piece " << k;
                }
            }
        }
        imgDestroy(img);
        sceDestroy(s);
    }
    rayResetRandom();
}

// Shards: every third row from its place, on one or several threads, put together in one
// image in any order of shards: the whole trace's picture.
TEST(RenderRows, InterleavedShardsMakeTheWholePicture) {
    const int W = 11, H = 8, N = 3;
    for (const ModeCase &m : MODES) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << m.what << ", " << threads << " threads");
            Scene *s = testFloorScene(W, H, m.reflection, 1.0);
            RenderRow job{s, s->camera, s->camera->eye, m.distributed, m.gi, threads};
            uint32_t finalState = 0;
            std::vector<unsigned char> whole = wholeImage(&job, W, H, &finalState);
            Image *img = imgCreate(W, H);
            std::memset(img->pixels, 0x77, (size_t)3 * W * H);
            for (int k : {2, 0, 1}) {
                std::vector<int> rows;
                for (int y = k; y < H; y += N)
                    rows.push_back(y);
                std::vector<uint32_t> starts((size_t)rows.back() + 2);
                ASSERT_EQ(
                    rayFindRowStarts(&job, W, rows.back() + 1, RAY_RANDOM_START, starts.data()), 1);
                Reported reported;
                reported.count.assign(H, 0);
                reported.stateAfter.assign(H, 0);
                rayGlobalRandom.state = 4242u;
                ASSERT_EQ(rayTraceRowList(&job, img, rows.data(), (int)rows.size(), starts.data(),
                                          reportRow, &reported),
                          1);
                // The caller's generator is not touched by a list traced from its places.
                EXPECT_EQ(rayGlobalRandom.state, 4242u);
                for (int y = 0; y < H; y++)
                    EXPECT_EQ(reported.count[(size_t)y], (y % N == k) ? 1 : 0) << y;
            }
            EXPECT_TRUE(bytesOf(img) == whole);
            imgDestroy(img);
            sceDestroy(s);
        }
    }
    rayResetRandom();
}

// In order: rows 0..k-1 and then the rest from the state reported after row k - 1, as a
// resumed trace does: the whole picture and final state.
TEST(RenderRows, InOrderCarriesOnFromTheReportedState) {
    const int W = 10, H = 6;
    Scene *s = testFloorScene(W, H, 0.5, 1.0);
    RenderRow job{s, s->camera, s->camera->eye, 0, 1, 2};
    ASSERT_EQ(raySequenceOf(&job), RAY_SEQUENCE_ORDER);
    uint32_t finalState = 0;
    std::vector<unsigned char> whole = wholeImage(&job, W, H, &finalState);
    for (int split : {0, 1, 4, H}) {
        SCOPED_TRACE(split);
        Image *img = imgCreate(W, H);
        Reported reported;
        reported.count.assign(H, 0);
        reported.stateAfter.assign(H, 0);
        std::vector<int> first, rest;
        for (int y = 0; y < H; y++)
            (y < split ? first : rest).push_back(y);
        rayResetRandom();
        ASSERT_EQ(rayTraceRowList(&job, img, first.data(), (int)first.size(), nullptr, reportRow,
                                  &reported),
                  1);
        uint32_t carried = split > 0 ? reported.stateAfter[(size_t)split - 1] : RAY_RANDOM_START;
        EXPECT_EQ(rayGlobalRandom.state, carried);
        // A fresh process: the generator elsewhere, then set to the carried state.
        rayGlobalRandom.state = 99u;
        rayGlobalRandom.state = carried;
        ASSERT_EQ(rayTraceRowList(&job, img, rest.data(), (int)rest.size(), nullptr, reportRow,
                                  &reported),
                  1);
        EXPECT_TRUE(bytesOf(img) == whole);
        EXPECT_EQ(reported.stateAfter[H - 1], finalState);
        for (int y = 0; y < H; y++)
            EXPECT_EQ(reported.count[(size_t)y], 1) << y;
        imgDestroy(img);
    }
    sceDestroy(s);
    rayResetRandom();
}

// Stopped after some rows were reported (on several threads, rows finishing in any order):
// every reported row holds the whole trace's pixels, and tracing the unreported rows then
// completes the picture, as a resumed checkpoint does.
TEST(RenderRows, StoppedListReportsExactlyItsCompleteRows) {
    const int W = 16, H = 10;
    for (const ModeCase &m : MODES) {
        Scene *s = testFloorScene(W, H, m.reflection, 1.0);
        std::atomic<int> stop{0};
        RenderRow job{s, s->camera, s->camera->eye, m.distributed, m.gi, 1, &stop};
        uint32_t finalState = 0;
        std::vector<unsigned char> whole = wholeImage(&job, W, H, &finalState);
        std::vector<uint32_t> starts(H + 1);
        const bool inOrder = m.rule == RAY_SEQUENCE_ORDER;
        if (!inOrder) {
            ASSERT_EQ(rayFindRowStarts(&job, W, H, RAY_RANDOM_START, starts.data()), 1);
        }
        for (int threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << m.what << ", " << threads << " threads");
            job.threads = threads;
            std::vector<int> all;
            for (int y = 0; y < H; y++)
                all.push_back(y);

            Image *img = imgCreate(W, H);
            std::memset(img->pixels, 0x33, (size_t)3 * W * H);
            Reported reported;
            reported.count.assign(H, 0);
            reported.stateAfter.assign(H, 0);
            reported.stopAfter = 4;
            reported.stop = &stop;
            rayResetRandom();
            EXPECT_EQ(rayTraceRowList(&job, img, all.data(), H, inOrder ? nullptr : starts.data(),
                                      reportRow, &reported),
                      0);
            ASSERT_GE(reported.total, 4);
            ASSERT_LT(reported.total, H);
            std::vector<unsigned char> got = bytesOf(img);
            std::vector<int> left;
            for (int y = 0; y < H; y++) {
                if (!reported.count[(size_t)y]) {
                    left.push_back(y);
                    continue;
                }
                EXPECT_EQ(reported.count[(size_t)y], 1);
                size_t row = (size_t)3 * W * y;
                EXPECT_TRUE(
                    std::equal(got.begin() + row, got.begin() + row + 3 * W, whole.begin() + row))
                    << "row " << y;
            }
            if (inOrder) {
                // The reported rows are the first ones, and the generator is right after them.
                for (int y = 0; y < reported.total; y++)
                    EXPECT_EQ(reported.count[(size_t)y], 1) << y;
                EXPECT_EQ(rayGlobalRandom.state, reported.stateAfter[reported.total - 1]);
            }
            stop = 0;
            EXPECT_EQ(rayTraceRowList(&job, img, left.data(), (int)left.size(),
                                      inOrder ? nullptr : starts.data(), nullptr, nullptr),
                      1);
            EXPECT_TRUE(bytesOf(img) == whole);
            if (inOrder) {
                EXPECT_EQ(rayGlobalRandom.state, finalState);
            }
            imgDestroy(img);
        }
        sceDestroy(s);
    }
    rayResetRandom();
}

TEST(RenderRows, AStopBeforeTheWalkEndsIsReported) {
    const int W = 8, H = 6;
    Scene *s = testFloorScene(W, H, 0.0, 1.0);
    std::atomic<int> stop{1};
    RenderRow job{s, s->camera, s->camera->eye, 0, 1, 1, &stop};
    ASSERT_EQ(raySequenceOf(&job), RAY_SEQUENCE_WALK);
    std::vector<uint32_t> starts(H + 1);
    EXPECT_EQ(rayFindRowStarts(&job, W, H, RAY_RANDOM_START, starts.data()), 0);
    stop = 0;
    EXPECT_EQ(rayFindRowStarts(&job, W, H, RAY_RANDOM_START, starts.data()), 1);
    sceDestroy(s);
}

} // namespace
