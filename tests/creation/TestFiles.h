#pragma once

// Temporary directories and small files for the creation tests.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "common/Image.h"
#include "common/ImageCodec.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            root = base / ("roomtint-test-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(attempt));
            if (std::filesystem::create_directory(root)) {
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::string operator/(const std::string& relative) const { return (root / relative).string(); }

private:
    std::filesystem::path root;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// An RGB picture with a smooth pattern.
inline Image patternPicture(unsigned width, unsigned height) {
    Image picture(width, height, 3, false);
    uint8_t* data = picture.getData();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = data + (static_cast<std::size_t>(y) * width + x) * 3;
            pixel[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            pixel[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            pixel[2] = 128;
        }
    }
    return picture;
}

inline bool writeJpegFile(const std::string& path, unsigned width, unsigned height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const int written = writeJpeg(patternPicture(width, height), file, 90);
    return std::fclose(file) == 0 && written > 0;
}

// A JPEG file's bytes with the size in its frame header replaced, so that it
// declares a picture of width x height.
inline std::string withJpegSize(std::string jpeg, unsigned width, unsigned height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}
