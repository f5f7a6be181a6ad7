// Placement of large buffers: on a cache line, at page offsets that differ
// between buffers allocated one after another, whole and writable.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "common/BufferAllocator.h"
#include "common/FloatArray.h"
#include "common/Image.h"

namespace {

std::uintptr_t addressOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(BufferAllocator, LargeBuffersStartOnALineAtDifferentPageOffsets) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t alignment;  // of the page boundary below the buffer
    };
    const Case cases[] = {
        {"64 KiB", std::size_t{64} << 10, 4096},
        {"an 800 x 600 mask", 800 * 600, 4096},
        {"an 800 x 600 RGBA layer", 800 * 600 * 4, 4096},
        {"an 800 x 600 uv map", 800 * 600 * 8, std::size_t{2} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<void*> buffers;
        std::set<std::uintptr_t> offsets;
        for (int i = 0; i < 4; ++i) {
            void* p = allocateBuffer(c.bytes);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(addressOf(p) % 64, 0u);
            EXPECT_EQ((addressOf(p) - addressOf(p) % 4096) % c.alignment, 0u);
            std::memset(p, 0xab, c.bytes);  // every byte is there
            offsets.insert(addressOf(p) % 4096);
            buffers.push_back(p);
        }
        EXPECT_EQ(offsets.size(), 4u);  // four colours in a row
        for (void* p : buffers) {
            freeBuffer(p, c.bytes);
        }
    }
}

TEST(BufferAllocator, SmallBuffersAndContainersWork) {
    void* small = allocateBuffer(100);
    ASSERT_NE(small, nullptr);
    std::memset(small, 1, 100);
    freeBuffer(small, 100);
    freeBuffer(nullptr, 1 << 20);

    const Image layer(800, 600, 4, false);
    EXPECT_EQ(addressOf(layer.getData()) % 64, 0u);
    const FloatArray map(0, 0, 800, 600, 2);
    EXPECT_EQ(addressOf(map.getData()) % 64, 0u);
    EXPECT_EQ(map.getData()[800 * 600 * 2 - 1], 0.0f);
}

}  // namespace
