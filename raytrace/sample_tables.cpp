// raytrace/sample_tables.cpp: the gather samples' table of turns, filled once when the program
// starts.
#include "raytrace/sample_tables.h"

#include <cmath>

static const double RAY_TWO_PI = 6.283185307179586;

RaySampleTables rayFilledSampleTables;

// Fills rayFilledSampleTables; returns 1 (for the initialisation below).
static int rayFillSampleTables() {
    for (int i = 0; i < 32768; i++) {
        double phi = i * RAY_RANDOM_SCALE * RAY_TWO_PI;
        rayFilledSampleTables.turn[i][0] = std::cos(phi);
        rayFilledSampleTables.turn[i][1] = std::sin(phi);
    }
    return 1;
}

// Filled before main, before any thread of a trace starts: every gather finds it ready.
static const int rayTablesFilled = rayFillSampleTables();
