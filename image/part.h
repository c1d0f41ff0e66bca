// image/part.h: part files, the rows of one picture traced by one process (a shard of a
// picture traced by many, or the checkpoint of an interrupted trace), with what they were
// made from, the build that traced them and a checksum over the whole file. They travel between
// machines and folders shared by many, so their reader treats them as hostile input: every size is
// checked against the file's length before anything is allocated.
//
// Layout, version 2 (integers little-endian):
//   "BRVNPART"                          8 bytes
//   version                             u32, 2
//   kind                                u32, IMG_PART_FINISHED or IMG_PART_CHECKPOINT
//   mode                                u32, bit 0 distributed, bit 1 global illumination
//   width, height                       u32 each, 1..65535, at most IMG_PART_MAX_PIXELS
//   shard index, shard count            u32 each, index < count <= 65535
//   source count                        u32, 1..IMG_PART_MAX_SOURCES; then for each source:
//     missing                           u8, 0 or 1
//     digest                            32 bytes, SHA-256 of its bytes (zeros when missing)
//     name length, name                 u16 1..IMG_PART_MAX_NAME, then that many bytes
//   in order                            u32, 0 or 1
//   next state                          u32 (0 unless in order)
//   trace identity                      u32, how the build that made it traces
//   renderer version length, version    u16 1..IMG_PART_MAX_VERSION, then that many
//                                       printable ASCII bytes
//   rows held                           (height + 7) / 8 bytes, bit y % 8 of byte y / 8
//   pixels                              3 x width bytes (R, G, B) for each row held, row 0
//                                       (the bottom row) first
//   checksum                            32 bytes, SHA-256 of every byte before it
// Version 1 had no trace identity and no renderer version: its files are refused, since
// nothing tells whether their rows were traced as this build traces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t IMG_PART_VERSION = 2;
constexpr int IMG_PART_DIGEST_SIZE = 32;
// A finished part (what a shard writes) or the progress of an unfinished trace.
constexpr int IMG_PART_FINISHED = 1;
constexpr int IMG_PART_CHECKPOINT = 2;
constexpr int IMG_PART_MAX_SOURCES = 1024;
constexpr int IMG_PART_MAX_NAME = 4096;
constexpr int IMG_PART_MAX_SHARDS = 65535;
constexpr int IMG_PART_MAX_VERSION = 64;
// The largest picture the scene loader accepts (8192 x 8192 pixels).
constexpr long IMG_PART_MAX_PIXELS = 67108864;

// One file a picture was made from: the scene file or a picture it names, as looked up.
struct ImgPartSource {
    std::string name; // the path as the loader looked it up (for messages; not compared)
    int missing;      // 1 when it could not be read (the scene went without that picture)
    unsigned char digest[IMG_PART_DIGEST_SIZE]; // SHA-256 of its bytes; zeros when missing
};

struct ImgPart {
    int kind = IMG_PART_FINISHED;
    int distributed = 0, gi = 0;
    int width = 0, height = 0;
    int shardIndex = 0, shardCount = 1;
    std::vector<ImgPartSource> sources;
    // 1 when the rows held are 0..k-1, traced in order, and nextState is the generator's
    // state right after them (traces whose draws can only be consumed in order).
    int inOrder = 0;
    uint32_t nextState = 0;
    // How the build that traced the rows traces (parts of one picture must agree) and its
    // version (told, not compared: two builds that trace alike make parts of one picture).
    uint32_t traceIdentity = 0;
    std::string version;               // 1..IMG_PART_MAX_VERSION printable ASCII characters
    std::vector<unsigned char> rows;   // height entries, 1 for each row held
    std::vector<unsigned char> pixels; // the rows held, bottom up, 3 x width bytes each
};

// SHA-256 of a file's bytes into digest. Returns 1, or 0 when it cannot be opened or read
// (FIFOs and devices are refused like pictures are), digest then zeros.
int imgDigestFile(const char *fileName, unsigned char digest[IMG_PART_DIGEST_SIZE]);

// SHA-256 of length bytes into digest (what stands for a source that is no file).
void imgDigestBytes(const void *bytes, size_t length, unsigned char digest[IMG_PART_DIGEST_SIZE]);

// The number of rows part holds.
int imgPartRowCount(const ImgPart *part);

// The index of the first source in which a and b differ (in count, being missing, or
// bytes), or -1 when they were made from the same files. Names are not compared: the same
// folder is reached by different paths on different machines.
int imgPartSourcesDiffer(const ImgPart *a, const ImgPart *b);

// Writes part to fileName through a temporary file and a rename (nothing is left under
// either name on failure), on the disk before it returns: the file, then its folder after
// the rename, are flushed, so a power cut keeps the new file or the old one. A link is
// followed to the file it names; a name that is no regular file (a pipe, a device) is
// refused, since a part is worth something only whole. part must be consistent: rows has
// height entries, pixels 3 x width bytes for each row held, and the version is valid.
// Returns 1 on success, 0 otherwise with errno telling why (EINVAL for a part that is not
// consistent).
int imgWritePart(const char *fileName, const ImgPart *part);

// 1 when text[0..n) is a renderer version as part and places files hold it: 1 to
// IMG_PART_MAX_VERSION printable ASCII bytes.
int imgPartVersionValid(const char *text, size_t n);

// Reads a part file into part. Returns 1 when it is a well-formed part of this version
// whose checksum holds; otherwise 0 with *why set to a short reason (no file name, no line
// end) and part cleared.
int imgReadPart(const char *fileName, ImgPart *part, std::string *why);

// As imgReadPart, but when img is not null and of the part's width and height, the pixels
// of each row held are read straight into that row of img and part->pixels stays empty
// (what a merge does, without a second copy of the picture). On failure rows of img may
// hold some of the refused file's bytes.
struct Image;
int imgReadPartInto(const char *fileName, ImgPart *part, Image *img, std::string *why);
