#pragma once

#include <memory>

#include "common/Image.h"

// What the JPEG and PNG readers share: the size limit and the allocation.
namespace codec_internal {

// True (and the line "<function> - Error - Picture too large: WxH" printed)
// when a picture of this size must not be allocated (kMaxPictureSide,
// kMaxPicturePixels).
bool refuseTooLarge(const char* function, unsigned long long width, unsigned long long height);

// A zero-filled image, or none (with the line "<function> - Error - Out of
// memory for WxH") when the allocation fails.
std::unique_ptr<Image> allocateImage(const char* function, unsigned width, unsigned height,
                                     unsigned depth);

}  // namespace codec_internal
