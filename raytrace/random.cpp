// raytrace/random.cpp: the renderer's one pseudo-random sequence, its per-thread current
// generator and the jump ahead that lets worker threads draw their stretch of it.
#include "raytrace/random.h"

// The sequence's step: state * RAY_RANDOM_MUL + RAY_RANDOM_ADD, modulo 2^32.
static const uint32_t RAY_RANDOM_MUL = 214013u;
static const uint32_t RAY_RANDOM_ADD = 2531011u;

RayRandom rayGlobalRandom = {RAY_RANDOM_START};

// Null: the thread draws from the process-wide generator.
static thread_local RayRandom *rayThreadRandom = nullptr;

RayRandom *rayCurrentRandom() { return rayThreadRandom ? rayThreadRandom : &rayGlobalRandom; }

void rayUseRandom(RayRandom *rng) { rayThreadRandom = rng; }

int rayRand() {
    RayRandom *rng = rayThreadRandom ? rayThreadRandom : &rayGlobalRandom;
    rng->state = rng->state * RAY_RANDOM_MUL + RAY_RANDOM_ADD;
    return (int)((rng->state >> 16) & 0x7fffu);
}

void rayResetRandom() { rayGlobalRandom.state = RAY_RANDOM_START; }

uint32_t rayRandomJump(uint32_t state, uint64_t n) {
    // n steps of x -> m x + c are one affine map; compose it by squaring, bit by bit of n.
    uint32_t accMul = 1, accAdd = 0;
    uint32_t stepMul = RAY_RANDOM_MUL, stepAdd = RAY_RANDOM_ADD;
    while (n) {
        if (n & 1) {
            accMul = accMul * stepMul;
            accAdd = accAdd * stepMul + stepAdd;
        }
        stepAdd = stepAdd * stepMul + stepAdd;
        stepMul = stepMul * stepMul;
        n >>= 1;
    }
    return state * accMul + accAdd;
}
