#pragma once

#include <cmath>

// The arithmetic of sampling a grid of float vectors (a texture-coordinate
// map) between its points, the one definition: FloatArray::sample and the
// layer computation's inner loop both use it. Inlined, so that the layer
// loop pays no call per subsample.

// The per-subsample helpers must inline into the layer loop: a call each
// would cost as much as their arithmetic.
#if defined(__GNUC__)
#define ROOMTINT_HOT_INLINE inline __attribute__((always_inline))
#else
#define ROOMTINT_HOT_INLINE inline
#endif

namespace grid_sampling {

// The position inside a grid of size cells, single precision: the remainder
// of position / size, with a negative remainder raised to 0 (positions before
// the grid clamp to its first cell) and one not below size lowered to
// size - 1. Positions already inside skip the library call (fmod returns
// them unchanged).
ROOMTINT_HOT_INLINE float placeInGrid(float position, float size) {
    float m = position >= 0.0f && position < size ? position : std::fmod(position, size);
    if (m < 0.0f) {
        m = 0.0f;
    } else if (m >= size) {
        m = size - 1.0f;
    }
    return m;
}

// The grid line after line i along an axis of size lines: the next one, the
// first again when the axis wraps, i itself at the end of one that does not.
ROOMTINT_HOT_INLINE unsigned nextLine(unsigned i, unsigned size, bool wrap) {
    return ((wrap || i + 1 < size) ? i + 1 : i) % size;
}

// Brings two map values that straddle the texture-coordinate seam together:
// when they are more than 0.5 apart, 1 is added to the smaller.
ROOMTINT_HOT_INLINE void joinAcrossSeam(float& a, float& b) {
    if (std::fabs(b - a) > 0.5f) {
        if (a < b) {
            a += 1.0f;
        } else {
            b += 1.0f;
        }
    }
}

// The bilinear mix at (tx, ty) of the four corner values (p00 at the origin,
// p10 along x, p01 along y), joined across the seam first.
ROOMTINT_HOT_INLINE float mixCorners(float p00, float p10, float p01, float p11, float tx,
                                     float ty) {
    joinAcrossSeam(p00, p10);
    joinAcrossSeam(p01, p11);
    joinAcrossSeam(p00, p01);
    joinAcrossSeam(p10, p11);
    return (1.0f - ty) * (p00 * (1.0f - tx) + p10 * tx) + ty * (p01 * (1.0f - tx) + p11 * tx);
}

}  // namespace grid_sampling
