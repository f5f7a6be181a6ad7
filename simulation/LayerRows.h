#pragma once

// The rows of a layer computation: the job a layer's rows share, reading the
// texture-coordinate map, and the row computed one subsample at a time. The
// rows computed four, eight and sixteen pixels at a time live in
// LayerLanes.cpp, LayerAvx2Lanes.cpp and LayerWideLanes.cpp; the entry points
// and the threads in SimuLayer.cpp. Everything here is internal to the
// simulation engine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/GridSampling.h"
#include "simulation/TextureSampling.h"

namespace layer_rows {

using texture_sampling::Lanes;
using texture_sampling::TileSpot;

constexpr float kThird = 0.33333334f;           // subsample spacing, in photo pixels
constexpr float kRandomScale = 0.00003051851f;  // 1 / 32767: a random number to 0..1
constexpr float kSmallJitter = 0.16666667f;     // jitter level 1 spread, in photo pixels
constexpr int kSubsamples = 9;                  // 3 x 3 per photo pixel

// The session's pseudo-random sequence: whole numbers 0..32767 from the
// classic linear congruential generator. Its state lives across layer
// computations and is never seeded by the engine. Only one layer computation
// runs at a time. A jittered layer draws 18 numbers for every mask pixel of
// its map, row after row, so row r starts where the draws of the rows before
// it end: the rows can be worked out on several threads, each from its own
// starting state, with the numbers of one sequence drawn in order.
class RandomSequence {
public:
    // The part of the sequence that starts at state.
    explicit RandomSequence(uint32_t state) : state(state) {}
    RandomSequence(const RandomSequence&) = delete;
    RandomSequence& operator=(const RandomSequence&) = delete;

    int next() {
        state = state * kMultiplier + kIncrement;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

    // The state `draws` draws after state, in O(log draws) steps.
    static uint32_t after(uint32_t state, uint64_t draws);
    // The session's state between layer computations.
    static uint32_t sessionState();
    static void setSessionState(uint32_t state);

private:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;

    uint32_t state;
};

// Numbers a jittered layer draws for each mask pixel: two per subsample.
constexpr uint64_t kDrawsPerPixel = 18;

// ---- reading the texture-coordinate map ----
//
// locateOnAxis and readMap do the arithmetic of FloatArray::sample
// (grid_sampling, interpolating, two components) without a virtual call per
// subsample. The work is split by axis, so that without jitter the column and
// row halves are worked out once per layer.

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

ROOMTINT_HOT_INLINE AxisSpot locateOnAxis(float position, int origin, unsigned size, bool wrap) {
    const float sizeF = static_cast<float>(size);
    const float f = position - static_cast<float>(origin);
    if (!wrap && (f < 0.0f || f >= sizeF)) {
        return AxisSpot{0, 0, 0.0f, false};
    }
    const float m = grid_sampling::placeInGrid(f, sizeF);
    const unsigned i = static_cast<unsigned>(m);
    return AxisSpot{i, grid_sampling::nextLine(i, size, wrap), m - static_cast<float>(i), true};
}

ROOMTINT_HOT_INLINE void readMap(const MapView& map, const AxisSpot& xs, const AxisSpot& ys,
                                 float* uv) {
    const float* row0 = map.values + static_cast<std::size_t>(ys.i0) * map.width * 2;
    const float* row1 = map.values + static_cast<std::size_t>(ys.i1) * map.width * 2;
    for (unsigned c = 0; c < 2; ++c) {
        uv[c] = grid_sampling::mixCorners(row0[xs.i0 * 2 + c], row0[xs.i1 * 2 + c],
                                          row1[xs.i0 * 2 + c], row1[xs.i1 * 2 + c], xs.t, ys.t);
    }
}

inline float subsampleOffset(int k) {
    return static_cast<float>(k) * kThird;
}

// ---- one layer ----

// Lanes are filled by groups of this many map columns at most.
constexpr unsigned kWidestLanes = 16;

// The subsample spots along x of every map column for one subsample column
// k, stored lane-friendly and padded with invalid spots to a multiple of
// kWidestLanes.
struct ColumnSpots {
    std::vector<int32_t> i0;
    std::vector<int32_t> i1;
    std::vector<float> t;
    std::vector<int32_t> valid;  // -1 or 0
    // Per group of kWidestLanes columns: 1 when its i0 and its i1 each run
    // by ones, so that the map's pairs lie side by side.
    std::vector<uint8_t> consecutive;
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
// Computes map row r for four map columns at a time; rows and columns
// without jitter only (LayerLanes.cpp, for Depth 1 to 4).
template <unsigned Depth>
void computeRowInLanes(const LayerJob& job, unsigned r);
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Computes map row r for eight map columns at a time, without jitter
// (LayerAvx2Lanes.cpp, for Depth 1 to 4); only where the processor runs AVX2.
template <unsigned Depth>
void computeRowInAvx2Lanes(const LayerJob& job, unsigned r);

// Computes map row r for sixteen map columns at a time, without jitter
// (LayerWideLanes.cpp, for Depth 1 to 4); only where the processor runs
// AVX-512 F, BW, DQ and VL.
template <unsigned Depth>
void computeRowInWideLanes(const LayerJob& job, unsigned r);
#endif

// How many pixels the rows without jitter compute at a time: 16, 8, 4 or 1
// (one subsample at a time), the widest of the active instruction set
// (ProcessorPath.h) unless limited. All give the same bytes; tests limit it
// to compare them.
unsigned laneWidth();
void limitLaneWidth(unsigned widest);

// How many threads share out a layer's rows at most: the cores, up to
// kMostLayerThreads, unless limited. The bytes and the sequence's state after
// a layer are the same for any number; tests limit it to compare.
constexpr unsigned kMostLayerThreads = 8;
void limitLayerThreads(unsigned most);

}  // namespace layer_rows
