/*
 * Checks a mapper between a four-cornered figure and the unit square in both directions, and also
 * the free helpers invert2x2 and isDegenerateQuad. mapperOf passes the eight coordinates x0, y0 …
 * x3, y3 to setCorner in index order. toUnitSquare then takes an image point to (u, v), and
 * fromUnitSquare takes (u, v) back. Corners 0 to 3 pair with (0,0), (1,0), (1,1) and (0,1). The
 * cases pin exact float results, scaling, one-time building of each map, and singular or
 * degenerate input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "creation/QuadMapper.h"

namespace {

using Corners = std::array<float, 8>;

// A 200 by 200 square, so u = (x - 100) / 200 and v = (y - 100) / 200 exactly.
constexpr Corners kSquare = {100, 100, 300, 100, 300, 300, 100, 300};
// Top side 200 wide, bottom side 120 wide: a floor seen in perspective.
constexpr Corners kTrapezoid = {100, 100, 300, 100, 260, 200, 140, 200};
constexpr Corners kParallelogram = {100, 100, 300, 100, 340, 200, 140, 200};

// Even k sets an x and odd k sets a y; the scale goes to the constructor before any corner is set.
std::unique_ptr<QuadMapper> mapperOf(const Corners& corners, float scale = 1.0f) {
    auto mapper = std::make_unique<QuadMapper>(scale);
    for (int k = 0; k < 8; ++k) {
        mapper->setCorner(k, corners[k]);
    }
    return mapper;
}

}  // namespace

// Every expected value is exact in float, hence EXPECT_EQ: (500, 100) gives u = 400 / 200 = 2.
TEST(QuadMapper, MapsTheSquareQuadrilateralExactly) {
    struct Case {
        float x, y, u, v;
    };
    // Points outside the quadrilateral keep coordinates beyond 0..1.
    const Case cases[] = {{100, 100, 0, 0},    {300, 100, 1, 0},       {300, 300, 1, 1},
                          {100, 300, 0, 1},    {200, 200, 0.5f, 0.5f}, {500, 100, 2, 0},
                          {0, 0, -0.5f, -0.5f}};
    std::unique_ptr<QuadMapper> mapper = mapperOf(kSquare);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        // Starting at -9 makes an output left unwritten fail rather than pass by chance.
        float u = -9.0f;
        float v = -9.0f;
        mapper->toUnitSquare(c.x, c.y, u, v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

// Unscaled, (300, 200) is (1, 0.5) and (1, 1) is (300, 300); scale 2 halves both results to (0.5,
// 0.25) and (150, 150).
TEST(QuadMapper, DividesBothMapsByTheScale) {
    std::unique_ptr<QuadMapper> mapper = mapperOf(kSquare, 2.0f);
    float u = 0.0f;
    float v = 0.0f;
    mapper->toUnitSquare(300, 200, u, v);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, 0.25f);
    float x = 0.0f;
    float y = 0.0f;
    mapper->fromUnitSquare(1, 1, x, y);
    EXPECT_EQ(x, 150.0f);
    EXPECT_EQ(y, 150.0f);
}

TEST(QuadMapper, SquareToQuadInvertsQuadToSquareOnATrapezoid) {
    std::unique_ptr<QuadMapper> mapper = mapperOf(kTrapezoid);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        float u = 0.0f;
        float v = 0.0f;
        mapper->toUnitSquare(kTrapezoid[2 * k], kTrapezoid[2 * k + 1], u, v);
        EXPECT_NEAR(u, corners[k][0], 1e-6);
        EXPECT_NEAR(v, corners[k][1], 1e-6);
        float x = 0.0f;
        float y = 0.0f;
        mapper->fromUnitSquare(corners[k][0], corners[k][1], x, y);
        EXPECT_NEAR(x, kTrapezoid[2 * k], 1e-4);
        EXPECT_NEAR(y, kTrapezoid[2 * k + 1], 1e-4);
    }
    // Inside and outside the quadrilateral, there and back.
    const float points[][2] = {{180, 150}, {101, 199}, {0, 0}, {799, 599}, {400, 120}};
    // Points far outside, such as (799, 599), still round trip within 1e-3.
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << "(" << p[0] << ", " << p[1] << ")");
        float u = 0.0f;
        float v = 0.0f;
        mapper->toUnitSquare(p[0], p[1], u, v);
        float x = 0.0f;
        float y = 0.0f;
        mapper->fromUnitSquare(u, v, x, y);
        EXPECT_NEAR(x, p[0], 1e-3);
        EXPECT_NEAR(y, p[1], 1e-3);
    }
}

// A projective map keeps the diagonal from corner 0 to corner 2 straight, so u equals v along it,
// but it moves the midpoint. For the trapezoid, a point on that diagonal at parameter t has y =
// (100 + 700t/3) / (1 + 2t/3), which equals 150, the midpoint's y, at t = 0.375. The parallelogram
// has no perspective, so its midpoint stays at 0.5.
TEST(QuadMapper, IsProjectiveNotBilinear) {
    struct Case {
        const char* name;
        Corners corners;
        float expected;  // u = v at the middle of the diagonal from point 0 to point 2
    };
    const Case cases[] = {{"trapezoid", kTrapezoid, 0.375f},
                          {"parallelogram", kParallelogram, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QuadMapper> mapper = mapperOf(c.corners);
        float u = 0.0f;
        float v = 0.0f;
        mapper->toUnitSquare((c.corners[0] + c.corners[4]) / 2, (c.corners[1] + c.corners[5]) / 2,
                             u, v);
        EXPECT_NEAR(u, c.expected, 1e-6);
        EXPECT_NEAR(v, c.expected, 1e-6);
    }
}

// Reference values worked out apart, rounding every named quantity to single
// precision and keeping double precision within each formula; evaluating the
// formulas wholly in single precision misses most of them by an ulp or more.
TEST(QuadMapper, RoundsToSinglePrecisionOnlyAtEachNamedQuantity) {
    // Fractional, uneven corners make rounding differences visible, and the hexadecimal float
    // literals let each result be compared bit for bit with EXPECT_EQ.
    constexpr Corners kQuad = {123.5f, 87.25f, 611.75f, 140.5f, 580.25f, 512.0f, 97.0f, 455.75f};
    struct Case {
        float in[2];
        float out[2];
    };
    const Case toSquare[] = {
        {{0, 0}, {-0x1.10d4b8p-2f, -0x1.933164p-3f}},
        {{300, 200}, {0x1.83679ep-2f, 0x1.fe06d0p-3f}},
        {{799, 599}, {0x1.752c40p+0f, 0x1.2a4940p+0f}},
        {{123, 456}, {0x1.b94f9ap-5f, 0x1.fc23b6p-1f}},
        {{640, 100}, {0x1.0cbfa8p+0f, -0x1.d6b73cp-4f}},
    };
    const Case fromSquare[] = {
        {{0.25f, 0.75f}, {0x1.bfac4ep+7f, 0x1.7a1234p+8f}},
        {{1.5f, -0.5f}, {0x1.b65af8p+9f, -0x1.5c54e8p+4f}},
        {{0.1f, 0.9f}, {0x1.272d9ep+7f, 0x1.a8c47ep+8f}},
        {{-1, 2}, {-0x1.8e77f8p+8f, 0x1.7b9882p+9f}},
    };
    std::unique_ptr<QuadMapper> mapper = mapperOf(kQuad);
    for (const Case& c : toSquare) {
        SCOPED_TRACE(testing::Message() << "to square (" << c.in[0] << ", " << c.in[1] << ")");
        float u = 0.0f;
        float v = 0.0f;
        mapper->toUnitSquare(c.in[0], c.in[1], u, v);
        EXPECT_EQ(u, c.out[0]);
        EXPECT_EQ(v, c.out[1]);
    }
    for (const Case& c : fromSquare) {
        SCOPED_TRACE(testing::Message() << "from square (" << c.in[0] << ", " << c.in[1] << ")");
        float x = 0.0f;
        float y = 0.0f;
        mapper->fromUnitSquare(c.in[0], c.in[1], x, y);
        EXPECT_EQ(x, c.out[0]);
        EXPECT_EQ(y, c.out[1]);
    }
}

// The first toUnitSquare call builds the figure-to-square map from kSquare. fromUnitSquare is not
// called until the corners are doubled, so it maps (1, 1) to the doubled corner (600, 600).
TEST(QuadMapper, BuildsEachMapOnceFromTheCornersOfItsFirstUse) {
    std::unique_ptr<QuadMapper> mapper = mapperOf(kSquare);
    float u = 0.0f;
    float v = 0.0f;
    mapper->toUnitSquare(300, 300, u, v);
    // Moving the quadrilateral now changes nothing for the map already built...
    for (int k = 0; k < 8; ++k) {
        mapper->setCorner(k, kSquare[k] * 2);
    }
    mapper->toUnitSquare(300, 300, u, v);
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 1.0f);
    // ...but the other map, built afterwards, sees the new corners.
    float x = 0.0f;
    float y = 0.0f;
    mapper->fromUnitSquare(1, 1, x, y);
    EXPECT_EQ(x, 600.0f);
    EXPECT_EQ(y, 600.0f);
}

// Matrices are read as rows [a b; c d] and inverted as [d -b; -c a] / det. For {2, 1, 4, 3}, det =
// 6 - 4 = 2, giving {1.5, -0.5, -2, 1}. Determinants below 0.0001 count as singular.
TEST(QuadMapper, InvertsTwoByTwoOrGivesZeroWhenSingular) {
    struct Case {
        float m[4];
        bool invertible;
        float inverse[4];
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, true, {1, 0, 0, 1}},
        {{2, 1, 4, 3}, true, {1.5f, -0.5f, -2, 1}},
        {{200, 40, 0, 100}, true, {0.005f, -0.002f, 0, 0.01f}},
        {{1, 2, 2, 4}, false, {0, 0, 0, 0}},
        {{0.01f, 0, 0, 0.01f}, false, {0, 0, 0, 0}},    // det just below 0.0001
        {{-0.005f, 0, 0, 0.01f}, false, {0, 0, 0, 0}},  // det -0.00005
        {{0.02f, 0, 0, 0.01f}, true, {50, 0, 0, 100}},  // det 0.0002
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3]);
        // Starting at 7 shows that a singular matrix gets its output overwritten with zeros; the
        // tolerance is relative, so expected zeros must come out exactly zero.
        float inverse[4] = {7, 7, 7, 7};
        EXPECT_EQ(invert2x2(c.m, inverse), c.invertible);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(inverse[k], c.inverse[k], std::fabs(c.inverse[k]) * 1e-6);
        }
    }
}

TEST(QuadMapper, DegenerateQuadrilateralGivesNoUsableCoordinates) {
    // Points 0, 1 and 3 on one line.
    const Corners collinear = {100, 100, 300, 100, 300, 300, 200, 100};
    // Corners 0, 1 and 3 all have y = 100; isDegenerateQuad reports this, yet the mapper still
    // runs and yields non-finite coordinates.
    EXPECT_TRUE(isDegenerateQuad(collinear.data()));
    EXPECT_FALSE(isDegenerateQuad(kTrapezoid.data()));
    std::unique_ptr<QuadMapper> mapper = mapperOf(collinear);
    float u = 0.0f;
    float v = 0.0f;
    mapper->toUnitSquare(150, 150, u, v);
    EXPECT_FALSE(std::isfinite(u));
    EXPECT_FALSE(std::isfinite(v));
}
