/*
 * Holds a grid of float vectors, either in its own buffer or over outside memory kept alive by a
 * shared owner, and samples it at room-raster positions. Both constructors point values at the
 * first float, and sample reads only through values, so both kinds of grid sample alike. sample
 * shifts a position by the origin, then rejects it or places it in the grid, then copies one cell
 * or mixes it with its neighbours.
 */
#include "common/FloatArray.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "common/GridSampling.h"

// values is taken from data after data is built, which holds because data is declared before
// values; every float starts at zero.
FloatArray::FloatArray(int originX, int originY, unsigned width, unsigned height,
                       unsigned components)
    : originX(originX),
      originY(originY),
      width(width),
      height(height),
      components(components),
      data(static_cast<std::size_t>(width) * height * components),
      values(data.data()) {}

FloatArray::FloatArray(int originX, int originY, unsigned width, unsigned height,
                       unsigned components, std::shared_ptr<void> storage, float* values)
    : originX(originX),
      originY(originY),
      width(width),
      height(height),
      components(components),
      storage(std::move(storage)),
      values(values) {}

FloatArray::FloatArray(FloatArray&& other) noexcept
    : originX(other.originX),
      originY(other.originY),
      width(other.width),
      height(other.height),
      components(other.components),
      data(std::move(other.data)),  // the buffer moves with its address
      storage(std::move(other.storage)),
      values(other.values) {
    // With width 0, sample on the moved-from grid returns false before reading through the null
    // values.
    other.width = 0;
    other.height = 0;
    other.values = nullptr;
}

bool FloatArray::sample(float x, float y, float* out, bool interpolate, bool wrapX,
                        bool wrapY) const {
    if (width == 0 || height == 0) {
        return false;
    }
    const float fx = x - static_cast<float>(originX);
    const float fy = y - static_cast<float>(originY);
    // A position that is not a number (or infinite) lies nowhere on the grid.
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        return false;
    }
    // Without wrapping, width 4 accepts fx 3.9 and rejects fx 4.0.
    if (!wrapX && (fx < 0.0f || fx >= static_cast<float>(width))) {
        return false;
    }
    if (!wrapY && (fy < 0.0f || fy >= static_cast<float>(height))) {
        return false;
    }
    // With wrapping, width 4 and fx 5.5 give 1.5, so column 1 and tx 0.5; a negative fx gives
    // column 0.
    const float mx = grid_sampling::placeInGrid(fx, static_cast<float>(width));
    const float my = grid_sampling::placeInGrid(fy, static_cast<float>(height));
    const auto ix = static_cast<unsigned>(mx);
    const auto iy = static_cast<unsigned>(my);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * components;
    const float* row0 = values + iy * rowFloats;
    // The copied cell is the one at or before the position, not the nearest.
    if (!interpolate) {
        std::memcpy(out, row0 + static_cast<std::size_t>(ix) * components,
                    components * sizeof(float));
        return true;
    }

    // At column 3 of 4, a wrapping axis mixes with column 0; a non-wrapping one mixes the column
    // with itself.
    const unsigned ix1 = grid_sampling::nextLine(ix, width, wrapX);
    const unsigned iy1 = grid_sampling::nextLine(iy, height, wrapY);
    const float tx = mx - static_cast<float>(ix);
    const float ty = my - static_cast<float>(iy);
    const float* row1 = values + iy1 * rowFloats;
    const float* c00 = row0 + static_cast<std::size_t>(ix) * components;
    const float* c10 = row0 + static_cast<std::size_t>(ix1) * components;
    const float* c01 = row1 + static_cast<std::size_t>(ix) * components;
    const float* c11 = row1 + static_cast<std::size_t>(ix1) * components;
    for (unsigned k = 0; k < components; ++k) {
        out[k] = grid_sampling::mixCorners(c00[k], c10[k], c01[k], c11[k], tx, ty);
    }
    return true;
}
