// The creation engine's pixel operations on Image: resampling, rotation, grey
// conversion, mask arithmetic and point sampling.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/Image.h"

namespace {

// Luma weights, single precision; the weighted sum itself is taken in double.
constexpr float kRedWeight = 0.299f;
constexpr float kGreenWeight = 0.587f;
constexpr float kBlueWeight = 0.114f;

// Adds one when the fractional part is at least 0.5, then truncates (v >= 0).
unsigned roundHalfUp(double value) {
    const auto whole = static_cast<unsigned>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

// Whether other has this width and height; otherwise prints
// "Image::<operation> - Error - mask size error : %dx%d\n" (the other's size)
// on stdout.
bool sameSizeOperand(const char* operation, unsigned width, unsigned height, const Image& other) {
    if (other.getWidth() == width && other.getHeight() == height) {
        return true;
    }
    std::printf("Image::%s - Error - mask size error : %dx%d\n", operation,
                static_cast<int>(other.getWidth()), static_cast<int>(other.getHeight()));
    return false;
}

}  // namespace

void Image::scaleNearest(unsigned newWidth, unsigned newHeight) {
    if (newWidth > width || newHeight > height) {
        return;
    }
    // Source column (byte offset) of every output column; i / W' * W in double,
    // rounded half up. It never passes the last pixel, as W' <= W.
    std::vector<std::size_t> sourceColumn(newWidth);
    for (unsigned i = 0; i < newWidth; ++i) {
        const unsigned x = roundHalfUp(static_cast<double>(i) / newWidth * width);
        sourceColumn[i] = static_cast<std::size_t>(std::min(x, width - 1)) * depth;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    PixelBuffer scaled(static_cast<std::size_t>(newWidth) * newHeight * depth, 0);
    uint8_t* out = scaled.data();
    for (unsigned j = 0; j < newHeight; ++j) {
        const unsigned y =
            std::min(roundHalfUp(static_cast<double>(j) / newHeight * height), height - 1);
        const uint8_t* row = data.data() + y * rowBytes;
        for (unsigned i = 0; i < newWidth; ++i, out += depth) {
            std::memcpy(out, row + sourceColumn[i], depth);
        }
    }
    replaceData(std::move(scaled), newWidth, newHeight, depth);
}

// Prints "Image::maximum - Error - Images haven't same dimensions\n" on stderr when
// width, height or depth differ.
void Image::maximum(const Image& other) {
    if (other.getWidth() != width || other.getHeight() != height || other.getDepth() != depth) {
        std::fputs("Image::maximum - Error - Images haven't same dimensions\n", stderr);
        return;
    }
    const uint8_t* theirs = other.getData();
    for (std::size_t i = 0, n = data.size(); i < n; ++i) {
        data[i] = std::max(data[i], theirs[i]);
    }
}

void Image::rotate(int degrees) {
    int angle = degrees % 360;
    if (angle < 0) {
        angle += 360;
    }
    rotateQuarters(angle / 90);
}

void Image::rotateQuarters(int n) {
    if (n < 1 || n > 3) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    PixelBuffer turned(data.size());
    if (n == 2) {
        // (x, y) -> (width - 1 - x, height - 1 - y): rows and pixels in reverse order.
        for (unsigned y = 0; y < height; ++y) {
            const uint8_t* source = data.data() + y * rowBytes;
            uint8_t* target = turned.data() + (height - 1 - y) * rowBytes + rowBytes;
            for (unsigned x = 0; x < width; ++x) {
                target -= depth;
                std::memcpy(target, source + static_cast<std::size_t>(x) * depth, depth);
            }
        }
        replaceData(std::move(turned), width, height, depth);
        return;
    }
    // The turned picture is height wide and width high.
    const std::size_t turnedRowBytes = static_cast<std::size_t>(height) * depth;
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* source = data.data() + y * rowBytes;
        for (unsigned x = 0; x < width; ++x) {
            // n = 1: (x, y) -> (height - 1 - y, x); n = 3: (x, y) -> (y, width - 1 - x).
            const std::size_t targetX = n == 1 ? height - 1 - y : y;
            const std::size_t targetY = n == 1 ? x : width - 1 - x;
            std::memcpy(turned.data() + targetY * turnedRowBytes + targetX * depth,
                        source + static_cast<std::size_t>(x) * depth, depth);
        }
    }
    replaceData(std::move(turned), height, width, depth);
}

// Prints "Image::blt - Error - Bad corners\n" on stderr unless 0 <= x <= width and
// 0 <= y <= height.
void Image::blt(const Image& source, int x, int y) {
    if (x < 0 || y < 0 || static_cast<unsigned>(x) > width || static_cast<unsigned>(y) > height) {
        std::fputs("Image::blt - Error - Bad corners\n", stderr);
        return;
    }
    const unsigned left = static_cast<unsigned>(x);
    const unsigned top = static_cast<unsigned>(y);
    const unsigned columns = std::min(source.getWidth(), width - left);
    const unsigned rows = std::min(source.getHeight(), height - top);
    const unsigned sourceDepth = source.getDepth();
    const unsigned copied = std::min(depth, sourceDepth);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    const std::size_t sourceRowBytes = static_cast<std::size_t>(source.getWidth()) * sourceDepth;
    for (unsigned r = 0; r < rows; ++r) {
        const uint8_t* from = source.getData() + r * sourceRowBytes;
        uint8_t* to = data.data() + (top + r) * rowBytes + static_cast<std::size_t>(left) * depth;
        if (sourceDepth == depth) {
            std::memcpy(to, from, static_cast<std::size_t>(columns) * depth);
            continue;
        }
        for (unsigned c = 0; c < columns; ++c, from += sourceDepth, to += depth) {
            std::memcpy(to, from, copied);
        }
    }
}

// Prints "Image::toGray - Error - Depth must be >= 3 (here %d)\n" on stderr for a
// depth below 3.
void Image::toGray() {
    if (depth < 3) {
        std::fprintf(stderr, "Image::toGray - Error - Depth must be >= 3 (here %d)\n",
                     static_cast<int>(depth));
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    PixelBuffer gray(pixels);
    const uint8_t* pixel = data.data();
    for (std::size_t i = 0; i < pixels; ++i, pixel += depth) {
        const double value = static_cast<double>(kRedWeight) * pixel[0] +
                             static_cast<double>(kGreenWeight) * pixel[1] +
                             static_cast<double>(kBlueWeight) * pixel[2];
        gray[i] = static_cast<uint8_t>(std::min(roundHalfUp(value), 255u));
    }
    replaceData(std::move(gray), width, height, 1);
}

// A pair outside the picture (negative, or at or beyond the width or height)
// prints "Image::pointColors - Error - Negative coord.\n" on stderr and reads as -1.
void Image::pointColors(std::vector<std::vector<int>>& out, const std::vector<int>& points) const {
    for (std::size_t p = 0; p + 1 < points.size(); p += 2) {
        const int x = points[p];
        const int y = points[p + 1];
        if (x < 0 || y < 0 || static_cast<unsigned>(x) >= width ||
            static_cast<unsigned>(y) >= height) {
            std::fputs("Image::pointColors - Error - Negative coord.\n", stderr);
            out.emplace_back(depth, -1);
            continue;
        }
        const uint8_t* pixel =
            data.data() + (static_cast<std::size_t>(y) * width + static_cast<unsigned>(x)) * depth;
        out.emplace_back(pixel, pixel + depth);
    }
}

// Prints "Image::add - Error - mask size error : %dx%d\n" (the other's size) on
// stdout when width or height differ; an other image of another depth is refused
// silently.
void Image::add(const Image& other) {
    if (!sameSizeOperand("add", width, height, other) || other.getDepth() != depth) {
        return;
    }
    const uint8_t* theirs = other.getData();
    for (std::size_t i = 0, n = data.size(); i < n; ++i) {
        const unsigned sum = static_cast<unsigned>(data[i]) + theirs[i];
        data[i] = static_cast<uint8_t>(std::min(sum, 255u));
    }
}

// Prints "Image::substract - Error - mask size error : %dx%d\n" (the other's size)
// on stdout when width or height differ; another depth is refused silently.
void Image::substract(const Image& other) {
    if (!sameSizeOperand("substract", width, height, other) || other.getDepth() != depth) {
        return;
    }
    const uint8_t* theirs = other.getData();
    for (std::size_t i = 0, n = data.size(); i < n; ++i) {
        data[i] = theirs[i] < data[i] ? static_cast<uint8_t>(data[i] - theirs[i]) : 0;
    }
}
