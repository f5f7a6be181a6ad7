/*
 * Times createUVMaps for one surface whose outline is the full raster rectangle and whose quad is
 * four fixed points, writing into a scratch directory made with mkdtemp and removed after the
 * loop. Inputs are built once. Each iteration empties scales and reruns the whole call, and a
 * failed call stops the run with an error.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Image.h"
#include "creation/Curve.h"
#include "creation/TextureCoordinateMaps.h"

namespace {

namespace fs = std::filesystem;

// One textured surface covering the whole room raster, seen in perspective,
// written to a temporary room directory; items are raster pixels.
void BM_CreateUVMaps(benchmark::State& state) {
    const auto width = static_cast<unsigned>(state.range(0));
    const auto height = static_cast<unsigned>(state.range(1));
    // mkdtemp rewrites the trailing XXXXXX in place, so the string must stay mutable and end in
    // six X characters.
    std::string pattern = (fs::temp_directory_path() / "uvbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    fs::create_directories(fs::path(pattern) / "room" / "uv");

    Image mask(width, height, 1, true);
    const std::vector<const Image*> masks = {&mask};
    CurveList outlines;
    CurveList quads;
    outlines.push_back(std::make_unique<Curve>());
    outlines[0]->addPoint(0, 0);
    outlines[0]->addPoint(static_cast<float>(width), 0);
    outlines[0]->addPoint(static_cast<float>(width), static_cast<float>(height));
    outlines[0]->addPoint(0, static_cast<float>(height));
    quads.push_back(std::make_unique<Curve>());
    quads[0]->addPoint(250, 300);
    quads[0]->addPoint(520, 310);
    quads[0]->addPoint(600, 560);
    quads[0]->addPoint(150, 540);

    std::vector<float> scales;
    float progress = 0.0f;
    for (auto _ : state) {
        // Emptied so that every call receives the vector in the same state as the first call did.
        scales.clear();
        const bool ok = createUVMaps(masks, outlines, quads, pattern.c_str(), "room", scales,
                                     [&progress](float amount) { progress += amount; });
        benchmark::DoNotOptimize(ok);
        if (!ok) {
            state.SkipWithError("createUVMaps failed");
            break;
        }
    }
    benchmark::DoNotOptimize(progress);
    // Counted in pixels: 800 x 600 gives 480000 items per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_CreateUVMaps)->Args({800, 600})->Unit(benchmark::kMillisecond);

}  // namespace
