// The layer rows eight pixels at a time, one per AVX2 lane (no jitter), on
// processors that have AVX2 but not AVX-512; chosen at run time
// (ProcessorPath.h).
//
// Every lane performs exactly the scalar operations of computeRowBySubsample
// in the same order (IEEE single precision, nothing fused: the target adds
// no FMA and the build forbids contraction). Only the functions below are
// compiled for AVX2, so nothing of it leaks into code that other processors
// run. Lane masks are vectors of all-ones or all-zeros lanes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simulation/LayerRows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Everything from here on is compiled for AVX2; the headers above are not.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define ROOMTINT_AVX2_INLINE inline __attribute__((always_inline))

namespace layer_rows {

namespace {

constexpr unsigned kEight = 8;
constexpr int kAllLanes = 0xff;

ROOMTINT_AVX2_INLINE __m256 asFloats(__m256i x) {
    return _mm256_castsi256_ps(x);
}

ROOMTINT_AVX2_INLINE __m256i asWords(__m256 x) {
    return _mm256_castps_si256(x);
}

ROOMTINT_AVX2_INLINE int laneBits(__m256i mask) {
    return _mm256_movemask_ps(asFloats(mask));
}

ROOMTINT_AVX2_INLINE __m256 absolute(__m256 x) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
}

// Lanes of x, plus one where `where` is set.
ROOMTINT_AVX2_INLINE __m256 addOneWhere(__m256 x, __m256 where) {
    return _mm256_blendv_ps(x, _mm256_add_ps(x, _mm256_set1_ps(1.0f)), where);
}

// The even and the odd 32-bit elements of low then high, each in order.
ROOMTINT_AVX2_INLINE void deinterleave(__m256 low, __m256 high, __m256& even, __m256& odd) {
    // Within each 128-bit half: low's pair then high's pair; the 64-bit
    // permutation puts the halves in order.
    const __m256 evenMixed = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 oddMixed = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    even = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(evenMixed), _MM_SHUFFLE(3, 1, 2, 0)));
    odd = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(oddMixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

// ---- the texture-coordinate map ----

// The (u, v) pairs of eight map columns of one map row. Columns that run by
// ones are two loads and a deinterleave; others are gathered.
ROOMTINT_AVX2_INLINE void readPairs(const float* row, const int32_t* columns, bool consecutive,
                                    __m256& u, __m256& v) {
    if (consecutive) {
        const float* first = row + 2 * static_cast<std::size_t>(columns[0]);
        deinterleave(_mm256_loadu_ps(first), _mm256_loadu_ps(first + kEight), u, v);
        return;
    }
    const __m256i uIndex =
        _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns)), 1);
    u = _mm256_i32gather_ps(row, uIndex, 4);
    v = _mm256_i32gather_ps(row, _mm256_add_epi32(uIndex, _mm256_set1_epi32(1)), 4);
}

ROOMTINT_AVX2_INLINE void joinAcrossSeam(__m256& a, __m256& b) {
    const __m256 apart =
        _mm256_cmp_ps(absolute(_mm256_sub_ps(b, a)), _mm256_set1_ps(0.5f), _CMP_GT_OQ);
    const __m256 aSmaller = _mm256_cmp_ps(a, b, _CMP_LT_OQ);
    const __m256 raiseA = _mm256_and_ps(apart, aSmaller);
    const __m256 raiseB = _mm256_andnot_ps(aSmaller, apart);
    a = addOneWhere(a, raiseA);
    b = addOneWhere(b, raiseB);
}

// One map component at eight subsamples, joined across the seam and
// interpolated; corners within 0.5 of each other need no joining (see the
// four-lane rows).
ROOMTINT_AVX2_INLINE __m256 interpolate(__m256 p00, __m256 p10, __m256 p01, __m256 p11, __m256 tx,
                                        __m256 ty) {
    const __m256 spread =
        _mm256_sub_ps(_mm256_max_ps(_mm256_max_ps(p00, p10), _mm256_max_ps(p01, p11)),
                      _mm256_min_ps(_mm256_min_ps(p00, p10), _mm256_min_ps(p01, p11)));
    const __m256 numbers =
        _mm256_and_ps(_mm256_cmp_ps(p00, p10, _CMP_ORD_Q), _mm256_cmp_ps(p01, p11, _CMP_ORD_Q));
    const __m256 close = _mm256_cmp_ps(spread, _mm256_set1_ps(0.5f), _CMP_LE_OQ);
    if (_mm256_movemask_ps(_mm256_and_ps(numbers, close)) != kAllLanes) {
        joinAcrossSeam(p00, p10);
        joinAcrossSeam(p01, p11);
        joinAcrossSeam(p00, p01);
        joinAcrossSeam(p10, p11);
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sx = _mm256_sub_ps(one, tx);
    const __m256 sy = _mm256_sub_ps(one, ty);
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(p00, sx), _mm256_mul_ps(p10, tx));
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(p01, sx), _mm256_mul_ps(p11, tx));
    return _mm256_add_ps(_mm256_mul_ps(sy, top), _mm256_mul_ps(ty, bottom));
}

// ---- the texture ----

ROOMTINT_AVX2_INLINE __m256 truncated(__m256 x) {
    return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
}

ROOMTINT_AVX2_INLINE __m256 wrappedFraction(__m256 x, __m256 whole) {
    const __m256 fraction = _mm256_sub_ps(x, whole);
    return addOneWhere(fraction, _mm256_cmp_ps(fraction, _mm256_setzero_ps(), _CMP_LT_OQ));
}

// Tile positions of eight texture coordinates, as locate computes them;
// `regular` marks the lanes whose tile steps lie below 2^23 in size, where
// the truncating conversions are exact.
struct Spots {
    __m256i ix;
    __m256i iy;
    __m256 ax;
    __m256 ay;
    __m256i regular;
};

ROOMTINT_AVX2_INLINE Spots locateLanes(const texture_sampling::Tile& tile, __m256 u, __m256 v) {
    const __m256 allIntegral = _mm256_set1_ps(texture_sampling::kAllIntegral);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 tu = _mm256_div_ps(u, _mm256_set1_ps(tile.fourDimX));
    const __m256 wholeU = truncated(tu);
    const __m256 floorU = _mm256_blendv_ps(wholeU, _mm256_sub_ps(wholeU, one),
                                           _mm256_cmp_ps(tu, wholeU, _CMP_LT_OQ));
    const __m256 tv = _mm256_sub_ps(_mm256_div_ps(v, _mm256_set1_ps(tile.fourDimY)),
                                    _mm256_mul_ps(floorU, _mm256_set1_ps(tile.offsetV)));
    const __m256 wholeV = truncated(tv);
    const __m256 fu = wrappedFraction(tu, wholeU);
    const __m256 fv = wrappedFraction(tv, wholeV);
    __m256 x = _mm256_mul_ps(fu, _mm256_set1_ps(static_cast<float>(tile.width - 1)));
    __m256 y = _mm256_mul_ps(fv, _mm256_set1_ps(static_cast<float>(tile.height - 1)));
    const __m256 zero = _mm256_setzero_ps();
    x = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), x);  // not a number: 0
    y = _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), y);
    Spots spots;
    spots.ix = _mm256_cvttps_epi32(x);
    spots.iy = _mm256_cvttps_epi32(y);
    spots.ax = _mm256_sub_ps(x, _mm256_cvtepi32_ps(spots.ix));
    spots.ay = _mm256_sub_ps(y, _mm256_cvtepi32_ps(spots.iy));
    spots.regular = asWords(_mm256_and_ps(_mm256_cmp_ps(absolute(tu), allIntegral, _CMP_LT_OQ),
                                          _mm256_cmp_ps(absolute(tv), allIntegral, _CMP_LT_OQ)));
    return spots;
}

// Channel c of eight pixel words, as floats.
ROOMTINT_AVX2_INLINE __m256 channel(__m256i words, unsigned c) {
    const __m256i shifted = _mm256_srl_epi32(words, _mm_cvtsi32_si128(static_cast<int>(8 * c)));
    return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xff)));
}

// The channel sums of the pixels' subsamples so far, and how many landed.
struct PixelSums {
    __m256i channels[4];
    __m256i count;
    // Lanes whose tile position needs locate itself add here, lane by lane.
    alignas(32) int32_t slow[4][kEight];
    bool anySlow;
};

// The four 64-bit pixel pairs at the offsets (in pixels) of `at`, for the
// lanes of `lanes` (4 x 32-bit, all-ones or zero), 0 elsewhere.
ROOMTINT_AVX2_INLINE __m256i gatherQuarter(const void* pixels, __m128i at, __m128i lanes) {
    return _mm256_mask_i32gather_epi64(_mm256_setzero_si256(),
                                       reinterpret_cast<const long long*>(pixels), at,
                                       _mm256_cvtepi32_epi64(lanes), 4);
}

// The pixel words at eight offsets (in pixels) and those just after them,
// for the `lanes` only (0 elsewhere).
ROOMTINT_AVX2_INLINE void readPixelPairs(const void* pixels, __m256i at, __m256i lanes,
                                         __m256i& first, __m256i& second) {
    const __m256i low = gatherQuarter(pixels, _mm256_castsi256_si128(at),
                                      _mm256_castsi256_si128(lanes));
    const __m256i high = gatherQuarter(pixels, _mm256_extracti128_si256(at, 1),
                                       _mm256_extracti128_si256(lanes, 1));
    __m256 even;
    __m256 odd;
    deinterleave(asFloats(low), asFloats(high), even, odd);
    first = asWords(even);
    second = asWords(odd);
}

// The pixel words at eight offsets, for the `lanes` only, `otherwise` elsewhere.
ROOMTINT_AVX2_INLINE __m256i gatherWords(const void* pixels, __m256i at, __m256i lanes,
                                         __m256i otherwise) {
    return _mm256_mask_i32gather_epi32(otherwise, reinterpret_cast<const int*>(pixels), at, lanes,
                                       4);
}

// Adds the texels at eight tile spots to the sums of the `lanes` pixels, per
// channel: top = trunc((1 - ax) p00 + ax p10), bottom = trunc(ax p11 +
// (1 - ax) p01), texel = trunc(ay bottom + (1 - ay) top). Channels the
// texture lacks are added as 255 when the pixel is finished. In the lanes
// given, ix and iy lie within the tile, so signed comparisons serve.
template <unsigned Depth>
ROOMTINT_AVX2_INLINE void addTexels(const texture_sampling::Tile& tile, const Spots& spots,
                                    __m256i lanes, PixelSums& sums) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i width = _mm256_set1_epi32(static_cast<int>(tile.width));
    const __m256i hasRight = _mm256_cmpgt_epi32(width, _mm256_add_epi32(spots.ix, one));
    const __m256i hasBelow = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(tile.height)),
                                                _mm256_add_epi32(spots.iy, one));
    const __m256i at00 = _mm256_add_epi32(_mm256_mullo_epi32(spots.iy, width), spots.ix);
    // A pixel and its right neighbour are one 64-bit read: the top pair where
    // there is a right neighbour, the bottom pair where there is one below
    // too. The pixels at the last column or row (few) are read one by one.
    const __m256i right = _mm256_and_si256(lanes, hasRight);
    const __m256i square = _mm256_and_si256(right, hasBelow);
    const __m256i at01 = _mm256_add_epi32(at00, _mm256_and_si256(hasBelow, width));
    const void* pixels = tile.pixels;
    __m256i w00;
    __m256i w10;
    __m256i w01;
    __m256i w11;
    readPixelPairs(pixels, at00, right, w00, w10);
    readPixelPairs(pixels, at01, square, w01, w11);
    const __m256i edge = _mm256_andnot_si256(square, lanes);
    if (laneBits(edge) != 0) {
        // These lanes lack a right or a lower neighbour, so p11 is p00 and
        // at10 = at00 + 1 where there is a right neighbour.
        const __m256i at10 = _mm256_sub_epi32(at00, hasRight);
        w00 = gatherWords(pixels, at00, edge, w00);
        w10 = gatherWords(pixels, at10, edge, w10);
        w01 = gatherWords(pixels, at01, edge, w01);
        w11 = _mm256_blendv_epi8(w11, w00, edge);
    }
    const __m256 ax = spots.ax;
    const __m256 ay = spots.ay;
    const __m256 bx = _mm256_sub_ps(_mm256_set1_ps(1.0f), ax);
    const __m256 by = _mm256_sub_ps(_mm256_set1_ps(1.0f), ay);
    for (unsigned c = 0; c < Depth; ++c) {
        const __m256 p00 = channel(w00, c);
        const __m256 p10 = channel(w10, c);
        const __m256 p01 = channel(w01, c);
        const __m256 p11 = channel(w11, c);
        const __m256i top =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(bx, p00), _mm256_mul_ps(ax, p10)));
        const __m256i bottom =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(ax, p11), _mm256_mul_ps(bx, p01)));
        const __m256i texel =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(ay, _mm256_cvtepi32_ps(bottom)),
                                              _mm256_mul_ps(by, _mm256_cvtepi32_ps(top))));
        sums.channels[c] = _mm256_add_epi32(sums.channels[c], _mm256_and_si256(texel, lanes));
    }
}

// Lanes whose texture position is out of the exact fast range go through
// locate, one at a time.
template <unsigned Depth>
void addSlowTexels(const texture_sampling::Tile& tile, __m256 u, __m256 v, int lanes,
                   PixelSums& sums) {
    alignas(32) float textureU[kEight];
    alignas(32) float textureV[kEight];
    _mm256_store_ps(textureU, u);
    _mm256_store_ps(textureV, v);
    if (!sums.anySlow) {
        std::fill(&sums.slow[0][0], &sums.slow[0][0] + 4 * kEight, 0);
        sums.anySlow = true;
    }
    auto remaining = static_cast<unsigned>(lanes);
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
ROOMTINT_AVX2_INLINE void finishPixels(const LayerJob& job, PixelSums& sums, __m256i on,
                                       uint8_t* target) {
    const __m256i full = _mm256_set1_epi32(255);
    for (unsigned c = 0; c < 4; ++c) {
        if (c >= Depth) {
            sums.channels[c] = _mm256_mullo_epi32(sums.count, full);
        } else if (sums.anySlow) {
            sums.channels[c] = _mm256_add_epi32(
                sums.channels[c], _mm256_load_si256(reinterpret_cast<const __m256i*>(sums.slow[c])));
        }
    }
    const __m256i landed = _mm256_cmpgt_epi32(sums.count, _mm256_setzero_si256());
    const __m256 n = _mm256_cvtepi32_ps(sums.count);
    __m256i pixels = _mm256_setzero_si256();
    for (unsigned c = 0; c < 4; ++c) {
        const __m256 divisor = c < 3 ? n : _mm256_set1_ps(static_cast<float>(kSubsamples));
        const __m256i value = _mm256_and_si256(
            landed,
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sums.channels[c]), divisor)));
        pixels = _mm256_or_si256(
            pixels, _mm256_sll_epi32(value, _mm_cvtsi32_si128(static_cast<int>(8 * c))));
    }
    _mm256_maskstore_epi32(reinterpret_cast<int*>(target), on, pixels);
    if (job.ramp != nullptr) {
        auto remaining = static_cast<unsigned>(laneBits(on));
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

// The lanes of the first `count` (at most 8) mask bytes that are not 0.
ROOMTINT_AVX2_INLINE __m256i maskLanes(const uint8_t* mask, unsigned count) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, mask, count);
    const __m256i values = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)));
    return _mm256_xor_si256(_mm256_cmpeq_epi32(values, _mm256_setzero_si256()),
                            _mm256_set1_epi32(-1));
}

}  // namespace

template <unsigned Depth>
void computeRowInAvx2Lanes(const LayerJob& job, unsigned r) {
    const MapView& map = job.map;
    const unsigned y = static_cast<unsigned>(map.originY) + r;
    const uint8_t* maskRow = job.mask + static_cast<std::size_t>(y) * job.maskWidth;
    uint8_t* targetRow = job.target + static_cast<std::size_t>(y) * job.maskWidth * 4;
    const __m256 clickU = _mm256_set1_ps(job.clickU);
    const __m256 clickV = _mm256_set1_ps(job.clickV);
    const __m256 cosAngle = _mm256_set1_ps(job.cosAngle);
    const __m256 sinAngle = _mm256_set1_ps(job.sinAngle);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 fourDimX = _mm256_set1_ps(job.tile.fourDimX);
    const __m256 fourDimY = _mm256_set1_ps(job.tile.fourDimY);
    const __m256 twoDimX = _mm256_set1_ps(job.twoDimX);
    const __m256 twoDimY = _mm256_set1_ps(job.twoDimY);
    const __m256i countOne = _mm256_set1_epi32(1);

    for (unsigned i = 0; i < map.width; i += kEight) {
        const unsigned x = static_cast<unsigned>(map.originX) + i;
        const unsigned count = std::min(kEight, map.width - i);
        const __m256i on = maskLanes(maskRow + x, count);
        if (laneBits(on) == 0) {
            continue;
        }
        PixelSums sums;
        for (__m256i& sum : sums.channels) {
            sum = _mm256_setzero_si256();
        }
        sums.count = _mm256_setzero_si256();
        sums.anySlow = false;

        for (int k = -1; k <= 1; ++k) {
            const ColumnSpots& columns = job.columnSpots[k + 1];
            const __m256i columnsOn = _mm256_and_si256(
                on, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.valid.data() + i)));
            if (laneBits(columnsOn) == 0) {
                continue;
            }
            const __m256 tx = _mm256_loadu_ps(columns.t.data() + i);
            const int32_t* i0 = columns.i0.data() + i;
            const int32_t* i1 = columns.i1.data() + i;
            const bool consecutive = columns.consecutive[i / kWidestLanes] != 0;
            for (int l = -1; l <= 1; ++l) {
                const AxisSpot& ys = job.rowSpots[r * 3 + static_cast<unsigned>(l + 1)];
                if (!ys.valid) {
                    continue;
                }
                const float* row0 = map.values + static_cast<std::size_t>(ys.i0) * map.width * 2;
                const float* row1 = map.values + static_cast<std::size_t>(ys.i1) * map.width * 2;
                __m256 p00u, p00v, p10u, p10v, p01u, p01v, p11u, p11v;
                readPairs(row0, i0, consecutive, p00u, p00v);
                readPairs(row0, i1, consecutive, p10u, p10v);
                readPairs(row1, i0, consecutive, p01u, p01v);
                readPairs(row1, i1, consecutive, p11u, p11v);
                const __m256 ty = _mm256_set1_ps(ys.t);
                const __m256 mapU = interpolate(p00u, p10u, p01u, p11u, tx, ty);
                const __m256 mapV = interpolate(p00v, p10v, p01v, p11v, tx, ty);

                // placeOnTexture, lane by lane.
                const __m256 du = _mm256_sub_ps(mapU, clickU);
                const __m256 dv = _mm256_sub_ps(mapV, clickV);
                __m256 u = _mm256_sub_ps(_mm256_add_ps(clickU, _mm256_mul_ps(du, cosAngle)),
                                         _mm256_mul_ps(dv, sinAngle));
                __m256 v = _mm256_add_ps(_mm256_add_ps(clickV, _mm256_mul_ps(dv, cosAngle)),
                                         _mm256_mul_ps(du, sinAngle));
                __m256 valid = asFloats(columnsOn);
                if (!job.repeatU) {
                    u = _mm256_add_ps(_mm256_sub_ps(u, clickU), twoDimX);
                    valid = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ),
                                                               _mm256_cmp_ps(u, fourDimX, _CMP_LT_OQ)));
                }
                if (!job.repeatV) {
                    v = _mm256_add_ps(_mm256_sub_ps(v, clickV), twoDimY);
                    valid = _mm256_and_ps(valid, _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ),
                                                               _mm256_cmp_ps(v, fourDimY, _CMP_LT_OQ)));
                }
                const int validBits = _mm256_movemask_ps(valid);
                if (validBits == 0) {
                    continue;
                }
                // The texture is read at the negated coordinates.
                u = _mm256_xor_ps(u, signBit);
                v = _mm256_xor_ps(v, signBit);
                const Spots spots = locateLanes(job.tile, u, v);
                const __m256i fast = _mm256_and_si256(asWords(valid), spots.regular);
                const int fastBits = laneBits(fast);
                if (fastBits != 0) {
                    addTexels<Depth>(job.tile, spots, fast, sums);
                }
                if (fastBits != validBits) {
                    addSlowTexels<Depth>(job.tile, u, v, validBits & ~fastBits, sums);
                }
                sums.count =
                    _mm256_add_epi32(sums.count, _mm256_and_si256(asWords(valid), countOne));
            }
        }
        finishPixels<Depth>(job, sums, on, targetRow + static_cast<std::size_t>(x) * 4);
    }
}

template void computeRowInAvx2Lanes<1>(const LayerJob&, unsigned);
template void computeRowInAvx2Lanes<2>(const LayerJob&, unsigned);
template void computeRowInAvx2Lanes<3>(const LayerJob&, unsigned);
template void computeRowInAvx2Lanes<4>(const LayerJob&, unsigned);

}  // namespace layer_rows

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
