#include "common/FloatArray.h"

FloatArray::FloatArray(int originX, int originY, unsigned width, unsigned height,
                       unsigned components)
    : originX(originX),
      originY(originY),
      width(width),
      height(height),
      components(components),
      data(static_cast<std::size_t>(width) * height * components) {}
