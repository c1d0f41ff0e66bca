// render/render.h: tracing image rows, the one pixel loop shared by the desktop app and
// brevan-render, so that their pictures cannot drift apart: a row at a time
// (render/trace_row.h) or the whole image (render/trace_image.h), on one thread or several,
// the same bytes either way; what a trace works out once for all its rows and the rays counted
// (render/span.h); what a trace is given and its pixel counts (render/row.h). The one include
// through which the rest of the program traces; it declares nothing of its own.
#pragma once

#include "render/row.h"
#include "render/span.h"
#include "render/trace_image.h"
#include "render/trace_row.h"
