#pragma once

#include <cmath>

// How Image::scale cuts a source interval [start, end): into stretches that
// end at the next whole number (or at end), each reading the source pixel at
// the integer part of its start. Calls take(pos, length) for each stretch in
// order. Past 2^24 a float has no next whole number; the walk stops there
// rather than spin. The one definition for scale and for the windows scaled
// without the whole picture.
template <class Take>
void forEachScaleStretch(float start, float end, Take take) {
    for (float pos = start; pos < end;) {
        float next = std::floor(pos) + 1.0f;
        if (next > end) {
            next = end;
        }
        if (next <= pos) {
            break;
        }
        take(pos, next - pos);
        pos = next;
    }
}
