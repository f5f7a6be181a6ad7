/*
 * Picks the instruction set for the wide loops in three steps. detectInstructionSet probes the
 * processor. chooseInstructionSet lowers that result by the cap given in the environment.
 * activeInstructionSet keeps the answer in a function-local static, so the variable is read, and
 * its warning printed, on the first call only. instructionSetName and laneWidthFor map each set to
 * its text and its pixels per step.
 */
#include "simulation/ProcessorPath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Message.h"

namespace processor_path {
namespace {

constexpr char kVariable[] = "ROOMTINT_MAX_ISA";
// Characters of an unknown value that its warning shows.
constexpr std::size_t kShownCharacters = 40;

struct Cap {
    const char* name;
    InstructionSet set;
};

// Each name is compared with the whole value in any letter case, so "AVX2" matches but "avx2 "
// does not.
constexpr Cap kCaps[] = {
    {"avx512", InstructionSet::avx512},
    {"avx2", InstructionSet::avx2},
    {"sse2", InstructionSet::sse2},
};

// `lower` must already be lower case. The strings match only when both end at the same index, so
// "avx" against "avx2" stops at index 3 with '\0' against '2' and is false.
bool equalIgnoringCase(const char* text, const char* lower) {
    std::size_t i = 0;
    for (; text[i] != '\0' && lower[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) {
            return false;
        }
    }
    return text[i] == lower[i];
}

// The value as the warning shows it: printable ASCII only, shortened.
std::string shown(const char* value) {
    std::string out;
    const std::size_t length = std::strlen(value);
    for (std::size_t i = 0; i < length && i < kShownCharacters; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Control and non-ASCII bytes of the variable become '?', so they reach stderr only as
        // that character.
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (length > kShownCharacters) {
        out += "...";
    }
    return out;
}

InstructionSet detectInstructionSet() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // avx512 needs all four subsets; a processor with F alone goes on to the avx2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
        return InstructionSet::avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return InstructionSet::avx2;
    }
#endif
#if defined(__SSE2__)
    // Without GCC on x86-64 no probe runs, and the build's own flags decide between sse2 and
    // scalar.
    return InstructionSet::sse2;
#else
    return InstructionSet::scalar;
#endif
}

}  // namespace

const char* instructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::avx512:
            return "avx512";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::sse2:
            return "sse2";
        case InstructionSet::scalar:
            break;
    }
    return "scalar";
}

unsigned laneWidthFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::avx512:
            return 16;
        case InstructionSet::avx2:
            return 8;
        case InstructionSet::sse2:
            return 4;
        case InstructionSet::scalar:
            break;
    }
    return 1;
}

InstructionSet processorInstructionSet() {
    // Detection runs once per process; a function-local static is initialised once, even with
    // threads.
    static const InstructionSet widest = detectInstructionSet();
    return widest;
}

InstructionSet chooseInstructionSet(InstructionSet processor, const char* maxIsa,
                                    std::string& warning) {
    warning.clear();
    if (maxIsa == nullptr || maxIsa[0] == '\0') {
        return processor;
    }
    for (const Cap& cap : kCaps) {
        if (equalIgnoringCase(maxIsa, cap.name)) {
            // An enum class compares in declared order (scalar < sse2 < avx2 < avx512). An avx2
            // processor capped at "avx512" stays avx2, and an avx512 one capped at "sse2" gets
            // sse2.
            return std::min(processor, cap.set);
        }
    }
    warning = std::string("roomtint: ") + kVariable + "=\"" + shown(maxIsa) +
              "\" is not avx512, avx2 or sse2; using the widest path, " +
              instructionSetName(processor) + "\n";
    return processor;
}

InstructionSet activeInstructionSet() {
    static const InstructionSet active = [] {
        std::string warning;
        const InstructionSet set =
            chooseInstructionSet(processorInstructionSet(), std::getenv(kVariable), warning);
        if (!warning.empty()) {
            printLine(stderr, warning);
        }
        return set;
    }();
    return active;
}

}  // namespace processor_path
