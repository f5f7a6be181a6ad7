// The JPEG and PNG codecs against the shared test suites and hostile files.
// Over 450 lines: the suite tables of both codecs share their fixtures.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ImageCodec.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/Usage.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The shared test pictures lie beside the checkout, in ../shared/testdata. A
// checkout without them skips the tests that read them and says why.
const std::string kTestData = ROOMTINT_TESTDATA_DIR;
// Used as the first statement of a test: GTEST_SKIP returns from the test body, so nothing after
// it runs when the directory is absent.
#define SKIP_WITHOUT_TEST_DATA()                                                           \
    if (!fs::is_directory(kTestData)) {                                                    \
        GTEST_SKIP() << "the shared test pictures are missing: no directory " << kTestData \
                     << " beside the checkout";                                            \
    }

// Lets unique_ptr close the stream when the handle goes out of scope; unique_ptr does not call it
// for a null pointer.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

using support::readFileBytes;

// An anonymous temporary file holding bytes, positioned at its start.
FileHandle openBytes(const Bytes& bytes) {
    // std::tmpfile gives a file that is deleted once closed. Empty input writes nothing, and the
    // rewind puts the reader at byte 0 either way.
    FileHandle file(std::tmpfile());
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    }
    std::rewind(file.get());
    return file;
}

// Runs a writer on an anonymous temporary file; its result and the bytes written.
template <typename Writer>
std::pair<int, Bytes> encode(Writer writer) {
    // The flush pushes buffered bytes to the file so that ftell reports the full length before the
    // bytes are read back from the start.
    FileHandle file(std::tmpfile());
    const int result = writer(file.get());
    std::fflush(file.get());
    Bytes bytes(static_cast<std::size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return {result, bytes};
}

std::unique_ptr<Image> decodePng(const Bytes& bytes) {
    // The temporary handle lives until the end of the full expression, so the file stays open
    // while the reader runs and closes after it returns.
    return readPng(openBytes(bytes).get());
}
std::unique_ptr<Image> decodeJpeg(const Bytes& bytes) {
    return readJpeg(openBytes(bytes).get());
}

using support::pixels;

// A smooth picture with a little noise, every byte a function of (x, y, channel).
std::unique_ptr<Image> makePicture(unsigned width, unsigned height, unsigned depth) {
    auto image = std::make_unique<Image>(width, height, depth, false);
    uint8_t* data = image->getData();
    // A fixed seed and a linear congruential step make every picture the same on every run; bits
    // 16 and 17 of the state add 0 to 3 to each byte.
    uint32_t noise = 12345;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned k = 0; k < depth; ++k) {
                noise = noise * 1103515245u + 12345u;
                // Worked for a 5 x 3 picture at x 4, y 2, channel 0: 4 * 200 / 5 + 2 * 40 / 3 + 0
                // = 160 + 26 = 186 before the noise.
                const unsigned smooth = x * 200 / width + y * 40 / height + k * 5;
                *data++ = static_cast<uint8_t>(smooth + ((noise >> 16) & 3));
            }
        }
    }
    return image;
}

// ---- PNG building blocks, written with zlib alone ----

void appendBigEndian(Bytes& out, uint32_t value, int bytes) {
    // Writes the low 'bytes' bytes of value, highest first: value 0x0102 with bytes 2 gives 0x01
    // 0x02.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A PNG chunk is its length, a four-letter type, the data and a CRC. The CRC covers the type and
// data, which start at typeAt, but not the length.
void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    appendBigEndian(png, static_cast<uint32_t>(data.size()), 4);
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    appendBigEndian(png, crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt)), 4);
}

struct Chunk {
    const char* type;
    Bytes data;
};

// A PNG of one IHDR, the extra chunks, one IDAT of the rows (each packed row
// gets filter byte 0) and IEND.
Bytes makePng(uint32_t width, uint32_t height, int bitDepth, int colourType,
              const std::vector<Bytes>& rows, const std::vector<Chunk>& extra = {}) {
    // The eight-byte PNG signature.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    appendBigEndian(header, width, 4);
    appendBigEndian(header, height, 4);
    // After width and height come bit depth, colour type and the compression, filter and interlace
    // methods, all three 0: 13 bytes of IHDR data.
    header.insert(header.end(),
                  {static_cast<uint8_t>(bitDepth), static_cast<uint8_t>(colourType), 0, 0, 0});
    appendChunk(png, "IHDR", header);
    for (const Chunk& chunk : extra) {
        appendChunk(png, chunk.type, chunk.data);
    }
    Bytes raw;
    for (const Bytes& row : rows) {
        // Filter type 0 stores the row bytes as they are.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound is zlib's worst case for the input; the buffer is shrunk to the size compress
    // reports.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(size);
    compress(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    compressed.resize(size);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

// The data of every chunk of the given type, concatenated.
Bytes chunkData(const Bytes& png, const std::string& type) {
    Bytes out;
    // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and CRC. The walk stops once fewer than 12 bytes remain. IDAT data joined this way
    // forms one zlib stream.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length =
            (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type) {
            out.insert(out.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    return out;
}

Bytes inflateAll(const Bytes& stream) {
    z_stream z{};
    inflateInit(&z);
    // A single inflate call with Z_FINISH into a 1 MiB buffer must reach the stream's end; a
    // stream that inflates to more fails the expectation.
    Bytes out(1 << 20);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes deflateAll(const Bytes& raw, int level, int windowBits, int strategy) {
    z_stream z{};
    // Memory level 8 with the given window and strategy; deflateBound leaves room for the whole
    // output, so one Z_FINISH call completes it.
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The zlib levels that, with the stream's own window size, reproduce the IDAT
// stream byte for byte from its inflated contents.
std::set<int> levelsReproducing(const Bytes& png) {
    const Bytes stream = chunkData(png, "IDAT");
    const Bytes raw = inflateAll(stream);
    // The high four bits of the first zlib header byte hold log2 of the window size minus 8: 0x78
    // gives 7 + 8 = 15.
    const int windowBits = (stream[0] >> 4) + 8;
    std::set<int> levels;
    // A level counts if either strategy reproduces the stream. Several levels can give identical
    // bytes, hence a set.
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : {Z_FILTERED, Z_DEFAULT_STRATEGY}) {
            if (deflateAll(raw, level, windowBits, strategy) == stream) {
                levels.insert(level);
            }
        }
    }
    return levels;
}

// ---- JPEG building blocks ----

// Encodes with libjpeg directly, for inputs writeJpeg never produces.
Bytes encodeWithLibjpeg(unsigned width, unsigned height, int components, J_COLOR_SPACE inSpace,
                        J_COLOR_SPACE fileSpace, bool progressive, const uint8_t* data) {
    // The memory destination allocates buffer and sets size as compression finishes; the bytes are
    // copied out and the buffer released with free.
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = inSpace;
    // jpeg_set_defaults reads in_color_space, so it must follow the input fields.
    // jpeg_set_colorspace then picks the colour space stored in the file, which may differ from
    // the input's.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, fileSpace);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        // Rows are width * components bytes apart; libjpeg takes non-const rows, hence the cast.
        JSAMPROW row = const_cast<uint8_t*>(data) + info.next_scanline * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Offset of the first start-of-frame marker of a JPEG.
std::size_t frameHeaderAt(const Bytes& jpeg) {
    // Starts after the two-byte SOI marker and hops segment by segment. Each segment is 0xFF, a
    // marker byte and a two-byte length that counts itself. Markers 0xC0 to 0xCB are frames except
    // 0xC4 and 0xC8. In the frame header that follows, precision sits at at + 4, height at at + 5
    // and width at at + 7, both big-endian.
    std::size_t at = 2;
    while (at + 4 < jpeg.size() && !(jpeg[at + 1] >= 0xc0 && jpeg[at + 1] <= 0xcb &&
                                     jpeg[at + 1] != 0xc4 && jpeg[at + 1] != 0xc8)) {
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    }
    return at;
}

int maxDifference(const Bytes& a, const Bytes& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The bytes are promoted to int before subtracting, so 3 - 250 gives 247 rather than a
        // wrapped unsigned value; only the shorter length is compared.
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

// ---- PNG reading ----

// The PngSuite names say what each file holds: [i]<kind>n<colour type><letter><bit depth>,
// where kind "ftb?" (and "ftp1") files carry a transparency chunk. Three of the
// "i" copies are stored non-interlaced, so the interlace flag is read from the header.
TEST(ImageCodec, ReadPngDecodesEverySuiteFileAsItsNamePromises) {
    SKIP_WITHOUT_TEST_DATA();
    const std::set<std::string> kinds = {"bas",  "ftbb", "ftbg", "ftbr",
                                         "ftbw", "ftby", "ftp0", "ftp1"};
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kTestData + "/png/pngsuite")) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        // Worked for "ibasn0g04": the tail "n0g04" gives colour type 0 and bit depth 4, and the
        // kind "ibas" loses its 'i' to become "bas".
        const std::string stem = entry.path().stem().string();
        SCOPED_TRACE(stem);
        ASSERT_GE(stem.size(), 8u);
        const std::string tail = stem.substr(stem.size() - 5);
        std::string kind = stem.substr(0, stem.size() - 5);
        if (kind[0] == 'i') {
            kind.erase(0, 1);
        }
        ASSERT_TRUE(kinds.count(kind) == 1 && tail[0] == 'n');
        ++files;
        const Bytes file = readFileBytes(entry.path().string());
        // Byte 28 is the IHDR interlace method: 8 signature bytes, 8 of length and type, then 12
        // bytes of width, height, depth, colour type, compression and filter.
        const bool interlaced = file[28] == 1;
        const int colourType = tail[1] - '0';
        const int bitDepth = std::stoi(tail.substr(3));
        const bool transparent = kind.rfind("ftb", 0) == 0 || kind == "ftp1";

        testing::internal::CaptureStderr();
        const std::unique_ptr<Image> image = decodePng(file);
        const std::string messages = testing::internal::GetCapturedStderr();
        // readPng refuses every interlaced file with exactly this single line.
        if (interlaced) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(messages, "readPng - Error - Interlaced PNG not supported\n");
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(messages, "");
        // Channels by colour type: grey 1, RGB 3, palette 1 (indices are kept), grey with alpha 2,
        // RGBA 4; 1 and 5 are not PNG colour types. A transparency chunk adds an alpha channel to
        // grey and RGB.
        const unsigned depthByType[] = {1, 0, 3, 1, 2, 0, 4};
        const unsigned depth =
            depthByType[colourType] + (transparent && (colourType == 0 || colourType == 2) ? 1 : 0);
        ASSERT_EQ(image->getDepth(), depth);
        EXPECT_EQ(image->getWidth(), 32u);
        EXPECT_EQ(image->getHeight(), 32u);

        std::set<int> greys, alphas;
        const uint8_t* data = image->getData();
        for (unsigned i = 0; i < 32 * 32; ++i) {
            // Collects the first channel and the last channel, which is the alpha where there is
            // one, of every pixel.
            greys.insert(data[i * depth]);
            alphas.insert(data[i * depth + depth - 1]);
        }
        if (colourType == 0 && bitDepth < 8) {
            // Only the levels of the low bit depth, scaled to 0..255.
            const int step = 255 / ((1 << bitDepth) - 1);
            EXPECT_GT(greys.size(), 1u);
            EXPECT_TRUE(std::all_of(greys.begin(), greys.end(),
                                    [&](int grey) { return grey % step == 0; }));
        }
        if (colourType == 3) {
            // Indices below the palette's size, and more than one of them.
            const std::size_t entries = chunkData(file, "PLTE").size() / 3;
            EXPECT_GT(greys.size(), 1u);
            EXPECT_LT(static_cast<std::size_t>(*greys.rbegin()), entries);
        }
        if (transparent && colourType != 3) {
            // Transparency here is all or nothing: both 0 and 255 occur, and no other alpha.
            EXPECT_EQ(alphas, (std::set<int>{0, 255}));
        }
    }
    // Fails when the suite directory exists but most of its files are absent.
    EXPECT_GE(files, 60);
}

// Small files built here pin the exact bytes of each transformation.
TEST(ImageCodec, ReadPngTransformsToEightBitsPerChannel) {
    struct Case {
        const char* name;
        Bytes png;
        unsigned width, height, depth;
        Bytes expected;
    };
    Bytes palette16;
    for (int i = 0; i < 16 * 3; ++i) {
        palette16.push_back(static_cast<uint8_t>(i * 5));
    }
    // Packed rows are read from the most significant bit, and the padding bits at a row's end are
    // ignored: 0b101 gives 255, 0, 255, and 0x05 0xf0 gives indices 0, 5, 15. 16-bit samples keep
    // their high byte. A palette file keeps its indices and gets no alpha, with tRNS or without.
    // An RGB tRNS of 10, 20, 30 makes exactly that colour transparent and every other one opaque.
    const Case cases[] = {
        {"1-bit grey, odd width",
         makePng(3, 2, 1, 0, {{0b10100000}, {0b01000000}}),
         3,
         2,
         1,
         {255, 0, 255, 0, 255, 0}},
        {"2-bit grey levels", makePng(4, 1, 2, 0, {{0b00011011}}), 4, 1, 1, {0, 85, 170, 255}},
        {"4-bit palette keeps indices",
         makePng(3, 1, 4, 3, {{0x05, 0xf0}}, {{"PLTE", palette16}}),
         3,
         1,
         1,
         {0, 5, 15}},
        {"8-bit palette with tRNS keeps indices",
         makePng(2, 1, 8, 3, {{1, 2}}, {{"PLTE", palette16}, {"tRNS", {0, 0, 0}}}),
         2,
         1,
         1,
         {1, 2}},
        {"16-bit RGB stripped to the high bytes",
         makePng(1, 1, 16, 2, {{0x12, 0x34, 0xab, 0xcd, 0x00, 0xff}}),
         1,
         1,
         3,
         {0x12, 0xab, 0x00}},
        {"RGB tRNS gives alpha",
         makePng(2, 1, 8, 2, {{10, 20, 30, 1, 2, 3}}, {{"tRNS", {0, 10, 0, 20, 0, 30}}}),
         2,
         1,
         4,
         {10, 20, 30, 0, 1, 2, 3, 255}},
        {"grey tRNS gives alpha",
         makePng(2, 1, 8, 0, {{7, 8}}, {{"tRNS", {0, 7}}}),
         2,
         1,
         2,
         {7, 0, 8, 255}},
        {"grey with alpha", makePng(2, 1, 8, 4, {{1, 2, 3, 4}}), 2, 1, 2, {1, 2, 3, 4}},
        {"RGBA",
         makePng(1, 2, 8, 6, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
         1,
         2,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Image> image = decodePng(c.png);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), c.width);
        EXPECT_EQ(image->getHeight(), c.height);
        ASSERT_EQ(image->getDepth(), c.depth);
        EXPECT_EQ(pixels(*image), c.expected);
    }
}

// Oversized headers are refused before the pixel buffer exists (under the
// sanitizers, allocating 100000 x 100000 x 3 bytes would abort the test).
TEST(ImageCodec, ReadPngRefusesWhatItCannotRead) {
    SKIP_WITHOUT_TEST_DATA();
    const Bytes tinyIdat = makePng(1, 1, 8, 0, {{0}});
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // Both large headers must be refused. 100000 x 100000 is stopped by a message containing
    // "exceeds user limit", and 30000 x 30000 by readPng's own size line. The cut file stops 40
    // bytes in, just past the 33 bytes of signature and IHDR.
    const Case cases[] = {
        {"100000 x 100000", makePng(100000, 100000, 8, 2, {{0}}), "exceeds user limit"},
        {"30000 x 30000", makePng(30000, 30000, 8, 0, {{0}}),
         "readPng - Error - Picture too large: 30000x30000\n"},
        {"empty file", {}, "libpng error"},
        {"JPEG file", readFileBytes(kTestData + "/jpeg/testorig.jpg"),
         "libpng error: Not a PNG file"},
        {"cut after the header", Bytes(tinyIdat.begin(), tinyIdat.begin() + 40), "libpng error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Each case only needs its text somewhere in the captured output.
        EXPECT_EQ(decodePng(c.file), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
}

// Every crasher file is refused or read into a consistent image; the test survives.
TEST(ImageCodec, ReadPngSurvivesCrasherFiles) {
    SKIP_WITHOUT_TEST_DATA();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(kTestData + "/png/crashers")) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // Messages from these files are captured and dropped. A failure means a crash, or an image
        // returned with a depth outside 1 to 4.
        testing::internal::CaptureStderr();
        const std::unique_ptr<Image> image = decodePng(readFileBytes(entry.path().string()));
        testing::internal::GetCapturedStderr();
        if (image != nullptr) {
            EXPECT_GE(image->getDepth(), 1u);
            EXPECT_LE(image->getDepth(), 4u);
        }
    }
    EXPECT_GE(files, 20);
}

// ---- PNG writing ----

TEST(ImageCodec, WritePngRoundTripsEveryDepthExactly) {
    for (unsigned depth = 1; depth <= 4; ++depth) {
        // PNG is lossless, so every quality must give back identical bytes.
        for (int quality : {100, 60, 0}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", quality " + std::to_string(quality));
            const std::unique_ptr<Image> original = makePicture(5, 3, depth);
            const auto [result, png] =
                encode([&](FILE* f) { return writePng(*original, f, quality); });
            ASSERT_EQ(result, 1);
            // Byte 25 is the IHDR colour type. Depths 1 to 4 are written as grey 0, grey with
            // alpha 4, RGB 2 and RGBA 6; entry 0 is never used.
            EXPECT_EQ(png[25], (Bytes{0, 0, 4, 2, 6})[depth]);  // IHDR colour type
            const std::unique_ptr<Image> decoded = decodePng(png);
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(decoded->getDepth(), depth);
            EXPECT_EQ(decoded->getWidth(), 5u);
            EXPECT_EQ(pixels(*decoded), pixels(*original));
        }
    }
}

TEST(ImageCodec, WritePngCompressesAtLevelFromQuality) {
    struct Case {
        int quality;
        std::set<int> levels;
    };
    // Levels 7 to 9 compress this picture alike.
    const std::set<int> highest = {7, 8, 9};
    // Quality picks the zlib level: 100 and above give 0 (stored), 60 gives 4, and 10 or below,
    // negatives included, give one of 7 to 9.
    const Case cases[] = {{100, {0}}, {60, {4}},    {10, highest}, {95, {0}},
                          {150, {0}}, {5, highest}, {-40, highest}};
    const std::unique_ptr<Image> picture = makePicture(64, 48, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        const auto [result, png] =
            encode([&](FILE* f) { return writePng(*picture, f, c.quality); });
        ASSERT_EQ(result, 1);
        EXPECT_EQ(levelsReproducing(png), c.levels);
        // Stored blocks add framing to 48 rows of 1 + 64 * 3 = 193 bytes, so the IDAT data exceeds
        // 9264 bytes.
        if (c.levels.count(0) == 1) {
            // Stored blocks: larger than the filtered rows themselves.
            EXPECT_GT(chunkData(png, "IDAT").size(), 48u * (1 + 64 * 3));
        }
    }
}

TEST(ImageCodec, WritePngStampsCurrentUtcTime) {
    const std::time_t before = std::time(nullptr);
    const auto [result, png] =
        encode([](FILE* f) { return writePng(Image(2, 2, 1, true), f, 60); });
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result, 1);
    // tIME holds a two-byte big-endian year, then month, day, hour, minute and second at one byte
    // each. timegm reads them as UTC, and the result must fall between the clock readings taken
    // around the write.
    const Bytes stamp = chunkData(png, "tIME");
    ASSERT_EQ(stamp.size(), 7u);
    std::tm utc{};
    utc.tm_year = ((stamp[0] << 8) | stamp[1]) - 1900;
    utc.tm_mon = stamp[2] - 1;
    utc.tm_mday = stamp[3];
    utc.tm_hour = stamp[4];
    utc.tm_min = stamp[5];
    utc.tm_sec = stamp[6];
    const std::time_t written = timegm(&utc);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

TEST(ImageCodec, WritersRefuseWhatTheyCannotEncode) {
    struct Case {
        const char* name;
        unsigned width, height, depth;
        bool jpeg;
        const char* message;
        bool writesNothing;
    };
    // The depths each writer rejects up front leave the file empty. The zero-size cases fail
    // inside libjpeg or libpng, which may already have written bytes, so for them only the message
    // is checked.
    const Case cases[] = {
        {"JPEG depth 2", 4, 8, 2, true, "writeJpeg - Error - Depth must be 1 or 3 (here 2)\n",
         true},
        {"JPEG depth 4", 4, 8, 4, true, "writeJpeg - Error - Depth must be 1 or 3 (here 4)\n",
         true},
        {"JPEG 0 x 0", 0, 0, 3, true, "Empty JPEG image", false},
        {"PNG depth 0", 4, 8, 0, false, "writePng - Error - Depth must be 1 to 4 (here 0)\n", true},
        {"PNG depth 5", 4, 8, 5, false, "writePng - Error - Depth must be 1 to 4 (here 5)\n", true},
        {"PNG 0 x 3", 0, 3, 1, false, "libpng error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image(c.width, c.height, c.depth, false);
        testing::internal::CaptureStderr();
        const auto [result, bytes] = encode(
            [&](FILE* f) { return c.jpeg ? writeJpeg(image, f, 90) : writePng(image, f, 90); });
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        if (c.writesNothing) {
            EXPECT_TRUE(bytes.empty());
        }
    }
}

// A file that cannot be written (opened for reading) fails the call; the process goes on.
TEST(ImageCodec, WritersReportFailedWrites) {
    const std::unique_ptr<Image> picture = makePicture(64, 64, 3);
    FileHandle readOnly = openBytes({});
    // freopen with a null path reopens the same file for reading only, so every write to it fails.
    FILE* file = std::freopen(nullptr, "rb", readOnly.get());
    ASSERT_NE(file, nullptr);
    // The handle gives up the old pointer before taking the one freopen returned, which may be the
    // same stream; reset alone would close it.
    readOnly.release();
    readOnly.reset(file);

    testing::internal::CaptureStderr();
    EXPECT_EQ(writeJpeg(*picture, file, 90), 0);
    EXPECT_EQ(writePng(*picture, file, 90), 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    // libjpeg and libpng each report the failed write in their own words, and both calls return 0
    // instead of ending the process.
    EXPECT_NE(messages.find("Output file write error"), std::string::npos) << messages;
    EXPECT_NE(messages.find("libpng error: Write Error"), std::string::npos) << messages;
}

// ---- JPEG ----

TEST(ImageCodec, ReadJpegDecodesEveryCodingProcess) {
    SKIP_WITHOUT_TEST_DATA();
    const Bytes photo = readFileBytes(kTestData + "/jpeg/testorig.jpg");
    const std::unique_ptr<Image> reference = decodeJpeg(photo);
    ASSERT_NE(reference, nullptr);
    const std::unique_ptr<Image> source = makePicture(24, 16, 3);
    // The stored pictures are one photo coded three ways; the progressive one is built here.
    struct Case {
        const char* name;
        Bytes file;
        const Image& expected;
        int tolerance;
    };
    // The two other stored codings may differ from the baseline decode by up to 20 per byte. The
    // progressive file, built from makePicture, may differ from its source by up to 8.
    const Case cases[] = {
        {"baseline", photo, *reference, 0},
        {"baseline, other DCT", readFileBytes(kTestData + "/jpeg/testimgint.jpg"), *reference, 20},
        {"arithmetic", readFileBytes(kTestData + "/jpeg/testimgari.jpg"), *reference, 20},
        {"progressive", encodeWithLibjpeg(24, 16, 3, JCS_RGB, JCS_YCbCr, true, source->getData()),
         *source, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const std::unique_ptr<Image> image = decodeJpeg(c.file);
        // Every coding must decode without any message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), c.expected.getWidth());
        EXPECT_EQ(image->getHeight(), c.expected.getHeight());
        EXPECT_EQ(image->getDepth(), 3u);
        EXPECT_LE(maxDifference(pixels(*image), pixels(c.expected)), c.tolerance);
    }
    EXPECT_EQ(reference->getWidth(), 227u);
    EXPECT_EQ(reference->getHeight(), 149u);
}

TEST(ImageCodec, ReadJpegRefusesWhatItCannotConvert) {
    SKIP_WITHOUT_TEST_DATA();
    const Bytes original = readFileBytes(kTestData + "/jpeg/testorig.jpg");
    // Writes the height and then the width, big-endian, into the frame header found by
    // frameHeaderAt.
    auto withSize = [&](unsigned width, unsigned height) {
        Bytes patched = original;
        const std::size_t at = frameHeaderAt(patched);
        patched[at + 5] = static_cast<uint8_t>(height >> 8);
        patched[at + 6] = static_cast<uint8_t>(height);
        patched[at + 7] = static_cast<uint8_t>(width >> 8);
        patched[at + 8] = static_cast<uint8_t>(width);
        return patched;
    };
    const Bytes cmyk(8 * 8 * 4, 100);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // 40000 x 10 is refused though its area is small, so a single side can exceed the limit. The
    // 300-byte cut ends before the start of scan. The CMYK and YCCK files are built with libjpeg,
    // since writeJpeg accepts only depth 1 or 3.
    const Case cases[] = {
        {"12-bit", readFileBytes(kTestData + "/jpeg/monkey12.jpg"),
         "Unsupported JPEG data precision 12\n"},
        {"cut inside the header", Bytes(original.begin(), original.begin() + 300),
         "Invalid JPEG file structure: missing SOS marker\n"},
        {"empty file", {}, "Empty input file\n"},
        {"PNG file", readFileBytes(kTestData + "/jpeg/testorig.png"), "Not a JPEG file"},
        {"CMYK", encodeWithLibjpeg(8, 8, 4, JCS_CMYK, JCS_CMYK, false, cmyk.data()),
         "readJpeg - Error - Cannot convert CMYK to RGB\n"},
        {"YCCK", encodeWithLibjpeg(8, 8, 4, JCS_CMYK, JCS_YCCK, false, cmyk.data()),
         "readJpeg - Error - Cannot convert YCCK to RGB\n"},
        {"60000 x 60000", withSize(60000, 60000),
         "readJpeg - Error - Picture too large: 60000x60000\n"},
        {"40000 x 10", withSize(40000, 10), "readJpeg - Error - Picture too large: 40000x10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(decodeJpeg(c.file), nullptr);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// Data cut inside the scan is a warning: the picture is returned, the missing part filled in.
TEST(ImageCodec, ReadJpegWarnsAndGoesOnAtPrematureEnd) {
    SKIP_WITHOUT_TEST_DATA();
    const Bytes original = readFileBytes(kTestData + "/jpeg/testorig.jpg");
    testing::internal::CaptureStderr();
    // Keeps the first three quarters of the file, which cuts inside the scan data; the single
    // warning is the whole output.
    const std::unique_ptr<Image> image =
        decodeJpeg(Bytes(original.begin(), original.begin() + original.size() * 3 / 4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Premature end of JPEG file\n");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 227u);
    EXPECT_EQ(image->getHeight(), 149u);
}

// A JPEG file's bytes with the size in its frame header replaced.
Bytes withFrameSize(Bytes jpeg, unsigned width, unsigned height) {
    // Takes the bytes by value and returns the patched copy.
    const std::size_t at = frameHeaderAt(jpeg);
    jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
    jpeg[at + 6] = static_cast<uint8_t>(height);
    jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
    jpeg[at + 8] = static_cast<uint8_t>(width);
    return jpeg;
}

// The peak resident memory of the process so far, in bytes.
long long peakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux getrusage reports ru_maxrss in kilobytes, hence the factor 1024. Being a peak, it
    // never falls, so a difference measures how far a step raised it.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// libjpeg scales down while decoding as far as the least size allows (sides
// rounded up); a picture within twice the least size decodes whole, exactly
// as readJpeg decodes it.
TEST(ImageCodec, ReadJpegScalesDownToTheLeastSizeNeeded) {
    const std::unique_ptr<Image> source = makePicture(65, 49, 3);
    const auto [result, jpeg] = encode([&](FILE* f) { return writeJpeg(*source, f, 90); });
    ASSERT_EQ(result, 1);
    const std::unique_ptr<Image> whole = decodeJpeg(jpeg);
    ASSERT_NE(whole, nullptr);
    struct Case {
        PictureSize least;
        PictureSize decoded;
    };
    // libjpeg scales by 1/1, 1/2, 1/4 or 1/8 and rounds sides up, so 65 x 49 gives 33 x 25, 17 x
    // 13 and 9 x 7. The smallest result that still meets the least size is chosen. 34 x 25 needs
    // the whole picture while 33 x 25 takes half, and 10 x 7 takes 17 x 13 since 9 is below 10. 0
    // x 0 and 1 x 1 take 9 x 7, and 100 x 100 gets the whole picture, never enlarged.
    const Case cases[] = {
        {{65, 49}, {65, 49}}, {{40, 1}, {65, 49}},  {{34, 25}, {65, 49}},   {{33, 25}, {33, 25}},
        {{32, 24}, {33, 25}}, {{17, 13}, {17, 13}}, {{9, 7}, {9, 7}},       {{1, 1}, {9, 7}},
        {{10, 7}, {17, 13}},  {{0, 0}, {9, 7}},     {{100, 100}, {65, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "least " << c.least.width << "x" << c.least.height);
        PictureSize asked{0, 0};
        testing::internal::CaptureStderr();
        // The callback receives the full size from the header and returns the least size the
        // caller needs.
        const std::unique_ptr<Image> image = readJpeg(openBytes(jpeg).get(), [&](PictureSize full) {
            asked = full;
            return c.least;
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(asked.width, 65u);
        EXPECT_EQ(asked.height, 49u);
        EXPECT_EQ(image->getWidth(), c.decoded.width);
        EXPECT_EQ(image->getHeight(), c.decoded.height);
        // At full size the result must match readJpeg without a callback.
        if (c.decoded.width == 65) {
            EXPECT_TRUE(support::samePixels(*image, *whole));
        }
    }
}

// Only the header is read for the size; what readJpeg refuses from its
// header, readJpegSize refuses with the same line.
TEST(ImageCodec, ReadSizeReadsTheHeaderOnly) {
    SKIP_WITHOUT_TEST_DATA();
    const Bytes original = readFileBytes(kTestData + "/jpeg/testorig.jpg");
    PictureSize size{};
    EXPECT_TRUE(readJpegSize(openBytes(original).get(), size));
    EXPECT_EQ(size.width, 227u);
    EXPECT_EQ(size.height, 149u);
    // 20000 x 20000 is accepted when only the size is read, while 60000 x 60000 is refused with
    // readJpeg's line; 500 bytes of 0x33 are refused as not a JPEG file.
    EXPECT_TRUE(readJpegSize(openBytes(withFrameSize(original, 20000, 20000)).get(), size));
    EXPECT_EQ(size.width, 20000u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readJpegSize(openBytes(withFrameSize(original, 60000, 60000)).get(), size));
    EXPECT_FALSE(readJpegSize(openBytes(Bytes(500, 0x33)).get(), size));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("readJpeg - Error - Picture too large: 60000x60000\n"),
              std::string::npos);
    EXPECT_NE(messages.find("Not a JPEG file"), std::string::npos);

    // readPngSize answers from the header, and for the JPEG bytes any message at all is enough.
    const Bytes png = makePng(3000, 2, 8, 0, {Bytes(3000, 1), Bytes(3000, 2)});
    EXPECT_TRUE(readPngSize(openBytes(png).get(), size));
    EXPECT_EQ(size.width, 3000u);
    EXPECT_EQ(size.height, 2u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readPngSize(openBytes(original).get(), size));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// A file of a few hundred bytes that declares 20000 x 20000 pixels: decoded
// for a caller that needs 2880 pixels, it costs a small part of the 1.2 GB of
// its full size. A progressive one, whose scans need the whole picture's
// coefficients in memory, is refused.
TEST(ImageCodec, ReadJpegBoundsTheCostOfAHugeDeclaredSize) {
    const std::unique_ptr<Image> source = makePicture(16, 16, 3);
    const auto [result, small] = encode([&](FILE* f) { return writeJpeg(*source, f, 75); });
    ASSERT_EQ(result, 1);
    // Only the frame header changes, so the file stays under 1000 bytes while declaring 20000 x
    // 20000 x 3 = 1.2 GB of pixels.
    const Bytes bomb = withFrameSize(small, 20000, 20000);
    EXPECT_LT(bomb.size(), 1000u);
    const long long before = peakMemoryBytes();
    testing::internal::CaptureStderr();
    // For at least 2880 a side, 1/4 scale giving 5000 is the smallest that serves, since 1/8 gives
    // only 2500.
    const std::unique_ptr<Image> image = readJpeg(openBytes(bomb).get(), [](PictureSize) {
        return PictureSize{2880, 2880};
    });
    testing::internal::GetCapturedStderr();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 5000u);
    EXPECT_EQ(image->getHeight(), 5000u);
    // The peak may grow by no more than 300 MiB times support::kResidentPerByte.
    EXPECT_LT(peakMemoryBytes() - before, (300LL << 20) * support::kResidentPerByte);

    // The progressive version is built with libjpeg. It must be refused with some message and stay
    // within the same memory bound.
    const Bytes progressive = withFrameSize(
        encodeWithLibjpeg(16, 16, 3, JCS_RGB, JCS_YCbCr, true, source->getData()), 20000, 20000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readJpeg(openBytes(progressive).get(),
                       [](PictureSize) {
                           return PictureSize{2880, 2880};
                       }),
              nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(peakMemoryBytes() - before, (300LL << 20) * support::kResidentPerByte);
}

TEST(ImageCodec, WriteJpegGreyReadsBackAsEqualChannels) {
    const std::unique_ptr<Image> grey = makePicture(9, 7, 1);
    const auto [result, jpeg] = encode([&](FILE* f) { return writeJpeg(*grey, f, 95); });
    ASSERT_EQ(result, 1);
    const std::unique_ptr<Image> image = decodeJpeg(jpeg);
    ASSERT_NE(image, nullptr);
    // A one-channel JPEG still decodes to three channels, each equal to the grey.
    ASSERT_EQ(image->getDepth(), 3u);
    const Bytes rgb = pixels(*image);
    Bytes red;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_EQ(rgb[i], rgb[i + 1]);
        EXPECT_EQ(rgb[i], rgb[i + 2]);
        red.push_back(rgb[i]);
    }
    EXPECT_LE(maxDifference(red, pixels(*grey)), 4);
}

TEST(ImageCodec, WriteJpegRoundTripsCloseAtQuality95) {
    const std::unique_ptr<Image> original = makePicture(33, 17, 3);
    const auto [result, jpeg] = encode([&](FILE* f) { return writeJpeg(*original, f, 95); });
    ASSERT_EQ(result, 1);
    // The byte after 0xFF at the frame header is the marker, and 0xC0 is a baseline frame.
    EXPECT_EQ(jpeg[frameHeaderAt(jpeg) + 1], 0xc0);  // baseline
    const std::unique_ptr<Image> decoded = decodeJpeg(jpeg);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getWidth(), 33u);
    EXPECT_EQ(decoded->getHeight(), 17u);
    // Quality 95 keeps every byte within 6 of the original.
    EXPECT_LE(maxDifference(pixels(*decoded), pixels(*original)), 6);
}

}  // namespace
