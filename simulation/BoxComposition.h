#pragma once

// The render's composition of the changed box, pixel by pixel.

#include <algorithm>
#include <memory>
#include <vector>

#include "common/Image.h"
#include "simulation/Layer.h"

namespace box_composition {

// The part of the photo that is recomposed, columns minX..maxX and rows
// minY..maxY inclusive. It starts empty and grows to the first box added.
struct ChangedBox {
    unsigned minX = 100000;
    unsigned maxX = 0;
    unsigned minY = 100000;
    unsigned maxY = 0;

    void widen(unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
    }
    bool empty() const { return minX > maxX || minY > maxY; }
    // Whether pixels of the mask's box lie inside.
    bool meets(const Image& mask) const {
        unsigned x0 = 0;
        unsigned x1 = 0;
        unsigned y0 = 0;
        unsigned y1 = 0;
        mask.getBoundingBox(x0, x1, y0, y1);
        return std::max(minX, x0) <= std::min(maxX, x1) && std::max(minY, y0) <= std::min(maxY, y1);
    }
};

// Channels of the photo and of the material slots.
constexpr unsigned kRgba = 4;

// Whether image is there with width x height pixels of depth bytes.
bool sized(const Image* image, unsigned width, unsigned height, unsigned depth);

// The changed box composed pixel by pixel into render from the layers marked
// in composed (transparent ones with their composite built); every
// composite is dropped afterwards. Every operand has the room's size. A
// natural-light field (shading_field::kChannels gains per pixel) shades
// instead of the shadow map.
void composeByPixel(const std::vector<std::unique_ptr<Layer>>& layers,
                    const std::vector<char>& composed, const ChangedBox& box,
                    const Image& background, const Image* shadowMap,
                    const std::vector<float>* field, const Image* excludeMask, Image& render);

}  // namespace box_composition
