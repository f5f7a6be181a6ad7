#pragma once

#include <string>

// What a "render-packet" request says, copied out of its text: the material
// request of a click, and of a preview of one.
struct RenderPacket {
    static constexpr int kAbsentCoordinate = -1;

    std::string room;
    std::string material;
    bool chromatic = false;
    int x = kAbsentCoordinate;
    int y = kAbsentCoordinate;
    float angle = 0.0f;
    bool clear = false;

    bool operator==(const RenderPacket&) const = default;
};

// Reads a request text. Answers 0 when it is no XML or its root has no name,
// 1 for a root of another name, 2 when `out` holds the packet's attributes.
int readRenderPacket(const char* requestText, RenderPacket& out);

// Whether the packet names a room, a material and a click position.
bool isCompletePacket(const RenderPacket& packet);
