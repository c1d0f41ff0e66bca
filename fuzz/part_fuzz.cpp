// fuzz/part_fuzz.cpp: libFuzzer entry point for imgReadPart, the reader of the part files
// that shards and checkpoints write.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzReadPart(data, size);
    return 0;
}
