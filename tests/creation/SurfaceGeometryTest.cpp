// The surface finder's geometry, on cases checked by hand: vanishing points of
// known lines, the focal length of a camera that sees three orthogonal
// directions, the quadrilateral of a known plane, polygon simplification.
#include <gtest/gtest.h>

#include <cmath>

#include "creation/PhotoGeometry.h"
#include "creation/VanishingDirections.h"

namespace {

PhotoPoint pointOf(Vec3 h) {
    return {h.x / h.z, h.y / h.z};
}

TEST(VanishingDirections, VanishingPointOfKnownLines) {
    struct Case {
        const char* name;
        std::vector<LineSegment> segments;
        PhotoPoint expected;  // x = NaN: at infinity along (1, 0)
    };
    const Case cases[] = {
        {"three lines through (400, 300)",
         {{{0, 0}, {200, 150}}, {{0, 600}, {200, 450}}, {{400, 0}, {400, 100}}},
         {400, 300}},
        {"two lines through (1000, -50) far outside",
         {{{0, 0}, {100, -5}}, {{0, 100}, {100, 85}}},
         {1000, -50}},
        {"parallel horizontal lines",
         {{{0, 10}, {100, 10}}, {{5, 50}, {90, 50}}, {{20, 90}, {60, 90}}},
         {NAN, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Vec3> point = vanishingPointOf(c.segments);
        ASSERT_TRUE(point.has_value());
        if (std::isnan(c.expected.x)) {
            EXPECT_FALSE(finitePoint(*point).has_value());
            EXPECT_NEAR(std::fabs(point->x), 1.0, 1e-9);
        } else {
            const std::optional<PhotoPoint> p = finitePoint(*point);
            ASSERT_TRUE(p.has_value());
            EXPECT_NEAR(p->x, c.expected.x, 1e-6);
            EXPECT_NEAR(p->y, c.expected.y, 1e-6);
        }
        for (const LineSegment& s : c.segments) {
            EXPECT_LT(angleToVanishingPoint(s, *point), 1e-6);
        }
    }
    EXPECT_FALSE(vanishingPointOf({{{0, 0}, {1, 1}}}).has_value());
}

TEST(VanishingDirections, FocalLengthFromThreeOrthogonalDirections) {
    // A camera of focal 700 turned about two axes sees the three axes of the
    // room at three finite vanishing points; the focal length comes back.
    const Camera camera{700.0, {400.0, 300.0}};
    const double yaw = 0.6, pitch = 0.3;
    const Vec3 x{std::cos(yaw), std::sin(yaw) * std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    const Vec3 y{0.0, std::cos(pitch), -std::sin(pitch)};
    const Vec3 z = cross(x, y);
    const Vec3 vx = camera.imageOf(x), vy = camera.imageOf(y), vz = camera.imageOf(z);
    const std::optional<double> f = focalFromOrthogonalDirections(vx, vy, vz, camera.centre);
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(*f, 700.0, 1e-6);
    // Each pair alone gives it too; points on one side of the centre give none.
    EXPECT_NEAR(*focalFromOrthogonalPair(pointOf(vx), pointOf(vz), camera.centre), 700.0, 1e-6);
    EXPECT_FALSE(focalFromOrthogonalPair({500, 300}, {600, 300}, {400, 300}).has_value());
    // A direction at infinity leaves the other pair.
    const Vec3 atInfinity{1.0, 0.0, 0.0};
    const Vec3 a = camera.imageOf({0.0, 0.6, 0.8});
    const Vec3 b = camera.imageOf({0.0, -0.8, 0.6});
    EXPECT_NEAR(*focalFromOrthogonalDirections(atInfinity, a, b, camera.centre), 700.0, 1e-6);
}

TEST(VanishingDirections, QuadrilateralOfAKnownPlane) {
    const Camera camera{500.0, {320.0, 240.0}};
    // A wall facing the camera 2 m away: a one-metre square is 250 pixels.
    const std::optional<PhotoQuad> wall =
        squareOnPlane(camera, {0.0, 0.0, 2.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0);
    ASSERT_TRUE(wall.has_value());
    const PhotoPoint expected[4] = {{320, 240}, {570, 240}, {570, 490}, {320, 490}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((*wall)[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR((*wall)[i].y, expected[i].y, 1e-9);
    }
    // The floor 1.5 m below the camera from its vanishing points (across at
    // infinity, depth at the centre): the near side is longer than the far
    // side by the ratio of their depths, and the sides meet at the centre.
    const std::optional<PhotoQuad> floor = quadFromVanishingPoints(
        camera, {1.0, 0.0, 0.0}, {320.0, 240.0, 1.0}, {320.0, 240.0 + 500.0 * 1.5 / 3.0},
        std::hypot(1.5, 3.0), 1.0);
    ASSERT_TRUE(floor.has_value());
    const double nearSide = (*floor)[1].x - (*floor)[0].x;
    const double farSide = (*floor)[2].x - (*floor)[3].x;
    EXPECT_NEAR(nearSide / farSide, 4.0 / 3.0, 1e-9);
    const Vec3 side = lineThrough((*floor)[1], (*floor)[2]);
    EXPECT_NEAR(dot(side, {320.0, 240.0, 1.0}), 0.0, 1e-6);
    // A square reaching behind the camera has none.
    EXPECT_FALSE(squareOnPlane(camera, {0.0, 0.0, 0.5}, {0.0, 0.0, -1.0}, {1.0, 0.0, 0.0}, 1.0)
                     .has_value());
}

TEST(PhotoGeometry, SimplifiesPolylinesAndPolygons) {
    struct Case {
        const char* name;
        PhotoPolygon points;
        bool closed;
        double tolerance;
        PhotoPolygon expected;
    };
    const Case cases[] = {
        {"a straight staircase of one-pixel steps",
         {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}, false, 1.0, {{0, 0}, {3, 3}}},
        {"a corner is kept",
         {{0, 0}, {5, 0.2}, {10, 0}, {10, 5}, {10, 10}}, false, 0.5, {{0, 0}, {10, 0}, {10, 10}}},
        {"a square with points on its sides",
         {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}, true, 0.1,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a thin polygon keeps three points",
         {{0, 0}, {5, 0.1}, {10, 0}, {5, 0.2}}, true, 1.0, {{0, 0}, {10, 0}, {5, 0.2}}},
        {"two points stay", {{0, 0}, {4, 4}}, false, 1.0, {{0, 0}, {4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoPolygon out = c.closed ? simplifyPolygon(c.points, c.tolerance)
                                          : simplifyPolyline(c.points, c.tolerance);
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].x, c.expected[i].x);
            EXPECT_EQ(out[i].y, c.expected[i].y);
        }
    }
}

TEST(PhotoGeometry, ClipsAConvexPolygonToTheRectangle) {
    const PhotoPolygon triangle{{-10, 5}, {20, 5}, {5, -25}};
    const PhotoPolygon clipped = clipToRectangle(triangle, 0, 0, 10, 10);
    // The triangle covers the rectangle's whole width from y = 0 to y = 5.
    EXPECT_NEAR(std::fabs(signedArea2(clipped)) / 2.0, 50.0, 1e-9);
    for (const PhotoPoint& p : clipped) {
        EXPECT_GE(p.x, 0.0);
        EXPECT_LE(p.x, 10.0);
        EXPECT_GE(p.y, 0.0);
        EXPECT_LE(p.y, 10.0);
    }
    EXPECT_TRUE(containsPoint(clipped, {5, 3}));
    EXPECT_FALSE(containsPoint(clipped, {5, 7}));
}

}  // namespace
