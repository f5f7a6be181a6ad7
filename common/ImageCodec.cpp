// What the JPEG reader (JpegCodec.cpp) and the PNG reader (PngCodec.cpp) share.
#include "common/ImageCodec.h"

#include <cstdio>
#include <new>

#include "common/ImageCodecInternal.h"

namespace codec_internal {

// True (and the line printed) when a picture of this size must not be allocated.
bool refuseTooLarge(const char* function, unsigned long long width, unsigned long long height) {
    if (width <= kMaxPictureSide && height <= kMaxPictureSide &&
        width * height <= kMaxPicturePixels) {
        return false;
    }
    std::fprintf(stderr, "%s - Error - Picture too large: %llux%llu\n", function, width, height);
    return true;
}

// A zero-filled image, or none (with a line) when the allocation fails.
std::unique_ptr<Image> allocateImage(const char* function, unsigned width, unsigned height,
                                     unsigned depth) {
    try {
        return std::make_unique<Image>(width, height, depth, false);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s - Error - Out of memory for %ux%u\n", function, width, height);
        return nullptr;
    }
}

}  // namespace codec_internal
