// raytrace/outline.h: where on the image primary rays can meet each object (the objects'
// padded outlines from the hierarchy), row by row: the pixels outside every outline see only
// the background, and the others need test only the objects whose outlines cover them.
#pragma once

#include "raytrace/accel.h"
#include "scene/scene.h"

// The objects' shapes on the image (sceAccelImageShapes); count < 0 when they are not known,
// and every pixel is traced.
struct RayCover {
    int count;
    SceImageShape shapes[SCE_MAX_OBJECTS];
};

// Works out the cover of primary rays from eye through cam's image.
void rayFindCover(const Scene *scene, const Camera *cam, Vector eye, RayCover *cover);

// The pixels x = a..b of a row whose squares [x, x + 1] x [y, y + 1] meet the shape of
// hierarchy entry `entry`: no primary ray through any other pixel of the row hits it.
struct RaySpan {
    int a, b, entry;
};

// Row y's part of the cover: the spans of the shapes meeting it, in order of their start, and
// their merged runs; counts of -1 without a cover (every pixel is traced).
struct RayRowCover {
    int spanCount, runCount;
    RaySpan spans[SCE_MAX_OBJECTS];
    int runs[SCE_MAX_OBJECTS][2];
};

// Row y's spans and runs within pixels 0..width-1; without a cover (null, or count < 0) the
// counts are -1.
void rayCoverRow(const RayCover *cover, int y, int width, RayRowCover *row);
