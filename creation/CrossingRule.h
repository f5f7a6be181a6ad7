#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "creation/Curve.h"

// The crossing rule behind Curve::contains and Curve::encloses, and its line
// form for the mask rasteriser, which answers bit for bit alike.
//
// A horizontal ray of kRayLength units runs from (x, y) towards increasing x;
// the edges it crosses are counted and an odd count means inside. An edge
// (xi, yi)-(xj, yj) takes part only when one end lies strictly above the ray's
// line and the other on or below it. The ray end xr and the values a, b, t
// and u are rounded to single precision; the other intermediates are doubles.
namespace crossing {

constexpr float kRayLength = 5000.0f;

// Whether the edge takes part for rays on the line y.
inline bool straddles(float y, float yi, float yj) {
    return (yi < y && yj >= y) || (yj < y && yi >= y);
}

// Whether the ray from (x, y) crosses the edge (xi, yi)-(xj, yj); the caller
// has checked straddles().
inline bool rayCrossesEdge(float x, float y, float xi, float yi, float xj, float yj) {
    const float xr = x + kRayLength;
    const double rdx = static_cast<double>(xr) - x;
    const double ex = static_cast<double>(xj) - xi;
    const double ey = static_cast<double>(yj) - yi;
    const float a = static_cast<float>(ey * rdx);
    const float b = static_cast<float>(0.0 * ex);
    if (a == b) {
        return false;
    }
    const double inv = 1.0 / (static_cast<double>(b) - a);
    const float t = static_cast<float>(
        ((static_cast<double>(yi) - y) * rdx - (static_cast<double>(xi) - x) * 0.0) * inv);
    const float u = static_cast<float>(
        ((static_cast<double>(yi) - y) * ex - (static_cast<double>(xi) - x) * ey) * inv);
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// x + kRayLength is exact in single precision for every whole x within
// +-kExactColumns, so that rdx is exactly kRayLength there.
constexpr int kExactColumns = (1 << 24) - 5001;

struct Point {
    float x;
    float y;
};

// The points of a curve, in order.
std::vector<Point> pointsOf(const Curve& curve);

// One straddling edge prepared for a whole line y: everything of
// rayCrossesEdge that does not depend on x, for the x whose ray end is exact
// in single precision (then rdx is exactly kRayLength). Any other x, and an
// edge with a non-finite end, is left to rayCrossesEdge.
class RowEdge {
public:
    // Prepares the edge (xi, yi)-(xj, yj), which straddles the line y.
    void prepare(float y, float xi, float yi, float xj, float yj);
    // Whether the ray from (x, y) crosses the edge.
    bool crosses(float x) const;
    // For whole x in [first, last] (within +-kExactColumns): the columns
    // whose rays cross the edge form one run [lo, hi], since u falls
    // monotonically with x. False when there is none. Edges with a
    // non-finite end are not handled here (preparedExactly() is false).
    bool crossingRun(int first, int last, int& lo, int& hi) const;
    // The same over the increasing positions xs[0 .. count - 1], each of
    // whose ray ends is exact: the indices [lo, hi] of those whose rays cross.
    bool crossingRunAt(const float* xs, std::size_t count, std::size_t& lo,
                       std::size_t& hi) const;
    bool preparedExactly() const { return finite; }

private:
    // u of the crossing test at x, for exact x.
    float rayPosition(float x) const;

    float startX = 0.0f;
    float startY = 0.0f;
    float endX = 0.0f;
    float endY = 0.0f;
    float lineY = 0.0f;
    bool finite = true;
    bool possible = false;
    double ey = 0.0;
    double inv = 0.0;
    double c1 = 0.0;
};

// The edges of a polygon grouped by the whole rows their y range touches, so
// that a line meets only the edges that can straddle it. Lines outside the
// indexed rows (or a polygon too large to index) get every edge.
class EdgeIndex {
public:
    EdgeIndex(const std::vector<Point>& points, int firstRow, int lastRow);
    // The numbers of the edges (edge i runs from point i to point i + 1) that
    // may straddle the line y, in increasing order.
    void candidates(float y, std::vector<uint32_t>& out) const;

private:
    std::size_t edgeCount;
    int firstRow;
    int lastRow;
    bool indexed = false;
    std::vector<uint32_t> bucketStart;
    std::vector<uint32_t> entries;
};

// Curve::contains for every point of one line y, with the same answers: the
// clip-box test, then the crossing count over only the edges that straddle
// the line, each prepared once for the line.
class ContainsLine {
public:
    // points are the curve's points; index (optional) was built from them.
    ContainsLine(const Curve& curve, const std::vector<Point>& points, const EdgeIndex* index,
                 float y);

    // Whether the whole line lies outside the clip box.
    bool lineOutsideClip() const;
    bool contains(float x) const;
    // inside[x - first] = contains(x) for every whole x in [first, last]
    // (inside is resized to fit), at a cost per crossing edge instead of per
    // pixel and edge.
    void markInside(int first, int last, std::vector<uint8_t>& inside) const;
    // inside[i] = contains(xs[i]) for increasing positions xs, at a cost per
    // crossing edge of a binary search over xs instead of one test per position.
    void markInsideAt(const std::vector<float>& xs, std::vector<uint8_t>& inside) const;

private:
    float lineY;
    bool clipped = false;
    float clipMinX = 0.0f;
    float clipMinY = 0.0f;
    float clipMaxX = 0.0f;
    float clipMaxY = 0.0f;
    std::vector<RowEdge> edges;
};

}  // namespace crossing
