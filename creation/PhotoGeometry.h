#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

// The small geometry shared by the surface finder (line segments, vanishing
// directions, room layout, edge following, foreground outlines).
//
// Spaces: a PhotoPoint is in the pixels of the photo being worked (after its
// EXIF turn, possibly reduced: each family says which), x to the right, y
// down, origin at the top-left corner of the top-left pixel, so the centre of
// pixel (i, j) is (i + 0.5, j + 0.5). A Direction is a unit vector in the
// camera's frame (x right, y down, z forward along the optical axis); a
// vanishing point is the image of a Direction through the Camera and may lie
// at infinity, which is why it travels as a Direction and not as a point.

struct PhotoPoint {
    double x = 0.0;
    double y = 0.0;
};

using PhotoPolygon = std::vector<PhotoPoint>;
// A perspective quadrilateral with the create request's meaning: point 0 is
// texture (0, 0), point 1 (1, 0), point 2 (1, 1), point 3 (0, 1).
using PhotoQuad = std::array<PhotoPoint, 4>;

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
// a scaled to length 1; a itself when it has no length.
inline Vec3 normalized(Vec3 a) {
    const double n = norm(a);
    return n > 0.0 ? (1.0 / n) * a : a;
}

// Homogeneous coordinates: the third coordinate of a point or vanishing point
// is 0 "at infinity"; below kAtInfinity (relative to the first two) a
// homogeneous point is taken as a direction in the picture, never divided.
constexpr double kAtInfinity = 1e-9;

// The homogeneous line through two photo points.
inline Vec3 lineThrough(PhotoPoint a, PhotoPoint b) {
    return cross({a.x, a.y, 1.0}, {b.x, b.y, 1.0});
}
// The photo point of homogeneous h; none when h lies at infinity.
inline std::optional<PhotoPoint> finitePoint(Vec3 h) {
    const double scale = std::max(std::fabs(h.x), std::fabs(h.y));
    if (std::fabs(h.z) <= kAtInfinity * scale || h.z == 0.0) {
        return std::nullopt;
    }
    return PhotoPoint{h.x / h.z, h.y / h.z};
}

// A pinhole camera with square pixels and its principal point at the centre
// of the picture: photo point = centre + focal * (x / z, y / z).
struct Camera {
    double focal = 1.0;  // pixels of the photo being worked
    PhotoPoint centre;

    // The unit direction of the ray through a photo point.
    Vec3 rayThrough(PhotoPoint p) const {
        return normalized({p.x - centre.x, p.y - centre.y, focal});
    }
    // The homogeneous photo point (vanishing point) of a direction.
    Vec3 imageOf(Vec3 d) const {
        return {focal * d.x + centre.x * d.z, focal * d.y + centre.y * d.z, d.z};
    }
    // The photo point of a point in front of the camera (z > 0).
    PhotoPoint project(Vec3 p) const {
        return {centre.x + focal * p.x / p.z, centre.y + focal * p.y / p.z};
    }
};

// Twice the signed area of a polygon (positive when it turns clockwise on the
// photo, y being down).
double signedArea2(const PhotoPolygon& polygon);
// Whether p lies inside the polygon (even-odd rule).
bool containsPoint(const PhotoPolygon& polygon, PhotoPoint p);
// The part of a convex polygon inside the rectangle [x0, x1] x [y0, y1].
PhotoPolygon clipToRectangle(const PhotoPolygon& convex, double x0, double y0, double x1,
                             double y1);
// An open polyline simplified (Douglas-Peucker) so that no removed point lies
// farther than tolerance from the kept path; its ends are kept.
PhotoPolygon simplifyPolyline(const PhotoPolygon& points, double tolerance);
// A closed polygon simplified the same way; at least three points are kept
// when the polygon has three.
PhotoPolygon simplifyPolygon(const PhotoPolygon& polygon, double tolerance);
