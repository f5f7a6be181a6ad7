#pragma once

#include <cstdio>
#include <functional>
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
// Files of several scans (progressive) may hold at most kMaxJpegScans scans
// and need at most kMaxJpegMemory bytes of libjpeg's buffers; beyond that the
// call fails with a line on stderr.
std::unique_ptr<Image> readJpeg(FILE* file);

constexpr int kMaxJpegScans = 100;
constexpr long kMaxJpegMemory = 512L << 20;

// A picture's width and height in pixels.
struct PictureSize {
    unsigned width;
    unsigned height;
};
// The least size a caller needs of a picture whose full size is given.
using LeastSize = std::function<PictureSize(PictureSize full)>;

// readJpeg for a caller that needs no more than leastSize(full size): libjpeg
// scales the picture down while decoding (by 1/8, 1/4 or 1/2, its DCT
// scaling), the most that still leaves at least that size in both directions,
// so that a photo far larger than needed costs neither the time nor the
// memory of its full size. A picture within twice the size needed is decoded
// whole, exactly as readJpeg does. The pixel limit applies to the full size.
std::unique_ptr<Image> readJpeg(FILE* file, const LeastSize& leastSize);
// Reads only the header of a JPEG file (from where the file stands) and gives
// its size: false, with the line readJpeg would print, when readJpeg would
// refuse the file from its header (not JPEG, 12-bit, colour not convertible to
// RGB, beyond the pixel limit).
bool readJpegSize(FILE* file, PictureSize& size);
// Reads only the signature and header of a PNG file and gives its size; false
// when it is no PNG (libpng prints why) or is beyond the pixel limit.
bool readPngSize(FILE* file, PictureSize& size);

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
