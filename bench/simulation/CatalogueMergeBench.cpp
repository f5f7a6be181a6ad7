/*
 * Times SimuAccess::buildTextureXML merging a pack's wood family into a catalogue that already has
 * a wood family. The pack is built once. The catalogue is rebuilt inside every iteration with
 * timing paused, so only the merge is measured and each merge starts from the same held entries.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "common/XMLObject.h"
#include "simulation/SimuAccess.h"

namespace {

// A pack of state.range(0) materials with positions merged into a family of
// the catalogue that holds state.range(1) of its own.
void BM_MergePack(benchmark::State& state) {
    const auto added = static_cast<int>(state.range(0));
    const auto held = static_cast<int>(state.range(1));
    XMLObject pack;
    pack.addChild("pack");
    XMLObject* packFamily = pack.addChild("category");
    packFamily->setAttribute("flag", "wood");
    for (int i = 0; i < added; ++i) {
        XMLObject* material = packFamily->addChild("texture");
        material->setAttribute("flag", ("new" + std::to_string(i)).c_str());
        // Since 7919 shares no factor with 20000, the positions are a shuffle of 0 to added - 1,
        // for example 0, 7919, 15838, 3757.
        material->setAttribute("pos", std::to_string((i * 7919) % added).c_str());
    }
    SimuAccess simu("", "", "", "");
    for (auto _ : state) {
        state.PauseTiming();
        XMLObject catalogue;
        catalogue.addChild("textures");
        XMLObject* family = catalogue.addChild("category");
        family->setAttribute("flag", "wood");
        for (int i = 0; i < held; ++i) {
            XMLObject* material = family->addChild("texture");
            material->setAttribute("flag", ("old" + std::to_string(i)).c_str());
            material->setAttribute("pos", std::to_string(i).c_str());
        }
        state.ResumeTiming();
        simu.buildTextureXML(catalogue, pack);
        benchmark::DoNotOptimize(catalogue.getChildCount());
    }
}
BENCHMARK(BM_MergePack)->Args({20000, 200})->Args({20000, 20000})->Unit(benchmark::kMillisecond);

}  // namespace
