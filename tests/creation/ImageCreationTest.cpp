/*
 * Exercises Image's in-place operations on tiny hand-built pictures: quarter and degree rotations,
 * gray conversion, saturating add and subtract, byte-wise maximum, clipped copies with blt,
 * nearest-pixel shrinking and reading colours at given points. imageOf and bytesOf move raw bytes
 * into and out of an Image, so each case compares the whole buffer rather than single pixels.
 * threeByTwo and the four Turn tables describe the same 3 x 2, two-byte picture before and after
 * each possible turn, and the rotation tests share them. Error cases capture stdout and stderr to
 * check which stream a message goes to and that the refused call left every byte as it was.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/Image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes in row order, pixel after pixel, into the start of the new picture's buffer;
// the caller must give no more than width * height * depth bytes.
Image imageOf(unsigned width, unsigned height, unsigned depth, const Bytes& bytes) {
    Image image(width, height, depth, false);
    std::copy(bytes.begin(), bytes.end(), image.getData());
    return image;
}

// Widens to size_t before multiplying, so the byte count is computed outside unsigned int.
Bytes bytesOf(const Image& image) {
    const std::size_t n =
        static_cast<std::size_t>(image.getWidth()) * image.getHeight() * image.getDepth();
    return {image.getData(), image.getData() + n};
}

// 3 x 2, two bytes per pixel (v, v + 100), v = 1 2 3 / 4 5 6.
Image threeByTwo() {
    // Pixel values in row order: top row 1 2 3, bottom row 4 5 6, each followed by its value plus
    // 100.
    return imageOf(3, 2, 2, {1, 101, 2, 102, 3, 103, 4, 104, 5, 105, 6, 106});
}

// Two bytes per pixel (v, v + 100) from the first bytes of each pixel.
Bytes pairs(const std::vector<uint8_t>& values) {
    // Builds an expected buffer from first bytes alone, for example {4, 1} becomes {4, 104, 1,
    // 101}.
    Bytes out;
    for (uint8_t v : values) {
        out.push_back(v);
        out.push_back(static_cast<uint8_t>(v + 100));
    }
    return out;
}

// Expected shape and bytes of the 3 x 2 picture after a turn; width and height swap on quarter
// turns.
struct Turn {
    unsigned width, height;
    Bytes bytes;
};

const Turn kUnturned{3, 2, pairs({1, 2, 3, 4, 5, 6})};
// A clockwise turn makes old columns into rows read from the bottom up: the first column 1 / 4
// becomes the top row 4 1.
const Turn kClockwise{2, 3, pairs({4, 1, 5, 2, 6, 3})};
// A half turn reverses the pixel order but keeps each pixel's two bytes in order.
const Turn kHalf{3, 2, pairs({6, 5, 4, 3, 2, 1})};
// A counter-clockwise turn puts the last column 3 / 6 on top as 3 6.
const Turn kCounterClockwise{2, 3, pairs({3, 6, 2, 5, 1, 4})};

// Depth stays 2 and the second byte of each pixel must follow its first, which shows whole pixels
// move rather than single bytes.
void expectTurn(const Image& image, const Turn& turn) {
    EXPECT_EQ(image.getWidth(), turn.width);
    EXPECT_EQ(image.getHeight(), turn.height);
    EXPECT_EQ(image.getDepth(), 2u);
    EXPECT_EQ(bytesOf(image), turn.bytes);
}

}  // namespace

TEST(ImageCreation, RotateQuartersMovesWholePixels) {
    struct Case {
        int n;
        const Turn* expected;
    };
    // 4 turns back to the start like 0, and a negative count leaves the picture as it is rather
    // than turning it the other way.
    const Case cases[] = {
        {1, &kClockwise}, {2, &kHalf},     {3, &kCounterClockwise},
        {0, &kUnturned},  {4, &kUnturned}, {-1, &kUnturned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Image image = threeByTwo();
        image.rotateQuarters(c.n);
        expectTurn(image, *c.expected);
    }
}

TEST(ImageCreation, RotateTurnsByWholeQuarters) {
    struct Case {
        int degrees;
        const Turn* expected;
    };
    // Degrees are floored to whole quarters and then taken modulo 4: 89 gives 0, 100 and 539 give
    // 1 and 5 (clockwise), -1 and -90 give -1 (counter-clockwise), -450 gives -5 and -360 gives
    // -4.
    const Case cases[] = {
        {-90, &kCounterClockwise},  {100, &kClockwise},
        {360, &kUnturned},          {0, &kUnturned},
        {89, &kUnturned},           {180, &kHalf},
        {-450, &kCounterClockwise}, {539, &kClockwise},
        {-360, &kUnturned},         {-1, &kCounterClockwise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Image image = threeByTwo();
        unsigned x0, x1, y0, y1;
        image.rotate(c.degrees);
        expectTurn(image, *c.expected);
        // Checked after every angle, including the quarter turns that swap width and height.
        image.getBoundingBox(x0, x1, y0, y1);
        EXPECT_EQ(x1, 2u);  // the box is left as it was
        EXPECT_EQ(y1, 1u);
    }
}

TEST(ImageCreation, ToGrayWeighsAndRoundsHalfUp) {
    struct Case {
        const char* name;
        unsigned depth;
        Bytes pixel;
        uint8_t gray;
    };
    // Red, green and blue weigh 0.299, 0.587 and 0.114 of 255 as the names show; 149.685 becomes
    // 150 and 76.245 becomes 76, and a fourth byte has no effect.
    const Case cases[] = {
        {"white", 3, {255, 255, 255}, 255}, {"(1, 1, 1)", 3, {1, 1, 1}, 1},
        {"red 76.245", 3, {255, 0, 0}, 76}, {"green 149.685 rounds up", 3, {0, 255, 0}, 150},
        {"blue 29.07", 3, {0, 0, 255}, 29}, {"alpha ignored", 4, {0, 255, 0, 0}, 150},
        {"black", 4, {0, 0, 0, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.pixel;
        // Two identical pixels, so the test also sees that the second pixel is converted and the
        // buffer shrinks to one byte per pixel.
        bytes.insert(bytes.end(), c.pixel.begin(), c.pixel.end());
        Image image = imageOf(1, 2, c.depth, bytes);
        image.toGray();
        EXPECT_EQ(image.getDepth(), 1u);
        EXPECT_EQ(bytesOf(image), (Bytes{c.gray, c.gray}));
    }
}

TEST(ImageCreation, ToGrayRefusesFewerThanThreeChannels) {
    Image image = threeByTwo();
    // A two-byte picture is refused with one line on stderr and nothing on stdout, and its bytes
    // stay those of the unturned picture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    image.toGray();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Image::toGray - Error - Depth must be >= 3 (here 2)\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectTurn(image, kUnturned);
}

TEST(ImageCreation, AddAndSubstractSaturate) {
    struct Case {
        uint8_t own, other, sum, difference;
    };
    // Each byte is added or subtracted on its own and clamped to 0..255: 200 + 100 gives 255, 100
    // - 200 gives 0, 255 - 0 stays 255.
    const Case cases[] = {
        {200, 100, 255, 100}, {100, 200, 255, 0}, {50, 20, 70, 30},
        {20, 20, 40, 0},      {255, 0, 255, 255}, {0, 255, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.own) << " and " << int(c.other));
        const Image other = imageOf(1, 1, 2, {c.other, 1});
        Image sum = imageOf(1, 1, 2, {c.own, 9});
        // Both operations start from the same bytes; the second channel (9 against 1) must become
        // 10 and 8, showing every byte of the pixel is used.
        Image difference = sum.copy();
        sum.add(other);
        difference.substract(other);
        EXPECT_EQ(bytesOf(sum), (Bytes{c.sum, 10}));
        EXPECT_EQ(bytesOf(difference), (Bytes{c.difference, 8}));
    }
}

TEST(ImageCreation, AddAndSubstractRefuseOtherSizes) {
    struct Case {
        const char* name;
        unsigned width, height, depth;
        const char* addLine;
        const char* substractLine;
    };
    // A width or height mismatch prints the other picture's size on stdout; a mismatch of depth
    // alone prints nothing. The picture is unchanged in all three cases.
    const Case cases[] = {
        {"wider", 4, 2, 1, "Image::add - Error - mask size error : 4x2\n",
         "Image::substract - Error - mask size error : 4x2\n"},
        {"lower", 3, 1, 1, "Image::add - Error - mask size error : 3x1\n",
         "Image::substract - Error - mask size error : 3x1\n"},
        {"other depth, silently", 3, 2, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image other(c.width, c.height, c.depth, true);
        Image image = threeByTwo();
        // Stdout is captured again between the calls so each message is checked on its own, while
        // stderr must stay empty for both.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        image.add(other);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.addLine);
        testing::internal::CaptureStdout();
        image.substract(other);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.substractLine);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectTurn(image, kUnturned);
    }
}

TEST(ImageCreation, MaximumKeepsLargerBytes) {
    // Byte by byte the larger value is kept: {0, 200, 7, 7} against {10, 100, 7, 255} gives {10,
    // 200, 7, 255}.
    Image image = imageOf(2, 1, 2, {0, 200, 7, 7});
    image.maximum(imageOf(2, 1, 2, {10, 100, 7, 255}));
    EXPECT_EQ(bytesOf(image), (Bytes{10, 200, 7, 255}));

    struct Case {
        const char* name;
        unsigned width, height, depth;
    };
    // Any one dimension differing is enough for a refusal, which goes to stderr, unlike add and
    // substract.
    const Case refused[] = {{"width", 3, 1, 2}, {"height", 2, 2, 2}, {"depth", 2, 1, 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        image.maximum(Image(c.width, c.height, c.depth, true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Image::maximum - Error - Images haven't same dimensions\n");
        EXPECT_EQ(bytesOf(image), (Bytes{10, 200, 7, 255}));
    }
}

// The source's top-left pixel lands at (x, y), and the parts past the right and bottom edges are
// dropped. A deeper source gives only as many bytes per pixel as the picture holds, and a
// shallower one writes only its own bytes, leaving the rest at 0.
TEST(ImageCreation, BltCopiesClippedAtRightAndBottom) {
    struct Case {
        const char* name;
        unsigned sourceDepth;
        int x, y;
        Bytes expected;  // 3 x 2 picture of depth 2, initially all 0
    };
    // Source 2 x 2: pixel v has bytes (v, v + 10, v + 20, v + 30) up to its depth.
    const Case cases[] = {
        {"inside", 2, 1, 0, {0, 0, 1, 11, 2, 12, 0, 0, 3, 13, 4, 14}},
        {"clipped to one pixel", 2, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 11}},
        {"at width and height", 2, 3, 2, Bytes(12, 0)},
        {"deeper source", 4, 0, 1, {0, 0, 0, 0, 0, 0, 1, 11, 2, 12, 0, 0}},
        {"shallower source", 1, 0, 0, {1, 0, 2, 0, 0, 0, 3, 0, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Source byte k of pixel p is p + 1 + 10 * k, so pixel 0 reads 1, 11, 21, 31.
        Image source(2, 2, c.sourceDepth, false);
        for (unsigned p = 0; p < 4; ++p) {
            for (unsigned k = 0; k < c.sourceDepth; ++k) {
                source.getData()[p * c.sourceDepth + k] = static_cast<uint8_t>(p + 1 + 10 * k);
            }
        }
        Image image(3, 2, 2, false);
        testing::internal::CaptureStderr();
        image.blt(source, c.x, c.y);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(bytesOf(image), c.expected);
    }
}

TEST(ImageCreation, BltRefusesCornersOutside) {
    // A negative corner, or one past the width (4 > 3) or height (3 > 2), is refused; the corner
    // (3, 2) itself was accepted above and copied nothing.
    const std::pair<int, int> corners[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-5, 9}};
    const Image source(2, 2, 2, true);
    for (const auto& [x, y] : corners) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        Image image(3, 2, 2, false);
        testing::internal::CaptureStderr();
        image.blt(source, x, y);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image::blt - Error - Bad corners\n");
        EXPECT_EQ(bytesOf(image), Bytes(12, 0));
    }
}

// Target column i reads source column i / newWidth * width rounded with halves up, and rows
// likewise; only shrinking or keeping the size is done, and a larger target size in either
// direction leaves the bytes unchanged.
TEST(ImageCreation, ScaleNearestPicksRoundedSourcePixels) {
    struct Case {
        const char* name;
        unsigned width, height, newWidth, newHeight;
        Bytes expected;
    };
    // Source pixel (x, y) holds 10 * y + x.
    const Case cases[] = {
        // Column 1 of 2 reads 1 / 2 * 5 = 2.5, rounded up to 3.
        {"halves round up", 5, 1, 2, 1, {0, 3}},
        {"4x4 to 2x2", 4, 4, 2, 2, {0, 2, 20, 22}},
        // 1 / 3 * 4 = 1.33 -> 1, 2 / 3 * 4 = 2.67 -> 3; rows 2 / 3 * 3 = 2.
        {"4x3 to 3x3", 4, 3, 3, 3, {0, 1, 3, 10, 11, 13, 20, 21, 23}},
        {"same size", 3, 2, 3, 2, {0, 1, 2, 10, 11, 12}},
        {"wider refused", 3, 2, 4, 1, {0, 1, 2, 10, 11, 12}},
        {"higher refused", 3, 2, 1, 3, {0, 1, 2, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height, 1, false);
        for (unsigned y = 0; y < c.height; ++y) {
            for (unsigned x = 0; x < c.width; ++x) {
                image.getData()[y * c.width + x] = static_cast<uint8_t>(10 * y + x);
            }
        }
        image.scaleNearest(c.newWidth, c.newHeight);
        EXPECT_EQ(bytesOf(image), c.expected);
    }
}

TEST(ImageCreation, PointColorsReadsChannelsOrMinusOne) {
    // 3 x 2, depth 3: pixel (x, y) = (x, y, 7).
    Image image(3, 2, 3, false);
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 3; ++x) {
            uint8_t* pixel = image.getData() + (y * 3 + x) * 3;
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 7;
        }
    }
    // Values are read as x, y pairs: (2, 1), (-1, 0), (0, -1), (3, 0), (0, 2) and (0, 0); the lone
    // trailing 5 adds no entry.
    const std::vector<int> points = {2, 1, -1, 0, 0, -1, 3, 0, 0, 2, 0, 0, 5};
    std::vector<std::vector<int>> colours = {{42}};  // kept: the list is appended to
    testing::internal::CaptureStderr();
    image.pointColors(colours, points);
    const std::string line = "Image::pointColors - Error - Negative coord.\n";
    // One line for each of the four rejected points, including (3, 0) and (0, 2), which lie past
    // the right and bottom edges rather than below zero.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line + line);
    const std::vector<int> none = {-1, -1, -1};
    const std::vector<std::vector<int>> expected = {
        {42}, {2, 1, 7}, none, none, none, none, {0, 0, 7},
    };
    EXPECT_EQ(colours, expected);
}
