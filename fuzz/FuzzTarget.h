#pragma once

// What every fuzz target shares: the entry point, and a scratch directory for
// the readers that take a path.
//
// Built with libFuzzer (fuzz/CMakeLists.txt), ROOMTINT_FUZZ_TARGET(name)
// defines LLVMFuzzerTestOneInput. Built into a normal test program with
// ROOMTINT_FUZZ_REGRESSION defined, it defines name##FuzzOne instead, which
// the regression tests run over the inputs kept in fuzz/regressions/.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef ROOMTINT_FUZZ_REGRESSION
#define ROOMTINT_FUZZ_TARGET(name) int name##FuzzOne(const uint8_t* data, std::size_t size)
#else
#define ROOMTINT_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
#endif

namespace fuzz {

// A directory made once per process under the temporary directory and
// removed when the process ends.
inline const std::string& scratchDirectory() {
    static const std::string directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "roomtint-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string removed = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return pattern;
    }();
    return directory;
}

// Writes bytes to the file at path (made or emptied).
inline bool writeBytes(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

inline std::string_view textOf(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
