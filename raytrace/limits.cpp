// raytrace/limits.cpp: what each thread of a trace keeps for itself, as raytrace/limits.h
// declares it: its global-illumination flag, its stop flag and where it counts its gathers,
// each empty until the thread's row loop sets it.
#include "raytrace/limits.h"

RAY_THREAD_FLAG thread_local int rayGlobalIllumination = 0;
RAY_THREAD_FLAG thread_local const std::atomic<int> *rayStopFlag = nullptr;
RAY_THREAD_FLAG thread_local std::atomic<uint64_t> *rayGatherCounter = nullptr;
