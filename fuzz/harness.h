// fuzz/harness.h: one function per reader that takes an arbitrary byte string as a user's
// file would reach the program: written to a file, then read by the real code. The libFuzzer
// entry points call them, and so do the corpus regression tests, so both run the same code.
// Each function checks what must hold for any input (a broken rule traps) and releases
// everything it made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

// The bytes as a TGA file through imgReadTGA. A returned picture is read to its last byte,
// and a small one is written with imgWriteTGA and read back, which must give it unchanged.
// 1 when a picture was returned, 0 when the file was refused.
int fuzzReadTGA(const uint8_t *data, size_t size);

// The bytes as a TGA file through imgLoadTexture, whose OpenGL calls are replaced by
// fuzzUploadTexture (it reads every pixel byte, as glTexImage2D would). A refused file
// must leave the Texture without pixels. Returns imgLoadTexture's result.
int fuzzLoadTexture(const uint8_t *data, size_t size);

// The stand-in for the four OpenGL calls of imgLoadTexture in these builds.
struct Texture;
void fuzzUploadTexture(Texture *tex);

// Scene inputs: the text before the first FUZZ_PICTURE_MARK is the scene file; the bytes
// after it are written beside the scene as FUZZ_PICTURE_NAME. Without the mark the picture
// is a valid 4 x 3 24-bit TGA, so scenes that name it load a real texture.
constexpr char FUZZ_PICTURE_MARK[] = "\n@@TGA@@\n";
constexpr char FUZZ_PICTURE_NAME[] = "p.tga";

// The scene through sceLoad with imgLoadTexture (as the desktop app loads), then checks the
// loaded Scene: counts within the limits, every object's material defined, the background
// picture fitted to the camera. 1 when a Scene was returned.
int fuzzLoadScene(const uint8_t *data, size_t size);

// The scene through sceLoad without OpenGL (as brevan-render loads), then traced as
// brevan-render traces it, but at FUZZ_RENDER_WIDTH x FUZZ_RENDER_HEIGHT whatever the
// CAMERA line asks, so that no input makes a run slow. The picture traced through the object
// hierarchy must equal the straight scan's to the byte. When out is not null it receives the
// traced picture (the caller destroys it). 1 when a picture was traced, 0 when the scene
// could not be loaded or has no camera.
constexpr int FUZZ_RENDER_WIDTH = 8;
constexpr int FUZZ_RENDER_HEIGHT = 6;
int fuzzRenderScene(const uint8_t *data, size_t size, Image **out = nullptr);

// The bytes as a part file through imgReadPart. Allocations stay within a small multiple of
// the file's length; a refusal gives a one-line reason and an empty part; a part read is
// written again with imgWritePart, which must give the same bytes. 1 when it was read.
int fuzzReadPart(const uint8_t *data, size_t size);

// The bytes as a PNG file through imgReadPNG (the frames --encode reads). Allocations stay
// within what the file's length can inflate to; a picture read is written with imgWritePNG and
// read back, which must give it unchanged. 1 when a picture was returned.
int fuzzReadPNG(const uint8_t *data, size_t size);

// The bytes as a flight file through flightRead. Allocations stay within a small multiple of
// the file's length; a refusal gives one line naming the file and leaves no keys; a flight
// read keeps the reader's rules (times growing, one size within the limits), is written with
// flightWrite and read back to the same bits, and its camera at its keys' times is the keys'
// own, finite in between. 1 when it was read.
int fuzzReadFlight(const uint8_t *data, size_t size);
// The bytes as a places file through imgReadPlaces. Allocations stay within a small multiple
// of the file's length; a refusal gives a one-line reason and empty places; places read are
// written again with imgWritePlaces, which must give the same bytes. 1 when they were read.
int fuzzReadPlaces(const uint8_t *data, size_t size);
