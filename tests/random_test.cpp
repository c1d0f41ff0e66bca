// Tests for the renderer's pseudo-random sequence, its jump ahead and the per-thread
// current generator.
#include <gtest/gtest.h>

#include <thread>

#include "raytrace/random.h"

namespace {

// The sequence's step, written out independently of the code under test.
uint32_t referenceStep(uint32_t s) { return (uint32_t)(((uint64_t)s * 214013u + 2531011u)); }

TEST(Random, FirstDrawsFromTheStartState) {
    rayResetRandom();
    // Worked out by hand from state 1: 1 * 214013 + 2531011 = 2745024, bits 16..30 = 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected)
        EXPECT_EQ(rayRand(), e);
    rayResetRandom();
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    EXPECT_EQ(rayRand(), 41);
    rayResetRandom();
}

TEST(Random, DrawsAreBits16To30OfTheNewState) {
    rayResetRandom();
    uint32_t s = 1;
    for (int i = 0; i < 100000; i++) {
        s = referenceStep(s);
        int r = rayRand();
        ASSERT_EQ(r, (int)((s >> 16) & 0x7fff)) << "draw " << i;
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
    EXPECT_EQ(rayGlobalRandom.state, s);
    rayResetRandom();
}

TEST(Random, JumpEqualsSingleSteps) {
    const uint32_t starts[] = {1u, 0u, 0xffffffffu, 123456789u};
    const uint64_t counts[] = {0, 1, 2, 3, 31, 32, 33, 1000, 32 * 500 + 7, 65536};
    for (uint32_t start : starts) {
        uint32_t s = start;
        uint64_t done = 0;
        for (uint64_t n : counts) {
            while (done < n) {
                s = referenceStep(s);
                done++;
            }
            EXPECT_EQ(rayRandomJump(start, n), s) << "start " << start << ", n " << n;
        }
    }
}

TEST(Random, JumpComposesAndHasPeriodTwoToThe32) {
    // The step has full period: 2^32 draws come back to the same state.
    EXPECT_EQ(rayRandomJump(1u, 1ull << 32), 1u);
    EXPECT_EQ(rayRandomJump(987654321u, 1ull << 32), 987654321u);
    EXPECT_NE(rayRandomJump(1u, 1ull << 31), 1u);
    uint64_t a = 123456789012ull, b = 98765;
    EXPECT_EQ(rayRandomJump(rayRandomJump(7u, a), b), rayRandomJump(7u, a + b));
}

TEST(Random, ThreadsDrawFromTheirInstalledGenerator) {
    rayResetRandom();
    EXPECT_EQ(rayCurrentRandom(), &rayGlobalRandom);
    RayRandom own{rayRandomJump(1u, 10)};
    int workerDraw = -1;
    RayRandom *workerDefault = nullptr;
    std::thread worker([&]() {
        workerDefault = rayCurrentRandom();
        rayUseRandom(&own);
        workerDraw = rayRand();
        rayUseRandom(nullptr);
    });
    worker.join();
    // The worker's default is the process-wide generator; its own draw left that untouched.
    EXPECT_EQ(workerDefault, &rayGlobalRandom);
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    EXPECT_EQ(workerDraw, 5705); // the 11th draw of the sequence
    EXPECT_EQ(own.state, rayRandomJump(1u, 11));
    // Installing one on this thread redirects this thread only, until it is removed.
    rayUseRandom(&own);
    EXPECT_EQ(rayCurrentRandom(), &own);
    rayRand();
    EXPECT_EQ(rayGlobalRandom.state, 1u);
    rayUseRandom(nullptr);
    EXPECT_EQ(rayRand(), 41);
    rayResetRandom();
}

} // namespace
