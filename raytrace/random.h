// raytrace/random.h: the one pseudo-random sequence of the renderer.
// State starts at 1; each draw sets state = state * 214013 + 2531011 (mod 2^32) and returns
// bits 16..30 of the new state (0..32767). Pixel jitter and the hemisphere samples draw from
// it in the order pixels and rays are traced. Never the C library's rand.
#pragma once

#include <cstdint>

struct RayRandom {
    uint32_t state;
};

constexpr uint32_t RAY_RANDOM_START = 1;
// The sequence's step: state * RAY_RANDOM_MUL + RAY_RANDOM_ADD, modulo 2^32.
constexpr uint32_t RAY_RANDOM_MUL = 214013u;
constexpr uint32_t RAY_RANDOM_ADD = 2531011u;

// The process-wide generator (the sequence the desktop app consumes).
extern RayRandom rayGlobalRandom;

// The generator the calling thread draws from: &rayGlobalRandom unless a worker thread
// installed its own (rayUseRandom) to draw a jumped-ahead stretch of the same sequence.
RayRandom *rayCurrentRandom();
void rayUseRandom(RayRandom *rng);

// One draw, 0..32767, from the calling thread's generator.
int rayRand();

// One draw from rng itself: for a loop that draws many numbers from the generator
// rayCurrentRandom gave it (the same sequence as rayRand on that thread).
inline int rayRandFrom(RayRandom *rng) {
    rng->state = rng->state * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    return (int)((rng->state >> 16) & 0x7fffu);
}

// Restarts the process-wide generator at its first state.
void rayResetRandom();

// The state after n more draws from `state`, in O(log n).
uint32_t rayRandomJump(uint32_t state, uint64_t n);
