// fuzz/flight_fuzz.cpp: libFuzzer entry point for flightRead.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzReadFlight(data, size);
    return 0;
}
