// The layer rows sixteen pixels at a time, one per AVX-512 lane (no jitter),
// on processors that have AVX-512; chosen at run time (ProcessorPath.h).
//
// Every lane performs exactly the scalar operations of computeRowBySubsample
// in the same order (IEEE single precision, nothing fused: the target adds
// no FMA and the build forbids contraction). Only the functions below are
// compiled for AVX-512, so nothing of it leaks into code that other
// processors run.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "simulation/LayerRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Everything from here on is compiled for AVX-512; the headers above are not.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#endif
// GCC 12's AVX-512 intrinsics pass a self-initialised placeholder operand,
// which its own flow analysis then reports; nothing here reads one.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ROOMTINT_WIDE_INLINE inline __attribute__((always_inline))

namespace layer_rows {

namespace {

constexpr unsigned kWide = 16;

// ---- the texture-coordinate map ----

// The (u, v) pairs of sixteen map columns of one map row. Columns that run
// by ones are two loads and two shuffles; others are gathered.
ROOMTINT_WIDE_INLINE void readPairs(const float* row, const int32_t* columns, bool consecutive,
                                    __m512& u, __m512& v) {
    if (consecutive) {
        const float* first = row + 2 * static_cast<std::size_t>(columns[0]);
        const __m512 low = _mm512_loadu_ps(first);
        const __m512 high = _mm512_loadu_ps(first + kWide);
        const __m512i even =
            _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
        u = _mm512_permutex2var_ps(low, even, high);
        v = _mm512_permutex2var_ps(low, odd, high);
        return;
    }
    const __m512i uIndex = _mm512_slli_epi32(_mm512_loadu_si512(columns), 1);
    u = _mm512_i32gather_ps(uIndex, row, 4);
    v = _mm512_i32gather_ps(_mm512_add_epi32(uIndex, _mm512_set1_epi32(1)), row, 4);
}

ROOMTINT_WIDE_INLINE void joinAcrossSeam(__m512& a, __m512& b) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __mmask16 apart =
        _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(b, a)), _mm512_set1_ps(0.5f), _CMP_GT_OQ);
    const __mmask16 aSmaller = _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ);
    a = _mm512_mask_add_ps(a, apart & aSmaller, a, one);
    b = _mm512_mask_add_ps(b, apart & static_cast<__mmask16>(~aSmaller), b, one);
}

// One map component at sixteen subsamples, joined across the seam and
// interpolated; corners within 0.5 of each other need no joining (see the
// four-lane rows).
ROOMTINT_WIDE_INLINE __m512 interpolate(__m512 p00, __m512 p10, __m512 p01, __m512 p11, __m512 tx,
                                        __m512 ty) {
    const __m512 spread =
        _mm512_sub_ps(_mm512_max_ps(_mm512_max_ps(p00, p10), _mm512_max_ps(p01, p11)),
                      _mm512_min_ps(_mm512_min_ps(p00, p10), _mm512_min_ps(p01, p11)));
    const __mmask16 numbers =
        _mm512_cmp_ps_mask(p00, p10, _CMP_ORD_Q) & _mm512_cmp_ps_mask(p01, p11, _CMP_ORD_Q);
    const __mmask16 close = _mm512_cmp_ps_mask(spread, _mm512_set1_ps(0.5f), _CMP_LE_OQ);
    if ((numbers & close) != 0xffff) {
        joinAcrossSeam(p00, p10);
        joinAcrossSeam(p01, p11);
        joinAcrossSeam(p00, p01);
        joinAcrossSeam(p10, p11);
    }
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 sx = _mm512_sub_ps(one, tx);
    const __m512 sy = _mm512_sub_ps(one, ty);
    const __m512 top = _mm512_add_ps(_mm512_mul_ps(p00, sx), _mm512_mul_ps(p10, tx));
    const __m512 bottom = _mm512_add_ps(_mm512_mul_ps(p01, sx), _mm512_mul_ps(p11, tx));
    return _mm512_add_ps(_mm512_mul_ps(sy, top), _mm512_mul_ps(ty, bottom));
}

// ---- the texture ----

ROOMTINT_WIDE_INLINE __m512 truncated(__m512 x) {
    return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(x));
}

ROOMTINT_WIDE_INLINE __m512 wrappedFraction(__m512 x, __m512 whole) {
    const __m512 fraction = _mm512_sub_ps(x, whole);
    return _mm512_mask_add_ps(fraction,
                              _mm512_cmp_ps_mask(fraction, _mm512_setzero_ps(), _CMP_LT_OQ),
                              fraction, _mm512_set1_ps(1.0f));
}

// Tile positions of sixteen texture coordinates, as locate computes them;
// `regular` marks the lanes whose tile steps lie below 2^23 in size, where
// the truncating conversions are exact.
struct Spots {
    __m512i ix;
    __m512i iy;
    __m512 ax;
    __m512 ay;
    __mmask16 regular;
};

ROOMTINT_WIDE_INLINE Spots locateLanes(const texture_sampling::Tile& tile, __m512 u, __m512 v) {
    const __m512 allIntegral = _mm512_set1_ps(texture_sampling::kAllIntegral);
    const __m512 tu = _mm512_div_ps(u, _mm512_set1_ps(tile.fourDimX));
    const __m512 wholeU = truncated(tu);
    const __m512 floorU = _mm512_mask_sub_ps(wholeU, _mm512_cmp_ps_mask(tu, wholeU, _CMP_LT_OQ),
                                             wholeU, _mm512_set1_ps(1.0f));
    const __m512 tv = _mm512_sub_ps(_mm512_div_ps(v, _mm512_set1_ps(tile.fourDimY)),
                                    _mm512_mul_ps(floorU, _mm512_set1_ps(tile.offsetV)));
    const __m512 wholeV = truncated(tv);
    const __m512 fu = wrappedFraction(tu, wholeU);
    const __m512 fv = wrappedFraction(tv, wholeV);
    __m512 x = _mm512_mul_ps(fu, _mm512_set1_ps(static_cast<float>(tile.width - 1)));
    __m512 y = _mm512_mul_ps(fv, _mm512_set1_ps(static_cast<float>(tile.height - 1)));
    const __m512 zero = _mm512_setzero_ps();
    x = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, zero, _CMP_GE_OQ), x);  // not a number: 0
    y = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(y, zero, _CMP_GE_OQ), y);
    Spots spots;
    spots.ix = _mm512_cvttps_epi32(x);
    spots.iy = _mm512_cvttps_epi32(y);
    spots.ax = _mm512_sub_ps(x, _mm512_cvtepi32_ps(spots.ix));
    spots.ay = _mm512_sub_ps(y, _mm512_cvtepi32_ps(spots.iy));
    spots.regular = _mm512_cmp_ps_mask(_mm512_abs_ps(tu), allIntegral, _CMP_LT_OQ) &
                    _mm512_cmp_ps_mask(_mm512_abs_ps(tv), allIntegral, _CMP_LT_OQ);
    return spots;
}

// Channel c of sixteen pixel words, as floats.
ROOMTINT_WIDE_INLINE __m512 channel(__m512i words, unsigned c) {
    const __m512i shifted = _mm512_srl_epi32(words, _mm_cvtsi32_si128(static_cast<int>(8 * c)));
    return _mm512_cvtepi32_ps(_mm512_and_si512(shifted, _mm512_set1_epi32(0xff)));
}

// The channel sums of the pixels' subsamples so far, and how many landed.
struct PixelSums {
    __m512i channels[4];
    __m512i count;
    // Lanes whose tile position needs locate itself add here, lane by lane.
    alignas(64) int32_t slow[4][kWide];
    bool anySlow;
};

// The pixel words at sixteen offsets (in pixels) and those just after them,
// for the `lanes` only (0 elsewhere).
ROOMTINT_WIDE_INLINE void readPixelPairs(const void* pixels, __m512i at, __mmask16 lanes,
                                         __m512i& first, __m512i& second) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(lanes),
                                                    _mm512_castsi512_si256(at), pixels, 4);
    const __m512i high = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(lanes >> 8),
                                                     _mm512_extracti64x4_epi64(at, 1), pixels, 4);
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    first = _mm512_permutex2var_epi32(low, even, high);
    second = _mm512_permutex2var_epi32(low, _mm512_add_epi32(even, _mm512_set1_epi32(1)), high);
}

// Adds the texels at sixteen tile spots to the sums of the `lanes` pixels,
// per channel: top = trunc((1 - ax) p00 + ax p10), bottom = trunc(ax p11 +
// (1 - ax) p01), texel = trunc(ay bottom + (1 - ay) top). Channels the
// texture lacks are added as 255 when the pixel is finished.
template <unsigned Depth>
ROOMTINT_WIDE_INLINE void addTexels(const texture_sampling::Tile& tile, const Spots& spots,
                                    __mmask16 lanes, PixelSums& sums) {
    const __m512i one = _mm512_set1_epi32(1);
    const __mmask16 hasRight =
        _mm512_cmplt_epu32_mask(_mm512_add_epi32(spots.ix, one), _mm512_set1_epi32(tile.width));
    const __mmask16 hasBelow =
        _mm512_cmplt_epu32_mask(_mm512_add_epi32(spots.iy, one), _mm512_set1_epi32(tile.height));
    const __m512i width = _mm512_set1_epi32(static_cast<int>(tile.width));
    const __m512i at00 = _mm512_add_epi32(_mm512_mullo_epi32(spots.iy, width), spots.ix);
    const __m512i at10 = _mm512_mask_add_epi32(at00, hasRight, at00, one);
    const __m512i at01 = _mm512_mask_add_epi32(at00, hasBelow, at00, width);
    const __m512i at11 = _mm512_mask_add_epi32(at00, hasRight & hasBelow, at01, one);
    const void* pixels = tile.pixels;
    // A pixel and its right neighbour are one 64-bit read: the top pair where
    // there is a right neighbour, the bottom pair where there is one below
    // too. The pixels at the last column or row (few) are read one by one.
    const __mmask16 right = lanes & hasRight;
    const __mmask16 square = right & hasBelow;
    __m512i w00;
    __m512i w10;
    __m512i w01;
    __m512i w11;
    readPixelPairs(pixels, at00, right, w00, w10);
    readPixelPairs(pixels, at01, square, w01, w11);
    if (const __mmask16 edge = lanes & static_cast<__mmask16>(~square)) {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i p00 = _mm512_mask_i32gather_epi32(zero, edge, at00, pixels, 4);
        const __m512i p10 = _mm512_mask_i32gather_epi32(zero, edge, at10, pixels, 4);
        const __m512i p01 = _mm512_mask_i32gather_epi32(zero, edge, at01, pixels, 4);
        const __m512i p11 = _mm512_mask_i32gather_epi32(zero, edge, at11, pixels, 4);
        w00 = _mm512_mask_mov_epi32(w00, edge, p00);
        w10 = _mm512_mask_mov_epi32(w10, edge, p10);
        w01 = _mm512_mask_mov_epi32(w01, edge, p01);
        w11 = _mm512_mask_mov_epi32(w11, edge, p11);
    }
    const __m512 ax = spots.ax;
    const __m512 ay = spots.ay;
    const __m512 bx = _mm512_sub_ps(_mm512_set1_ps(1.0f), ax);
    const __m512 by = _mm512_sub_ps(_mm512_set1_ps(1.0f), ay);
    for (unsigned c = 0; c < Depth; ++c) {
        const __m512 p00 = channel(w00, c);
        const __m512 p10 = channel(w10, c);
        const __m512 p01 = channel(w01, c);
        const __m512 p11 = channel(w11, c);
        const __m512i top =
            _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(bx, p00), _mm512_mul_ps(ax, p10)));
        const __m512i bottom =
            _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(ax, p11), _mm512_mul_ps(bx, p01)));
        const __m512i texel =
            _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(ay, _mm512_cvtepi32_ps(bottom)),
                                              _mm512_mul_ps(by, _mm512_cvtepi32_ps(top))));
        sums.channels[c] = _mm512_mask_add_epi32(sums.channels[c], lanes, sums.channels[c], texel);
    }
}

// Lanes whose texture position is out of the exact fast range go through
// locate, one at a time.
template <unsigned Depth>
void addSlowTexels(const texture_sampling::Tile& tile, __m512 u, __m512 v, __mmask16 lanes,
                   PixelSums& sums) {
    alignas(64) float textureU[kWide];
    alignas(64) float textureV[kWide];
    _mm512_store_ps(textureU, u);
    _mm512_store_ps(textureV, v);
    if (!sums.anySlow) {
        std::fill(&sums.slow[0][0], &sums.slow[0][0] + 4 * kWide, 0);
        sums.anySlow = true;
    }
    unsigned remaining = lanes;
    while (remaining != 0) {
        const unsigned j = static_cast<unsigned>(__builtin_ctz(remaining));
        remaining &= remaining - 1;
        const Lanes texel = texture_sampling::blendSpot<Depth, 4>(
            texture_sampling::locate(tile, textureU[j], textureV[j]));
        int32_t channels[4];
        texture_sampling::storeLanes(texel, channels);
        for (unsigned c = 0; c < Depth; ++c) {
            sums.slow[c][j] += channels[c];
        }
    }
}

// Writes the `on` pixels from their sums (see finishPixel): colours averaged
// over n, alpha over 9, nothing when n is 0; then the colour ramp. Sums are
// at most 9 x 255 and n at most 9, so the float quotient truncates to the
// whole-number quotient exactly.
template <unsigned Depth>
ROOMTINT_WIDE_INLINE void finishPixels(const LayerJob& job, PixelSums& sums, __mmask16 on,
                                       uint8_t* target) {
    const __m512i full = _mm512_set1_epi32(255);
    for (unsigned c = 0; c < 4; ++c) {
        if (c >= Depth) {
            sums.channels[c] = _mm512_mullo_epi32(sums.count, full);
        } else if (sums.anySlow) {
            sums.channels[c] = _mm512_add_epi32(sums.channels[c], _mm512_load_si512(sums.slow[c]));
        }
    }
    const __mmask16 landed = _mm512_cmpgt_epi32_mask(sums.count, _mm512_setzero_si512());
    const __m512 n = _mm512_cvtepi32_ps(sums.count);
    __m512i pixels = _mm512_setzero_si512();
    for (unsigned c = 0; c < 4; ++c) {
        const __m512 divisor = c < 3 ? n : _mm512_set1_ps(static_cast<float>(kSubsamples));
        const __m512i value = _mm512_maskz_cvttps_epi32(
            landed, _mm512_div_ps(_mm512_cvtepi32_ps(sums.channels[c]), divisor));
        pixels = _mm512_or_si512(
            pixels, _mm512_sll_epi32(value, _mm_cvtsi32_si128(static_cast<int>(8 * c))));
    }
    _mm512_mask_storeu_epi32(target, on, pixels);
    if (job.ramp != nullptr) {
        unsigned remaining = on;
        while (remaining != 0) {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(remaining));
            remaining &= remaining - 1;
            uint8_t* pixel = target + 4 * j;
            for (unsigned c = 0; c + 1 < job.rampDepth; ++c) {
                pixel[c] = job.ramp[job.rampDepth * pixel[c]];
            }
        }
    }
}

}  // namespace

template <unsigned Depth>
void computeRowInWideLanes(const LayerJob& job, unsigned r) {
    const MapView& map = job.map;
    const unsigned y = static_cast<unsigned>(map.originY) + r;
    const uint8_t* maskRow = job.mask + static_cast<std::size_t>(y) * job.maskWidth;
    uint8_t* targetRow = job.target + static_cast<std::size_t>(y) * job.maskWidth * 4;
    const __m512 clickU = _mm512_set1_ps(job.clickU);
    const __m512 clickV = _mm512_set1_ps(job.clickV);
    const __m512 cosAngle = _mm512_set1_ps(job.cosAngle);
    const __m512 sinAngle = _mm512_set1_ps(job.sinAngle);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 signBit = _mm512_set1_ps(-0.0f);

    for (unsigned i = 0; i < map.width; i += kWide) {
        const unsigned x = static_cast<unsigned>(map.originX) + i;
        const unsigned count = std::min(kWide, map.width - i);
        const auto inRow = static_cast<__mmask16>((1u << count) - 1);
        const __m128i maskBytes = _mm_maskz_loadu_epi8(inRow, maskRow + x);
        const __mmask16 on = _mm_mask_cmpneq_epi8_mask(inRow, maskBytes, _mm_setzero_si128());
        if (on == 0) {
            continue;
        }
        PixelSums sums;
        for (__m512i& sum : sums.channels) {
            sum = _mm512_setzero_si512();
        }
        sums.count = _mm512_setzero_si512();
        sums.anySlow = false;

        for (int k = -1; k <= 1; ++k) {
            const ColumnSpots& columns = job.columnSpots[k + 1];
            const __mmask16 columnsOn =
                on & _mm512_test_epi32_mask(_mm512_loadu_si512(columns.valid.data() + i),
                                            _mm512_set1_epi32(-1));
            if (columnsOn == 0) {
                continue;
            }
            const __m512 tx = _mm512_loadu_ps(columns.t.data() + i);
            const int32_t* i0 = columns.i0.data() + i;
            const int32_t* i1 = columns.i1.data() + i;
            const bool consecutive = columns.consecutive[i / kWide] != 0;
            for (int l = -1; l <= 1; ++l) {
                const AxisSpot& ys = job.rowSpots[r * 3 + static_cast<unsigned>(l + 1)];
                if (!ys.valid) {
                    continue;
                }
                const float* row0 = map.values + static_cast<std::size_t>(ys.i0) * map.width * 2;
                const float* row1 = map.values + static_cast<std::size_t>(ys.i1) * map.width * 2;
                __m512 p00u, p00v, p10u, p10v, p01u, p01v, p11u, p11v;
                readPairs(row0, i0, consecutive, p00u, p00v);
                readPairs(row0, i1, consecutive, p10u, p10v);
                readPairs(row1, i0, consecutive, p01u, p01v);
                readPairs(row1, i1, consecutive, p11u, p11v);
                const __m512 ty = _mm512_set1_ps(ys.t);
                const __m512 mapU = interpolate(p00u, p10u, p01u, p11u, tx, ty);
                const __m512 mapV = interpolate(p00v, p10v, p01v, p11v, tx, ty);

                // placeOnTexture, lane by lane.
                const __m512 du = _mm512_sub_ps(mapU, clickU);
                const __m512 dv = _mm512_sub_ps(mapV, clickV);
                __m512 u = _mm512_sub_ps(_mm512_add_ps(clickU, _mm512_mul_ps(du, cosAngle)),
                                         _mm512_mul_ps(dv, sinAngle));
                __m512 v = _mm512_add_ps(_mm512_add_ps(clickV, _mm512_mul_ps(dv, cosAngle)),
                                         _mm512_mul_ps(du, sinAngle));
                __mmask16 valid = columnsOn;
                if (!job.repeatU) {
                    u = _mm512_add_ps(_mm512_sub_ps(u, clickU), _mm512_set1_ps(job.twoDimX));
                    valid &= _mm512_cmp_ps_mask(u, zero, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(u, _mm512_set1_ps(job.tile.fourDimX), _CMP_LT_OQ);
                }
                if (!job.repeatV) {
                    v = _mm512_add_ps(_mm512_sub_ps(v, clickV), _mm512_set1_ps(job.twoDimY));
                    valid &= _mm512_cmp_ps_mask(v, zero, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(v, _mm512_set1_ps(job.tile.fourDimY), _CMP_LT_OQ);
                }
                if (valid == 0) {
                    continue;
                }
                // The texture is read at the negated coordinates.
                u = _mm512_xor_ps(u, signBit);
                v = _mm512_xor_ps(v, signBit);
                const Spots spots = locateLanes(job.tile, u, v);
                const __mmask16 fast = valid & spots.regular;
                if (fast != 0) {
                    addTexels<Depth>(job.tile, spots, fast, sums);
                }
                if (fast != valid) {
                    addSlowTexels<Depth>(job.tile, u, v, valid & static_cast<__mmask16>(~fast),
                                         sums);
                }
                sums.count =
                    _mm512_mask_add_epi32(sums.count, valid, sums.count, _mm512_set1_epi32(1));
            }
        }
        finishPixels<Depth>(job, sums, on, targetRow + static_cast<std::size_t>(x) * 4);
    }
}

template void computeRowInWideLanes<1>(const LayerJob&, unsigned);
template void computeRowInWideLanes<2>(const LayerJob&, unsigned);
template void computeRowInWideLanes<3>(const LayerJob&, unsigned);
template void computeRowInWideLanes<4>(const LayerJob&, unsigned);

}  // namespace layer_rows

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
