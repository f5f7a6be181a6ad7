#pragma once

// Faults injected into a test program: an allocation that fails on the
// calling thread, and another number of processors than the machine's.
// Include in ONE source file of a test program only: it replaces the global
// operator new and delete, and the C library's get_nprocs (which
// std::thread::hardware_concurrency asks).

#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace support {

// Allocations by operator new that this thread may still make before one
// throws std::bad_alloc (once; -1 again after). -1: none fails.
inline thread_local long allocationsBeforeFailure = -1;
// The processors get_nprocs reports; 0: the machine's.
inline std::atomic<int> pretendedProcessors{0};

// While in scope, the nth allocation (from 0) on this thread fails.
class FailingAllocation {
public:
    explicit FailingAllocation(long nth) { allocationsBeforeFailure = nth; }
    ~FailingAllocation() { allocationsBeforeFailure = -1; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    // Whether the failure has been injected.
    static bool injected() { return allocationsBeforeFailure < 0; }
};

// While in scope, the program sees `count` processors.
class PretendedProcessors {
public:
    explicit PretendedProcessors(int count) { pretendedProcessors = count; }
    ~PretendedProcessors() { pretendedProcessors = 0; }
    PretendedProcessors(const PretendedProcessors&) = delete;
    PretendedProcessors& operator=(const PretendedProcessors&) = delete;
};

inline void* allocate(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}
// Not inlined: the compiler would take free after operator new for a mismatch.
[[gnu::noinline]] inline void release(void* p) noexcept {
    std::free(p);
}

}  // namespace support

void* operator new(std::size_t size) {
    if (void* p = support::allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return support::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return support::allocate(size);
}
void operator delete(void* p) noexcept {
    support::release(p);
}
void operator delete[](void* p) noexcept {
    support::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    support::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    support::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    support::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    support::release(p);
}

// Seen by the C++ library: exported although the build hides symbols.
extern "C" [[gnu::visibility("default")]] int get_nprocs() noexcept {
    const int pretended = support::pretendedProcessors.load();
    return pretended > 0 ? pretended : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}
