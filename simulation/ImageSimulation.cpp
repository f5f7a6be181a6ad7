// The simulation engine's pixel operations on Image: alpha compositing of layers,
// shadow application and tinting. The last byte of a pixel is its alpha, the
// others its colour (a one-byte pixel is alpha only).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/Image.h"
#include "simulation/PixelBlend.h"

namespace {

using pixel_blend::accumulate;
using pixel_blend::kInverse255;
using pixel_blend::layOver;

// Calls body with the depth as a compile-time constant for depths 1 to 4 (so
// the per-channel loops unroll), else as a plain value. A depth-0 image has no
// bytes, so body is not called.
template <typename Body>
void withDepth(unsigned depth, Body&& body) {
    switch (depth) {
        case 0:
            break;
        case 1:
            body(std::integral_constant<unsigned, 1>{});
            break;
        case 2:
            body(std::integral_constant<unsigned, 2>{});
            break;
        case 3:
            body(std::integral_constant<unsigned, 3>{});
            break;
        case 4:
            body(std::integral_constant<unsigned, 4>{});
            break;
        default:
            // Depths above 4 arrive here as a plain unsigned, so `d` in the callers' lambdas is a
            // run-time value and the same loop bodies serve them without unrolling.
            body(depth);
            break;
    }
}

// Lowers x1 and y1 onto the last column and row of a width x height picture;
// false when no pixel is left. Boxes may be stale after a crop or a turn, so
// every box walk goes through here.
bool clipToPicture(unsigned x0, unsigned& x1, unsigned y0, unsigned& y1, unsigned width,
                   unsigned height) {
    // This test must come before the `width - 1` below, which would wrap to the largest unsigned
    // for an empty picture and let every box through.
    if (width == 0 || height == 0) {
        return false;
    }
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    // Only the far edges are lowered. A box that starts past the picture, such as x0 = 120 in a
    // 100-wide picture, ends with x1 = 99 < x0 and so yields false.
    return x0 <= x1 && y0 <= y1;
}

// Widens the box (xMin..xMax, yMin..yMax) to contain the box (x0..x1, y0..y1).
void widenBox(unsigned& xMin, unsigned& xMax, unsigned& yMin, unsigned& yMax, unsigned x0,
              unsigned x1, unsigned y0, unsigned y1) {
    xMin = std::min(xMin, x0);
    xMax = std::max(xMax, x1);
    yMin = std::min(yMin, y0);
    yMax = std::max(yMax, y1);
}

// Narrows the rectangle (x0..x1, y0..y1) to the box (boxX0..boxX1, boxY0..boxY1).
void narrowToBox(unsigned& x0, unsigned& x1, unsigned& y0, unsigned& y1, unsigned boxX0,
                 unsigned boxX1, unsigned boxY0, unsigned boxY1) {
    x0 = std::max(x0, boxX0);
    x1 = std::min(x1, boxX1);
    y0 = std::max(y0, boxY0);
    y1 = std::min(y1, boxY1);
}

}  // namespace

// Every pixel starts as a copy of the depth bytes at `pixel`, which must hold at least that many,
// and the box starts as the whole picture.
Image::Image(unsigned width, unsigned height, unsigned depth, const uint8_t* pixel)
    : width(width),
      height(height),
      depth(depth),
      data(static_cast<std::size_t>(width) * height * depth),
      xMin(0),
      xMax(width - 1),
      yMin(0),
      yMax(height - 1) {
    // With depth 0 the data is empty, so this loop, whose step would be 0, never runs.
    for (std::size_t i = 0; i < data.size(); i += depth) {
        std::memcpy(data.data() + i, pixel, depth);
    }
}

// Builds a picture of the source's size at another depth. Source channels beyond newDepth are
// dropped and extra channels keep `fill`: a 3-byte source copied to depth 4 with fill 255 gets an
// alpha of 255 everywhere. The box is taken over from the source.
Image::Image(const Image& source, unsigned newDepth, uint8_t fill)
    : width(source.getWidth()),
      height(source.getHeight()),
      depth(newDepth),
      data(static_cast<std::size_t>(width) * height * newDepth, fill) {
    source.getBoundingBox(xMin, xMax, yMin, yMax);
    const unsigned sourceDepth = source.getDepth();
    const unsigned copied = std::min(newDepth, sourceDepth);
    const uint8_t* from = source.getData();
    // `i` and `from` each advance by one pixel of their own depth, so pixel n of the source lands
    // on pixel n here.
    for (std::size_t i = 0; i < data.size(); i += depth, from += sourceDepth) {
        std::memcpy(data.data() + i, from, copied);
    }
}

// Copies the same coordinates from source into this picture without blending and without touching
// the box. x0 and y0 must lie inside both pictures or nothing happens, while x1 and y1 are lowered
// to fit the smaller of the two.
void Image::copyRect(const Image& source, unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
    const unsigned sourceWidth = source.getWidth();
    const unsigned sourceHeight = source.getHeight();
    if (x1 < x0 || y1 < y0 || x0 >= width || x0 >= sourceWidth || y0 >= height ||
        y0 >= sourceHeight) {
        return;
    }
    x1 = std::min({x1, width - 1, sourceWidth - 1});
    y1 = std::min({y1, height - 1, sourceHeight - 1});
    const unsigned sourceDepth = source.getDepth();
    const unsigned copied = std::min(depth, sourceDepth);
    const unsigned columns = x1 - x0 + 1;
    for (unsigned y = y0; y <= y1; ++y) {
        const uint8_t* from =
            source.getData() + (static_cast<std::size_t>(y) * sourceWidth + x0) * sourceDepth;
        uint8_t* to = data.data() + (static_cast<std::size_t>(y) * width + x0) * depth;
        // With equal depths a whole row is a single contiguous copy; otherwise each pixel copies
        // min(depth, sourceDepth) bytes.
        if (sourceDepth == depth) {
            std::memcpy(to, from, static_cast<std::size_t>(columns) * depth);
            continue;
        }
        for (unsigned x = 0; x < columns; ++x, from += sourceDepth, to += depth) {
            std::memcpy(to, from, copied);
        }
    }
}

// Lays image over this picture wherever the mask byte is non-zero. The mask only switches pixels
// on or off and does not weight them. The work is limited to the mask's box.
void Image::superpose(const Image& image, const Image& mask) {
    if (image.getWidth() != width || image.getHeight() != height || image.getDepth() != depth) {
        std::fputs("Image::superpose - Error - Not same dimensions (image)\n", stdout);
        return;
    }
    if (mask.getWidth() != width || mask.getHeight() != height || mask.getDepth() != 1) {
        std::fputs("Image::superpose - Error - Not same dimensions (mask)\n", stdout);
        return;
    }
    unsigned x0, x1, y0, y1;
    mask.getBoundingBox(x0, x1, y0, y1);
    // These are kept before clipToPicture lowers x1 and y1, so the box grows by the mask's own box
    // even when clipping leaves no pixel to walk.
    const unsigned maskX0 = x0, maskX1 = x1, maskY0 = y0, maskY1 = y1;
    if (clipToPicture(x0, x1, y0, y1, width, height)) {
        withDepth(depth, [&](auto d) {
            for (unsigned y = y0; y <= y1; ++y) {
                const std::size_t first = static_cast<std::size_t>(y) * width + x0;
                const uint8_t* m = mask.getData() + first;
                const uint8_t* src = image.getData() + first * d;
                uint8_t* dst = data.data() + first * d;
                for (unsigned x = x0; x <= x1; ++x, ++m, src += d, dst += d) {
                    if (*m != 0) {
                        layOver(dst, src, d);
                    }
                }
            }
        });
    }
    widenBox(xMin, xMax, yMin, yMax, maskX0, maskX1, maskY0, maskY1);
}

// Lays every pixel of the given rectangle over this picture, after narrowing the rectangle to
// image's box. The box then grows by image's whole box, not by the narrowed rectangle.
void Image::superpose(const Image& image, unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
    if (image.getWidth() != width || image.getHeight() != height || image.getDepth() != depth) {
        std::fputs("Image::superpose - Error - Not same dimensions\n", stdout);
        return;
    }
    unsigned boxX0, boxX1, boxY0, boxY1;
    image.getBoundingBox(boxX0, boxX1, boxY0, boxY1);
    narrowToBox(x0, x1, y0, y1, boxX0, boxX1, boxY0, boxY1);
    if (clipToPicture(x0, x1, y0, y1, width, height)) {
        withDepth(depth, [&](auto d) {
            for (unsigned y = y0; y <= y1; ++y) {
                const std::size_t first = static_cast<std::size_t>(y) * width + x0;
                const uint8_t* src = image.getData() + first * d;
                uint8_t* dst = data.data() + first * d;
                for (unsigned x = x0; x <= x1; ++x, src += d, dst += d) {
                    layOver(dst, src, d);
                }
            }
        });
    }
    widenBox(xMin, xMax, yMin, yMax, boxX0, boxX1, boxY0, boxY1);
}

// Adds image's pixels into this picture through the mask with weight v = source alpha × mask /
// 255. For example, alpha 200 and mask 128 give 25600 / 255 = 100. Pixels whose weight truncates
// to 0 are left as they are.
void Image::combine(const Image& image, const Image& mask, unsigned x0, unsigned x1, unsigned y0,
                    unsigned y1) {
    if (image.getWidth() != width || image.getHeight() != height || mask.getWidth() != width ||
        mask.getHeight() != height) {
        std::fputs("Image::combine - Error - Not same dimensions\n", stdout);
        return;
    }
    if (image.getDepth() != depth || mask.getDepth() != 1) {
        std::fputs("Image::combine - Error - Bad depth\n", stdout);
        return;
    }
    unsigned maskX0, maskX1, maskY0, maskY1;
    mask.getBoundingBox(maskX0, maskX1, maskY0, maskY1);
    narrowToBox(x0, x1, y0, y1, maskX0, maskX1, maskY0, maskY1);
    if (clipToPicture(x0, x1, y0, y1, width, height)) {
        withDepth(depth, [&](auto d) {
            // The alpha is the last byte of a pixel; at depth 1 it is the only byte.
            const unsigned alpha = d - 1;
            for (unsigned y = y0; y <= y1; ++y) {
                const std::size_t first = static_cast<std::size_t>(y) * width + x0;
                const uint8_t* m = mask.getData() + first;
                const uint8_t* src = image.getData() + first * d;
                uint8_t* dst = data.data() + first * d;
                for (unsigned x = x0; x <= x1; ++x, ++m, src += d, dst += d) {
                    if (*m == 0) {
                        continue;
                    }
                    const unsigned v = static_cast<unsigned>(src[alpha]) * *m / 255;
                    if (v != 0) {
                        accumulate(dst, src, v, d);
                    }
                }
            }
        });
    }
    widenBox(xMin, xMax, yMin, yMax, maskX0, maskX1, maskY0, maskY1);
}

// Shades the 4-byte pixels under the non-zero mask using the 2-byte shadow pixel at the same
// place. Any size or depth mismatch returns silently, with no message, unlike superpose and
// combine. The box is not changed.
void Image::applyShadow(const Image& shadow, const Image& mask) {
    if (depth != 4 || shadow.getDepth() != 2 || mask.getDepth() != 1 ||
        shadow.getWidth() != width || shadow.getHeight() != height || mask.getWidth() != width ||
        mask.getHeight() != height) {
        return;
    }
    unsigned x0, x1, y0, y1;
    mask.getBoundingBox(x0, x1, y0, y1);
    if (!clipToPicture(x0, x1, y0, y1, width, height)) {
        return;
    }
    for (unsigned y = y0; y <= y1; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * width + x0;
        const uint8_t* m = mask.getData() + first;
        const uint8_t* s = shadow.getData() + first * 2;
        uint8_t* pixel = data.data() + first * 4;
        for (unsigned x = x0; x <= x1; ++x, ++m, s += 2, pixel += 4) {
            if (*m == 0) {
                continue;
            }
            pixel_blend::shade(pixel, s);
        }
    }
}

// Returns the truncated mean of the last byte over the pixels where the mask is non-zero. For
// example, alphas 255, 255 and 0 give 510 / 3 = 170. The result is 0 when the sizes differ, when
// depth is 0 or when no pixel is under the mask.
int Image::meanUnderMask(const Image& mask) const {
    if (mask.getWidth() != width || mask.getHeight() != height || depth == 0) {
        return 0;
    }
    unsigned x0, x1, y0, y1;
    mask.getBoundingBox(x0, x1, y0, y1);
    if (!clipToPicture(x0, x1, y0, y1, width, height)) {
        return 0;
    }
    long long sum = 0;
    long long count = 0;
    for (unsigned y = y0; y <= y1; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * width + x0;
        const uint8_t* m = mask.getData() + first;
        const uint8_t* alpha = data.data() + first * depth + (depth - 1);
        for (unsigned x = x0; x <= x1; ++x, ++m, alpha += depth) {
            if (*m != 0) {
                sum += *alpha;
                ++count;
            }
        }
    }
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

// Moves each channel shared with other toward other's value by amount / 255, so 255 copies it and
// 0 leaves it unchanged. With c = 100, o = 200 and amount 128: 100 + 12800 / 255 = 150. Going down
// works the same way: with c = 200 and o = 100, integer division truncates toward zero, which also
// gives 150.
void Image::blend(const Image& other, uint8_t amount) {
    if (other.getWidth() != width || other.getHeight() != height) {
        return;
    }
    const unsigned otherDepth = other.getDepth();
    const unsigned channels = std::min(depth, otherDepth);
    const int weight = amount;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const uint8_t* theirs = other.getData();
    uint8_t* own = data.data();
    for (std::size_t i = 0; i < pixels; ++i, theirs += otherDepth, own += depth) {
        for (unsigned k = 0; k < channels; ++k) {
            const int o = theirs[k];
            const int c = own[k];
            if (o != c) {
                own[k] = static_cast<uint8_t>(c + (o - c) * weight / 255);
            }
        }
    }
}

// Only the first min(depth, 3) bytes of each pixel change; a fourth byte keeps its value. colour
// must supply that many bytes.
void Image::modulate(const uint8_t* colour) {
    const unsigned channels = std::min(depth, 3u);
    if (channels == 0) {
        return;
    }
    // The result depends only on (channel, byte): tabulate it once per channel.
    uint8_t table[3][256];
    for (unsigned k = 0; k < channels; ++k) {
        for (unsigned c = 0; c < 256; ++c) {
            // The product is at most 255 × 255 = 65025, which float holds exactly. The conversion
            // to unsigned truncates the scaled value.
            const float product = static_cast<float>(colour[k] * c);
            table[k][c] = static_cast<uint8_t>(static_cast<unsigned>(product * kInverse255));
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    uint8_t* pixel = data.data();
    for (std::size_t i = 0; i < pixels; ++i, pixel += depth) {
        for (unsigned k = 0; k < channels; ++k) {
            pixel[k] = table[k][pixel[k]];
        }
    }
}

// Returns false and leaves out untouched when (x, y) lies outside the picture. Otherwise out
// always receives 4 bytes: the pixel's first min(depth, 4) bytes, with the rest set to 255. A
// 3-byte pixel therefore reads with alpha 255.
bool Image::getPixel(unsigned x, unsigned y, uint8_t* out) const {
    if (x >= width || y >= height) {
        return false;
    }
    std::memset(out, 255, 4);
    std::memcpy(out, data.data() + (static_cast<std::size_t>(y) * width + x) * depth,
                std::min(depth, 4u));
    return true;
}
