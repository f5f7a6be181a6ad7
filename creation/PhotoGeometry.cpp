/*
 * Plane-geometry helpers over PhotoPolygon point lists: the shoelace area sum, an even-odd point
 * test, clipping a convex polygon to an axis-aligned rectangle, and Douglas-Peucker simplification
 * of open paths and closed outlines. Both simplifiers fill a vector of kept flags through
 * markKept, which measures with distanceToSegment. They then copy the flagged points out in their
 * original order. simplifyPolygon runs markKept twice on a copy closed by repeating point 0.
 */
#include "creation/PhotoGeometry.h"

#include <cstddef>

namespace {

double distanceToSegment(PhotoPoint p, PhotoPoint a, PhotoPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0.0;
    if (length2 > 0.0) {
        // t is where p projects onto ab, as a share of its length, clamped so the nearest point
        // stays on the segment; a zero-length segment leaves t at 0, giving the distance to a.
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    }
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Marks the points of [first, last] that Douglas-Peucker keeps (iteratively:
// a long live-wire path must not run out of stack).
void markKept(const PhotoPolygon& points, std::size_t first, std::size_t last, double tolerance,
              std::vector<bool>& kept) {
    // A stack of index spans stands in for recursion. A span with no points between its ends
    // leaves farthest at -1 and is never split. On equal distances the first point wins.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{first, last}};
    while (!spans.empty()) {
        const auto [from, to] = spans.back();
        spans.pop_back();
        double farthest = -1.0;
        std::size_t index = from;
        for (std::size_t i = from + 1; i < to; ++i) {
            const double d = distanceToSegment(points[i], points[from], points[to]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        if (farthest > tolerance) {
            kept[index] = true;
            spans.emplace_back(from, index);
            spans.emplace_back(index, to);
        }
    }
}

}  // namespace

double signedArea2(const PhotoPolygon& polygon) {
    double sum = 0.0;
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
        const PhotoPoint a = polygon[i];
        const PhotoPoint b = polygon[(i + 1) % n];
        // Shoelace term. The sum is twice the signed area, positive for counterclockwise order
        // with y up, and 0 for an empty polygon.
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

bool containsPoint(const PhotoPolygon& polygon, PhotoPoint p) {
    bool inside = false;
    for (std::size_t i = 0, n = polygon.size(), j = n - 1; i < n; j = i++) {
        const PhotoPoint a = polygon[i];
        const PhotoPoint b = polygon[j];
        // Even-odd rule: toggles for each edge crossing the rightward ray from p. The division
        // runs only when the edge's ends lie on opposite sides of p.y, so b.y - a.y is never 0.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

PhotoPolygon clipToRectangle(const PhotoPolygon& convex, double x0, double y0, double x1,
                             double y1) {
    // Sutherland-Hodgman against the four sides: inside(p) >= 0 keeps p.
    PhotoPolygon polygon = convex;
    const auto clipBy = [&polygon](auto inside) {
        PhotoPolygon out;
        for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
            const PhotoPoint a = polygon[i];
            const PhotoPoint b = polygon[(i + 1) % n];
            const double da = inside(a);
            const double db = inside(b);
            if (da >= 0.0) {
                out.push_back(a);
            }
            if ((da >= 0.0) != (db >= 0.0)) {
                // da and db have opposite signs here, so the denominator is non-zero; da = 1, db =
                // -3 gives t = 0.25, a quarter of the way from a to b.
                const double t = da / (da - db);
                out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            }
        }
        polygon = std::move(out);
    };
    clipBy([x0](PhotoPoint p) { return p.x - x0; });
    clipBy([x1](PhotoPoint p) { return x1 - p.x; });
    clipBy([y0](PhotoPoint p) { return p.y - y0; });
    clipBy([y1](PhotoPoint p) { return y1 - p.y; });
    // Points made on a side may miss it by a rounding error: put them on it.
    for (PhotoPoint& p : polygon) {
        // std::clamp requires x0 <= x1 and y0 <= y1.
        p.x = std::clamp(p.x, x0, x1);
        p.y = std::clamp(p.y, y0, y1);
    }
    return polygon;
}

PhotoPolygon simplifyPolyline(const PhotoPolygon& points, double tolerance) {
    if (points.size() <= 2) {
        return points;
    }
    std::vector<bool> kept(points.size(), false);
    kept.front() = true;
    kept.back() = true;
    markKept(points, 0, points.size() - 1, tolerance, kept);
    PhotoPolygon out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept[i]) {
            out.push_back(points[i]);
        }
    }
    return out;
}

PhotoPolygon simplifyPolygon(const PhotoPolygon& polygon, double tolerance) {
    if (polygon.size() <= 3) {
        return polygon;
    }
    // Split at the point farthest from the first, simplify both halves as
    // open paths, and join them.
    std::size_t far = 0;
    double farthest = -1.0;
    for (std::size_t i = 1; i < polygon.size(); ++i) {
        const double d = std::hypot(polygon[i].x - polygon[0].x, polygon[i].y - polygon[0].y);
        if (d > farthest) {
            farthest = d;
            far = i;
        }
    }
    std::vector<bool> kept(polygon.size(), false);
    kept[0] = true;
    kept[far] = true;
    // The closing copy of point 0 at index n lets the second span run from far back round to the
    // start; its flag kept[n] is never copied out.
    PhotoPolygon closed = polygon;
    closed.push_back(polygon[0]);
    kept.push_back(true);
    markKept(closed, 0, far, tolerance, kept);
    markKept(closed, far, closed.size() - 1, tolerance, kept);
    PhotoPolygon out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        if (kept[i]) {
            out.push_back(polygon[i]);
        }
    }
    if (out.size() < 3) {
        // Two points only: keep the one farthest from their line too.
        double best = -1.0;
        std::size_t third = 0;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            // Points 0 and far lie at distance 0 from their own segment, so when all points are
            // collinear third stays 0 and the result still has two points.
            const double d = distanceToSegment(polygon[i], polygon[0], polygon[far]);
            if (d > best) {
                best = d;
                third = i;
            }
        }
        out.clear();
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            if (i == 0 || i == far || i == third) {
                out.push_back(polygon[i]);
            }
        }
    }
    return out;
}
