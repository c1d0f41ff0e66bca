// render/trace_image.h: a whole image traced, bottom row first, on one thread or several, the
// same bytes and the same final state of the generator either way.
#pragma once

#include "image/image.h"
#include "render/row.h"

// Told the rows finished so far out of the total; called on the calling thread only.
typedef void (*RayProgressFn)(void *context, int rowsDone, int rowsTotal);

// Traces every row of img, bottom row first, with the same pixels and the same final
// generator state as calling rayTraceRow for y = 0, 1, ... in turn. The rows are shared out
// among job->threads threads (each sets its generator to its row's place; where gathers
// nest, as the walk of rayTraceRowsWalked finds the places).
// progress may be null. Returns 1 when every row is complete; 0 when job->stop stopped the
// trace: the rows are then partly traced and the generator is back at its state before the
// image.
int rayTraceImage(const RenderRow *job, Image *img, RayProgressFn progress, void *context);

// The threads rayTraceImage uses for job on an image `height` rows high.
int rayImageThreads(const RenderRow *job, int height);
