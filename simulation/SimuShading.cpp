#include "simulation/Simu.h"

// The shading of the renders: the shadow map ("standard") or the room's
// natural-light field ("natural", simulation/ShadingField.h), which is built
// from the photo, the masks and the colour sample points of "curves.xml" when
// a render first needs it, and kept while the room stays loaded.

#include <cstring>
#include <string>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/Reply.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "simulation/Layer.h"
#include "simulation/ShadingField.h"

namespace {

constexpr const char* kNatural = "natural";
constexpr const char* kStandard = "standard";

// The first element of the tree named name (depth first), or none.
const XMLObject* findElement(const XMLObject& element, const char* name) {
    if (element.getName() == name) {
        return &element;
    }
    for (unsigned i = 0; i < element.getChildCount(); ++i) {
        if (const XMLObject* found = findElement(*element.getChild(i), name)) {
            return found;
        }
    }
    return nullptr;
}

// The colour sample point of surface number in the room's outlines, or
// (-1, -1) when it has none or the outlines cannot be read.
void samplePoint(const XMLObject* surfaces, int number, int& x, int& y) {
    x = -1;
    y = -1;
    if (surfaces == nullptr || number < 0 ||
        static_cast<unsigned>(number) >= surfaces->getChildCount()) {
        return;
    }
    const XMLObject& curve = *surfaces->getChild(static_cast<unsigned>(number));
    const std::string cx = curve.getAttribute("color-x");
    const std::string cy = curve.getAttribute("color-y");
    if (!cx.empty() && !cy.empty()) {
        x = readLeadingInt(cx);
        y = readLeadingInt(cy);
    }
}

}  // namespace

// Builds the field once per loaded room. A room whose photo, masks or
// outlines do not give one renders in standard shading, with a line.
const std::vector<float>* Simu::naturalField() {
    if (!naturalLight || !backgroundOriginal) {
        return nullptr;
    }
    if (!shadingFieldTried) {
        shadingFieldTried = true;
        XMLObject outlines;
        const std::string path =
            room_layout::roomDirectory(dataDirectory, roomName) + "/" + room_layout::kCurves;
        const bool read = outlines.loadFromFile(path.c_str());
        const XMLObject* surfaces = read ? findElement(outlines, "inclusion-curves") : nullptr;
        if (surfaces == nullptr && read) {
            surfaces = findElement(outlines, "surfaces");
        }
        std::vector<shading_field::SurfaceInput> inputs;
        for (const std::unique_ptr<Layer>& layer : layers) {
            if (!layer->mask) {
                continue;
            }
            shading_field::SurfaceInput input;
            input.mask = layer->mask.get();
            samplePoint(surfaces, layer->num, input.sampleX, input.sampleY);
            inputs.push_back(input);
        }
        shadingField = shading_field::build(*backgroundOriginal, inputs, excludeMask.get());
        if (shadingField.empty()) {
            printLine(stderr, "Simu::naturalField - Error - No natural light for room " +
                                  roomName + ": standard shading\n");
        }
    }
    return shadingField.empty() ? nullptr : &shadingField;
}

// "natural" or "standard" sets the mode. Without a room loaded (or to be
// loaded) the answer is "<shading mode="..." />"; with one, the session is
// recomposed whole in the new light and the render reply answers.
bool Simu::setShading(const char* mode, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        const std::string word = mode != nullptr ? mode : "";
        if (word != kNatural && word != kStandard) {
            return false;
        }
        const bool natural = word == kNatural;
        ++sessionStamp;
        shadingChanged = shadingChanged || natural != naturalLight;
        naturalLight = natural;
        if (roomName.empty()) {
            return writeReply(reply, replySize, "<shading mode=\"" + word + "\" />");
        }
        loadShare = 0.0f;
        setProgress(0.0f);
        if (needsReinit && !reinit()) {
            return false;
        }
        shadingChanged = true;
        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        getHistory(&visible, &changes);
        return computeRender(visible, changes, reply, replySize);
    });
}
