// fuzz/harness_files.h: what the harness files share: the private directory the inputs are
// written to, the scene input's split into scene and picture, and the rule check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/scene.h"

// A broken rule: stop here, so the fuzzer keeps the input and the test fails.
inline void fuzzCheck(bool rule) {
    if (!rule)
        __builtin_trap();
}

// The process's private temporary directory (made on first use, removed at exit).
std::string fuzzDir();

// Writes size bytes as fuzzDir()/name and returns that path.
std::string fuzzWriteFile(const char *name, const void *data, size_t size);

// Writes a scene input as fuzzDir()/scene.rt4 and its picture beside it (harness.h).
void fuzzWriteScene(const uint8_t *data, size_t size);

// The rules every loaded Scene keeps; reads every picture byte it holds.
void fuzzCheckScene(const Scene *scene);
