#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Image.h"
#include "simulation/Layer.h"
#include "simulation/RenderPacket.h"

// Everything loaded of a room (Simu::swapLoadedRoom exchanges it with the
// session's): a preview that starts a new simulation loads its room beside
// the session's.
struct LoadedRoom {
    std::unique_ptr<Image> shadowMap;
    std::unique_ptr<Image> shadowMapOriginal;
    std::unique_ptr<Image> excludeMask;
    std::unique_ptr<Image> background;
    std::unique_ptr<Image> backgroundOriginal;
    std::unique_ptr<Image> colorRamp;
    std::unique_ptr<Image> render;
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<std::vector<int>> groups;
    std::vector<std::unique_ptr<Image>> groupShadowMaps;
    std::vector<std::unique_ptr<Image>> groupBackgrounds;
    int roomWidth = 0;
    int roomHeight = 0;
    bool shadingFieldTried = false;
    std::vector<float> shadingField;
};

// The part of the session that a click on a loaded room changes in memory:
// the slots of the layers it touches, every layer's mean opacity, the working
// background and shadow map, the render and the pending shading change.
struct RenderState {
    std::vector<std::pair<std::size_t, std::vector<MaterialSlot>>> slots;  // (layer index, slots)
    std::vector<std::uint8_t> meanAlphas;                                  // every layer's
    std::unique_ptr<Image> background;
    std::unique_ptr<Image> shadowMap;
    std::unique_ptr<Image> render;
    bool shadingChanged = false;
};

// What the last preview computed, kept for a click with the same request: the
// session's state after that click, as the click would leave it.
struct HeldPreview {
    RenderPacket packet;
    unsigned long stamp = 0;  // the session's stamp when it was kept
    bool fresh = false;       // a new simulation: `room` holds its whole loaded room
    LoadedRoom room;
    RenderState state;  // otherwise: the click's changes to the loaded room
    std::string file;   // the preview's picture
};
