// Layer computation: laying one material onto one surface's slot image.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "simulation/Simu.h"
#include "simulation/Texture.h"
#include "simulation/TextureSampling.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using texture_sampling::Lanes;
using texture_sampling::TileSpot;

constexpr float kThird = 0.33333334f;           // subsample spacing, in photo pixels
constexpr float kRandomScale = 0.00003051851f;  // 1 / 32767: a random number to 0..1
constexpr float kSmallJitter = 0.16666667f;     // jitter level 1 spread, in photo pixels
constexpr int kSubsamples = 9;                  // 3 x 3 per photo pixel
constexpr unsigned kRampWidth = 256;
constexpr unsigned kMaxWorkers = 8;

// The session's pseudo-random sequence: whole numbers 0..32767 from the
// classic linear congruential generator. Its state lives across layer
// computations and is never seeded by the engine. Only one layer computation
// runs at a time, and only its own thread draws.
std::atomic<uint32_t> gRandomState{1};

class RandomSequence {
public:
    RandomSequence() : state(gRandomState.load(std::memory_order_relaxed)) {}
    ~RandomSequence() { gRandomState.store(state, std::memory_order_relaxed); }
    RandomSequence(const RandomSequence&) = delete;
    RandomSequence& operator=(const RandomSequence&) = delete;

    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

private:
    uint32_t state;
};

// ---- reading the texture-coordinate map ----
//
// locateOnAxis and the map reads below do the arithmetic of FloatArray::sample
// (interpolating, two components) without a virtual call per subsample. The
// work is split by axis, so that without jitter the column and row halves are
// worked out once per layer. The layer tests hold them to the same bytes.

struct MapView {
    const float* values;
    int originX;
    int originY;
    unsigned width;
    unsigned height;
    bool wrapX;
    bool wrapY;
};

// Where a subsample falls along one axis of the map: the grid lines on
// either side and the weight between them; invalid when it misses a map
// that does not wrap along that axis.
struct AxisSpot {
    unsigned i0;
    unsigned i1;
    float t;
    bool valid;
};

// Remainder of position within size, limited to [0, size - 1] as the map's
// sampling rule has it; positions already inside skip the library call
// (fmod returns them unchanged).
ROOMTINT_HOT_INLINE float gridPosition(float position, float size) {
    float m = position >= 0.0f && position < size ? position : std::fmod(position, size);
    if (m < 0.0f) {
        m = 0.0f;
    } else if (m >= size) {
        m = size - 1.0f;
    }
    return m;
}

ROOMTINT_HOT_INLINE AxisSpot locateOnAxis(float position, int origin, unsigned size, bool wrap) {
    const float sizeF = static_cast<float>(size);
    const float f = position - static_cast<float>(origin);
    if (!wrap && (f < 0.0f || f >= sizeF)) {
        return AxisSpot{0, 0, 0.0f, false};
    }
    const float m = gridPosition(f, sizeF);
    const unsigned i = static_cast<unsigned>(m);
    const unsigned i1 = ((wrap || i + 1 < size) ? i + 1 : i) % size;
    return AxisSpot{i, i1, m - static_cast<float>(i), true};
}

// Brings two map values that straddle the texture-coordinate seam together:
// when they are more than 0.5 apart, 1 is added to the smaller.
ROOMTINT_HOT_INLINE void joinAcrossSeam(float& a, float& b) {
    if (std::fabs(b - a) > 0.5f) {
        if (a < b) {
            a += 1.0f;
        } else {
            b += 1.0f;
        }
    }
}

ROOMTINT_HOT_INLINE void readMap(const MapView& map, const AxisSpot& xs, const AxisSpot& ys,
                                 float* uv) {
    const float* row0 = map.values + static_cast<std::size_t>(ys.i0) * map.width * 2;
    const float* row1 = map.values + static_cast<std::size_t>(ys.i1) * map.width * 2;
    const float tx = xs.t;
    const float ty = ys.t;
    for (unsigned c = 0; c < 2; ++c) {
        float p00 = row0[xs.i0 * 2 + c];
        float p10 = row0[xs.i1 * 2 + c];
        float p01 = row1[xs.i0 * 2 + c];
        float p11 = row1[xs.i1 * 2 + c];
        joinAcrossSeam(p00, p10);
        joinAcrossSeam(p01, p11);
        joinAcrossSeam(p00, p01);
        joinAcrossSeam(p10, p11);
        uv[c] = (1.0f - ty) * (p00 * (1.0f - tx) + p10 * tx) + ty * (p01 * (1.0f - tx) + p11 * tx);
    }
}

inline float subsampleOffset(int k) {
    return static_cast<float>(k) * kThird;
}

// ---- one layer ----

// The subsample spots along x of every map column for one subsample column
// k, stored lane-friendly and padded with invalid spots to a multiple of 4.
struct ColumnSpots {
    std::vector<int32_t> i0;
    std::vector<int32_t> i1;
    std::vector<float> t;
    std::vector<int32_t> valid;  // -1 or 0
};

// Everything the rows of a layer need, fixed for the whole layer.
struct LayerJob {
    texture_sampling::Tile tile;  // stride 4
    MapView map;
    const uint8_t* mask;
    unsigned maskWidth;
    uint8_t* target;
    const uint8_t* ramp;  // first row of a colour ramp of depth rampDepth > 1, or none
    unsigned rampDepth;
    float clickU;
    float clickV;
    float cosAngle;
    float sinAngle;
    float twoDimX;
    float twoDimY;
    bool repeatU;
    bool repeatV;
    int jitterLevel;
    // Without jitter: spots of the subsample columns k = -1, 0, 1 of every
    // map column, and of the three subsample rows of every map row.
    ColumnSpots columnSpots[3];
    std::vector<AxisSpot> rowSpots;
    // A texture of fewer than 4 channels, padded to 4 bytes a pixel.
    std::vector<uint8_t> paddedPixels;

    bool jittered() const { return jitterLevel == 1 || jitterLevel == 2; }
};

// Works out the fixed subsample spots of every map column and row.
void locateSubsamples(LayerJob& job) {
    const MapView& map = job.map;
    const std::size_t paddedWidth = (static_cast<std::size_t>(map.width) + 3) / 4 * 4;
    for (int k = -1; k <= 1; ++k) {
        ColumnSpots& spots = job.columnSpots[k + 1];
        spots.i0.assign(paddedWidth, 0);
        spots.i1.assign(paddedWidth, 0);
        spots.t.assign(paddedWidth, 0.0f);
        spots.valid.assign(paddedWidth, 0);
        for (unsigned i = 0; i < map.width; ++i) {
            const float xF = static_cast<float>(static_cast<unsigned>(map.originX) + i);
            const AxisSpot spot =
                locateOnAxis(xF + subsampleOffset(k), map.originX, map.width, map.wrapX);
            spots.i0[i] = static_cast<int32_t>(spot.i0);
            spots.i1[i] = static_cast<int32_t>(spot.i1);
            spots.t[i] = spot.t;
            spots.valid[i] = spot.valid ? -1 : 0;
        }
    }
    job.rowSpots.resize(static_cast<std::size_t>(map.height) * 3);
    for (unsigned j = 0; j < map.height; ++j) {
        const float yF = static_cast<float>(static_cast<unsigned>(map.originY) + j);
        for (int l = -1; l <= 1; ++l) {
            job.rowSpots[j * 3 + static_cast<unsigned>(l + 1)] =
                locateOnAxis(yF + subsampleOffset(l), map.originY, map.height, map.wrapY);
        }
    }
}

// Turns a map value (u, v) into the texture coordinate to read: rotated by
// the angle about the click and, along an axis that does not repeat, moved so
// that the texture lies once centred on the click. False outside that once.
ROOMTINT_HOT_INLINE bool placeOnTexture(const LayerJob& job, const float* uv, float& textureU,
                                        float& textureV) {
    const float du = uv[0] - job.clickU;
    const float dv = uv[1] - job.clickV;
    float u = job.clickU + du * job.cosAngle - dv * job.sinAngle;
    float v = job.clickV + dv * job.cosAngle + du * job.sinAngle;
    if (!job.repeatU) {
        u = u - job.clickU + job.twoDimX;
        if (!(u >= 0.0f && u < job.tile.fourDimX)) {
            return false;
        }
    }
    if (!job.repeatV) {
        v = v - job.clickV + job.twoDimY;
        if (!(v >= 0.0f && v < job.tile.fourDimY)) {
            return false;
        }
    }
    // The texture is read at the negated coordinates.
    textureU = -u;
    textureV = -v;
    return true;
}

// Writes the pixel from the channel sums of its n subsamples (out of 9):
// colours are averaged over n, alpha over 9, so that a pixel only partly on
// the texture is partly transparent; then the colour ramp, if any, maps all
// channels but the last.
ROOMTINT_HOT_INLINE void finishPixel(const LayerJob& job, Lanes sum, int n, uint8_t* pixel) {
    pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
    if (n > 0) {
        int32_t sums[4];
        texture_sampling::storeLanes(sum, sums);
        pixel[0] = static_cast<uint8_t>(sums[0] / n);
        pixel[1] = static_cast<uint8_t>(sums[1] / n);
        pixel[2] = static_cast<uint8_t>(sums[2] / n);
        pixel[3] = static_cast<uint8_t>(sums[3] / kSubsamples);
    }
    if (job.ramp != nullptr) {
        for (unsigned c = 0; c + 1 < job.rampDepth; ++c) {
            pixel[c] = job.ramp[job.rampDepth * pixel[c]];
        }
    }
}

// Computes map row r (photo row originY + r) one subsample at a time, for a
// texture of Depth channels; draws two random numbers per subsample at
// jitter levels 1 and 2.
template <unsigned Depth>
void computeRowBySubsample(const LayerJob& job, unsigned r, RandomSequence* random) {
    const MapView& map = job.map;
    const unsigned y = static_cast<unsigned>(map.originY) + r;
    const float yF = static_cast<float>(y);
    const uint8_t* maskRow = job.mask + static_cast<std::size_t>(y) * job.maskWidth;
    uint8_t* targetRow = job.target + static_cast<std::size_t>(y) * job.maskWidth * 4;
    for (unsigned i = 0; i < map.width; ++i) {
        const unsigned x = static_cast<unsigned>(map.originX) + i;
        if (maskRow[x] == 0) {
            continue;
        }
        const float xF = static_cast<float>(x);
        Lanes sum = texture_sampling::zeroLanes();
        int n = 0;
        for (int k = -1; k <= 1; ++k) {
            for (int l = -1; l <= 1; ++l) {
                float sx = xF + subsampleOffset(k);
                float sy = yF + subsampleOffset(l);
                if (job.jitterLevel == 1) {
                    const float r1 = static_cast<float>(random->next());
                    const float r2 = static_cast<float>(random->next());
                    sx = sx + (r1 * kRandomScale - 0.5f) * kSmallJitter;
                    sy = sy + (r2 * kRandomScale - 0.5f) * kSmallJitter;
                } else if (job.jitterLevel == 2) {
                    const float r1 = static_cast<float>(random->next());
                    const float r2 = static_cast<float>(random->next());
                    sx = sx + r1 * kRandomScale - 0.5f;
                    sy = sy + r2 * kRandomScale - 0.5f;
                }
                const AxisSpot xs = locateOnAxis(sx, map.originX, map.width, map.wrapX);
                const AxisSpot ys = locateOnAxis(sy, map.originY, map.height, map.wrapY);
                if (!xs.valid || !ys.valid) {
                    continue;
                }
                float uv[2];
                readMap(map, xs, ys, uv);
                float u = 0.0f;
                float v = 0.0f;
                if (!placeOnTexture(job, uv, u, v)) {
                    continue;
                }
                // Channels the texture lacks count 255.
                sum = texture_sampling::addLanes(
                    sum, texture_sampling::readLanes<Depth, 4>(job.tile, u, v));
                ++n;
            }
        }
        finishPixel(job, sum, n, targetRow + static_cast<std::size_t>(x) * 4);
    }
}

#if defined(__SSE2__)

// ---- four pixels at a time (no jitter) ----
//
// Without jitter the subsamples of neighbouring pixels are independent and
// fixed, so four pixels of a row go through each subsample together, one per
// SSE lane. Every lane performs exactly the scalar operations above, in the
// same order (IEEE single precision, nothing fused), and lanes whose texture
// position is out of the exact fast range are redone by the scalar code.

ROOMTINT_HOT_INLINE __m128 select(__m128 mask, __m128 ifSet, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

ROOMTINT_HOT_INLINE __m128 absolute(__m128 x) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

ROOMTINT_HOT_INLINE __m128 loadPair(const float* values) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
}

// The (u, v) values of four grid columns of one map row, as u and v lanes.
ROOMTINT_HOT_INLINE void gatherPairs(const float* row, const int32_t* columns, __m128& u,
                                     __m128& v) {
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
    if (_mm_movemask_ps(_mm_and_ps(numbers, _mm_cmple_ps(spread, _mm_set1_ps(0.5f)))) != 0xf) {
        joinAcrossSeam(p00, p10);
        joinAcrossSeam(p01, p11);
        joinAcrossSeam(p00, p01);
        joinAcrossSeam(p10, p11);
    }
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
    __m128i ix;
    __m128i iy;
    __m128 ax;
    __m128 ay;
    __m128 regular;
};

ROOMTINT_HOT_INLINE __m128 truncated(__m128 x) {
    return _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
}

ROOMTINT_HOT_INLINE __m128 wrappedFraction(__m128 x, __m128 whole) {
    const __m128 fraction = _mm_sub_ps(x, whole);
    return select(_mm_cmplt_ps(fraction, _mm_setzero_ps()), _mm_add_ps(fraction, _mm_set1_ps(1.0f)),
                  fraction);
}

ROOMTINT_HOT_INLINE SpotLanes locateLanes(const texture_sampling::Tile& tile, __m128 u, __m128 v) {
    const __m128 allIntegral = _mm_set1_ps(texture_sampling::kAllIntegral);
    const __m128 tu = _mm_div_ps(u, _mm_set1_ps(tile.fourDimX));
    const __m128 wholeU = truncated(tu);
    const __m128 floorU =
        select(_mm_cmplt_ps(tu, wholeU), _mm_sub_ps(wholeU, _mm_set1_ps(1.0f)), wholeU);
    const __m128 tv = _mm_sub_ps(_mm_div_ps(v, _mm_set1_ps(tile.fourDimY)),
                                 _mm_mul_ps(floorU, _mm_set1_ps(tile.offsetV)));
    const __m128 wholeV = truncated(tv);
    const __m128 fu = wrappedFraction(tu, wholeU);
    const __m128 fv = wrappedFraction(tv, wholeV);
    __m128 x = _mm_mul_ps(fu, _mm_set1_ps(static_cast<float>(tile.width - 1)));
    __m128 y = _mm_mul_ps(fv, _mm_set1_ps(static_cast<float>(tile.height - 1)));
    x = _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), x);  // not a number: 0
    y = _mm_and_ps(_mm_cmpge_ps(y, _mm_setzero_ps()), y);
    SpotLanes spots;
    spots.ix = _mm_cvttps_epi32(x);
    spots.iy = _mm_cvttps_epi32(y);
    spots.ax = _mm_sub_ps(x, _mm_cvtepi32_ps(spots.ix));
    spots.ay = _mm_sub_ps(y, _mm_cvtepi32_ps(spots.iy));
    spots.regular = _mm_and_ps(_mm_cmplt_ps(absolute(tu), allIntegral),
                               _mm_cmplt_ps(absolute(tv), allIntegral));
    return spots;
}

// Computes map row r for four map columns at a time; rows and columns
// without jitter only.
template <unsigned Depth>
void computeRowInLanes(const LayerJob& job, unsigned r) {
    const MapView& map = job.map;
    const unsigned y = static_cast<unsigned>(map.originY) + r;
    const uint8_t* maskRow = job.mask + static_cast<std::size_t>(y) * job.maskWidth;
    uint8_t* targetRow = job.target + static_cast<std::size_t>(y) * job.maskWidth * 4;
    const __m128 clickU = _mm_set1_ps(job.clickU);
    const __m128 clickV = _mm_set1_ps(job.clickV);
    const __m128 cosAngle = _mm_set1_ps(job.cosAngle);
    const __m128 sinAngle = _mm_set1_ps(job.sinAngle);
    const __m128 zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps(-0.0f);

    for (unsigned i = 0; i < map.width; i += 4) {
        const unsigned x = static_cast<unsigned>(map.originX) + i;
        const unsigned count = std::min(4u, map.width - i);
        int32_t onSurface[4] = {0, 0, 0, 0};
        bool any = false;
        for (unsigned j = 0; j < count; ++j) {
            onSurface[j] = maskRow[x + j] != 0 ? -1 : 0;
            any = any || onSurface[j] != 0;
        }
        if (!any) {
            continue;
        }
        const __m128 pixelsOn =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(onSurface)));
        Lanes sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                         _mm_setzero_si128()};
        int counts[4] = {0, 0, 0, 0};

        for (int k = -1; k <= 1; ++k) {
            const ColumnSpots& columns = job.columnSpots[k + 1];
            const __m128 columnValid = _mm_castsi128_ps(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.valid.data() + i)));
            const __m128 tx = _mm_loadu_ps(columns.t.data() + i);
            for (int l = -1; l <= 1; ++l) {
                const AxisSpot& ys = job.rowSpots[r * 3 + static_cast<unsigned>(l + 1)];
                if (!ys.valid) {
                    continue;
                }
                __m128 valid = _mm_and_ps(pixelsOn, columnValid);
                if (_mm_movemask_ps(valid) == 0) {
                    continue;
                }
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
                if ((lanes & ~regular) != 0) {
                    _mm_store_ps(textureU, u);
                    _mm_store_ps(textureV, v);
                }
                while (lanes != 0) {
                    const int j = __builtin_ctz(static_cast<unsigned>(lanes));
                    lanes &= lanes - 1;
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
        for (unsigned j = 0; j < count; ++j) {
            if (onSurface[j] != 0) {
                finishPixel(job, sums[j], counts[j],
                            targetRow + static_cast<std::size_t>(x + j) * 4);
            }
        }
    }
}

#endif

using RowFunction = void (*)(const LayerJob&, unsigned, RandomSequence*);

template <unsigned Depth>
void computeRow(const LayerJob& job, unsigned r, RandomSequence* random) {
#if defined(__SSE2__)
    if (!job.jittered()) {
        computeRowInLanes<Depth>(job, r);
        return;
    }
#endif
    computeRowBySubsample<Depth>(job, r, random);
}

RowFunction rowFunctionFor(unsigned depth) {
    switch (depth) {
        case 1:
            return computeRow<1>;
        case 2:
            return computeRow<2>;
        case 3:
            return computeRow<3>;
        default:
            return computeRow<4>;
    }
}

// Progress after map rows: start + step * r / (h - 1) for the last row r of
// the run of finished rows that begins at row 0, so that the figure only grows
// even when rows finish out of order.
class RowProgress {
public:
    RowProgress(std::mutex& lock, float& progress, float step, unsigned rows)
        : lock(lock), progress(progress), step(step), rows(rows), finished(rows, 0) {
        std::lock_guard<std::mutex> guard(lock);
        start = progress;
    }

    void rowDone(unsigned r) {
        std::lock_guard<std::mutex> guard(lock);
        finished[r] = 1;
        while (frontier < rows && finished[frontier] != 0) {
            progress = valueAfter(frontier);
            ++frontier;
        }
    }

private:
    float valueAfter(unsigned r) const {
        if (rows == 1) {
            return start + step;
        }
        return start + step * static_cast<float>(r) / static_cast<float>(rows - 1);
    }

    std::mutex& lock;
    float& progress;
    float step;
    unsigned rows;
    float start = 0.0f;
    unsigned frontier = 0;
    std::vector<char> finished;
};

// Rows in order on the calling thread; the only way when random numbers are drawn.
void computeRowsInOrder(const LayerJob& job, RowProgress& rowProgress) {
    const RowFunction computeRow = rowFunctionFor(job.tile.depth);
    RandomSequence random;
    for (unsigned r = 0; r < job.map.height; ++r) {
        computeRow(job, r, &random);
        rowProgress.rowDone(r);
    }
}

// Rows handed out in order to the calling thread and helper threads. Only
// used when no random numbers are drawn, so the result does not depend on
// which thread computed which row.
void computeRowsInParallel(const LayerJob& job, RowProgress& rowProgress, unsigned workers) {
    const RowFunction computeRow = rowFunctionFor(job.tile.depth);
    std::atomic<unsigned> nextRow{0};
    auto work = [&job, &rowProgress, &nextRow, computeRow]() {
        for (;;) {
            const unsigned r = nextRow.fetch_add(1, std::memory_order_relaxed);
            if (r >= job.map.height) {
                return;
            }
            computeRow(job, r, nullptr);
            rowProgress.rowDone(r);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers; the calling thread still does every row left
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

unsigned workerCount(unsigned rows) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({cores, kMaxWorkers, rows});
}

// A colour ramp's first row when it is usable: at least 256 pixels wide.
const uint8_t* rampRow(const Image* colorRamp) {
    if (colorRamp == nullptr || colorRamp->getWidth() < kRampWidth || colorRamp->getHeight() == 0 ||
        colorRamp->getDepth() == 0) {
        return nullptr;
    }
    return colorRamp->getData();
}

}  // namespace

// Clears target, then lays the material onto it: a paint fills the mask's
// box, a texture goes through the map (Texture::mapToLayer). step is this
// layer's share of the render's progress. False (target left cleared) when the
// material does not load, target is not a 4-channel image of the mask's size,
// or the map is unusable.
bool Simu::computeLayer(Image& target, const Image& mask, const FloatArray* map,
                        const std::string& material, float clickU, float clickV, float angle) {
    unsigned minX = 0;
    unsigned maxX = 0;
    unsigned minY = 0;
    unsigned maxY = 0;
    mask.getBoundingBox(minX, maxX, minY, maxY);
    std::fill(target.getData(),
              target.getData() + static_cast<std::size_t>(target.getWidth()) * target.getHeight() *
                                     target.getDepth(),
              uint8_t{0});
    if (target.getDepth() != 4 || target.getWidth() != mask.getWidth() ||
        target.getHeight() != mask.getHeight() || mask.getDepth() != 1) {
        return false;
    }
    const std::unique_ptr<Texture> texture = loadTexture(material.c_str(), false);
    if (!texture) {
        return false;
    }
    const bool emptyBox = minX > maxX || minY > maxY;
    float step = 0.0f;
    if (renderWork != 0 && !emptyBox) {
        const uint64_t area = static_cast<uint64_t>(maxX - minX + 1) * (maxY - minY + 1);
        step = static_cast<float>(area) * renderShare / static_cast<float>(renderWork);
    }

    if (texture->getWidth() == 1 && texture->getHeight() == 1) {
        uint8_t colour[4] = {255, 255, 255, 255};
        std::copy_n(texture->getData(), std::min(texture->getDepth(), 4u), colour);
        if (const uint8_t* ramp = rampRow(colorRamp.get())) {
            const unsigned d = std::min(colorRamp->getDepth(), 4u);
            for (unsigned i = 0; i < d; ++i) {
                colour[i] = ramp[d * colour[i]];
            }
        }
        if (!emptyBox) {
            const unsigned right = std::min(maxX, target.getWidth() - 1);
            const unsigned bottom = std::min(maxY, target.getHeight() - 1);
            for (unsigned y = minY; y <= bottom; ++y) {
                uint8_t* row =
                    target.getData() + static_cast<std::size_t>(y) * target.getWidth() * 4;
                for (unsigned x = minX; x <= right; ++x) {
                    std::copy_n(colour, 4, row + static_cast<std::size_t>(x) * 4);
                }
            }
        }
        addProgress(step);
        return true;
    }
    return texture->mapToLayer(target, map, mask, colorRamp.get(), clickU, clickV, angle,
                               progressMutex, progress, step);
}

// Rows run in order on this thread at jitter levels 1 and 2 (they draw from
// the shared random sequence); otherwise rows are spread over the cores.
bool Texture::mapToLayer(Image& target, const FloatArray* map, const Image& mask,
                         const Image* colorRamp, float clickU, float clickV, float angle,
                         std::mutex& lock, float& progress, float step) const {
    if (map == nullptr || map->getComponents() != 2 || map->getOriginX() < 0 ||
        map->getOriginY() < 0 ||
        static_cast<int64_t>(map->getOriginX()) + map->getWidth() > mask.getWidth() ||
        static_cast<int64_t>(map->getOriginY()) + map->getHeight() > mask.getHeight()) {
        return false;
    }
    if (target.getDepth() != 4 || target.getWidth() != mask.getWidth() ||
        target.getHeight() != mask.getHeight() || mask.getDepth() != 1 || width == 0 ||
        height == 0 || depth == 0 || depth > 4) {
        return false;
    }

    LayerJob job{};
    job.tile = {data.data(), width, height, depth, 4, 4.0f * dimX, 4.0f * dimY, offsetV};
    if (depth < 4) {
        job.paddedPixels.resize(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
            std::copy_n(data.data() + p * depth, depth, job.paddedPixels.data() + p * 4);
        }
        job.tile.pixels = job.paddedPixels.data();
    }
    job.map = {map->getData(),  map->getOriginX(), map->getOriginY(),
               map->getWidth(), map->getHeight(),  repeatU,
               repeatV};
    job.mask = mask.getData();
    job.maskWidth = mask.getWidth();
    job.target = target.getData();
    job.ramp = rampRow(colorRamp);
    job.rampDepth = job.ramp != nullptr ? std::min(colorRamp->getDepth(), 4u) : 0;
    if (job.rampDepth == 1) {
        job.ramp = nullptr;
    }
    job.clickU = clickU;
    job.clickV = clickV;
    job.cosAngle = angle == 0.0f ? 1.0f : std::cos(angle);
    job.sinAngle = angle == 0.0f ? 0.0f : std::sin(angle);
    job.twoDimX = 2.0f * dimX;
    job.twoDimY = 2.0f * dimY;
    job.repeatU = repeatU;
    job.repeatV = repeatV;
    job.jitterLevel = jitterLevel;

    if (map->getHeight() == 0) {
        return true;
    }
    RowProgress rowProgress(lock, progress, step, map->getHeight());
    if (job.jittered()) {
        computeRowsInOrder(job, rowProgress);
    } else {
        locateSubsamples(job);
        computeRowsInParallel(job, rowProgress, workerCount(map->getHeight()));
    }
    return true;
}
