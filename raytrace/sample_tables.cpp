// raytrace/sample_tables.cpp: the gather samples' table of turns, filled once on first use.
#include "raytrace/sample_tables.h"

#include <cmath>

static const double RAY_TWO_PI = 6.283185307179586;

static RaySampleTables rayTables;

// Fills rayTables; returns 1 (for the one-time initialisation below).
static int rayFillSampleTables() {
    for (int i = 0; i < 32768; i++) {
        double phi = i * RAY_RANDOM_SCALE * RAY_TWO_PI;
        rayTables.turn[i][0] = std::cos(phi);
        rayTables.turn[i][1] = std::sin(phi);
    }
    return 1;
}

const RaySampleTables *raySampleTables() {
    static const int filled = rayFillSampleTables();
    (void)filled;
    return &rayTables;
}
