#include "common/Image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/ScaleStretches.h"

namespace {

// One stretch of a source row or column that an output pixel covers: the source
// pixel index (for rows, already the byte offset of that row) and the length of
// the stretch in source pixels.
struct Segment {
    std::size_t offset;
    float length;
};

// The stretches of [start, end) (see ScaleStretches.h) as segments.
void appendSegments(float start, float end, std::size_t stride, std::vector<Segment>& out) {
    forEachScaleStretch(start, end, [&](float pos, float length) {
        out.push_back({static_cast<std::size_t>(pos) * stride, length});
    });
}

// The segments of every output column (or row), stored one after another;
// first[i] .. first[i + 1] are those of output index i.
struct SegmentTable {
    std::vector<Segment> segments;
    std::vector<std::size_t> first;
};

// Source spans of output positions first .. first + count - 1 along one axis:
// position i covers [i * ratio, min(i * ratio + ratio, sourceSize)), all
// single precision.
SegmentTable buildSegments(unsigned first, unsigned count, float ratio, unsigned sourceSize,
                           std::size_t stride) {
    SegmentTable table;
    table.first.reserve(static_cast<std::size_t>(count) + 1);
    const float limit = static_cast<float>(sourceSize);
    for (unsigned i = first; i < first + count; ++i) {
        table.first.push_back(table.segments.size());
        const float start = static_cast<float>(i) * ratio;
        const float end = std::min(start + ratio, limit);
        appendSegments(start, end, stride, table.segments);
    }
    table.first.push_back(table.segments.size());
    return table;
}

// Output pixels of a row worked out together: each pixel's sums are still
// accumulated one after another in their own order, but the sums of several
// pixels are independent chains the processor can run side by side.
constexpr unsigned kLanes = 4;

// Area-average of every output pixel, with the channel loop unrolled for the
// depth. Per output pixel, columns are walked outside and rows inside, as the
// sums are accumulated in that order. A pixel with fewer column segments than
// the others of its group is padded with segments of length 0 (on its own
// first column): they add +0.0 to sums that are never below zero, which
// changes no sum.
template <unsigned kDepth>
void scaleArea(const uint8_t* source, uint8_t* target, unsigned newWidth, unsigned newHeight,
               const SegmentTable& columns, const SegmentTable& rows, float factor) {
    const Segment* columnSegments = columns.segments.data();
    const Segment* rowSegments = rows.segments.data();
    for (unsigned j = 0; j < newHeight; ++j) {
        const Segment* rowBegin = rowSegments + rows.first[j];
        const Segment* rowEnd = rowSegments + rows.first[j + 1];
        uint8_t* out = target + static_cast<std::size_t>(j) * newWidth * kDepth;
        unsigned i = 0;
        for (; i + kLanes <= newWidth; i += kLanes, out += kLanes * kDepth) {
            std::size_t counts[kLanes];
            std::size_t most = 0;
            for (unsigned l = 0; l < kLanes; ++l) {
                counts[l] = columns.first[i + l + 1] - columns.first[i + l];
                most = std::max(most, counts[l]);
            }
            float sums[kLanes][kDepth] = {};
            for (std::size_t c = 0; c < most; ++c) {
                std::size_t offsets[kLanes];
                float lengths[kLanes];
                for (unsigned l = 0; l < kLanes; ++l) {
                    const Segment* column = columnSegments + columns.first[i + l];
                    const bool real = c < counts[l];
                    offsets[l] = column[real ? c : 0].offset;
                    lengths[l] = real ? column[c].length : 0.0f;
                }
                for (const Segment* row = rowBegin; row != rowEnd; ++row) {
                    const uint8_t* line = source + row->offset;
#pragma GCC unroll 4
                    for (unsigned l = 0; l < kLanes; ++l) {
                        const float weight = lengths[l] * row->length;
                        const uint8_t* pixel = line + offsets[l];
#pragma GCC unroll 4
                        for (unsigned k = 0; k < kDepth; ++k) {
                            sums[l][k] += static_cast<float>(pixel[k]) * weight;
                        }
                    }
                }
            }
            for (unsigned l = 0; l < kLanes; ++l) {
                for (unsigned k = 0; k < kDepth; ++k) {
                    out[l * kDepth + k] =
                        static_cast<uint8_t>(static_cast<unsigned>(sums[l][k] * factor));
                }
            }
        }
        for (; i < newWidth; ++i, out += kDepth) {
            float sums[kDepth] = {};
            const Segment* columnEnd = columnSegments + columns.first[i + 1];
            for (const Segment* column = columnSegments + columns.first[i]; column != columnEnd;
                 ++column) {
                const uint8_t* columnStart = source + column->offset;
                for (const Segment* row = rowBegin; row != rowEnd; ++row) {
                    const float weight = column->length * row->length;
                    const uint8_t* pixel = columnStart + row->offset;
                    for (unsigned k = 0; k < kDepth; ++k) {
                        sums[k] += static_cast<float>(pixel[k]) * weight;
                    }
                }
            }
            for (unsigned k = 0; k < kDepth; ++k) {
                out[k] = static_cast<uint8_t>(static_cast<unsigned>(sums[k] * factor));
            }
        }
    }
}

// The same for any depth, channel loop not unrolled.
void scaleAreaAnyDepth(const uint8_t* source, uint8_t* target, unsigned depth, unsigned newWidth,
                       unsigned newHeight, const SegmentTable& columns, const SegmentTable& rows,
                       float factor) {
    std::vector<float> sums(depth);
    for (unsigned j = 0; j < newHeight; ++j) {
        for (unsigned i = 0; i < newWidth; ++i) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t c = columns.first[i]; c < columns.first[i + 1]; ++c) {
                const Segment& column = columns.segments[c];
                for (std::size_t r = rows.first[j]; r < rows.first[j + 1]; ++r) {
                    const Segment& row = rows.segments[r];
                    const float weight = column.length * row.length;
                    const uint8_t* pixel = source + column.offset + row.offset;
                    for (unsigned k = 0; k < depth; ++k) {
                        sums[k] += static_cast<float>(pixel[k]) * weight;
                    }
                }
            }
            uint8_t* out = target + (static_cast<std::size_t>(j) * newWidth + i) * depth;
            for (unsigned k = 0; k < depth; ++k) {
                out[k] = static_cast<uint8_t>(static_cast<unsigned>(sums[k] * factor));
            }
        }
    }
}

}  // namespace

Image::Image(unsigned width, unsigned height, unsigned depth, bool white)
    : width(width),
      height(height),
      depth(depth),
      data(static_cast<std::size_t>(width) * height * depth, white ? 255 : 0),
      xMin(0),
      xMax(width - 1),
      yMin(0),
      yMax(height - 1) {}

Image Image::copy() const {
    return withPixels(PixelBuffer(data), width, height);
}

Image Image::withPixels(PixelBuffer&& pixels, unsigned newWidth, unsigned newHeight) const {
    Image other(0, 0, depth, false);
    other.width = newWidth;
    other.height = newHeight;
    other.data = std::move(pixels);
    other.xMin = xMin;
    other.xMax = xMax;
    other.yMin = yMin;
    other.yMax = yMax;
    return other;
}

Image::~Image() = default;

// Each output pixel (i, j) averages the source rectangle [i*sx, i*sx + sx) x
// [j*sy, j*sy + sy) (clipped to the picture), every source pixel weighted by its
// overlap area. An image without pixels has nothing to average and stays as it is.
void Image::scale(unsigned newWidth, unsigned newHeight) {
    if (width == 0 || height == 0) {
        return;
    }
    replaceData(scaledPixels(newWidth, newHeight), newWidth, newHeight, depth);
}

Image Image::scaled(unsigned newWidth, unsigned newHeight) const {
    if (width == 0 || height == 0) {
        return copy();
    }
    return withPixels(scaledPixels(newWidth, newHeight), newWidth, newHeight);
}

Image Image::scaledWindow(unsigned scaledWidth, unsigned scaledHeight, unsigned x0, unsigned y0,
                          unsigned w, unsigned h) const {
    Image window(w, h, depth, false);
    if (width == 0 || height == 0) {
        return window;
    }
    window.data = scaledPixels(scaledWidth, scaledHeight, x0, y0, w, h);
    return window;
}

PixelBuffer Image::scaledPixels(unsigned newWidth, unsigned newHeight) const {
    return scaledPixels(newWidth, newHeight, 0, 0, newWidth, newHeight);
}

PixelBuffer Image::scaledPixels(unsigned scaledWidth, unsigned scaledHeight, unsigned x0,
                                unsigned y0, unsigned w, unsigned h) const {
    const float sx = static_cast<float>(width) / static_cast<float>(scaledWidth);
    const float sy = static_cast<float>(height) / static_cast<float>(scaledHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    const SegmentTable columns = buildSegments(x0, w, sx, width, depth);
    const SegmentTable rows = buildSegments(y0, h, sy, height, rowBytes);
    const float factor = 1.0f / (sx * sy);

    PixelBuffer scaled(static_cast<std::size_t>(w) * h * depth);
    const uint8_t* source = data.data();
    uint8_t* target = scaled.data();
    switch (depth) {
        case 1:
            scaleArea<1>(source, target, w, h, columns, rows, factor);
            break;
        case 2:
            scaleArea<2>(source, target, w, h, columns, rows, factor);
            break;
        case 3:
            scaleArea<3>(source, target, w, h, columns, rows, factor);
            break;
        case 4:
            scaleArea<4>(source, target, w, h, columns, rows, factor);
            break;
        default:
            scaleAreaAnyDepth(source, target, depth, w, h, columns, rows, factor);
            break;
    }
    return scaled;
}

void Image::crop(unsigned x, unsigned y, unsigned w, unsigned h) {
    if (x >= width || y >= height || w == 0 || h == 0 || w > width - x || h > height - y) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    const std::size_t keptBytes = static_cast<std::size_t>(w) * depth;
    PixelBuffer cropped(keptBytes * h);
    const uint8_t* source = data.data() + y * rowBytes + static_cast<std::size_t>(x) * depth;
    for (unsigned r = 0; r < h; ++r) {
        std::memcpy(cropped.data() + r * keptBytes, source + r * rowBytes, keptBytes);
    }
    replaceData(std::move(cropped), w, h, depth);
}

void Image::computeBoundingBox() {
    xMin = width - 1;
    xMax = 0;
    yMin = height - 1;
    yMax = 0;
    if (depth == 0) {
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;
    const auto isSet = [](uint8_t byte) { return byte != 0; };
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + y * rowBytes;
        const uint8_t* first = std::find_if(row, row + rowBytes, isSet);
        if (first == row + rowBytes) {
            continue;
        }
        const uint8_t* last = std::find_if(std::make_reverse_iterator(row + rowBytes),
                                           std::make_reverse_iterator(first), isSet)
                                  .base() -
                              1;
        const auto firstX = static_cast<unsigned>((first - row) / depth);
        const auto lastX = static_cast<unsigned>((last - row) / depth);
        xMin = std::min(xMin, firstX);
        xMax = std::max(xMax, lastX);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
}

void Image::getBoundingBox(unsigned& outXMin, unsigned& outXMax, unsigned& outYMin,
                           unsigned& outYMax) const {
    outXMin = xMin;
    outXMax = xMax;
    outYMin = yMin;
    outYMax = yMax;
}

void Image::replaceData(PixelBuffer&& newData, unsigned newWidth, unsigned newHeight,
                        unsigned newDepth) {
    data = std::move(newData);
    width = newWidth;
    height = newHeight;
    depth = newDepth;
}
