/*
 * Converts an uploaded picture to JPEG bytes: uploadKindOf recognises the first bytes, and
 * pictureAsJpeg passes JPEG through and sends PNG and HEIF to their decoders while holding a
 * ConversionSlot, which caps concurrent decodes with a counting semaphore and records the peak. A
 * PNG that needs no shrinking is read whole through libpng's simplified API and laid on white; a
 * larger one streams row by row through RowShrinker with libpng's row reader, whose errors longjmp
 * back into small setjmp functions. A HEIF is decoded to interleaved RGB and also fed through
 * RowShrinker. Every decoding path ends in encodeJpeg, and a thrown std::exception becomes a
 * one-line error.
 */
#include "host/browser/PictureImport.h"

#include <libheif/heif.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <semaphore>
#include <vector>

#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/ShrunkPicture.h"

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

bool withinPictureLimits(unsigned long long width, unsigned long long height) {
    // The product is only formed once both sides are nonzero and within kMaxPictureSide.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// An RGB picture encoded as a JPEG file in memory.
bool encodeJpeg(const Image& picture, std::string& jpeg, std::string& error) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream grows a malloc'd buffer that `buffer` and `size` describe once the stream is
    // flushed or closed.
    FileHolder file(open_memstream(&buffer, &size));
    if (!file) {
        error = "cannot make the JPEG picture";
        return false;
    }
    const int written = writeJpeg(picture, file.get(), kImportQuality);
    const bool closed = closeWritten(file);
    // Taken into ownership only after closing, since closing sets the final buffer and size; it is
    // freed on every way out, success included, because `jpeg` holds a copy.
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

// The PNG file read from memory by libpng's row reader. libpng reports errors
// by a longjmp to the point armed with setjmp: the functions that arm one
// hold only plain data, and every buffer lives in their callers.
struct PngSource {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::string* error = nullptr;
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    *source->error = std::string("cannot read the PNG picture: ") +
                     (message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings are swallowed so libpng prints nothing.
void pngWarned(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Subtracting avoids overflow in at + count; `at` never exceeds `size` because it only
    // advances after this check.
    if (count > source->size - source->at) {
        png_error(png, "the file ends early");
    }
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// Owns a read structure and its info structure.
struct PngRowReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // If either creation fails the pointer stays null and shrunkPngAsJpeg refuses; the destructor
    // frees whichever exists.
    explicit PngRowReader(PngSource& source) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngFailed, pngWarned);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            png_set_read_fn(png, &source, readPngBytes);
        }
    }
    ~PngRowReader() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;
};

// What the rows come as: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)
// bytes a pixel, 8 bits a sample.
struct PngRows {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    unsigned channels = 0;
    bool interlaced = false;
};

// Reads the header and asks for 8-bit grey or RGB rows, with alpha where the
// picture has transparency; false after a library error.
bool startPngRows(png_structp png, png_infop info, PngRows* rows) {
    // The jump lands in this frame, which holds no objects with destructors, so the longjmp skips
    // no cleanup.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // A width or height above kMaxPictureSide makes png_read_info fail through pngFailed.
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    // Palettes, low-bit grey and tRNS transparency expand to full samples, with an alpha channel
    // where transparency was given; strip_16 reduces 16-bit samples to 8.
    png_set_expand(png);
    png_set_strip_16(png);
    rows->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_read_update_info(png, info);
    rows->width = png_get_image_width(png, info);
    rows->height = png_get_image_height(png, info);
    rows->channels = png_get_channels(png, info);
    // Confirms the transformed rows match what PngRows promises, so a buffer of width * channels
    // bytes holds exactly one row, e.g. 4000 bytes for 1000 RGBA pixels.
    return png_get_bit_depth(png, info) == 8 && rows->channels >= 1 && rows->channels <= 4 &&
           png_get_rowbytes(png, info) == std::size_t{rows->width} * rows->channels;
}

// Reads the next row; false after a library error.
bool readPngRow(png_structp png, png_bytep row) {
    // Each row read arms its own setjmp, since the jump target armed in startPngRows is gone once
    // it returned.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_row(png, row, nullptr);
    return true;
}

// Lays a row with alpha on white, in place: grey and alpha become grey, RGBA
// becomes RGB.
void layOnWhite(unsigned char* row, unsigned width, unsigned channels) {
    // Colours are written from the front over bytes already read, so the writing never overtakes
    // the reading.
    const unsigned colours = channels - 1;
    unsigned char* out = row;
    for (unsigned x = 0; x < width; ++x) {
        const unsigned char* pixel = row + std::size_t{x} * channels;
        const unsigned alpha = pixel[colours];
        // Rounded blend toward white: a sample of 100 at alpha 128 gives (12800 + 32385 + 127) /
        // 255 = 177.
        for (unsigned c = 0; c < colours; ++c) {
            *out++ = static_cast<unsigned char>((pixel[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
}

// A picture larger than the import needs, shrunk row by row: never whole in
// memory. Interlaced files, whose rows come in seven passes over the whole
// picture, are refused at that size.
bool shrunkPngAsJpeg(std::string_view bytes, unsigned factor, std::string& jpeg,
                     std::string& error) {
    // `error` goes in so pngFailed can write libpng's message into the caller's string.
    PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, &error};
    PngRowReader reader(source);
    if (reader.png == nullptr || reader.info == nullptr) {
        error = "cannot read the PNG picture";
        return false;
    }
    PngRows rows;
    if (!startPngRows(reader.png, reader.info, &rows)) {
        // A message from pngFailed is kept; a header that only failed the bit-depth or row-size
        // checks gets the plain one.
        if (error.empty()) {
            error = "cannot read the PNG picture";
        }
        return false;
    }
    // An interlaced row is only final after all seven passes, which would need the whole picture
    // in memory.
    if (rows.interlaced) {
        error = "the interlaced PNG picture is too large: save it without interlacing";
        return false;
    }
    const bool alpha = rows.channels == 2 || rows.channels == 4;
    // After layOnWhite a row with alpha holds one byte fewer a pixel, so the shrinker sees 1 or 3
    // channels.
    RowShrinker shrinker(rows.width, rows.height, alpha ? rows.channels - 1 : rows.channels,
                         factor);
    // Sized for the row as libpng delivers it, alpha included; layOnWhite compacts it in place.
    std::vector<unsigned char> row(std::size_t{rows.width} * rows.channels);
    for (png_uint_32 y = 0; y < rows.height; ++y) {
        if (!readPngRow(reader.png, row.data())) {
            // pngFailed has already written the message.
            return false;
        }
        if (alpha) {
            layOnWhite(row.data(), rows.width, rows.channels);
        }
        shrinker.addRow(row.data());
    }
    const std::unique_ptr<Image> picture = shrinker.take();
    return picture != nullptr && encodeJpeg(*picture, jpeg, error);
}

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
    // e.g. 6000 x 4000 gives 6000 / 2880 = 2 and takes the shrinking path; 2880 x 2000 gives 1.
    const unsigned factor = shrinkFactor(png.width, png.height, kImportSide);
    if (factor > 1) {
        return shrunkPngAsJpeg(bytes, factor, jpeg, error);
    }
    // RGB without alpha: palettes are applied, 16-bit samples reduced, and
    // transparent pixels composed over white.
    png.format = PNG_FORMAT_RGB;
    // Held whole: factor 1 means the longest side is below 2 * kImportSide.
    Image picture(png.width, png.height, 3, false);
    png_color white{255, 255, 255};
    // The white background replaces alpha, since PNG_FORMAT_RGB has none; row stride 0 means
    // packed rows.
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

// Answers true, with `error` filled, when the libheif call failed, so each call site reads as a
// failure test.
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
    // Without a copy the context reads straight from `bytes`, which the caller keeps alive past
    // this function.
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
    // Checked from the handle before decoding, so a file declaring more than kMaxHeifPixels is
    // refused before its pixels are allocated.
    if (width <= 0 || height <= 0 ||
        !withinPictureLimits(static_cast<unsigned>(width), static_cast<unsigned>(height)) ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
            kMaxHeifPixels) {
        error = "the HEIC picture is too large";
        return false;
    }
    heif_image* rawImage = nullptr;
    // With null options libheif applies the file's rotation and mirroring, so the decoded size is
    // read again from the image rather than the handle.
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
    // Rows are read width * 3 bytes long at `stride` bytes apart, which needs a stride of at least
    // width * 3.
    if (plane == nullptr || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 3) {
        error = "cannot read the HEIC picture";
        return false;
    }
    // Shrunk (or copied, at factor 1) from the decoded plane row by row.
    RowShrinker shrinker(static_cast<unsigned>(decodedWidth), static_cast<unsigned>(decodedHeight),
                         3,
                         shrinkFactor(static_cast<unsigned>(decodedWidth),
                                      static_cast<unsigned>(decodedHeight), kImportSide));
    for (int y = 0; y < decodedHeight; ++y) {
        // Padding past width * 3 in each row is never read.
        shrinker.addRow(plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y));
    }
    const std::unique_ptr<Image> picture = shrinker.take();
    return picture != nullptr && encodeJpeg(*picture, jpeg, error);
}

// The conversions under way, and the most there have been at once.
std::counting_semaphore<kConversionsAtOnce> conversionSlots(kConversionsAtOnce);
// Atomic since conversions run on several threads; the peak is only read by mostConversionsAtOnce.
std::atomic<int> conversionsRunning{0};
std::atomic<int> conversionsPeak{0};

// One of the kConversionsAtOnce places, waited for and held while it lives.
class ConversionSlot {
public:
    ConversionSlot() {
        // Blocks until fewer than kConversionsAtOnce conversions hold a slot.
        conversionSlots.acquire();
        const int running = ++conversionsRunning;
        int peak = conversionsPeak.load();
        // Raises the peak to `running` unless another thread already raised it as high; a failed
        // exchange reloads `peak` and retries.
        while (running > peak && !conversionsPeak.compare_exchange_weak(peak, running)) {
        }
    }
    ~ConversionSlot() {
        // Lowered before the release, so the running count never exceeds kConversionsAtOnce.
        --conversionsRunning;
        conversionSlots.release();
    }
    ConversionSlot(const ConversionSlot&) = delete;
    ConversionSlot& operator=(const ConversionSlot&) = delete;
};

}  // namespace

int mostConversionsAtOnce() {
    return conversionsPeak.load();
}

UploadKind uploadKindOf(std::string_view bytes) {
    if (startsAsJpeg(bytes)) {
        return UploadKind::kJpeg;
    }
    if (bytes.size() >= sizeof kPngSignature &&
        std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return UploadKind::kPng;
    }
    // A HEIF file's first box has the type ftyp at bytes 4 to 7; libheif then decides from at most
    // the first 1 MiB, so the length fits its int parameter.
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
                // JPEG bytes are copied unchanged and take no slot.
                jpeg.assign(bytes.data(), bytes.size());
                return true;
            case UploadKind::kPng: {
                // The slot is held until the conversion returns, JPEG encoding included.
                const ConversionSlot slot;
                return pngAsJpeg(bytes, jpeg, error);
            }
            case UploadKind::kHeif: {
                const ConversionSlot slot;
                return heifAsJpeg(bytes, jpeg, error);
            }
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
