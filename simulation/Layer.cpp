#include "simulation/Layer.h"

#include <cstdio>
#include <string>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/UvMapFile.h"

namespace {

// Components of a texture-coordinate map: u and v.
constexpr unsigned kUvComponents = 2;

}  // namespace

Layer::Layer(int num) : num(num) {}

Layer::~Layer() = default;

bool Layer::loadMask(const char* path) {
    FileHolder file = openForReading(path, kMaxPictureFileBytes);
    if (!file) {
        return false;
    }
    std::unique_ptr<Image> image = readPng(file.get());
    if (!image || image->getDepth() != 1) {
        return false;
    }
    image->computeBoundingBox();
    mask = std::move(image);
    return true;
}

bool Layer::loadMap(const char* path) {
    uvMap = readUvMap(path);
    // The layer samples (u, v) pairs; a map of any other width is refused
    // before anything reads it (one of 0 components has no data at all).
    if (uvMap && uvMap->getComponents() != kUvComponents) {
        printLine(stderr, std::string("Layer::loadMap - Error - Not a (u, v) map: ") + path + "\n");
        uvMap.reset();
    }
    return uvMap != nullptr;
}
