#pragma once

#include <cstdint>
#include <vector>

#include "creation/PhotoGeometry.h"

// The outline of the object inside a box of an RGB picture (3 bytes a pixel,
// rows packed): foreground and background told apart by their colours (the
// box's surroundings are background), the largest foreground part outlined
// and simplified to within `tolerance` pixels. Points are the picture's
// pixels. Empty when the box holds no pixel of the picture or nothing stands
// out in it.
PhotoPolygon outlineForeground(const std::uint8_t* rgb, int width, int height, double boxX,
                               double boxY, double boxWidth, double boxHeight, double tolerance);

// A pixel stands out from its face when its colour departs from the face's
// by more than `distance` (8-bit Lab, lightness counted `lightness` times)
// and by more than `spread` times the face's usual departure (the lower
// quartile of its pixels' departures: a face with texture or uneven light
// departs more).
struct ObjectThresholds {
    double distance = 14.0;
    double spread = 0.0;
    double lightness = 1.0;
    // Whether the parts found are then grown (or shrunk) to the picture's
    // edges by a graph cut.
    bool followEdges = false;
};

// What stands in front of the faces of a room: inside each face (a polygon
// of the picture's pixels), the parts whose colour departs from the face's
// own (a smooth colour across the face, fitted robustly), each of at least
// `leastArea` pixels, outlined and simplified to within `tolerance` pixels.
std::vector<PhotoPolygon> outlineObjectsOnFaces(const std::uint8_t* rgb, int width, int height,
                                                const std::vector<PhotoPolygon>& faces,
                                                const ObjectThresholds& thresholds,
                                                double leastArea, double tolerance);
