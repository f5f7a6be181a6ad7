#pragma once

// Small files and pictures for the creation tests.

#include <filesystem>
#include <string>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

using support::exists;
using support::readFile;
using support::writeFile;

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
    return support::writeJpegFile(patternPicture(width, height), path, 90);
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
