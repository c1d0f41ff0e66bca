// render/estimate.h: the time a trace has left, told to a person while it runs.
#pragma once

#include "render/row.h"

// Seconds the trace has left at the pace of its first `seconds` of tracing, from its gathers:
// those in the rows still to walk taken as many per row as in the rows walked. -1 when that
// cannot be told yet (no gather traced, no row walked).
double rayEstimateSecondsLeft(const RayWalkGauge *gauge, double seconds);

// A wait of `seconds` (beyond an hour) in round figures for a person: *amount hours, or, from
// two days on, *amount days (*days set).
void rayRoundLongWait(double seconds, int *amount, int *days);
