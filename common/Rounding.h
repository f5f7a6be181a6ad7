#pragma once

// Half-up rounding of the engines: the value truncated toward zero, plus one
// when the dropped fraction is at least 0.5.
template <class Whole, class Real>
constexpr Whole halfUpFrom(Real value, Whole truncated) {
    return value - static_cast<Real>(truncated) >= static_cast<Real>(0.5) ? truncated + 1
                                                                          : truncated;
}

// Rounds a non-negative picture size half up: the truncated value, plus one
// when the dropped fraction is at least 0.5. Sizes and ratios of the builder
// are single-precision floats; non-positive or NaN values give 0, values past
// the unsigned range are held at its largest float.
inline unsigned roundSizeHalfUp(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 4294967040.0f) {
        return 4294967040u;
    }
    return halfUpFrom(value, static_cast<unsigned>(value));
}

// The same in double precision, for sizes worked out in double; values from
// 1e15 on are held there.
inline long long roundWideSizeHalfUp(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 1.0e15) {
        return static_cast<long long>(1.0e15);
    }
    return halfUpFrom(value, static_cast<long long>(value));
}

// The size of a width x height picture scaled by s: each side rounded half up
// (roundSizeHalfUp) and held within maxWidth x maxHeight.
struct ScaledSize {
    unsigned width;
    unsigned height;
};
inline ScaledSize scaledSizeWithin(float width, float height, float s, unsigned maxWidth,
                                   unsigned maxHeight) {
    const unsigned newWidth = roundSizeHalfUp(width * s);
    const unsigned newHeight = roundSizeHalfUp(height * s);
    return {newWidth > maxWidth ? maxWidth : newWidth,
            newHeight > maxHeight ? maxHeight : newHeight};
}
