/*
 * Times JPEG and PNG reading and writing of one synthetic 800 x 600 picture. Each decoding
 * benchmark encodes the picture into memory once before its loop, then reopens those bytes as a
 * FILE stream on every iteration, so the timed work is the decoding. The encoding benchmarks write
 * to /dev/null, so no output file grows. The three-channel picture goes through the JPEG pair at
 * quality 95, and the two-channel one through the PNG pair at quality 60. Items are the pixels of
 * one picture per iteration.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/ImageCodec.h"

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;
constexpr int kPhotoQuality = 95;
constexpr int kMaskQuality = 60;

// A photo-like picture: smooth gradients and soft shading plus a little noise.
std::unique_ptr<Image> makePhoto(unsigned depth) {
    auto image = std::make_unique<Image>(kWidth, kHeight, depth, false);
    uint8_t* data = image->getData();
    // Nonzero seed for the xorshift generator below; a zero state would stay zero and add no
    // noise.
    uint32_t noise = 2463534242u;
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const float shade = 0.5f + 0.5f * std::sin(x * 0.013f) * std::cos(y * 0.021f);
            for (unsigned k = 0; k < depth; ++k) {
                // One xorshift step with the 13, 17, 5 shift triple advances the state once for
                // each channel byte.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The last term tilts each channel differently down the rows: channel 0 gets none,
                // and channel 2 gets up to about 60 at the bottom row.
                const float base = 40.0f + 150.0f * shade + 30.0f * k * y / kHeight;
                // noise % 9 - 4 adds an offset in -4..4. For example, base 190.7 truncates to 190,
                // and noise % 9 == 8 then gives 194; the next line clamps the result to 0..255.
                const int value = static_cast<int>(base) + static_cast<int>(noise % 9) - 4;
                *data++ = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
    }
    return image;
}

// Encodes into memory once, for the decoding benchmarks.
template <typename Writer>
std::vector<char> encodeToMemory(Writer writer) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // The stream grows the buffer as the writer writes, and buffer and size are only final after
    // fclose, which is why the copy comes after the close.
    FILE* stream = open_memstream(&buffer, &size);
    writer(stream);
    std::fclose(stream);
    std::vector<char> bytes(buffer, buffer + size);
    // The memory stream's buffer belongs to the caller, so it is released here once its bytes are
    // in the vector.
    std::free(buffer);
    return bytes;
}

void BM_ReadJpeg(benchmark::State& state) {
    const std::unique_ptr<Image> photo = makePhoto(3);
    std::vector<char> jpeg =
        encodeToMemory([&](FILE* file) { writeJpeg(*photo, file, kPhotoQuality); });
    for (auto _ : state) {
        // The stream reads the encoded bytes in place, and each fresh stream starts at offset
        // zero.
        FILE* file = fmemopen(jpeg.data(), jpeg.size(), "rb");
        std::unique_ptr<Image> image = readJpeg(file);
        std::fclose(file);
        benchmark::DoNotOptimize(image->getData());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);

void BM_WriteJpeg(benchmark::State& state) {
    const std::unique_ptr<Image> photo = makePhoto(3);
    FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeJpeg(*photo, sink, kPhotoQuality));
    }
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WriteJpeg)->Unit(benchmark::kMillisecond);

// Masks and shadow maps: PNG at the quality their writers pass.
void BM_ReadPng(benchmark::State& state) {
    const std::unique_ptr<Image> shadow = makePhoto(2);
    std::vector<char> png =
        encodeToMemory([&](FILE* file) { writePng(*shadow, file, kMaskQuality); });
    for (auto _ : state) {
        FILE* file = fmemopen(png.data(), png.size(), "rb");
        std::unique_ptr<Image> image = readPng(file);
        std::fclose(file);
        benchmark::DoNotOptimize(image->getData());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State& state) {
    const std::unique_ptr<Image> shadow = makePhoto(2);
    FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        benchmark::DoNotOptimize(writePng(*shadow, sink, kMaskQuality));
    }
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

}  // namespace
