#pragma once

#include <cstdio>
#include <memory>

#include "common/Image.h"

// JPEG and PNG codecs working on a file the caller opened in binary mode and
// closes. Library errors never end the process: the library's message goes to
// stderr and the call fails. Pictures larger than kMaxPicturePixels (or with a
// side above kMaxPictureSide) are refused before any pixel buffer is allocated,
// printing "<function> - Error - Picture too large: <w>x<h>\n" on stderr; a
// 20000 x 20000 photo is still read.
constexpr unsigned kMaxPictureSide = 32768;
constexpr unsigned long long kMaxPicturePixels = 400ull * 1000 * 1000;

// Decodes an 8-bit JPEG (baseline, progressive or arithmetic) to depth 3; grey
// files are converted to RGB. Corrupt-data warnings are printed and decoding
// goes on. None on a library error (its message on stderr), on 12-bit data, and
// on colour that cannot be converted to RGB ("readJpeg - Error - Cannot convert
// <CMYK|YCCK|...> to RGB\n" on stderr). The caller owns the image.
std::unique_ptr<Image> readJpeg(FILE* file);
// Encodes depth 1 (grey) or 3 (RGB) at quality 0..100, baseline; 1 on success,
// 0 on a library error. Other depths print "writeJpeg - Error - Depth must be
// 1 or 3 (here <depth>)\n" on stderr and write nothing.
int writeJpeg(const Image& image, FILE* file, int quality);
// Decodes an 8-bit (16-bit stripped) non-interlaced PNG: grey 1 byte per pixel
// (low bit depths scaled to 0..255), palette 1 (the indices, palette not
// applied), grey with alpha 2, RGB 3, RGBA 4; a transparency chunk gives
// non-palette images an alpha channel. None on a library error (libpng prints
// it) and on interlaced files ("readPng - Error - Interlaced PNG not
// supported\n" on stderr). The caller owns the image.
std::unique_ptr<Image> readPng(FILE* file);
// Encodes depth 1..4 (grey, grey with alpha, RGB, RGBA) with zlib level
// (100 - quality) / 10, kept within 0..9 for qualities outside 10..100, and a
// tIME chunk holding the current UTC time; 1, or 0 on a library error. Other
// depths print "writePng - Error - Depth must be 1 to 4 (here <depth>)\n" on
// stderr and write nothing.
int writePng(const Image& image, FILE* file, int quality);
