// The higher file calls down: with the call above, a circle no include shows.
#include "low/shared.h"

int highValue() { return 2; }

int topValue() { return lowValue(); }
