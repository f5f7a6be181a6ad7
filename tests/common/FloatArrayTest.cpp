/*
 * Tests FloatArray::sample, which reads the components at a position relative to the grid's origin
 * into a buffer and reports whether the position was accepted. A position outside the grid is
 * refused unless wrapping is on along the axis it leaves. Without interpolation the element whose
 * cell holds the position is read. With interpolation the four neighbouring elements are mixed
 * bilinearly, after values more than 0.5 apart across a seam are brought together. makeGrid builds
 * the 4 x 2, two-component grid whose values the cases compute by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/FloatArray.h"

namespace {

// A 4 x 2 grid at origin (10, 20) with two components per element:
// component 0 = 0.1 * (column + 1) + 0.01 * row, component 1 = 0.5 + 0.1 * row.
FloatArray makeGrid() {
    // Origin (10, 20), 4 columns, 2 rows, 2 components. Elements are stored row by row with their
    // components side by side, so element (x, y) starts at (y * 4 + x) * 2.
    FloatArray grid(10, 20, 4, 2, 2);
    float* values = grid.getData();
    for (unsigned y = 0; y < 2; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            // Column 2 of row 1, for example, holds 0.1 * 3 + 0.01 = 0.31 and 0.6.
            values[(y * 4 + x) * 2] = 0.1f * static_cast<float>(x + 1) + 0.01f * y;
            values[(y * 4 + x) * 2 + 1] = 0.5f + 0.1f * y;
        }
    }
    return grid;
}

}  // namespace

TEST(FloatArray, SampleRefusesPositionsOutsideWithoutWrapping) {
    struct Case {
        const char* name;
        float x, y;
        bool wrapX, wrapY, inside;
    };
    // Positions are relative to the origin. x 14.0 is fx 4, one past the last column, and is
    // refused, while 13.99 is still inside. Wrapping along y does not admit an x outside, and NaN
    // or infinity is refused even with both wraps on.
    const Case cases[] = {
        {"first element", 10.0f, 20.0f, false, false, true},
        {"just inside the right edge", 13.99f, 21.99f, false, false, true},
        {"fx = width", 14.0f, 20.0f, false, false, false},
        {"fx = -0.1", 9.9f, 20.0f, false, false, false},
        {"fy = height", 10.0f, 22.0f, false, false, false},
        {"fy = -0.1", 10.0f, 19.9f, false, false, false},
        {"fx = width, wrapping along x", 14.0f, 20.0f, true, false, true},
        {"fx = width, wrapping along y only", 14.0f, 20.0f, false, true, false},
        {"fy = -0.1, wrapping along y", 10.0f, 19.9f, false, true, true},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 20.0f, true, true, false},
        {"infinite", std::numeric_limits<float>::infinity(), 20.0f, true, true, false},
    };
    const FloatArray grid = makeGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer must not depend on interpolation.
        for (bool interpolate : {false, true}) {
            float out[2] = {-7.0f, -7.0f};
            EXPECT_EQ(grid.sample(c.x, c.y, out, interpolate, c.wrapX, c.wrapY), c.inside);
        }
    }
    // A grid with no columns has no element to read, so even a wrapped sample is refused.
    const FloatArray empty(0, 0, 0, 3, 2);
    float out[2];
    EXPECT_FALSE(empty.sample(0.0f, 0.0f, out, true, true, true));
}

TEST(FloatArray, SampleWithoutInterpolationReadsElement) {
    struct Case {
        const char* name;
        float x, y;
        bool wrap;
        unsigned column, row;
    };
    // 15.5 is fx 5.5, whose column 5 wraps to 5 - 4 = 1; 23.5 is fy 3.5, whose row 3 wraps to 1.
    // Positions left of or above the grid clamp to column or row 0 instead of wrapping.
    const Case cases[] = {
        {"inside", 12.7f, 21.2f, false, 2, 1},
        {"wrapped right of the grid", 15.5f, 20.0f, true, 1, 0},
        {"left of the grid clamps to column 0", 9.9f, 21.0f, true, 0, 1},
        {"far left clamps too", 8.0f, 21.0f, true, 0, 1},
        {"above the grid clamps to row 0", 13.0f, 19.0f, true, 3, 0},
        {"wrapped below the grid", 11.0f, 23.5f, true, 1, 1},
    };
    const FloatArray grid = makeGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[2] = {};
        ASSERT_TRUE(grid.sample(c.x, c.y, out, false, c.wrap, c.wrap));
        // The expected element's start in the data, laid out as in makeGrid.
        const float* element = grid.getData() + (c.row * 4 + c.column) * 2;
        EXPECT_EQ(out[0], element[0]);
        EXPECT_EQ(out[1], element[1]);
    }
}

TEST(FloatArray, SampleInterpolatesBilinearly) {
    struct Case {
        const char* name;
        float x, y;
        bool wrapX, wrapY;
        float expected0, expected1;
    };
    // Worked for "inside": fx 1.25 mixes 0.2 and 0.3 at weight 0.25 to 0.225, and fy 0.5 adds half
    // of the row step 0.01, giving 0.23. Component 1 mixes 0.5 and 0.6 to 0.55.
    const Case cases[] = {
        // Between columns 1 and 2 (0.2, 0.3) and rows 0 and 1 (+0.01 / +0.1).
        {"inside", 11.25f, 20.5f, false, false, 0.23f, 0.55f},
        // With wrapX, x = width - 0.5 mixes the last column (0.4) and the first (0.1).
        {"wrapping last to first column", 13.5f, 20.0f, true, false, 0.25f, 0.5f},
        // Without it the last column is mixed with itself.
        {"last column clamps", 13.5f, 20.0f, false, false, 0.4f, 0.5f},
        // With wrapY, the last row mixes with row 0; without it with itself.
        {"wrapping last to first row", 10.0f, 21.5f, false, true, 0.105f, 0.55f},
        {"last row clamps", 10.0f, 21.5f, false, false, 0.11f, 0.6f},
        // Left of the grid clamps to column 0, with nothing to mix (tx = 0).
        {"fx = -0.1 reads column 0", 9.9f, 20.0f, true, false, 0.1f, 0.5f},
    };
    const FloatArray grid = makeGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[2] = {};
        ASSERT_TRUE(grid.sample(c.x, c.y, out, true, c.wrapX, c.wrapY));
        EXPECT_NEAR(out[0], c.expected0, 1e-6f);
        EXPECT_NEAR(out[1], c.expected1, 1e-6f);
    }
}

TEST(FloatArray, SampleBringsSeamValuesTogether) {
    struct Case {
        const char* name;
        float p00, p10, p01, p11;
        float tx, ty;
        float expected;
    };
    // When a pair differs by more than 0.5, the lower value is raised by 1 before mixing, so a
    // result may exceed 1; exactly 0.5 is left alone. For the first case, 0.05 becomes 1.05, and
    // tx 0.25 gives 0.95 * 0.75 + 1.05 * 0.25 = 0.975; ty 0 leaves the lower pair out.
    const Case cases[] = {
        // p00 = 0.95, p10 = 0.05: 0.95 and 1.05 are mixed.
        {"seam along x, top pair", 0.95f, 0.05f, 0.95f, 0.95f, 0.25f, 0.0f, 0.975f},
        {"seam along x, both pairs", 0.95f, 0.05f, 0.9f, 0.1f, 0.5f, 0.5f, 1.0f},
        {"seam along y", 0.02f, 0.03f, 0.98f, 0.97f, 0.5f, 0.5f, 1.0f},
        {"lifts the left value", 0.1f, 0.8f, 0.1f, 0.8f, 0.5f, 0.0f, 0.95f},
        {"lifts the right value", 0.8f, 0.1f, 0.8f, 0.1f, 0.5f, 0.0f, 0.95f},
        // Top-left lifted to 1.1; the column checks then see no seam.
        {"one corner", 0.1f, 0.9f, 0.9f, 0.9f, 0.5f, 0.5f, 0.95f},
        // The top pair lifts p00 to 1.0, which the left column check then compares:
        // (0, 0.6 / 0.45, 0.45) -> (1.0, 0.6 / 1.45, 0.45).
        {"a later check sees an earlier lift", 0.0f, 0.6f, 0.45f, 0.45f, 0.5f, 0.5f, 0.875f},
        {"exactly 0.5 apart is no seam", 0.25f, 0.75f, 0.25f, 0.75f, 0.5f, 0.0f, 0.5f},
        {"no seam", 0.3f, 0.5f, 0.4f, 0.6f, 0.5f, 0.5f, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 2 x 2 one-component grid at origin (0, 0), so the position given to sample is the
        // interpolation weight (tx, ty) itself.
        FloatArray grid(0, 0, 2, 2, 1);
        float* values = grid.getData();
        values[0] = c.p00;
        values[1] = c.p10;
        values[2] = c.p01;
        values[3] = c.p11;
        float out = 0.0f;
        ASSERT_TRUE(grid.sample(c.tx, c.ty, &out, true, false, false));
        EXPECT_NEAR(out, c.expected, 1e-6f);
    }
}
