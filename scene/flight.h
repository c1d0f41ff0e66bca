// scene/flight.h: a flight, a camera path given by keys in time, with its text file and the
// camera between keys.
//
// The file is text: a version line, "BREVAN-FLIGHT 1", then one key per line: a time in
// seconds and the fourteen fields of a scene file's CAMERA line (eye, centre, up, fovy,
// near, far, width, height), optionally with the word CAMERA between the time and the
// fields, so that a copied CAMERA line pastes in after a time. '#' starts a comment to the
// end of its line; blank lines are allowed anywhere.
//
//   BREVAN-FLIGHT 1
//   # time  eye  centre  up  fovy near far  width height
//   0    0 0 10  0 0 0  0 1 0  60 1 100  320 240
//   2.5  CAMERA 5 0 5  0 0 0  0 1 0  60 1 100  320 240
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/camera.h"

// The version line that starts every flight file.
#define FLIGHT_VERSION_LINE "BREVAN-FLIGHT 1"

// Room for any key line flightFormatKey writes, its terminator included.
constexpr size_t FLIGHT_LINE_MAX = 600;

// Flight files larger than this are refused before they are read (about a million keys).
constexpr long FLIGHT_MAX_FILE_BYTES = 256L * 1024 * 1024;

// One key: the camera's inputs at a time. Vectors have w = 1, as the scene loader makes them.
struct FlightKey {
    double time; // seconds
    Vector eye, center, up;
    double fovy, zNear, zFar;
    int width, height;
};

// The keys in strictly increasing time; all of one image size (the reader refuses others).
struct Flight {
    std::vector<FlightKey> keys;
};

// Parses flight text of length bytes (not necessarily terminated). On failure returns 0,
// leaves *flight empty and sets *message to one line "NAME:LINE: what is wrong", with name
// as NAME and the 1-based line number. On success returns 1 and *flight holds the keys
// (at least one). Refused: a missing or unknown version line, a key line of the wrong
// number of fields, a field that is no number (the size fields must be integers), NaN or
// infinity, a time not greater than the one before, an image size outside 1..65535 each way
// or above the largest picture a scene may ask for, a size differing from the first key's,
// and a file without keys.
int flightParse(const char *text, size_t length, const char *name, Flight *flight,
                std::string *message);

// Reads the file at path (a regular file of at most FLIGHT_MAX_FILE_BYTES), then
// flightParse with path as the name. 0 with *message on failure.
int flightRead(const char *path, Flight *flight, std::string *message);

// Writes the flight where path points (image/file.h: a file replaced whole through a
// temporary file renamed over it, so that a failure leaves any earlier file as it was; a
// link followed; a device or a pipe written in place): the version line, a comment naming
// the fields, then one line per key by flightFormatKey. 1 on success; 0 and *message
// ("<path>: nao foi possivel gravar o voo: <reason>") on failure.
int flightWrite(const char *path, const Flight &flight, std::string *message);

// The same text into an open stream; 1, or 0 when a write failed (errno tells why).
int flightWriteStream(FILE *file, const Flight &flight);

// The last key's time minus the first's; 0 for a flight of fewer than two keys.
double flightDuration(const Flight &flight);

// The number of frames at times first + k / fps, k = 0, 1, ..., while that time is at most
// the last key's time (with a tolerance of a millionth of a frame, so a duration that is a
// whole number of frames ends on a frame). At least 1 (a still, or an empty flight, or fps
// that is not a positive finite number, gives 1); at most INT_MAX.
int flightFrameCount(const Flight &flight, double fps);

// The camera at time t. At a key's time (t equal to it), that key exactly, bit for bit;
// before the first key the first, after the last the last (a NaN t gives the first).
// Between keys: eye and centre on centripetal Catmull-Rom splines, timed so that their
// speed changes smoothly across keys however unevenly the keys are spaced; the up vector
// interpolated the same way, then made perpendicular to the line of sight; fovy, near and
// far on monotone cubics (never beyond their keys' values). A flight whose first and last
// keys have the same eye, centre and up (and at least three keys) is a loop: it leaves the
// last key as it leaves the first. width and height are the keys' own. An empty flight gives
// a key of zeros.
FlightKey flightAt(const Flight &flight, double t);

// A full circle of the camera's eye about the axis through its centre along its up vector,
// keeping the eye's height along that axis and its distance from it, in seconds seconds:
// keys keys evenly spaced in time and angle (turning counter-clockwise seen from above),
// the first the camera as it is, the last the same as the first, centre, up, fovy, near, far
// and size the camera's. An empty flight when camera is null, keys < 3, or seconds is not
// a positive finite number.
Flight flightTurntable(const Camera *camera, double seconds, int keys);

// Writes a key's line (no line end) into text: the time and the twelve real fields with 17
// significant digits, so that flightParse reads back the same doubles, then the size.
// Returns the length written, or -1 when size is too small (text then holds no line).
int flightFormatKey(const FlightKey &key, char *text, size_t size);

// 1 when a and b hold the same time, camera and size, every double bit for bit (0 and -0
// differ; a NaN equals the same NaN).
int flightSameKey(const FlightKey &a, const FlightKey &b);

// The key of a camera's inputs at time: eye, centre and up with w = 1, the size truncated.
FlightKey flightKeyFromCamera(const Camera *camera, double time);

// A new Camera (camCreate) from a key's inputs; null when memory fails. The caller owns it.
Camera *flightKeyCamera(const FlightKey &key);
