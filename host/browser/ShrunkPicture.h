#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/Image.h"

// A picture shrunk by a whole factor while its rows arrive, so that a picture
// far larger than needed never lies whole in memory: each pixel of the result
// is the mean of a factor x factor block of the source, rounded to nearest
// (the blocks of the last column and row may be smaller).

// The largest whole factor that leaves a width x height picture at least as
// large as its fit into side x side (1 when it fits already, or when shrinking
// by 2 would make it smaller than that fit).
unsigned shrinkFactor(unsigned width, unsigned height, unsigned side);

class RowShrinker {
public:
    // A source of width x height pixels of `channels` bytes each (1: grey, 3:
    // RGB); the result is RGB of ceil(width / factor) x ceil(height / factor).
    RowShrinker(unsigned width, unsigned height, unsigned channels, unsigned factor);

    // Adds the next row of the source (width pixels).
    void addRow(const unsigned char* row);
    // The result, once every row was added; none before.
    std::unique_ptr<Image> take();

private:
    void emitRow();

    unsigned width;
    unsigned height;
    unsigned channels;
    unsigned factor;
    unsigned rowsAdded = 0;
    unsigned rowsInBlock = 0;
    unsigned rowsEmitted = 0;
    std::vector<unsigned> sums;  // one per channel of each result pixel
    std::unique_ptr<Image> result;
};
