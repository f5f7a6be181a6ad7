#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/BufferAllocator.h"

// A grid of float vectors placed at an origin in the room raster: the
// in-memory form of a surface's texture-coordinate map. Element (x, y) starts
// at index (y * width + x) * components.
class FloatArray {
public:
    // A width x height grid of zero vectors of components floats, its element
    // (0, 0) at (originX, originY) of the room raster.
    FloatArray(int originX, int originY, unsigned width, unsigned height, unsigned components);
    // A grid over width * height * components values that the grid does not
    // allocate: storage keeps them alive (a private file mapping, for
    // instance) and goes with the grid.
    FloatArray(int originX, int originY, unsigned width, unsigned height, unsigned components,
               std::shared_ptr<void> storage, float* values);
    virtual ~FloatArray() = default;
    // A grid is large: it is moved, never copied. The other is left 0 x 0.
    FloatArray(FloatArray&& other) noexcept;
    FloatArray(const FloatArray&) = delete;
    FloatArray& operator=(const FloatArray&) = delete;

    // Where element (0, 0) lies in the room raster.
    int getOriginX() const { return originX; }
    int getOriginY() const { return originY; }
    // The grid's size in elements, and the floats per element.
    unsigned getWidth() const { return width; }
    unsigned getHeight() const { return height; }
    unsigned getComponents() const { return components; }
    // The values, element (x, y) at index (y * width + x) * components.
    float* getData() { return values; }
    const float* getData() const { return values; }

    // Samples at picture coordinates (x, y) into out (components floats).
    // Without wrapping, a position outside the grid gives false; with it,
    // positions left of or above the grid clamp to column or row 0. With
    // interpolation, values straddling the texture-coordinate seam (more than
    // 0.5 apart) are brought together by adding 1 before the bilinear mix.
    bool sample(float x, float y, float* out, bool interpolate, bool wrapX, bool wrapY) const;

private:
    int originX;
    int originY;
    unsigned width;
    unsigned height;
    unsigned components;
    std::vector<float, BufferAllocator<float>> data;  // empty for a grid over storage
    std::shared_ptr<void> storage;
    float* values;
};
