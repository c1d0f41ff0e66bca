// The lower file calls up, through its own header.
#include "low/shared.h"

int lowValue() { return highValue() + 1; }
