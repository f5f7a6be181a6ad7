// Texture descriptors and the catalogue merge: the input is read as a
// texture's descriptor, and as a pack folded into the sample catalogue and
// the other way round; the merged catalogue is written.
#include <memory>
#include <string>

#include "common/Image.h"
#include "common/XMLObject.h"
#include "fuzz/FuzzTarget.h"
#include "simulation/SimuAccess.h"
#include "simulation/Texture.h"

#ifndef ROOMTINT_SOURCE_DIR
#error "ROOMTINT_SOURCE_DIR names the checkout (its samples/ seed the catalogue)"
#endif

ROOMTINT_FUZZ_TARGET(texture) {
    static SimuAccess simu;
    static const std::string catalogueText = [] {
        XMLObject catalogue;
        catalogue.loadFromFile(ROOMTINT_SOURCE_DIR "/samples/textures/textures.xml");
        return catalogue.toString();
    }();
    const std::string text(fuzz::textOf(data, size));

    const std::string path = fuzz::scratchDirectory() + "/descriptor.xml";
    if (fuzz::writeBytes(path, text)) {
        Texture texture(Image(2, 2, 3, false));
        texture.loadDescriptor(path.c_str());
        uint8_t pixel[3];
        texture.sampleAt(0.25f, -3.5f, pixel);
    }

    XMLObject pack;
    if (!pack.loadFromBuffer(text.c_str())) {
        return 0;
    }
    XMLObject catalogue;
    catalogue.loadFromBuffer(catalogueText.c_str());
    simu.buildTextureXML(catalogue, pack);
    catalogue.toString();
    XMLObject reverse;
    reverse.loadFromBuffer(catalogueText.c_str());
    simu.buildTextureXML(pack, reverse);
    pack.toString();
    return 0;
}
