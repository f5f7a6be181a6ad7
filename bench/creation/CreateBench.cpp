// A whole create request as the host runs it, and the PNG writing inside it.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "creation/Curve.h"
#include "creation/Request.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;
constexpr unsigned kPhotoWidth = 3000;
constexpr unsigned kPhotoHeight = 2000;
constexpr int kPngQuality = 60;

// Processor time of the whole process (every thread), in milliseconds.
double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// A private directory, removed with its content at the end.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/createbench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string path;
};

// A room photo: shaded walls and floor with some texture.
Image makePhoto() {
    Image photo(kPhotoWidth, kPhotoHeight, 3, false);
    for (unsigned y = 0; y < kPhotoHeight; ++y) {
        for (unsigned x = 0; x < kPhotoWidth; ++x) {
            uint8_t* pixel = photo.getData() + (static_cast<std::size_t>(y) * kPhotoWidth + x) * 3;
            const unsigned shade = 90 + (x / 12 + y / 9) % 110 + (x * 7 + y * 3) % 17;
            pixel[0] = static_cast<uint8_t>(shade);
            pixel[1] = static_cast<uint8_t>(shade - 20);
            pixel[2] = static_cast<uint8_t>(shade - 40 + (y > 1300 ? 30 : 0));
        }
    }
    return photo;
}

std::string point(float x, float y) {
    std::ostringstream xml;
    xml << "<point x=\"" << x << "\" y=\"" << y << "\" />";
    return xml.str();
}

// Eight surfaces side by side over the room raster, each a six-point outline
// with slanted top and bottom and a perspective quadrilateral; two areas cut out.
std::string makeRequest(const std::string& photoPath) {
    std::string inclusion;
    std::string mats;
    const float band = static_cast<float>(kWidth) / 8.0f;
    for (int i = 0; i < 8; ++i) {
        const float x0 = band * static_cast<float>(i) + 1.0f;
        const float x1 = x0 + band - 2.0f;
        const float top = 30.0f + 6.0f * static_cast<float>(i % 3);
        const float bottom = 570.0f - 5.0f * static_cast<float>(i % 4);
        inclusion += "<curve group=\"" + std::to_string(i % 3 == 0 ? 1 : -1) + "\" color-x=\"" +
                     std::to_string(static_cast<int>(x0) + 20) + "\" color-y=\"300\">" +
                     point(x0, top) + point((x0 + x1) * 0.5f, top - 12.0f) + point(x1, top) +
                     point(x1, bottom) + point((x0 + x1) * 0.5f, bottom + 10.0f) +
                     point(x0, bottom) + "</curve>";
        mats += "<curve>" + point(x0, top) + point(x1, top + 8.0f) + point(x1, bottom - 8.0f) +
                point(x0, bottom) + "</curve>";
    }
    const std::string exclusion = "<curve>" + point(120, 100) + point(260, 110) + point(250, 260) +
                                  point(115, 250) + "</curve><curve>" + point(430, 380) +
                                  point(690, 380) + point(700, 560) + point(420, 560) + "</curve>";
    return "<create-request name=\"bench\" image=\"" + photoPath +
           "\" width=\"3000\" height=\"2000\" thumbWidth=\"120\" thumbHeight=\"90\" rotate=\"0\">"
           "<curves><inclusion-curves>" +
           inclusion + "</inclusion-curves><exclusion-curves>" + exclusion +
           "</exclusion-curves><mat-curves>" + mats + "</mat-curves></curves></create-request>";
}

// A Request on a scratch root with the photo of the benchmark.
struct CreateSetup {
    CreateSetup() {
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(scratch.path + "/projects");
        getImageFile().save(makePhoto(), photoPath, 90);
        engine.init(scratch.path.c_str(), data.c_str(), "png", "jpg");
    }

    bool create() {
        engine.getCreateName(request.c_str());
        return engine.create(request.c_str(), kWidth, kHeight, 1.0f);
    }

    ScratchDirectory scratch;
    const std::string data = scratch.path + "/data";
    const std::string photoPath = scratch.path + "/photo.jpg";
    const std::string request = makeRequest(photoPath);
    Request engine;
};

// The whole request: photo decoding, room picture and thumbnail, 8 masks and
// the exclusion mask, the shadow map, 8 uv maps, groups.xml and curves.xml.
// The CPU column counts the calling thread only; all_threads_cpu_ms is the
// processor time of every thread of the process per request.
void BM_Create(benchmark::State& state) {
    CreateSetup setup;
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        const bool created = setup.create();
        benchmark::DoNotOptimize(created);
        if (!created) {
            state.SkipWithError("the create request failed");
            break;
        }
    }
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(processCpuMilliseconds() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->UseRealTime();

// The thumbnail of that photo: the 120 x 90 window at the centre of the photo
// scaled to cover 135 x 90, made without the whole scaled picture.
void BM_Thumbnail(benchmark::State& state) {
    const Image photo = makePhoto();
    for (auto _ : state) {
        const Image thumb = photo.scaledWindow(135, 90, 7, 0, 120, 90);
        benchmark::DoNotOptimize(thumb.getData());
    }
    state.SetItemsProcessed(state.iterations() * kPhotoWidth * kPhotoHeight);
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

// Writing the ten raster PNGs of that room again at quality 60: eight masks,
// the exclusion mask and the two-channel shadow map.
void BM_WriteRoomPngs(benchmark::State& state) {
    CreateSetup setup;
    if (!setup.create()) {
        state.SkipWithError("the create request failed");
        return;
    }
    const std::string room = setup.data + "/bench/";
    std::vector<std::string> names = {"mask/exclude.png", "shadowmap/shadowmap.png"};
    for (int i = 0; i < 8; ++i) {
        names.push_back("mask/mask" + std::to_string(i) + ".png");
    }
    std::vector<std::unique_ptr<Image>> images;
    for (const std::string& name : names) {
        images.push_back(getImageFile().load(room + name));
        if (!images.back()) {
            state.SkipWithError("a room file cannot be read");
            return;
        }
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            benchmark::DoNotOptimize(getImageFile().save(*images[i], room + names[i], kPngQuality));
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 10);
}
BENCHMARK(BM_WriteRoomPngs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
