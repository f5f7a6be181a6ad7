#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "creation/PhotoGeometry.h"

// Edge following (a live-wire): from a placed point, the path along the
// strongest edges of a picture to any later point. Points are in the pixels
// of the picture given to setPicture.
class EdgeFollower {
public:
    EdgeFollower();
    ~EdgeFollower();
    EdgeFollower(const EdgeFollower&) = delete;
    EdgeFollower& operator=(const EdgeFollower&) = delete;

    // Works out the edges of an RGB picture (3 bytes a pixel, rows packed);
    // forgets a prepared point.
    void setPicture(const std::uint8_t* rgb, int width, int height);
    // Prepares the paths from `from` (kept inside the picture) within a
    // window around it of two thirds of the picture's width and height; false
    // without a picture.
    bool prepare(PhotoPoint from);
    // The path from the prepared point to `to` (kept inside the picture), its
    // first point the prepared one, one point a pixel (a pointer beyond the
    // window is reached by a straight last step from the window's edge); none
    // when nothing is prepared.
    std::optional<PhotoPolygon> pathTo(PhotoPoint to) const;

private:
    struct Work;
    std::unique_ptr<Work> work;
};
