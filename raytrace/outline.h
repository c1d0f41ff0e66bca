// raytrace/outline.h: where on the image primary rays can meet each object (the objects'
// padded outlines from the hierarchy), row by row: the pixels outside every outline see only
// the background, and the others need test only the objects whose outlines cover them.
// Built on the hierarchy (raytrace/accel.h), which it reads and never calls back.
#pragma once

#include "scene/scene.h"

// Where on the image primary rays can meet an object: image positions in pixels, as
// camPixelRay takes them. No ray from the eye through a position outside an object's shape
// hits that object: the shape is the convex polygon x, y (counter-clockwise, `corners` of
// them; 0 when only the rectangle is known) widened by `margin` pixels, inside the rectangle
// rect = {xmin, xmax, ymin, ymax} (margin included). An object reaching beside or behind the
// eye may be met anywhere: an infinite rectangle and no corners.
constexpr int SCE_SHAPE_CORNERS = 24;
struct SceImageShape {
    double rect[4];
    double margin;
    int corners;
    double x[SCE_SHAPE_CORNERS], y[SCE_SHAPE_CORNERS];
};

// Fills shapes (room for SCE_MAX_OBJECTS) for the objects primary rays can hit and returns
// their number (0: every such ray misses), or -1 when primary rays cannot be bounded so: no
// hierarchy, eye not the camera's own or outside the hierarchy's range, or a window too small
// or too far out to project onto safely. Shape k belongs to entry k of the hierarchy.
int sceAccelImageShapes(const Scene *scene, const Camera *cam, Vector eye, SceImageShape *shapes);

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
