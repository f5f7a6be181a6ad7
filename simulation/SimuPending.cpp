// Operations of Simu whose implementation has not landed yet. Each answers as
// an engine without a room would: no reply (or an empty list), false or none.
// Each block goes away when the real operation lands in its own file.
#include "simulation/Simu.h"

#include <string>

#include "simulation/Layer.h"
#include "simulation/Texture.h"

// not implemented yet: arrives with layer computation
bool Simu::computeLayer(Image&, const Image&, const FloatArray*, const std::string&, float, float,
                        float) {
    return false;
}

// not implemented yet: arrives with the render
bool Simu::combineLayers() {
    return false;
}

// not implemented yet: arrives with the render
bool Simu::computeRender(const std::vector<Srecord>&, const std::vector<std::vector<Srecord>>&,
                         char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with texture loading
std::unique_ptr<Texture> Simu::loadTexture(const char*, bool) {
    return nullptr;
}

