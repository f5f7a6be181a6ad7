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
#include "simulation/Layer.h"
#include "simulation/PixelBlend.h"
#include "simulation/Simu.h"

namespace {

constexpr int kRenderQuality = 95;
constexpr char kRenderFileName[] = "render.jpg";

// The part of the photo that is recomposed, columns minX..maxX and rows
// minY..maxY inclusive. It starts empty and grows to the first box added.
struct ChangedBox {
    unsigned minX = 100000;
    unsigned maxX = 0;
    unsigned minY = 100000;
    unsigned maxY = 0;

    void widen(unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
    }
    bool empty() const { return minX > maxX || minY > maxY; }
    // Whether pixels of the mask's box lie inside.
    bool meets(const Image& mask) const {
        unsigned x0 = 0;
        unsigned x1 = 0;
        unsigned y0 = 0;
        unsigned y1 = 0;
        mask.getBoundingBox(x0, x1, y0, y1);
        return std::max(minX, x0) <= std::min(maxX, x1) && std::max(minY, y0) <= std::min(maxY, y1);
    }
};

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
// material; a transparent layer stays on its own (its group's images carry
// what shows through). Consumes the composite.
std::unique_ptr<Image> renderLayer(Layer& layer, const Image& background, const Image* shadow) {
    std::unique_ptr<Image> composite = std::move(layer.composite);
    if (shadow != nullptr) {
        composite->applyShadow(*shadow, *layer.mask);
    }
    if (layer.transparent) {
        return composite;
    }
    auto image = std::make_unique<Image>(background.copy());
    image->superpose(*composite, *layer.mask);
    return image;
}

// ---- composition of the changed box, pixel by pixel ----
//
// The same rules as composeLayer, renderLayer and the steps of combineLayers,
// applied to each pixel of the changed box in turn: a pixel's result depends
// only on that pixel of every operand, so the bytes are those of the
// image-wide steps, without their full-frame copies. Used when every operand
// has the room's size and the expected channels (the image-wide steps print
// their size errors otherwise).

constexpr unsigned kRgba = 4;

// What the composition of one surface reads.
struct SurfacePixels {
    const uint8_t* mask;
    unsigned x0;  // the mask's box within the changed box
    unsigned x1;
    unsigned y0;
    unsigned y1;
    // A transparent surface: its composite, built whole (its mean opacity
    // needs all of it). Otherwise the slots: base (a first slot that tiles
    // both ways) or none, then the slots laid over it.
    const uint8_t* composite;
    const uint8_t* base;
    std::vector<const uint8_t*> over;
    bool transparent;
};

bool sized(const Image* image, unsigned width, unsigned height, unsigned depth) {
    return image != nullptr && image->getWidth() == width && image->getHeight() == height &&
           image->getDepth() == depth;
}

// The composite's pixel at offset p (in pixels): the slots laid in order
// through the mask. A slot pixel of alpha 255 replaces whatever lies below
// it, so the walk starts at the last such one.
uint32_t compositePixel(const SurfacePixels& surface, std::size_t p) {
    const std::size_t offset = p * kRgba;
    std::size_t first = surface.over.size();
    while (first > 0 && surface.over[first - 1][offset + kRgba - 1] != 255) {
        --first;
    }
    uint32_t out = 0;
    if (first > 0) {
        out = pixel_blend::loadWord(surface.over[first - 1] + offset);
    } else if (surface.base != nullptr) {
        out = pixel_blend::loadWord(surface.base + offset);
    }
    for (std::size_t i = first; i < surface.over.size(); ++i) {
        out = pixel_blend::layOver(out, pixel_blend::loadWord(surface.over[i] + offset));
    }
    return out;
}

// Rows minY..maxY, columns minX..maxX (inside the picture) of the render:
// every surface's pixel shaded, over the background unless transparent,
// accumulated through its mask; that over the background; the excluded part
// restored from the background.
void composeBox(const std::vector<SurfacePixels>& surfaces, const Image& background,
                const Image* shadow, const Image* excludeMask, Image& render, unsigned minX,
                unsigned maxX, unsigned minY, unsigned maxY) {
    const unsigned width = background.getWidth();
    const unsigned columns = maxX - minX + 1;
    std::vector<uint32_t> canvas(columns);
    unsigned ex0 = 0;
    unsigned ex1 = 0;
    unsigned ey0 = 0;
    unsigned ey1 = 0;
    if (excludeMask != nullptr) {
        excludeMask->getBoundingBox(ex0, ex1, ey0, ey1);
        ex0 = std::max(ex0, minX);
        ex1 = std::min(ex1, maxX);
    }
    for (unsigned y = minY; y <= maxY; ++y) {
        std::fill(canvas.begin(), canvas.end(), 0u);
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (const SurfacePixels& surface : surfaces) {
            if (y < surface.y0 || y > surface.y1) {
                continue;
            }
            for (unsigned x = surface.x0; x <= surface.x1; ++x) {
                const std::size_t p = row + x;
                const unsigned m = surface.mask[p];
                if (m == 0) {
                    continue;
                }
                uint32_t pixel = surface.transparent
                                     ? pixel_blend::loadWord(surface.composite + p * kRgba)
                                     : compositePixel(surface, p);
                if (shadow != nullptr) {
                    pixel = pixel_blend::shade(pixel, shadow->getData() + p * 2);
                }
                if (!surface.transparent) {
                    pixel = pixel_blend::layOver(
                        pixel_blend::loadWord(background.getData() + p * kRgba), pixel);
                }
                const unsigned v = (pixel >> 24) * m / 255;
                if (v != 0) {
                    uint32_t& under = canvas[x - minX];
                    under = pixel_blend::accumulate(under, pixel, v);
                }
            }
        }
        const bool excluding = excludeMask != nullptr && y >= ey0 && y <= ey1;
        uint8_t* target = render.getData() + (row + minX) * 3;
        for (unsigned x = minX; x <= maxX; ++x, target += 3) {
            const std::size_t p = row + x;
            const uint32_t photo = pixel_blend::loadWord(background.getData() + p * kRgba);
            uint32_t out = pixel_blend::layOver(photo, canvas[x - minX]);
            if (excluding && x >= ex0 && x <= ex1) {
                const unsigned e = excludeMask->getData()[p];
                if (e != 0) {
                    const unsigned v = (photo >> 24) * e / 255;
                    if (v != 0) {
                        out = pixel_blend::accumulate(out, photo, v);
                    }
                }
            }
            target[0] = static_cast<uint8_t>(out);
            target[1] = static_cast<uint8_t>(out >> 8);
            target[2] = static_cast<uint8_t>(out >> 16);
        }
    }
}

// The changed box composed pixel by pixel into render from the layers marked
// in composed (transparent ones with their composite built); every
// composite is dropped afterwards.
void composeByPixel(const std::vector<std::unique_ptr<Layer>>& layers,
                    const std::vector<char>& composed, const ChangedBox& box,
                    const Image& background, const Image* shadowMap, const Image* excludeMask,
                    Image& render) {
    const unsigned width = background.getWidth();
    const unsigned height = background.getHeight();
    const unsigned maxX = std::min(box.maxX, width - 1);
    const unsigned maxY = std::min(box.maxY, height - 1);
    std::vector<SurfacePixels> surfaces;
    for (std::size_t i = 0; i < layers.size() && box.minX <= maxX && box.minY <= maxY; ++i) {
        const Layer& layer = *layers[i];
        if (composed[i] == 0 || (layer.transparent && !layer.composite)) {
            continue;
        }
        SurfacePixels surface{};
        layer.mask->getBoundingBox(surface.x0, surface.x1, surface.y0, surface.y1);
        surface.x0 = std::max(surface.x0, box.minX);
        surface.x1 = std::min(surface.x1, maxX);
        surface.y0 = std::max(surface.y0, box.minY);
        surface.y1 = std::min(surface.y1, maxY);
        if (surface.x0 > surface.x1 || surface.y0 > surface.y1) {
            continue;
        }
        surface.mask = layer.mask->getData();
        surface.transparent = layer.transparent;
        if (layer.transparent) {
            surface.composite = layer.composite->getData();
        } else {
            std::size_t first = 0;
            if (!layer.slots.empty() && layer.slots[0].image && layer.slots[0].repeatU &&
                layer.slots[0].repeatV) {
                surface.base = layer.slots[0].image->getData();
                first = 1;
            }
            for (std::size_t k = first; k < layer.slots.size(); ++k) {
                if (layer.slots[k].image) {
                    surface.over.push_back(layer.slots[k].image->getData());
                }
            }
        }
        surfaces.push_back(std::move(surface));
    }
    if (box.minX <= maxX && box.minY <= maxY) {
        const Image* shadow = sized(shadowMap, width, height, 2) ? shadowMap : nullptr;
        composeBox(surfaces, background, shadow, excludeMask, render, box.minX, maxX, box.minY,
                   maxY);
    }
    for (const std::unique_ptr<Layer>& layer : layers) {
        layer->composite.reset();
    }
}

}  // namespace

// Composes every layer over the background into render within the box of the
// surfaces that changed (the whole photo when a transparent group's opacity
// changed, after rebuilding the working background and shadow map). Layers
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
        composeByPixel(layers, composed, box, *background, shadowMap.get(), excludeMask.get(),
                       *render);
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
        const std::unique_ptr<Image> image = renderLayer(layer, *background, shadowMap.get());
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
                    computeLayer(*slot->image, *layer->mask, layer->uvMap.get(), change.material,
                                 change.clickU, change.clickV, change.angle);
                }
            }
        }

        combineLayers();

        const std::string path = workDirectory + "/" + kRenderFileName;
        {
            ReplacingFile file(path);
            if (file.get() == nullptr || writeJpeg(*render, file.get(), kRenderQuality) != 1 ||
                !file.commit()) {
                return false;
            }
        }

        const bool hasPrevious = historyPosition > 0;
        const bool hasNext = historyPosition < static_cast<int>(history.size());
        std::string text = "<render name=\"" + escapeXmlText(path) + "\" prev=\"" + (hasPrevious ? "yes" : "no") +
                           "\" next=\"" + (hasNext ? "yes" : "no") + "\" >";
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
    } catch (const std::exception&) {
        return false;
    }
}
