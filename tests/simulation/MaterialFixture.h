#pragma once

// Small hand-checkable inputs for the texture, layer and render tests, on top
// of RoomFixture (which owns the scratch directories and writes the files):
// images from explicit bytes, masks from pixel lists, maps from a function,
// and texture pictures with descriptors under their family directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RoomFixture.h"
#include "common/FloatArray.h"
#include "common/Image.h"
#include "support/Pictures.h"

namespace material_fixture {

using Bytes = std::vector<uint8_t>;

using support::makeImage;

// A one-channel mask with the listed pixels set to value, its box computed.
inline std::unique_ptr<Image> makeMask(unsigned width, unsigned height,
                                       std::initializer_list<std::pair<unsigned, unsigned>> set,
                                       uint8_t value = 255) {
    auto mask = std::make_unique<Image>(width, height, 1, false);
    for (const auto& [x, y] : set) {
        mask->getData()[std::size_t{y} * width + x] = value;
    }
    mask->computeBoundingBox();
    return mask;
}

inline std::unique_ptr<Image> makeFullMask(unsigned width, unsigned height) {
    auto mask = std::make_unique<Image>(width, height, 1, true);
    mask->computeBoundingBox();
    return mask;
}

// A two-component map at (originX, originY) whose element (i, j) holds uv(i, j).
template <typename UvFunction>
std::unique_ptr<FloatArray> makeMap(int originX, int originY, unsigned width, unsigned height,
                                    UvFunction uv) {
    auto map = std::make_unique<FloatArray>(originX, originY, width, height, 2);
    for (unsigned j = 0; j < height; ++j) {
        for (unsigned i = 0; i < width; ++i) {
            const auto [u, v] = uv(i, j);
            map->getData()[(std::size_t{j} * width + i) * 2] = static_cast<float>(u);
            map->getData()[(std::size_t{j} * width + i) * 2 + 1] = static_cast<float>(v);
        }
    }
    return map;
}

using support::pixelOf;

// A descriptor in the attribute form with the given attribute text.
inline std::string attributeDescriptor(const std::string& attributes) {
    return "<?xml version=\"1.0\" ?>\r\n<texture version=\"1.1\" " + attributes + " />";
}

// The family directory of a texture base: its first four characters and its
// last two (overlapping for four or five), a shorter base whole.
inline std::string familyOf(const std::string& base) {
    return base.size() < 4 ? base : base.substr(0, 4) + base.substr(base.size() - 2);
}

// Writes textureDir/<family>/<base><extension> (".png" or ".jpg") and, when
// descriptor is not empty, <base>.xml beside it.
inline void writeTexture(const std::string& textureDir, const std::string& base,
                         const Image& picture, const std::string& descriptor,
                         const std::string& extension = ".png") {
    const std::string stem = textureDir + "/" + familyOf(base) + "/" + base;
    RoomFixture::writeImage(picture, stem + extension);
    if (!descriptor.empty()) {
        RoomFixture::writeText(stem + ".xml", descriptor);
    }
}

}  // namespace material_fixture
