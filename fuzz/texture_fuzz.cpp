// fuzz/texture_fuzz.cpp: libFuzzer entry point for imgLoadTexture (OpenGL replaced).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzLoadTexture(data, size);
    return 0;
}
