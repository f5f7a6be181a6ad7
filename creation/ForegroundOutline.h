#pragma once

#include <cstdint>

#include "creation/PhotoGeometry.h"

// The outline of the object inside a box of an RGB picture (3 bytes a pixel,
// rows packed): foreground and background told apart by their colours (the
// box's surroundings are background), the largest foreground part outlined
// and simplified to within `tolerance` pixels. Points are the picture's
// pixels. Empty when the box holds no pixel of the picture or nothing stands
// out in it.
PhotoPolygon outlineForeground(const std::uint8_t* rgb, int width, int height, double boxX,
                               double boxY, double boxWidth, double boxHeight, double tolerance);
