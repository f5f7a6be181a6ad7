#include "common/ImageCodec.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/ImageCodecInternal.h"
#include "common/Message.h"

// The library reports errors by a longjmp back to a point armed with setjmp.
// The jump skips destructors, so every function below that arms one holds only
// plain C data and raw pointers; the buffers and the RAII holders of the
// library structures live in the callers, whose frames the jump never crosses.

namespace {

using codec_internal::allocateImage;
using codec_internal::refuseTooLarge;

// The library's messages as its standard handlers print them ("libpng
// error: " or "libpng warning: ", the text, a line end), through printLine;
// an error then returns to the armed point.
[[noreturn]] void printPngError(png_structp png, png_const_charp message) {
    printLine(stderr,
              std::string("libpng error: ") + (message != nullptr ? message : "undefined") + "\n");
    png_longjmp(png, 1);
}

void printPngWarning(png_structp, png_const_charp message) {
    printLine(stderr, std::string("libpng warning: ") + message + "\n");
}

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
        printLine(stderr, "readPng - Error - Interlaced PNG not supported\n");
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

bool readPngSize(FILE* file, PictureSize& size) {
    PngReader reader;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, printPngError, printPngWarning);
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

std::unique_ptr<Image> readPng(FILE* file) {
    PngReader reader;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, printPngError, printPngWarning);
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
        printLine(stderr, "readPng - Error - Unexpected row layout\n");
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
        printLine(stderr,
                  "writePng - Error - Depth must be 1 to 4 (here " + std::to_string(depth) + ")\n");
        return 0;
    }
    PngWriter writer;
    writer.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, printPngError, printPngWarning);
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
