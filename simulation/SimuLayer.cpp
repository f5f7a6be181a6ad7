// Layer computation: laying one material onto one surface's slot image. The
// entry points, the shared random sequence and the threads that share out a
// layer's rows; the rows themselves are in LayerRows.h and the Layer*Lanes.cpp
// files, chosen by ProcessorPath.h.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/FloatArray.h"
#include "common/HelperThreads.h"
#include "common/Image.h"
#include "simulation/LayerRows.h"
#include "simulation/ProcessorPath.h"
#include "simulation/Simu.h"
#include "simulation/Texture.h"

namespace layer_rows {
namespace {

constexpr unsigned kRampWidth = 256;

// The state of the session's pseudo-random sequence (see RandomSequence).
std::atomic<uint32_t> gRandomState{1};

std::atomic<unsigned> gLaneLimit{kWidestLanes};
std::atomic<unsigned> gThreadLimit{kMostLayerThreads};

}  // namespace

unsigned laneWidth() {
    return std::min(processor_path::laneWidthFor(processor_path::activeInstructionSet()),
                    gLaneLimit.load(std::memory_order_relaxed));
}

void limitLaneWidth(unsigned widest) {
    gLaneLimit.store(widest, std::memory_order_relaxed);
}

void limitLayerThreads(unsigned most) {
    gThreadLimit.store(std::max(1u, most), std::memory_order_relaxed);
}

// One draw is x -> a x + c (mod 2^32); k draws are x -> A x + C, with (A, C)
// built from the draws' powers of two: f^2k = f^k after f^k.
uint32_t RandomSequence::after(uint32_t state, uint64_t draws) {
    uint32_t multiplier = kMultiplier;
    uint32_t increment = kIncrement;
    uint32_t totalMultiplier = 1;
    uint32_t totalIncrement = 0;
    for (; draws != 0; draws >>= 1) {
        if ((draws & 1) != 0) {
            totalMultiplier = multiplier * totalMultiplier;
            totalIncrement = multiplier * totalIncrement + increment;
        }
        increment = multiplier * increment + increment;
        multiplier = multiplier * multiplier;
    }
    return totalMultiplier * state + totalIncrement;
}

uint32_t RandomSequence::sessionState() {
    return gRandomState.load(std::memory_order_relaxed);
}

void RandomSequence::setSessionState(uint32_t state) {
    gRandomState.store(state, std::memory_order_relaxed);
}

}  // namespace layer_rows

namespace {

using namespace layer_rows;

// Works out the fixed subsample spots of every map column and row.
void locateSubsamples(LayerJob& job) {
    const MapView& map = job.map;
    const std::size_t groups =
        (static_cast<std::size_t>(map.width) + kWidestLanes - 1) / kWidestLanes;
    const std::size_t paddedWidth = groups * kWidestLanes;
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
        spots.consecutive.assign(groups, 0);
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t first = g * kWidestLanes;
            bool byOnes = true;
            for (std::size_t j = 1; j < kWidestLanes && byOnes; ++j) {
                byOnes = spots.i0[first + j] == spots.i0[first] + static_cast<int32_t>(j) &&
                         spots.i1[first + j] == spots.i1[first] + static_cast<int32_t>(j);
            }
            spots.consecutive[g] = byOnes ? 1 : 0;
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

using RowFunction = void (*)(const LayerJob&, unsigned, RandomSequence*);

#if defined(__SSE2__)
template <unsigned Depth>
void rowInLanes(const LayerJob& job, unsigned r, RandomSequence*) {
    computeRowInLanes<Depth>(job, r);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
template <unsigned Depth>
void rowInAvx2Lanes(const LayerJob& job, unsigned r, RandomSequence*) {
    computeRowInAvx2Lanes<Depth>(job, r);
}

template <unsigned Depth>
void rowInWideLanes(const LayerJob& job, unsigned r, RandomSequence*) {
    computeRowInWideLanes<Depth>(job, r);
}
#endif

template <unsigned Depth>
RowFunction rowFunction(const LayerJob& job) {
    if (!job.jittered()) {
        const unsigned lanes = laneWidth();
#if defined(__x86_64__) && defined(__GNUC__)
        if (lanes >= 16) {
            return rowInWideLanes<Depth>;
        }
        if (lanes >= 8) {
            return rowInAvx2Lanes<Depth>;
        }
#endif
#if defined(__SSE2__)
        if (lanes >= 4) {
            return rowInLanes<Depth>;
        }
#endif
    }
    return computeRowBySubsample<Depth>;
}

RowFunction rowFunctionFor(const LayerJob& job) {
    switch (job.tile.depth) {
        case 1:
            return rowFunction<1>(job);
        case 2:
            return rowFunction<2>(job);
        case 3:
            return rowFunction<3>(job);
        default:
            return rowFunction<4>(job);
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

// The starting state of every row of a jittered layer, from the session's
// state: each mask pixel in the map's columns draws kDrawsPerPixel numbers.
// The last element is the state after the whole layer.
std::vector<uint32_t> rowStartStates(const LayerJob& job) {
    const MapView& map = job.map;
    std::vector<uint32_t> states(map.height + 1);
    uint32_t state = RandomSequence::sessionState();
    for (unsigned r = 0; r < map.height; ++r) {
        states[r] = state;
        const uint8_t* maskRow =
            job.mask +
            static_cast<std::size_t>(static_cast<unsigned>(map.originY) + r) * job.maskWidth +
            static_cast<unsigned>(map.originX);
        const auto pixels =
            static_cast<uint64_t>(map.width - static_cast<unsigned>(std::count(
                                                  maskRow, maskRow + map.width, uint8_t{0})));
        state = RandomSequence::after(state, pixels * kDrawsPerPixel);
    }
    states[map.height] = state;
    return states;
}

// Rows handed out in order to the calling thread and helper threads. Without
// jitter no random numbers are drawn; with it, each row draws from its own
// starting state, so the result never depends on which thread computed which
// row, and the session's sequence ends where one thread would have left it.
// A failure (no memory) on any thread, or while the helpers start, stops the
// rows and is thrown once every helper started has been joined.
void computeRowsInParallel(const LayerJob& job, RowProgress& rowProgress, unsigned workers) {
    const RowFunction computeRow = rowFunctionFor(job);
    const std::vector<uint32_t> starts =
        job.jittered() ? rowStartStates(job) : std::vector<uint32_t>();
    std::atomic<unsigned> nextRow{0};
    const auto stop = [&job, &nextRow]() {
        nextRow.store(job.map.height, std::memory_order_relaxed);
    };
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&job, &rowProgress, &nextRow, &starts, computeRow, &stop, &failureLock,
                 &failure]() {
        try {
            for (;;) {
                const unsigned r = nextRow.fetch_add(1, std::memory_order_relaxed);
                if (r >= job.map.height) {
                    return;
                }
                RandomSequence random(starts.empty() ? 0 : starts[r]);
                computeRow(job, r, &random);
                rowProgress.rowDone(r);
            }
        } catch (...) {
            stop();
            std::lock_guard<std::mutex> guard(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    {
        // Fewer helpers when the system refuses threads: the calling thread
        // still does every row left.
        HelperThreads helpers(workers - 1, work, stop);
        work();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!starts.empty()) {
        RandomSequence::setSessionState(starts.back());
    }
}

unsigned workerCount(unsigned rows) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({cores, gThreadLimit.load(std::memory_order_relaxed), rows});
}

// The picture's pixels, 4 bytes each: its channels, then zeros.
std::vector<uint8_t> padded(const Image& picture) {
    const std::size_t pixels = static_cast<std::size_t>(picture.getWidth()) * picture.getHeight();
    const unsigned depth = picture.getDepth();
    std::vector<uint8_t> four(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        std::copy_n(picture.getData() + p * depth, depth, four.data() + p * 4);
    }
    return four;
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
    const std::shared_ptr<const Texture> texture = textureFor(material);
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

void Texture::padToFourBytes() {
    if (depth < 4) {
        fourBytePixels = padded(*this);
    }
}

// Rows are spread over the cores; at jitter levels 1 and 2 each row draws its
// part of the session's random sequence.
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
        if (fourBytePixels.size() == static_cast<std::size_t>(width) * height * 4) {
            job.tile.pixels = fourBytePixels.data();
        } else {
            job.paddedPixels = padded(*this);
            job.tile.pixels = job.paddedPixels.data();
        }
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
    if (!job.jittered()) {
        locateSubsamples(job);
    }
    computeRowsInParallel(job, rowProgress, workerCount(map->getHeight()));
    return true;
}
