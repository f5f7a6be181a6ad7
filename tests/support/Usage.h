#pragma once

// What a test has cost so far: the process's peak resident memory and its
// CPU time, from getrusage. Bombs are checked against a memory bound and
// their time is reported, never asserted.

#include <sys/resource.h>

#include <fstream>
#include <string>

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

// The kilobytes of a "Vm...:" line of /proc/self/status; -1 when absent.
inline long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// How far the resident memory rises above what it is when this is made, in
// megabytes: the kernel's high-water mark (VmHWM) is set back to the present
// (clear_refs 5), so the growth of one step is measured against a baseline in
// the same process, whatever a sanitizer's shadow or an earlier test holds.
// Where the mark cannot be set back, the process's peak so far is the
// baseline (a higher earlier peak can then hide a growth, never invent one).
class MemoryRise {
public:
    MemoryRise() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        baseline = clear ? statusKilobytes("VmRSS") : statusKilobytes("VmHWM");
    }
    long megabytes() const { return (statusKilobytes("VmHWM") - baseline) / 1024; }

private:
    long baseline = 0;
};

}  // namespace support
