// render/shards.h: the trace of a list of rows (a shard of a picture, or all its rows) from
// their places in the random sequence, handed out to the threads; or, where gathers nest and
// the places are not known, in order on the calling thread.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "render/places.h"
#include "render/row.h"

// Traces the `count` rows listed (each row of img at most once, any subset), the same pixels
// as a whole trace gives those rows. Unless job's rule is RAY_SEQUENCE_ORDER and rowStart is
// null, the rows are shared out among job->threads threads, handed out in list order, each
// drawing from its own place rowStart[y] (from rayFindRowStarts, indexed by row; may be null
// for RAY_SEQUENCE_NONE), and the calling thread's generator is left as it was. With
// RAY_SEQUENCE_ORDER and no places they are traced in list order on the calling thread,
// drawing from its generator, which ends right after the last complete row. done, when not null, is
// told each row as it completes. Returns 1 when every row is complete, 0 when job->stop stopped the
// trace: the rows reported are complete, the others may hold some of their pixels.
int rayTraceRowList(const RenderRow *job, Image *img, const int *rows, int count,
                    const uint32_t *rowStart, RayRowDoneFn done, void *context);
