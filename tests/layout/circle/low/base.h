// A lower file that calls back up: the circle the check must find.
#pragma once
#include "high/top.h"
