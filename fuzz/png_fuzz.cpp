// fuzz/png_fuzz.cpp: libFuzzer entry point for imgReadPNG.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzReadPNG(data, size);
    return 0;
}
