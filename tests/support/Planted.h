#pragma once

// Files a hostile page or pack could plant at a name the program reads or
// writes: a symbolic link to a file outside, a FIFO. A FIFO is only ever
// made, never opened, by the tests; a reader that blocked on it would hang
// the test, so a hang is the failure these tests look for.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/Files.h"

namespace support {

// A file outside the directory under test that must never change.
struct OutsideFile {
    std::string path;
    std::string content;

    // Whether it still holds its content and is still a regular file.
    bool untouched() const {
        std::error_code error;
        return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) &&
               readFile(path) == content;
    }
};

// Puts a symbolic link to target at path (whatever was there goes).
inline void plantLink(const std::string& path, const std::string& target) {
    std::error_code error;
    std::filesystem::remove(path, error);
    std::filesystem::create_symlink(target, path);
}

// Puts a FIFO at path (whatever was there goes); whether it was made.
inline bool plantFifo(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// Whether a symbolic link is at path.
inline bool isLink(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace support
