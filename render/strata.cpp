// render/strata.cpp: the estimate's sampling grid: its cells and the weights of their pixels,
// the choice of a pixel by weight, the samples of a pass, and the figures over parts of the
// rows with their spread.
#include "render/strata.h"

#include <algorithm>
#include <cmath>

namespace {

// A pixel's weight is the root of its guess plus this share of its cell's mean weight.
constexpr double RAY_STRATA_FLOOR = 0.25;
// Each guess is spread over the guesses this many places about it, either way.
constexpr int RAY_STRATA_SPREAD = 2;

// The weight of pixel x of list position i from its guess (1 where there are no guesses): the
// square root of the guess, since a pixel's walk costs in proportion to its gathers, and the
// surest estimate for its cost takes pixels in proportion to the root of their gathers.
double rayWeightAt(const RayStrata *s, int x, int i) {
    if (s->guess.empty())
        return 1.0;
    return std::sqrt(rayStrataGuess(s, x, i));
}

// Each cell's weights from the guesses: every pixel's weight plus the cell's floor.
void rayWeighCells(RayStrata *s) {
    for (RayCell &c : s->cells) {
        double sum = 0.0;
        c.guessed = 0.0;
        for (int i = c.i0; i < c.i1; i++)
            for (int x = c.x0; x < c.x1; x++) {
                double w = rayWeightAt(s, x, i);
                sum += w;
                c.guessed += w * w;
            }
        double pixels = (double)(c.x1 - c.x0) * (c.i1 - c.i0);
        c.floor = s->guess.empty() ? 0.0 : std::max(1e-3, RAY_STRATA_FLOOR * sum / pixels);
        c.mass = sum + pixels * c.floor;
    }
}

// A figure of cell c over list positions from..to from its samples: the estimate, the
// variance of the estimate (-1 with fewer than two samples), and the estimate of the sum of
// the figure's squares there.
struct RayPart {
    double value, variance, squares;
};

RayPart rayCellPart(const RayCell &c, RayFigure f, double from, double to) {
    RaySums v;
    double squares = 0.0;
    for (const RayCellSample &k : c.samples) {
        bool inside = k.at >= from && k.at < to;
        v.add(inside ? k.value[f] : 0.0);
        squares += inside ? k.square[f] : 0.0;
    }
    double var = v.variance();
    return RayPart{v.mean(), var < 0.0 ? -1.0 : var / v.n, v.n ? squares / v.n : 0.0};
}

} // namespace

double RaySums::variance() const {
    if (n < 2)
        return -1.0;
    double m = mean();
    return std::max(0.0, (squares - n * m * m) / (n - 1));
}

void rayStrataLay(RayStrata *s, int width, int listed, int cells, double guesses) {
    s->width = width;
    s->cells.clear();
    s->guess.clear();
    if (listed <= 0 || width <= 0)
        return;
    int cols = (int)std::lround(std::sqrt((double)cells * width / listed));
    s->cols = std::max(1, std::min(cols, width));
    s->bands = std::max(1, std::min(cells / s->cols, listed));
    for (int b = 0; b < s->bands; b++)
        for (int c = 0; c < s->cols; c++) {
            RayCell cell{};
            cell.x0 = (int)((long)width * c / s->cols);
            cell.x1 = (int)((long)width * (c + 1) / s->cols);
            cell.i0 = (int)((long)listed * b / s->bands);
            cell.i1 = (int)((long)listed * (b + 1) / s->bands);
            s->cells.push_back(cell);
        }
    s->spacing = std::max(1, (int)std::ceil(std::sqrt((double)listed * width / guesses)));
    s->guessCols = (width + s->spacing - 1) / s->spacing;
    s->guessRows = (listed + s->spacing - 1) / s->spacing;
    rayWeighCells(s);
}

void rayStrataGuessed(RayStrata *s, std::vector<float> guesses) {
    const int R = RAY_STRATA_SPREAD, rows = s->guessRows, cols = s->guessCols;
    std::vector<float> spread(guesses.size(), 0.0f);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            double sum = 0.0;
            int n = 0;
            for (int dr = -R; dr <= R; dr++)
                for (int dc = -R; dc <= R; dc++) {
                    int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= rows || cc >= cols)
                        continue;
                    sum += guesses[(size_t)rr * cols + cc];
                    n++;
                }
            spread[(size_t)r * cols + c] = (float)(sum / n);
        }
    s->guess.swap(spread);
    rayWeighCells(s);
}

void rayStrataChoose(const RayStrata *s, int index, double u, int *x, int *i, double *chance) {
    const RayCell &c = s->cells[(size_t)index];
    double at = u * c.mass, m = 0.0;
    int row = c.i0, col = c.x0;
    for (row = c.i0; row < c.i1; row++) {
        for (col = c.x0; col < c.x1; col++) {
            m = rayWeightAt(s, col, row) + c.floor;
            if (at < m || (row + 1 == c.i1 && col + 1 == c.x1))
                goto found;
            at -= m;
        }
    }
found:
    *x = col;
    *i = row;
    *chance = c.mass > 0.0 ? m / c.mass : 1.0;
}

double rayStrataGuess(const RayStrata *s, int x, int i) {
    if (s->guess.empty())
        return 0.0;
    return (double)s->guess[(size_t)(i / s->spacing) * s->guessCols + x / s->spacing];
}

std::vector<std::pair<int, int>> rayStrataPlan(RayStrata *s) {
    const size_t cells = s->cells.size();
    bool sampled = false;
    for (const RayCell &c : s->cells)
        sampled = sampled || !c.samples.empty();
    std::vector<double> weight(cells, 0.0);
    double total = 0.0;
    for (size_t c = 0; c < cells; c++) {
        // Without guesses every pixel weighs 1: the cells alike.
        weight[c] = s->guess.empty() && !sampled ? 0.0 : std::sqrt(s->cells[c].guessed);
        total += weight[c];
    }
    std::vector<std::pair<int, int>> todo;
    for (size_t c = 0; c < cells; c++)
        todo.push_back({(int)c, s->cells[c].taken++});
    // The extra ones by systematic choice along the weights.
    if (total > 0.0) {
        double step = total / (double)cells, at = 0.5 * step, run = 0.0;
        for (size_t c = 0; c < cells; c++) {
            run += weight[c];
            while (at < run) {
                todo.push_back({(int)c, s->cells[c].taken++});
                at += step;
            }
        }
    }
    return todo;
}

void rayStrataAdd(RayStrata *s, int c, double at, double chance, const double figures[],
                  double price) {
    RayCell &cell = s->cells[(size_t)c];
    RayCellSample k;
    k.at = at;
    for (int j = 0; j < RAY_FIGURES; j++) {
        k.value[j] = figures[j] / chance;
        k.square[j] = figures[j] * figures[j] / chance;
    }
    cell.samples.push_back(k);
    if (figures[RAY_GATHERS] > 0.0)
        cell.price.add(price);
}

RayRange rayStrataFigure(const RayStrata *s, RayFigure f, double from, double to) {
    double total = 0.0, v = 0.0;
    const size_t count = s->cells.size();
    for (size_t c = 0; c < count; c++) {
        const RayCell &cell = s->cells[c];
        if (cell.i1 <= from || cell.i0 >= to || cell.samples.empty())
            continue;
        RayPart part = rayCellPart(cell, f, from, to);
        total += part.value;
        // The larger of the cell's own spread and what the cell beside it says (the collapsed
        // strata's rule, over the cell's samples): a cell's few samples can all miss the few
        // pixels that hold its work, and agree.
        size_t col = c % (size_t)s->cols;
        size_t other = col + 1 < (size_t)s->cols ? c + 1 : c - (col > 0 ? 1 : 0);
        double d = part.value - rayCellPart(s->cells[other], f, from, to).value;
        double var =
            std::max(part.variance, 0.5 * d * d / std::max<size_t>(1, cell.samples.size()));
        v += var + part.squares;
    }
    double errors = 2.0 * std::sqrt(v);
    return RayRange{total, std::max(0.0, total - errors), total + errors};
}

void rayStrataBandPrice(const RayStrata *s, int b, double *price, double *errors) {
    double cost = 0.0, gathers = 0.0;
    RaySums prices;
    auto take = [&](const RayCell &c) {
        for (const RayCellSample &k : c.samples) {
            cost += k.value[RAY_COST];
            gathers += k.value[RAY_GATHERS];
        }
        prices.n += c.price.n;
        prices.sum += c.price.sum;
        prices.squares += c.price.squares;
    };
    for (int col = 0; col < s->cols; col++)
        take(s->cells[(size_t)(b * s->cols + col)]);
    if (!(gathers > 0.0)) {
        cost = gathers = 0.0;
        prices = RaySums();
        for (const RayCell &c : s->cells)
            take(c);
    }
    *price = gathers > 0.0 ? cost / gathers : 0.0;
    double var = prices.variance();
    *errors = var > 0.0 ? 2.0 * std::sqrt(var / prices.n) : 0.0;
}
