/*
 * Times loading a room from disk through SimuAccess::reinit. A function-local static BenchRoom
 * writes the files once under a scratch root: a JPEG photo, a shadow-map PNG, an all-zero
 * exclusion mask, and a mask PNG plus a uv binary for each of eight surfaces. Each iteration
 * clears the session, names the room and reloads it, and the run stops with an error unless eight
 * layers come back.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/UvMapFile.h"
#include "simulation/SimuAccess.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;
constexpr int kSurfaces = 8;

bool writePicture(const Image& image, const std::string& path, bool png, int quality) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const int ok = png ? writePng(image, file, quality) : writeJpeg(image, file, quality);
    // fclose is on the left of &&, so the file is closed whatever the encoder returned; success
    // needs both a clean close and an encoder return of 1.
    return std::fclose(file) == 0 && ok == 1;
}

// A room of the creation engine's shape, generated once: an 800 x 600 photo
// with texture, eight surfaces in vertical strips (mask and full-raster uv
// map each), an exclusion mask and a shadow map.
class BenchRoom {
public:
    BenchRoom() {
        std::string pattern = (std::filesystem::temp_directory_path() / "roomload-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            // root stays empty and ok stays false, so the benchmark skips and the destructor
            // removes nothing.
            return;
        }
        root = pattern;
        const std::string room = root + "/data/bench";
        for (const char* sub : {"/mask", "/uv", "/shadowmap"}) {
            std::filesystem::create_directories(room + sub);
        }
        Image photo(kWidth, kHeight, 3, false);
        Image shadow(kWidth, kHeight, 2, false);
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth; ++x) {
                uint8_t* p = photo.getData() + (std::size_t{y} * kWidth + x) * 3;
                p[0] = static_cast<uint8_t>(x * 7 + y * 3);
                p[1] = static_cast<uint8_t>((x ^ y) * 5);
                p[2] = static_cast<uint8_t>(y * 11);
                uint8_t* s = shadow.getData() + (std::size_t{y} * kWidth + x) * 2;
                s[0] = (x / 50 + y / 40) % 2 ? 255 : 0;
                s[1] = static_cast<uint8_t>((x * 3 + y) % 97);
            }
        }
        ok = writePicture(photo, room + "/room.jpg", false, 100) &&
             writePicture(shadow, room + "/shadowmap/shadowmap.png", true, 60) &&
             writePicture(Image(kWidth, kHeight, 1, false), room + "/mask/exclude.png", true, 60);
        // strip is 800 / 8 = 100, so surface 3 covers x 300 to 399 over the full height; its uv at
        // (350, 150) is 350 / 800 = 0.4375 and 150 / 600 = 0.25.
        const unsigned strip = kWidth / kSurfaces;
        for (int i = 0; i < kSurfaces && ok; ++i) {
            Image mask(kWidth, kHeight, 1, false);
            FloatArray map(0, 0, kWidth, kHeight, 2);
            for (unsigned y = 0; y < kHeight; ++y) {
                for (unsigned x = i * strip; x < (i + 1) * strip; ++x) {
                    mask.getData()[std::size_t{y} * kWidth + x] = 255;
                    float* uv = map.getData() + (std::size_t{y} * kWidth + x) * 2;
                    uv[0] = static_cast<float>(x) / kWidth;
                    uv[1] = static_cast<float>(y) / kHeight;
                }
            }
            const std::string n = std::to_string(i);
            ok = writePicture(mask, room + "/mask/mask" + n + ".png", true, 60) &&
                 writeUvMap(map, (room + "/uv/uv" + n + ".bin").c_str());
        }
    }
    ~BenchRoom() {
        std::error_code ec;
        if (!root.empty()) {
            std::filesystem::remove_all(root, ec);
        }
    }

    std::string root;
    bool ok = false;
};

void BM_RoomLoad(benchmark::State& state) {
    // Static, so the files are written once for every run of the benchmark and deleted by the
    // destructor at program exit.
    static const BenchRoom room;
    if (!room.ok) {
        state.SkipWithError("cannot write the room");
        return;
    }
    const std::string data = room.root + "/data";
    SimuAccess simu("", data.c_str(), "", "");
    for (auto _ : state) {
        // Cleared first so that each reinit starts from an empty session, not from the previous
        // load.
        simu.clear();
        simu.roomName = "bench";
        const bool loaded = simu.reinit();
        benchmark::DoNotOptimize(loaded);
        if (!loaded || simu.layers.size() != kSurfaces) {
            state.SkipWithError("room did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_RoomLoad)->Unit(benchmark::kMillisecond);

}  // namespace
