// The layer rows four pixels at a time, one per SSE lane (no jitter).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "simulation/LayerRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace layer_rows {

// ---- four pixels at a time (no jitter) ----
//
// Without jitter the subsamples of neighbouring pixels are independent and
// fixed, so four pixels of a row go through each subsample together, one per
// SSE lane. Every lane performs exactly the scalar operations above, in the
// same order (IEEE single precision, nothing fused), and lanes whose texture
// position is out of the exact fast range are redone by the scalar code.

ROOMTINT_HOT_INLINE __m128 select(__m128 mask, __m128 ifSet, __m128 otherwise) {
    // Blends bit by bit: each bit comes from ifSet where the mask bit is set and from otherwise
    // elsewhere. Comparison masks are all ones or all zeros per lane, so this picks whole lanes.
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

ROOMTINT_HOT_INLINE __m128 absolute(__m128 x) {
    // Clears only the sign bit, since -0.0f has no other bit set. For example, -2.5 becomes 2.5.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

ROOMTINT_HOT_INLINE __m128 loadPair(const float* values) {
    // Loads 8 bytes, the (u, v) pair of one grid point, into the low half and zeroes the high
    // half.
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
}

// The (u, v) values of four grid columns of one map row, as u and v lanes.
ROOMTINT_HOT_INLINE void gatherPairs(const float* row, const int32_t* columns, __m128& u,
                                     __m128& v) {
    // first holds u0 v0 u1 v1 and second holds u2 v2 u3 v3. Shuffling elements 0 and 2 of each
    // gives u0 u1 u2 u3, and elements 1 and 3 give the v lanes. Pairs are interleaved, hence the
    // offset 2 * column.
    const __m128 first =
        _mm_movelh_ps(loadPair(row + 2 * columns[0]), loadPair(row + 2 * columns[1]));
    const __m128 second =
        _mm_movelh_ps(loadPair(row + 2 * columns[2]), loadPair(row + 2 * columns[3]));
    u = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    v = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
}

ROOMTINT_HOT_INLINE void joinAcrossSeam(__m128& a, __m128& b) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 apart = _mm_cmpgt_ps(absolute(_mm_sub_ps(b, a)), _mm_set1_ps(0.5f));
    const __m128 aSmaller = _mm_cmplt_ps(a, b);
    const __m128 raiseA = _mm_and_ps(apart, aSmaller);
    const __m128 raiseB = _mm_andnot_ps(aSmaller, apart);
    a = select(raiseA, _mm_add_ps(a, one), a);
    b = select(raiseB, _mm_add_ps(b, one), b);
}

// One map component at four subsamples, joined across the seam and
// interpolated. Corners within 0.5 of each other (the common case) need no
// joining: rounding is monotone, so no pair can differ by more than the
// spread (computed only when no corner is NaN, which max and min would drop).
ROOMTINT_HOT_INLINE __m128 interpolate(__m128 p00, __m128 p10, __m128 p01, __m128 p11, __m128 tx,
                                       __m128 ty) {
    const __m128 spread = _mm_sub_ps(_mm_max_ps(_mm_max_ps(p00, p10), _mm_max_ps(p01, p11)),
                                     _mm_min_ps(_mm_min_ps(p00, p10), _mm_min_ps(p01, p11)));
    const __m128 numbers = _mm_and_ps(_mm_cmpord_ps(p00, p10), _mm_cmpord_ps(p01, p11));
    // Takes the fast path only when every lane is ordered and has a spread of at most 0.5. If any
    // lane fails, the joins run on all four lanes. Lanes that were already close stay unchanged,
    // because no pair in them differs by more than 0.5.
    if (_mm_movemask_ps(_mm_and_ps(numbers, _mm_cmple_ps(spread, _mm_set1_ps(0.5f)))) != 0xf) {
        joinAcrossSeam(p00, p10);
        joinAcrossSeam(p01, p11);
        joinAcrossSeam(p00, p01);
        joinAcrossSeam(p10, p11);
    }
    // A separate multiply and add for each term, never fused. For example, corners 0, 1, 0, 1 with
    // tx = 0.25 give 0.25 for any ty.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sx = _mm_sub_ps(one, tx);
    const __m128 sy = _mm_sub_ps(one, ty);
    const __m128 top = _mm_add_ps(_mm_mul_ps(p00, sx), _mm_mul_ps(p10, tx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(p01, sx), _mm_mul_ps(p11, tx));
    return _mm_add_ps(_mm_mul_ps(sy, top), _mm_mul_ps(ty, bottom));
}

// Tile positions of four texture coordinates, as locate computes them.
// `regular` marks the lanes whose tile steps lie below 2^23 in size, where
// the truncating conversions are exact; other lanes must take locate itself.
struct SpotLanes {
    // Whole tile pixel indices per lane; ax and ay are the fractional weights left after
    // truncation.
    __m128i ix;
    __m128i iy;
    __m128 ax;
    __m128 ay;
    __m128 regular;
};

// Rounds toward zero through an integer conversion, which is exact only for the magnitudes the
// regular mask accepts.
ROOMTINT_HOT_INLINE __m128 truncated(__m128 x) {
    return _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
}

// x - whole lies in (-1, 1), and a negative result gets 1 added. For example, x = -2.25 with whole
// = -2 gives -0.25, then 0.75.
ROOMTINT_HOT_INLINE __m128 wrappedFraction(__m128 x, __m128 whole) {
    const __m128 fraction = _mm_sub_ps(x, whole);
    return select(_mm_cmplt_ps(fraction, _mm_setzero_ps()), _mm_add_ps(fraction, _mm_set1_ps(1.0f)),
                  fraction);
}

ROOMTINT_HOT_INLINE SpotLanes locateLanes(const texture_sampling::Tile& tile, __m128 u, __m128 v) {
    const __m128 allIntegral = _mm_set1_ps(texture_sampling::kAllIntegral);
    const __m128 tu = _mm_div_ps(u, _mm_set1_ps(tile.fourDimX));
    const __m128 wholeU = truncated(tu);
    // Turns truncation into floor for negatives. For example, tu = -1.5 truncates to -1, and since
    // -1.5 < -1 the floor is -2.
    const __m128 floorU =
        select(_mm_cmplt_ps(tu, wholeU), _mm_sub_ps(wholeU, _mm_set1_ps(1.0f)), wholeU);
    // Each whole tile step along u shifts v by offsetV tiles.
    const __m128 tv = _mm_sub_ps(_mm_div_ps(v, _mm_set1_ps(tile.fourDimY)),
                                 _mm_mul_ps(floorU, _mm_set1_ps(tile.offsetV)));
    const __m128 wholeV = truncated(tv);
    const __m128 fu = wrappedFraction(tu, wholeU);
    const __m128 fv = wrappedFraction(tv, wholeV);
    // Scaling by width - 1 maps the fraction 0..1 onto the first to last tile pixel.
    __m128 x = _mm_mul_ps(fu, _mm_set1_ps(static_cast<float>(tile.width - 1)));
    __m128 y = _mm_mul_ps(fv, _mm_set1_ps(static_cast<float>(tile.height - 1)));
    x = _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), x);  // not a number: 0
    y = _mm_and_ps(_mm_cmpge_ps(y, _mm_setzero_ps()), y);
    SpotLanes spots;
    // Because x and y are not negative here, truncation equals floor, and the remainders ax and ay
    // lie in [0, 1).
    spots.ix = _mm_cvttps_epi32(x);
    spots.iy = _mm_cvttps_epi32(y);
    spots.ax = _mm_sub_ps(x, _mm_cvtepi32_ps(spots.ix));
    spots.ay = _mm_sub_ps(y, _mm_cvtepi32_ps(spots.iy));
    spots.regular = _mm_and_ps(_mm_cmplt_ps(absolute(tu), allIntegral),
                               _mm_cmplt_ps(absolute(tv), allIntegral));
    return spots;
}

template <unsigned Depth>
void computeRowInLanes(const LayerJob& job, unsigned r) {
    const MapView& map = job.map;
    const unsigned y = static_cast<unsigned>(map.originY) + r;
    const uint8_t* maskRow = job.mask + static_cast<std::size_t>(y) * job.maskWidth;
    // Target pixels are 4 bytes each, on the same grid as the mask.
    uint8_t* targetRow = job.target + static_cast<std::size_t>(y) * job.maskWidth * 4;
    const __m128 clickU = _mm_set1_ps(job.clickU);
    const __m128 clickV = _mm_set1_ps(job.clickV);
    const __m128 cosAngle = _mm_set1_ps(job.cosAngle);
    const __m128 sinAngle = _mm_set1_ps(job.sinAngle);
    const __m128 zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps(-0.0f);

    // The last group may hold fewer than four columns. The column spot vectors are padded with
    // invalid spots, so loading four entries at i stays inside them.
    for (unsigned i = 0; i < map.width; i += 4) {
        const unsigned x = static_cast<unsigned>(map.originX) + i;
        const unsigned count = std::min(4u, map.width - i);
        // -1 marks an on-mask pixel. Lanes at or beyond count stay 0, so they never gather a
        // sample.
        int32_t onSurface[4] = {0, 0, 0, 0};
        bool any = false;
        for (unsigned j = 0; j < count; ++j) {
            onSurface[j] = maskRow[x + j] != 0 ? -1 : 0;
            any = any || onSurface[j] != 0;
        }
        // Groups with no mask pixel leave their target bytes untouched.
        if (!any) {
            continue;
        }
        const __m128 pixelsOn =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(onSurface)));
        // Channel sums and subsample counts, one per lane.
        Lanes sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                         _mm_setzero_si128()};
        int counts[4] = {0, 0, 0, 0};

        for (int k = -1; k <= 1; ++k) {
            const ColumnSpots& columns = job.columnSpots[k + 1];
            const __m128 columnValid = _mm_castsi128_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.valid.data() + i)));
            const __m128 tx = _mm_loadu_ps(columns.t.data() + i);
            for (int l = -1; l <= 1; ++l) {
                // Three subsample rows are stored per map row, in the order l = -1, 0, 1.
                const AxisSpot& ys = job.rowSpots[r * 3 + static_cast<unsigned>(l + 1)];
                if (!ys.valid) {
                    continue;
                }
                // A lane samples only if its pixel is on the mask and its column spot is valid.
                __m128 valid = _mm_and_ps(pixelsOn, columnValid);
                if (_mm_movemask_ps(valid) == 0) {
                    continue;
                }
                // Starts of map rows i0 and i1, at two floats per map column.
                const float* row0 = map.values + static_cast<std::size_t>(ys.i0) * map.width * 2;
                const float* row1 = map.values + static_cast<std::size_t>(ys.i1) * map.width * 2;
                __m128 p00u, p00v, p10u, p10v, p01u, p01v, p11u, p11v;
                gatherPairs(row0, columns.i0.data() + i, p00u, p00v);
                gatherPairs(row0, columns.i1.data() + i, p10u, p10v);
                gatherPairs(row1, columns.i0.data() + i, p01u, p01v);
                gatherPairs(row1, columns.i1.data() + i, p11u, p11v);
                const __m128 ty = _mm_set1_ps(ys.t);
                const __m128 mapU = interpolate(p00u, p10u, p01u, p11u, tx, ty);
                const __m128 mapV = interpolate(p00v, p10v, p01v, p11v, tx, ty);

                // placeOnTexture, lane by lane.
                const __m128 du = _mm_sub_ps(mapU, clickU);
                const __m128 dv = _mm_sub_ps(mapV, clickV);
                __m128 u = _mm_sub_ps(_mm_add_ps(clickU, _mm_mul_ps(du, cosAngle)),
                                      _mm_mul_ps(dv, sinAngle));
                __m128 v = _mm_add_ps(_mm_add_ps(clickV, _mm_mul_ps(dv, cosAngle)),
                                      _mm_mul_ps(du, sinAngle));
                // Instead of returning false, lanes outside the single copy of the texture are
                // dropped from valid. NaN compares false, so NaN lanes are dropped as well.
                if (!job.repeatU) {
                    u = _mm_add_ps(_mm_sub_ps(u, clickU), _mm_set1_ps(job.twoDimX));
                    valid = _mm_and_ps(valid,
                                       _mm_and_ps(_mm_cmpge_ps(u, zero),
                                                  _mm_cmplt_ps(u, _mm_set1_ps(job.tile.fourDimX))));
                }
                if (!job.repeatV) {
                    v = _mm_add_ps(_mm_sub_ps(v, clickV), _mm_set1_ps(job.twoDimY));
                    valid = _mm_and_ps(valid,
                                       _mm_and_ps(_mm_cmpge_ps(v, zero),
                                                  _mm_cmplt_ps(v, _mm_set1_ps(job.tile.fourDimY))));
                }
                int lanes = _mm_movemask_ps(valid);
                if (lanes == 0) {
                    continue;
                }
                // Flipping the sign bit negates, matching the negated coordinates that
                // placeOnTexture returns.
                u = _mm_xor_ps(u, signBit);
                v = _mm_xor_ps(v, signBit);

                const SpotLanes spots = locateLanes(job.tile, u, v);
                alignas(16) int32_t ix[4];
                alignas(16) int32_t iy[4];
                alignas(16) float ax[4];
                alignas(16) float ay[4];
                alignas(16) float textureU[4];
                alignas(16) float textureV[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(ix), spots.ix);
                _mm_store_si128(reinterpret_cast<__m128i*>(iy), spots.iy);
                _mm_store_ps(ax, spots.ax);
                _mm_store_ps(ay, spots.ay);
                const int regular = _mm_movemask_ps(spots.regular);
                // The raw coordinates are stored only when some valid lane must go through locate.
                if ((lanes & ~regular) != 0) {
                    _mm_store_ps(textureU, u);
                    _mm_store_ps(textureV, v);
                }
                // Visits the set lanes from the lowest up. ctz gives the lane, and lanes & (lanes
                // - 1) clears it. For example, 0b1010 visits lane 1, then lane 3.
                while (lanes != 0) {
                    const int j = __builtin_ctz(static_cast<unsigned>(lanes));
                    lanes &= lanes - 1;
                    // Regular lanes reuse the indices and weights worked out in the lanes. The
                    // others repeat the whole lookup in locate from the stored coordinates.
                    const TileSpot spot =
                        (regular >> j) & 1
                            ? texture_sampling::spotAt(job.tile, static_cast<unsigned>(ix[j]),
                                                       static_cast<unsigned>(iy[j]), ax[j], ay[j])
                            : texture_sampling::locate(job.tile, textureU[j], textureV[j]);
                    sums[j] = texture_sampling::addLanes(
                        sums[j], texture_sampling::blendSpot<Depth, 4>(spot));
                    ++counts[j];
                }
            }
        }
        // Writes only lanes that are on the mask, including pixels none of whose subsamples
        // landed, which get n = 0.
        for (unsigned j = 0; j < count; ++j) {
            if (onSurface[j] != 0) {
                finishPixel(job, sums[j], counts[j],
                            targetRow + static_cast<std::size_t>(x + j) * 4);
            }
        }
    }
}

// Explicit instantiations for textures of 1 to 4 channels, so that callers can link against the
// template declared in LayerRows.h.
template void computeRowInLanes<1>(const LayerJob&, unsigned);
template void computeRowInLanes<2>(const LayerJob&, unsigned);
template void computeRowInLanes<3>(const LayerJob&, unsigned);
template void computeRowInLanes<4>(const LayerJob&, unsigned);

}  // namespace layer_rows

#endif
