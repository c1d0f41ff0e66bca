// raytrace/hitlog.cpp: each thread's hit logs, as raytrace/hitlog.h declares them: the one its
// walk writes and the one its trace replays, none until the row loop sets them.
#include "raytrace/hitlog.h"

RAY_THREAD_FLAG thread_local RayHitLog *rayHitRecording = nullptr;
RAY_THREAD_FLAG thread_local RayHitLog *rayHitReplaying = nullptr;
