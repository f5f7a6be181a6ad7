#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/BufferAllocator.h"

class Curve;

// Pixel storage: large buffers start on a cache line, at an offset within
// their page that differs from one buffer to the next (common/BufferAllocator.h).
using PixelBuffer = std::vector<uint8_t, BufferAllocator<uint8_t>>;

// An 8-bit interleaved pixel buffer.
//  - depth = bytes per pixel: 1 grey or mask, 2 grey with strength or alpha,
//    3 RGB, 4 RGBA. In compositing the last byte of a pixel is its alpha.
//  - Row 0 is the top of the picture; rows are packed: channel k of pixel
//    (x, y) is data[(y * width + x) * depth + k].
//  - The bounding box (xMin..xMax, yMin..yMax, inclusive) marks the pixels
//    that matter; it is the whole image after construction and an empty box
//    has xMin > xMax. Only computeBoundingBox and the compositing operations
//    that say so change it.
//
// The operations fall into three groups, each compiled only where it is used:
//  - common group: common/Image.cpp, in both engine libraries;
//  - creation group: creation/ImageCreation.cpp (and the shadow-map and mask
//    families of creation/), in roomforge only;
//  - simulation group: simulation/ImageSimulation.cpp, in roomstage only.
// Bad operands print one line (text and stream fixed per operation) and leave
// the image unchanged.
class Image {
public:
    // Every byte 255 when white, else 0.
    Image(unsigned width, unsigned height, unsigned depth, bool white);
    // A full-frame copy: same dimensions, data and box. Copies of whole
    // pictures are made on purpose (a pristine photo kept beside the one being
    // drawn on), never by passing an image by value, so the copy is named and
    // the implicit one is deleted.
    Image copy() const;
    Image(const Image&) = delete;
    // Takes over the other image's buffer, size and box; the other is left 0 x 0.
    Image(Image&& other) noexcept
        : width(other.width),
          height(other.height),
          depth(other.depth),
          data(std::move(other.data)),
          xMin(other.xMin),
          xMax(other.xMax),
          yMin(other.yMin),
          yMax(other.yMax) {
        other.width = 0;
        other.height = 0;
        other.data.clear();
    }
    Image& operator=(const Image&) = delete;
    virtual ~Image();

    // The size in pixels.
    unsigned getWidth() const { return width; }
    unsigned getHeight() const { return height; }
    // Bytes per pixel (channels).
    unsigned getDepth() const { return depth; }
    // The pixels, row by row from the top, depth bytes each.
    uint8_t* getData() { return data.data(); }
    const uint8_t* getData() const { return data.data(); }

    // ---- common group ----
    // Area-average resampling to the new size (single-precision weights,
    // channel sums truncated). The box is kept.
    void scale(unsigned newWidth, unsigned newHeight);
    // The same resampling into a new image; this one is only read, so other
    // threads may read it meanwhile.
    Image scaled(unsigned newWidth, unsigned newHeight) const;
    // The w x h window at (x0, y0) of this image scaled to scaledWidth x
    // scaledHeight, byte for byte what scaled followed by crop gives, without
    // making the whole scaled image (the window must lie inside it). The
    // window's box is the whole window.
    Image scaledWindow(unsigned scaledWidth, unsigned scaledHeight, unsigned x0, unsigned y0,
                       unsigned w, unsigned h) const;
    // Keeps the w x h rectangle at (x, y); silently nothing unless it lies inside.
    void crop(unsigned x, unsigned y, unsigned w, unsigned h);
    // Sets the box to the smallest rectangle holding every pixel with a non-zero
    // byte; with none it starts as (width - 1, 0, height - 1, 0), i.e. empty.
    void computeBoundingBox();
    // Copies the box out as xMin, xMax, yMin, yMax.
    void getBoundingBox(unsigned& outXMin, unsigned& outXMax, unsigned& outYMin,
                        unsigned& outYMax) const;

    // ---- creation group ----
    // Masked blur of the shadow map (creation/ShadowMap.cpp), inside the depth-1
    // mask's box; nothing when the box is one pixel thin or amount <= 0. amount >= 1:
    // the mean of the pixels whose mask byte is 255 (a depth-1 image everywhere,
    // others in the box and 0 around). Below 1: the surroundings of the mask are
    // filled from it, then a low-pass; 0 outside the box. A mask of another size
    // or depth prints "Image::blur - Error - mask size error : %dx%d*x%d\n" (its
    // width, height, depth) on stdout.
    void blur(float amount, const Image& mask);
    // Fourier low-pass of columns x0..x1, rows y0..y1 (the whole image unless they
    // form a proper rectangle inside it), stronger as amount approaches 1; each
    // channel in turn; nothing for amount <= 0.
    void lowPassFilter(float amount, int x0, int x1, int y0, int y1);
    // Nearest-pixel shrink: output (i, j) takes source (i / newWidth * width,
    // j / newHeight * height) rounded half up. Silently nothing when enlarging.
    void scaleNearest(unsigned newWidth, unsigned newHeight);
    // The anti-aliased mask of the closed outline on this depth-1 image
    // (creation/MaskRasterizer.cpp): every byte cleared, then 255 inside, 0
    // outside and the pixel's coverage on the outline, scaled to 0..255 and
    // rounded half up. Pixel (x, y) is the square [x - 0.5, x + 0.5] x
    // [y - 0.5, y + 0.5], y growing downwards (row 0 at the top). Another depth
    // prints "Image::fillCurve - Error - Bad depth\n" on stdout.
    void fillCurve(const Curve& curve);
    // Byte-wise maximum with an image of the same width, height and depth; else
    // prints "Image::maximum - Error - Images haven't same dimensions\n" on stderr.
    void maximum(const Image& other);
    // Clockwise turn by the angle brought into 0..359, in whole quarter turns.
    void rotate(int degrees);
    // n = 1 clockwise quarter turn, 2 half turn, 3 counter-clockwise; else nothing.
    void rotateQuarters(int n);
    // Copies the source with its top-left pixel at (x, y), clipped at the right and
    // bottom, the first min(depths) bytes per pixel. Unless 0 <= x <= width and
    // 0 <= y <= height prints "Image::blt - Error - Bad corners\n" on stderr.
    void blt(const Image& source, int x, int y);
    // To one byte per pixel: 0.299 R + 0.587 G + 0.114 B rounded half up. Below
    // depth 3 prints "Image::toGray - Error - Depth must be >= 3 (here %d)\n" on stderr.
    void toGray();
    // Appends, per (x, y) pair of points, an array of depth channel values
    // (-1 everywhere for a pair with a negative coordinate).
    // A pair outside the picture (negative, or x >= width or y >= height) prints
    // "Image::pointColors - Error - Negative coord.\n" on stderr and gets the -1 array.
    void pointColors(std::vector<std::vector<int>>& out, const std::vector<int>& points) const;
    // Grey (depth 1) to a depth-2 shadow against the reference grey where the mask
    // is non-zero: (0, (ref - g) / ref * 255) darker, (255, g - ref) lighter, else
    // (0, 0). A reference outside 0..255 takes the most frequent grey under the mask.
    // Another depth or size prints "Image::grayToShadow - Error - Bad dimensions\n"
    // on stderr.
    void grayToShadow(const Image& mask, int referenceGray);
    // Saturating byte-wise add / subtract of an image of the same size and depth.
    // Another size prints "Image::add - Error - mask size error : %dx%d\n" (resp.
    // "Image::substract - ...") with the other's size on stdout; another depth is
    // refused silently.
    void add(const Image& other);
    // The subtracting counterpart of add.
    void substract(const Image& other);
    // Merges a surface's depth-2 shadow into this depth-2 map where the surface mask
    // is non-zero, weighted against the coverage already merged (weight, depth 1,
    // updated). Operands of another size or depth print "Image::combineShadow -
    // Error - mask size error : %dx%d\n" (the mask's size) on stdout.
    void combineShadow(Image& weight, const Image& surfaceMask, const Image& surfaceShadow);

    // ---- simulation group ----
    // Every pixel set to the depth bytes at pixel.
    Image(unsigned width, unsigned height, unsigned depth, const uint8_t* pixel);
    // The source's size with newDepth; every byte fill, then the first
    // min(newDepth, source depth) channels copied; the source's box.
    Image(const Image& source, unsigned newDepth, uint8_t fill);
    // Copies columns x0..x1, rows y0..y1 (inclusive, clipped to both images) from
    // the source to the same place, the first min(depths) bytes per pixel.
    void copyRect(const Image& source, unsigned x0, unsigned x1, unsigned y0, unsigned y1);
    // Lays the image over this one through its alpha where the depth-1 mask is set
    // (within the mask's box), then widens the box to the mask's. Prints on stdout
    // "Image::superpose - Error - Not same dimensions (image)\n" or "... (mask)\n".
    void superpose(const Image& image, const Image& mask);
    // The same inside the rectangle narrowed to the image's box; widens the box to
    // the image's. Prints "Image::superpose - Error - Not same dimensions\n" on stdout.
    void superpose(const Image& image, unsigned x0, unsigned x1, unsigned y0, unsigned y1);
    // Accumulates the image with strength alpha * mask / 255 inside the rectangle
    // narrowed to the mask's box; widens the box to the mask's. Prints on stdout
    // "Image::combine - Error - Not same dimensions\n" or "... - Bad depth\n".
    void combine(const Image& image, const Image& mask, unsigned x0, unsigned x1, unsigned y0,
                 unsigned y1);
    // Moves the colour of this RGBA image toward the two-byte shadow (value, strength)
    // where the mask is set. Operands of another size or depth are refused silently.
    void applyShadow(const Image& shadow, const Image& mask);
    // Mean alpha (last byte) over the mask's set pixels, integer division; 0 when the
    // mask sets no pixel or differs in size.
    int meanUnderMask(const Image& mask) const;
    // Moves each byte toward the other's by amount / 255 (truncating toward zero) over
    // the first min(depths) channels; silently nothing unless the sizes match.
    void blend(const Image& other, uint8_t amount);
    // Channel k < min(depth, 3) becomes trunc(colour[k] * byte / 255).
    void modulate(const uint8_t* colour);
    // The pixel's bytes over four bytes of 255; false outside the image.
    bool getPixel(unsigned x, unsigned y, uint8_t* out) const;

protected:
    // The pixels of scale's result, whole or a window of it (an image with
    // pixels only).
    PixelBuffer scaledPixels(unsigned newWidth, unsigned newHeight) const;
    PixelBuffer scaledPixels(unsigned scaledWidth, unsigned scaledHeight, unsigned x0,
                             unsigned y0, unsigned w, unsigned h) const;
    // An image of this one's depth and box with the given pixels and size.
    Image withPixels(PixelBuffer&& pixels, unsigned newWidth, unsigned newHeight) const;
    // Replaces the pixel buffer and the size together.
    void replaceData(PixelBuffer&& newData, unsigned newWidth, unsigned newHeight,
                     unsigned newDepth);

    unsigned width;
    unsigned height;
    unsigned depth;
    PixelBuffer data;
    unsigned xMin;
    unsigned xMax;
    unsigned yMin;
    unsigned yMax;
};
