#pragma once

#include <cstdint>
#include <vector>

#include "creation/PhotoGeometry.h"

// The straight line segments of a grey picture (one byte a pixel, rows
// packed, row 0 at the top), in its pixels: a line segment detector on the
// picture, segments shorter than minLength pixels left out. A picture without
// straight edges (blank, noise, a close-up) gives none.
struct LineSegment {
    PhotoPoint a;
    PhotoPoint b;

    double length() const;
};

std::vector<LineSegment> detectLineSegments(const std::uint8_t* grey, int width, int height,
                                            double minLength);
