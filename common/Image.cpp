#include "common/Image.h"

Image::Image(unsigned width, unsigned height, unsigned depth, bool white)
    : width(width),
      height(height),
      depth(depth),
      data(static_cast<std::size_t>(width) * height * depth, white ? 255 : 0),
      xMin(0),
      xMax(width - 1),
      yMin(0),
      yMax(height - 1) {}

Image::~Image() = default;
