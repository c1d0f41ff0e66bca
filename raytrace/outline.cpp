// raytrace/outline.cpp: the objects' outlines swept along an image row: which pixels each
// object can cover (its spans) and the runs of pixels that some object may cover.
#include "raytrace/outline.h"

#include <algorithm>
#include <cmath>

void rayFindCover(const Scene *scene, const Camera *cam, Vector eye, RayCover *cover) {
    cover->count = sceAccelImageShapes(scene, cam, eye, cover->shapes);
}

// The x-range [*lo, *hi] of a shape's polygon within the band ylo <= y <= yhi; false when
// the band misses it.
static bool rayShapeBand(const SceImageShape &shape, double ylo, double yhi, double *lo,
                         double *hi) {
    double a = HUGE_VAL, b = -HUGE_VAL;
    for (int e = 0; e < shape.corners; e++) {
        int f = e + 1 == shape.corners ? 0 : e + 1;
        double x0 = shape.x[e], y0 = shape.y[e], x1 = shape.x[f], y1 = shape.y[f];
        if (y0 > y1)
            std::swap(x0, x1), std::swap(y0, y1);
        if (y1 < ylo || y0 > yhi)
            continue;
        // The edge clipped to the band; both ends' x.
        double dy = y1 - y0;
        double xa = y0 >= ylo || dy <= 0.0 ? x0 : x0 + (x1 - x0) * ((ylo - y0) / dy);
        double xb = y1 <= yhi || dy <= 0.0 ? x1 : x0 + (x1 - x0) * ((yhi - y0) / dy);
        a = std::fmin(a, std::fmin(xa, xb));
        b = std::fmax(b, std::fmax(xa, xb));
    }
    *lo = a, *hi = b;
    return a <= b;
}

// The spans of row y within pixels x0..x1-1, in order of their start; returns their number.
static int rayCoveredSpans(const RayCover *cover, int y, int x0, int x1, RaySpan *spans) {
    int n = 0;
    for (int i = 0; i < cover->count; i++) {
        const SceImageShape &shape = cover->shapes[i];
        const double *r = shape.rect;
        if (!(y + 1.0 >= r[2] && y <= r[3]))
            continue;
        double left = r[0], right = r[1];
        if (shape.corners > 0) {
            // The polygon widened by the margin: its part in the band around the row.
            double m = shape.margin;
            if (!rayShapeBand(shape, y - m, y + 1.0 + m, &left, &right))
                continue;
            left -= m, right += m;
        }
        double lo = std::ceil(left - 1.0), hi = std::floor(right);
        lo = lo < x0 ? x0 : lo;
        hi = hi > x1 - 1 ? x1 - 1 : hi;
        if (!(lo <= hi))
            continue;
        // Insert in order of the span's start.
        RaySpan span{(int)lo, (int)hi, i};
        int j = n++;
        while (j > 0 && spans[j - 1].a > span.a) {
            spans[j] = spans[j - 1];
            j--;
        }
        spans[j] = span;
    }
    return n;
}

// The spans (in order of their start) merged into runs of pixels; returns their number.
static int rayMergeSpans(const RaySpan *spans, int n, int (*runs)[2]) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        if (m > 0 && spans[i].a <= runs[m - 1][1] + 1) {
            if (spans[i].b > runs[m - 1][1])
                runs[m - 1][1] = spans[i].b;
        } else {
            runs[m][0] = spans[i].a, runs[m][1] = spans[i].b, m++;
        }
    }
    return m;
}

void rayCoverRow(const RayCover *cover, int y, int width, RayRowCover *row) {
    row->spanCount = row->runCount = -1;
    if (cover && cover->count >= 0) {
        row->spanCount = rayCoveredSpans(cover, y, 0, width, row->spans);
        row->runCount = rayMergeSpans(row->spans, row->spanCount, row->runs);
    }
}
