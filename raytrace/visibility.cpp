// raytrace/visibility.cpp: the scene's two visibility queries, each through the hierarchy
// when the scene has one (raytrace/accel.cpp) and through the straight scan otherwise
// (raytrace/intersect.cpp), and the per-thread count of them.
#include "raytrace/visibility.h"

#include "raytrace/accel.h"

// Visibility queries made by the calling thread since it last handed them in.
static thread_local uint64_t sceThreadQueries = 0;

uint64_t sceTakeQueryCount() {
    uint64_t n = sceThreadQueries;
    sceThreadQueries = 0;
    return n;
}

uint64_t scePeekQueryCount() { return sceThreadQueries; }

void sceCountQueries(uint64_t n) { sceThreadQueries += n; }

double sceNearestHit(const Scene *scene, Vector o, Vector d, Object **hit) {
    sceThreadQueries++;
    if (scene->accel && scene->accelRelease == sceAccelRelease)
        return sceAccelNearestHit(scene->accel, scene, o, d, hit);
    return sceNearestHitScan(scene, o, d, hit);
}

int sceInShadow(const Scene *scene, Vector p, Vector d, Vector lightPosition) {
    sceThreadQueries++;
    if (scene->accel && scene->accelRelease == sceAccelRelease)
        return sceAccelInShadow(scene->accel, scene, p, d, lightPosition);
    return sceInShadowScan(scene, p, d, lightPosition);
}
