#pragma once

// Pictures for the tests: their bytes, comparisons and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"

namespace support {

using Bytes = std::vector<uint8_t>;

// Every byte of the image, row by row.
inline Bytes pixels(const Image& image) {
    return Bytes(image.getData(), image.getData() + static_cast<std::size_t>(image.getWidth()) *
                                                        image.getHeight() * image.getDepth());
}

// The channels of pixel (x, y).
inline Bytes pixelOf(const Image& image, unsigned x, unsigned y) {
    const uint8_t* p = image.getData() + (std::size_t{y} * image.getWidth() + x) * image.getDepth();
    return Bytes(p, p + image.getDepth());
}

// Whether both images have the same size, depth and bytes.
inline bool samePixels(const Image& a, const Image& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
           a.getDepth() == b.getDepth() && pixels(a) == pixels(b);
}

// An image from explicit bytes: its first bytes, the rest 0 (more bytes than
// width x height x depth is a mistake of the test).
inline Image makeImage(unsigned width, unsigned height, unsigned depth, const Bytes& bytes) {
    Image image(width, height, depth, false);
    EXPECT_LE(bytes.size(), static_cast<std::size_t>(width) * height * depth);
    std::copy_n(bytes.begin(), std::min(bytes.size(), std::size_t{width} * height * depth),
                image.getData());
    return image;
}

// Writes the picture as a JPEG file; false when it cannot be written.
inline bool writeJpegFile(const Image& picture, const std::string& path, int quality) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const int written = writeJpeg(picture, file, quality);
    return std::fclose(file) == 0 && written > 0;
}

}  // namespace support
