#pragma once

// The per-pixel compositing rules of the simulation engine, one definition:
// Image's operations (ImageSimulation.cpp) and the render's composition of the
// changed box (SimuRender.cpp) both go through them, so the two can never
// disagree. The last byte of a pixel is its alpha, the others its colour.

#include <cstdint>
#include <cstring>

namespace pixel_blend {

// 1/255 in single precision, as the shadow and tint arithmetic uses it.
constexpr float kInverse255 = 0.003921569f;

// Lays the pixel src over dst through src's alpha e (dst's alpha a):
// e = 0 nothing; e = 255 or a = 0 copy; else the 256/255 mix.
template <typename Depth>
inline void layOver(uint8_t* dst, const uint8_t* src, Depth depth) {
    const unsigned alpha = depth - 1;
    const unsigned e = src[alpha];
    if (e == 0) {
        return;
    }
    const unsigned a = dst[alpha];
    if (e == 255 || a == 0) {
        std::memcpy(dst, src, depth);
        return;
    }
    for (unsigned k = 0; k < alpha; ++k) {
        dst[k] = static_cast<uint8_t>((e * src[k] + (255 - e) * dst[k]) / 256);
    }
    dst[alpha] = static_cast<uint8_t>((255 * e + (255 - e) * a) / 255);
}

// Accumulates src into dst with strength v (1..255) over dst's alpha w.
template <typename Depth>
inline void accumulate(uint8_t* dst, const uint8_t* src, unsigned v, Depth depth) {
    const unsigned alpha = depth - 1;
    const unsigned w = dst[alpha];
    if (w == 0 || v == 255) {
        std::memcpy(dst, src, alpha);
        dst[alpha] = static_cast<uint8_t>(v);
    } else if (v < 255 - w) {
        for (unsigned k = 0; k < alpha; ++k) {
            dst[k] = static_cast<uint8_t>((src[k] * v + dst[k] * w) / (w + v));
        }
        dst[alpha] = static_cast<uint8_t>(w + v);
    } else {
        for (unsigned k = 0; k < alpha; ++k) {
            dst[k] = static_cast<uint8_t>((v * src[k] + (255 - v) * dst[k]) / 256);
        }
        dst[alpha] = 255;
    }
}

// The products the shading takes: int(c * f) for every byte c and every
// strength s, f = s * (1/255) in single precision; worked out once, so that
// shading a pixel is three look-ups in one row.
class ShadeProducts {
public:
    ShadeProducts() {
        for (unsigned s = 0; s < 256; ++s) {
            const float f = static_cast<float>(s) * kInverse255;
            for (unsigned c = 0; c < 256; ++c) {
                products[s][c] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(c) * f));
            }
        }
    }

    const uint8_t* forStrength(unsigned s) const { return products[s]; }

private:
    uint8_t products[256][256];
};

inline const uint8_t* shadeProducts(unsigned strength) {
    static const ShadeProducts table;
    return table.forStrength(strength);
}

// Moves the colour of the RGBA pixel toward the shadow's value s[0] by the
// weight of its strength s[1]: c - int(c * f) + int(s[0] * f).
inline void shade(uint8_t* pixel, const uint8_t* s) {
    const uint8_t* products = shadeProducts(s[1]);
    const int d = products[s[0]];
    for (unsigned k = 0; k < 3; ++k) {
        const int c = pixel[k];
        pixel[k] = static_cast<uint8_t>(c - products[c] + d);
    }
}

// ---- the same rules on RGBA pixels held as one 32-bit word ----
//
// For loops that chain several rules on one pixel: channel k is byte k of the
// word (little-endian order in memory). The common cases (an opaque or empty
// pixel, a first layer) move whole words; the others go through the byte
// rules above, so the results are the same bytes.

inline uint32_t loadWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline uint32_t layOver(uint32_t dst, uint32_t src) {
    const unsigned e = src >> 24;
    if (e == 0) {
        return dst;
    }
    if (e == 255 || (dst >> 24) == 0) {
        return src;
    }
    uint8_t d[4];
    uint8_t s[4];
    std::memcpy(d, &dst, 4);
    std::memcpy(s, &src, 4);
    layOver(d, s, 4u);
    std::memcpy(&dst, d, 4);
    return dst;
}

inline uint32_t accumulate(uint32_t dst, uint32_t src, unsigned v) {
    if ((dst >> 24) == 0 || v == 255) {
        return (src & 0xffffffu) | (v << 24);
    }
    uint8_t d[4];
    uint8_t s[4];
    std::memcpy(d, &dst, 4);
    std::memcpy(s, &src, 4);
    accumulate(d, s, v, 4u);
    std::memcpy(&dst, d, 4);
    return dst;
}

inline uint32_t shade(uint32_t pixel, const uint8_t* s) {
    const uint8_t* products = shadeProducts(s[1]);
    const int d = products[s[0]];
    uint32_t out = pixel & 0xff000000u;
    for (unsigned k = 0; k < 3; ++k) {
        const int c = static_cast<int>((pixel >> (8 * k)) & 0xffu);
        const auto shaded = static_cast<uint8_t>(c - products[c] + d);
        out |= static_cast<uint32_t>(shaded) << (8 * k);
    }
    return out;
}

}  // namespace pixel_blend
