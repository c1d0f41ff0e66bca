// A lower file that reaches up to a higher one, with no circle: the include the check must find.
#pragma once
#include "high/top.h"
