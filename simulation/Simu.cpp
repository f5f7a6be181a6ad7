/*
 * Sets up and tears down the engine: the constructors create the texture cache and store the
 * directories, the destructor empties the session through clear, and the progress figure is read
 * and changed only under its mutex so another thread can poll it.
 */
#include "simulation/Simu.h"

#include "common/FloatArray.h"
#include "common/Image.h"
#include "simulation/Layer.h"
#include "simulation/PreviewHold.h"
#include "simulation/Texture.h"
#include "simulation/TextureCache.h"

Simu::Simu() : textures(std::make_unique<TextureCache>()) {}

Simu::Simu(const char* simuDirectory, const char* dataDirectory, const char* textureDirectory,
           const char* workDirectory)
    : textures(std::make_unique<TextureCache>()) {
    init(simuDirectory, dataDirectory, textureDirectory, workDirectory);
}

Simu::~Simu() {
    clear();
}

void Simu::init(const char* simuDirectory, const char* dataDirectory, const char* textureDirectory,
                const char* workDirectory) {
    // A null directory is stored as an empty string, so no std::string is built from a null
    // pointer.
    this->simuDirectory = simuDirectory ? simuDirectory : "";
    this->dataDirectory = dataDirectory ? dataDirectory : "";
    this->textureDirectory = textureDirectory ? textureDirectory : "";
    this->workDirectory = workDirectory ? workDirectory : "";
}

// Releases every image, layer and group of the session. The room name, the
// history and the directories stay.
void Simu::clear() {
    // Growing the stamp makes any held preview stale, since one is taken only while the stamp has
    // not grown.
    ++sessionStamp;
    shadowMap.reset();
    shadowMapOriginal.reset();
    excludeMask.reset();
    background.reset();
    backgroundOriginal.reset();
    render.reset();
    colorRamp.reset();
    layers.clear();
    groupShadowMaps.clear();
    groupBackgrounds.clear();
    groups.clear();
    shadingField.clear();
    // Resetting the flag lets naturalField build the field afresh for the next room.
    shadingFieldTried = false;
    roomGeometry.reset();
}

float Simu::getProgress() {
    std::lock_guard<std::mutex> lock(progressMutex);
    return progress;
}

void Simu::setProgress(float value) {
    std::lock_guard<std::mutex> lock(progressMutex);
    progress = value;
}

void Simu::addProgress(float delta) {
    std::lock_guard<std::mutex> lock(progressMutex);
    progress += delta;
}
