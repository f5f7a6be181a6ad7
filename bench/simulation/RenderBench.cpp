// One click of a tiling texture on a surface that covers the whole 800 x 600
// room: the layer computation, then composition with the JPEG of the render.
// Every benchmark runs on the instruction set that ROOMTINT_MAX_ISA allows
// (the label says which); BM_ComputeLayerLanes compares the row widths.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "simulation/Layer.h"
#include "simulation/LayerRows.h"
#include "simulation/ProcessorPath.h"
#include "simulation/SimuAccess.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;
constexpr unsigned kTextureSide = 256;
constexpr char kTexture[] = "BENCHT";

// A session holding one surface over the whole room, with a receding-floor
// map, and a 256 x 256 tiling texture in a scratch texture directory.
class BenchRoom {
public:
    BenchRoom() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rt-render-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory = pattern;
        writeTexture();
        simu.init(directory.c_str(), directory.c_str(), directory.c_str(), directory.c_str());

        Image photo(kWidth, kHeight, 3, false);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight * 3; ++i) {
            photo.getData()[i] = static_cast<uint8_t>(i * 7 / 5);
        }
        simu.render = std::make_unique<Image>(photo.copy());
        simu.background = std::make_unique<Image>(photo, 4, 255);
        simu.backgroundOriginal = std::make_unique<Image>(simu.background->copy());
        Image shadow(kWidth, kHeight, 2, false);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
            shadow.getData()[2 * i] = static_cast<uint8_t>(i % 200);
            shadow.getData()[2 * i + 1] = static_cast<uint8_t>(i % 97);
        }
        simu.shadowMapOriginal = std::make_unique<Image>(shadow.copy());
        simu.shadowMap = std::make_unique<Image>(shadow.copy());
        simu.roomWidth = kWidth;
        simu.roomHeight = kHeight;

        auto floor = std::make_unique<Layer>(0);
        floor->mask = std::make_unique<Image>(kWidth, kHeight, 1, true);
        floor->mask->computeBoundingBox();
        floor->uvMap = std::make_unique<FloatArray>(0, 0, kWidth, kHeight, 2);
        float* uv = floor->uvMap->getData();
        for (unsigned y = 0; y < kHeight; ++y) {
            const float w = 1.0f + 0.004f * static_cast<float>(y);
            for (unsigned x = 0; x < kWidth; ++x) {
                uv[(y * kWidth + x) * 2] = (static_cast<float>(x) - 400.0f) * 0.01f / w;
                uv[(y * kWidth + x) * 2 + 1] = 6.0f / w;
            }
        }
        MaterialSlot slot;
        slot.image = std::make_unique<Image>(kWidth, kHeight, 4, false);
        slot.material = kTexture;
        floor->slots.push_back(std::move(slot));
        simu.layers.push_back(std::move(floor));
    }
    ~BenchRoom() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    SimuAccess simu;

private:
    void writeTexture() {
        const std::string family = directory + "/" + kTexture;
        std::filesystem::create_directories(family);
        Image picture(kTextureSide, kTextureSide, 3, false);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kTextureSide) * kTextureSide * 3;
             ++i) {
            picture.getData()[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
        }
        FILE* file = std::fopen((family + "/" + kTexture + ".png").c_str(), "wb");
        writePng(picture, file, 90);
        std::fclose(file);
        file = std::fopen((family + "/" + kTexture + ".xml").c_str(), "wb");
        std::fputs("<texture version=\"1.1\" dimX=\"0.5\" dimY=\"0.5\" />", file);
        std::fclose(file);
    }

    std::string directory;
};

// The instruction set the layer rows run on, as a benchmark's label.
std::string activeSetLabel() {
    return processor_path::instructionSetName(processor_path::activeInstructionSet());
}

void BM_ComputeLayer(benchmark::State& state) {
    BenchRoom room;
    Layer& floor = *room.simu.layers[0];
    state.SetLabel(activeSetLabel());
    for (auto _ : state) {
        const bool laid = room.simu.computeLayer(*floor.slots[0].image, *floor.mask,
                                                 floor.uvMap.get(), kTexture, 0.3f, 4.0f, 0.0f);
        benchmark::DoNotOptimize(laid);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComputeLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same layer with its rows at most Arg pixels at a time: 16 (AVX-512), 8
// (AVX2), 4 (SSE2), 1 (one subsample at a time); a width the processor or
// ROOMTINT_MAX_ISA does not allow runs the widest allowed below it.
void BM_ComputeLayerLanes(benchmark::State& state) {
    BenchRoom room;
    Layer& floor = *room.simu.layers[0];
    layer_rows::limitLaneWidth(static_cast<unsigned>(state.range(0)));
    state.SetLabel(std::to_string(layer_rows::laneWidth()) + " lanes");
    for (auto _ : state) {
        const bool laid = room.simu.computeLayer(*floor.slots[0].image, *floor.mask,
                                                 floor.uvMap.get(), kTexture, 0.3f, 4.0f, 0.0f);
        benchmark::DoNotOptimize(laid);
    }
    layer_rows::limitLaneWidth(layer_rows::kWidestLanes);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComputeLayerLanes)
    ->Arg(16)
    ->Arg(8)
    ->Arg(4)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Composition of the changed surface and the JPEG of the render, as the end
// of a render does it.
void BM_ComposeAndWriteRender(benchmark::State& state) {
    BenchRoom room;
    Layer& floor = *room.simu.layers[0];
    room.simu.computeLayer(*floor.slots[0].image, *floor.mask, floor.uvMap.get(), kTexture, 0.3f,
                           4.0f, 0.0f);
    const std::string path = room.simu.workDirectory + "/render.jpg";
    for (auto _ : state) {
        floor.changed = true;
        room.simu.combineLayers();
        FILE* file = std::fopen(path.c_str(), "wb");
        benchmark::DoNotOptimize(writeJpeg(*room.simu.render, file, 95));
        std::fclose(file);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComposeAndWriteRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole click as a material request renders it: the slot laid (layer
// computation), composition, the JPEG file and the reply. Arg 0: a tiling
// texture; arg 1: a paint.
void BM_Click(benchmark::State& state) {
    BenchRoom room;
    char reply[1024];
    Srecord click;
    click.surface = 0;
    click.slotIndex = 0;
    click.material = state.range(0) == 0 ? kTexture : "13421772";
    click.clickU = 0.3f;
    click.clickV = 4.0f;
    const std::vector<Srecord> visible = {click};
    const std::vector<std::vector<Srecord>> changes = {{click}};
    state.SetLabel(activeSetLabel());
    for (auto _ : state) {
        benchmark::DoNotOptimize(room.simu.computeRender(visible, changes, reply, sizeof reply));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Click)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A render in which nothing changed: no composition, the file is rewritten.
void BM_ComputeRenderUnchanged(benchmark::State& state) {
    BenchRoom room;
    char reply[1024];
    const std::vector<Srecord> visible(1);
    const std::vector<std::vector<Srecord>> changes(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(room.simu.computeRender(visible, changes, reply, sizeof reply));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComputeRenderUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
