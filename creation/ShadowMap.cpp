// The shadow-map steps of Image (masked blur, grey to shadow, merging of
// surface shadows) and createShadowMap. The Fourier low-pass they use is in
// creation/LowPassFilter.cpp.
#include "creation/ShadowMap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Image.h"
#include "common/OrderedWork.h"
#include "creation/LowPassFilter.h"

namespace {

// An inclusive rectangle of pixels.
struct Box {
    int xMin;
    int xMax;
    int yMin;
    int yMax;
};

// The blur pads the picture by 1/40 of its smaller side on every edge.
constexpr int kPadDivisor = 40;
constexpr uint8_t kFullyCovered = 255;

// Replaces every cell by the mean of its 3 x 3 neighbourhood, pass after pass,
// until every cell has a value (or max(nx, ny) - 1 passes ran). A pass reads
// the values as they were before it. counts: covered pixels per cell; sums:
// depth channel sums per cell; both row by row.
void fillCells(std::vector<int>& counts, std::vector<int>& sums, int nx, int ny, int depth,
               int pad) {
    std::vector<uint8_t> marked(counts.size(), 0);
    std::vector<int> nextCounts;
    std::vector<int> nextSums;
    const int maxPasses = std::max(nx, ny) - 1;
    bool unmarkedLeft = true;
    for (int pass = 0; pass < maxPasses && unmarkedLeft; ++pass) {
        nextCounts = counts;
        nextSums = sums;
        unmarkedLeft = false;
        for (int cy = 0; cy < ny; ++cy) {
            const int by0 = std::max(cy - 1, 0);
            const int by1 = std::min(cy + 1, ny - 1);
            for (int cx = 0; cx < nx; ++cx) {
                const int cell = cy * nx + cx;
                if (marked[cell]) {
                    continue;
                }
                const int bx0 = std::max(cx - 1, 0);
                const int bx1 = std::min(cx + 1, nx - 1);
                int total = 0;
                for (int by = by0; by <= by1; ++by) {
                    for (int bx = bx0; bx <= bx1; ++bx) {
                        total += counts[by * nx + bx];
                    }
                }
                if (total == 0) {
                    unmarkedLeft = true;
                    continue;
                }
                for (int c = 0; c < depth; ++c) {
                    float mean = 0.0f;
                    for (int by = by0; by <= by1; ++by) {
                        for (int bx = bx0; bx <= bx1; ++bx) {
                            mean += static_cast<double>(sums[(by * nx + bx) * depth + c]) / total;
                        }
                    }
                    nextSums[cell * depth + c] = static_cast<int>(pad * mean * pad);
                }
                nextCounts[cell] = pad * pad;
                marked[cell] = 1;
            }
        }
        counts.swap(nextCounts);
        sums.swap(nextSums);
    }
}

// The fill of blurFilled for one byte per pixel: every padded pixel outside
// the surface (mask byte 0, or beyond the picture) takes the value of its
// cell (0 outside the grid). cellRow(py) is the cell row of padded row py,
// cellOfColumn the cell column of each padded column (-1 outside the grid).
template <class CellRow>
void fillAroundGray(uint8_t* padded, int paddedWidth, int paddedHeight, int pad, int width,
                    int height, const uint8_t* mask, const std::vector<uint8_t>& cellValues,
                    const std::vector<int>& cellOfColumn, CellRow cellRow, int nx) {
    for (int py = 0; py < paddedHeight; ++py) {
        const int y = py - pad;
        const uint8_t* const maskRow =
            y >= 0 && y < height ? mask + static_cast<std::size_t>(y) * width : nullptr;
        const int cy = cellRow(py);
        const uint8_t* const values =
            cy < 0 ? nullptr : cellValues.data() + static_cast<std::size_t>(cy) * nx;
        uint8_t* const target = padded + static_cast<std::size_t>(py) * paddedWidth;
        for (int px = 0; px < paddedWidth; ++px) {
            const int x = px - pad;
            if (maskRow != nullptr && x >= 0 && x < width && maskRow[x] != 0) {
                continue;
            }
            const int cx = cellOfColumn[px];
            target[px] = cx < 0 || values == nullptr ? 0 : values[cx];
        }
    }
}

// The filtered case of the masked blur. Around the surface (mask byte 0, or
// beyond the picture's edge) the picture is replaced by cell means spread from
// the fully covered pixels, so the low-pass does not pull other surfaces in;
// then the padded picture is filtered and the box copied back, 0 elsewhere.
void blurFilled(uint8_t* pixels, int width, int height, int depth, const uint8_t* mask,
                const Box& box, float amount) {
    // Pictures under 40 pixels a side get a pad of 1 rather than none.
    const int pad = std::max(std::min(width, height) / kPadDivisor, 1);
    const int paddedWidth = width + 2 * pad;
    const int paddedHeight = height + 2 * pad;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    const std::size_t paddedRowBytes = static_cast<std::size_t>(paddedWidth) * depth;
    std::vector<uint8_t> padded(paddedRowBytes * paddedHeight, 0);
    for (int y = 0; y < height; ++y) {
        std::memcpy(
            padded.data() + (y + pad) * paddedRowBytes + static_cast<std::size_t>(pad) * depth,
            pixels + y * rowBytes, rowBytes);
    }

    // Cells of pad x pad pixels; cell (0, 0) starts at (xMin - pad, yMin - pad)
    // in picture coordinates.
    const int nx = (2 * pad - box.xMin + box.xMax) / pad + 1;
    const int ny = (2 * pad - box.yMin + box.yMax) / pad + 1;
    const int cellX0 = box.xMin - pad;
    const int cellY0 = box.yMin - pad;
    std::vector<int> counts(static_cast<std::size_t>(nx) * ny, 0);
    std::vector<int> sums(counts.size() * depth, 0);
    const int xBegin = std::max(cellX0, 0);
    const int xEnd = std::min(cellX0 + nx * pad, width);
    const int yBegin = std::max(cellY0, 0);
    const int yEnd = std::min(cellY0 + ny * pad, height);
    std::vector<int> cellOfPictureColumn(xEnd > xBegin ? xEnd - xBegin : 0);
    for (int x = xBegin; x < xEnd; ++x) {
        cellOfPictureColumn[x - xBegin] = (x - cellX0) / pad;
    }
    for (int y = yBegin; y < yEnd; ++y) {
        const int rowCell = (y - cellY0) / pad * nx;
        const uint8_t* const maskRow = mask + static_cast<std::size_t>(y) * width;
        for (int x = xBegin; x < xEnd; ++x) {
            if (maskRow[x] != kFullyCovered) {
                continue;
            }
            const int cell = rowCell + cellOfPictureColumn[x - xBegin];
            ++counts[cell];
            const uint8_t* pixel = pixels + y * rowBytes + static_cast<std::size_t>(x) * depth;
            for (int c = 0; c < depth; ++c) {
                sums[cell * depth + c] += pixel[c];
            }
        }
    }
    fillCells(counts, sums, nx, ny, depth, pad);

    // Each cell's value (0 for a cell without pixels) and the cell column (row)
    // of each padded column (row), -1 outside the grid.
    std::vector<uint8_t> cellValues(sums.size(), 0);
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        if (counts[cell] != 0) {
            for (int c = 0; c < depth; ++c) {
                cellValues[cell * depth + c] =
                    static_cast<uint8_t>(sums[cell * depth + c] / counts[cell]);
            }
        }
    }
    const auto cellIndex = [pad](int position, int first, int cells) {
        const int offset = position - pad - first;
        return offset >= 0 && offset < cells * pad ? offset / pad : -1;
    };
    std::vector<int> cellOfColumn(paddedWidth);
    for (int px = 0; px < paddedWidth; ++px) {
        cellOfColumn[px] = cellIndex(px, cellX0, nx);
    }
    // Every padded pixel outside the surface takes its cell's value.
    if (depth == 1) {
        fillAroundGray(
            padded.data(), paddedWidth, paddedHeight, pad, width, height, mask, cellValues,
            cellOfColumn, [&](int py) { return cellIndex(py, cellY0, ny); }, nx);
    }
    for (int py = 0; py < paddedHeight && depth != 1; ++py) {
        const int y = py - pad;
        const uint8_t* const maskRow =
            y >= 0 && y < height ? mask + static_cast<std::size_t>(y) * width : nullptr;
        const int cy = cellIndex(py, cellY0, ny);
        uint8_t* target = padded.data() + py * paddedRowBytes;
        for (int px = 0; px < paddedWidth; ++px, target += depth) {
            const int x = px - pad;
            if (maskRow != nullptr && x >= 0 && x < width && maskRow[x] != 0) {
                continue;
            }
            const int cx = cellOfColumn[px];
            if (cx < 0 || cy < 0) {
                std::memset(target, 0, depth);
            } else {
                std::memcpy(target, &cellValues[(cy * nx + cx) * depth], depth);
            }
        }
    }

    // The rectangle is given in padded coordinates as it stands; for a box that
    // covers the picture it is out of range and the whole padded picture is filtered.
    lowPassFilterPixels(padded.data(), paddedWidth, paddedHeight, depth, amount, box.xMin - pad,
                        box.xMax + pad, box.yMin - pad, box.yMax + pad);

    std::memset(pixels, 0, rowBytes * height);
    const std::size_t boxBytes = static_cast<std::size_t>(box.xMax - box.xMin + 1) * depth;
    for (int y = box.yMin; y <= box.yMax; ++y) {
        std::memcpy(pixels + y * rowBytes + static_cast<std::size_t>(box.xMin) * depth,
                    padded.data() + (y + pad) * paddedRowBytes +
                        static_cast<std::size_t>(box.xMin + pad) * depth,
                    boxBytes);
    }
}

// The grey value that occurs most often where the mask is set (the smallest of
// equally frequent ones; 0 when the mask sets no pixel).
int mostFrequentGray(const uint8_t* gray, const uint8_t* mask, std::size_t count) {
    std::size_t histogram[256] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] != 0) {
            ++histogram[gray[i]];
        }
    }
    int best = 0;
    for (int g = 1; g < 256; ++g) {
        if (histogram[g] > histogram[best]) {
            best = g;
        }
    }
    return best;
}

uint8_t clampToByte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

void Image::blur(float amount, const Image& mask) {
    if (mask.getWidth() != width || mask.getHeight() != height || mask.getDepth() != 1) {
        std::printf("Image::blur - Error - mask size error : %dx%d*x%d\n",
                    static_cast<int>(mask.getWidth()), static_cast<int>(mask.getHeight()),
                    static_cast<int>(mask.getDepth()));
        return;
    }
    if (width == 0 || height == 0 || depth == 0) {
        return;
    }
    unsigned boxXMin = 0;
    unsigned boxXMax = 0;
    unsigned boxYMin = 0;
    unsigned boxYMax = 0;
    mask.getBoundingBox(boxXMin, boxXMax, boxYMin, boxYMax);
    if (boxXMin >= boxXMax || boxYMin >= boxYMax || !(amount > 0.0f)) {
        return;
    }
    const Box box{static_cast<int>(boxXMin), static_cast<int>(boxXMax), static_cast<int>(boxYMin),
                  static_cast<int>(boxYMax)};
    const uint8_t* const maskBytes = mask.getData();
    if (amount < 1.0f) {
        blurFilled(data.data(), static_cast<int>(width), static_cast<int>(height),
                   static_cast<int>(depth), maskBytes, box, amount);
        return;
    }

    // Flat case: the mean of the fully covered pixels of the box.
    std::vector<uint64_t> sums(depth, 0);
    uint64_t count = 0;
    for (int y = box.yMin; y <= box.yMax; ++y) {
        for (int x = box.xMin; x <= box.xMax; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * width + x;
            if (maskBytes[index] != kFullyCovered) {
                continue;
            }
            ++count;
            for (unsigned c = 0; c < depth; ++c) {
                sums[c] += data[index * depth + c];
            }
        }
    }
    if (count == 0) {
        return;  // no fully covered pixel, no mean: the picture stays as it is
    }
    std::vector<uint8_t> mean(depth);
    for (unsigned c = 0; c < depth; ++c) {
        mean[c] = static_cast<uint8_t>(sums[c] / count);
    }
    if (depth == 1) {
        std::fill(data.begin(), data.end(), mean[0]);
        return;
    }
    std::fill(data.begin(), data.end(), 0);
    for (int y = box.yMin; y <= box.yMax; ++y) {
        for (int x = box.xMin; x <= box.xMax; ++x) {
            std::memcpy(&data[(static_cast<std::size_t>(y) * width + x) * depth], mean.data(),
                        depth);
        }
    }
}

void Image::grayToShadow(const Image& mask, int referenceGray) {
    if (depth != 1 || mask.getDepth() != 1 || mask.getWidth() != width ||
        mask.getHeight() != height) {
        std::fputs("Image::grayToShadow - Error - Bad dimensions\n", stderr);
        return;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const uint8_t* const maskBytes = mask.getData();
    int reference = referenceGray;
    if (reference < 0 || reference > 255) {
        reference = mostFrequentGray(data.data(), maskBytes, count);
    }
    PixelBuffer shadow(count * 2, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (maskBytes[i] == 0) {
            continue;
        }
        const int gray = data[i];
        if (gray < reference) {
            const float darkening =
                static_cast<float>(reference - gray) / static_cast<float>(reference) * 255.0f;
            shadow[2 * i + 1] = clampToByte(static_cast<int>(darkening));
        } else {
            shadow[2 * i] = 255;
            shadow[2 * i + 1] = clampToByte(gray - reference);
        }
    }
    replaceData(std::move(shadow), width, height, 2);
}

void Image::combineShadow(Image& weight, const Image& surfaceMask, const Image& surfaceShadow) {
    // The weight and the surface shadow are read at every pixel of the mask, so
    // their sizes are checked along with the mask's.
    const auto matches = [this](const Image& other, unsigned otherDepth) {
        return other.getWidth() == width && other.getHeight() == height &&
               other.getDepth() == otherDepth;
    };
    if (depth != 2 || !matches(surfaceMask, 1) || !matches(surfaceShadow, 2) ||
        !matches(weight, 1)) {
        std::printf("Image::combineShadow - Error - mask size error : %dx%d\n",
                    static_cast<int>(surfaceMask.getWidth()),
                    static_cast<int>(surfaceMask.getHeight()));
        return;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const uint8_t* const coverage = surfaceMask.getData();
    const uint8_t* const incoming = surfaceShadow.getData();
    uint8_t* const merged = weight.getData();
    for (std::size_t i = 0; i < count; ++i) {
        const int u = coverage[i];
        if (u == 0) {
            continue;
        }
        uint8_t* const pixel = &data[2 * i];
        const uint8_t* const other = incoming + 2 * i;
        const int e = merged[i];
        if (e == 0) {
            merged[i] = static_cast<uint8_t>(u);
            pixel[0] = other[0];
            pixel[1] = other[1];
            continue;
        }
        const int s = e + u;
        merged[i] = static_cast<uint8_t>(std::min(s, 255));
        const float ownWeight = static_cast<float>(e) / static_cast<float>(s);
        const float otherWeight = static_cast<float>(u) / static_cast<float>(s);
        if (pixel[0] == other[0]) {
            pixel[1] = static_cast<uint8_t>(other[1] * otherWeight + pixel[1] * ownWeight);
            continue;
        }
        // Opposite directions: the strengths cancel as signed amounts.
        const float t = pixel[1] * ownWeight - other[1] * otherWeight;
        if (t > 0.0f) {
            pixel[1] = static_cast<uint8_t>(t);
        } else {
            pixel[0] = other[0];
            pixel[1] = static_cast<uint8_t>(-t);
        }
    }
}

std::unique_ptr<Image> createShadowMap(const Image& canvas, const Image& exclusion,
                                       const std::vector<const Image*>& masks,
                                       const std::vector<float>& blurs,
                                       const std::vector<int>& colorPoints,
                                       const std::function<void(float)>& addProgress) {
    assert(blurs.size() >= masks.size() && colorPoints.size() >= 2 * masks.size());
    const std::size_t n = std::min({masks.size(), blurs.size(), colorPoints.size() / 2});
    const unsigned width = canvas.getWidth();
    const unsigned height = canvas.getHeight();

    Image gray = canvas.copy();
    gray.toGray();
    std::vector<std::vector<int>> references;
    gray.pointColors(references, colorPoints);

    // The visible part of each surface: its mask less the exclusion areas and
    // every later surface, which lies in front of it. Worked out from the last
    // surface back, so that what lies in front grows by one mask a step.
    std::vector<std::unique_ptr<Image>> visibleParts(n);
    Image inFront = exclusion.copy();
    for (std::size_t i = masks.size(); i-- > 0;) {
        assert(masks[i] != nullptr);
        if (i < n) {
            visibleParts[i] = std::make_unique<Image>(masks[i]->copy());
            visibleParts[i]->substract(inFront);
        }
        if (i > 0) {
            inFront.add(*masks[i]);
        }
    }

    // Each surface's shadow (blur and grey to shadow) is its own; they are
    // worked out on every core, and merged in surface order as they come.
    OrderedWork<std::unique_ptr<Image>> shadows(n, [&](std::size_t i) {
        auto surfaceShadow = std::make_unique<Image>(gray.copy());
        surfaceShadow->blur(blurs[i], *visibleParts[i]);
        // The whole mask, not only its visible part, chooses the shadow's pixels.
        const bool hasReference = i < references.size() && !references[i].empty();
        surfaceShadow->grayToShadow(*masks[i], hasReference ? references[i][0] : -1);
        return surfaceShadow;
    });
    auto shadowMap = std::make_unique<Image>(width, height, 2, false);
    Image weight(width, height, 1, false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::unique_ptr<Image> surfaceShadow = shadows.take(i);
        shadowMap->combineShadow(weight, *visibleParts[i], *surfaceShadow);
        if (addProgress) {
            addProgress(60.0f / static_cast<float>(n));
        }
    }
    return shadowMap;
}
