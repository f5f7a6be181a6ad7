#include <benchmark/benchmark.h>

#include <cstddef>

#include "common/Image.h"

namespace {

// A photo-sized RGB picture with varied bytes.
Image makePhoto(unsigned width, unsigned height) {
    Image photo(width, height, 3, false);
    uint8_t* bytes = photo.getData();
    const std::size_t n = static_cast<std::size_t>(width) * height * 3;
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return photo;
}

// Area-average shrink of an imported photo (at most 2880 x 2160) to the room
// raster; items are output pixels.
void BM_Scale(benchmark::State& state) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    const auto newWidth = static_cast<unsigned>(state.range(2));
    const auto newHeight = static_cast<unsigned>(state.range(3));
    const Image photo = makePhoto(width, height);
    for (auto _ : state) {
        state.PauseTiming();
        Image image = photo.copy();
        state.ResumeTiming();
        image.scale(newWidth, newHeight);
        benchmark::DoNotOptimize(image.getData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(newWidth) * newHeight);
}
BENCHMARK(BM_Scale)->Args({2880, 2160, 800, 600})->Unit(benchmark::kMillisecond);

}  // namespace
