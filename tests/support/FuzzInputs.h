#pragma once

// Runs a fuzz target's entry point, built into a test program, over the
// inputs kept for it: its seeds in fuzz/corpus/TARGET and the inputs of
// findings fixed since in fuzz/regressions/TARGET.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/Files.h"

namespace support {

// The number of inputs run.
inline int runFuzzInputs(const std::string& target, int (*one)(const uint8_t*, std::size_t)) {
    int count = 0;
    for (const char* kept : {"/fuzz/corpus/", "/fuzz/regressions/"}) {
        const std::filesystem::path directory = std::string(ROOMTINT_SOURCE_DIR) + kept + target;
        if (!std::filesystem::is_directory(directory)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            SCOPED_TRACE(entry.path().string());
            const std::string bytes = readFile(entry.path().string());
            one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    return count;
}

}  // namespace support
