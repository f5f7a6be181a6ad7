#pragma once

#include <cstdint>
#include <vector>

#include "creation/PhotoGeometry.h"

// The straight line segments of a grey picture (one byte a pixel, rows
// packed, row 0 at the top), in its pixels: a line segment detector on the
// picture, segments shorter than minLength pixels left out. A picture without
// straight edges (blank, noise, a close-up) gives none. A noisy picture is
// smoothed first, by as much as it is noisy.
struct LineSegment {
    PhotoPoint a;
    PhotoPoint b;

    double length() const;
};

std::vector<LineSegment> detectLineSegments(const std::uint8_t* grey, int width, int height,
                                            double minLength);

// The standard deviation of a grey picture's white noise, in grey levels
// (from its second differences; fine texture counts too).
double pictureNoise(const std::uint8_t* grey, int width, int height);
