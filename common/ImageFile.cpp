/*
 * Loads and saves pictures, choosing JPEG or PNG by the letters at the end of the path. load is
 * loadWithin with longSide 0. loadWithin opens the file within a byte limit and builds a
 * least-size function that reports the full size and shrinks the long side to longSide; only a
 * JPEG with longSide above 0 is decoded through it, and everything else is decoded whole. save
 * opens a replacing file and commits it only after encode succeeds. encode picks the codec again
 * from the path and passes JPEG a copy without alpha for depth 4.
 */
#include "common/ImageFile.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/ImageCodec.h"

namespace {

enum class FileType { kUnknown, kJpeg, kPng };

// True when path ends with ending (lower case), letters A to Z compared as lower case.
bool endsWithIgnoringCase(const std::string& path, std::string_view ending) {
    // A path shorter than the ending never matches, so "pg" is not taken for "jpg".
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
    // Only the letters are compared, not a dot, so any name ending in these letters counts as
    // JPEG.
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
    // The cast comes before the multiplication, so the product is formed in size_t rather than
    // unsigned.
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
    // A longSide of 0 sends a JPEG down the unscaled readJpeg path below, so nothing is scaled.
    return loadWithin(path, 0);
}

std::unique_ptr<Image> ImageFile::loadWithin(const std::string& path, unsigned longSide,
                                             PictureSize* fullSize,
                                             const std::function<void(PictureSize)>& headerRead) {
    // An empty holder means openForReading refused the path; nothing more is printed here.
    FileHolder file = openForReading(path, kMaxPictureFileBytes, LinkRule::kFollow);
    if (file == nullptr) {
        return nullptr;
    }
    // The least size keeps the aspect: the long side scaled to longSide (rounded
    // up), never more than the picture has.
    const LeastSize within = [longSide, fullSize, &headerRead](PictureSize full) {
        // readJpeg runs this once the header is accepted and before any pixel is decoded, so
        // fullSize is set even when decoding fails later.
        if (fullSize != nullptr) {
            *fullSize = full;
        }
        if (headerRead) {
            headerRead(full);
        }
        const unsigned long long longest = full.width > full.height ? full.width : full.height;
        // A picture already within longSide is asked for at its full size.
        if (longest <= longSide) {
            return full;
        }
        // For 4000x3001 and longSide 1000: longest is 4000, width (4000000+3999)/4000 = 1000,
        // height (3001000+3999)/4000 = 751. readJpeg then rejects 1/8 (500x376) and takes 1/4
        // (1000x751).
        const auto part = [&](unsigned side) {
            return static_cast<unsigned>(
                (static_cast<unsigned long long>(side) * longSide + longest - 1) / longest);
        };
        return PictureSize{part(full.width), part(full.height)};
    };
    std::unique_ptr<Image> image;
    switch (fileTypeOf(path)) {
        case FileType::kJpeg:
            // This path returns at once because the lambda has already written the size before
            // scaling; the image's own size would be the scaled one.
            if (longSide > 0) {
                return readJpeg(file.get(), within);
            }
            image = readJpeg(file.get());
            break;
        case FileType::kPng:
            // A PNG is decoded whole whatever longSide is, and headerRead is never called for a
            // PNG or for an unscaled JPEG.
            image = readPng(file.get());
            break;
        case FileType::kUnknown:
            break;
    }
    // On a whole decode the image's size is the full size.
    if (image != nullptr && fullSize != nullptr) {
        *fullSize = {image->getWidth(), image->getHeight()};
    }
    return image;
}

bool ImageFile::save(const Image& image, const std::string& path, int quality) {
    ReplacingFile out(path);
    std::FILE* file = out.get();
    if (file == nullptr) {
        return false;
    }
    if (fileTypeOf(path) == FileType::kUnknown) {
        // The name of an unknown type still gets its (empty) file.
        out.commit();
        return false;
    }
    const bool written = encode(image, path, file, quality);
    // A failed flush or close may have lost the last buffered bytes.
    return written && out.commit();
}

bool ImageFile::encode(const Image& image, const std::string& path, std::FILE* file,
                       int quality) {
    bool written = false;
    // errno is cleared so that the value noted after a failure comes from this encode, not from an
    // earlier call.
    errno = 0;
    switch (fileTypeOf(path)) {
        case FileType::kJpeg:
            // For depth 4 the alpha channel is dropped into a temporary copy. Any other depth goes
            // to writeJpeg unchanged, and writeJpeg refuses everything except 1 and 3.
            written = (image.getDepth() == 4 ? writeJpeg(firstThreeChannels(image), file, quality)
                                             : writeJpeg(image, file, quality)) > 0;
            break;
        case FileType::kPng:
            written = writePng(image, file, quality) > 0;
            break;
        case FileType::kUnknown:
            return false;
    }
    if (!written) {
        noteWriteFailure(errno);  // the codecs stop at the write that failed
    }
    return written;
}

ImageFile& getImageFile() {
    // The function-local static is initialised once, on the first call, even when threads call at
    // the same time.
    static ImageFile instance;
    return instance;
}
