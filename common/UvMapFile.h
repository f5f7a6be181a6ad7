#pragma once

#include <memory>

#include "common/FloatArray.h"

// The texture-coordinate map file of a room surface ("uv/uv<i>.bin"):
// a 20-byte header of five little-endian signed 32-bit integers (originX,
// originY, width, height, components), then width * height * components
// little-endian IEEE single-precision floats, row by row from originY, each
// row from originX. A file is exactly 20 + 4 * width * height * components
// bytes long.

// Reads a map file into a new grid owned by the caller: the values are
// copied, so the grid outlives any later change to the file. A missing file
// gives none silently. A link, anything but a regular
// file and one of more than 2 GiB of values are refused as openForReading
// refuses them (its line on stderr); one whose header has a negative value
// or whose length disagrees with its header is refused before anything is
// allocated, with the line "readUvMap - Error - Bad map file <path>\n"; so is
// one that ends early while it is read.
std::unique_ptr<FloatArray> readUvMap(const char* path);

// Writes map to path in the file form above; false when the file cannot be
// written or the grid cannot be stored in it (a negative origin, a side or
// component count above 2^31 - 1). No line is printed.
bool writeUvMap(const FloatArray& map, const char* path);
