#include "simulation/Simu.h"

// The undo/redo history of clicks: recording a click, working out which
// clicks are visible and which material slots must change for the current
// history position, and one history step with its render.

#include <algorithm>
#include <string>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/FloatArray.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "simulation/Layer.h"

namespace {

constexpr const char* kNotSimulable = "<not-simulable />";

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// The descriptor directory of a texture base name: its first four characters
// followed by its last two (the two may overlap the four); a base shorter than
// four characters is used whole.
std::string textureFamily(const std::string& base) {
    if (base.size() < 4) {
        return base;
    }
    return base.substr(0, 4) + base.substr(base.size() - 2);
}

// The repeat flags of a texture reference from its descriptor. Both stay true
// unless the descriptor says otherwise; a descriptor that cannot be read (or a
// base name that would leave the texture directory) counts as an empty one.
void readRepeatFlags(const std::string& textureDirectory, const std::string& material,
                     bool& repeatU, bool& repeatV) {
    const std::string base = material.substr(0, material.find('-'));
    const std::string family = textureFamily(base);
    XMLObject descriptor;
    if (isPlainName(base) && isPlainName(family)) {
        const std::string path = textureDirectory + "/" + family + "/" + base + ".xml";
        if (!descriptor.loadFromFile(path.c_str())) {
            return;
        }
    }
    if (descriptor.getAttribute("version") == "1.1") {
        repeatU = descriptor.getAttribute("repeatU") != "false";
        repeatV = descriptor.getAttribute("repeatV") != "false";
        return;
    }
    const XMLObject* params = descriptor.findChild("PARAMS");
    if (params == nullptr) {
        return;
    }
    const XMLObject* flagU = params->findChild("REPEAT_U");
    if (flagU != nullptr && flagU->getText() == "0") {
        repeatU = false;
    }
    const XMLObject* flagV = params->findChild("REPEAT_V");
    if (flagV != nullptr && flagV->getText() == "0") {
        repeatV = false;
    }
}

bool contains(const std::vector<int>& numbers, int number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Whether a visible record must be (re)computed into a slot that holds what
// an earlier render put there. Comparisons are exact.
bool needsChange(const Srecord& record, const MaterialSlot* slot) {
    if (slot == nullptr || slot->material.empty()) {
        return true;
    }
    return slot->material != record.material || slot->repeatU != record.repeatU ||
           slot->repeatV != record.repeatV || (!record.repeatU && slot->clickU != record.clickU) ||
           (!record.repeatV && slot->clickV != record.clickV) || slot->angle != record.angle;
}

}  // namespace

// Records a click at photo pixel (x, y): surface receives the surface under it
// (negative when there is none, -2 when only a paint fits there) and false is
// returned then. Undone records are discarded first; the record keeps the
// surface's texture coordinates at the click (nearest element, wrapping) and
// the material's repeat flags from its descriptor (paints tile both ways).
bool Simu::addHistory(int x, int y, float angle, const char* material, int& surface) {
    const std::string reference = material != nullptr ? material : "";
    ++sessionStamp;
    surface = getSurfaceNum(x, y, reference.c_str());
    if (surface < 0) {
        return false;
    }
    const std::size_t kept = static_cast<std::size_t>(std::max(historyPosition, 0));
    if (kept < history.size()) {
        history.resize(kept);
    }

    Srecord record;
    record.x = x;
    record.y = y;
    record.surface = surface;
    record.material = reference;
    record.angle = angle;
    const Layer* layer = getLayer(surface);
    if (layer != nullptr && layer->uvMap != nullptr) {
        std::vector<float> uv(std::max(layer->uvMap->getComponents(), 2u), 0.0f);
        if (layer->uvMap->sample(static_cast<float>(x), static_cast<float>(y), uv.data(), false,
                                 true, true)) {
            record.clickU = uv[0];
            record.clickV = uv[1];
        }
    }
    if (!reference.empty() && !isDecimalDigit(reference[0])) {
        readRepeatFlags(textureDirectory, reference, record.repeatU, record.repeatV);
    }
    history.push_back(std::move(record));
    historyPosition = static_cast<int>(history.size());
    return true;
}

// Appends to visible the applied records that can be seen, newest first: a
// record is hidden when a newer one that tiles both ways lies on a surface of
// its group. Then, when changes is given, appends one change list per layer
// (in layer order): the visible records of the layer's group, oldest first,
// whose slot does not already hold them (slotIndex = their place on the
// layer), followed by a release (empty material) for every slot beyond.
// Always true.
bool Simu::getHistory(std::vector<Srecord>* visible, std::vector<std::vector<Srecord>>* changes) {
    if (visible == nullptr) {
        return true;
    }
    const std::size_t applied =
        std::min(static_cast<std::size_t>(std::max(historyPosition, 0)), history.size());
    const std::size_t firstVisible = visible->size();
    std::vector<int> covered;
    std::vector<std::vector<int>> visibleGroups;
    for (std::size_t r = applied; r-- > 0;) {
        const Srecord& record = history[r];
        std::vector<int> group;
        getGroupSurfaces(record.surface, group);
        const bool hidden = std::any_of(group.begin(), group.end(), [&covered](int number) {
            return contains(covered, number);
        });
        if (hidden) {
            continue;
        }
        visible->push_back(record);
        visibleGroups.push_back(std::move(group));
        if (record.repeatU && record.repeatV) {
            covered.push_back(record.surface);
        }
    }
    if (changes == nullptr) {
        return true;
    }

    for (const std::unique_ptr<Layer>& layer : layers) {
        std::vector<Srecord> list;
        std::size_t v = 0;
        for (std::size_t k = visibleGroups.size(); k-- > 0;) {
            if (!contains(visibleGroups[k], layer->num)) {
                continue;
            }
            const Srecord& record = (*visible)[firstVisible + k];
            const MaterialSlot* slot = v < layer->slots.size() ? &layer->slots[v] : nullptr;
            if (needsChange(record, slot)) {
                Srecord change = record;
                change.surface = layer->num;
                change.slotIndex = static_cast<int>(v);
                list.push_back(std::move(change));
            }
            ++v;
        }
        for (std::size_t j = v; j < layer->slots.size(); ++j) {
            Srecord release;
            release.surface = layer->num;
            release.slotIndex = static_cast<int>(j);
            list.push_back(std::move(release));
        }
        changes->push_back(std::move(list));
    }
    return true;
}

// One step through the history (forward when next is true, else back) and a
// render of the result into reply. Loads the room first when it is pending;
// a room that cannot be loaded fails without a reply. A step past either end
// keeps the position at that end and answers "<not-simulable />".
bool Simu::computeHistory(bool next, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        ++sessionStamp;
        loadShare = 0.0f;
        setProgress(0.0f);
        if (needsReinit && !reinit()) {
            return false;
        }
        historyPosition += next ? 1 : -1;
        if (historyPosition < 0) {
            historyPosition = 0;
            writeReply(reply, replySize, kNotSimulable);
            return false;
        }
        if (historyPosition > static_cast<int>(history.size())) {
            historyPosition = static_cast<int>(history.size());
            writeReply(reply, replySize, kNotSimulable);
            return false;
        }
        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        getHistory(&visible, &changes);
        return computeRender(visible, changes, reply, replySize);
    });
}
