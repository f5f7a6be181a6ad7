#pragma once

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
    const unsigned whole = static_cast<unsigned>(value);
    return value - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
}
