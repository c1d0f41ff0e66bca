// raytrace/outline.cpp: the objects' outlines on the image, projected from the hierarchy's
// padded bounds (raytrace/accel.h, read only), and those outlines swept along an image row:
// which pixels each object can cover (its spans) and the runs of pixels that some object may
// cover.
#include "raytrace/outline.h"

#include <algorithm>
#include <cmath>

#include "raytrace/accel.h"

// A point of the image plane, in pixels.
struct AccPoint {
    double x, y;
};

// Cross product of (b - a) and (c - a).
static double accTurn(AccPoint a, AccPoint b, AccPoint c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The convex hull of the n points (n <= 24) into shape, counter-clockwise; corners 0 when it
// does not hold every point (rounding in a degenerate case): the rectangle serves then.
static void accHull(AccPoint *pts, int n, SceImageShape *shape) {
    std::sort(pts, pts + n,
              [](AccPoint a, AccPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Andrew's monotone chain: the lower half left to right, then the upper half back.
    AccPoint hull[2 * SCE_SHAPE_CORNERS + 2];
    int h = 0;
    for (int j = 0; j < n; j++) {
        while (h >= 2 && accTurn(hull[h - 2], hull[h - 1], pts[j]) <= 0.0)
            h--;
        hull[h++] = pts[j];
    }
    for (int j = n - 2, lower = h + 1; j >= 0; j--) {
        while (h >= lower && accTurn(hull[h - 2], hull[h - 1], pts[j]) <= 0.0)
            h--;
        hull[h++] = pts[j];
    }
    h--; // the first point closes the chain again
    shape->corners = 0;
    if (h < 3 || h > SCE_SHAPE_CORNERS)
        return;
    // Every point inside the hull, allowing a hundredth of a pixel.
    for (int e = 0; e < h; e++) {
        AccPoint a = hull[e], b = hull[(e + 1) % h];
        double allowed = -0.01 * std::hypot(b.x - a.x, b.y - a.y);
        for (int j = 0; j < n; j++)
            if (!(accTurn(a, b, pts[j]) >= allowed))
                return;
    }
    for (int e = 0; e < h; e++)
        shape->x[e] = hull[e].x, shape->y[e] = hull[e].y;
    shape->corners = h;
}

int sceAccelImageShapes(const Scene *scene, const Camera *cam, Vector eye, SceImageShape *shapes) {
    if (!scene || !cam || !scene->accel || scene->accelRelease != sceAccelRelease)
        return -1;
    const Accel *acc = (const Accel *)scene->accel;
    // Primary rays as the hierarchy takes them: from the camera's own eye, inside the
    // origin box (their directions are unit vectors).
    const Vector ce = cam->eye;
    if (!(eye.x == ce.x && eye.y == ce.y && eye.z == ce.z))
        return -1;
    double e[3] = {eye.x, eye.y, eye.z};
    for (int k = 0; k < 3; k++)
        if (!(e[k] >= acc->originLo[k] && e[k] <= acc->originHi[k]))
            return -1;
    // The image window: a point nearOrigin + a spanX + b spanY is image position
    // (a W, b H). The spans must be perpendicular for the coordinates below, and the
    // window far enough from the eye, compared with the rounding of the directions, for a
    // pixel to be told apart from its neighbours many times over.
    Vector o = cam->nearOrigin, sx = cam->nearSpanX, sy = cam->nearSpanY;
    double W = cam->width, H = cam->height;
    double sxx = vecDot(sx, sx), syy = vecDot(sy, sy);
    Vector nrm = vecCross(sx, sy);
    double nlen = vecLength(nrm);
    Vector toWindow = vecSub(o, eye);
    double dist = vecDot(toWindow, nrm) / nlen; // signed distance of the window's plane
    if (!(sxx > 0.0 && syy > 0.0 && nlen > 0.0 && W >= 1.0 && H >= 1.0) ||
        !(std::fabs(vecDot(sx, sy)) <= 1e-9 * std::sqrt(sxx * syy)))
        return -1;
    Vector f = vecScale((dist > 0.0 ? 1.0 : -1.0) / nlen, nrm); // unit, towards the window
    double depthWindow = std::fabs(dist);
    double size = std::fabs(eye.x) + std::fabs(eye.y) + std::fabs(eye.z) + std::fabs(o.x) +
                  std::fabs(o.y) + std::fabs(o.z) + std::sqrt(sxx) + std::sqrt(syy);
    double pixel = std::fmin(std::sqrt(sxx) / W, std::sqrt(syy) / H);
    // Rounding moves a ray's (or a projected corner's) place on the window by a few ulps
    // of `size`; two pixels of room then hold many thousand times over.
    if (!(depthWindow > 0.0 && 1e-12 * size < 1e-2 * pixel && 1e-12 * size < 1e-2 * depthWindow))
        return -1;
    // Each object's reach, projected from the eye onto the window: a triangle's three
    // corners each widened by its pad (the cube around them), other objects' padded boxes.
    // An object reaching beside or behind the eye could cover any position: its shape is
    // then the whole plane.
    int n = 0;
    for (int i = 0; i < acc->primCount; i++) {
        double world[24][3];
        int m = 0;
        if (acc->prims[i].kind == OBJ_TRIANGLE) {
            const AccTriangle &t = acc->prims[i].s.tri;
            // Seen from behind (or edge on) from the eye: the hit test's numerator, formed as
            // it forms it, is not negative, so its t = num / den with den < 0 is never > 0.
            // No primary ray hits it: an empty shape.
            const double *tn = t.n;
            double num =
                (t.v0[0] - e[0]) * tn[0] + (t.v0[1] - e[1]) * tn[1] + (t.v0[2] - e[2]) * tn[2];
            if (!(num < 0.0)) {
                SceImageShape &shape = shapes[n++];
                shape.margin = 0.0;
                shape.corners = 0;
                shape.rect[0] = shape.rect[2] = HUGE_VAL, shape.rect[1] = shape.rect[3] = -HUGE_VAL;
                continue;
            }
            const double *v[3] = {t.v0, t.v1, t.v2};
            double r = acc->reaches[i];
            for (int j = 0; j < 3; j++)
                for (int c = 0; c < 8; c++, m++)
                    for (int k = 0; k < 3; k++)
                        world[m][k] = v[j][k] + (c & (1 << k) ? r : -r);
        } else {
            const double *b = acc->boxes[i];
            for (int c = 0; c < 8; c++, m++)
                for (int k = 0; k < 3; k++)
                    world[m][k] = b[c & (1 << k) ? 3 + k : k];
        }
        AccPoint image[24];
        bool bounded = true, behind = true;
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
        for (int j = 0; j < m; j++) {
            Vector v{world[j][0] - eye.x, world[j][1] - eye.y, world[j][2] - eye.z, 0.0};
            double depth = vecDot(v, f);
            behind = behind && depth < -1e-6 * vecLength(v);
            if (!(depth > 1e-6 * vecLength(v) && depth > 1e-6 * depthWindow))
                bounded = false;
            if (!bounded)
                continue;
            Vector h = vecSub(vecAdd(eye, vecScale(depthWindow / depth, v)), o);
            double x = W * vecDot(h, sx) / sxx, y = H * vecDot(h, sy) / syy;
            image[j] = AccPoint{x, y};
            xmin = std::fmin(xmin, x), xmax = std::fmax(xmax, x);
            ymin = std::fmin(ymin, y), ymax = std::fmax(ymax, y);
        }
        SceImageShape &shape = shapes[n++];
        shape.margin = 2.0; // pixels of room for the rounding of rays and projections
        shape.corners = 0;
        if (behind) {
            // Wholly behind the eye: a primary ray runs towards the window, so every point
            // it meets at t > 0 lies in front of the eye. An empty shape.
            shape.margin = 0.0;
            shape.rect[0] = shape.rect[2] = HUGE_VAL, shape.rect[1] = shape.rect[3] = -HUGE_VAL;
            continue;
        }
        if (!bounded || !(xmin <= xmax && ymin <= ymax)) {
            shape.rect[0] = shape.rect[2] = -HUGE_VAL, shape.rect[1] = shape.rect[3] = HUGE_VAL;
            continue;
        }
        shape.rect[0] = xmin - shape.margin, shape.rect[1] = xmax + shape.margin;
        shape.rect[2] = ymin - shape.margin, shape.rect[3] = ymax + shape.margin;
        accHull(image, m, &shape);
    }
    return n;
}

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
