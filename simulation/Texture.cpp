/*
 * Reads a texture's tiling parameters from an XML descriptor into the fields of a Texture, and
 * samples its pixels at a texture coordinate. Both load methods parse an XMLObject and pass it to
 * readDescriptor, which picks the attribute form when the root's version is "1.1" and the element
 * form otherwise. Fields the descriptor leaves out keep their current values. sampleAt describes
 * the pixel buffer and tiling fields as a tile and lets texture_sampling read it.
 */
#include "simulation/Texture.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "common/NumberText.h"
#include "common/XMLObject.h"
#include "simulation/TextureSampling.h"

namespace {

// Older descriptor form: <PARAMS> elements holding DIMENSION (X, Y),
// REPEAT_VERTICAL_OFFSET, REPEAT_U and REPEAT_V, read in document order.
bool readElementForm(const XMLObject& root, Texture& texture) {
    for (unsigned i = 0; i < root.getChildCount(); ++i) {
        const XMLObject* params = root.getChild(i);
        const std::string paramsName = params->getName();
        // An unnamed child rejects the whole descriptor, but fields already set from earlier
        // PARAMS elements stay set.
        if (paramsName.empty()) {
            return false;
        }
        if (paramsName != "PARAMS") {
            continue;
        }
        for (unsigned j = 0; j < params->getChildCount(); ++j) {
            const XMLObject* entry = params->getChild(j);
            const std::string name = entry->getName();
            const std::string text = entry->getText();
            if (name.empty()) {
                return false;
            }
            if (name == "DIMENSION") {
                for (unsigned k = 0; k < entry->getChildCount(); ++k) {
                    const XMLObject* extent = entry->getChild(k);
                    const std::string extentName = extent->getName();
                    const std::string extentText = extent->getText();
                    // An extent with an empty name or text rejects the descriptor, while empty
                    // text in the other entries is only skipped.
                    if (extentName.empty() || extentText.empty()) {
                        return false;
                    }
                    const float value = readStandardFloat(extentText);
                    // A zero extent is skipped, so the dimension keeps its previous value (1 by
                    // default) rather than making sampleAt's tile 4 * 0 units wide.
                    if (value == 0.0f) {
                        continue;
                    }
                    if (extentName == "X") {
                        texture.dimX = value;
                    } else if (extentName == "Y") {
                        texture.dimY = value;
                    }
                }
            } else if (name == "REPEAT_VERTICAL_OFFSET") {
                if (!text.empty()) {
                    texture.offsetV = readStandardFloat(text);
                }
            } else if (name == "REPEAT_U") {
                if (!text.empty()) {
                    // Only the exact text "1" turns repeating on; any other non-empty text, such
                    // as "true", turns it off.
                    texture.repeatU = text == "1";
                }
            } else if (name == "REPEAT_V") {
                if (!text.empty()) {
                    texture.repeatV = text == "1";
                }
            }
        }
    }
    return true;
}

// Descriptor version "1.1": everything in the root's attributes; dimX and dimY required.
bool readAttributeForm(const XMLObject& root, Texture& texture) {
    const std::string dimX = root.getAttribute("dimX");
    const std::string dimY = root.getAttribute("dimY");
    // Unlike the element form, both dimensions are required here, and a zero reading is stored as
    // it is.
    if (dimX.empty() || dimY.empty()) {
        return false;
    }
    texture.dimX = readStandardFloat(dimX);
    texture.dimY = readStandardFloat(dimY);
    const std::string offsetV = root.getAttribute("offsetV");
    if (!offsetV.empty()) {
        texture.offsetV = readStandardFloat(offsetV);
    }
    const std::string repeatU = root.getAttribute("repeatU");
    if (!repeatU.empty()) {
        // In this form only "true" turns repeating on; "1" turns it off.
        texture.repeatU = repeatU == "true";
    }
    const std::string repeatV = root.getAttribute("repeatV");
    if (!repeatV.empty()) {
        texture.repeatV = repeatV == "true";
    }
    const std::string jitterLevel = root.getAttribute("jitterLevel");
    if (!jitterLevel.empty()) {
        texture.jitterLevel = readLeadingInt(jitterLevel);
    }
    return true;
}

// Attribute form when the root's "version" is "1.1", element form otherwise.
bool readDescriptor(const XMLObject& root, Texture& texture) {
    // Any other version, including a missing attribute, is read as the element form.
    if (root.getAttribute("version") == "1.1") {
        return readAttributeForm(root, texture);
    }
    return readElementForm(root, texture);
}

}  // namespace

Texture::Texture(Image&& picture) : Image(std::move(picture)) {}

Texture::~Texture() = default;

bool Texture::loadDescriptor(const char* path) {
    XMLObject root;
    // A null path or an unreadable file gives false with every field untouched.
    if (path == nullptr || !root.loadFromFile(path)) {
        return false;
    }
    return readDescriptor(root, *this);
}

bool Texture::loadDescriptorText(std::string bytes) {
    XMLObject root;
    if (!root.loadFromBytes(std::move(bytes))) {
        return false;
    }
    return readDescriptor(root, *this);
}

bool Texture::sampleAt(float u, float v, uint8_t* out) const {
    // An empty picture writes nothing into out but still reports true, so callers cannot rely on
    // out being filled.
    if (width == 0 || height == 0) {
        return true;
    }
    // The tile spans 4 * dimX by 4 * dimY texture units; for example, dimX 0.5 and dimY 2 give a
    // tile 2 units across and 8 high.
    const texture_sampling::Tile tile{data.data(), width,       height,      depth,
                                      depth,       4.0f * dimX, 4.0f * dimY, offsetV};
    texture_sampling::readTile(tile, u, v, out);
    return true;
}
