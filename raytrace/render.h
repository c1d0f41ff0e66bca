// raytrace/render.h: tracing image rows, the one pixel loop shared by the desktop app and
// brevan-render, so that their pictures cannot drift apart.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "math/color.h"
#include "scene/scene.h"

struct RenderRow {
    const Scene *scene;   // the scene traced (its camera is cam)
    const Camera *camera; // gives the primary rays
    Vector eye;           // origin of every primary ray
    int distributed;      // nonzero: 16 jittered samples per pixel (32 draws each)
    int gi;               // the global-illumination flag for this row
    int threads;          // worker threads to use; 1 traces on the calling thread
};

// Traces image row y (0 = bottom) into img, pixel by pixel left to right, exactly as one
// idle step of the desktop app does: the stored colour is the clamped sample (or the
// clamped mean of 16). colors, when not null, receives the width clamped colours before
// quantisation (what the app draws). Draws from the process-wide generator in pixel order;
// with threads > 1 the bytes are the same as with one thread.
void rayTraceRow(const RenderRow *job, Image *img, int y, Color *colors);

// Rays traced by all threads since start (nearest-hit and shadow queries).
uint64_t rayCountRays();
