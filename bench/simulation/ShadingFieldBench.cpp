// Natural light: building the shading field of an 8-surface 800 x 600 room,
// and one click rendered in natural light against the same click in the
// shadow map's shading.

#include <benchmark/benchmark.h>

#include <cmath>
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
#include "simulation/ShadingField.h"
#include "simulation/SimuAccess.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;
constexpr unsigned kSurfaces = 8;
constexpr unsigned kTextureSide = 256;
// Names the texture family directory and its PNG and XML files, and serves as the material of the
// slot and of the tiling-texture click.
constexpr char kTexture[] = "BENCHN";

// A striped wall under a lamp's falloff with a shadow's step, and a little
// noise: what the field has to smooth.
Image patternedPhoto() {
    Image photo(kWidth, kHeight, 3, false);
    // A fixed seed, so every call yields the same photo.
    uint32_t state = 12345u;
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const float dx = static_cast<float>(x) - 300.0f;
            const float dy = static_cast<float>(y) - 200.0f;
            // Brightness is 0.95 at (300, 200), falls to 0.65 at 300 pixels away, and tends
            // towards 0.35 farther out.
            const float light = 0.35f + 0.6f / (1.0f + (dx * dx + dy * dy) / 90000.0f);
            const float shade = x > 520 && y > 250 ? 0.6f : 1.0f;
            // Stripes alternate every 9 columns: columns 0 to 8 get 0.85, and columns 9 to 17 get
            // 0.65.
            const float stripe = (x / 9) % 2 == 0 ? 0.85f : 0.65f;
            state = state * 1664525u + 1013904223u;
            // The top eight bits of the 32-bit state, 0 to 255, map to noise between -0.03 and
            // 0.03.
            const float noise = static_cast<float>(state >> 24) / 255.0f * 0.06f - 0.03f;
            const float v = std::min(1.0f, std::max(0.0f, light * shade * stripe + noise));
            uint8_t* pixel = photo.getData() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
            // Each channel scales the clamped value differently (255, 240, 220), so pixels are not
            // grey.
            pixel[0] = static_cast<uint8_t>(v * 255.0f);
            pixel[1] = static_cast<uint8_t>(v * 240.0f);
            pixel[2] = static_cast<uint8_t>(v * 220.0f);
        }
    }
    return photo;
}

// Eight surfaces: four columns of two rows each, with soft (anti-aliased) edges.
std::vector<std::unique_ptr<Image>> surfaceMasks() {
    std::vector<std::unique_ptr<Image>> masks;
    for (unsigned s = 0; s < kSurfaces; ++s) {
        auto mask = std::make_unique<Image>(kWidth, kHeight, 1, true);
        // Each surface is a 200 x 300 rectangle; surface 5, for instance, starts at x0 = 200, y0 =
        // 300.
        const unsigned x0 = (s % 4) * kWidth / 4;
        const unsigned y0 = (s / 4) * kHeight / 2;
        for (unsigned y = y0; y < y0 + kHeight / 2; ++y) {
            for (unsigned x = x0; x < x0 + kWidth / 4; ++x) {
                // Only the first column and the first row get 128, so the soft edge lies on the
                // left and top sides.
                const bool edge = x == x0 || y == y0;
                mask->getData()[static_cast<std::size_t>(y) * kWidth + x] = edge ? 128 : 255;
            }
        }
        // The bounding box is computed after the rectangle is filled, so it covers the pixels just
        // set.
        mask->computeBoundingBox();
        masks.push_back(std::move(mask));
    }
    return masks;
}

void BM_BuildShadingField(benchmark::State& state) {
    const Image photo(patternedPhoto(), 4, 255);
    const std::vector<std::unique_ptr<Image>> masks = surfaceMasks();
    std::vector<shading_field::SurfaceInput> inputs;
    for (unsigned s = 0; s < kSurfaces; ++s) {
        shading_field::SurfaceInput input;
        input.mask = masks[s].get();
        // Each sample point is the centre of its rectangle: surface 6 samples (500, 450).
        input.sampleX = static_cast<int>((s % 4) * kWidth / 4 + 100);
        input.sampleY = static_cast<int>((s / 4) * kHeight / 2 + 150);
        inputs.push_back(input);
    }
    for (auto _ : state) {
        // The field is rebuilt from scratch in each iteration; only its data pointer is kept live.
        const std::vector<float> field = shading_field::build(photo, inputs, nullptr);
        benchmark::DoNotOptimize(field.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BuildShadingField)->Unit(benchmark::kMillisecond)->UseRealTime();

// A session whose room is the patterned photo with one surface over all of
// it, a receding-floor map and a 256 x 256 tiling texture.
class ShadedRoom {
public:
    // natural selects natural light for the session; false keeps the shadow map's shading.
    explicit ShadedRoom(bool natural) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rt-shading-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory = pattern;
        writeTexture();
        simu.init(directory.c_str(), directory.c_str(), directory.c_str(), directory.c_str());

        const Image photo = patternedPhoto();
        simu.render = std::make_unique<Image>(photo.copy());
        simu.background = std::make_unique<Image>(photo, 4, 255);
        simu.backgroundOriginal = std::make_unique<Image>(simu.background->copy());
        Image shadow(kWidth, kHeight, 2, false);
        // A synthetic two-channel shadow map: channel 0 cycles 0 to 199 and channel 1 cycles 0 to
        // 96 along the raster.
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
            // w grows from 1 at row 0 to about 3.4 at row 599, so v falls from 6 to about 1.77 and
            // u at x = 0 shrinks from -4 to about -1.18.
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
        // The field is built by the first render in natural light, not by the click measured.
        simu.naturalLight = natural;
        // A null result from naturalField ends the program with abort rather than letting the run
        // continue.
        if (natural && simu.naturalField() == nullptr) {
            std::abort();
        }
    }
    ~ShadedRoom() {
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
            // Bytes from index arithmetic give the 256 x 256 texture a non-uniform pattern.
            picture.getData()[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
        }
        FILE* file = std::fopen((family + "/" + kTexture + ".png").c_str(), "wb");
        writePng(picture, file, 90);
        std::fclose(file);
        file = std::fopen((family + "/" + kTexture + ".xml").c_str(), "wb");
        // The XML file written beside the PNG under the same name carries the texture's version
        // and its dimX and dimY attributes.
        std::fputs("<texture version=\"1.1\" dimX=\"0.5\" dimY=\"0.5\" />", file);
        std::fclose(file);
    }

    std::string directory;
};

// A whole click through computeRender over the 800 x 600 surface. First
// argument: 0 the shadow map's shading, 1 natural light; second: 0 a tiling
// texture, 1 a paint.
void BM_ShadedClick(benchmark::State& state) {
    // The room, and in natural light its field, is built once per benchmark run, outside the timed
    // loop.
    ShadedRoom room(state.range(0) == 1);
    char reply[1024];
    Srecord click;
    click.surface = 0;
    click.slotIndex = 0;
    // Any material other than kTexture is the paint case; the string is passed as given.
    click.material = state.range(1) == 0 ? kTexture : "13421772";
    click.clickU = 0.3f;
    click.clickV = 4.0f;
    const std::vector<Srecord> visible = {click};
    const std::vector<std::vector<Srecord>> changes = {{click}};
    for (auto _ : state) {
        // The same visible list and change list go in on every iteration, so each iteration
        // renders the same click.
        benchmark::DoNotOptimize(room.simu.computeRender(visible, changes, reply, sizeof reply));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// ArgNames labels the four runs by natural and paint, each 0 or 1, covering every pairing of
// lighting and material.
BENCHMARK(BM_ShadedClick)
    ->ArgNames({"natural", "paint"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
