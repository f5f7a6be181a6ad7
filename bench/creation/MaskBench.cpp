// Image::fillCurve on the 800 x 600 room raster.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "common/Image.h"
#include "creation/Curve.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

// A wavy outline of n points around the canvas centre that covers the whole
// canvas, clipped to it as the scene builder does.
std::unique_ptr<Curve> coveringOutline(int n) {
    auto curve = std::make_unique<Curve>();
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * pi * i / n;
        const double wobble = 1.0 + 0.05 * std::sin(7.0 * angle);
        curve->addPoint(static_cast<float>(400.0 + 620.0 * wobble * std::cos(angle)),
                        static_cast<float>(300.0 + 470.0 * wobble * std::sin(angle)));
    }
    curve->setClipBox(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    return curve;
}

// A comb of n points: teeth across the whole height, so every row meets
// about n / 2 edges.
std::unique_ptr<Curve> comb(int n) {
    auto curve = std::make_unique<Curve>();
    const int teeth = n / 4;
    const float step = static_cast<float>(kWidth) / static_cast<float>(teeth);
    for (int t = 0; t < teeth; ++t) {
        const float x = static_cast<float>(t) * step;
        curve->addPoint(x + 0.3f, 599.5f);
        curve->addPoint(x + 0.3f, 0.5f);
        curve->addPoint(x + step * 0.5f, 0.5f);
        curve->addPoint(x + step * 0.5f, 590.5f);
    }
    curve->setClipBox(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    return curve;
}

// Args: number of points; 0 for the covering outline, 1 for the comb.
void BM_FillCurve(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const std::unique_ptr<Curve> curve =
        state.range(1) == 0 ? coveringOutline(points) : comb(points);
    Image mask(kWidth, kHeight, 1, false);
    for (auto _ : state) {
        mask.fillCurve(*curve);
        benchmark::DoNotOptimize(mask.getData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_FillCurve)
    ->ArgNames({"points", "comb"})
    ->Args({4, 0})
    ->Args({200, 0})
    ->Args({2000, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
