#include "common/ImageCodec.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>
#include <vector>

// Both libraries report errors by a longjmp back to a point armed with setjmp.
// The jump skips destructors, so every function below that arms one holds only
// plain C data and raw pointers; the buffers and the RAII holders of the
// library structures live in the callers, whose frames the jump never crosses.

namespace {

// ---- JPEG ----

// libjpeg's standard error manager plus the point to return to on an error.
struct JpegErrorManager {
    jpeg_error_mgr standard;  // first member: libjpeg sees only this part
    std::jmp_buf returnPoint;
};

// Replaces the standard error_exit, which ends the process: prints the
// library's message the standard way, then returns to the armed point.
void returnFromJpegError(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->returnPoint, 1);
}

// Owns a decompression object; destroying a never-created (zeroed) one is harmless.
struct JpegDecoder {
    jpeg_decompress_struct info{};
    JpegErrorManager error{};
    JpegDecoder() {
        info.err = jpeg_std_error(&error.standard);
        error.standard.error_exit = returnFromJpegError;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
};

// Owns a compression object.
struct JpegEncoder {
    jpeg_compress_struct info{};
    JpegErrorManager error{};
    JpegEncoder() {
        info.err = jpeg_std_error(&error.standard);
        error.standard.error_exit = returnFromJpegError;
    }
    ~JpegEncoder() { jpeg_destroy_compress(&info); }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
};

// Ends decoding (back at the armed point) once a file has more scans than
// any real picture needs: each scan of a large picture costs a pass over it.
void limitJpegScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        std::fputs("readJpeg - Error - Too many scans\n", stderr);
        std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->returnPoint, 1);
    }
}

// Creates the decompression object on the file and reads the header; false
// after a library error. libjpeg's buffers are bounded (it has no backing
// store, so a file that needs more is refused) and so are the scans.
bool readJpegHeader(JpegDecoder& decoder, FILE* file, jpeg_progress_mgr* progress) {
    if (setjmp(decoder.error.returnPoint)) {
        return false;
    }
    jpeg_create_decompress(&decoder.info);
    decoder.info.mem->max_memory_to_use = kMaxJpegMemory;
    progress->progress_monitor = limitJpegScans;
    decoder.info.progress = progress;
    jpeg_stdio_src(&decoder.info, file);
    jpeg_read_header(&decoder.info, TRUE);
    return true;
}

// Sets the output scale to 1/denominator and works out the output size;
// false after a library error.
bool scaleJpegOutput(JpegDecoder& decoder, unsigned denominator) {
    if (setjmp(decoder.error.returnPoint)) {
        return false;
    }
    decoder.info.scale_num = 1;
    decoder.info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&decoder.info);
    return true;
}

// Decodes the picture as RGB into data (width x height x 3 bytes), one
// scanline at a time from the top; false after a library error or when the
// output does not have the expected size.
bool readJpegScanlines(JpegDecoder& decoder, uint8_t* data, unsigned width, unsigned height) {
    if (setjmp(decoder.error.returnPoint)) {
        return false;
    }
    jpeg_decompress_struct& info = decoder.info;
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height || info.output_components != 3) {
        std::fputs("readJpeg - Error - Unexpected output layout\n", stderr);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = data + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Encodes width x height pixels of depth 1 or 3 bytes, baseline, writing all
// tables; false after a library error.
bool writeJpegScanlines(JpegEncoder& encoder, FILE* file, const uint8_t* data, unsigned width,
                        unsigned height, unsigned depth, int quality) {
    if (setjmp(encoder.error.returnPoint)) {
        return false;
    }
    jpeg_compress_struct& info = encoder.info;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = static_cast<int>(depth);
    info.in_color_space = depth < 3 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<uint8_t*>(data) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// The name of a colour space that cannot be converted to RGB, for the refusal line.
const char* colourSpaceName(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_CMYK:
            return "CMYK";
        case JCS_YCCK:
            return "YCCK";
        default:
            return "unknown colour";
    }
}

// True (and the line printed) when a picture of this size must not be allocated.
bool refuseTooLarge(const char* function, unsigned long long width, unsigned long long height) {
    if (width <= kMaxPictureSide && height <= kMaxPictureSide &&
        width * height <= kMaxPicturePixels) {
        return false;
    }
    std::fprintf(stderr, "%s - Error - Picture too large: %llux%llu\n", function, width, height);
    return true;
}

// Whether readJpeg decodes a file of this header; otherwise prints why.
bool acceptJpegHeader(const jpeg_decompress_struct& info) {
    if (info.data_precision != 8) {
        std::fprintf(stderr, "readJpeg - Error - Unsupported precision: %d bits\n",
                     info.data_precision);
        return false;
    }
    const bool convertible =
        (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1) ||
        ((info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) &&
         info.num_components == 3);
    if (!convertible) {
        std::fprintf(stderr, "readJpeg - Error - Cannot convert %s to RGB\n",
                     colourSpaceName(info.jpeg_color_space));
        return false;
    }
    return !refuseTooLarge("readJpeg", info.image_width, info.image_height);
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

// ---- PNG ----

// Owns a read structure and its info structure.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() = default;
    ~PngReader() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

// Owns a write structure and its info structure.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() = default;
    ~PngWriter() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// What readPngHeader found: the picture's size and bytes per pixel after the transformations.
struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    unsigned depth;
    std::size_t rowBytes;
};

// Reads the header, sets up the transformations (16-bit stripped, low-bit grey
// scaled to 8 bits, palette indices unpacked to one byte, transparency chunk of
// a non-palette image turned into alpha) and reports the resulting layout;
// false after a library error or for an interlaced file.
bool readPngHeader(png_structp png, png_infop info, FILE* file, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    // Skip every ancillary chunk but tRNS unread: none carries anything used
    // here, and a chunk declaring a huge length would otherwise get a buffer
    // of that size.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
    } else if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (png_set_interlace_handling(png) != 1) {
        std::fputs("readPng - Error - Interlaced PNG not supported\n", stderr);
        return false;
    }
    png_read_update_info(png, info);

    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            layout->depth = 1;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            layout->depth = 2;
            break;
        case PNG_COLOR_TYPE_RGB:
            layout->depth = 3;
            break;
        default:
            layout->depth = 4;
            break;
    }
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Reads every row at once through the row pointers, then the end of the file;
// false after a library error.
bool readPngRows(png_structp png, png_bytepp rows, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_rows(png, rows, nullptr, height);
    png_read_end(png, nullptr);
    return true;
}

// Everything writePngFile needs besides the library structures and the file.
struct PngPlan {
    int level;
    png_uint_32 width;
    png_uint_32 height;
    int colourType;
    png_time modified;
    png_bytepp rows;
};

// Writes the header, the tIME chunk, all rows and the end; false after a library error.
bool writePngFile(png_structp png, png_infop info, FILE* file, PngPlan* plan) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, plan->level);
    png_set_IHDR(png, info, plan->width, plan->height, 8, plan->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_tIME(png, info, &plan->modified);
    png_write_info(png, info);
    png_write_rows(png, plan->rows, plan->height);
    png_write_end(png, info);
    return true;
}

// The current time in UTC as a tIME chunk holds it. gmtime_r, because
// png_convert_from_time_t uses the shared buffer of gmtime.
png_time currentUtcTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    png_time modified{};
    modified.year = static_cast<png_uint_16>(utc.tm_year + 1900);
    modified.month = static_cast<png_byte>(utc.tm_mon + 1);
    modified.day = static_cast<png_byte>(utc.tm_mday);
    modified.hour = static_cast<png_byte>(utc.tm_hour);
    modified.minute = static_cast<png_byte>(utc.tm_min);
    modified.second = static_cast<png_byte>(utc.tm_sec);
    return modified;
}

// One pointer per row of a packed buffer, from the top.
std::vector<png_bytep> rowPointers(uint8_t* data, unsigned height, std::size_t rowBytes) {
    std::vector<png_bytep> rows(height);
    for (unsigned y = 0; y < height; ++y) {
        rows[y] = data + y * rowBytes;
    }
    return rows;
}

}  // namespace

std::unique_ptr<Image> readJpeg(FILE* file) {
    return readJpeg(file, LeastSize());
}

std::unique_ptr<Image> readJpeg(FILE* file, const LeastSize& leastSize) {
    JpegDecoder decoder;
    jpeg_progress_mgr progress{};
    if (!readJpegHeader(decoder, file, &progress)) {
        return nullptr;
    }
    jpeg_decompress_struct& info = decoder.info;
    if (!acceptJpegHeader(info)) {
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    unsigned outputWidth = info.image_width;
    unsigned outputHeight = info.image_height;
    if (leastSize) {
        const PictureSize least = leastSize({info.image_width, info.image_height});
        // The scaled side is the full side divided and rounded up, as libjpeg does.
        for (const unsigned denominator : {8u, 4u, 2u}) {
            const unsigned width = (info.image_width + denominator - 1) / denominator;
            const unsigned height = (info.image_height + denominator - 1) / denominator;
            if (width >= least.width && height >= least.height) {
                if (!scaleJpegOutput(decoder, denominator)) {
                    return nullptr;
                }
                outputWidth = info.output_width;
                outputHeight = info.output_height;
                break;
            }
        }
    }
    std::unique_ptr<Image> image = allocateImage("readJpeg", outputWidth, outputHeight, 3);
    if (image == nullptr ||
        !readJpegScanlines(decoder, image->getData(), image->getWidth(), image->getHeight())) {
        return nullptr;
    }
    return image;
}

bool readJpegSize(FILE* file, PictureSize& size) {
    JpegDecoder decoder;
    jpeg_progress_mgr progress{};
    if (!readJpegHeader(decoder, file, &progress) || !acceptJpegHeader(decoder.info)) {
        return false;
    }
    size = {decoder.info.image_width, decoder.info.image_height};
    return true;
}

bool readPngSize(FILE* file, PictureSize& size) {
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png == nullptr) {
        return false;
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) {
        return false;
    }
    PngLayout layout{};
    if (!readPngHeader(reader.png, reader.info, file, &layout) ||
        refuseTooLarge("readPng", layout.width, layout.height)) {
        return false;
    }
    size = {layout.width, layout.height};
    return true;
}

int writeJpeg(const Image& image, FILE* file, int quality) {
    const unsigned depth = image.getDepth();
    if (depth != 1 && depth != 3) {
        std::fprintf(stderr, "writeJpeg - Error - Depth must be 1 or 3 (here %u)\n", depth);
        return 0;
    }
    JpegEncoder encoder;
    const bool written = writeJpegScanlines(encoder, file, image.getData(), image.getWidth(),
                                            image.getHeight(), depth, quality);
    return written ? 1 : 0;
}

std::unique_ptr<Image> readPng(FILE* file) {
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png == nullptr) {
        return nullptr;
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) {
        return nullptr;
    }
    PngLayout layout{};
    if (!readPngHeader(reader.png, reader.info, file, &layout)) {
        return nullptr;
    }
    if (refuseTooLarge("readPng", layout.width, layout.height)) {
        return nullptr;
    }
    if (layout.rowBytes != static_cast<std::size_t>(layout.width) * layout.depth) {
        std::fputs("readPng - Error - Unexpected row layout\n", stderr);
        return nullptr;
    }
    std::unique_ptr<Image> image =
        allocateImage("readPng", layout.width, layout.height, layout.depth);
    if (image == nullptr) {
        return nullptr;
    }
    std::vector<png_bytep> rows = rowPointers(image->getData(), layout.height, layout.rowBytes);
    if (!readPngRows(reader.png, rows.data(), layout.height)) {
        return nullptr;
    }
    return image;
}

int writePng(const Image& image, FILE* file, int quality) {
    constexpr int kColourTypeByDepth[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    const unsigned depth = image.getDepth();
    if (depth < 1 || depth > 4) {
        std::fprintf(stderr, "writePng - Error - Depth must be 1 to 4 (here %u)\n", depth);
        return 0;
    }
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png == nullptr) {
        return 0;
    }
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        return 0;
    }
    // Qualities above 100 or below 10 would give levels outside zlib's 0..9.
    const long long level = (100LL - quality) / 10;
    const int clampedLevel = level < 0 ? 0 : (level > 9 ? 9 : static_cast<int>(level));
    // libpng only reads the rows it is given.
    std::vector<png_bytep> rows =
        rowPointers(const_cast<uint8_t*>(image.getData()), image.getHeight(),
                    static_cast<std::size_t>(image.getWidth()) * depth);
    PngPlan plan{.level = clampedLevel,
                 .width = image.getWidth(),
                 .height = image.getHeight(),
                 .colourType = kColourTypeByDepth[depth - 1],
                 .modified = currentUtcTime(),
                 .rows = rows.data()};
    return writePngFile(writer.png, writer.info, file, &plan) ? 1 : 0;
}
