// fuzz/scene_fuzz.cpp: libFuzzer entry point for sceLoad on whole scene files (a picture
// beside them, see harness.h).
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzLoadScene(data, size);
    return 0;
}
