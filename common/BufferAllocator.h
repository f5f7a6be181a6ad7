#pragma once

#include <cstddef>
#include <new>

// Where large pixel and float buffers lie in memory. Buffers of 64 KiB and
// more start at a page boundary plus a colour: a multiple of 64 bytes that
// changes from one buffer to the next (32 colours, 2 KiB apart at most). So
// every row of such a buffer starts on a cache line, and the rows of buffers
// read and written together (a map, a mask, a texture, a layer image, the
// photo) do not sit at the same offset within their pages, where the
// processor would take a load for one to wait on a store to another (4 KiB
// aliasing) and their lines would compete for the same cache sets. The
// placement depends on the order of allocation only, never on where the
// system put the heap or the stack. Buffers of 2 MiB and more are also
// aligned to 2 MiB and marked for transparent huge pages, so that filling
// one faults a few large pages instead of hundreds of small ones. Smaller
// buffers use the default allocator.

// Room for bytes (see above); throws std::bad_alloc when there is none.
void* allocateBuffer(std::size_t bytes);
// Frees what allocateBuffer(bytes) gave.
void freeBuffer(void* p, std::size_t bytes) noexcept;

// The placement above for standard containers (std::vector<T, BufferAllocator<T>>).
template <class T>
struct BufferAllocator {
    using value_type = T;
    // Stateless: every allocator of the family frees what any other allocated.
    BufferAllocator() = default;
    template <class U>
    BufferAllocator(const BufferAllocator<U>&) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n) noexcept { freeBuffer(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BufferAllocator<U>&) const {
        return true;
    }
};

template <class T>
T* BufferAllocator<T>::allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
        throw std::bad_array_new_length();
    }
    return static_cast<T*>(allocateBuffer(n * sizeof(T)));
}
