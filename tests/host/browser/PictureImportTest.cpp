#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "host/browser/PictureImport.h"
#include "support/PngRows.h"
#include "support/Usage.h"

// The HEVC encoder that makes the test's HEIC photo keeps an allocation past
// the end of the program; the conversion under test only decodes.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

namespace {

using support::pngOfRows;
using support::rowOf;

struct Rgb {
    int r, g, b;
};

// A PNG file in memory written by libpng's simplified writer.
std::string pngFile(unsigned width, unsigned height, png_uint_32 format,
                    const std::vector<unsigned char>& pixels,
                    const std::vector<unsigned char>& colormap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    if (!colormap.empty()) {
        image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
    }
    png_alloc_size_t size = 0;
    const void* map = colormap.empty() ? nullptr : colormap.data();
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map), 0);
    std::string bytes(size, '\0');
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, map), 0);
    bytes.resize(size);
    return bytes;
}

// The JPEG file decoded by the engines' reader.
std::unique_ptr<Image> decodeJpeg(const std::string& jpeg) {
    FILE* file = fmemopen(const_cast<char*>(jpeg.data()), jpeg.size(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Image> image = readJpeg(file);
    std::fclose(file);
    return image;
}

void expectColour(const Image& image, unsigned x, unsigned y, Rgb expected) {
    const unsigned char* pixel = image.getData() + (y * image.getWidth() + x) * 3;
    SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
    EXPECT_NEAR(pixel[0], expected.r, 12);
    EXPECT_NEAR(pixel[1], expected.g, 12);
    EXPECT_NEAR(pixel[2], expected.b, 12);
}

// A HEIC file of width x height in one colour, encoded with libheif's HEVC
// encoder; empty when this libheif has none.
std::string heicFile(int width, int height, Rgb colour) {
    heif_encoder* encoder = nullptr;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code !=
        heif_error_Ok) {
        return {};
    }
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = plane + y * stride + x * 3;
            pixel[0] = static_cast<uint8_t>(colour.r);
            pixel[1] = static_cast<uint8_t>(colour.g);
            pixel[2] = static_cast<uint8_t>(colour.b);
        }
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    const heif_error encoded =
        heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    if (encoded.code != heif_error_Ok) {
        return {};
    }
    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* target) {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

}  // namespace

TEST(PictureImportTest, PassesAJpegAsItIs) {
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(100, '\x11');
    std::string out;
    std::string error;
    ASSERT_TRUE(pictureAsJpeg(jpeg, out, error));
    EXPECT_EQ(out, jpeg);
    EXPECT_EQ(uploadKindOf(jpeg), UploadKind::kJpeg);
}

// RGB, palette and transparent PNG files become JPEG files of the same size
// and colours; transparent pixels lie on white.
TEST(PictureImportTest, ConvertsPngPictures) {
    const Rgb red{220, 30, 20};
    const Rgb blue{20, 40, 200};
    const Rgb white{255, 255, 255};
    std::vector<unsigned char> rgb;
    std::vector<unsigned char> indices;
    std::vector<unsigned char> rgba;
    const unsigned width = 32;
    const unsigned height = 16;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const Rgb c = x < width / 2 ? red : blue;
            rgb.insert(rgb.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                   static_cast<unsigned char>(c.b)});
            indices.push_back(x < width / 2 ? 0 : 1);
            rgba.insert(rgba.end(),
                        {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                         static_cast<unsigned char>(c.b),
                         static_cast<unsigned char>(x < width / 2 ? 255 : 0)});
        }
    }
    const std::vector<unsigned char> palette = {220, 30, 20, 20, 40, 200};
    struct Case {
        const char* name;
        std::string png;
        Rgb right;
    };
    const Case cases[] = {
        {"rgb", pngFile(width, height, PNG_FORMAT_RGB, rgb), blue},
        {"palette", pngFile(width, height, PNG_FORMAT_RGB_COLORMAP, indices, palette), blue},
        {"transparent right half", pngFile(width, height, PNG_FORMAT_RGBA, rgba), white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uploadKindOf(c.png), UploadKind::kPng);
        std::string jpeg;
        std::string error;
        ASSERT_TRUE(pictureAsJpeg(c.png, jpeg, error)) << error;
        const std::unique_ptr<Image> image = decodeJpeg(jpeg);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), width);
        EXPECT_EQ(image->getHeight(), height);
        expectColour(*image, 4, 8, red);
        expectColour(*image, 28, 8, c.right);
    }
}

TEST(PictureImportTest, ConvertsAHeicPhoto) {
    const Rgb green{40, 160, 60};
    const std::string heic = heicFile(64, 48, green);
    if (heic.empty()) {
        GTEST_SKIP() << "this libheif has no HEVC encoder to make the test photo";
    }
    EXPECT_EQ(uploadKindOf(heic), UploadKind::kHeif);
    std::string jpeg;
    std::string error;
    ASSERT_TRUE(pictureAsJpeg(heic, jpeg, error)) << error;
    const std::unique_ptr<Image> image = decodeJpeg(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 64u);
    EXPECT_EQ(image->getHeight(), 48u);
    expectColour(*image, 32, 24, green);
}

TEST(PictureImportTest, RefusesWhatIsNoPicture) {
    const std::string png = pngFile(4, 4, PNG_FORMAT_GRAY, std::vector<unsigned char>(16, 9));
    const std::string heicStart = std::string(
        "\0\0\0\x18"
        "ftypheic\0\0\0\0mif1heic",
        24);
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", "not a JPEG, PNG or HEIC picture"},
        {"two JPEG bytes", std::string("\xff\xd8", 2), "not a JPEG, PNG or HEIC picture"},
        {"text", "GIF89a and so on", "not a JPEG, PNG or HEIC picture"},
        {"truncated PNG", png.substr(0, 40), "cannot read the PNG picture: "},
        {"HEIC header only", heicStart, "cannot read the HEIC picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = "untouched";
        std::string error;
        EXPECT_FALSE(pictureAsJpeg(c.bytes, jpeg, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A picture far larger than the import needs is shrunk while it is read, by
// the largest whole factor that keeps its fit into 2880 x 2880: each pixel the
// mean of its block, transparent pixels on white first.
TEST(PictureImportTest, ShrinksLargePngPicturesWhileReadingThem) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int colourType;  // 0 grey, 2 RGB, 6 RGBA
        std::function<std::vector<unsigned char>(uint32_t)> pixels;
        unsigned outWidth, outHeight;
        Rgb colour;  // of every pixel of the result
    };
    const Case cases[] = {
        // Black and white columns in turn, halved: grey.
        {"grey columns, factor 2", 5760, 6, 0,
         [](uint32_t) {
             std::vector<unsigned char> row(5760);
             for (std::size_t x = 0; x < row.size(); ++x) {
                 row[x] = x % 2 == 0 ? 0 : 255;
             }
             return row;
         },
         2880, 3, Rgb{128, 128, 128}},
        // A side of 2880 * 3 + 5: shrunk by 3, the last column block of 2.
        {"rgb, factor 3", 8645, 9, 2,
         [](uint32_t) {
             std::vector<unsigned char> row;
             for (int x = 0; x < 8645; ++x) {
                 row.insert(row.end(), {200, 100, 50});
             }
             return row;
         },
         2882, 3, Rgb{200, 100, 50}},
        // Half the rows transparent red, half opaque red: pink on white.
        {"transparent rows on white", 4, 6000, 6,
         [](uint32_t y) {
             std::vector<unsigned char> row;
             for (int x = 0; x < 4; ++x) {
                 row.insert(row.end(), {255, 0, 0, static_cast<unsigned char>(y % 2 ? 255 : 0)});
             }
             return row;
         },
         2, 3000, Rgb{255, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = pngOfRows(c.width, c.height, 8, c.colourType, false,
                                          [&](uint32_t y) { return rowOf(c.pixels(y)); });
        std::string jpeg;
        std::string error;
        ASSERT_TRUE(pictureAsJpeg(png, jpeg, error)) << error;
        const std::unique_ptr<Image> image = decodeJpeg(jpeg);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), c.outWidth);
        EXPECT_EQ(image->getHeight(), c.outHeight);
        expectColour(*image, 0, 0, c.colour);
        expectColour(*image, c.outWidth - 1, c.outHeight - 1, c.colour);
    }
}

// A file of some hundred kilobytes that declares 20000 x 20000 pixels (1.2 GB
// as RGB) is converted in a small part of that memory, at 3334 x 3334; an
// interlaced one of that size, whose rows come in passes over the whole
// picture, is refused before any row is read.
TEST(PictureImportTest, PngBombIsConvertedInBoundedMemory) {
    const std::string dark = rowOf(std::vector<unsigned char>(2500, 0x00));
    const std::string bomb =
        pngOfRows(20000, 20000, 1, 0, false, [&](uint32_t) { return dark; });
    EXPECT_LT(bomb.size(), 2u << 20);
    const support::MemoryRise rise;
    std::string jpeg;
    std::string error;
    ASSERT_TRUE(pictureAsJpeg(bomb, jpeg, error)) << error;
    EXPECT_LT(rise.megabytes(), 400);
    const std::unique_ptr<Image> image = decodeJpeg(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 3334u);
    EXPECT_EQ(image->getHeight(), 3334u);
    expectColour(*image, 1000, 1000, Rgb{0, 0, 0});

    const std::string interlaced =
        pngOfRows(20000, 20000, 1, 0, true, [&](uint32_t) { return dark; });
    EXPECT_FALSE(pictureAsJpeg(interlaced, jpeg, error));
    EXPECT_EQ(error, "the interlaced PNG picture is too large: save it without interlacing");
    EXPECT_LT(rise.megabytes(), 400);
}

// Uploads converted together take turns: never more than kConversionsAtOnce
// run at once, and each gets its answer.
TEST(PictureImportTest, BoundsTheConversionsRunningAtOnce) {
    const std::string row = rowOf(std::vector<unsigned char>(7000, 0x80));
    const std::string png = pngOfRows(7000, 3000, 8, 0, false, [&](uint32_t) { return row; });
    std::vector<std::thread> threads;
    std::vector<int> converted(6, 0);
    for (std::size_t i = 0; i < converted.size(); ++i) {
        threads.emplace_back([&, i] {
            std::string jpeg;
            std::string error;
            converted[i] = pictureAsJpeg(png, jpeg, error) ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(converted, std::vector<int>(6, 1));
    EXPECT_GE(mostConversionsAtOnce(), 1);
    EXPECT_LE(mostConversionsAtOnce(), kConversionsAtOnce);
}

// A HEIC photo whose header declares 20000 x 20000 pixels is refused before
// anything is decoded; decoded whole (libheif has no scaled decode here) it
// would take gigabytes.
TEST(PictureImportTest, RefusesAHeicPhotoDeclaringTooManyPixels) {
    std::string heic = heicFile(64, 48, Rgb{40, 160, 60});
    if (heic.empty()) {
        GTEST_SKIP() << "this libheif has no HEVC encoder to make the test photo";
    }
    // Every "ispe" box (the coded picture's and the shown one's): version
    // and flags, then the width and the height.
    std::string size;
    support::appendBigEndian(size, 20000);
    support::appendBigEndian(size, 20000);
    std::size_t boxes = 0;
    for (std::size_t at = heic.find("ispe"); at != std::string::npos;
         at = heic.find("ispe", at + 4)) {
        heic.replace(at + 8, 8, size);
        ++boxes;
    }
    ASSERT_GT(boxes, 0u);
    const support::MemoryRise rise;
    std::string jpeg;
    std::string error;
    EXPECT_FALSE(pictureAsJpeg(heic, jpeg, error));
    EXPECT_EQ(error, "the HEIC picture is too large");
    EXPECT_LT(rise.megabytes(), 64);
}
