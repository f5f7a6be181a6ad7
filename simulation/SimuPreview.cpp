#include "simulation/Simu.h"

// Previews: the render a click would give, computed as the click computes it
// but written to its own file, with the session put back as it was. What the
// preview computed is kept, so that a click with the same request that comes
// next (nothing else done on the session since) takes it instead of
// computing it again; the click then leaves exactly what it leaves without a
// preview.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/Reply.h"
#include "common/XmlText.h"
#include "simulation/PreviewHold.h"

namespace {

constexpr const char* kPreviewFileName = "preview.jpg";
constexpr const char* kRenderFileName = "render.jpg";
constexpr const char* kUnknownRef = "<unknown-ref />";
constexpr const char* kOnlyPaint = "<only-paint />";
constexpr const char* kNotSimulable = "<not-simulable />";
constexpr int kOnlyPaintSurface = -2;

std::unique_ptr<Image> copyOf(const std::unique_ptr<Image>& image) {
    return image ? std::make_unique<Image>(image->copy()) : nullptr;
}

std::vector<MaterialSlot> copySlots(const std::vector<MaterialSlot>& slots) {
    std::vector<MaterialSlot> copies;
    copies.reserve(slots.size());
    for (const MaterialSlot& slot : slots) {
        MaterialSlot copy;
        copy.image = copyOf(slot.image);
        copy.material = slot.material;
        copy.repeatU = slot.repeatU;
        copy.repeatV = slot.repeatV;
        copy.clickU = slot.clickU;
        copy.clickV = slot.clickV;
        copy.angle = slot.angle;
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Runs `undo` when it goes out of scope, however the scope ends.
template <class Undo>
class ScopeExit {
public:
    explicit ScopeExit(Undo undo) : undo(std::move(undo)) {}
    ~ScopeExit() { undo(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Undo undo;
};

}  // namespace

void Simu::swapLoadedRoom(LoadedRoom& other) {
    std::swap(shadowMap, other.shadowMap);
    std::swap(shadowMapOriginal, other.shadowMapOriginal);
    std::swap(excludeMask, other.excludeMask);
    std::swap(background, other.background);
    std::swap(backgroundOriginal, other.backgroundOriginal);
    std::swap(colorRamp, other.colorRamp);
    std::swap(render, other.render);
    std::swap(layers, other.layers);
    std::swap(groups, other.groups);
    std::swap(groupShadowMaps, other.groupShadowMaps);
    std::swap(groupBackgrounds, other.groupBackgrounds);
    std::swap(roomWidth, other.roomWidth);
    std::swap(roomHeight, other.roomHeight);
    std::swap(shadingFieldTried, other.shadingFieldTried);
    std::swap(shadingField, other.shadingField);
}

void Simu::cancelPreview() {
    previewTicket.fetch_add(1);
}

// The preview of a "render-packet" request. It refuses what the request
// refuses, with the same replies, and answers "<preview name="PATH" />" for
// the picture written to workDirectory/"preview.jpg". A request on the room
// loaded is laid over the session's clicks; one that starts a new simulation
// (another room, or "clear") loads its room beside the session's. The
// session's history, room and render stay as they were; a room that was to be
// loaded is loaded (as the next click would load it). Any new preview drops
// the one held before; a cancelled one answers nothing.
bool Simu::preview(const char* requestText, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        heldPreview.reset();
        const unsigned ticket = previewTicket.load();
        const auto cancelled = [&] { return previewTicket.load() != ticket; };
        RenderPacket packet;
        const int read = readRenderPacket(requestText, packet);
        if (read != 2) {
            return read == 1;
        }
        if (!isCompletePacket(packet)) {
            return false;
        }
        loadShare = 0.0f;
        setProgress(0.0f);

        auto held = std::make_unique<HeldPreview>();
        held->packet = packet;
        held->fresh = packet.clear || packet.room != roomName;
        held->file = workDirectory + "/" + kPreviewFileName;
        bool holding = false;
        bool answered = false;
        {
            std::vector<Srecord> keptHistory = history;
            const int keptPosition = historyPosition;
            const std::string keptRoom = roomName;
            const bool keptReinit = needsReinit;
            const bool keptShading = shadingChanged;
            LoadedRoom keptLoaded;
            RenderState kept;
            bool captured = false;
            if (held->fresh) {
                swapLoadedRoom(keptLoaded);
                roomName = packet.room;
                history.clear();
                historyPosition = 0;
                needsReinit = true;
            }
            const ScopeExit restore([&] {
                if (held->fresh) {
                    if (holding) {
                        swapLoadedRoom(held->room);
                    }
                    swapLoadedRoom(keptLoaded);
                    roomName = keptRoom;
                    needsReinit = keptReinit;
                } else if (captured) {
                    for (auto& [index, slots] : kept.slots) {
                        layers[index]->slots = std::move(slots);
                    }
                    for (std::size_t i = 0; i < layers.size() && i < kept.meanAlphas.size(); ++i) {
                        layers[i]->meanAlpha = kept.meanAlphas[i];
                    }
                    background = std::move(kept.background);
                    shadowMap = std::move(kept.shadowMap);
                    render = std::move(kept.render);
                }
                for (const std::unique_ptr<Layer>& layer : layers) {
                    layer->composite.reset();
                    layer->changed = false;
                }
                history = std::move(keptHistory);
                historyPosition = keptPosition;
                shadingChanged = keptShading;
            });

            if (needsReinit && !reinit()) {
                return false;
            }
            if (cancelled()) {
                return false;
            }
            if (!packet.chromatic && textureFor(packet.material) == nullptr) {
                writeReply(reply, replySize, kUnknownRef);
                return false;
            }
            int surface = -1;
            if (!addHistory(packet.x, packet.y, packet.angle, packet.material.c_str(), surface)) {
                writeReply(reply, replySize,
                           surface == kOnlyPaintSurface ? kOnlyPaint : kNotSimulable);
                return false;
            }
            std::vector<Srecord> visible;
            std::vector<std::vector<Srecord>> changes;
            getHistory(&visible, &changes);
            if (!held->fresh) {
                // The loaded room's state that the click changes, kept aside;
                // the click works on copies.
                for (const std::vector<Srecord>& list : changes) {
                    if (list.empty()) {
                        continue;
                    }
                    const Layer* layer = getLayer(list.front().surface);
                    const auto found = std::find_if(
                        layers.begin(), layers.end(),
                        [&](const std::unique_ptr<Layer>& l) { return l.get() == layer; });
                    if (found == layers.end()) {
                        continue;  // applyChanges refuses it
                    }
                    const std::size_t index = static_cast<std::size_t>(found - layers.begin());
                    kept.slots.emplace_back(index, std::move(layers[index]->slots));
                    layers[index]->slots = copySlots(kept.slots.back().second);
                }
                for (const std::unique_ptr<Layer>& layer : layers) {
                    kept.meanAlphas.push_back(layer->meanAlpha);
                }
                kept.background = std::move(background);
                background = copyOf(kept.background);
                kept.shadowMap = std::move(shadowMap);
                shadowMap = copyOf(kept.shadowMap);
                kept.render = std::move(render);
                render = copyOf(kept.render);
                captured = true;
            }
            if (cancelled() || !applyChanges(changes) || cancelled() ||
                !writeRenderFile(held->file)) {
                return false;
            }
            if (!held->fresh) {
                RenderState& state = held->state;
                for (const auto& entry : kept.slots) {
                    state.slots.emplace_back(entry.first, std::move(layers[entry.first]->slots));
                }
                for (const std::unique_ptr<Layer>& layer : layers) {
                    state.meanAlphas.push_back(layer->meanAlpha);
                }
                state.background = std::move(background);
                state.shadowMap = std::move(shadowMap);
                state.render = std::move(render);
                state.shadingChanged = shadingChanged;
            }
            holding = true;
            answered = writeReply(reply, replySize,
                                  "<preview name=\"" + escapeXmlText(held->file) + "\" />");
        }
        held->stamp = sessionStamp;
        heldPreview = std::move(held);
        return answered;
    });
}

// A click whose request equals the held preview's, with the session unchanged
// since: the session takes the state the preview computed (the room it
// loaded, for a new simulation), records the click and answers its render
// reply, the preview's picture becoming "render.jpg". Anything the held state
// does not settle is computed as usual. False when there is no such preview
// (the held one is dropped either way).
bool Simu::commitPreview(const RenderPacket& request, char* reply, std::size_t replySize,
                         bool& result) {
    const std::unique_ptr<HeldPreview> held = std::move(heldPreview);
    if (!held || held->stamp != sessionStamp || !(held->packet == request)) {
        return false;
    }
    if (held->fresh) {
        clear();
        historyPosition = 0;
        history.clear();
        roomName = request.room;
        swapLoadedRoom(held->room);
        needsReinit = false;
        shadingChanged = false;
    } else {
        RenderState& state = held->state;
        if (needsReinit || state.meanAlphas.size() != layers.size()) {
            return false;
        }
        for (auto& [index, slots] : state.slots) {
            layers[index]->slots = std::move(slots);
        }
        for (std::size_t i = 0; i < layers.size(); ++i) {
            layers[i]->meanAlpha = state.meanAlphas[i];
        }
        background = std::move(state.background);
        shadowMap = std::move(state.shadowMap);
        render = std::move(state.render);
        shadingChanged = state.shadingChanged;
    }
    int surface = -1;
    result = false;
    if (!addHistory(request.x, request.y, request.angle, request.material.c_str(), surface)) {
        writeReply(reply, replySize, surface == kOnlyPaintSurface ? kOnlyPaint : kNotSimulable);
        return true;
    }
    std::vector<Srecord> visible;
    std::vector<std::vector<Srecord>> changes;
    getHistory(&visible, &changes);
    const std::string path = workDirectory + "/" + kRenderFileName;
    const bool settled = !shadingChanged &&
                         std::all_of(changes.begin(), changes.end(),
                                     [](const std::vector<Srecord>& list) { return list.empty(); });
    if (settled) {
        for (const std::unique_ptr<Layer>& layer : layers) {
            layer->changed = false;
        }
        result = (std::rename(held->file.c_str(), path.c_str()) == 0 || writeRenderFile(path)) &&
                 writeRenderReply(visible, path, reply, replySize);
    } else {
        result = applyChanges(changes) && writeRenderFile(path) &&
                 writeRenderReply(visible, path, reply, replySize);
    }
    return true;
}
