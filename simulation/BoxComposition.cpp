// The render's changed box composed with the same rules as composeLayer,
// renderLayer and the steps of combineLayers (SimuRender.cpp), applied to
// each pixel of the box in turn: a pixel's result depends
// only on that pixel of every operand, so the bytes are those of the
// image-wide steps, without their full-frame copies. Used when every operand
// has the room's size and the expected channels (the image-wide steps print
// their size errors otherwise).

#include "simulation/BoxComposition.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "common/OrderedWork.h"
#include "simulation/PixelBlend.h"
#include "simulation/ShadingField.h"

namespace box_composition {

bool sized(const Image* image, unsigned width, unsigned height, unsigned depth) {
    return image != nullptr && image->getWidth() == width && image->getHeight() == height &&
           image->getDepth() == depth;
}

namespace {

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

// Rows minY..maxY, columns minX..maxX (inside the picture) of the render,
// on this thread:
// every surface's pixel shaded, over the background unless transparent,
// accumulated through its mask; that over the background; the excluded part
// restored from the background.
void composeRows(const std::vector<SurfacePixels>& surfaces, const Image& background,
                 const Image* shadow, const float* field, const Image* excludeMask, Image& render,
                 unsigned minX, unsigned maxX, unsigned minY, unsigned maxY) {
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
                if (field != nullptr) {
                    pixel = shading_field::shade(pixel, field + p * shading_field::kChannels);
                } else if (shadow != nullptr) {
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

// The same, the rows shared out in runs over the cores: every row reads
// only the operands and writes only its own row of the render.
void composeBox(const std::vector<SurfacePixels>& surfaces, const Image& background,
                const Image* shadow, const float* field, const Image* excludeMask, Image& render,
                unsigned minX, unsigned maxX, unsigned minY, unsigned maxY) {
    constexpr unsigned kRowsWorthAThread = 64;
    const unsigned rows = maxY - minY + 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned runs = std::min(cores, rows / kRowsWorthAThread + 1);
    const unsigned share = (rows + runs - 1) / runs;
    OrderedWork<bool> work(runs, [&](std::size_t run) {
        const unsigned first = minY + static_cast<unsigned>(run) * share;
        composeRows(surfaces, background, shadow, field, excludeMask, render, minX, maxX, first,
                    std::min(maxY, first + share - 1));
        return true;
    });
    for (std::size_t run = 0; run < runs; ++run) {
        work.take(run);
    }
}

}  // namespace

void composeByPixel(const std::vector<std::unique_ptr<Layer>>& layers,
                    const std::vector<char>& composed, const ChangedBox& box,
                    const Image& background, const Image* shadowMap,
                    const std::vector<float>* field, const Image* excludeMask, Image& render) {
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
        const float* gains =
            field != nullptr && field->size() == static_cast<std::size_t>(width) * height * shading_field::kChannels
                ? field->data()
                : nullptr;
        composeBox(surfaces, background, shadow, gains, excludeMask, render, box.minX, maxX,
                   box.minY, maxY);
    }
    for (const std::unique_ptr<Layer>& layer : layers) {
        layer->composite.reset();
    }
}

}  // namespace box_composition
