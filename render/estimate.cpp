// render/estimate.cpp: the time a trace has left, from what it has learnt of its work so far,
// and a long wait in round figures for a person.
#include "render/estimate.h"

#include <cmath>

double rayEstimateSecondsLeft(const RayWalkGauge *gauge, double seconds) {
    uint64_t traced = gauge->gathersTraced.load(std::memory_order_relaxed);
    uint64_t walked = gauge->gathersWalked.load(std::memory_order_relaxed);
    int rows = gauge->rowsWalked.load(std::memory_order_relaxed);
    int total = gauge->rowsTotal.load(std::memory_order_relaxed);
    if (traced == 0 || rows <= 0 || total <= 0 || !(seconds > 0.0))
        return -1.0;
    // The rows not walked yet taken as the walked ones, on average.
    double all = (double)walked * (double)total / (double)rows;
    double left = all - (double)traced;
    return left > 0.0 ? seconds * left / (double)traced : 0.0;
}

void rayRoundLongWait(double seconds, int *amount, int *days) {
    double hours = seconds / 3600.0;
    *days = hours >= 47.5;
    double n = std::floor((*days ? hours / 24.0 : hours) + 0.5);
    *amount = n < 1.0 ? 1 : n > 1e6 ? 1000000 : (int)n;
}
