/*
 * Unit tests for Image: fill on construction, copy, crop, area-average scaling, scaled windows and
 * bounding boxes. patterned makes pictures whose neighbouring bytes differ. bytesOf flattens the
 * pixel buffer, and boxOf reads the stored box. referenceScale is a slow, separate area average
 * that every scale result must match byte for byte. The tests also fix that copy, crop and scale
 * keep the stored bounding box as it was. scaledWindow, by contrast, gives a box spanning the
 * whole window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/Image.h"

namespace {

// A picture whose bytes all differ from their neighbours.
Image patterned(unsigned width, unsigned height, unsigned depth) {
    Image image(width, height, depth, false);
    uint8_t* bytes = image.getData();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned k = 0; k < depth; ++k) {
                // Values wrap modulo 256. For example, channel 0 of pixel (1, 1) is 37 + 101 + 7 =
                // 145.
                bytes[(y * width + x) * depth + k] =
                    static_cast<uint8_t>(x * 37 + y * 101 + k * 53 + 7);
            }
        }
    }
    return image;
}

std::vector<uint8_t> bytesOf(const Image& image) {
    // The first factor becomes size_t, so the product is taken in size_t and does not wrap in
    // unsigned.
    const std::size_t n =
        static_cast<std::size_t>(image.getWidth()) * image.getHeight() * image.getDepth();
    return {image.getData(), image.getData() + n};
}

struct Box {
    unsigned xMin, xMax, yMin, yMax;
    bool operator==(const Box&) const = default;
};

Box boxOf(const Image& image) {
    Box box{};
    // getBoundingBox fills its four outputs in the order xMin, xMax, yMin, yMax.
    image.getBoundingBox(box.xMin, box.xMax, box.yMin, box.yMax);
    return box;
}

// Area average written as plainly as possible: for every output pixel walk the
// covered source columns, and within each the covered rows, in unit steps.
std::vector<uint8_t> referenceScale(const Image& image, unsigned newWidth, unsigned newHeight) {
    const unsigned w = image.getWidth(), h = image.getHeight(), d = image.getDepth();
    // This is the number of source columns per output column. For example, 3 to 2 gives 1.5.
    const float sx = static_cast<float>(w) / static_cast<float>(newWidth);
    const float sy = static_cast<float>(h) / static_cast<float>(newHeight);
    std::vector<uint8_t> out(static_cast<std::size_t>(newWidth) * newHeight * d);
    for (unsigned j = 0; j < newHeight; ++j) {
        for (unsigned i = 0; i < newWidth; ++i) {
            const float x0 = static_cast<float>(i) * sx;
            // The end is clamped to the image edge, so float rounding in i * sx never reaches past
            // the last column.
            const float x1 = std::min(x0 + sx, static_cast<float>(w));
            const float y0 = static_cast<float>(j) * sy;
            const float y1 = std::min(y0 + sy, static_cast<float>(h));
            std::vector<float> sum(d, 0.0f);
            for (float x = x0; x < x1;) {
                // Each step stops at the next whole column or at x1. For example, x0 = 1.5 and x1
                // = 3 give the pieces [1.5, 2) with weight 0.5, then [2, 3).
                const float xEnd = std::min(std::floor(x) + 1.0f, x1);
                for (float y = y0; y < y1;) {
                    const float yEnd = std::min(std::floor(y) + 1.0f, y1);
                    // The weight is the area of the overlap between the output pixel and this one
                    // source pixel.
                    const float weight = (xEnd - x) * (yEnd - y);
                    const std::size_t at =
                        (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * d;
                    for (unsigned k = 0; k < d; ++k) {
                        sum[k] += image.getData()[at + k] * weight;
                    }
                    y = yEnd;
                }
                x = xEnd;
            }
            for (unsigned k = 0; k < d; ++k) {
                out[(j * newWidth + i) * d + k] =
                    static_cast<uint8_t>(static_cast<unsigned>(sum[k] * (1.0f / (sx * sy))));
            }
        }
    }
    return out;
}

}  // namespace

TEST(Image, ConstructorsFillAndCoverWholePicture) {
    const Image white(3, 2, 4, true);
    const Image black(3, 2, 1, false);
    // true fills with 255 and false with 0; 3 x 2 x 4 gives 24 bytes.
    EXPECT_EQ(bytesOf(white), std::vector<uint8_t>(24, 255));
    EXPECT_EQ(bytesOf(black), std::vector<uint8_t>(6, 0));
    // A new picture's box spans all of it: xMax = width - 1 = 2, yMax = 1.
    EXPECT_EQ(boxOf(white), (Box{0, 2, 0, 1}));

    Image source = patterned(4, 8, 3);
    source.computeBoundingBox();
    source.getData()[0] = 0;  // the copy takes the box as it stands, not a new one
    const Image copy = source.copy();
    EXPECT_EQ(copy.getWidth(), 4u);
    EXPECT_EQ(copy.getHeight(), 8u);
    EXPECT_EQ(copy.getDepth(), 3u);
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
    EXPECT_EQ(boxOf(copy), boxOf(source));
    // The copy has its own buffer rather than sharing the source's.
    EXPECT_NE(copy.getData(), source.getData());
}

TEST(Image, CropKeepsRectangleOnlyWhenInside) {
    struct Case {
        const char* name;
        unsigned x, y, w, h;
        bool applies;
    };
    // A crop applies only if both sizes are non-zero and the rectangle fits. In "width wraps
    // around", 2 + 0xffffffff wraps to 1 in 32-bit unsigned, which is still at most 4, yet the
    // crop must be refused.
    const Case cases[] = {
        {"right and bottom edges", 1, 1, 3, 2, true},
        {"whole picture", 0, 0, 4, 3, true},
        {"one pixel", 3, 2, 1, 1, true},
        {"one column too wide", 1, 0, 4, 1, false},
        {"one row too high", 0, 1, 1, 3, false},
        {"x at width", 4, 0, 1, 1, false},
        {"y at height", 0, 3, 1, 1, false},
        {"empty width", 0, 0, 0, 1, false},
        {"empty height", 0, 0, 1, 0, false},
        {"width wraps around", 2, 0, 0xffffffffu, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image original = patterned(4, 3, 2);
        Image image = original.copy();
        image.crop(c.x, c.y, c.w, c.h);
        // Applied or not, the crop leaves the stored box as the original's.
        EXPECT_EQ(boxOf(image), boxOf(original));
        if (!c.applies) {
            EXPECT_EQ(image.getWidth(), 4u);
            EXPECT_EQ(image.getHeight(), 3u);
            EXPECT_EQ(bytesOf(image), bytesOf(original));
            continue;
        }
        ASSERT_EQ(image.getWidth(), c.w);
        ASSERT_EQ(image.getHeight(), c.h);
        ASSERT_EQ(image.getDepth(), 2u);
        for (unsigned y = 0; y < c.h; ++y) {
            for (unsigned x = 0; x < c.w * 2; ++x) {
                EXPECT_EQ(image.getData()[y * c.w * 2 + x],
                          original.getData()[(c.y + y) * 8 + c.x * 2 + x]);
            }
        }
    }
}

TEST(Image, ScaleToSameSizeKeepsPixels) {
    for (unsigned depth = 1; depth <= 4; ++depth) {
        SCOPED_TRACE(depth);
        const Image original = patterned(5, 3, depth);
        Image image = original.copy();
        image.scale(5, 3);
        EXPECT_EQ(bytesOf(image), bytesOf(original));
    }
}

TEST(Image, ScaleHalvingAveragesWithTruncation) {
    Image image(2, 2, 2, false);
    // The bytes are depth-2 pairs, one per pixel: (10, 255), (11, 255), (12, 0), (14, 1).
    const uint8_t pixels[] = {10, 255, 11, 255, 12, 0, 14, 1};
    std::copy(std::begin(pixels), std::end(pixels), image.getData());
    image.scale(1, 1);
    ASSERT_EQ(image.getWidth(), 1u);
    ASSERT_EQ(image.getHeight(), 1u);
    // (10 + 11 + 12 + 14) / 4 = 11.75 and (255 + 255 + 0 + 1) / 4 = 127.75.
    EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{11, 127}));
}

TEST(Image, ScaleWeightsPartlyCoveredPixels) {
    // 3 -> 2 columns: output 0 covers pixel 0 and half of pixel 1, output 1 the
    // other half of pixel 1 and pixel 2; each sum is divided by 1.5.
    Image image(3, 1, 1, false);
    const uint8_t row[] = {0, 100, 200};
    std::copy(std::begin(row), std::end(row), image.getData());
    image.scale(2, 1);
    // 0 + 0.5 x 100 = 50, and 50 / 1.5 = 33.3 truncates to 33. Then 50 + 200 = 250, and 250 / 1.5
    // = 166.7 truncates to 166.
    EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{33, 166}));
}

TEST(Image, ScaleMatchesAreaAverageReference) {
    struct Case {
        unsigned width, height, newWidth, newHeight;
    };
    // The cases include shrinking, enlarging (5 x 3 to 8 x 7), an unchanged width (13 to 13), and
    // unequal factors on the two axes.
    const Case cases[] = {
        {7, 5, 3, 4}, {9, 8, 4, 3}, {5, 3, 8, 7}, {3, 7, 2, 2}, {13, 11, 13, 5}, {4, 8, 3, 3},
        // Rows worked out four pixels at a time whose pixels cover unequal
        // numbers of columns (4 or 5, 1 or 2), with a remainder.
        {30, 9, 8, 3}, {31, 6, 9, 4}, {6, 4, 17, 9},
    };
    for (const Case& c : cases) {
        for (unsigned depth = 1; depth <= 4; ++depth) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -> " << c.newWidth
                                            << "x" << c.newHeight << " depth " << depth);
            Image image = patterned(c.width, c.height, depth);
            // The reference is taken first, because scale changes the image in place.
            const std::vector<uint8_t> expected = referenceScale(image, c.newWidth, c.newHeight);
            const Box box = boxOf(image);
            image.scale(c.newWidth, c.newHeight);
            EXPECT_EQ(image.getWidth(), c.newWidth);
            EXPECT_EQ(image.getHeight(), c.newHeight);
            EXPECT_EQ(bytesOf(image), expected);
            // The box read before scaling must still be stored afterwards.
            EXPECT_EQ(boxOf(image), box);
        }
    }
}

// A window of the scaled image without the whole of it: the same bytes as
// scaled followed by crop, the source left as it was, and a box that covers
// the window.
TEST(Image, ScaledWindowIsTheCropOfTheScaledImage) {
    struct Case {
        unsigned width, height, scaledWidth, scaledHeight, x0, y0, w, h;
    };
    const Case cases[] = {
        {31, 23, 12, 9, 0, 0, 12, 9},
        {31, 23, 12, 9, 3, 2, 7, 5},
        {40, 10, 16, 4, 9, 1, 7, 3},
        {7, 5, 19, 13, 5, 4, 11, 9},
    };
    for (const Case& c : cases) {
        for (unsigned depth = 1; depth <= 4; ++depth) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -> " << c.w << "x"
                                            << c.h << " at " << c.x0 << "," << c.y0 << " of "
                                            << c.scaledWidth << "x" << c.scaledHeight
                                            << " depth " << depth);
            const Image source = patterned(c.width, c.height, depth);
            Image expected = source.scaled(c.scaledWidth, c.scaledHeight);
            // The expected bytes come from scaling the whole picture and then cropping with the
            // same rectangle.
            expected.crop(c.x0, c.y0, c.w, c.h);
            const Image window =
                source.scaledWindow(c.scaledWidth, c.scaledHeight, c.x0, c.y0, c.w, c.h);
            EXPECT_EQ(window.getWidth(), c.w);
            EXPECT_EQ(window.getHeight(), c.h);
            EXPECT_EQ(bytesOf(window), bytesOf(expected));
            // Unlike crop and scale, the window gets a box spanning all of it.
            EXPECT_EQ(boxOf(window), (Box{0, c.w - 1, 0, c.h - 1}));
            // The source is compared with a freshly made pattern to show scaledWindow did not
            // write to it.
            EXPECT_EQ(bytesOf(source), bytesOf(patterned(c.width, c.height, depth)));
        }
    }
}

TEST(Image, ScaleOfEmptyPictureChangesNothing) {
    // The picture has zero width, so it has no pixels to average from.
    Image image(0, 3, 3, true);
    image.scale(2, 2);
    EXPECT_EQ(image.getWidth(), 0u);
    EXPECT_EQ(image.getHeight(), 3u);
}

TEST(Image, ComputeBoundingBoxHoldsNonZeroPixels) {
    struct Pixel {
        unsigned x, y, channel;
    };
    struct Case {
        const char* name;
        unsigned width, height, depth;
        std::vector<Pixel> set;
        Box expected;
    };
    // With no non-zero byte, the box is inverted: xMin = width - 1, xMax = 0, yMin = height - 1,
    // yMax = 0. For 4 x 8 that is {3, 0, 7, 0}. "alpha byte only" shows that a non-zero byte in
    // any channel marks the pixel.
    const Case cases[] = {
        {"empty", 4, 8, 3, {}, {3, 0, 7, 0}},
        {"empty one column", 1, 3, 1, {}, {0, 0, 2, 0}},
        {"one pixel", 4, 8, 1, {{2, 5, 0}}, {2, 2, 5, 5}},
        {"alpha byte only", 4, 8, 4, {{3, 0, 3}}, {3, 3, 0, 0}},
        {"spread", 4, 8, 2, {{1, 6, 1}, {3, 2, 0}, {2, 4, 0}}, {1, 3, 2, 6}},
        {"corners", 3, 3, 3, {{0, 0, 2}, {2, 2, 0}}, {0, 2, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height, c.depth, false);
        for (const Pixel& p : c.set) {
            // Any non-zero value marks the pixel; 9 is just one such value.
            image.getData()[(p.y * c.width + p.x) * c.depth + p.channel] = 9;
        }
        image.computeBoundingBox();
        EXPECT_EQ(boxOf(image), c.expected);
    }
}
