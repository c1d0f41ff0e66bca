// raytrace/random.cpp: the renderer's one pseudo-random sequence, its per-thread current
// generator and the jump ahead that lets worker threads draw their stretch of it.
#include "raytrace/random.h"

RayRandom rayGlobalRandom = {RAY_RANDOM_START};

// Null: the thread draws from the process-wide generator.
static thread_local RayRandom *rayThreadRandom = nullptr;

RayRandom *rayCurrentRandom() { return rayThreadRandom ? rayThreadRandom : &rayGlobalRandom; }

void rayUseRandom(RayRandom *rng) { rayThreadRandom = rng; }

int rayRand() { return rayRandFrom(rayThreadRandom ? rayThreadRandom : &rayGlobalRandom); }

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
