#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class Curve;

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
    // Same dimensions, data and box.
    Image(const Image& other);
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

    unsigned getWidth() const { return width; }
    unsigned getHeight() const { return height; }
    unsigned getDepth() const { return depth; }
    uint8_t* getData() { return data.data(); }
    const uint8_t* getData() const { return data.data(); }

    // ---- common group ----
    // Area-average resampling to the new size (single-precision weights,
    // channel sums truncated). The box is kept.
    void scale(unsigned newWidth, unsigned newHeight);
    // Keeps the w x h rectangle at (x, y); silently nothing unless it lies inside.
    void crop(unsigned x, unsigned y, unsigned w, unsigned h);
    void computeBoundingBox();
    void getBoundingBox(unsigned& outXMin, unsigned& outXMax, unsigned& outYMin,
                        unsigned& outYMax) const;

    // ---- creation group ----
    void blur(float amount, const Image& mask);
    void lowPassFilter(float amount, int x0, int x1, int y0, int y1);
    void scaleNearest(unsigned newWidth, unsigned newHeight);
    void fillCurve(const Curve& curve);
    void maximum(const Image& other);
    void rotate(int degrees);
    void rotateQuarters(int n);
    void blt(const Image& source, int x, int y);
    void toGray();
    // Appends, per (x, y) pair of points, an array of depth channel values
    // (-1 everywhere for a pair with a negative coordinate).
    void pointColors(std::vector<std::vector<int>>& out, const std::vector<int>& points) const;
    void grayToShadow(const Image& mask, int referenceGray);
    void add(const Image& other);
    void substract(const Image& other);
    void combineShadow(const Image& weight, const Image& surfaceMask, const Image& surfaceShadow);

    // ---- simulation group ----
    // Every pixel set to the depth bytes at pixel.
    Image(unsigned width, unsigned height, unsigned depth, const uint8_t* pixel);
    // The source's size with newDepth; every byte fill, then the first
    // min(newDepth, source depth) channels copied; the source's box.
    Image(const Image& source, unsigned newDepth, uint8_t fill);
    void copyRect(const Image& source, unsigned x0, unsigned x1, unsigned y0, unsigned y1);
    void superpose(const Image& image, const Image& mask);
    void superpose(const Image& image, unsigned x0, unsigned x1, unsigned y0, unsigned y1);
    void combine(const Image& image, const Image& mask, unsigned x0, unsigned x1, unsigned y0,
                 unsigned y1);
    void applyShadow(const Image& shadow, const Image& mask);
    int meanUnderMask(const Image& mask) const;
    void blend(const Image& other, uint8_t amount);
    void modulate(const uint8_t* colour);
    // The pixel's bytes over four bytes of 255; false outside the image.
    bool getPixel(unsigned x, unsigned y, uint8_t* out) const;

protected:
    // Replaces the pixel buffer and the size together.
    void replaceData(std::vector<uint8_t>&& newData, unsigned newWidth, unsigned newHeight,
                     unsigned newDepth);

    unsigned width;
    unsigned height;
    unsigned depth;
    std::vector<uint8_t> data;
    unsigned xMin;
    unsigned xMax;
    unsigned yMin;
    unsigned yMax;
};
