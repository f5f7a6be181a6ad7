#pragma once

// The one temporary directory of the tests: a fresh directory made with
// mkdtemp under the system's temporary directory, removed with everything in
// it when the object goes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "roomtint-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
            return;
        }
        root = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!root.empty()) {
            std::filesystem::remove_all(root, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::string string() const { return root.string(); }
    // The path of relative inside the directory.
    std::string operator/(const std::string& relative) const { return (root / relative).string(); }

private:
    std::filesystem::path root;
};
