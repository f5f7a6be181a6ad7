/*
 * Shrinks a picture by a whole factor while its rows arrive: shrinkFactor picks the factor, and
 * RowShrinker adds each source row into one sum per result pixel and channel, writing a result row
 * once factor rows, or the last rows, are in. Callers add height rows, then take the RGB result;
 * grey sources fill all three channels.
 */
#include "host/browser/ShrunkPicture.h"

#include <algorithm>
#include <utility>

unsigned shrinkFactor(unsigned width, unsigned height, unsigned side) {
    const unsigned longest = std::max(width, height);
    // e.g. 6000 x 4000 with side 2880 gives 2, leaving 3000 x 2000; 2880 x 100 gives 1.
    return side == 0 ? 1 : std::max(1u, longest / side);
}

// A factor of 0 becomes 1; result sizes round up so a partial last block gets its own pixel, e.g.
// width 7 at factor 3 gives 3 columns.
RowShrinker::RowShrinker(unsigned width, unsigned height, unsigned channels, unsigned factor)
    : width(width),
      height(height),
      channels(channels),
      factor(std::max(factor, 1u)),
      sums(std::size_t{(width + this->factor - 1) / this->factor} * channels, 0),
      result(std::make_unique<Image>((width + this->factor - 1) / this->factor,
                                     (height + this->factor - 1) / this->factor, 3, false)) {}

void RowShrinker::addRow(const unsigned char* row) {
    if (rowsAdded == height) {
        return;
    }
    const unsigned outWidth = result->getWidth();
    unsigned* sum = sums.data();
    for (unsigned ox = 0; ox < outWidth; ++ox) {
        const unsigned x0 = ox * factor;
        // The last block may be narrower: width 7 at factor 3 leaves column 2 covering x = 6 only.
        const unsigned x1 = std::min(x0 + factor, width);
        const unsigned char* p = row + std::size_t{x0} * channels;
        const unsigned char* end = row + std::size_t{x1} * channels;
        if (channels == 1) {
            unsigned s = 0;
            for (; p < end; ++p) {
                s += *p;
            }
            sum[0] += s;
        } else {
            unsigned r = 0;
            unsigned g = 0;
            unsigned b = 0;
            // Any channel count other than 1 is read as 3 bytes a pixel.
            for (; p < end; p += 3) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
        }
        sum += channels;
    }
    ++rowsAdded;
    // A final partial block of rows is emitted too: height 7 at factor 3 emits after rows 3, 6 and
    // 7.
    if (++rowsInBlock == factor || rowsAdded == height) {
        emitRow();
    }
}

void RowShrinker::emitRow() {
    const unsigned outWidth = result->getWidth();
    unsigned char* out = result->getData() + std::size_t{rowsEmitted} * outWidth * 3;
    for (unsigned ox = 0; ox < outWidth; ++ox) {
        const unsigned columns = std::min(factor, width - ox * factor);
        // Divides by the pixels actually summed, rounding half up; a 1 x 1 final block divides by
        // 1.
        const unsigned count = columns * rowsInBlock;
        for (unsigned c = 0; c < 3; ++c) {
            // A grey sum sits at one index per pixel and fills all three colours.
            const unsigned s = sums[std::size_t{ox} * channels + (channels == 1 ? 0 : c)];
            out[std::size_t{ox} * 3 + c] = static_cast<unsigned char>((s + count / 2) / count);
        }
    }
    std::fill(sums.begin(), sums.end(), 0u);
    rowsInBlock = 0;
    ++rowsEmitted;
}

std::unique_ptr<Image> RowShrinker::take() {
    // Null until every row is in; after a take the result has been moved out, so a second take
    // answers null.
    if (rowsAdded != height) {
        return nullptr;
    }
    return std::move(result);
}
