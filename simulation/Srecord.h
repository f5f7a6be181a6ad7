#pragma once

#include <string>

// One click of a simulation: where it was made, on which surface, which
// material with which placement. In change lists `slotIndex` names the
// material slot of the layer that the change sets; an empty material there
// releases the slot.
struct Srecord {
    int x = 0;
    int y = 0;
    int surface = 0;
    bool repeatU = true;
    bool repeatV = true;
    float clickU = 0.0f;  // texture coordinates of the surface at the click
    float clickV = 0.0f;
    float angle = 0.0f;  // radians
    std::string material;
    int slotIndex = 0;
};
