/*
 * Builds the two projective maps between a quadrilateral and the unit square from its frame A =
 * (P1 - P0, P3 - P0). A point is moved by -P0 and multiplied by A's inverse to get frame
 * coordinates (a, b), where P0, P1 and P3 sit at (0, 0), (1, 0) and (0, 1). Only P2, at (a2, b2),
 * is left to fix the perspective divide. QuadMapper builds each map from its corners on first use
 * and divides the results by scale.
 */
#include "creation/QuadMapper.h"

#include <cassert>
#include <cmath>

namespace {

// The same bound decides isDegenerateQuad and the inverse taken by both map constructors, so they
// always agree on which quadrilaterals fail.
constexpr double kSingularDeterminant = 0.0001;

// The frame (e1 e3) of the quadrilateral, row-major: e1 = P1 - P0, e3 = P3 - P0.
void frameOf(const float c[8], float frame[4]) {
    // The row-major layout is [e1.x e3.x; e1.y e3.y], so frame times (a, b) gives a e1 + b e3.
    frame[0] = static_cast<float>(static_cast<double>(c[2]) - c[0]);
    frame[1] = static_cast<float>(static_cast<double>(c[6]) - c[0]);
    frame[2] = static_cast<float>(static_cast<double>(c[3]) - c[1]);
    frame[3] = static_cast<float>(static_cast<double>(c[7]) - c[1]);
}

// (a2, b2) = N (P2 - P0): point 2 in the frame's coordinates.
void pointTwoInFrame(const float c[8], const float n[4], float& a2, float& b2) {
    // For example, with P0 = (0, 0), P1 = (2, 0), P3 = (0, 2) and P2 = (2, 2), N is diag(0.5,
    // 0.5), which gives (a2, b2) = (1, 1).
    const double dx = static_cast<double>(c[4]) - c[0];
    const double dy = static_cast<double>(c[5]) - c[1];
    a2 = static_cast<float>(static_cast<double>(n[0]) * dx + static_cast<double>(n[1]) * dy);
    b2 = static_cast<float>(static_cast<double>(n[2]) * dx + static_cast<double>(n[3]) * dy);
}

}  // namespace

bool invert2x2(const float m[4], float inverse[4]) {
    const auto det =
        static_cast<float>(static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2]);
    if (std::fabs(static_cast<double>(det)) <= kSingularDeterminant) {
        // The inverse is zeroed rather than left unset, so the map constructors, which ignore the
        // answer, still read defined values.
        for (int i = 0; i < 4; ++i) {
            inverse[i] = 0.0f;
        }
        return false;
    }
    inverse[0] = static_cast<float>(static_cast<double>(m[3]) / det);
    inverse[1] = static_cast<float>(-static_cast<double>(m[1]) / det);
    inverse[2] = static_cast<float>(-static_cast<double>(m[2]) / det);
    inverse[3] = static_cast<float>(static_cast<double>(m[0]) / det);
    return true;
}

bool isDegenerateQuad(const float corners[8]) {
    float frame[4];
    float inverse[4];
    frameOf(corners, frame);
    return !invert2x2(frame, inverse);
}

QuadToSquare::QuadToSquare(const float c[8]) : x0(c[0]), y0(c[1]) {
    float frame[4];
    frameOf(c, frame);
    // The answer is ignored. For a degenerate frame n is zero, so a2 = b2 = 0 and the divisions
    // below give infinities or NaNs.
    invert2x2(frame, n);
    float a2 = 0.0f;
    float b2 = 0.0f;
    pointTwoInFrame(c, n, a2, b2);
    // g and h make the divide send (a2, b2) to (1, 1), while fu and fv restore (1, 0) and (0, 1).
    // Traced: a parallelogram has a2 = b2 = 1, so g = h = 0 and fu = fv = 1, and the map becomes
    // affine.
    g = static_cast<float>((static_cast<double>(b2) - 1.0) / a2);
    h = static_cast<float>((static_cast<double>(a2) - 1.0) / b2);
    fu = static_cast<float>(static_cast<double>(g) + 1.0);
    fv = static_cast<float>(static_cast<double>(h) + 1.0);
}

void QuadToSquare::map(float out[2], const float in[2]) const {
    const double dx = static_cast<double>(in[0]) - x0;
    const double dy = static_cast<double>(in[1]) - y0;
    const auto a =
        static_cast<float>(static_cast<double>(n[0]) * dx + static_cast<double>(n[1]) * dy);
    const auto b =
        static_cast<float>(static_cast<double>(n[2]) * dx + static_cast<double>(n[3]) * dy);
    const auto w =
        static_cast<float>(1.0 / (static_cast<double>(g) * a + static_cast<double>(h) * b + 1.0));
    out[0] = static_cast<float>(static_cast<double>(a) * w * fu);
    out[1] = static_cast<float>(static_cast<double>(b) * w * fv);
}

SquareToQuad::SquareToQuad(const float c[8]) : x0(c[0]), y0(c[1]) {
    frameOf(c, a);
    float inverse[4];
    invert2x2(a, inverse);
    float a2 = 0.0f;
    float b2 = 0.0f;
    pointTwoInFrame(c, inverse, a2, b2);
    // q is infinite when a2 + b2 = 1, that is, when P2 lies on the line through P1 and P3. For a
    // parallelogram q is 1, g = h = 0 and fs = ft = 1.
    const auto q = static_cast<float>(1.0 / (static_cast<double>(a2) + b2 - 1.0));
    g = static_cast<float>((1.0 - b2) * q);
    h = static_cast<float>((1.0 - a2) * q);
    fs = static_cast<float>(static_cast<double>(a2) * q);
    ft = static_cast<float>(static_cast<double>(b2) * q);
}

void SquareToQuad::map(float out[2], const float in[2]) const {
    const double s = in[0];
    const double t = in[1];
    const auto w = static_cast<float>(1.0 / (static_cast<double>(g) * s + h * t + 1.0));
    // (fs s, ft t) is formed first, then scaled by w.
    auto pa = static_cast<float>(fs * s);
    auto pb = static_cast<float>(ft * t);
    pa = static_cast<float>(static_cast<double>(pa) * w);
    pb = static_cast<float>(static_cast<double>(pb) * w);
    // The frame carries (pa, pb) back to canvas offsets, which are then added to P0.
    out[0] =
        static_cast<float>(x0 + (static_cast<double>(a[0]) * pa + static_cast<double>(a[1]) * pb));
    out[1] =
        static_cast<float>(y0 + (static_cast<double>(a[2]) * pa + static_cast<double>(a[3]) * pb));
}

QuadMapper::QuadMapper(float scale) : scale(scale) {}

QuadMapper::~QuadMapper() = default;

void QuadMapper::toUnitSquare(float x, float y, float& u, float& v) {
    if (!toSquare) {
        // The map is built from the corners as they stand now; a corner set later is not seen by
        // this map.
        toSquare = std::make_unique<QuadToSquare>(corners);
    }
    const float in[2] = {x, y};
    float out[2];
    toSquare->map(out, in);
    u = static_cast<float>(static_cast<double>(out[0]) / scale);
    v = static_cast<float>(static_cast<double>(out[1]) / scale);
}

void QuadMapper::fromUnitSquare(float s, float t, float& x, float& y) {
    if (!fromSquare) {
        fromSquare = std::make_unique<SquareToQuad>(corners);
    }
    const float in[2] = {s, t};
    float out[2];
    fromSquare->map(out, in);
    x = static_cast<float>(static_cast<double>(out[0]) / scale);
    y = static_cast<float>(static_cast<double>(out[1]) / scale);
}

void QuadMapper::setCorner(int index, float value) {
    // The bound is checked only in builds without NDEBUG.
    assert(index >= 0 && index < 8);
    corners[index] = value;
}
