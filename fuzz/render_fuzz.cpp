// fuzz/render_fuzz.cpp: libFuzzer entry point for brevan-render's load and trace of a scene,
// at a fixed tiny size.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzRenderScene(data, size);
    return 0;
}
