#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/Image.h"

class FloatArray;

// A material picture with its tiling parameters. One tile covers 4 * dimX by
// 4 * dimY texture units; a paint is a 1 x 1 texture of depth 3.
class Texture : public Image {
public:
    // Takes over the picture's pixels, size, depth and box; fields get their defaults.
    explicit Texture(Image&& picture);
    ~Texture() override;
    // Takes over the other texture (pixels and fields); textures are never copied.
    Texture(Texture&&) = default;

    // Reads a descriptor (attribute form when the root's "version" is "1.1",
    // element form otherwise) into the fields; false when it cannot be read or is invalid.
    bool loadDescriptor(const char* path);
    // The same from the bytes of a descriptor file.
    bool loadDescriptorText(std::string bytes);
    // Writes depth bytes for texture coordinate (u, v) into out; always true.
    bool sampleAt(float u, float v, uint8_t* out) const;
    // Lays the texture onto target (4 channels, the mask's size) through the
    // surface's texture-coordinate map with 3 x 3 subsamples, rotated by angle
    // (radians) about (clickU, clickV). Advances progress under lock from its
    // value at the start by step over the map's rows. False for no map, a map
    // of other than 2 components or one not inside the mask.
    bool mapToLayer(Image& target, const FloatArray* map, const Image& mask, const Image* colorRamp,
                    float clickU, float clickV, float angle, std::mutex& lock, float& progress,
                    float step) const;

    // Pads a picture of fewer than 4 channels to 4 bytes a pixel once, into
    // fourBytePixels, for a texture that is laid again and again (the
    // session's kept textures); mapToLayer otherwise pads a copy of its own.
    void padToFourBytes();

    std::vector<uint8_t> fourBytePixels;  // empty, or 4 bytes for every pixel
    float dimX = 1.0f;
    float dimY = 1.0f;
    float offsetV = 0.0f;
    bool repeatU = true;
    bool repeatV = true;
    int jitterLevel = 0;
    std::string reference;
};
