#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/GridSampling.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reading a texture picture at a texture coordinate, inlined so that the
// per-subsample loop of the layer computation pays no call for it.
// Texture::sampleAt and Texture::mapToLayer both go through readLanes, so the
// two can never disagree. All arithmetic is single precision, in the order of
// the tiling rule. The four channels are computed side by side in SSE lanes:
// each lane performs exactly the scalar float operations (IEEE single, no
// fused operations), so the bytes are those of the channel-by-channel rule.

namespace texture_sampling {

constexpr float kAllIntegral = 8388608.0f;  // 2^23: every float at or above is a whole number

// Truncation toward zero, floor and fractional part; they give the values of
// std::trunc, std::floor and std::modf (a zero may come out with the other
// sign, which no later step can tell apart). NaN and infinities take the
// library path.
ROOMTINT_HOT_INLINE float floorExact(float x) {
    if (std::fabs(x) < kAllIntegral) {
        const float t = static_cast<float>(static_cast<int32_t>(x));
        return x < t ? t - 1.0f : t;
    }
    return std::floor(x);
}

ROOMTINT_HOT_INLINE float fractionExact(float x) {
    if (std::fabs(x) < kAllIntegral) {
        return x - static_cast<float>(static_cast<int32_t>(x));
    }
    float whole = 0.0f;
    return std::modf(x, &whole);
}

// What one tile read needs of a texture, worked out once per texture.
// The pixels are `stride` bytes apart; the first `depth` of them are the
// picture's channels (a layer pads its texture to stride 4 once, so that
// every pixel is one 32-bit load).
struct Tile {
    const uint8_t* pixels;
    unsigned width;
    unsigned height;
    unsigned depth;   // 1 to 4
    unsigned stride;  // depth, or 4 for a padded copy
    float fourDimX;   // 4 * dimX: the tile's extent along u
    float fourDimY;
    float offsetV;
};

// The four pixels around a tile position and the weights between them.
struct TileSpot {
    const uint8_t* p00;
    const uint8_t* p10;
    const uint8_t* p01;
    const uint8_t* p11;
    float ax;
    float ay;
};

// The four pixels around integer tile position (ix, iy) with the weights
// (ax, ay) between them; neighbours past the last column or row are the
// pixel itself, so nothing is read across the tile seam.
ROOMTINT_HOT_INLINE TileSpot spotAt(const Tile& tile, unsigned ix, unsigned iy, float ax,
                                    float ay) {
    const bool hasRight = ix + 1 < tile.width;
    const bool hasBelow = iy + 1 < tile.height;
    const unsigned stride = tile.stride;
    TileSpot spot;
    spot.p00 = tile.pixels + (static_cast<std::size_t>(iy) * tile.width + ix) * stride;
    spot.p10 = hasRight ? spot.p00 + stride : spot.p00;
    spot.p01 = hasBelow ? spot.p00 + static_cast<std::size_t>(tile.width) * stride : spot.p00;
    spot.p11 = hasRight && hasBelow ? spot.p01 + stride : spot.p00;
    spot.ax = ax;
    spot.ay = ay;
    return spot;
}

// The tile position of texture coordinate (u, v): the fractional part of
// (u / 4dimX, v / 4dimY - floor(u / 4dimX) * offsetV) scaled to the picture.
// A coordinate that is not a number (a descriptor with a zero extent gives
// one) reads the first pixel.
ROOMTINT_HOT_INLINE TileSpot locate(const Tile& tile, float u, float v) {
    const float tu = u / tile.fourDimX;
    const float tv = v / tile.fourDimY - floorExact(tu) * tile.offsetV;
    float fu = fractionExact(tu);
    if (fu < 0.0f) {
        fu += 1.0f;
    }
    float fv = fractionExact(tv);
    if (fv < 0.0f) {
        fv += 1.0f;
    }
    float x = fu * static_cast<float>(tile.width - 1);
    float y = fv * static_cast<float>(tile.height - 1);
    if (!(x >= 0.0f)) {
        x = 0.0f;
    }
    if (!(y >= 0.0f)) {
        y = 0.0f;
    }
    const unsigned ix = static_cast<unsigned>(x);
    const unsigned iy = static_cast<unsigned>(y);
    return spotAt(tile, ix, iy, x - static_cast<float>(ix), y - static_cast<float>(iy));
}

// The pixel's bytes, channel c in byte c (the SSE path runs on
// little-endian machines only); bytes beyond Stride are 0.
template <unsigned Stride>
ROOMTINT_HOT_INLINE uint32_t pixelWord(const uint8_t* p) {
    uint32_t word = 0;
    if constexpr (Stride == 4) {
        std::memcpy(&word, p, 4);
        return word;
    }
    for (unsigned c = 0; c < Stride; ++c) {
        word |= static_cast<uint32_t>(p[c]) << (8 * c);
    }
    return word;
}

#if defined(__SSE2__)

// Four channel values as 32-bit lanes.
using Lanes = __m128i;

inline Lanes zeroLanes() {
    return _mm_setzero_si128();
}
inline Lanes addLanes(Lanes a, Lanes b) {
    return _mm_add_epi32(a, b);
}
inline void storeLanes(Lanes lanes, int32_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lanes);
}

ROOMTINT_HOT_INLINE __m128 wordToFloats(uint32_t word) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = _mm_cvtsi32_si128(static_cast<int>(word));
    lanes = _mm_unpacklo_epi8(lanes, zero);
    lanes = _mm_unpacklo_epi16(lanes, zero);
    return _mm_cvtepi32_ps(lanes);
}

// The texel of a tile spot, one lane per channel; lanes from Depth on hold
// 255. Per channel: top = trunc((1 - ax) p00 + ax p10), bottom = trunc(ax p11
// + (1 - ax) p01), out = trunc(ay bottom + (1 - ay) top); top and bottom lie
// in 0..255, so keeping them as bytes changes nothing.
template <unsigned Depth, unsigned Stride = Depth>
ROOMTINT_HOT_INLINE Lanes blendSpot(const TileSpot& spot) {
    const __m128 p00 = wordToFloats(pixelWord<Stride>(spot.p00));
    const __m128 p10 = wordToFloats(pixelWord<Stride>(spot.p10));
    const __m128 p01 = wordToFloats(pixelWord<Stride>(spot.p01));
    const __m128 p11 = wordToFloats(pixelWord<Stride>(spot.p11));
    const __m128 ax = _mm_set1_ps(spot.ax);
    const __m128 bx = _mm_set1_ps(1.0f - spot.ax);
    const __m128 ay = _mm_set1_ps(spot.ay);
    const __m128 by = _mm_set1_ps(1.0f - spot.ay);
    const __m128i top = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(bx, p00), _mm_mul_ps(ax, p10)));
    const __m128i bottom = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(ax, p11), _mm_mul_ps(bx, p01)));
    const __m128i out = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(ay, _mm_cvtepi32_ps(bottom)), _mm_mul_ps(by, _mm_cvtepi32_ps(top))));
    if constexpr (Depth == 4) {
        return out;
    } else {
        // Lanes that are no channel of the picture read 255 exactly.
        const __m128i channels = _mm_setr_epi32(0 < Depth ? -1 : 0, 1 < Depth ? -1 : 0,
                                                2 < Depth ? -1 : 0, 3 < Depth ? -1 : 0);
        return _mm_or_si128(_mm_and_si128(channels, out),
                            _mm_andnot_si128(channels, _mm_set1_epi32(255)));
    }
}

#else

struct Lanes {
    int32_t v[4];
};

inline Lanes zeroLanes() {
    return Lanes{{0, 0, 0, 0}};
}
inline Lanes addLanes(Lanes a, Lanes b) {
    for (int c = 0; c < 4; ++c) {
        a.v[c] += b.v[c];
    }
    return a;
}
inline void storeLanes(Lanes lanes, int32_t* out) {
    std::memcpy(out, lanes.v, sizeof lanes.v);
}

template <unsigned Depth, unsigned Stride = Depth>
ROOMTINT_HOT_INLINE Lanes blendSpot(const TileSpot& spot) {
    const float bx = 1.0f - spot.ax;
    const float by = 1.0f - spot.ay;
    Lanes out{{255, 255, 255, 255}};
    for (unsigned c = 0; c < Depth; ++c) {
        const int top = static_cast<int>(bx * static_cast<float>(spot.p00[c]) +
                                         spot.ax * static_cast<float>(spot.p10[c]));
        const int bottom = static_cast<int>(spot.ax * static_cast<float>(spot.p11[c]) +
                                            bx * static_cast<float>(spot.p01[c]));
        out.v[c] =
            static_cast<int>(spot.ay * static_cast<float>(bottom) + by * static_cast<float>(top));
    }
    return out;
}

#endif

// The texel at texture coordinate (u, v), one lane per channel.
template <unsigned Depth, unsigned Stride = Depth>
ROOMTINT_HOT_INLINE Lanes readLanes(const Tile& tile, float u, float v) {
    return blendSpot<Depth, Stride>(locate(tile, u, v));
}

// Writes the texture's depth bytes for texture coordinate (u, v); the
// pixels are depth bytes apart.
inline void readTile(const Tile& tile, float u, float v, uint8_t* out) {
    Lanes lanes = zeroLanes();
    switch (tile.depth) {
        case 1:
            lanes = readLanes<1>(tile, u, v);
            break;
        case 2:
            lanes = readLanes<2>(tile, u, v);
            break;
        case 3:
            lanes = readLanes<3>(tile, u, v);
            break;
        default:
            lanes = readLanes<4>(tile, u, v);
            break;
    }
    int32_t channels[4];
    storeLanes(lanes, channels);
    for (unsigned c = 0; c < tile.depth && c < 4; ++c) {
        out[c] = static_cast<uint8_t>(channels[c]);
    }
}

}  // namespace texture_sampling
