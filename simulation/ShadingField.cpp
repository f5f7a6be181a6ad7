#include "simulation/ShadingField.h"

// The field is built per surface over the box of the pixels that show it
// (its mask less the exclusion areas and the surfaces in front of it): every
// mean is a box mean weighted by that coverage, so pixels of another surface
// never enter a surface's light. In the log of the linear luminance a light
// step and a soft shadow are differences, the same on a dark and a light
// material.
//
// The guided filter of the log luminance L by a guide J fits L = a J + b in
// each window; where J is flat within the window (a pattern averaged away by
// the window, noise) a goes to 0 and the window's mean remains; where J
// carries a large-scale edge a stays near 1 and the edge stays. Starting from
// J = the twice box-smoothed L and rolling J through the filter a few times
// sharpens the large edges back while the small ones stay gone.
//
// What the filter smoothed away is then put back where it is far stronger
// than the surface's typical detail (restoreLightDetail), and each channel
// gets the light's colour relative to the sample point's (lightColour).
//
// The filter works on the surface at half resolution (each cell the
// coverage-weighted mean of two by two pixels) and its result comes back to
// the pixels by a bilinear interpolation weighted by the cells' coverage, so
// that there too only the surface's own cells count.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace shading_field {
namespace {

constexpr float kEpsilon = 0.004f;   // squared log-luminance step kept as an edge
constexpr int kRollings = 3;         // passes of the guided filter over its output
constexpr int kRadiusDivisor = 80;   // window radius, in cells = the photo's short side / this
constexpr int kCell = 2;             // pixels per cell side
constexpr float kDarkest = 1.0f / 4096.0f;
constexpr float kBlackSample = 0.002f;   // a sample point darker than this is no reference
constexpr unsigned kSaturatedByte = 250; // nor one with a channel this bright
// The encoding table is indexed by the bits of a linear value: its exponent
// and the top kEncodeMantissa bits of its mantissa (steps of 1/2048 of the
// value, finer than half an sRGB step anywhere), from kEncodeLowest (which
// and anything below encodes to 0) up to 1.
constexpr unsigned kEncodeMantissa = 11;
constexpr unsigned kEncodeShift = 23 - kEncodeMantissa;
constexpr uint32_t kEncodeLowest = 114u << 23;  // 2^-13
constexpr uint32_t kEncodeOne = 127u << 23;     // 1
constexpr std::size_t kEncodeSteps = ((kEncodeOne - kEncodeLowest) >> kEncodeShift) + 1;
constexpr int kHistogramBins = 256;
constexpr int kColourCell = 4;           // pixels per side of the light colour's cells
constexpr float kLeastTint = 0.25f;      // the light's colour scales a channel by 1/4 to 4
constexpr float kDetailThreshold = 2.5f; // detail this many times the surface's typical is light
constexpr int kDetailNear = 2;           // radius of the mean before the detail's strength

// Where pixel `x` falls between the centres of cells `size` pixels wide:
// the cell before it, the cell after it (both within `count`), and the
// share of the one after.
struct CellSpan {
    int before;
    int after;
    float share;
};

CellSpan cellSpan(int x, int size, int count) {
    const float half = 0.5f / size;
    const float c = std::max(0.0f, static_cast<float>(x) / size + half - 0.5f);
    const int before = std::min(static_cast<int>(c), count - 1);
    return {before, std::min(before + 1, count - 1), std::min(c - static_cast<float>(before), 1.0f)};
}

float decodeByte(unsigned c) {
    const double v = c / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

uint8_t encodeLinear(double v) {
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::clamp(std::lround(s * 255.0), 0L, 255L));
}

struct Tables {
    std::array<float, 256> linear{};
    std::array<uint8_t, kEncodeSteps> encode{};
    Tables() {
        for (unsigned c = 0; c < 256; ++c) {
            linear[c] = decodeByte(c);
        }
        // Each entry encodes the middle of the values that share its index.
        for (std::size_t i = 0; i < kEncodeSteps; ++i) {
            const uint32_t bits = kEncodeLowest + (static_cast<uint32_t>(i) << kEncodeShift) +
                                  (1u << (kEncodeShift - 1));
            float v;
            std::memcpy(&v, &bits, sizeof v);
            encode[i] = encodeLinear(v);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// sRGB byte of a linear value: a table look-up (no power, no root), 0 for
// anything not above 2^-13 (negative values and not-a-number included), 255
// from 1 up.
uint8_t toByte(float linear) {
    float lowest;
    std::memcpy(&lowest, &kEncodeLowest, sizeof lowest);
    if (!(linear > lowest)) {
        return 0;
    }
    if (linear >= 1.0f) {
        return 255;
    }
    uint32_t bits;
    std::memcpy(&bits, &linear, sizeof bits);
    return tables().encode[(bits - kEncodeLowest) >> kEncodeShift];
}

// A rectangle of the photo and the arrays laid over it.
struct Window {
    int x0;
    int y0;
    int width;
    int height;
    std::size_t size() const { return static_cast<std::size_t>(width) * height; }
};

// Sums of in over the (2r + 1)^2 windows, cut at the rectangle's edges.
void boxSum(const std::vector<float>& in, const Window& w, int r, std::vector<float>& out,
            std::vector<double>& column) {
    out.resize(in.size());
    column.assign(static_cast<std::size_t>(w.width), 0.0);
    // Vertical sums kept per column while the rows go by, then a running sum along each row.
    for (int y = 0; y < std::min(r, w.height); ++y) {
        const float* row = in.data() + static_cast<std::size_t>(y) * w.width;
        for (int x = 0; x < w.width; ++x) {
            column[x] += row[x];
        }
    }
    for (int y = 0; y < w.height; ++y) {
        const int enter = y + r;
        const int leave = y - r - 1;
        if (enter < w.height) {
            const float* row = in.data() + static_cast<std::size_t>(enter) * w.width;
            for (int x = 0; x < w.width; ++x) {
                column[x] += row[x];
            }
        }
        if (leave >= 0) {
            const float* row = in.data() + static_cast<std::size_t>(leave) * w.width;
            for (int x = 0; x < w.width; ++x) {
                column[x] -= row[x];
            }
        }
        float* target = out.data() + static_cast<std::size_t>(y) * w.width;
        double sum = 0.0;
        for (int x = 0; x < std::min(r, w.width); ++x) {
            sum += column[x];
        }
        for (int x = 0; x < w.width; ++x) {
            if (x + r < w.width) {
                sum += column[x + r];
            }
            if (x - r - 1 >= 0) {
                sum -= column[x - r - 1];
            }
            target[x] = static_cast<float>(sum);
        }
    }
}

// Weighted box means over one surface's coverage.
class MaskedMean {
public:
    MaskedMean(const std::vector<float>& weight, const Window& window, int radius)
        : weight(weight), window(window), radius(radius) {
        boxSum(weight, window, radius, inverse, column);
        for (float& v : inverse) {
            v = v > 1e-6f ? 1.0f / v : 0.0f;
        }
    }

    void of(const std::vector<float>& in, std::vector<float>& out) {
        scratch.resize(in.size());
        for (std::size_t p = 0; p < in.size(); ++p) {
            scratch[p] = weight[p] * in[p];
        }
        boxSum(scratch, window, radius, out, column);
        for (std::size_t p = 0; p < out.size(); ++p) {
            out[p] *= inverse[p];
        }
    }

private:
    const std::vector<float>& weight;
    Window window;
    int radius;
    std::vector<float> inverse;
    std::vector<float> scratch;
    std::vector<double> column;
};

// The rolled guided filter of l inside the coverage; the first guide is l
// smoothed twice over windows of twice the radius (wide), so that no trace of
// a pattern is left in it for the filter to copy back.
std::vector<float> smooth(const std::vector<float>& l, MaskedMean& mean, MaskedMean& wide,
                          std::size_t n) {
    std::vector<float> guide(n);
    std::vector<float> once(n);
    wide.of(l, once);
    wide.of(once, guide);
    std::vector<float> meanL(n);
    mean.of(l, meanL);
    std::vector<float> product(n);
    std::vector<float> meanG(n);
    std::vector<float> meanGL(n);
    std::vector<float> meanGG(n);
    std::vector<float> a(n);
    std::vector<float> b(n);
    for (int k = 0; k < kRollings; ++k) {
        mean.of(guide, meanG);
        for (std::size_t p = 0; p < n; ++p) {
            product[p] = guide[p] * l[p];
        }
        mean.of(product, meanGL);
        for (std::size_t p = 0; p < n; ++p) {
            product[p] = guide[p] * guide[p];
        }
        mean.of(product, meanGG);
        for (std::size_t p = 0; p < n; ++p) {
            const float variance = std::max(0.0f, meanGG[p] - meanG[p] * meanG[p]);
            a[p] = (meanGL[p] - meanG[p] * meanL[p]) / (variance + kEpsilon);
            b[p] = meanL[p] - a[p] * meanG[p];
        }
        mean.of(a, meanGL);
        mean.of(b, meanGG);
        for (std::size_t p = 0; p < n; ++p) {
            guide[p] = meanGL[p] * guide[p] + meanGG[p];
        }
    }
    return guide;
}

float luminance(const uint8_t* pixel) {
    const Tables& t = tables();
    return 0.2126f * t.linear[pixel[0]] + 0.7152f * t.linear[pixel[1]] +
           0.0722f * t.linear[pixel[2]];
}

// The smoothed log luminance that stands for the surface's own colour: the
// value at the colour sample point when that point shows the surface and is
// neither black nor saturated, otherwise the most frequent value over the
// surface; false when the surface shows nowhere.
bool reference(const std::vector<float>& q, const std::vector<float>& weight, const Window& w,
               const Image& photo, const SurfaceInput& surface, float& out) {
    const int sx = surface.sampleX - w.x0;
    const int sy = surface.sampleY - w.y0;
    if (surface.sampleX >= 0 && surface.sampleY >= 0 && sx < w.width && sy < w.height) {
        const std::size_t p = static_cast<std::size_t>(sy) * w.width + sx;
        const uint8_t* pixel = photo.getData() + (static_cast<std::size_t>(surface.sampleY) *
                                                      photo.getWidth() +
                                                  surface.sampleX) *
                                                     photo.getDepth();
        const unsigned brightest = std::max({pixel[0], pixel[1], pixel[2]});
        if (weight[p] > 0.0f && brightest < kSaturatedByte &&
            luminance(pixel) >= kBlackSample && std::isfinite(q[p])) {
            out = q[p];
            return true;
        }
    }
    float low = 0.0f;
    float high = 0.0f;
    bool any = false;
    for (std::size_t p = 0; p < q.size(); ++p) {
        if (weight[p] > 0.0f && std::isfinite(q[p])) {
            low = any ? std::min(low, q[p]) : q[p];
            high = any ? std::max(high, q[p]) : q[p];
            any = true;
        }
    }
    if (!any) {
        return false;
    }
    std::array<float, kHistogramBins> counts{};
    const float scale = high > low ? (kHistogramBins - 1) / (high - low) : 0.0f;
    for (std::size_t p = 0; p < q.size(); ++p) {
        if (weight[p] > 0.0f && std::isfinite(q[p])) {
            counts[static_cast<std::size_t>((q[p] - low) * scale)] += weight[p];
        }
    }
    const auto top = std::max_element(counts.begin(), counts.end()) - counts.begin();
    out = scale > 0.0f ? low + static_cast<float>(top) / scale : low;
    return true;
}

// The smoothed l of every pixel with weight (not a number for the others):
// the rolled filter over cells, brought back to the pixels.
std::vector<float> smoothByCells(const std::vector<float>& l, const std::vector<float>& weight,
                                 const Window& w, int radius) {
    const Window cells{0, 0, (w.width + kCell - 1) / kCell, (w.height + kCell - 1) / kCell};
    std::vector<float> cellWeight(cells.size(), 0.0f);
    std::vector<float> cellL(cells.size(), 0.0f);
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * w.width + x;
            const std::size_t c = static_cast<std::size_t>(y / kCell) * cells.width + x / kCell;
            cellWeight[c] += weight[p];
            cellL[c] += weight[p] * l[p];
        }
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        cellL[c] = cellWeight[c] > 0.0f ? cellL[c] / cellWeight[c] : 0.0f;
        cellWeight[c] /= static_cast<float>(kCell * kCell);
    }
    MaskedMean mean(cellWeight, cells, radius);
    MaskedMean wide(cellWeight, cells, 2 * radius);
    const std::vector<float> smoothed = smooth(cellL, mean, wide, cells.size());

    std::vector<float> q(w.size(), std::nanf(""));
    for (int y = 0; y < w.height; ++y) {
        const auto [y0, y1, ty] = cellSpan(y, kCell, cells.height);
        for (int x = 0; x < w.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * w.width + x;
            if (weight[p] <= 0.0f) {
                continue;
            }
            const auto [x0, x1, tx] = cellSpan(x, kCell, cells.width);
            const int xs[2] = {x0, x1};
            const int ys[2] = {y0, y1};
            const float wx[2] = {1.0f - tx, tx};
            const float wy[2] = {1.0f - ty, ty};
            float sum = 0.0f;
            float total = 0.0f;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const std::size_t c = static_cast<std::size_t>(ys[j]) * cells.width + xs[i];
                    const float k = wx[i] * wy[j] * cellWeight[c];
                    sum += k * smoothed[c];
                    total += k;
                }
            }
            if (total > 0.0f) {
                q[p] = sum / total;
            } else {
                q[p] = smoothed[static_cast<std::size_t>(y / kCell) * cells.width + x / kCell];
            }
        }
    }
    return q;
}

// Puts back the part of the photo's detail that is light, not the old
// surface: the smoothing leaves detail D = l - q, which on a patterned or
// noisy surface is the pattern and the noise at about the same strength all
// over the surface, and on a plain surface is nearly nothing except where the
// window rounded off a light's edge or a shadow's rim. Each pixel keeps the
// share 1 - kDetailThreshold * s / v of its detail, where v is the mean D^2
// around it and s the median of v over the surface (none where v is within
// kDetailThreshold times the surface's typical detail): a clean plain wall
// keeps its light to the pixel, a pattern or noise stays smoothed away.
void restoreLightDetail(const std::vector<float>& l, const std::vector<float>& weight,
                        const Window& w, int radius, std::vector<float>& q) {
    const std::size_t n = w.size();
    std::vector<float> whole(n, 0.0f);
    std::vector<float> detail(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        if (weight[k] >= 1.0f && std::isfinite(q[k])) {
            whole[k] = 1.0f;
            detail[k] = l[k] - q[k];
        }
    }
    // The detail's strength is taken after a small mean, which keeps a
    // light's edge (detail of one sign over the filter's width) and weakens
    // a thin line of the old surface (a plank's joint, a pinstripe) and noise.
    MaskedMean near(whole, w, kDetailNear);
    std::vector<float> energy(n);
    near.of(detail, energy);
    for (float& e : energy) {
        e *= e;
    }
    MaskedMean mean(whole, w, radius);
    std::vector<float> local(n);
    mean.of(energy, local);
    std::vector<float> levels;
    levels.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (whole[k] > 0.0f) {
            levels.push_back(local[k]);
        }
    }
    if (levels.empty()) {
        return;
    }
    const auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    const float typical = kDetailThreshold * *middle;
    for (std::size_t k = 0; k < n; ++k) {
        if (whole[k] > 0.0f && local[k] > typical) {
            q[k] += (1.0f - typical / local[k]) * (l[k] - q[k]);
        }
    }
}

// The colour of the light over one surface, relative to its colour at the
// sample point: per channel, the ratio of the channel's and the luminance's
// masked means (twice over windows of the radius, wide enough that the old
// surface's coloured pattern and the photo's chroma noise average out), then
// divided by that ratio at the sample point (or by its mean over the surface
// when the point does not show the surface). The light's colour changes
// slowly, so the means are taken over cells of kColourCell pixels a side and
// brought back to the pixels bilinearly. kChannels values per window pixel,
// 1 where nothing is known.
std::vector<float> lightColour(const Image& photo, const std::vector<float>& weight,
                               const Window& w, const SurfaceInput& surface, int radius) {
    const std::size_t n = w.size();
    const unsigned depth = photo.getDepth();
    const Tables& t = tables();
    const Window cells{0, 0, (w.width + kColourCell - 1) / kColourCell,
                       (w.height + kColourCell - 1) / kColourCell};
    const std::size_t m = cells.size();
    std::vector<float> cellWeight(m, 0.0f);
    std::array<std::vector<float>, kChannels + 1> sums;
    for (std::vector<float>& plane : sums) {
        plane.assign(m, 0.0f);
    }
    for (int y = 0; y < w.height; ++y) {
        const uint8_t* row =
            photo.getData() + (static_cast<std::size_t>(y + w.y0) * photo.getWidth() + w.x0) * depth;
        const float* weights = weight.data() + static_cast<std::size_t>(y) * w.width;
        const std::size_t cellRow = static_cast<std::size_t>(y / kColourCell) * cells.width;
        for (int x = 0; x < w.width; ++x, row += depth) {
            const float k = weights[x];
            if (k <= 0.0f) {
                continue;
            }
            const std::size_t c = cellRow + x / kColourCell;
            cellWeight[c] += k;
            for (unsigned channel = 0; channel < kChannels; ++channel) {
                sums[channel][c] += k * t.linear[row[channel]];
            }
            sums[kChannels][c] += k * luminance(row);
        }
    }
    for (std::size_t c = 0; c < m; ++c) {
        for (std::vector<float>& plane : sums) {
            plane[c] = cellWeight[c] > 0.0f ? plane[c] / cellWeight[c] : 0.0f;
        }
        cellWeight[c] /= static_cast<float>(kColourCell * kColourCell);
    }
    MaskedMean mean(cellWeight, cells, std::max(1, radius / kColourCell));
    std::vector<float> once(m);
    std::array<std::vector<float>, kChannels + 1> means;
    for (unsigned k = 0; k <= kChannels; ++k) {
        mean.of(sums[k], once);
        mean.of(once, means[k]);
    }
    // Each cell's colour, and whether it has one.
    std::vector<float> cellColour(m * kChannels, 1.0f);
    std::vector<float> known(m, 0.0f);
    for (std::size_t c = 0; c < m; ++c) {
        const float y = means[kChannels][c];
        if (y > kDarkest) {
            known[c] = 1.0f;
            for (unsigned k = 0; k < kChannels; ++k) {
                cellColour[c * kChannels + k] = means[k][c] / y;
            }
        }
    }
    std::vector<float> colour(n * kChannels, 1.0f);
    std::vector<uint8_t> have(n, 0);
    std::array<double, kChannels> total{};
    double totalWeight = 0.0;
    for (int y = 0; y < w.height; ++y) {
        const auto [y0, y1, ty] = cellSpan(y, kColourCell, cells.height);
        for (int x = 0; x < w.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * w.width + x;
            if (weight[p] <= 0.0f) {
                continue;
            }
            const auto [x0, x1, tx] = cellSpan(x, kColourCell, cells.width);
            const std::size_t corners[4] = {static_cast<std::size_t>(y0) * cells.width + x0,
                                            static_cast<std::size_t>(y0) * cells.width + x1,
                                            static_cast<std::size_t>(y1) * cells.width + x0,
                                            static_cast<std::size_t>(y1) * cells.width + x1};
            const float shares[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty,
                                     tx * ty};
            float sum[kChannels] = {};
            float share = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const float k = shares[i] * known[corners[i]];
                for (unsigned channel = 0; channel < kChannels; ++channel) {
                    sum[channel] += k * cellColour[corners[i] * kChannels + channel];
                }
                share += k;
            }
            if (share <= 0.0f) {
                continue;
            }
            have[p] = 1;
            for (unsigned channel = 0; channel < kChannels; ++channel) {
                colour[p * kChannels + channel] = sum[channel] / share;
                total[channel] += weight[p] * colour[p * kChannels + channel];
            }
            totalWeight += weight[p];
        }
    }
    if (totalWeight <= 0.0) {
        std::fill(colour.begin(), colour.end(), 1.0f);
        return colour;
    }
    std::array<float, kChannels> reference{};
    for (unsigned k = 0; k < kChannels; ++k) {
        reference[k] = static_cast<float>(total[k] / totalWeight);
    }
    const int sx = surface.sampleX - w.x0;
    const int sy = surface.sampleY - w.y0;
    if (surface.sampleX >= 0 && surface.sampleY >= 0 && sx < w.width && sy < w.height) {
        const std::size_t p = static_cast<std::size_t>(sy) * w.width + sx;
        if (have[p] != 0) {
            for (unsigned k = 0; k < kChannels; ++k) {
                reference[k] = colour[p * kChannels + k];
            }
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        for (unsigned k = 0; k < kChannels; ++k) {
            float& c = colour[p * kChannels + k];
            c = have[p] != 0 && reference[k] > 0.0f && std::isfinite(c / reference[k])
                    ? std::clamp(c / reference[k], kLeastTint, 1.0f / kLeastTint)
                    : 1.0f;
        }
    }
    return colour;
}

bool fits(const Image* image, const Image& photo) {
    return image != nullptr && image->getDepth() == 1 && image->getWidth() == photo.getWidth() &&
           image->getHeight() == photo.getHeight();
}

}  // namespace

std::vector<float> build(const Image& photo, const std::vector<SurfaceInput>& surfaces,
                         const Image* excludeMask) {
    const int width = static_cast<int>(photo.getWidth());
    const int height = static_cast<int>(photo.getHeight());
    const unsigned depth = photo.getDepth();
    if (width <= 0 || height <= 0 || (depth != 3 && depth != 4) ||
        (excludeMask != nullptr && !fits(excludeMask, photo))) {
        return {};
    }
    for (const SurfaceInput& surface : surfaces) {
        if (!fits(surface.mask, photo)) {
            return {};
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The gains weighted by coverage are summed into the field itself, then
    // divided by the coverage (1 where no surface shows).
    std::vector<float> field(pixels * kChannels, 0.0f);
    std::vector<float> weightSum(pixels, 0.0f);
    const int radius = std::max(2, std::min(width, height) / kRadiusDivisor);
    const float lowest = std::log(kMinGain);
    const float highest = std::log(kMaxGain);

    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        // The coverage: the mask less the exclusion areas and the later
        // surfaces, within the mask's box.
        const uint8_t* mask = surfaces[i].mask->getData();
        int x0 = width;
        int x1 = -1;
        int y0 = height;
        int y1 = -1;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = mask + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (row[x] != 0) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        }
        if (x1 < x0) {
            continue;
        }
        const Window box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        std::vector<uint8_t> shown(box.size());
        for (int y = 0; y < box.height; ++y) {
            const std::size_t p = static_cast<std::size_t>(y + y0) * width + x0;
            std::copy(mask + p, mask + p + box.width, shown.begin() + static_cast<std::ptrdiff_t>(y) * box.width);
        }
        for (std::size_t j = i + 1; j <= surfaces.size(); ++j) {
            const Image* cover = j < surfaces.size() ? surfaces[j].mask : excludeMask;
            if (cover == nullptr) {
                continue;
            }
            for (int y = 0; y < box.height; ++y) {
                const uint8_t* c = cover->getData() + static_cast<std::size_t>(y + y0) * width + x0;
                uint8_t* row = shown.data() + static_cast<std::size_t>(y) * box.width;
                for (int x = 0; x < box.width; ++x) {
                    row[x] = static_cast<uint8_t>(row[x] > c[x] ? row[x] - c[x] : 0);
                }
            }
        }
        // The box of what shows.
        const int bx = x0;
        const int by = y0;
        x0 = width;
        x1 = -1;
        y0 = height;
        y1 = -1;
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) {
                if (shown[static_cast<std::size_t>(y) * box.width + x] != 0) {
                    x0 = std::min(x0, x + bx);
                    x1 = std::max(x1, x + bx);
                    y0 = std::min(y0, y + by);
                    y1 = std::max(y1, y + by);
                }
            }
        }
        if (x1 < x0) {
            continue;
        }
        const Window w{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        const std::size_t n = w.size();
        std::vector<float> weight(n);
        std::vector<float> l(n);
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y + y0) * width + x + x0;
                const std::size_t q = static_cast<std::size_t>(y) * w.width + x;
                weight[q] = static_cast<float>(
                                shown[static_cast<std::size_t>(y + y0 - by) * box.width + x + x0 - bx]) /
                            255.0f;
                l[q] = std::log(std::max(luminance(photo.getData() + p * depth), kDarkest));
            }
        }
        std::vector<float> q = smoothByCells(l, weight, w, radius);
        restoreLightDetail(l, weight, w, std::max(2, radius * kCell / 2), q);
        float base = 0.0f;
        if (!reference(q, weight, w, photo, surfaces[i], base)) {
            continue;
        }
        const std::vector<float> colour =
            lightColour(photo, weight, w, surfaces[i], radius * kCell * 3 / 2);
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                const std::size_t k = static_cast<std::size_t>(y) * w.width + x;
                if (weight[k] <= 0.0f || !std::isfinite(q[k])) {
                    continue;
                }
                const std::size_t p = static_cast<std::size_t>(y + y0) * width + x + x0;
                const float gain = std::exp(std::clamp(q[k] - base, lowest, highest));
                for (unsigned c = 0; c < kChannels; ++c) {
                    field[p * kChannels + c] += weight[k] * gain * colour[k * kChannels + c];
                }
                weightSum[p] += weight[k];
            }
        }
    }

    for (std::size_t p = 0; p < pixels; ++p) {
        for (unsigned c = 0; c < kChannels; ++c) {
            float& gain = field[p * kChannels + c];
            gain = weightSum[p] > 0.0f ? std::clamp(gain / weightSum[p], kMinGain, kMaxGain) : 1.0f;
        }
    }
    return field;
}

uint32_t shade(uint32_t pixel, const float* gains) {
    const Tables& t = tables();
    uint32_t out = pixel & 0xff000000u;
    for (unsigned k = 0; k < kChannels; ++k) {
        const unsigned c = (pixel >> (8 * k)) & 0xffu;
        out |= static_cast<uint32_t>(toByte(t.linear[c] * gains[k])) << (8 * k);
    }
    return out;
}

uint32_t shade(uint32_t pixel, float gain) {
    const float gains[kChannels] = {gain, gain, gain};
    return shade(pixel, gains);
}

void apply(Image& image, const std::vector<float>& field, const Image& mask) {
    const std::size_t pixels = static_cast<std::size_t>(image.getWidth()) * image.getHeight();
    if (image.getDepth() != 4 || field.size() != pixels * kChannels || mask.getDepth() != 1 ||
        mask.getWidth() != image.getWidth() || mask.getHeight() != image.getHeight()) {
        return;
    }
    uint8_t* data = image.getData();
    const uint8_t* m = mask.getData();
    for (std::size_t p = 0; p < pixels; ++p) {
        if (m[p] != 0) {
            uint32_t word;
            std::memcpy(&word, data + p * 4, 4);
            word = shade(word, field.data() + p * kChannels);
            std::memcpy(data + p * 4, &word, 4);
        }
    }
}

}  // namespace shading_field
