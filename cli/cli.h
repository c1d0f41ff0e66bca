// cli/cli.h: the parts of brevan-render: the PNG writer and the scene summary of --info.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "image/image.h"
#include "image/png.h"
#include "scene/scene.h"

// The PNG writer is the core's (image/png.h), shared with the desktop app.
inline int cliWritePNG(const char *fileName, const Image *img) {
    return imgWritePNG(fileName, img);
}

// Prints the summary of a loaded scene on stdout: camera, colours, background picture,
// materials, lights and objects. fileName is the scene file, read again for picture names.
void cliPrintInfo(const char *fileName, const Scene *scene);

// ---- shared by the renders and the merge (cli/common.cpp)

// Puts a camera rebuilt from the loaded one's inputs in its place, as "RayTrace" does before
// it traces; 1, or 0 with one line on stderr (the scene keeps its camera) when memory fails.
int cliRebuildCamera(Scene *scene);

// 1 when s ends with suffix, letters compared without case.
int cliEndsWith(const std::string &s, const char *suffix);

// 1 when a file can be created beside fileName (checked before a long trace, not after).
int cliCanWriteBeside(const std::string &fileName);

// Seconds on the steady clock since t0.
double cliSecondsSince(std::chrono::steady_clock::time_point t0);

// ---- rendering on many processes (cli/farm.cpp, cli/part.cpp)

struct SceLoadReport;

// What a shard or a checkpointed render is asked for.
struct CliFarmOptions {
    const char *scene = nullptr;  // the scene file, as named on the command line
    const char *output = nullptr; // the part file (with a shard) or the picture
    int distributed = 0, gi = 0;
    int threads = 1; // worker threads (already resolved)
    int quiet = 0;
    int brute = 0;
    int shardIndex = 0, shardCount = 0; // shardCount 0: the whole picture
    const char *checkpoint = nullptr;   // the checkpoint file, or null
    const char *places = nullptr;       // the rows' places from a walk (--places), or null
    double checkpointEvery = 10.0;      // seconds between checkpoints
    int check = 0; // only check that the render can start (scene, shard, output), trace nothing
};

// Reads "K/N" (0 <= K < N <= 65535, plain decimal numbers); 1 on success.
int cliParseShard(const char *text, int *index, int *count);

// Traces the scene loaded from opt->scene (report: the files the load read) as a shard, a
// checkpointed render or both, and writes the part file or the picture. Returns the exit
// status: 0, 1 on failure (one line on stderr), or 128 + the signal when SIGINT or SIGTERM
// interrupted a checkpointed render after its progress was saved.
int cliFarmRender(const CliFarmOptions *opt, Scene *scene, const SceLoadReport *report);

// --walk: the walk alone over the scene loaded from opt->scene, its rows' places (and gathers)
// written to the places file opt->output for shards to read (--places). Returns the exit
// status: 0, 1 on failure (one line on stderr), 128 + the signal when interrupted.
int cliWalkPlaces(const CliFarmOptions *opt, Scene *scene, const SceLoadReport *report);

// Checks that the part files make one whole picture and writes it to output (.png or TGA),
// or with check set only reports. Returns 0, or 1 with one line on stderr and no output.
int cliMerge(const char *output, const char *const *parts, int partCount, int check, int quiet);

// 1 when fileName begins like a part file (for --info).
int cliLooksLikePart(const char *fileName);

// Prints what a part file holds on stdout; 0, or 1 with one line on stderr when it is refused.
int cliPrintPartInfo(const char *fileName);

// The mode's name in messages: "simples", "distribuido", "... + iluminacao global".
const char *cliModeName(int distributed, int gi);

// cli/progress.cpp: the progress line on a terminal's stderr, at pixel grain. Unless quiet or
// stderr is no terminal, starts its drawing thread for a trace of `total` pixels and points
// job->counted at its count; null otherwise. cliEndProgress stops it, clears the line and
// takes the count back out of job; null does nothing.
struct CliProgress;
struct RenderRow;
CliProgress *cliStartProgress(RenderRow *job, uint64_t total, int quiet);
void cliEndProgress(RenderRow *job, CliProgress *progress);
