// raytrace/fan.cpp: a fan's preparation for rays from one point (the values each object's
// test takes from the point, and which objects a ray in each cell of directions may meet),
// and the straight scan for its rays outside the hierarchy's range. Reads the hierarchy
// (raytrace/accel.h) and calls the scan below it (raytrace/intersect.h); the query itself is
// inline in raytrace/fan.h.
#include "raytrace/fan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raytrace/accel.h"
#include "raytrace/intersect.h"

namespace {

// Marks with bit in fan->cells every cell a ray from the origin can have when it meets a
// point of the box [bl, bh] (the padded box, less the origin, widened for the rounding of
// that difference). On face (k, s) the points with s X_k > 0 count, at distances m from mlo
// (or just above 0) to mhi along the face's axis; the ratio X_a / m over the box is least and
// greatest at its corners. The ratios are formed as products with 1 / m, and the columns
// widened by far more than that rounding and the rounding of sceFanCell; at m just above 0 a
// ratio is infinite (or 0 for a coordinate of 0: the product is then not a number, and the
// minimum and maximum instructions take the other corner's ratio, 0 as well).
//
// away, when not null, is a vector w such that no ray with d.w > 0 can hit the object (for a
// sphere, o - c: b = 2 d.(o - c) >= 0 gives no t > 0). A cell all of whose directions have
// d.w above a margin far beyond the rounding of d.w (and of the cell's bounds) is left
// unmarked: d.w is linear in the ratios, so its least value over a cell lies at a corner.
void accFanMark(SceRayFan *fan, const double bl[3], const double bh[3], uint64_t bit,
                const double *away) {
    const double half = 0.5 * SCE_FAN_GRID, top = SCE_FAN_GRID - 1;
    for (int face = 0; face < 6; face++) {
        int k = face >> 1;
        bool positive = (face & 1) == 0;
        double mlo = positive ? bl[k] : -bh[k], mhi = positive ? bh[k] : -bl[k];
        if (!(mhi > 0.0))
            continue;
        int a = k == 0 ? 1 : 0, b = k == 2 ? 1 : 2;
        int u0, u1, v0, v1;
#ifdef __SSE2__
        // Reciprocals of both ends at once (1 / 0 is infinite).
        __m128d inv = _mm_div_pd(_mm_set1_pd(1.0), _mm_set_pd(mhi, mlo > 0.0 ? mlo : 0.0));
        __m128d inv0 = _mm_unpacklo_pd(inv, inv), inv1 = _mm_unpackhi_pd(inv, inv);
        __m128d lo = _mm_set_pd(bl[b], bl[a]), hi = _mm_set_pd(bh[b], bh[a]);
        __m128d rLo = _mm_min_pd(_mm_mul_pd(lo, inv0), _mm_mul_pd(lo, inv1));
        __m128d rHi = _mm_max_pd(_mm_mul_pd(hi, inv0), _mm_mul_pd(hi, inv1));
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        __m128d one = _mm_set1_pd(1.0), eps = _mm_set1_pd(1e-9), h = _mm_set1_pd(half);
        __m128d cLo = _mm_sub_pd(rLo, _mm_mul_pd(eps, _mm_add_pd(one, _mm_and_pd(rLo, absMask))));
        __m128d cHi = _mm_add_pd(rHi, _mm_mul_pd(eps, _mm_add_pd(one, _mm_and_pd(rHi, absMask))));
        cLo = _mm_add_pd(_mm_mul_pd(cLo, h), h);
        cHi = _mm_add_pd(_mm_mul_pd(cHi, h), h);
        // Low ends: not a number becomes 0; high ends: the last column.
        cLo = _mm_min_pd(_mm_max_pd(cLo, _mm_setzero_pd()), _mm_set1_pd(top));
        cHi = _mm_max_pd(_mm_min_pd(cHi, _mm_set1_pd(top)), _mm_setzero_pd());
        __m128i iLo = _mm_cvttpd_epi32(cLo), iHi = _mm_cvttpd_epi32(cHi);
        u0 = _mm_cvtsi128_si32(iLo), v0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iLo, 1));
        u1 = _mm_cvtsi128_si32(iHi), v1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iHi, 1));
#else
        double i0 = 1.0 / (mlo > 0.0 ? mlo : 0.0), i1 = 1.0 / mhi;
        auto lowest = [&](double x) {
            double p = x * i0, q = x * i1;
            return p < q ? p : q; // a NaN p gives q
        };
        auto highest = [&](double x) {
            double p = x * i0, q = x * i1;
            return p > q ? p : q;
        };
        auto column = [&](double r, bool low) {
            double c = (r + (low ? -1e-9 : 1e-9) * (1.0 + std::fabs(r))) * half + half;
            if (std::isnan(c))
                return low ? 0 : SCE_FAN_GRID - 1;
            return c < 0.0 ? 0 : c >= top ? SCE_FAN_GRID - 1 : (int)c;
        };
        u0 = column(lowest(bl[a]), true), u1 = column(highest(bh[a]), false);
        v0 = column(lowest(bl[b]), true), v1 = column(highest(bh[b]), false);
#endif
        // The columns v0..v1 of each row u0..u1, all eight of a row at once (no branch on
        // the column).
        static_assert(SCE_FAN_GRID == 8, "a row is eight cells");
        uint64_t columns[SCE_FAN_GRID];
        for (int iv = 0; iv < SCE_FAN_GRID; iv++)
            columns[iv] = bit & (0 - (uint64_t)((unsigned)(iv - v0) <= (unsigned)(v1 - v0)));
        // The least of d.w / m over each column's and each row's stretch of ratios.
        double base = 0.0, margin = 0.0, colLeast[SCE_FAN_GRID], rowLeast[SCE_FAN_GRID];
        if (away) {
            double wk = away[k], wa = away[a], wb = away[b];
            base = positive ? wk : -wk;
            margin = 1e-6 * (std::fabs(wk) + std::fabs(wa) + std::fabs(wb));
            for (int j = 0; j < SCE_FAN_GRID; j++) {
                double r0 = -1.0 + j * (2.0 / SCE_FAN_GRID) - 1e-9;
                double r1 = -1.0 + (j + 1) * (2.0 / SCE_FAN_GRID) + 1e-9;
                rowLeast[j] = std::min(r0 * wa, r1 * wa);
                colLeast[j] = std::min(r0 * wb, r1 * wb);
            }
        }
        for (int iu = u0; iu <= u1; iu++) {
            uint64_t *row = fan->cells + (face * SCE_FAN_GRID + iu) * SCE_FAN_GRID;
            uint64_t kept[SCE_FAN_GRID];
            if (away) {
                for (int iv = 0; iv < SCE_FAN_GRID; iv++)
                    kept[iv] = columns[iv] &
                               (0 - (uint64_t)(base + rowLeast[iu] + colLeast[iv] <= margin));
            } else {
                std::memcpy(kept, columns, sizeof kept);
            }
#ifdef __SSE2__
            for (int iv = 0; iv < SCE_FAN_GRID; iv += 2) {
                __m128i r = _mm_loadu_si128((const __m128i *)(row + iv));
                r = _mm_or_si128(r, _mm_loadu_si128((const __m128i *)(kept + iv)));
                _mm_storeu_si128((__m128i *)(row + iv), r);
            }
#else
            for (int iv = 0; iv < SCE_FAN_GRID; iv++)
                row[iv] |= kept[iv];
#endif
        }
    }
}

} // namespace

int sceFanBegin(const Scene *scene, Vector o, SceRayFan *fan) {
    if (!scene || !scene->accel || scene->accelRelease != sceAccelRelease)
        return 0;
    const Accel *acc = (const Accel *)scene->accel;
    if (acc->primCount > SCE_FAN_MAX)
        return 0;
    const double *lo = acc->originLo, *hi = acc->originHi;
    if (!(o.x >= lo[0] && o.x <= hi[0] && o.y >= lo[1] && o.y <= hi[1] && o.z >= lo[2] &&
          o.z <= hi[2]))
        return 0;
    fan->scene = scene;
    fan->prims = acc->prims;
    fan->origin = o;
    fan->count = 0;
    std::memset(fan->cells, 0, sizeof fan->cells);
    const double org[3] = {o.x, o.y, o.z};
    for (int j = 0; j < acc->primCount; j++) {
        int i = acc->byObject[j];
        const AccPrim &p = acc->prims[i];
        SceFanEntry &e = fan->entries[fan->count];
        e.kind = p.kind;
        e.entry = i;
        if (p.kind == OBJ_TRIANGLE) {
            // With den <= -0.001, a numerator of 0 or more (or NaN) gives no t > 0.
            e.at[0] = accTriangleNumerator(p.s.tri, org);
            if (!(e.at[0] < 0.0))
                continue;
        } else if (p.kind == OBJ_SPHERE) {
            e.at[3] = accSphereOrigin(p.s.sph, org, e.at);
        } else {
            // From inside the box (faces included) the face turned towards the ray lies at
            // t <= 0 on every axis.
            const AccBoxShape &bx = p.s.box;
            bool inside = true;
            for (int k = 0; k < 3; k++) {
                e.at[k] = bx.lo[k] - org[k];
                e.at[3 + k] = bx.hi[k] - org[k];
                inside = inside && bx.lo[k] <= org[k] && org[k] <= bx.hi[k];
            }
            if (inside)
                continue;
        }
        // Every point where the test can report a hit lies in the padded box, and the ray's
        // direction is that of the point seen from the origin.
        double bl[3], bh[3];
        for (int k = 0; k < 3; k++) {
            bl[k] = acc->boxes[i][k] - org[k];
            bh[k] = acc->boxes[i][3 + k] - org[k];
            bl[k] -= 1e-14 * std::fabs(bl[k]);
            bh[k] += 1e-14 * std::fabs(bh[k]);
        }
        accFanMark(fan, bl, bh, (uint64_t)1 << fan->count, p.kind == OBJ_SPHERE ? e.at : nullptr);
        fan->count++;
    }
    return 1;
}

double sceFanScan(const SceRayFan *fan, Vector d, Object **hit) {
    sceAccelCountFallback();
    return sceNearestHitScan(fan->scene, fan->origin, d, hit);
}
