#pragma once

#include <cstdio>
#include <memory>

#include "common/Image.h"

// JPEG and PNG codecs working on a file the caller opened in binary mode and
// closes. Library errors never end the process: the library's message goes to
// stderr and the call fails. Pictures larger than kMaxPicturePixels (or with a
// side above kMaxPictureSide) are refused before any pixel buffer is allocated.
constexpr unsigned kMaxPictureSide = 32768;
constexpr unsigned long long kMaxPicturePixels = 400ull * 1000 * 1000;

// Decodes a JPEG to depth 3 (grey files are converted to RGB); none on failure.
std::unique_ptr<Image> readJpeg(FILE* file);
// Encodes depth 1 (grey) or 3 (RGB) at quality 0..100, baseline; 1 on success, 0 on failure.
int writeJpeg(const Image& image, FILE* file, int quality);
// Decodes an 8-bit (16-bit stripped) non-interlaced PNG to depth 1, 2, 3 or 4;
// palettes stay indices; tRNS adds alpha. None on failure or interlace.
std::unique_ptr<Image> readPng(FILE* file);
// Encodes depth 1..4 with zlib level (100 - quality) / 10 and a tIME chunk; 1 or 0.
int writePng(const Image& image, FILE* file, int quality);
