#include "common/ImageCodec.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/ImageCodecInternal.h"
#include "common/Message.h"

// The library reports errors by a longjmp back to a point armed with setjmp.
// The jump skips destructors, so every function below that arms one holds only
// plain C data and raw pointers; the buffers and the RAII holders of the
// library structures live in the callers, whose frames the jump never crosses.

namespace {

using codec_internal::allocateImage;
using codec_internal::refuseTooLarge;

// libjpeg's standard error manager plus the point to return to on an error.
struct JpegErrorManager {
    jpeg_error_mgr standard;  // first member: libjpeg sees only this part
    std::jmp_buf returnPoint;
};

// Prints the library's message as its standard output_message does (the
// message and a line end on stderr), through printLine.
void printJpegMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    printLine(stderr, std::string(text) + "\n");
}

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
        error.standard.output_message = printJpegMessage;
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
        error.standard.output_message = printJpegMessage;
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
        printLine(stderr, "readJpeg - Error - Too many scans\n");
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
        printLine(stderr, "readJpeg - Error - Unexpected output layout\n");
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

// Whether readJpeg decodes a file of this header; otherwise prints why.
bool acceptJpegHeader(const jpeg_decompress_struct& info) {
    if (info.data_precision != 8) {
        printLine(stderr, "readJpeg - Error - Unsupported precision: " +
                              std::to_string(info.data_precision) + " bits\n");
        return false;
    }
    const bool convertible =
        (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1) ||
        ((info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) &&
         info.num_components == 3);
    if (!convertible) {
        printLine(stderr, std::string("readJpeg - Error - Cannot convert ") +
                              colourSpaceName(info.jpeg_color_space) + " to RGB\n");
        return false;
    }
    return !refuseTooLarge("readJpeg", info.image_width, info.image_height);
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

int writeJpeg(const Image& image, FILE* file, int quality) {
    const unsigned depth = image.getDepth();
    if (depth != 1 && depth != 3) {
        printLine(stderr, "writeJpeg - Error - Depth must be 1 or 3 (here " +
                              std::to_string(depth) + ")\n");
        return 0;
    }
    JpegEncoder encoder;
    const bool written = writeJpegScanlines(encoder, file, image.getData(), image.getWidth(),
                                            image.getHeight(), depth, quality);
    return written ? 1 : 0;
}
