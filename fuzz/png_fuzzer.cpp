// The PNG reader on any bytes; a picture read is written again.
#include <cstdio>
#include <memory>

#include "common/ImageCodec.h"
#include "fuzz/FuzzTarget.h"

ROOMTINT_FUZZ_TARGET(png) {
    if (size == 0) {
        return 0;
    }
    // fmemopen in "rb" mode never writes the buffer, so the const cast lets the PNG reader take
    // the fuzzer's bytes as a FILE.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    const std::unique_ptr<Image> picture = readPng(file);
    std::fclose(file);
    // Pictures of at most 4096 x 4096 pixels go through the writer too, into /dev/null.
    if (picture && picture->getWidth() * picture->getHeight() <= 4096 * 4096) {
        std::FILE* out = std::fopen("/dev/null", "wb");
        if (out != nullptr) {
            writePng(*picture, out, 90);
            std::fclose(out);
        }
    }
    return 0;
}
