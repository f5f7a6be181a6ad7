#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "creation/Curve.h"

// The crossing rule behind Curve::contains and Curve::encloses, shared with
// the mask rasteriser so that both answer bit for bit alike.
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

// One straddling edge prepared for a whole row y: everything of
// rayCrossesEdge that does not depend on x, for the x whose ray end x + 5000
// is exact in single precision (then rdx is exactly kRayLength). Any other
// x, and an edge with a non-finite end, is left to rayCrossesEdge.
class RowEdge {
public:
    // Prepares the edge (xi, yi)-(xj, yj), which straddles the line y.
    void prepare(float y, float xi, float yi, float xj, float yj) {
        startX = xi;
        startY = yi;
        endX = xj;
        endY = yj;
        lineY = y;
        finite = std::isfinite(xi) && std::isfinite(yi) && std::isfinite(xj) && std::isfinite(yj);
        possible = false;
        if (!finite) {
            return;
        }
        const double rdx = kRayLength;
        const double ex = static_cast<double>(xj) - xi;
        ey = static_cast<double>(yj) - yi;
        const float a = static_cast<float>(ey * rdx);
        const float b = static_cast<float>(0.0 * ex);
        if (a == b) {
            return;
        }
        inv = 1.0 / (static_cast<double>(b) - a);
        // The term (xi - x) * 0 of t is a signed zero for finite values and
        // changes no comparison, so t is the same for the whole row.
        const float t = static_cast<float>(((static_cast<double>(yi) - y) * rdx) * inv);
        possible = t >= 0.0f && t <= 1.0f;
        c1 = (static_cast<double>(yi) - y) * ex;
    }

    // Whether the ray from (x, lineY) crosses the edge.
    bool crosses(float x) const {
        const float xr = x + kRayLength;
        if (!finite || static_cast<double>(xr) - x != static_cast<double>(kRayLength)) {
            return rayCrossesEdge(x, lineY, startX, startY, endX, endY);
        }
        if (!possible) {
            return false;
        }
        const float u = static_cast<float>((c1 - (static_cast<double>(startX) - x) * ey) * inv);
        return u >= 0.0f && u <= 1.0f;
    }

private:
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

struct Point {
    float x;
    float y;
};

// The points of a curve, in order.
inline std::vector<Point> pointsOf(const Curve& curve) {
    std::vector<Point> points(curve.pointCount());
    for (unsigned i = 0; i < points.size(); ++i) {
        curve.getPoint(i, points[i].x, points[i].y);
    }
    return points;
}

// Curve::contains for every point of one line y, with the same answers: the
// clip-box test, then the crossing count over only the edges that straddle
// the line, each prepared once for the line. points are the curve's points.
class ContainsLine {
public:
    ContainsLine(const Curve& curve, const std::vector<Point>& points, float y) : lineY(y) {
        clipped = curve.hasClipBox();
        curve.getClipBox(clipMinX, clipMinY, clipMaxX, clipMaxY);
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % n];
            if (straddles(y, a.y, b.y)) {
                edges.emplace_back();
                edges.back().prepare(y, a.x, a.y, b.x, b.y);
            }
        }
    }

    // Whether the whole line lies outside the clip box.
    bool lineOutsideClip() const { return clipped && (lineY < clipMinY || lineY > clipMaxY); }

    bool contains(float x) const {
        if (clipped && (x < clipMinX || x > clipMaxX || lineY < clipMinY || lineY > clipMaxY)) {
            return false;
        }
        unsigned count = 0;
        for (const RowEdge& edge : edges) {
            count += edge.crosses(x) ? 1 : 0;
        }
        return count % 2 == 1;
    }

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
