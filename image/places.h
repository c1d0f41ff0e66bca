// image/places.h: places files, where each row of one picture's trace starts in the random
// sequence (and how many gathers it makes), found once by the walk and then read by every
// shard, so that no shard repeats the walk. Like part files they travel between machines and
// folders shared by many: the reader treats them as hostile input, checking every size
// against the file's length before anything is allocated, and a checksum covers the file.
//
// Layout, version 1 (integers little-endian):
//   "BRVNPLAC"                          8 bytes
//   version                             u32, 1
//   field count                         u32, 1..IMG_PLACES_MAX_FIELDS; then for each field:
//     tag, length                       u32 each; then that many bytes
//   starts                              u32 x (height + 1): row y's place, then the state
//                                       after the last row
//   gathers                             u64 x height: the gathers row y makes
//   checksum                            32 bytes, SHA-256 of every byte before it
// Fields (each exactly once; a tag this reader does not know refuses the file, so that a
// field added later, which a shard must match, is never passed over):
//   IMG_PLACES_MODE     u32: bit 0 distributed, bit 1 global illumination
//   IMG_PLACES_SIZE     u32 width, u32 height (1..65535, at most IMG_PART_MAX_PIXELS)
//   IMG_PLACES_SOURCES  u32 count (1..IMG_PART_MAX_SOURCES), then for each source: u8
//                       missing, 32 bytes digest, u16 name length (1..IMG_PART_MAX_NAME),
//                       name (as in part files)
//   IMG_PLACES_TRACE    u32 trace identity, u16 version length (1..IMG_PART_MAX_VERSION),
//                       the renderer's version (printable ASCII), as in part files
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/part.h"

constexpr uint32_t IMG_PLACES_VERSION = 1;
constexpr uint32_t IMG_PLACES_MODE = 1, IMG_PLACES_SIZE = 2, IMG_PLACES_SOURCES = 3,
                   IMG_PLACES_TRACE = 4;
constexpr int IMG_PLACES_MAX_FIELDS = 64;

struct ImgPlaces {
    int distributed = 0, gi = 0;
    int width = 0, height = 0;
    std::vector<ImgPartSource> sources;
    // How the walk traced (a shard of another trace identity must not use its places) and
    // the renderer's version, told in refusals.
    uint32_t traceIdentity = 0;
    std::string version;           // 1..IMG_PART_MAX_VERSION printable ASCII characters
    std::vector<uint32_t> starts;  // height + 1 entries
    std::vector<uint64_t> gathers; // height entries
};

// Writes places to fileName through a temporary file and a rename (nothing is left under
// either name on failure), on the disk before it returns, as imgWritePart writes a part: a
// link followed, a name that is no regular file refused. places must be consistent (sizes
// as above). 1 on success, 0 with errno telling why (EINVAL for places not consistent).
int imgWritePlaces(const char *fileName, const ImgPlaces *places);

// Reads a places file. Returns 1 when it is a well-formed places file of this version whose
// checksum holds; otherwise 0 with *why set to a short reason (no file name, no line end) and
// places cleared.
int imgReadPlaces(const char *fileName, ImgPlaces *places, std::string *why);
