// fuzz/places_fuzz.cpp: libFuzzer entry point for imgReadPlaces, the reader of the places files
// that the walk writes for shards.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzReadPlaces(data, size);
    return 0;
}
