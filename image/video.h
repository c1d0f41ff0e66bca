// image/video.h: a film of Images written as an H.264 video in an MP4 file (FFmpeg's
// libavcodec with libx264, libavformat, libswscale), in the 4:2:0 pixel format every common
// player shows. Kept apart from the core library: the tests link it, and brevan-render loads
// it as a module of its own (libbrevan-video.so, through vidModuleApi) only when it makes a
// film, so that a single picture does not wait for FFmpeg's hundred-odd shared libraries to
// load. Of the core it uses only the outputs' rules (image/file.cpp, built into the module as
// well). Nothing here prints; failures come back as one short text (no file name, no line
// end).
#pragma once

#include <string>

#include "image/image.h"

// libx264's constant rate factor: 18 keeps the edges and highlights of a traced picture
// (about 41 dB luma PSNR on the showcase, well past where a difference shows).
constexpr int VID_CRF = 18;
// libx264's speed preset: "ultrafast" costs a plain 500 x 400 frame about 3 ms, some 3 % of
// tracing it on two threads, where "medium" costs 25 ms; its files are about 1.7 times the
// size at the same crf, and its Constrained Baseline profile plays on every decoder.
constexpr const char *VID_PRESET = "ultrafast";
// Frames per second accepted: above zero, at most this.
constexpr double VID_MAX_FPS = 1000.0;

struct Video;

// Starts a film of width x height frames at fps frames per second, written to a temporary
// file that vidFinish puts in place by image/file.h's rules (renamed over the file fileName
// leads to, or copied into a device or a pipe; a missing folder refused here). 4:2:0 needs even
// sizes: an odd width or height is padded by one column on the right or one row at the bottom
// repeating the edge (vidGetSize tells the film's size). Null on failure, with *why set.
Video *vidCreate(const char *fileName, int width, int height, double fps, std::string *why);

// The film's frame size (the frames' size, each padded to even).
void vidGetSize(const Video *video, int *width, int *height);

// Encodes img as the next frame, on the calling thread (one encoder thread, so the same frames
// make the same file on any machine); img must have the size given to vidCreate. 1, or 0 with
// *why set (the film is then unusable: vidDestroy it).
int vidAddFrame(Video *video, const Image *img, std::string *why);

// Encodes what is still buffered, completes the file and puts it in place under the name
// given to vidCreate. 1, or 0 with *why set (nothing is then left under either name).
int vidFinish(Video *video, std::string *why);

// Releases the film; one not finished leaves no file behind. Null does nothing.
void vidDestroy(Video *video);

// The functions above as one record, for a program that loads this module at run time.
struct VidApi {
    Video *(*create)(const char *fileName, int width, int height, double fps, std::string *why);
    void (*getSize)(const Video *video, int *width, int *height);
    int (*addFrame)(Video *video, const Image *img, std::string *why);
    int (*finish)(Video *video, std::string *why);
    void (*destroy)(Video *video);
};

// The module's file name and the name of the one symbol looked up in it.
#define VID_MODULE_FILE "libbrevan-video.so"
#define VID_MODULE_SYMBOL "vidModuleApi"

// The record of this module's functions.
extern "C" const VidApi *vidModuleApi();
