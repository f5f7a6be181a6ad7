// The JPEG reader on any bytes; a picture read is written again.
#include <cstdio>
#include <memory>

#include "common/ImageCodec.h"
#include "fuzz/FuzzTarget.h"

// An empty input ends at once; fmemopen on zero bytes would have no data to read.
ROOMTINT_FUZZ_TARGET(jpeg) {
    if (size == 0) {
        return 0;
    }
    // In "rb" mode fmemopen only reads the buffer, so casting away const lets the fuzzer's bytes
    // serve as the reader's FILE.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    const std::unique_ptr<Image> picture = readJpeg(file);
    std::fclose(file);
    // Only pictures of at most 4096 x 4096 pixels are encoded again, into /dev/null.
    if (picture && picture->getWidth() * picture->getHeight() <= 4096 * 4096) {
        std::FILE* out = std::fopen("/dev/null", "wb");
        if (out != nullptr) {
            writeJpeg(*picture, out, 85);
            std::fclose(out);
        }
    }
    return 0;
}
