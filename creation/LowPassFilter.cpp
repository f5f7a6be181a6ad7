// The Fourier low-pass of a picture (Image::lowPassFilter and the masked
// blur of the shadow map). Every FFTW plan of the library is made and
// destroyed in this file, under one lock.
#include "creation/LowPassFilter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Image.h"

namespace {

// Pixel bytes enter the transform scaled to 0..1 (1/256) and leave it scaled back.
constexpr double kByteToUnit = 0.00390625;
constexpr double kUnitToByte = 256.0;
// The filter's cut-off radius is this share of the larger array dimension.
constexpr double kCutScale = 0.707;
// Picture columns moved into (and out of) the transform array together.
constexpr int kBand = 8;

// FFTW's planner keeps global state: only the execution of plans is
// thread-safe, plan creation and destruction are not. Every plan of the
// library is made and destroyed in this file, under this one lock.
std::mutex plannerMutex;

struct FftwFree {
    void operator()(double* buffer) const { fftw_free(buffer); }
};
using FftwBuffer = std::unique_ptr<double[], FftwFree>;

// The forward and inverse plans of one transform size, made with the
// estimate flag. That flag plans without looking at the data or the clock, so
// the plans of a size are the same every time; they are kept and executed on
// every array of that size (FFTW's new-array execution, which is thread-safe,
// on arrays of fftw_malloc's alignment, in place as planned).
struct TransformPlans {
    int nx = 0;
    int ny = 0;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
    TransformPlans() = default;
    TransformPlans(const TransformPlans&) = delete;
    TransformPlans& operator=(const TransformPlans&) = delete;
    ~TransformPlans() {
        std::lock_guard<std::mutex> lock(plannerMutex);
        if (forward != nullptr) {
            fftw_destroy_plan(forward);
        }
        if (inverse != nullptr) {
            fftw_destroy_plan(inverse);
        }
    }
};

// Plans of the last few sizes transformed; a create request transforms one
// size over and over.
constexpr std::size_t kKeptPlanSizes = 4;
std::vector<std::shared_ptr<const TransformPlans>> keptPlans;  // under plannerMutex, newest last

// The plans of an nx x ny transform in place on arrays like array (none when
// FFTW cannot plan it).
std::shared_ptr<const TransformPlans> plansFor(int nx, int ny, double* array) {
    std::shared_ptr<const TransformPlans> dropped;  // destroyed after the lock is let go
    std::lock_guard<std::mutex> lock(plannerMutex);
    for (std::size_t i = 0; i < keptPlans.size(); ++i) {
        if (keptPlans[i]->nx == nx && keptPlans[i]->ny == ny) {
            return keptPlans[i];
        }
    }
    auto plans = std::make_shared<TransformPlans>();
    plans->nx = nx;
    plans->ny = ny;
    fftw_complex* const spectrum = reinterpret_cast<fftw_complex*>(array);
    plans->forward = fftw_plan_dft_r2c_2d(nx, ny, array, spectrum, FFTW_ESTIMATE);
    plans->inverse = fftw_plan_dft_c2r_2d(nx, ny, spectrum, array, FFTW_ESTIMATE);
    if (plans->forward == nullptr || plans->inverse == nullptr) {
        dropped = std::move(plans);
        return nullptr;
    }
    if (keptPlans.size() == kKeptPlanSizes) {
        dropped = std::move(keptPlans.front());
        keptPlans.erase(keptPlans.begin());
    }
    keptPlans.push_back(plans);
    return plans;
}

// Each thread's transform array, kept from one call to the next: a fresh one
// of several MiB costs more in page faults than the data copied into it.
struct TransformArray {
    FftwBuffer buffer;
    std::size_t count = 0;

    double* atLeast(std::size_t wanted) {
        if (count < wanted) {
            buffer.reset();
            count = 0;
            buffer.reset(static_cast<double*>(fftw_malloc(sizeof(double) * wanted)));
            if (buffer) {
                count = wanted;
            }
        }
        return buffer.get();
    }
};

// Divides the doubles of one spectrum row by the divisors of their distance
// from the origin along the row: min(k, stride - k).
void damp(double* line, const double* divisors, int stride) {
    const int half = stride / 2;
    for (int k = 0; k <= half; ++k) {
        line[k] = line[k] / divisors[k];
    }
    for (int k = half + 1; k < stride; ++k) {
        line[k] = line[k] / divisors[stride - k];
    }
}

}  // namespace

// Low-pass filter of the rectangle x0..x1, y0..y1 of a width x height x depth
// buffer, each channel in turn; the whole buffer when the rectangle is not a
// proper one inside it. The rectangle goes into an NX x (NY + 2) array of doubles
// (columns along the first transform dimension, rows along the second), an odd
// count of columns or rows padded to even by repeating the last one; a forward
// real-to-complex transform in place, a Butterworth-like damping of every double
// by its distance from the origin, the inverse transform, and the magnitude back
// into bytes. Pixels outside the rectangle are not changed.
void lowPassFilterPixels(uint8_t* pixels, int width, int height, int depth, float amount, int x0,
                         int x1, int y0, int y1) {
    if (!(amount > 0.0f) || width <= 0 || height <= 0 || depth <= 0) {
        return;
    }
    const bool proper = 0 <= x0 && x0 < width && 0 <= x1 && x1 < width && x0 < x1 && 0 <= y0 &&
                        y0 < height && 0 <= y1 && y1 < height && y0 < y1;
    if (!proper) {
        x0 = 0;
        x1 = width - 1;
        y0 = 0;
        y1 = height - 1;
    }
    const int columns = x1 - x0 + 1;
    const int rows = y1 - y0 + 1;
    const int nx = columns + (columns & 1);
    const int ny = rows + (rows & 1);
    const int stride = ny + 2;  // doubles per array row: ny reals, ny / 2 + 1 complex values
    thread_local TransformArray transformArray;
    double* const values = transformArray.atLeast(static_cast<std::size_t>(nx) * stride);
    if (values == nullptr) {
        return;
    }
    fftw_complex* const spectrum = reinterpret_cast<fftw_complex*>(values);
    const std::shared_ptr<const TransformPlans> plans = plansFor(nx, ny, values);
    if (!plans) {
        return;
    }

    const double larger = std::max(nx, stride);
    const double keep = 1.0 - static_cast<double>(amount);
    const double cut = kCutScale * larger * (keep * keep);
    const double size = static_cast<double>(nx) * ny;
    std::vector<double> divisors(stride / 2 + 1);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * depth;

    for (int c = 0; c < depth; ++c) {
        // Pixel columns become array rows: a band of kBand columns at a time,
        // so that each picture row is read in one piece.
        const uint8_t* const corner =
            pixels + y0 * rowBytes + static_cast<std::size_t>(x0) * depth + c;
        for (int band = 0; band < columns; band += kBand) {
            const int bandColumns = std::min(kBand, columns - band);
            double* const lines = values + static_cast<std::size_t>(band) * stride;
            const uint8_t* source = corner + static_cast<std::size_t>(band) * depth;
            for (int j = 0; j < rows; ++j, source += rowBytes) {
                for (int b = 0; b < bandColumns; ++b) {
                    lines[static_cast<std::size_t>(b) * stride + j] =
                        source[static_cast<std::size_t>(b) * depth] * kByteToUnit;
                }
            }
            if (rows < ny) {
                for (int b = 0; b < bandColumns; ++b) {
                    double* const line = lines + static_cast<std::size_t>(b) * stride;
                    line[ny - 1] = line[rows - 1];
                }
            }
        }
        if (columns < nx) {
            std::memcpy(values + static_cast<std::size_t>(nx - 1) * stride,
                        values + static_cast<std::size_t>(columns - 1) * stride,
                        sizeof(double) * ny);
        }

        fftw_execute_dft_r2c(plans->forward, values, spectrum);
        // Rows a and nx - a share their distances, and so do positions k and
        // stride - k: the divisors are worked out once per pair of rows, for
        // k = 0 .. stride / 2.
        for (int a = 0; a <= nx / 2; ++a) {
            for (int k = 0; k <= stride / 2; ++k) {
                const double dist = std::sqrt(static_cast<double>(a * a + k * k));
                const double ratio = dist / cut;
                divisors[k] = 1.0 + ratio * ratio;
            }
            // At the origin the divisor is exactly 1; leaving it out also keeps
            // the mean when the cut-off radius is 0 (amount 1).
            if (a == 0) {
                divisors[0] = 1.0;
            }
            damp(values + static_cast<std::size_t>(a) * stride, divisors.data(), stride);
            if (a != 0 && a != nx - a) {
                damp(values + static_cast<std::size_t>(nx - a) * stride, divisors.data(), stride);
            }
        }
        fftw_execute_dft_c2r(plans->inverse, spectrum, values);

        uint8_t* const target = pixels + y0 * rowBytes + static_cast<std::size_t>(x0) * depth + c;
        for (int band = 0; band < columns; band += kBand) {
            const int bandColumns = std::min(kBand, columns - band);
            const double* const lines = values + static_cast<std::size_t>(band) * stride;
            uint8_t* pixel = target + static_cast<std::size_t>(band) * depth;
            for (int j = 0; j < rows; ++j, pixel += rowBytes) {
                for (int b = 0; b < bandColumns; ++b) {
                    double value =
                        std::fabs(lines[static_cast<std::size_t>(b) * stride + j] * kUnitToByte /
                                  size);
                    if (value > 255.0) {
                        value = 255.0;
                    }
                    pixel[static_cast<std::size_t>(b) * depth] = static_cast<uint8_t>(value);
                }
            }
        }
    }
}

void Image::lowPassFilter(float amount, int x0, int x1, int y0, int y1) {
    lowPassFilterPixels(data.data(), static_cast<int>(width), static_cast<int>(height),
                        static_cast<int>(depth), amount, x0, x1, y0, y1);
}
