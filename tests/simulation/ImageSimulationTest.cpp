/*
 * Checks the Image pixel operations (constructors, both forms of superpose, combine, applyShadow,
 * meanUnderMask, blend, modulate, getPixel, copyRect) and the two pixel_blend::shade forms, byte
 * for byte. Each test builds tiny images, runs one operation and compares the raw bytes and the
 * stored bounding box against hand-worked values. The anonymous helpers read a box, build depth-1
 * masks with a computed box, and capture console output so refusals can be matched by their exact
 * line. Refusal cases also check that the target's bytes and box are left as they were.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Image.h"
#include "simulation/PixelBlend.h"
#include "support/Pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using support::makeImage;
using support::pixelOf;
using support::pixels;

// Fields are in the order getBoundingBox fills them; the defaulted == lets EXPECT_EQ compare whole
// boxes. An empty box has each min above its max.
struct Box {
    unsigned xMin, xMax, yMin, yMax;
    bool operator==(const Box&) const = default;
};

// Reads the box as the image stores it; nothing is recomputed, so a stale or empty box shows up as
// it is.
Box boxOf(const Image& image) {
    Box box{};
    image.getBoundingBox(box.xMin, box.xMax, box.yMin, box.yMax);
    return box;
}

// A depth-1 mask of the given size set to 255 at the listed pixels, with its box
// computed from them.
Image maskAt(unsigned width, unsigned height,
             std::initializer_list<std::pair<unsigned, unsigned>> set) {
    Image mask(width, height, 1, false);
    for (const auto& [x, y] : set) {
        // Depth is 1, so a pixel's byte is at y * width + x.
        mask.getData()[y * width + x] = 255;
    }
    // The box is computed after the pixels are set, so an empty list gives an empty box, which
    // meanUnderMask relies on.
    mask.computeBoundingBox();
    return mask;
}

// Runs operation with stdout and stderr captured; returns stdout + "|" + stderr.
template <typename Operation>
std::string messagesOf(Operation&& operation) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    operation();
    // When nothing is printed the result is just "|", which the tests compare against.
    const std::string err = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout() + "|" + err;
}

}  // namespace

TEST(ImageSimulation, ConstructorsFillFromPixelOrSource) {
    const uint8_t pixel[] = {1, 2, 3};
    // The pixel constructor repeats the three bytes at all six pixels and sets the box to the
    // whole 2 x 3 image.
    const Image filled(2, 3, 3, pixel);
    EXPECT_EQ(pixels(filled), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(boxOf(filled), (Box{0, 1, 0, 2}));

    // The first pixel is all zero, so the computed box starts at x = 1: (1, 2, 0, 0).
    Image source = makeImage(3, 1, 3, {0, 0, 0, 4, 5, 6, 7, 8, 9});
    source.computeBoundingBox();
    struct Case {
        unsigned depth;
        uint8_t fill;
        Bytes expected;
    };
    // Depth 4 appends the fill byte as a fourth channel, depth 3 copies as is, and depth 2 keeps
    // the first two channels and ignores the fill.
    const Case cases[] = {
        {4, 255, {0, 0, 0, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
        {3, 17, {0, 0, 0, 4, 5, 6, 7, 8, 9}},
        {2, 17, {0, 0, 4, 5, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const Image converted(source, c.depth, c.fill);
        EXPECT_EQ(converted.getDepth(), c.depth);
        EXPECT_EQ(pixels(converted), c.expected);
        // The box is carried over from the source whatever the new depth.
        EXPECT_EQ(boxOf(converted), (Box{1, 2, 0, 0}));
    }
}

TEST(ImageSimulation, SuperposeLaysImageThroughItsAlpha) {
    struct Case {
        const char* name;
        Bytes own, image, expected;
    };
    // Alpha is the last byte; e is the image's alpha and a the target's. Bytes of one are
    // alpha-only images.
    const Case cases[] = {
        {"e = 0 does nothing", {50, 150, 10, 77}, {200, 100, 0, 0}, {50, 150, 10, 77}},
        {"a = 0 copies colour, takes e", {50, 150, 10, 0}, {200, 100, 0, 77}, {200, 100, 0, 77}},
        {"e = 255 copies", {50, 150, 10, 128}, {200, 100, 0, 255}, {200, 100, 0, 255}},
        // (128 s + 127 c) / 256; alpha (255 * 128 + 127 * 255) / 255.
        {"e = 128 over 255", {50, 150, 10, 255}, {200, 100, 0, 128}, {124, 124, 4, 255}},
        {"e = 100 over 50", {50, 150, 10, 50}, {200, 100, 0, 100}, {108, 129, 6, 130}},
        {"alpha only", {50}, {100}, {130}},
        {"alpha only, a = 0", {0}, {77}, {77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The depth comes from the number of bytes, so the one-byte cases run with depth 1.
        const unsigned depth = static_cast<unsigned>(c.own.size());
        const Image image = makeImage(1, 1, depth, c.image);
        Image masked = makeImage(1, 1, depth, c.own);
        masked.superpose(image, maskAt(1, 1, {{0, 0}}));
        EXPECT_EQ(pixels(masked), c.expected);
        Image boxed = makeImage(1, 1, depth, c.own);
        // The rectangle form over the single pixel must give the same bytes as the mask form.
        boxed.superpose(image, 0, 0, 0, 0);
        EXPECT_EQ(pixels(boxed), c.expected);
    }
}

TEST(ImageSimulation, SuperposeThroughMaskWidensBox) {
    Image image(4, 8, 2, false);
    // Bytes are at (y * width + x) * depth + channel; this sets channel 1 of (1, 1).
    image.getData()[(1 * 4 + 1) * 2 + 1] = 40;
    image.computeBoundingBox();  // (1, 1, 1, 1)
    const uint8_t top[] = {9, 255};
    const Image layer(4, 8, 2, top);
    // The layer is opaque everywhere, so only the two set mask pixels can change.
    image.superpose(layer, maskAt(4, 8, {{2, 5}, {3, 6}}));
    EXPECT_EQ(pixelOf(image, 2, 5), (Bytes{9, 255}));
    EXPECT_EQ(pixelOf(image, 3, 6), (Bytes{9, 255}));
    EXPECT_EQ(pixelOf(image, 3, 5), (Bytes{0, 0}));  // inside the box, mask 0
    EXPECT_EQ(pixelOf(image, 0, 0), (Bytes{0, 0}));
    // The box is the union of the old (1, 1, 1, 1) and the mask pixels (2..3, 5..6).
    EXPECT_EQ(boxOf(image), (Box{1, 3, 1, 6}));
}

TEST(ImageSimulation, SuperposeClipsStaleMaskBox) {
    // A mask cropped after its box was computed keeps a box wider than itself.
    Image mask = maskAt(6, 2, {{0, 0}, {5, 1}});
    // After cropping to 4 x 2 the mask still carries its box (0, 5, 0, 1) from the 6-wide image.
    mask.crop(0, 0, 4, 2);
    // Byte 3 is (3, 0) in the cropped mask; superpose must clip the stale x = 5 to the mask's
    // width, so only (0, 0) and (3, 0) are copied.
    mask.getData()[3] = 255;
    const uint8_t top[] = {9, 255};
    Image image(4, 2, 2, false);
    image.superpose(Image(4, 2, 2, top), mask);
    EXPECT_EQ(pixels(image), (Bytes{9, 255, 0, 0, 0, 0, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageSimulation, SuperposeInRectangleNarrowsToImageBox) {
    Image layer(4, 3, 2, false);
    layer.getData()[(1 * 4 + 1) * 2] = 1;
    layer.getData()[(1 * 4 + 2) * 2] = 1;
    layer.computeBoundingBox();  // (1, 2, 1, 1)
    // Fills all 12 pixels (24 bytes) after the box was computed, so the layer's stored box no
    // longer covers its opaque pixels.
    for (std::size_t i = 0; i < 24; i += 2) {
        layer.getData()[i] = 9;
        layer.getData()[i + 1] = 255;
    }
    Image image(4, 3, 2, false);
    image.computeBoundingBox();  // empty: (3, 0, 2, 0)
    // Only (1, 1) lies in both the rectangle x 0..1, y 0..2 and the layer's box (1, 2, 1, 1), so
    // it alone is written.
    image.superpose(layer, 0, 1, 0, 2);
    Bytes expected(24, 0);
    expected[(1 * 4 + 1) * 2] = 9;
    expected[(1 * 4 + 1) * 2 + 1] = 255;
    EXPECT_EQ(pixels(image), expected);
    // The target's box, empty before, ends as the layer's box (1, 2, 1, 1) rather than just the
    // one pixel written.
    EXPECT_EQ(boxOf(image), (Box{1, 2, 1, 1}));
}

TEST(ImageSimulation, SuperposeRefusesOtherSizes) {
    struct Case {
        const char* name;
        Image image, mask;
        const char* maskFormLine;
    };
    // Each case mismatches either the image or the mask against the 3 x 2 depth-2 target; the mask
    // form names which operand failed.
    const Case cases[] = {
        {"image width", Image(4, 2, 2, true), Image(3, 2, 1, true),
         "Image::superpose - Error - Not same dimensions (image)\n"},
        {"image depth", Image(3, 2, 4, true), Image(3, 2, 1, true),
         "Image::superpose - Error - Not same dimensions (image)\n"},
        {"mask height", Image(3, 2, 2, true), Image(3, 1, 1, true),
         "Image::superpose - Error - Not same dimensions (mask)\n"},
        {"mask depth", Image(3, 2, 2, true), Image(3, 2, 3, true),
         "Image::superpose - Error - Not same dimensions (mask)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(3, 2, 2, false);
        image.computeBoundingBox();
        // Every message goes to stdout and nothing to stderr.
        EXPECT_EQ(messagesOf([&] { image.superpose(c.image, c.mask); }),
                  std::string(c.maskFormLine) + "|");
        // The rectangle form checks only the image; the heights here are all 2, so width and depth
        // decide whether it fits.
        const bool imageFits = c.image.getWidth() == 3 && c.image.getDepth() == 2;
        EXPECT_EQ(messagesOf([&] { image.superpose(c.image, 0, 2, 0, 1); }),
                  imageFits ? "|" : "Image::superpose - Error - Not same dimensions\n|");
        if (!imageFits) {
            // A refused call leaves the bytes zero and the empty box (2, 0, 1, 0) as computed.
            EXPECT_EQ(pixels(image), Bytes(12, 0));
            EXPECT_EQ(boxOf(image), (Box{2, 0, 1, 0}));
        }
    }
}

TEST(ImageSimulation, CombineAccumulatesWithStrength) {
    struct Case {
        const char* name;
        uint8_t ownAlpha, imageAlpha, mask;
        Bytes expected;
    };
    // Own colour (50, 150, 10), image colour (200, 100, 0).
    const Case cases[] = {
        // v = 100 < 255 - 100: (100 s + 100 c) / 200, alpha 200.
        {"v = 100 over w = 100", 100, 100, 255, {125, 125, 5, 200}},
        {"mask halves v", 100, 200, 128, {125, 125, 5, 200}},
        // v = 200: (200 s + 55 c) / 256, alpha 255.
        {"v = 200 over w = 100", 100, 200, 255, {166, 110, 2, 255}},
        {"v = 255 - w", 155, 100, 255, {108, 129, 6, 255}},
        {"w = 0 copies", 0, 77, 255, {200, 100, 0, 77}},
        {"v = 255 copies", 100, 255, 255, {200, 100, 0, 255}},
        {"v rounds to 0", 50, 1, 100, {50, 150, 10, 50}},
        {"mask 0", 50, 255, 0, {50, 150, 10, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image own = makeImage(1, 1, 4, {50, 150, 10, c.ownAlpha});
        const Image image = makeImage(1, 1, 4, {200, 100, 0, c.imageAlpha});
        const Image mask = makeImage(1, 1, 1, {c.mask});
        own.combine(image, mask, 0, 0, 0, 0);
        EXPECT_EQ(pixels(own), c.expected);
    }
}

TEST(ImageSimulation, CombineNarrowsToMaskBoxAndWidensOwnBox) {
    const uint8_t top[] = {9, 255};
    const Image image(3, 3, 2, top);
    Image mask(3, 3, 1, true);
    // The mask is built whole with a whole box; clearing the centre leaves that box but skips (1,
    // 1).
    mask.getData()[4] = 0;  // (1, 1) keeps the box whole but is not set
    Image own(3, 3, 2, false);
    own.computeBoundingBox();  // empty
    // The rectangle x 1..5, y 0..1 is clipped to the 3 x 3 image, so (1, 0), (2, 0) and (2, 1) are
    // written and (1, 1) is skipped by the mask.
    own.combine(image, mask, 1, 5, 0, 1);
    EXPECT_EQ(pixels(own), (Bytes{0, 0, 9, 255, 9, 255, 0, 0, 0, 0, 9, 255, 0, 0, 0, 0, 0, 0}));
    // The target's box, empty before, becomes the mask's whole box, not only the written pixels.
    EXPECT_EQ(boxOf(own), (Box{0, 2, 0, 2}));
}

TEST(ImageSimulation, CombineRefusesOtherSizesAndDepths) {
    struct Case {
        const char* name;
        Image image, mask;
        const char* line;
    };
    const char* const kDimensions = "Image::combine - Error - Not same dimensions\n|";
    const char* const kDepth = "Image::combine - Error - Bad depth\n|";
    // The image must match the target's size and depth 2 and the mask its size with depth 1; when
    // both size and depth are wrong, the size message wins.
    const Case cases[] = {
        {"image width", Image(2, 2, 2, true), Image(3, 2, 1, true), kDimensions},
        {"mask height", Image(3, 2, 2, true), Image(3, 3, 1, true), kDimensions},
        {"size before depth", Image(3, 1, 4, true), Image(3, 2, 1, true), kDimensions},
        {"image depth", Image(3, 2, 4, true), Image(3, 2, 1, true), kDepth},
        {"mask depth", Image(3, 2, 2, true), Image(3, 2, 2, true), kDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(3, 2, 2, false);
        image.computeBoundingBox();
        EXPECT_EQ(messagesOf([&] { image.combine(c.image, c.mask, 0, 2, 0, 1); }), c.line);
        EXPECT_EQ(pixels(image), Bytes(12, 0));
        EXPECT_EQ(boxOf(image), (Box{2, 0, 1, 0}));
    }
}

TEST(ImageSimulation, ApplyShadowMovesColourTowardShadow) {
    struct Case {
        const char* name;
        Bytes pixel;
        uint8_t value, strength;
        Bytes expected;
    };
    // f = strength * 0.003921569; c - trunc(c f) + trunc(value f).
    const Case cases[] = {
        {"half strength", {10, 100, 250, 77}, 200, 128, {105, 150, 225, 77}},
        {"full strength", {10, 100, 250, 77}, 50, 255, {50, 50, 50, 77}},
        {"full strength to black", {200, 200, 200, 9}, 0, 255, {0, 0, 0, 9}},
        {"no strength", {37, 38, 39, 40}, 200, 0, {37, 38, 39, 40}},
        {"faint on white", {255, 255, 255, 255}, 255, 1, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = makeImage(2, 1, 4, c.pixel);
        // The second pixel gets the same bytes; its mask byte is 0, so it must stay unchanged
        // while the first is shaded.
        std::copy(c.pixel.begin(), c.pixel.end(), image.getData() + 4);
        // The shadow is depth 2: value then strength per pixel.
        const Image shadow = makeImage(2, 1, 2, {c.value, c.strength, c.value, c.strength});
        Image mask(2, 1, 1, false);  // box over both pixels, only the first set
        // Any nonzero mask byte counts as set; 1 is enough.
        mask.getData()[0] = 1;
        image.applyShadow(shadow, mask);
        EXPECT_EQ(pixelOf(image, 0, 0), c.expected);
        EXPECT_EQ(pixelOf(image, 1, 0), c.pixel);
        // Alpha is not shaded, and the box ends covering both pixels.
        EXPECT_EQ(boxOf(image), (Box{0, 1, 0, 0}));
    }
}

TEST(ImageSimulation, ShadingAgreesWithTheFloatFormulaEverywhere) {
    // Every shadow value and strength on every channel byte, through the
    // word form the render uses and the byte form of applyShadow.
    unsigned differing = 0;
    for (unsigned strength = 0; strength < 256; ++strength) {
        // The same float constant as the formula, so results must match bit for bit.
        const float f = static_cast<float>(strength) * 0.003921569f;
        for (unsigned value = 0; value < 256; ++value) {
            const uint8_t s[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(strength)};
            // The shadow term depends only on value and strength, so it is worked out once per
            // pair.
            const int d = static_cast<int>(static_cast<float>(value) * f);
            for (unsigned c = 0; c < 256; ++c) {
                const auto expected = static_cast<uint8_t>(
                    static_cast<int>(c) - static_cast<int>(static_cast<float>(c) * f) + d);
                // The three low bytes carry c and the top byte 0x7f; the top byte must come back
                // unchanged.
                const uint32_t word = pixel_blend::shade(0x7f000000u | c | (c << 8) | (c << 16), s);
                // The fourth byte 9 must be left alone by the byte form.
                uint8_t bytes[4] = {static_cast<uint8_t>(c), 0, 0, 9};
                pixel_blend::shade(bytes, s);
                // Failures are counted, not asserted, so the 256 * 256 * 256 = 16,777,216 checks
                // give at most one failure line.
                differing += (word & 0xff) != expected || ((word >> 16) & 0xff) != expected ||
                                     (word >> 24) != 0x7f || bytes[0] != expected || bytes[3] != 9
                                 ? 1
                                 : 0;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(ImageSimulation, ApplyShadowLeavesMismatchedOperandsAlone) {
    struct Case {
        const char* name;
        unsigned depth, shadowDepth, maskWidth;
    };
    const Case cases[] = {
        {"three-byte image", 3, 2, 2},
        {"one-byte shadow", 4, 1, 2},
        {"narrower mask", 4, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(2, 1, c.depth, true);
        Image shadow(2, 1, c.shadowDepth, false);  // value 0 at full strength
        // Odd bytes are strengths set to 255 with value 0, so a shading that ran would turn the
        // image's bytes to 0.
        for (unsigned i = 1; i < 2 * c.shadowDepth; i += 2) {
            shadow.getData()[i] = 255;
        }
        // Each mismatch is ignored without printing anything.
        EXPECT_EQ(messagesOf([&] { image.applyShadow(shadow, Image(c.maskWidth, 1, 1, true)); }),
                  "|");
        EXPECT_EQ(pixels(image), Bytes(2 * c.depth, 255));
    }
}

TEST(ImageSimulation, MeanUnderMaskAveragesAlpha) {
    // 3 x 2, depth 2: alphas 10 20 200 / 31 250 7.
    const Image image = makeImage(3, 2, 2, {0, 10, 0, 20, 0, 200, 0, 31, 0, 250, 0, 7});
    // Alphas 10 + 20 + 31 = 61 over three pixels truncate to 20.
    EXPECT_EQ(image.meanUnderMask(maskAt(3, 2, {{0, 0}, {1, 0}, {0, 1}})), 20);  // 61 / 3
    EXPECT_EQ(image.meanUnderMask(maskAt(3, 2, {{1, 1}})), 250);
    EXPECT_EQ(image.meanUnderMask(maskAt(3, 2, {})), 0);        // empty box
    // The box is whole but no pixel is set, so the count is zero and the result is 0.
    EXPECT_EQ(image.meanUnderMask(Image(3, 2, 1, false)), 0);   // whole box, nothing set
    EXPECT_EQ(image.meanUnderMask(maskAt(2, 2, {{0, 0}})), 0);  // other size
    // With depth 1 the one byte is the alpha: (9 + 4) / 2 = 6.5 truncates to 6.
    EXPECT_EQ(makeImage(2, 1, 1, {9, 4}).meanUnderMask(maskAt(2, 1, {{0, 0}, {1, 0}})), 6);
}

TEST(ImageSimulation, BlendMovesTowardOtherTruncatingTowardZero) {
    struct Case {
        uint8_t own, other, amount, expected;
    };
    const Case cases[] = {
        {100, 200, 128, 150}, {200, 100, 128, 150},  // -50.2 -> -50, not -51
        {10, 20, 0, 10},      {10, 20, 255, 20},    {30, 30, 200, 30},
        {0, 255, 1, 1},       {255, 0, 2, 253},     {100, 99, 254, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.own) << " toward " << int(c.other) << " by " << int(c.amount));
        Image image = makeImage(1, 1, 1, {c.own});
        image.blend(makeImage(1, 1, 1, {c.other}), c.amount);
        EXPECT_EQ(pixels(image), Bytes{c.expected});
    }

    Image rgba = makeImage(1, 1, 4, {0, 0, 0, 0});
    // A depth-3 image blends only the three shared channels; the target's alpha stays 0.
    rgba.blend(makeImage(1, 1, 3, {255, 255, 255}), 255);
    EXPECT_EQ(pixels(rgba), (Bytes{255, 255, 255, 0}));  // the shared channels only
    // A different width is refused with no output and no change.
    std::string lines = messagesOf([&] { rgba.blend(Image(2, 1, 4, true), 255); });
    EXPECT_EQ(lines, "|");
    EXPECT_EQ(pixels(rgba), (Bytes{255, 255, 255, 0}));
}

TEST(ImageSimulation, ModulateScalesColourChannels) {
    struct Case {
        const char* name;
        Bytes pixel, colour, expected;
    };
    const Case cases[] = {
        {"rgba", {200, 200, 200, 77}, {255, 128, 0}, {200, 100, 0, 77}},
        {"white on white", {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        {"one step", {255, 1, 128}, {1, 255, 2}, {1, 1, 1}},
        {"grey", {200}, {128, 0, 0}, {100}},
        {"grey and alpha", {200, 200}, {128, 255, 0}, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = makeImage(1, 1, static_cast<unsigned>(c.pixel.size()), c.pixel);
        image.modulate(c.colour.data());
        EXPECT_EQ(pixels(image), c.expected);
    }
}

TEST(ImageSimulation, GetPixelPadsWithOpaqueWhite) {
    struct Case {
        unsigned depth;
        Bytes expected;
    };
    const Case cases[] = {
        {1, {1, 255, 255, 255}},
        {3, {1, 2, 3, 255}},
        {4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Image image(3, 2, c.depth, false);
        // Pixel (2, 1) of the 3-wide image starts at (1 * 3 + 2) * depth.
        uint8_t* pixel = image.getData() + (1 * 3 + 2) * c.depth;
        for (unsigned k = 0; k < c.depth; ++k) {
            pixel[k] = static_cast<uint8_t>(k + 1);
        }
        uint8_t out[4] = {0, 0, 0, 0};
        ASSERT_TRUE(image.getPixel(2, 1, out));
        // Missing channels are padded with 255: depth 1 gives the grey byte then 255, 255, 255.
        EXPECT_EQ(Bytes(out, out + 4), c.expected);
        uint8_t untouched[4] = {7, 7, 7, 7};
        // x = 3 and y = 2 are just past the 3 x 2 image; both return false and leave the output
        // bytes untouched.
        EXPECT_FALSE(image.getPixel(3, 1, untouched));
        EXPECT_FALSE(image.getPixel(0, 2, untouched));
        EXPECT_EQ(Bytes(untouched, untouched + 4), (Bytes{7, 7, 7, 7}));
    }
}

TEST(ImageSimulation, CopyRectClipsToBothImages) {
    struct Case {
        const char* name;
        unsigned sourceDepth, x0, x1, y0, y1;
        std::vector<std::pair<unsigned, unsigned>> copied;
    };
    // Destination 3 x 4, source 4 x 3: the common part is 3 x 3.
    const Case cases[] = {
        {"clipped to both", 2, 1, 10, 1, 10, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"one pixel", 2, 2, 2, 0, 0, {{2, 0}}},
        {"deeper source", 4, 0, 0, 2, 3, {{0, 2}}},
        {"shallower source", 1, 0, 1, 0, 0, {{0, 0}, {1, 0}}},
        {"x0 at destination width", 2, 3, 3, 0, 0, {}},
        {"y0 at source height", 2, 0, 0, 3, 3, {}},
        {"x1 before x0", 2, 2, 1, 0, 2, {}},
        {"y1 before y0", 2, 0, 2, 2, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source(4, 3, c.sourceDepth, false);
        for (unsigned i = 0; i < 12 * c.sourceDepth; ++i) {
            source.getData()[i] = static_cast<uint8_t>(i + 1);
        }
        Image image(3, 4, 2, false);
        // The empty box (2, 0, 3, 0) must stay as it is after the copy.
        image.computeBoundingBox();
        image.copyRect(source, c.x0, c.x1, c.y0, c.y1);
        Bytes expected(24, 0);
        for (const auto& [x, y] : c.copied) {
            // Source channels past the destination's depth 2 are dropped; with a depth-1 source
            // the second byte stays 0.
            const unsigned shared = std::min(2u, c.sourceDepth);
            for (unsigned k = 0; k < shared; ++k) {
                // The source is 4 wide, so its pixels are read at (y * 4 + x) * sourceDepth.
                expected[(y * 3 + x) * 2 + k] = source.getData()[(y * 4 + x) * c.sourceDepth + k];
            }
        }
        EXPECT_EQ(pixels(image), expected);
        EXPECT_EQ(boxOf(image), (Box{2, 0, 3, 0}));
    }
}
