// A file outside the circle.
#include "low/other.h"
