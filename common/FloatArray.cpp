#include "common/FloatArray.h"

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

template <class T>
T* GridAllocator<T>::allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
        throw std::bad_array_new_length();
    }
    std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) {
        return std::allocator<T>().allocate(n);
    }
    std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = std::aligned_alloc(kHugePageBytes, rounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    return static_cast<T*>(p);
}

template <class T>
void GridAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kHugePageBytes) {
        std::allocator<T>().deallocate(p, n);
    } else {
        std::free(p);
    }
}

template struct GridAllocator<float>;

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The position inside a grid of size cells, single precision: the remainder of
// position / size, with a negative remainder raised to 0 (positions before the
// grid clamp to its first cell) and one not below size lowered to size - 1.
float placeInGrid(float position, unsigned size) {
    const float remainder = std::fmod(position, static_cast<float>(size));
    if (remainder < 0.0f) {
        return 0.0f;
    }
    if (remainder >= static_cast<float>(size)) {
        return static_cast<float>(size - 1);
    }
    return remainder;
}

// Adds 1 to the smaller of two texture coordinates more than 0.5 apart, so that a
// pair straddling the wrap-around seam is mixed as neighbours.
void closeSeam(float& a, float& b) {
    if (std::fabs(b - a) > 0.5f) {
        if (a < b) {
            a += 1.0f;
        } else {
            b += 1.0f;
        }
    }
}

}  // namespace

FloatArray::FloatArray(int originX, int originY, unsigned width, unsigned height,
                       unsigned components)
    : originX(originX),
      originY(originY),
      width(width),
      height(height),
      components(components),
      data(static_cast<std::size_t>(width) * height * components) {}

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
    if (!wrapX && (fx < 0.0f || fx >= static_cast<float>(width))) {
        return false;
    }
    if (!wrapY && (fy < 0.0f || fy >= static_cast<float>(height))) {
        return false;
    }
    const float mx = placeInGrid(fx, width);
    const float my = placeInGrid(fy, height);
    const auto ix = static_cast<unsigned>(mx);
    const auto iy = static_cast<unsigned>(my);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * components;
    const float* row0 = data.data() + iy * rowFloats;
    if (!interpolate) {
        std::memcpy(out, row0 + static_cast<std::size_t>(ix) * components,
                    components * sizeof(float));
        return true;
    }

    const unsigned ix1 = (wrapX || ix + 1 < width ? ix + 1 : ix) % width;
    const unsigned iy1 = (wrapY || iy + 1 < height ? iy + 1 : iy) % height;
    const float tx = mx - static_cast<float>(ix);
    const float ty = my - static_cast<float>(iy);
    const float* row1 = data.data() + iy1 * rowFloats;
    const float* c00 = row0 + static_cast<std::size_t>(ix) * components;
    const float* c10 = row0 + static_cast<std::size_t>(ix1) * components;
    const float* c01 = row1 + static_cast<std::size_t>(ix) * components;
    const float* c11 = row1 + static_cast<std::size_t>(ix1) * components;
    for (unsigned k = 0; k < components; ++k) {
        float p00 = c00[k];
        float p10 = c10[k];
        float p01 = c01[k];
        float p11 = c11[k];
        closeSeam(p00, p10);
        closeSeam(p01, p11);
        closeSeam(p00, p01);
        closeSeam(p10, p11);
        out[k] = (1.0f - ty) * (p00 * (1.0f - tx) + p10 * tx) + ty * (p01 * (1.0f - tx) + p11 * tx);
    }
    return true;
}
