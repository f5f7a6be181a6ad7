#pragma once

// What a test has cost so far: the process's peak resident memory and its
// CPU time, from getrusage. Bombs are checked against a memory bound and
// their time is reported, never asserted.

#include <sys/resource.h>

namespace support {

// Resident bytes that each byte of memory the program touches costs in this
// build: ThreadSanitizer keeps four bytes of shadow beside each. Memory bounds
// are multiplied by it, which leaves them far below what the faults they
// catch cost in the same build.
#if defined(__SANITIZE_THREAD__)
constexpr long kResidentPerByte = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long kResidentPerByte = 5;
#else
constexpr long kResidentPerByte = 1;
#endif
#else
constexpr long kResidentPerByte = 1;
#endif

struct Usage {
    long peakMegabytes;
    double cpuSeconds;
};

inline Usage usageNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return {usage.ru_maxrss / 1024, cpu};
}

}  // namespace support
