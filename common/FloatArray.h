#pragma once

#include <vector>

// A grid of float vectors placed at an origin in the room raster: the
// in-memory form of a surface's texture-coordinate map. Element (x, y) starts
// at index (y * width + x) * components.
class FloatArray {
public:
    FloatArray(int originX, int originY, unsigned width, unsigned height, unsigned components);
    virtual ~FloatArray() = default;

    int getOriginX() const { return originX; }
    int getOriginY() const { return originY; }
    unsigned getWidth() const { return width; }
    unsigned getHeight() const { return height; }
    unsigned getComponents() const { return components; }
    float* getData() { return data.data(); }
    const float* getData() const { return data.data(); }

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
    std::vector<float> data;
};
