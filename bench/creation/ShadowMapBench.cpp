/*
 * Times createShadowMap on a whole room, and on its own each of four Image operations: masked
 * blur, lowPassFilter, grayToShadow and combineShadow. All inputs are synthetic. The canvas has
 * three channels that carry the same grey value, the masks are one-channel vertical bands that
 * overlap their neighbours, and the exclusion is one filled rectangle. Most benchmarks build a
 * fresh image inside the timed loop. The low-pass benchmark instead filters the same image again
 * on each iteration.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/Image.h"
#include "creation/ShadowMap.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

// A grey-ish photo with shading that varies along both axes.
Image makeCanvas() {
    Image canvas(kWidth, kHeight, 3, false);
    uint8_t* data = canvas.getData();
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            // The value stays in 60..191, because (x / 4 + y / 3) % 120 is at most 119 and (x * y)
            // % 13 is at most 12; memset writes it into all three channels.
            const auto value = static_cast<uint8_t>(60 + (x / 4 + y / 3) % 120 + (x * y) % 13);
            std::memset(data + 3 * (y * kWidth + x), value, 3);
        }
    }
    return canvas;
}

// Surface i of n: the i-th of n vertical bands, widened so that neighbours overlap.
Image makeMask(unsigned i, unsigned n) {
    Image mask(kWidth, kHeight, 1, false);
    const unsigned band = kWidth / n;
    // Each band is widened by 20 pixels on each side. The test keeps x0 from wrapping below zero:
    // with 8 bands, i = 0 gives 0 and i = 1 gives 80.
    const unsigned x0 = i * band > 20 ? i * band - 20 : 0;
    // With 8 bands, the last band would end at 820, so it is clamped to 800.
    const unsigned x1 = std::min(kWidth, (i + 1) * band + 20);
    // Rows start at 0, 40 or 80 depending on i % 3, and end 30 rows early for odd i, so
    // neighbouring surfaces also differ in height.
    for (unsigned y = 40 * (i % 3); y < kHeight - 30 * (i % 2); ++y) {
        std::memset(mask.getData() + y * kWidth + x0, 255, x1 - x0);
    }
    return mask;
}

Image makeExclusion() {
    Image exclusion(kWidth, kHeight, 1, false);
    for (unsigned y = 100; y < 250; ++y) {
        std::memset(exclusion.getData() + y * kWidth + 300, 255, 150);
    }
    return exclusion;
}

Image makeGray() {
    Image gray = makeCanvas();
    gray.toGray();
    return gray;
}

// A whole room: n surfaces blurred at 0.8 on the 800 x 600 raster.
void BM_ShadowMap(benchmark::State& state) {
    const auto n = static_cast<unsigned>(state.range(0));
    const Image canvas = makeCanvas();
    const Image exclusion = makeExclusion();
    std::vector<Image> storage;
    // Reserving space stops storage from reallocating, so the pointers pushed into masks stay
    // valid.
    storage.reserve(n);
    std::vector<const Image*> masks;
    std::vector<int> points;
    for (unsigned i = 0; i < n; ++i) {
        storage.push_back(makeMask(i, n));
        masks.push_back(&storage.back());
        // Each surface gets one (x, y) pair inside its band; with n = 8 these are x = 100 * i + 10
        // at y = 300.
        points.push_back(static_cast<int>(kWidth / n * i + 10));
        points.push_back(300);
    }
    const std::vector<float> blurs(n, 0.8f);
    for (auto _ : state) {
        std::unique_ptr<Image> map = createShadowMap(canvas, exclusion, masks, blurs, points, {});
        benchmark::DoNotOptimize(map->getData());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ShadowMap)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// One surface's masked blur of the grey room picture.
void BM_Blur(benchmark::State& state) {
    const Image gray = makeGray();
    const Image mask = makeMask(2, 8);
    for (auto _ : state) {
        // The copy is made inside the timed loop, so its cost is part of each measurement.
        Image image = gray.copy();
        image.blur(0.8f, mask);
        benchmark::DoNotOptimize(image.getData());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Blur)->Unit(benchmark::kMillisecond);

// The transform pair over a whole picture; 830 x 630 is the padded room raster.
void BM_LowPassFilter(benchmark::State& state) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    Image image(width, height, 1, false);
    for (unsigned i = 0; i < width * height; ++i) {
        image.getData()[i] = static_cast<uint8_t>(i * 7 % 251);
    }
    for (auto _ : state) {
        // Filters the whole picture each iteration: columns 0..width - 1 and rows 0..height - 1.
        image.lowPassFilter(0.8f, 0, static_cast<int>(width) - 1, 0, static_cast<int>(height) - 1);
        benchmark::DoNotOptimize(image.getData());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_LowPassFilter)->Args({830, 630})->Args({64, 48})->Unit(benchmark::kMillisecond);

void BM_GrayToShadow(benchmark::State& state) {
    const Image gray = makeGray();
    const Image mask = makeMask(2, 8);
    for (auto _ : state) {
        Image image = gray.copy();
        image.grayToShadow(mask, 140);
        benchmark::DoNotOptimize(image.getData());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GrayToShadow)->Unit(benchmark::kMillisecond);

// Merging a fully covered surface into a map that half of it already covers.
void BM_CombineShadow(benchmark::State& state) {
    Image surface = makeGray();
    surface.grayToShadow(Image(kWidth, kHeight, 1, true), 140);
    const Image first = makeMask(2, 8);
    const Image second = makeMask(3, 8);
    for (auto _ : state) {
        Image map(kWidth, kHeight, 2, false);
        Image weight(kWidth, kHeight, 1, false);
        // Both calls share one weight image, so the second merge sees what the first wrote. Bands
        // 2 and 3 of 8 cover x 180..320 and 280..420, an overlap of 40 columns.
        map.combineShadow(weight, first, surface);
        map.combineShadow(weight, second, surface);
        benchmark::DoNotOptimize(map.getData());
    }
    // Two merges happen per iteration, so the item count is twice the raster.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 2);
}
BENCHMARK(BM_CombineShadow)->Unit(benchmark::kMillisecond);

}  // namespace
