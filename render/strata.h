// render/strata.h: the sampling grid of an estimate (render/estimate.h): cells over the rows a
// trace does (by their positions in its list of rows), the weight of every pixel from a guess
// of its gathers, the choice of a pixel by weight, the samples each cell holds, and any figure
// summed over any part of the rows with its spread. Plain statistics: nothing here traces.
//
// Inside a cell a pixel is chosen with a chance in proportion to its weight (the root of its
// guess plus a share of the cell's mean, so that no pixel is left out), and a sample's figures
// divided by that chance estimate the cell's total, or (counted only where the sample lies) the
// total of any part of it, such as the rows a trace has still to do: the few pixels whose
// gathers nest deep, which the guess finds, are taken often, and their many gathers no longer
// hide between the samples.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A figure with the bounds of two standard errors about it.
struct RayRange {
    double value, low, high;
};

// Sums of the samples of one figure: their count, sum and sum of squares.
struct RaySums {
    int n = 0;
    double sum = 0.0, squares = 0.0;

    void add(double v) {
        n++;
        sum += v;
        squares += v * v;
    }
    double mean() const { return n ? sum / n : 0.0; }
    // The samples' variance; -1 with fewer than two.
    double variance() const;
};

// A sample's figures: a pixel's gathers, their processor seconds, and its walk's.
enum RayFigure { RAY_GATHERS, RAY_COST, RAY_WALK, RAY_FIGURES };

// One sample of a cell: where its pixel lies in the list (row position plus the column's
// share of the row), and each figure over its pixel's chance (an estimate of the cell's total)
// and its square over the chance (an estimate of the sum of the figure's squares over the
// cell's pixels, which bounds how far the trace's own draws of them may fall from their
// average).
struct RayCellSample {
    double at;
    double value[RAY_FIGURES], square[RAY_FIGURES];
};

// One cell: columns x0..x1-1 of the listed rows i0..i1-1, the weight of its pixels, and its
// samples.
struct RayCell {
    int x0, x1, i0, i1;
    double floor = 1.0;   // added to every pixel's weight
    double mass = 0.0;    // the cell's weight
    double guessed = 0.0; // the guesses of its pixels, in all
    std::vector<RayCellSample> samples;
    RaySums price; // processor seconds per gather, over the samples that gather
    int taken = 0; // samples handed out
};

struct RayStrata {
    int width = 0;
    int cols = 1, bands = 1;
    std::vector<RayCell> cells; // band by band, each band's columns in order
    // The guesses, one for every `spacing`-th column of every `spacing`-th listed row
    // (guessCols of them a row), once made (empty: every pixel weighs the same).
    int spacing = 1, guessCols = 0, guessRows = 0;
    std::vector<float> guess;
};

// Lays the grid over `listed` rows `width` pixels wide: about `cells` cells, roughly square in
// pixels, and a grid of guesses with at most `guesses` of them; every pixel weighing the same
// until the guesses are in.
void rayStrataLay(RayStrata *s, int width, int listed, int cells, double guesses);

// Takes the guesses (guessRows x guessCols, row by row) for the pixels' weights, each spread
// over its neighbours first: pixels whose gathers nest deep lie together (where mirrors and
// glass face each other), while the guess of one pixel is coarse.
void rayStrataGuessed(RayStrata *s, std::vector<float> guesses);

// The pixel of cell c whose weight covers u (0 <= u < 1) of the cell's: its column x, its
// position i in the list, and the chance it had.
void rayStrataChoose(const RayStrata *s, int c, double u, int *x, int *i, double *chance);

// The guess of pixel x of list position i (spread over its neighbours), 0 before the guesses.
double rayStrataGuess(const RayStrata *s, int x, int i);

// The samples of a pass, as (cell, the sample's number in the cell): one in every cell, and as
// many again where the guesses are (each cell's share the root of its guesses; in every cell
// alike after the first pass where there are none). Never from what the samples found: a cell
// whose few samples missed its busiest pixels would look calm and be given fewer, one that
// met them more, which dilute them, and the total would come out short where a few pixels
// hold the work. From the counts alone, so that the same samples are taken on every run.
std::vector<std::pair<int, int>> rayStrataPlan(RayStrata *s);

// Adds a sample of cell c, its pixel at list place `at` with `chance`: its figures (in
// RayFigure's order) and, when it gathers, its price.
void rayStrataAdd(RayStrata *s, int c, double at, double chance, const double figures[],
                  double price);

// Figure f of the cells over list positions from..to: the estimate, and two standard errors
// of it: the estimate's own (each cell's from its samples' spread, or from the difference with
// the cell beside it, the collapsed strata's rule, when that is larger) and the spread of the
// trace's own draws of those pixels about their average.
RayRange rayStrataFigure(const RayStrata *s, RayFigure f, double from, double to);

// The price of a gather (processor seconds) over the samples of band b's cells, or of all the
// cells when band b's gather nothing; *errors its two standard errors.
void rayStrataBandPrice(const RayStrata *s, int b, double *price, double *errors);
