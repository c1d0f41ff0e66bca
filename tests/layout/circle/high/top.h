// A higher file on the lower one.
#pragma once
#include "low/base.h"
