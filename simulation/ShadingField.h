#pragma once

// The natural-light shading field: the light each surface pixel of the photo
// receives, relative to its surface's own colour, in linear light. The photo's
// luminance is smoothed inside each surface by an edge-aware filter (a guided
// filter rolled a few times over its own output) whose window is wider than a
// wallpaper's or a plank's repeat: the old pattern and the photo's noise go,
// the steps of light, soft shadows and gradients stay, and nothing crosses a
// surface's outline. Where the photo's detail stands well above the surface's
// usual pattern and noise (a light's edge on a plain wall) it is kept to the
// pixel. The light's colour comes from the photo's chromaticity averaged over
// a wider window. A material shaded by the field keeps the room's light and
// drops the old surface; a paint of the surface's own colour gives the photo
// back.

#include <cstdint>
#include <vector>

#include "common/Image.h"

namespace shading_field {

// One surface as the field sees it: its mask (1 channel, the photo's size,
// non-zero = inside) and its colour sample point, negative when it has none.
struct SurfaceInput {
    const Image* mask = nullptr;
    int sampleX = -1;
    int sampleY = -1;
};

// Gains per pixel: one for each of red, green and blue, so that the field
// carries the light's colour (a warm lamp beside a cool window) as well as its
// strength.
constexpr unsigned kChannels = 3;

// The field of a photo (3 or 4 channels, its colour first) with its surfaces
// in order, later ones in front of earlier ones, and an optional exclusion
// mask: kChannels gains per pixel, pixel after pixel, row after row, 1
// outside every surface. Every gain is finite and within [kMinGain,
// kMaxGain]. Empty when the photo is empty or of another depth, or a mask is
// not of the photo's size.
std::vector<float> build(const Image& photo, const std::vector<SurfaceInput>& surfaces,
                         const Image* excludeMask);

constexpr float kMinGain = 1.0f / 64.0f;
constexpr float kMaxGain = 16.0f;

// The RGBA pixel (one 32-bit word, channel k in byte k) under the gains
// (kChannels of them): its colour to linear light, each channel times its
// gain, back to sRGB bytes; alpha kept.
uint32_t shade(uint32_t pixel, const float* gains);
// The same with one gain for every channel.
uint32_t shade(uint32_t pixel, float gain);

// shade on every pixel of an RGBA image where the mask is non-zero.
void apply(Image& image, const std::vector<float>& field, const Image& mask);

}  // namespace shading_field
