// Image::fillCurve: the anti-aliased mask of one surface outline.
//
// The mask is a depth-1 image of the canvas: 0 outside the polygon, 255
// inside, and on the outline the coverage of the pixel by the polygon (0 to
// 255, rounded half up). Pixel (x, y) is column x, row y, row 0 at the top; a
// pixel stands at its integer position, and its square is
// [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5]. Arithmetic is single precision
// except inside the crossing rule (creation/CrossingRule.h).
//
// The picture is written in three passes, later ones overwriting earlier
// ones: the interior (Curve::contains per pixel), the coverage along every
// edge in point order, then 25-sample coverage around every corner.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/Image.h"
#include "common/Rounding.h"
#include "creation/CrossingRule.h"
#include "creation/Curve.h"

namespace {

using crossing::ContainsLine;
using crossing::Point;

// Pixel positions are kept well inside int; anything beyond lies off any image.
constexpr float kFarAway = 1.0e9f;

// Truncation toward zero, with values beyond +-1e9 (and NaN) pinned so that
// the conversion is always defined.
int truncToInt(float v) {
    if (!(v > -kFarAway)) {
        return v != v ? 0 : -static_cast<int>(kFarAway);
    }
    if (v >= kFarAway) {
        return static_cast<int>(kFarAway);
    }
    return static_cast<int>(v);
}

// Adds one to the truncated value when the dropped fraction is at least 0.5.
int roundHalfUp(float v) {
    return halfUpFrom(v, truncToInt(v));
}

// The same, but a fraction of exactly 0.5 rounds down.
int roundHalfDown(float v) {
    const int r = truncToInt(v);
    return v - static_cast<float>(r) > 0.5f ? r + 1 : r;
}

// The coverage byte: c (or 1 - c when flipped) times 255, rounded half up.
uint8_t coverageByte(float c, bool flip) {
    const float value = flip ? 1.0f - c : c;
    return static_cast<uint8_t>(roundHalfUp(value * 255.0f));
}

// The pixels fillCurve may set: minX <= x < maxX, minY <= y < maxY.
struct Region {
    int minX;
    int maxX;
    int minY;
    int maxY;

    bool holds(int x, int y) const { return x >= minX && x < maxX && y >= minY && y < maxY; }
};

class MaskWriter {
public:
    MaskWriter(uint8_t* data, unsigned width, const Region& region)
        : data(data), width(width), region(region) {}

    void set(int x, int y, uint8_t value) {
        data[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = value;
    }

    // Case (a): a vertical edge at x0 from y0 to y1.
    void verticalEdge(float x0, float y0, float y1, bool cw) {
        int first = truncToInt(std::fmin(y0, y1));
        int last = truncToInt(std::fmax(y0, y1));
        if (first < region.minY) {
            first = region.minY;
        }
        if (last >= region.maxY) {
            last = region.maxY - 1;
        }
        const int xr = roundHalfUp(x0);
        if (xr < region.minX || xr >= region.maxX) {
            return;
        }
        const float c = 1.0f - std::fabs(x0 - static_cast<float>(xr));
        const bool flip = (y0 > y1 && cw) || (y0 < y1 && !cw);
        const uint8_t value = coverageByte(c, flip);
        for (int y = first; y <= last; ++y) {
            set(xr, y, value);
        }
    }

    // Case (b): a horizontal edge at y0 from x0 to x1.
    void horizontalEdge(float x0, float x1, float y0, bool cw) {
        int first = truncToInt(std::fmin(x0, x1));
        int last = truncToInt(std::fmax(x0, x1));
        if (first < region.minX) {
            first = region.minX;
        }
        if (last >= region.maxX) {
            last = region.maxX - 1;
        }
        const int yr = roundHalfUp(y0);
        if (yr < region.minY || yr >= region.maxY) {
            return;
        }
        const float c = 1.0f - std::fabs(y0 - static_cast<float>(yr));
        const bool flip = (x0 > x1 && !cw) || (x0 < x1 && cw);
        const uint8_t value = coverageByte(c, flip);
        for (int x = first; x <= last; ++x) {
            set(x, yr, value);
        }
    }

    // Case (c): |dx| >= |dy|, both non-zero. The line is y = m x + k; each
    // visited column gets the part of its pixels' squares above the line.
    void shallowEdge(const Point& p0, const Point& p1, bool cw) {
        const float dx = p1.x - p0.x;
        const float m = (p1.y - p0.y) / dx;
        const float k = (p1.x * p0.y - p1.y * p0.x) / dx;
        const float inverseOffset = p1.y * p0.x - p1.x * p0.y;
        const float inverseDivisor = p0.y - p1.y;
        auto xAt = [&](float y) { return -(y * dx + inverseOffset) / inverseDivisor; };
        const int xa = roundHalfUp(p0.x);
        const int xb = roundHalfUp(p1.x);
        int x = xa < xb ? xa : xb;
        int end = xa > xb ? xa : xb;
        if (x < region.minX) {
            x = region.minX;
        }
        if (end >= region.maxX) {
            end = region.maxX - 1;
        }
        const bool flip = (xa > xb && !cw) || (xa < xb && cw);
        for (; x < end; ++x) {
            const float fx = static_cast<float>(x);
            const int yr = roundHalfUp(m * fx + k);
            for (int y = yr - 1; y <= yr + 1; ++y) {
                if (y < region.minY || y >= region.maxY) {
                    continue;
                }
                const float fy = static_cast<float>(y);
                const float xl = fx - 0.5f;
                const float xh = fx + 0.5f;
                const float yl = fy - 0.5f;
                const float yh = fy + 0.5f;
                float p = xl;
                float q = xh;
                const float yA = m * xl + k;
                if (yA < yl) {
                    p = xAt(yl);
                }
                if (yA > yh) {
                    p = xAt(yh);
                }
                const float yB = m * xh + k;
                if (yB < yl) {
                    q = xAt(yl);
                }
                if (yB > yh) {
                    q = xAt(yh);
                }
                if (!(p >= xl && q <= xh && p < q)) {
                    continue;
                }
                float c = (m / 2.0f * q + k) * q - (m / 2.0f * p + k) * p - (q - p) * yl;
                c = m < 0.0f ? c + (p - xl) : c + (xh - q);
                if (c < 0.0f || c > 1.0f) {
                    continue;
                }
                set(x, y, coverageByte(c, flip));
            }
        }
    }

    // Case (d): |dx| < |dy|, both non-zero; case (c) with the axes exchanged,
    // the coverage being the part of the square left of the line.
    void steepEdge(const Point& p0, const Point& p1, bool cw) {
        const float dx = p1.x - p0.x;
        const float dy = p1.y - p0.y;
        const float m = dx / dy;
        const float k = (p1.y * p0.x - p1.x * p0.y) / dy;
        const float inverseOffset = p1.y * p0.x - p1.x * p0.y;
        const float inverseFactor = p0.y - p1.y;
        auto yAt = [&](float x) { return -(x * inverseFactor + inverseOffset) / dx; };
        const int ya = roundHalfUp(p0.y);
        const int yb = roundHalfUp(p1.y);
        int y = ya < yb ? ya : yb;
        int end = ya > yb ? ya : yb;
        if (y < region.minY) {
            y = region.minY;
        }
        if (end >= region.maxY) {
            end = region.maxY - 1;
        }
        const bool flip = (ya > yb && cw) || (ya < yb && !cw);
        for (; y < end; ++y) {
            const float fy = static_cast<float>(y);
            const int xr = roundHalfUp(m * fy + k);
            for (int x = xr - 1; x <= xr + 1; ++x) {
                if (x < region.minX || x >= region.maxX) {
                    continue;
                }
                const float fx = static_cast<float>(x);
                const float xl = fx - 0.5f;
                const float xh = fx + 0.5f;
                const float yl = fy - 0.5f;
                const float yh = fy + 0.5f;
                float p = yl;
                float q = yh;
                const float xA = m * yl + k;
                if (xA < xl) {
                    p = yAt(xl);
                }
                if (xA > xh) {
                    p = yAt(xh);
                }
                const float xB = m * yh + k;
                if (xB < xl) {
                    q = yAt(xl);
                }
                if (xB > xh) {
                    q = yAt(xh);
                }
                if (!(p >= yl && q <= yh && p < q)) {
                    continue;
                }
                float c = (m / 2.0f * q + k) * q - (m / 2.0f * p + k) * p - (q - p) * xl;
                c = m < 0.0f ? c + (p - yl) : c + (yh - q);
                if (c < 0.0f || c > 1.0f) {
                    continue;
                }
                set(x, y, coverageByte(c, flip));
            }
        }
    }

private:
    uint8_t* data;
    unsigned width;
    Region region;
};

// The pixels to consider: the curve's bounds widened by 2 to the right and
// below, cut to the clip box (when one is set) and to the image.
Region maskRegion(const Curve& curve, unsigned width, unsigned height) {
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    curve.getBounds(minX, maxX, minY, maxY);
    maxX += 2.0f;
    maxY += 2.0f;
    if (curve.hasClipBox()) {
        float clipMinX = 0.0f;
        float clipMinY = 0.0f;
        float clipMaxX = 0.0f;
        float clipMaxY = 0.0f;
        curve.getClipBox(clipMinX, clipMinY, clipMaxX, clipMaxY);
        if (minX < clipMinX) {
            minX = clipMinX;
        }
        if (minY < clipMinY) {
            minY = clipMinY;
        }
        if (maxX > clipMaxX) {
            maxX = clipMaxX;
        }
        if (maxY > clipMaxY) {
            maxY = clipMaxY;
        }
    }
    Region region{truncToInt(minX), truncToInt(maxX), truncToInt(minY), truncToInt(maxY)};
    if (region.minX < 0) {
        region.minX = 0;
    }
    if (region.minY < 0) {
        region.minY = 0;
    }
    if (region.maxX > static_cast<long long>(width)) {
        region.maxX = static_cast<int>(width);
    }
    if (region.maxY > static_cast<long long>(height)) {
        region.maxY = static_cast<int>(height);
    }
    return region;
}

// One sample of the corner pass: the point (x, lineY), ordered by line.
struct CornerSample {
    float lineY;
    float x;

    bool operator<(const CornerSample& other) const {
        return lineY < other.lineY || (lineY == other.lineY && x < other.x);
    }
    bool operator==(const CornerSample& other) const {
        return lineY == other.lineY && x == other.x;
    }
};

// The corner pass's samples in its order: for every point, each row y of the
// 3 x 3 pixels around it that lies in the region, 5 sample lines a quarter
// pixel apart and, for each of the 3 pixels (column 0 to 2) that lies in the
// region, 5 sample positions along the line: sample(column, lineY, x). After
// each row, rowDone(vx, y) with the middle pixel's column vx.
template <class OnSample, class OnRow>
void visitCornerSamples(const std::vector<Point>& points, const Region& region, OnSample&& sample,
                        OnRow&& rowDone) {
    for (const Point& corner : points) {
        const int vx = roundHalfDown(corner.x);
        const int vy = roundHalfDown(corner.y);
        for (int y = vy - 1; y <= vy + 1; ++y) {
            if (y < region.minY || y >= region.maxY) {
                continue;
            }
            for (int b = -2; b <= 2; ++b) {
                const float lineY = static_cast<float>(y) + static_cast<float>(b) / 4.0f;
                for (int column = 0; column < 3; ++column) {
                    if (!region.holds(vx - 1 + column, y)) {
                        continue;
                    }
                    const float x = static_cast<float>(vx - 1 + column);
                    for (int a = -2; a <= 2; ++a) {
                        sample(column, lineY, x + static_cast<float>(a) / 4.0f);
                    }
                }
            }
            rowDone(vx, y);
        }
    }
}

// Clockwise on the screen (y down) when the signed trapezoid sum is positive.
bool isClockwise(const std::vector<Point>& points) {
    float sum = 0.0f;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        const float low = std::fmin(a.y, b.y);
        const float high = std::fmax(a.y, b.y);
        sum += (a.x - b.x) * (low + (high - low) * 0.5f);
    }
    return sum > 0.0f;
}

}  // namespace

void Image::fillCurve(const Curve& curve) {
    if (depth != 1) {
        std::fputs("Image::fillCurve - Error - Bad depth\n", stdout);
        return;
    }
    const Region region = maskRegion(curve, width, height);
    std::fill(data.begin(), data.end(), uint8_t{0});

    const std::vector<Point> points = crossing::pointsOf(curve);
    MaskWriter writer(data.data(), width, region);

    // Interior: contains for every pixel of the region, a line at a time.
    const crossing::EdgeIndex index(points, region.minY - 1, region.maxY);
    std::vector<uint8_t> inside;
    for (int y = region.minY; y < region.maxY; ++y) {
        const ContainsLine line(curve, points, &index, static_cast<float>(y));
        line.markInside(region.minX, region.maxX - 1, inside);
        for (int x = region.minX; x < region.maxX; ++x) {
            if (inside[static_cast<std::size_t>(x - region.minX)] != 0) {
                writer.set(x, y, 255);
            }
        }
    }

    // Edges, in point order.
    const bool cw = isClockwise(points);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p0 = points[i];
        const Point& p1 = points[(i + 1) % n];
        const float dx = p1.x - p0.x;
        const float dy = p1.y - p0.y;
        if (dx == 0.0f) {
            writer.verticalEdge(p0.x, p0.y, p1.y, cw);
        } else if (dy == 0.0f) {
            writer.horizontalEdge(p0.x, p1.x, p0.y, cw);
        } else if (std::fabs(dx) >= std::fabs(dy)) {
            writer.shallowEdge(p0, p1, cw);
        } else {
            writer.steepEdge(p0, p1, cw);
        }
    }

    // Corners: the 3 x 3 pixels around every point, each sampled 5 x 5 times.
    // The samples of all corners are answered line by line first (each line's
    // edges prepared once, whatever number of corners it serves), then the
    // corners are written in point order from those answers.
    constexpr int kSamples = 25;
    std::vector<CornerSample> samples;
    visitCornerSamples(
        points, region,
        [&samples](int, float lineY, float x) { samples.push_back({lineY, x}); },
        [](int, int) {});
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    std::vector<uint8_t> answers(samples.size(), 0);
    std::vector<float> xs;
    for (std::size_t first = 0; first < samples.size();) {
        std::size_t last = first;
        xs.clear();
        while (last < samples.size() && samples[last].lineY == samples[first].lineY) {
            xs.push_back(samples[last].x);
            ++last;
        }
        const ContainsLine line(curve, points, &index, samples[first].lineY);
        line.markInsideAt(xs, inside);
        std::copy(inside.begin(), inside.end(),
                  answers.begin() + static_cast<std::ptrdiff_t>(first));
        first = last;
    }
    int counts[3] = {0, 0, 0};
    visitCornerSamples(
        points, region,
        [&](int column, float lineY, float x) {
            const auto at = std::lower_bound(samples.begin(), samples.end(), CornerSample{lineY, x});
            counts[column] += answers[static_cast<std::size_t>(at - samples.begin())];
        },
        [&](int vx, int y) {
            for (int column = 0; column < 3; ++column) {
                const int x = vx - 1 + column;
                if (region.holds(x, y)) {
                    writer.set(x, y, static_cast<uint8_t>(counts[column] * 255 / kSamples));
                }
                counts[column] = 0;
            }
        });
}
