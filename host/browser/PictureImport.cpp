#include "host/browser/PictureImport.h"

#include <libheif/heif.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "host/browser/BridgeGuard.h"

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

bool withinPictureLimits(unsigned long long width, unsigned long long height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// An RGB picture encoded as a JPEG file in memory.
bool encodeJpeg(const Image& picture, std::string& jpeg, std::string& error) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FileHolder file(open_memstream(&buffer, &size));
    if (!file) {
        error = "cannot make the JPEG picture";
        return false;
    }
    const int written = writeJpeg(picture, file.get(), kImportQuality);
    const bool closed = closeWritten(file);
    std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (written != 1 || !closed) {
        error = "cannot make the JPEG picture";
        return false;
    }
    jpeg.assign(buffer, size);
    return true;
}

// libpng's simplified reader releases its state on every way out.
struct PngReading {
    png_image image{};
    PngReading() { image.version = PNG_IMAGE_VERSION; }
    ~PngReading() { png_image_free(&image); }
};

bool pngAsJpeg(std::string_view bytes, std::string& jpeg, std::string& error) {
    PngReading reading;
    png_image& png = reading.image;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        error = std::string("cannot read the PNG picture: ") + png.message;
        return false;
    }
    if (!withinPictureLimits(png.width, png.height)) {
        error = "the PNG picture is too large";
        return false;
    }
    // RGB without alpha: palettes are applied, 16-bit samples reduced, and
    // transparent pixels composed over white.
    png.format = PNG_FORMAT_RGB;
    Image picture(png.width, png.height, 3, false);
    png_color white{255, 255, 255};
    if (png_image_finish_read(&png, &white, picture.getData(), 0, nullptr) == 0) {
        error = std::string("cannot read the PNG picture: ") + png.message;
        return false;
    }
    return encodeJpeg(picture, jpeg, error);
}

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

bool heifFailed(const heif_error& result, std::string& error) {
    if (result.code == heif_error_Ok) {
        return false;
    }
    error = std::string("cannot read the HEIC picture: ") +
            (result.message != nullptr ? result.message : "unknown error");
    return true;
}

bool heifAsJpeg(std::string_view bytes, std::string& jpeg, std::string& error) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) {
        error = "cannot read the HEIC picture";
        return false;
    }
    if (heifFailed(heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                              bytes.size(), nullptr),
                   error)) {
        return false;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heifFailed(heif_context_get_primary_image_handle(context.get(), &rawHandle), error)) {
        return false;
    }
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 ||
        !withinPictureLimits(static_cast<unsigned>(width), static_cast<unsigned>(height))) {
        error = "the HEIC picture is too large";
        return false;
    }
    heif_image* rawImage = nullptr;
    if (heifFailed(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                     heif_chroma_interleaved_RGB, nullptr),
                   error)) {
        return false;
    }
    std::unique_ptr<heif_image, HeifImageRelease> decoded(rawImage);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (plane == nullptr || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 3) {
        error = "cannot read the HEIC picture";
        return false;
    }
    Image picture(static_cast<unsigned>(decodedWidth), static_cast<unsigned>(decodedHeight), 3,
                  false);
    const std::size_t row = static_cast<std::size_t>(decodedWidth) * 3;
    for (int y = 0; y < decodedHeight; ++y) {
        std::memcpy(picture.getData() + row * static_cast<std::size_t>(y),
                    plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
    }
    return encodeJpeg(picture, jpeg, error);
}

}  // namespace

UploadKind uploadKindOf(std::string_view bytes) {
    if (startsAsJpeg(bytes)) {
        return UploadKind::kJpeg;
    }
    if (bytes.size() >= sizeof kPngSignature &&
        std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return UploadKind::kPng;
    }
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
        const heif_filetype_result kind =
            heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 20)));
        if (kind == heif_filetype_yes_supported) {
            return UploadKind::kHeif;
        }
    }
    return UploadKind::kUnknown;
}

bool pictureAsJpeg(std::string_view bytes, std::string& jpeg, std::string& error) {
    try {
        switch (uploadKindOf(bytes)) {
            case UploadKind::kJpeg:
                jpeg.assign(bytes.data(), bytes.size());
                return true;
            case UploadKind::kPng:
                return pngAsJpeg(bytes, jpeg, error);
            case UploadKind::kHeif:
                return heifAsJpeg(bytes, jpeg, error);
            case UploadKind::kUnknown:
                break;
        }
        error = "not a JPEG, PNG or HEIC picture";
        return false;
    } catch (const std::exception&) {
        error = "cannot convert the picture";
        return false;
    }
}
