// cli/cli.h: the parts of brevan-render: the outputs and their messages, the scene summary
// of --info, the renders on many processes, flights and films.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "scene/scene.h"

// ---- files (cli/common.cpp): where pictures go, and what is said when a file fails

// How a picture is written: by its name (.png, any case, is PNG, anything else TGA), or as
// --format chose. Standard output takes PNG unless --format says TGA.
constexpr int CLI_FORMAT_BY_NAME = 0, CLI_FORMAT_PNG = 1, CLI_FORMAT_TGA = 2;

// 1 when output is "-", standard output.
int cliIsStdout(const std::string &output);

// Keeps standard output for the picture alone, before the scene is loaded, when the picture
// goes there ("-"): the picture is written through a copy of it, and fd 1 is pointed at
// stderr, so that what the loader and the TGA reader print on stdout cannot get into the
// picture's bytes. Once, from main; the pictures written to "-" afterwards use the copy.
void cliKeepStdoutForPicture();

// output as messages name it: "saida padrao" for "-".
std::string cliOutputName(const std::string &output);

// One line on stderr naming a file that failed and why: "brevan-render: <what> <file>:
// <reason>", the reason from error (an errno value or image/file.h's codes).
void cliFileFailed(const char *what, const std::string &file, int error);

// 1 when fileName can be written by image/file.h's rules with flags (checked before a long
// trace, not after); 0 with one line "brevan-render: nao foi possivel gravar <what><file>:
// <reason>" otherwise (what: "" or "o checkpoint ", say).
int cliCheckOutput(const std::string &fileName, int flags, const char *what = "");

// cliCheckOutput for a picture, or for standard output ("-"): refused when it is closed or
// open for reading only, and when it is a terminal, where a picture's bytes would only garble
// the screen.
int cliCheckPictureOutput(const std::string &output);

// Writes img to output (a file by image/file.h's rules, or "-") in format; 1, or 0 with one
// line on stderr saying why. The image is unchanged.
int cliWritePicture(const std::string &output, Image *img, int format);

// Prints the summary of a loaded scene on stdout: camera, colours, background picture,
// materials, lights and objects. fileName is the scene file, read again for picture names.
void cliPrintInfo(const char *fileName, const Scene *scene);

// ---- shared by the renders and the merge (cli/common.cpp)

// Puts a camera rebuilt from the loaded one's inputs in its place, as "RayTrace" does before
// it traces; 1, or 0 with one line on stderr (the scene keeps its camera) when memory fails.
int cliRebuildCamera(Scene *scene);

// The scene made ready to trace as "RayTrace" traces it: the camera rebuilt, and the hierarchy
// over the objects built once before any thread traces (the same pictures; not with brute).
// 1, or 0 with one line on stderr.
int cliPrepareTrace(Scene *scene, int brute);

// A picture of width x height (black), or null with one line on stderr when memory fails.
Image *cliCreatePicture(int width, int height);

// 1 when s ends with suffix, letters compared without case.
int cliEndsWith(const std::string &s, const char *suffix);

// Seconds on the steady clock since t0.
double cliSecondsSince(std::chrono::steady_clock::time_point t0);

// ---- rendering on many processes (cli/farm.cpp, cli/part.cpp)

struct SceLoadReport;
struct ImgPartSource;
struct CliFlightProgress;

// What a shard, a checkpointed render or a frame of a flight is asked for.
struct CliFarmOptions {
    const char *scene = nullptr;  // the scene file, as named on the command line
    const char *output = nullptr; // the part file (with a shard) or the picture
    int distributed = 0, gi = 0;
    int threads = 1; // worker threads (already resolved)
    int quiet = 0;
    int brute = 0;
    int shardIndex = 0, shardCount = 0; // shardCount 0: the whole picture
    int format = CLI_FORMAT_BY_NAME;    // of the picture (not of a part)
    const char *checkpoint = nullptr;   // the checkpoint file, or null
    const char *places = nullptr;       // the rows' places from a walk (--places), or null
    double checkpointEvery = 10.0;      // seconds between checkpoints
    int check = 0; // only check that the render can start (scene, shard, output), trace nothing
    // A frame of a flight: the digests of the files the load read (worked out once, not per
    // frame), the frame's CAMERA line (a checkpoint of another camera is refused), the words
    // that start its summary line and its progress across the flight. All null otherwise.
    const std::vector<ImgPartSource> *sources = nullptr;
    const char *cameraLine = nullptr;
    const char *frameWhat = nullptr;
    const CliFlightProgress *flight = nullptr;
    // When not null, receives the traced picture (the caller owns it) instead of it being
    // released once written.
    Image **picture = nullptr;
};

// The files a load read (report->files), each with its digest, as a part file names them;
// 0 with one line on stderr when there are too many for a part.
int cliDigestSources(const SceLoadReport *report, std::vector<ImgPartSource> *sources);

// From here on SIGINT and SIGTERM stop a render as soon as it can (its progress is then kept
// where a checkpoint was asked for) instead of ending the process.
void cliCatchSignals();

// The signal that asked the render to stop, or 0.
int cliStopSignal();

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

// Checks that the part files make one whole picture and writes it to output (.png or TGA, or
// as format says; "-" is standard output), or with check set only reports. Returns 0, or 1
// with one line on stderr and no output.
int cliMerge(const char *output, const char *const *parts, int partCount, int check, int quiet,
             int format);

// 1 when fileName begins like a part file (for --info).
int cliLooksLikePart(const char *fileName);

// Prints what a part file holds on stdout; 0, or 1 with one line on stderr when it is refused.
int cliPrintPartInfo(const char *fileName);

// The mode's name in messages: "simples", "distribuido", "... + iluminacao global".
const char *cliModeName(int distributed, int gi);

// The build that traced, in messages: "identidade do tracado 1 (brevan-render 0.1.0)".
std::string cliTraceName(uint32_t identity, const std::string &version);

// cli/progress.cpp: the progress line on a terminal's stderr, at pixel grain. Unless quiet or
// stderr is no terminal, starts its drawing thread for a trace of `total` pixels and points
// job->counted at its count; null otherwise. cliEndProgress stops it, clears the line and
// takes the count back out of job; null does nothing. For a global-illumination trace (with a
// gauge) the time left comes from an estimate of the work of the rows listed (null: every
// row), in the order they are traced; rowGathers, when not null, holds each row's gathers
// exactly (a places file's).
//
// For a frame of a flight, flight (when not null) puts the frames in the line: the frame's
// number, the frames done, the frame's share and the time left for the whole range.
struct CliProgress;
struct RenderRow;
struct CliFlightProgress {
    int frame = 0;           // the frame being traced
    int done = 0, total = 0; // frames of the range on disk, and in the range
    int traced = 0;          // frames traced by this run before this one
    double seconds = 0.0;    // their time
};
CliProgress *cliStartProgress(RenderRow *job, uint64_t total, int quiet,
                              const CliFlightProgress *flight = nullptr,
                              const std::vector<int> *rows = nullptr,
                              const uint64_t *rowGathers = nullptr);
void cliEndProgress(RenderRow *job, CliProgress *progress);

// ---- looking before tracing (cli/estimate.cpp, cli/draft.cpp)

// What --estimate and --draft are asked for.
struct CliEstimateOptions {
    const char *scene = nullptr;  // as named on the command line
    const char *output = nullptr; // the draft's picture ("-": standard output)
    int distributed = 0;
    int threads = 1; // already resolved
    int quiet = 0, brute = 0;
    int shardIndex = 0, shardCount = 0; // the estimate of a shard's rows (count 0: all)
    int format = CLI_FORMAT_BY_NAME;
};

// --estimate: the cost of a global-illumination trace of the loaded scene (its camera rebuilt),
// on stdout, from a sample of its pixels walked on opt->threads threads for a few seconds,
// without tracing it: processor hours, the time on this machine and on 8, 32 and 128 cores,
// the walk of a places file, and two lines for scripts ("segundos de processador: V L H",
// "segundos de caminhada: V L H", the value and its bounds). Returns the exit status.
int cliEstimate(const CliEstimateOptions *opt, Scene *scene);

// --draft: the draft of the global-illumination picture into opt->output, on opt->threads
// threads; nothing is left under the name when it fails. Returns the exit status.
int cliDraft(const CliEstimateOptions *opt, Scene *scene);

// ---- flights (cli/flight.cpp)

// What a flight's render is asked for: the render's options as for one picture (output and
// checkpoint are names with one %d, the checkpoint may be null; no shard), and the flight's.
struct CliFlightOptions {
    CliFarmOptions render;
    const char *flight = nullptr; // the flight file
    double fps = 0.0;
    int first = -1, last = -1;   // --frames (first -1: every frame)
    const char *video = nullptr; // the film, or null
};

// "A-B" or "A" (0 <= A <= B, plain decimal numbers); 1 on success.
int cliParseFrameRange(const char *text, int *first, int *last);

// 1 when pattern names files by one %d (with an optional 0 flag and width; %% is a %).
int cliCheckFramePattern(const char *pattern);

// A rate of frames per second: a number above 0 and at most VID_MAX_FPS; 1 on success.
int cliParseFps(const char *text, double *fps);

// Renders the frames of the flight over the loaded scene (backgroundAsRead: its background
// picture before the load fitted it, or null), each through a temporary file and a rename,
// keeping the frames already on disk, and with opt->video the film of them. Returns the exit
// status: 0, 1 on failure (one line on stderr), 128 + the signal when interrupted.
int cliRenderFlight(const CliFlightOptions *opt, Scene *scene, const Image *backgroundAsRead,
                    const SceLoadReport *report);

// Encodes the frames named by pattern (first..last, or with first -1 from frame 0 while they
// follow one another) into the film output at fps. 0, or 1 with one line on stderr and no
// film written.
int cliEncodeFrames(const char *pattern, double fps, int first, int last, const char *output,
                    int quiet);

// Writes the flight of one turn of the scene's camera about its centre, in seconds seconds
// with keys keys. 0, or 1 with one line on stderr.
int cliWriteTurntable(const Scene *scene, double seconds, int keys, const char *output, int quiet);

// ---- films (cli/film.cpp): the video module, loaded the first time a film is started

struct Video;

// Starts the film output of width x height frames at fps (saying on stderr, unless quiet,
// when an odd size is padded); null with one line on stderr, also when the video module
// cannot be loaded.
Video *cliFilmStart(const char *output, int width, int height, double fps, int quiet);

// Adds a frame (frame: its file, for the message); 0 with one line on stderr.
int cliFilmAdd(Video *video, const char *output, const Image *img, const std::string &frame);

// Completes the film and puts it in place; 0 with one line on stderr.
int cliFilmFinish(Video *video, const char *output);

// Releases a film; one not finished leaves no file. Null does nothing.
void cliFilmDestroy(Video *video);
