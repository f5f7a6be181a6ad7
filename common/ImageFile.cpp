#include "common/ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/Files.h"
#include "common/ImageCodec.h"

namespace {

enum class FileType { kUnknown, kJpeg, kPng };

// True when path ends with ending (lower case), letters A to Z compared as lower case.
bool endsWithIgnoringCase(const std::string& path, std::string_view ending) {
    if (path.size() < ending.size()) {
        return false;
    }
    const std::size_t start = path.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = path[start + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != ending[i]) {
            return false;
        }
    }
    return true;
}

FileType fileTypeOf(const std::string& path) {
    if (endsWithIgnoringCase(path, "jpg") || endsWithIgnoringCase(path, "jpeg")) {
        return FileType::kJpeg;
    }
    if (endsWithIgnoringCase(path, "png")) {
        return FileType::kPng;
    }
    return FileType::kUnknown;
}

// A depth-3 copy holding the first three bytes of every pixel of a depth-4 image.
Image firstThreeChannels(const Image& image) {
    Image copy(image.getWidth(), image.getHeight(), 3, false);
    const std::size_t pixelCount = static_cast<std::size_t>(image.getWidth()) * image.getHeight();
    const uint8_t* from = image.getData();
    uint8_t* to = copy.getData();
    for (std::size_t i = 0; i < pixelCount; ++i) {
        to[3 * i] = from[4 * i];
        to[3 * i + 1] = from[4 * i + 1];
        to[3 * i + 2] = from[4 * i + 2];
    }
    return copy;
}

}  // namespace

ImageFile::~ImageFile() = default;

std::unique_ptr<Image> ImageFile::load(const std::string& path) {
    FileHolder file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return nullptr;
    }
    switch (fileTypeOf(path)) {
        case FileType::kJpeg:
            return readJpeg(file.get());
        case FileType::kPng:
            return readPng(file.get());
        case FileType::kUnknown:
            break;
    }
    return nullptr;
}

bool ImageFile::save(const Image& image, const std::string& path, int quality) {
    FileHolder file(std::fopen(path.c_str(), "wb"));
    if (file == nullptr) {
        return false;
    }
    int written = 0;
    switch (fileTypeOf(path)) {
        case FileType::kJpeg:
            written = image.getDepth() == 4
                          ? writeJpeg(firstThreeChannels(image), file.get(), quality)
                          : writeJpeg(image, file.get(), quality);
            break;
        case FileType::kPng:
            written = writePng(image, file.get(), quality);
            break;
        case FileType::kUnknown:
            break;
    }
    // A failed close may have lost the last buffered bytes.
    const bool closed = std::fclose(file.release()) == 0;
    return written > 0 && closed;
}

ImageFile& getImageFile() {
    static ImageFile instance;
    return instance;
}
