// Rendering: bringing material slots up to date, composing the surfaces over
// the photo with its shading, writing "render.jpg" and the render reply.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Reply.h"
#include "common/XmlText.h"
#include "simulation/BoxComposition.h"
#include "simulation/Layer.h"
#include "simulation/ShadingField.h"
#include "simulation/Simu.h"

namespace {

using box_composition::ChangedBox;
using box_composition::composeByPixel;
using box_composition::kRgba;
using box_composition::sized;

constexpr int kRenderQuality = 95;
constexpr char kRenderFileName[] = "render.jpg";

std::unique_ptr<Image> blankLayerImage(const Image& mask) {
    return std::make_unique<Image>(mask.getWidth(), mask.getHeight(), 4, false);
}

// Sets slot change.slotIndex of the layer from the change: an empty material
// releases the slot (image dropped, material emptied); any other material
// takes the slot, appending one past the end, and gives it a cleared image
// when it has none. Returns the slot to compute, or none.
MaterialSlot* updateSlot(Layer& layer, const Srecord& change) {
    if (change.slotIndex < 0) {
        return nullptr;
    }
    const std::size_t index = static_cast<std::size_t>(change.slotIndex);
    if (change.material.empty()) {
        if (index < layer.slots.size()) {
            MaterialSlot& slot = layer.slots[index];
            slot.image.reset();
            if (!slot.material.empty()) {
                slot.material.clear();
                layer.changed = true;
            }
        }
        return nullptr;
    }
    if (index >= layer.slots.size()) {
        layer.slots.emplace_back();
    }
    MaterialSlot& slot = index < layer.slots.size() ? layer.slots[index] : layer.slots.back();
    if (!slot.image) {
        slot.image = blankLayerImage(*layer.mask);
    }
    slot.material = change.material;
    slot.repeatU = change.repeatU;
    slot.repeatV = change.repeatV;
    slot.clickU = change.clickU;
    slot.clickV = change.clickV;
    slot.angle = change.angle;
    layer.changed = true;
    return &slot;
}

// Flattens the layer's slots into its composite: a first slot that tiles both
// ways is the base, later slots are laid over it through the mask. Returns
// whether a transparent layer's mean opacity changed.
bool composeLayer(Layer& layer) {
    const Image& mask = *layer.mask;
    layer.composite.reset();
    std::size_t first = 0;
    if (!layer.slots.empty() && layer.slots[0].image && layer.slots[0].repeatU &&
        layer.slots[0].repeatV) {
        layer.composite = std::make_unique<Image>(layer.slots[0].image->copy());
        first = 1;
    } else {
        layer.composite = blankLayerImage(mask);
    }
    for (std::size_t i = first; i < layer.slots.size(); ++i) {
        if (layer.slots[i].image) {
            layer.composite->superpose(*layer.slots[i].image, mask);
        }
    }
    if (!layer.transparent) {
        return false;
    }
    const uint8_t alpha = static_cast<uint8_t>(layer.composite->meanUnderMask(mask));
    const bool changed = alpha != layer.meanAlpha;
    layer.meanAlpha = alpha;
    return changed;
}

// The layer over the background with the photo's shading put back onto the
// material (the natural-light field instead of the shadow map when given); a
// transparent layer stays on its own (its group's images carry what shows
// through). Consumes the composite.
std::unique_ptr<Image> renderLayer(Layer& layer, const Image& background, const Image* shadow,
                                   const std::vector<float>* field) {
    std::unique_ptr<Image> composite = std::move(layer.composite);
    if (field != nullptr) {
        shading_field::apply(*composite, *field, *layer.mask);
    } else if (shadow != nullptr) {
        composite->applyShadow(*shadow, *layer.mask);
    }
    if (layer.transparent) {
        return composite;
    }
    auto image = std::make_unique<Image>(background.copy());
    image->superpose(*composite, *layer.mask);
    return image;
}

}  // namespace

// Composes every layer over the background into render within the box of the
// surfaces that changed (the whole photo when a transparent group's opacity
// changed, after rebuilding the working background and shadow map, or when
// the shading changed). Layers
// whose masks lie outside that box are not composed: nothing of theirs would
// reach render. Always true.
bool Simu::combineLayers() {
    ChangedBox box;
    for (const std::unique_ptr<Layer>& layer : layers) {
        if (layer->changed && layer->mask) {
            unsigned x0 = 0;
            unsigned x1 = 0;
            unsigned y0 = 0;
            unsigned y1 = 0;
            layer->mask->getBoundingBox(x0, x1, y0, y1);
            box.widen(x0, x1, y0, y1);
        }
    }
    if (shadingChanged && roomWidth > 0 && roomHeight > 0) {
        box.widen(0, static_cast<unsigned>(roomWidth - 1), 0,
                  static_cast<unsigned>(roomHeight - 1));
    }
    shadingChanged = false;
    const std::vector<float>* field = naturalField();
    if (!background || !render || roomWidth <= 0 || roomHeight <= 0) {
        for (const std::unique_ptr<Layer>& layer : layers) {
            layer->changed = false;
        }
        return true;
    }

    // The pixel-by-pixel composition needs every operand at the room's size.
    const unsigned width = static_cast<unsigned>(roomWidth);
    const unsigned height = static_cast<unsigned>(roomHeight);
    bool byPixel = sized(background.get(), width, height, kRgba) &&
                   sized(render.get(), width, height, 3) &&
                   (!excludeMask || sized(excludeMask.get(), width, height, 1));
    for (const std::unique_ptr<Layer>& layer : layers) {
        if (!byPixel || !layer->mask) {
            continue;
        }
        byPixel = sized(layer->mask.get(), width, height, 1);
        for (const MaterialSlot& slot : layer->slots) {
            byPixel = byPixel && (!slot.image || sized(slot.image.get(), width, height, kRgba));
        }
    }

    // A layer's composite, and so its mean opacity, changes only with its
    // slots: layers that did not change are composed only where they show.
    // Composed pixel by pixel, only a transparent layer needs its composite
    // whole beforehand.
    bool opacityChanged = false;
    std::vector<char> composed(layers.size(), 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = *layers[i];
        if (layer.mask && (layer.changed || box.meets(*layer.mask))) {
            if (!byPixel || layer.transparent) {
                opacityChanged = composeLayer(layer) || opacityChanged;
            }
            composed[i] = 1;
        }
        layer.changed = false;
    }

    if (opacityChanged) {
        shadowMap =
            shadowMapOriginal ? std::make_unique<Image>(shadowMapOriginal->copy()) : nullptr;
        background = std::make_unique<Image>(backgroundOriginal->copy());
        const std::size_t groupCount =
            std::min({groups.size(), groupShadowMaps.size(), groupBackgrounds.size()});
        for (std::size_t k = 0; k < groupCount; ++k) {
            if ((!groupShadowMaps[k] && !groupBackgrounds[k]) || groups[k].empty()) {
                continue;
            }
            const Layer* first = getLayer(groups[k].front());
            const uint8_t amount = first != nullptr ? first->meanAlpha : 0;
            if (amount == 0) {
                continue;
            }
            if (shadowMap && groupShadowMaps[k]) {
                shadowMap->blend(*groupShadowMaps[k], amount);
            }
            if (groupBackgrounds[k]) {
                background->blend(*groupBackgrounds[k], amount);
            }
        }
        box = ChangedBox{};
        box.widen(0, static_cast<unsigned>(roomWidth - 1), 0,
                  static_cast<unsigned>(roomHeight - 1));
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (composed[i] == 0 && layers[i]->mask) {
                if (!byPixel || layers[i]->transparent) {
                    composeLayer(*layers[i]);
                }
                composed[i] = 1;
            }
        }
        byPixel = byPixel && sized(background.get(), width, height, kRgba);
    }
    if (box.empty()) {
        for (const std::unique_ptr<Layer>& layer : layers) {
            layer->composite.reset();
        }
        return true;
    }

    if (byPixel) {
        composeByPixel(layers, composed, box, *background, shadowMap.get(), field,
                       excludeMask.get(), *render);
        return true;
    }

    Image canvas(static_cast<unsigned>(roomWidth), static_cast<unsigned>(roomHeight), 4, false);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = *layers[i];
        if (composed[i] == 0 || !layer.composite) {
            continue;
        }
        if (!box.meets(*layer.mask)) {
            layer.composite.reset();
            continue;
        }
        const std::unique_ptr<Image> image = renderLayer(layer, *background, shadowMap.get(), field);
        canvas.combine(*image, *layer.mask, box.minX, box.maxX, box.minY, box.maxY);
    }
    Image out = background->copy();
    out.superpose(canvas, box.minX, box.maxX, box.minY, box.maxY);
    if (excludeMask) {
        out.combine(*background, *excludeMask, box.minX, box.maxX, box.minY, box.maxY);
    }
    render->copyRect(out, box.minX, box.maxX, box.minY, box.maxY);
    return true;
}

// Applies the change lists (slot updates, then a layer computation for each
// slot given a material), composes, writes workDirectory/"render.jpg" at
// quality 95 and answers
//   <render name="<file>" prev="yes|no" next="yes|no" ><click .../>...</render>
// with the visible clicks newest first. False with no reply when a change
// names a surface that has no layer, no room is loaded, or the render file
// cannot be written.
bool Simu::computeRender(const std::vector<Srecord>& visible,
                         const std::vector<std::vector<Srecord>>& changes, char* reply,
                         std::size_t replySize) {
    try {
        const std::string path = workDirectory + "/" + kRenderFileName;
        return applyChanges(changes) && writeRenderFile(path) &&
               writeRenderReply(visible, path, reply, replySize);
    } catch (const std::exception&) {
        return false;
    }
}

// Brings the material slots up to the change lists and composes the render
// in memory. False when a change names a surface that has no layer or no
// room is loaded.
bool Simu::applyChanges(const std::vector<std::vector<Srecord>>& changes) {
    ++sessionStamp;
    renderShare = 100.0f - loadShare;
    for (const std::unique_ptr<Layer>& layer : layers) {
        layer->changed = false;
    }
    renderWork = 0;
    if (!background || !render) {
        return false;
    }

    std::vector<Layer*> changeLayers(changes.size(), nullptr);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].empty()) {
            continue;
        }
        Layer* layer = getLayer(changes[i].front().surface);
        if (layer == nullptr || !layer->mask) {
            return false;
        }
        changeLayers[i] = layer;
        if (layer->uvMap) {
            const int area =
                static_cast<int>(layer->uvMap->getWidth() * layer->uvMap->getHeight());
            for (const Srecord& change : changes[i]) {
                if (!change.material.empty()) {
                    renderWork += area;
                }
            }
        }
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Layer* layer = changeLayers[i];
        if (layer == nullptr) {
            continue;
        }
        for (const Srecord& change : changes[i]) {
            if (MaterialSlot* slot = updateSlot(*layer, change)) {
                // A slot whose material cannot be laid stays transparent.
                float clickU = change.clickU;
                float clickV = change.clickV;
                const std::unique_ptr<FloatArray> realMap =
                    realSizeMap(*layer, change, clickU, clickV);
                computeLayer(*slot->image, *layer->mask,
                             realMap ? realMap.get() : layer->uvMap.get(), change.material,
                             clickU, clickV, change.angle);
            }
        }
    }

    combineLayers();
    return true;
}

// Writes the render in memory as a JPEG file at quality 95, replaced whole.
bool Simu::writeRenderFile(const std::string& path) {
    if (!render) {
        return false;
    }
    // Rebuilt at every click and read at once: replaced whole, not flushed to disk.
    ReplacingFile file(path, Durability::kReplacedOnly);
    return file.get() != nullptr && writeJpeg(*render, file.get(), kRenderQuality) == 1 &&
           file.commit();
}

// The render reply naming the file at path, with the visible clicks.
bool Simu::writeRenderReply(const std::vector<Srecord>& visible, const std::string& path,
                            char* reply, std::size_t replySize) {
    const bool hasPrevious = historyPosition > 0;
    const bool hasNext = historyPosition < static_cast<int>(history.size());
    std::string text = "<render name=\"" + escapeXmlText(path) + "\" prev=\"" +
                       (hasPrevious ? "yes" : "no") + "\" next=\"" + (hasNext ? "yes" : "no") +
                       "\" >";
    constexpr std::string_view kClose = "</render>";
    // A reply that would not fit lists as many clicks as fit and still closes.
    for (const Srecord& record : visible) {
        const std::string click = "<click x=\"" + std::to_string(record.x) + "\" y=\"" +
                                  std::to_string(record.y) + "\" material=\"" +
                                  escapeXmlText(record.material) + "\" />";
        if (text.size() + click.size() + kClose.size() >= replySize) {
            break;
        }
        text += click;
    }
    text += kClose;
    return writeReply(reply, replySize, text);
}
