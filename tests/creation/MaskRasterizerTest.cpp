// Image::fillCurve (creation/MaskRasterizer.cpp) and the row form of the
// crossing rule it relies on (creation/CrossingRule.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Image.h"
#include "creation/CrossingRule.h"
#include "creation/Curve.h"

namespace {

// Turns consecutive values into points (x, y); a trailing odd value is dropped, and an empty list
// gives a curve without points.
std::unique_ptr<Curve> polygon(const std::vector<float>& values) {
    auto curve = std::make_unique<Curve>();
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        curve->addPoint(values[i], values[i + 1]);
    }
    return curve;
}

// Reverses the order of the points while keeping each x before its y, which flips the outline's
// orientation.
std::vector<float> reversed(const std::vector<float>& values) {
    std::vector<float> out;
    for (std::size_t i = values.size(); i >= 2; i -= 2) {
        out.push_back(values[i - 2]);
        out.push_back(values[i - 1]);
    }
    return out;
}

// The mask has one byte per pixel, the only depth fillCurve accepts.
Image maskOf(const Curve& curve, unsigned width, unsigned height) {
    Image mask(width, height, 1, true);
    mask.fillCurve(curve);
    return mask;
}

// Row-major index, widened before the multiply.
uint8_t at(const Image& mask, int x, int y) {
    return mask.getData()[static_cast<std::size_t>(y) * mask.getWidth() + x];
}

// Chebyshev distance from pixel (x, y) to the nearest point of the outline,
// sampled finely enough for the 2-pixel margins used below.
float distanceToOutline(const std::vector<float>& values, int x, int y) {
    // Each edge, including the closing one from the last point back to the first, is sampled at
    // 101 evenly spaced points.
    float best = 1e9f;
    const std::size_t n = values.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const float x0 = values[2 * i], y0 = values[2 * i + 1];
        const float x1 = values[2 * ((i + 1) % n)], y1 = values[2 * ((i + 1) % n) + 1];
        const int steps = 100;
        for (int s = 0; s <= steps; ++s) {
            const float t = static_cast<float>(s) / steps;
            const float px = x0 + (x1 - x0) * t;
            const float py = y0 + (y1 - y0) * t;
            best = std::min(best, std::max(std::fabs(px - x), std::fabs(py - y)));
        }
    }
    return best;
}

// Away from the outline the mask is the interior test alone: 255 exactly
// where contains accepts the pixel, 0 elsewhere.
void expectInteriorMatchesContains(const Curve& curve, const std::vector<float>& values,
                                   const Image& mask) {
    int compared = 0;
    for (int y = 0; y < static_cast<int>(mask.getHeight()); ++y) {
        for (int x = 0; x < static_cast<int>(mask.getWidth()); ++x) {
            // Pixels within 2 of the outline are skipped, since edge and corner pixels may hold
            // coverage values between 0 and 255.
            if (distanceToOutline(values, x, y) <= 2.0f) {
                continue;
            }
            ++compared;
            const uint8_t expected =
                curve.contains(static_cast<float>(x), static_cast<float>(y)) ? 255 : 0;
            ASSERT_EQ(at(mask, x, y), expected) << x << ", " << y;
        }
    }
    // Guards against a shape so thin that no pixel was compared at all.
    EXPECT_GT(compared, 0);
}

// Corners at (10, 10) and (20, 20), listed in one direction; reversed gives the other.
const std::vector<float> kSquare = {10, 10, 20, 10, 20, 20, 10, 20};

}  // namespace

// The 10 x 10 square: inside means 10 < x <= 20 and 10 < y <= 20; the left
// and top sides are flipped to 0, the right and bottom kept at 255, and the
// corners are 25-sample coverages.
TEST(MaskRasterizer, SquareHasExactEdgeAndCornerValuesInEitherOrientation) {
    struct Pixel {
        int x;
        int y;
        uint8_t value;
    };
    // Corner values are count * 255 / 25 over 25 samples: 40 is 4 samples inside, 102 is 10, 61 is
    // 6, 91 is 9 and 153 is 15.
    const Pixel pixels[] = {
        {15, 15, 255}, {19, 19, 255}, {15, 10, 0},  {10, 15, 0},  {20, 15, 255}, {15, 20, 255},
        {10, 10, 40},  {11, 10, 102}, {20, 10, 61}, {20, 20, 91}, {19, 20, 153}, {21, 15, 0},
        {15, 21, 0},   {9, 15, 0},    {15, 9, 0},   {0, 0, 0},    {31, 31, 0},
    };
    // Both point orders must give the same listed values.
    for (const std::vector<float>& points : {kSquare, reversed(kSquare)}) {
        std::unique_ptr<Curve> square = polygon(points);
        SCOPED_TRACE(square->toString());
        square->setClipBox(0, 0, 32, 32);
        const Image mask = maskOf(*square, 32, 32);
        for (const Pixel& p : pixels) {
            EXPECT_EQ(at(mask, p.x, p.y), p.value) << p.x << ", " << p.y;
        }
    }
    std::unique_ptr<Curve> clockwise = polygon(kSquare);
    std::unique_ptr<Curve> counter = polygon(reversed(kSquare));
    clockwise->setClipBox(0, 0, 32, 32);
    counter->setClipBox(0, 0, 32, 32);
    const Image a = maskOf(*clockwise, 32, 32);
    const Image b = maskOf(*counter, 32, 32);
    // Beyond the listed pixels, the two whole 32 x 32 masks must match byte for byte.
    EXPECT_TRUE(std::equal(a.getData(), a.getData() + 32 * 32, b.getData()));
}

TEST(MaskRasterizer, RefusesImagesThatAreNotOneBytePerPixel) {
    std::unique_ptr<Curve> square = polygon(kSquare);
    for (unsigned depth : {2u, 3u, 4u}) {
        SCOPED_TRACE(depth);
        Image image(4, 8, depth, false);
        // Every byte gets a distinct value, so any write by the refused call would show.
        for (unsigned i = 0; i < 4 * 8 * depth; ++i) {
            image.getData()[i] = static_cast<uint8_t>(i);
        }
        const Image before = image.copy();
        testing::internal::CaptureStdout();
        image.fillCurve(*square);
        // The refusal is printed on stdout, and the buffer stays identical to the copy.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image::fillCurve - Error - Bad depth\n");
        EXPECT_TRUE(std::equal(image.getData(), image.getData() + 4 * 8 * depth, before.getData()));
    }
}

TEST(MaskRasterizer, ConcavePolygonInteriorFollowsContains) {
    // An L-shaped hexagon with slanted and fractional edges, and a notch.
    const std::vector<float> points = {3.3f,  2.7f,  40.2f, 4.1f, 38.6f, 17.5f, 20.5f,
                                       14.0f, 22.8f, 33.4f, 5.1f, 30.9f, 12.0f, 16.0f};
    for (const std::vector<float>& order : {points, reversed(points)}) {
        std::unique_ptr<Curve> curve = polygon(order);
        SCOPED_TRACE(curve->toString());
        curve->setClipBox(0, 0, 48, 40);
        const Image mask = maskOf(*curve, 48, 40);
        expectInteriorMatchesContains(*curve, order, mask);
        // The notch between the two arms is outside.
        EXPECT_EQ(at(mask, 30, 28), 0);
        EXPECT_EQ(at(mask, 8, 8), 255);
    }
}

TEST(MaskRasterizer, ClipBoxAndImageBoundTheRegion) {
    // The quadrilateral covers the whole 32 x 32 image, with its outline outside it.
    const std::vector<float> points = {-10, -10, 40, -6, 45, 30, -8, 36};
    std::unique_ptr<Curve> curve = polygon(points);
    // The region is x from 5 up to but not including 25 and y from 5 up to but not including 20;
    // pixels of the polygon outside it stay 0.
    curve->setClipBox(5, 5, 25, 20);
    const Image mask = maskOf(*curve, 32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inRegion = x >= 5 && x < 25 && y >= 5 && y < 20;
            // Inside the region the outline is far away: everything is interior.
            ASSERT_EQ(at(mask, x, y), inRegion ? 255 : 0) << x << ", " << y;
        }
    }
    // Without a clip box the region is the bounds cut to the image.
    std::unique_ptr<Curve> unclipped = polygon(points);
    const Image whole = maskOf(*unclipped, 32, 32);
    expectInteriorMatchesContains(*unclipped, points, whole);
    // Unclipped, the interior reaches the image's own corner, since the polygon starts at negative
    // coordinates.
    EXPECT_EQ(at(whole, 0, 0), 255);
    EXPECT_EQ(at(whole, 16, 16), 255);
}

TEST(MaskRasterizer, CurvesWithoutAreaOrOutsideTheImageClearTheMask) {
    // No points, a single point, a triangle beyond the image and one at negative coordinates: all
    // 256 bytes must come out 0.
    const std::vector<std::vector<float>> cases = {
        {}, {5, 5}, {100, 100, 120, 100, 120, 120}, {-50, -50, -40, -50, -40, -40}};
    for (const std::vector<float>& points : cases) {
        std::unique_ptr<Curve> curve = polygon(points);
        SCOPED_TRACE(curve->toString());
        curve->setClipBox(0, 0, 16, 16);
        const Image mask = maskOf(*curve, 16, 16);
        EXPECT_EQ(std::count(mask.getData(), mask.getData() + 256, 0), 256);
    }
}

// The per-line form (with and without the edge index, per point and per run
// of columns) must give Curve::contains's answer bit for bit, also for
// fractional, vertex-touching and far-away positions.
TEST(MaskRasterizer, LineFormOfTheCrossingRuleMatchesContains) {
    // Fixed seeds, so a failing shape can be reproduced.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-20.0f, 60.0f);
    std::uniform_int_distribution<int> grid(-20, 60);
    for (int shape = 0; shape < 24; ++shape) {
        auto curve = std::make_unique<Curve>();
        // Between 3 and 11 points per shape.
        const int n = 3 + shape % 9;
        for (int i = 0; i < n; ++i) {
            // Half the shapes on whole and quarter positions, so vertices sit
            // exactly on tested lines.
            if (shape % 2 == 0) {
                // Shapes with shape % 4 == 0 use whole positions from -20 to 60; the other even
                // ones use quarter positions from -5 to 15.
                curve->addPoint(grid(random) / 4.0f * (shape % 4 == 0 ? 4.0f : 1.0f),
                                grid(random) / 4.0f * (shape % 4 == 0 ? 4.0f : 1.0f));
            } else {
                curve->addPoint(coordinate(random), coordinate(random));
            }
        }
        // Every third shape also gets a clip box with fractional bounds.
        if (shape % 3 == 0) {
            curve->setClipBox(-5.0f, -5.0f, 40.5f, 33.25f);
        }
        if (shape == 23) {
            // The last shape gets an extra point far out along the x axis, making a long thin edge
            // that crosses many rows.
            curve->addPoint(9.0e6f, 3.0f);
        }
        const std::vector<crossing::Point> points = crossing::pointsOf(*curve);
        // Built with the bounds -10 and 50, inside the -25 to 65 range the rows cover.
        const crossing::EdgeIndex index(points, -10, 50);
        std::vector<uint8_t> inside;
        // Rows and columns advance in quarter steps, so vertices on quarter positions lie exactly
        // on tested rows.
        for (int row = -25 * 4; row <= 65 * 4; ++row) {
            const float y = row / 4.0f;
            // Even rows use the index and odd rows pass none, so both ways of finding edges are
            // compared with contains.
            const crossing::ContainsLine line(*curve, points, row % 2 == 0 ? &index : nullptr, y);
            for (int column = -25 * 4; column <= 65 * 4; ++column) {
                const float x = column / 4.0f;
                ASSERT_EQ(line.contains(x), curve->contains(x, y))
                    << curve->toString() << " at " << x << ", " << y;
            }
            // Positions far beyond the shapes, and 16777000, close to 2^24 where float values are
            // no longer one apart.
            for (float x : {-1.0e7f, 16777000.0f, 3.0e7f, 0.1f, -0.3f}) {
                ASSERT_EQ(line.contains(x), curve->contains(x, y)) << x << ", " << y;
            }
            // Writes one entry per column from the first to the last given, indexed from the
            // first; nonzero means inside.
            line.markInside(-25, 65, inside);
            for (int x = -25; x <= 65; ++x) {
                ASSERT_EQ(inside[static_cast<std::size_t>(x + 25)] != 0,
                          curve->contains(static_cast<float>(x), y))
                    << curve->toString() << " marking " << x << ", " << y;
            }
            // Columns whose ray end is not exact take the point-wise path.
            const int far = crossing::kExactColumns;
            // Five columns straddling kExactColumns, so both sides of that limit are compared.
            line.markInside(far - 2, far + 2, inside);
            for (int x = far - 2; x <= far + 2; ++x) {
                ASSERT_EQ(inside[static_cast<std::size_t>(x - far + 2)] != 0,
                          curve->contains(static_cast<float>(x), y));
            }
        }
    }
}

// The corner pass answers its samples line by line for all corners at once;
// every corner pixel must still be what sampling Curve::contains 5 x 5 times
// around it gives, the last corner written winning. Random outlines, with
// fractional and shared points, crossing themselves, and a long zig-zag.
TEST(MaskRasterizer, CornerPixelsFollowContainsForAnyOutline) {
    constexpr unsigned kWidth = 60;
    constexpr unsigned kHeight = 50;
    std::mt19937 random(9);
    std::vector<std::vector<float>> outlines;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<float> values;
        // 3 to 42 points on a quarter grid, x from 2 to 51.75 and y from 2 to 41.75, all within
        // the 60 x 50 image.
        const int n = 3 + static_cast<int>(random() % 40);
        for (int k = 0; k < n; ++k) {
            values.push_back(2.0f + static_cast<float>(random() % 200) * 0.25f);
            values.push_back(2.0f + static_cast<float>(random() % 160) * 0.25f);
        }
        outlines.push_back(values);
    }
    std::vector<float> zigZag;
    // 400 points zig-zagging between y 3.5 and 44.25 while x advances by 0.125, so neighbouring
    // corners overlap heavily and many edges cross each row.
    for (int k = 0; k < 400; ++k) {
        zigZag.push_back(3.0f + static_cast<float>(k) * 0.125f);
        zigZag.push_back(k % 2 == 0 ? 3.5f : 44.25f);
    }
    outlines.push_back(zigZag);

    // Nearest whole pixel with exact halves going down: 2.5 gives 2, 2.75 gives 3.
    const auto roundHalfDown = [](float v) {
        const int r = static_cast<int>(v);
        return v - static_cast<float>(r) > 0.5f ? r + 1 : r;
    };
    for (std::size_t o = 0; o < outlines.size(); ++o) {
        SCOPED_TRACE(o);
        const std::unique_ptr<Curve> curve = polygon(outlines[o]);
        const Image mask = maskOf(*curve, kWidth, kHeight);
        float minX = 0.0f;
        float maxX = 0.0f;
        float minY = 0.0f;
        float maxY = 0.0f;
        curve->getBounds(minX, maxX, minY, maxY);
        // Corner pixels outside the minimum truncated and the maximum plus 2, capped at the image
        // size, are not expected to be written.
        const int regionMinX = static_cast<int>(minX);
        const int regionMaxX = std::min(static_cast<int>(maxX + 2.0f), static_cast<int>(kWidth));
        const int regionMinY = static_cast<int>(minY);
        const int regionMaxY = std::min(static_cast<int>(maxY + 2.0f), static_cast<int>(kHeight));
        std::vector<int> expected(kWidth * kHeight, -1);
        // Points are visited in order, so a later corner overwrites an earlier one's expectation
        // for a shared pixel.
        for (std::size_t k = 0; k + 1 < outlines[o].size(); k += 2) {
            const int vx = roundHalfDown(outlines[o][k]);
            const int vy = roundHalfDown(outlines[o][k + 1]);
            for (int y = vy - 1; y <= vy + 1; ++y) {
                for (int x = vx - 1; x <= vx + 1; ++x) {
                    if (y < regionMinY || y >= regionMaxY || x < regionMinX || x >= regionMaxX) {
                        continue;
                    }
                    int count = 0;
                    // Samples at quarter-pixel offsets from -0.5 to 0.5 in both directions.
                    for (int b = -2; b <= 2; ++b) {
                        for (int a = -2; a <= 2; ++a) {
                            count += curve->contains(
                                         static_cast<float>(x) + static_cast<float>(a) / 4.0f,
                                         static_cast<float>(y) + static_cast<float>(b) / 4.0f)
                                         ? 1
                                         : 0;
                        }
                    }
                    // For example 13 samples inside give 13 * 255 / 25 = 132.
                    expected[static_cast<std::size_t>(y) * kWidth + x] = count * 255 / 25;
                }
            }
        }
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                const int value = expected[static_cast<std::size_t>(y) * kWidth + x];
                // Pixels left at -1 are near no vertex and are covered by the other tests.
                if (value >= 0) {
                    ASSERT_EQ(at(mask, x, y), value) << "at (" << x << ", " << y << ")";
                }
            }
        }
    }
}
