// tests/part_util.h: part files edited by hand in the tests, and the rows of a checkpoint.
// Header only, for the test binary.
#pragma once

#include <cstdint>
#include <string>

#include <nettle/sha2.h>
#include <unistd.h>

#include "image/part.h"

// The bytes of a part file with their checksum (SHA-256 of all before it, in the last 32
// bytes) made valid again: an edit a careless tool could make, which only the checks behind
// the checksum can refuse.
inline std::string partResealed(std::string bytes) {
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size() - 32, (const uint8_t *)bytes.data());
    sha256_digest(&ctx, 32, (uint8_t *)&bytes[bytes.size() - 32]);
    return bytes;
}

// The rows a checkpoint holds, or -1 while there is none (or it cannot be read).
inline int partCheckpointRows(const std::string &file) {
    ImgPart part;
    std::string why;
    if (access(file.c_str(), F_OK) != 0 || !imgReadPart(file.c_str(), &part, &why))
        return -1;
    return imgPartRowCount(&part);
}
