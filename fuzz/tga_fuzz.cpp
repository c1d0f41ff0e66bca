// fuzz/tga_fuzz.cpp: libFuzzer entry point for imgReadTGA.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzReadTGA(data, size);
    return 0;
}
