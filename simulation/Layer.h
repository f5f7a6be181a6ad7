#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"

// One material applied to a surface. `image` is the material laid onto the
// surface (4 channels, the room photo's size) or none; an empty material
// marks a released slot.
struct MaterialSlot {
    std::unique_ptr<Image> image;
    std::string material;
    bool repeatU = true;
    bool repeatV = true;
    float clickU = 0.0f;
    float clickV = 0.0f;
    float angle = 0.0f;
};

// One surface of the loaded room: its mask (1 channel, non-zero = inside, box
// computed), its optional texture-coordinate map and its material slots,
// oldest first. Everything is owned by the layer.
class Layer {
public:
    explicit Layer(int num);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Reads a one-channel PNG mask and computes its box; false otherwise.
    bool loadMask(const char* path);
    // Reads a texture-coordinate map file of (u, v) pairs; a missing or bad
    // file, or one of another component count, leaves none (false), a bad one
    // with a line on stderr.
    bool loadMap(const char* path);

    int num;
    bool changed = false;
    bool transparent = false;
    uint8_t meanAlpha = 0;
    std::unique_ptr<Image> composite;
    std::vector<MaterialSlot> slots;
    std::unique_ptr<Image> mask;
    std::unique_ptr<FloatArray> uvMap;
};
