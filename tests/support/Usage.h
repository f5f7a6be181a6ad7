#pragma once

// What a test has cost so far: the process's peak resident memory and its
// CPU time, from getrusage. Bombs are checked against a memory bound and
// their time is reported, never asserted.

#include <sys/resource.h>

namespace support {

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
