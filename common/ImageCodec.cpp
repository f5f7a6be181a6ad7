// What the JPEG reader (JpegCodec.cpp) and the PNG reader (PngCodec.cpp) share.
#include "common/ImageCodec.h"

#include <cstdio>
#include <new>
#include <string>

#include "common/ImageCodecInternal.h"
#include "common/Message.h"

namespace codec_internal {

// True (and the line printed) when a picture of this size must not be allocated.
bool refuseTooLarge(const char* function, unsigned long long width, unsigned long long height) {
    if (width <= kMaxPictureSide && height <= kMaxPictureSide &&
        width * height <= kMaxPicturePixels) {
        return false;
    }
    printLine(stderr, std::string(function) + " - Error - Picture too large: " +
                          std::to_string(width) + "x" + std::to_string(height) + "\n");
    return true;
}

// A zero-filled image, or none (with a line) when the allocation fails.
std::unique_ptr<Image> allocateImage(const char* function, unsigned width, unsigned height,
                                     unsigned depth) {
    try {
        return std::make_unique<Image>(width, height, depth, false);
    } catch (const std::bad_alloc&) {
        printLine(stderr, std::string(function) + " - Error - Out of memory for " +
                              std::to_string(width) + "x" + std::to_string(height) + "\n");
        return nullptr;
    }
}

}  // namespace codec_internal
