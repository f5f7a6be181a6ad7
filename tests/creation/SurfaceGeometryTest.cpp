// The surface finder's geometry, on cases checked by hand: vanishing points of
// known lines, the focal length of a camera that sees three orthogonal
// directions, the noise of a picture, the refinement of a room's frame from all its segments, the
// quadrilateral of a known plane, polygon simplification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "creation/LineSegments.h"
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

// The segments of a box-shaped room's grid lines (1 m apart on its walls,
// floor and ceiling) seen by the camera, each shortened to its seen part
// and shifted sideways by up to `jitter` pixels at its ends.
std::vector<LineSegment> gridSegments(const Camera& camera, Vec3 up, Vec3 across, Vec3 depth,
                                      double jitter) {
    std::vector<LineSegment> segments;
    const auto at = [&](double x, double y, double z) { return x * across + y * up + z * depth; };
    const auto add = [&](Vec3 a, Vec3 b, int k) {
        if (a.z < 0.5 || b.z < 0.5) {
            return;
        }
        PhotoPoint pa = camera.project(a), pb = camera.project(b);
        // Cut at the picture's edges.
        double t0 = 0.0, t1 = 1.0;
        const double dx = pb.x - pa.x, dy = pb.y - pa.y;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {pa.x, 800.0 - pa.x, pa.y, 600.0 - pa.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                t1 = q[i] < 0.0 ? -1.0 : t1;
            } else if (p[i] < 0.0) {
                t0 = std::max(t0, q[i] / p[i]);
            } else {
                t1 = std::min(t1, q[i] / p[i]);
            }
        }
        if (t1 <= t0) {
            return;
        }
        pb = {pa.x + t1 * dx, pa.y + t1 * dy};
        pa = {pa.x + t0 * dx, pa.y + t0 * dy};
        const double length = std::hypot(pb.x - pa.x, pb.y - pa.y);
        if (length < 20.0) {
            return;
        }
        // Alternate small sideways offsets at the ends: a noisy detector.
        const double nx = -(pb.y - pa.y) / length, ny = (pb.x - pa.x) / length;
        const double e = (k % 2 == 0 ? 1.0 : -1.0) * jitter;
        pa = {pa.x + e * nx, pa.y + e * ny};
        pb = {pb.x - e * nx, pb.y - e * ny};
        segments.push_back({pa, pb});
    };
    int k = 0;
    for (double x = -2.0; x <= 2.0; x += 1.0) {  // verticals on the back wall
        add(at(x, -1.5, 5.0), at(x, 1.0, 5.0), k++);
    }
    for (double y = -1.5; y <= 1.0; y += 0.5) {  // rows on the back wall
        add(at(-2.0, y, 5.0), at(2.0, y, 5.0), k++);
    }
    for (double z = 1.0; z <= 5.0; z += 1.0) {  // verticals on the side walls
        add(at(-2.0, -1.5, z), at(-2.0, 1.0, z), k++);
        add(at(2.0, -1.5, z), at(2.0, 1.0, z), k++);
    }
    for (double y = -1.5; y <= 1.0; y += 0.5) {  // rows along the side walls
        add(at(-2.0, y, 1.0), at(-2.0, y, 5.0), k++);
        add(at(2.0, y, 1.0), at(2.0, y, 5.0), k++);
    }
    for (double x = -2.0; x <= 2.0; x += 1.0) {  // floor boards in depth
        add(at(x, -1.5, 1.0), at(x, -1.5, 5.0), k++);
    }
    return segments;
}

TEST(VanishingDirections, RefinementRecoversTheCameraFromAllSegments) {
    // A camera of focal 570 turned 30 degrees and tilted 8 degrees down in a
    // room whose grid lines it sees; the voted frame is off by a degree and
    // its focal length by 8 %: the refinement brings both back.
    const Camera camera{570.0, {400.0, 300.0}};
    const double yaw = 30.0 * M_PI / 180.0, pitch = 8.0 * M_PI / 180.0;
    const Vec3 across{std::cos(yaw), std::sin(yaw) * std::sin(pitch),
                      -std::sin(yaw) * std::cos(pitch)};
    const Vec3 up{0.0, -std::cos(pitch), -std::sin(pitch)};
    const Vec3 depth = cross(up, across);
    ASSERT_GT(depth.z, 0.0);
    for (double jitter : {0.0, 0.4}) {
        SCOPED_TRACE(jitter);
        const std::vector<LineSegment> segments = gridSegments(camera, up, across, depth, jitter);
        ASSERT_GT(segments.size(), 20u);
        RoomDirections voted;
        voted.camera = camera;
        voted.camera.focal = 570.0 * 1.08;
        voted.focalMeasured = true;
        voted.seen = 3;
        // Turned by a degree about a slanted axis.
        const double turn = 1.0 * M_PI / 180.0;
        const Vec3 axis = normalized({0.3, 1.0, 0.2});
        const auto turned = [&](Vec3 a) {
            return std::cos(turn) * a + std::sin(turn) * cross(axis, a) +
                   ((1.0 - std::cos(turn)) * dot(axis, a)) * axis;
        };
        voted.up = turned(up);
        voted.across = turned(across);
        voted.depth = turned(depth);
        const RoomDirections refined = refineRoomDirections(segments, voted, 800, 600);
        EXPECT_NEAR(refined.camera.focal, 570.0, jitter == 0.0 ? 0.05 : 3.0);
        const double degrees = 180.0 / M_PI, bound = jitter == 0.0 ? 0.01 : 0.15;
        EXPECT_LT(std::acos(std::min(1.0, dot(refined.up, up))) * degrees, bound);
        EXPECT_LT(std::acos(std::min(1.0, dot(refined.across, across))) * degrees, bound);
        EXPECT_LT(std::acos(std::min(1.0, dot(refined.depth, depth))) * degrees, bound);
        EXPECT_NEAR(dot(refined.up, refined.across), 0.0, 1e-9);
    }
    // Too few segments: the frame as voted.
    RoomDirections voted;
    voted.camera = camera;
    const RoomDirections same =
        refineRoomDirections({{{0, 0}, {0, 100}}, {{10, 0}, {10, 100}}}, voted, 800, 600);
    EXPECT_EQ(same.camera.focal, camera.focal);
    EXPECT_EQ(same.up.y, voted.up.y);
}

TEST(LineSegments, NoiseOfAPictureAndItsEdgesThroughIt) {
    // A grey ramp with a dark square on it, clean and with white noise of
    // standard deviation 10 (a fixed seed): the noise is measured, the ramp
    // and the square's edges hardly count, and the square's four sides are
    // still found whole through the noise.
    constexpr int w = 400, h = 300;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 10.0);
    std::vector<std::uint8_t> clean(w * h), noisy(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 100 && x < 300 && y >= 75 && y < 225;
            const double v = inside ? 60.0 : 150.0 + 0.2 * x;
            clean[y * w + x] = static_cast<std::uint8_t>(v);
            noisy[y * w + x] = static_cast<std::uint8_t>(std::clamp(v + noise(random), 0.0, 255.0));
        }
    }
    EXPECT_LT(pictureNoise(clean.data(), w, h), 1.0);
    EXPECT_NEAR(pictureNoise(noisy.data(), w, h), 10.0, 1.0);
    EXPECT_EQ(pictureNoise(clean.data(), 2, 2), 0.0);
    const std::vector<LineSegment> segments = detectLineSegments(noisy.data(), w, h, 100.0);
    int sides = 0;
    for (const LineSegment& s : segments) {
        sides += s.length() > 120.0;
    }
    EXPECT_GE(sides, 4);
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
