/*
 * Hands out buffers: small ones from operator new, large ones from aligned_alloc, shifted past
 * their aligned base by a colour that freeBuffer strips again to find that base. Both calls must
 * get the same byte count, or they take different paths.
 */
#include "common/BufferAllocator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kColouredBytes = std::size_t{64} << 10;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLineBytes = 64;
constexpr unsigned kColours = 32;

std::atomic<unsigned> nextColour{0};

}  // namespace

void* allocateBuffer(std::size_t bytes) {
    if (bytes < kColouredBytes) {
        return ::operator new(bytes);
    }
    const std::size_t offset =
        nextColour.fetch_add(1, std::memory_order_relaxed) % kColours * kLineBytes;
    const std::size_t alignment = bytes >= kHugePageBytes ? kHugePageBytes : kPageBytes;
    // Keeps bytes + offset + alignment - 1 in the rounding below from overflowing.
    if (bytes > static_cast<std::size_t>(-1) - offset - alignment) {
        throw std::bad_alloc();
    }
    // Example: 100000 bytes with colour 2 (offset 128) and 4 KiB alignment give (100128 + 4095) /
    // 4096 = 25 pages, 102400 bytes, room for the offset and the content.
    const std::size_t rounded = (bytes + offset + alignment - 1) / alignment * alignment;
    void* base = std::aligned_alloc(alignment, rounded);
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    if (alignment == kHugePageBytes) {
        madvise(base, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    }
    return static_cast<unsigned char*>(base) + offset;
}

void freeBuffer(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) {
        return;
    }
    if (bytes < kColouredBytes) {
        ::operator delete(p);
        return;
    }
    // The colour is below one page: the page boundary before p is the base.
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    // The offset is at most 31 * 64 = 1984 bytes, so rounding down to 4096 also finds a base
    // aligned to 2 MiB.
    std::free(reinterpret_cast<void*>(address - address % kPageBytes));
}
