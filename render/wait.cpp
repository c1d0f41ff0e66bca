// render/wait.cpp: a long wait in round figures and words, a single figure or a range.
#include "render/wait.h"

#include <cmath>
#include <cstdio>

int rayWaitIsWide(double low, double value, double high) {
    return high - low > 0.25 * value ? 1 : 0;
}

void rayWaitWords(double low, double value, double high, char *text, size_t size) {
    const char *one, *many;
    double unit;
    if (value >= 47.5 * 3600.0) {
        unit = 86400.0, one = "dia", many = "dias";
    } else if (value >= 3570.0) {
        unit = 3600.0, one = "hora", many = "horas";
    } else {
        unit = 60.0, one = "minuto", many = "minutos";
    }
    // Round figures, never beyond a million units (a scene no one will trace anyway).
    auto round = [unit](double seconds) {
        double n = std::floor(seconds / unit + 0.5);
        return n < 0.0 ? 0L : n > 1e6 ? 1000000L : (long)n;
    };
    long lo = round(low), v = round(value), hi = round(high);
    if (!rayWaitIsWide(low, value, high) || lo == hi) {
        if (v < 1)
            std::snprintf(text, size, "menos de 1 %s", one);
        else
            std::snprintf(text, size, "cerca de %ld %s", v, v == 1 ? one : many);
    } else if (lo < 1) {
        std::snprintf(text, size, "menos de %ld %s", hi, hi == 1 ? one : many);
    } else {
        std::snprintf(text, size, "de %ld a %ld %s", lo, hi, many);
    }
}
