#include "simulation/Layer.h"

#include <cstdio>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/UvMapFile.h"

Layer::Layer(int num) : num(num) {}

Layer::~Layer() = default;

bool Layer::loadMask(const char* path) {
    FileHolder file(std::fopen(path, "rb"));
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
    return uvMap != nullptr;
}
