// raytrace/sample_tables.h: the turns of a gather's samples about their axis, cos(phi) and
// sin(phi) for every value a sample's second draw can take, worked out once and read by every
// gather of the tracer (raytrace/tracer.cpp) and of the walk, through raytrace/gather.h.
#pragma once

// 1/32768: a draw 0..32767 as a number in [0, 1).
constexpr double RAY_RANDOM_SCALE = 3.0517578125e-05;

// cos(phi) and sin(phi) for every value 0..32767 of a sample's second draw (phi = draw /
// 32768 x 2 pi), each from the same library call on the same double as the sample itself
// would make, so that each is that value to the bit; the sample only combines them. (The
// square roots of the first draw are left to the processor: a table of them, as large again,
// was slower.)
struct RaySampleTables {
    double turn[32768][2]; // cos(phi), sin(phi)
};

// The table, defined and filled in raytrace/sample_tables.cpp when the program starts, before
// main (no static initialiser of another file may read it).
extern RaySampleTables rayFilledSampleTables;

// The table, ready: only its address, so that a gather reads it without a call or a guard.
inline const RaySampleTables *raySampleTables() { return &rayFilledSampleTables; }
