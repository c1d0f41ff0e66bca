// render/wait.h: a long wait told to a person, as both programs say it: round figures in the
// unit that suits it, and, while the estimate is still wide, the range it lies in.
#pragma once

#include <cstddef>

// 1 when the bounds low..high about value are too far apart for one figure (more than an
// eighth of value either way, on average): the wait is then told as a range.
int rayWaitIsWide(double low, double value, double high);

// The wait of `value` seconds (low..high its bounds) in words: "cerca de 4 dias", "de 3 a 5
// dias", "cerca de 2 horas", "de 20 a 35 minutos", "menos de 1 minuto", "menos de 3 horas". The
// unit follows value: days from two days on, hours from an hour on, else minutes. Writes at most
// size bytes into text, a terminating zero included.
void rayWaitWords(double low, double value, double high, char *text, size_t size);
