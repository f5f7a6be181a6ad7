// processor_path: the instruction set the layer rows run on, and its cap
// ROOMTINT_MAX_ISA.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/LayerRows.h"
#include "simulation/ProcessorPath.h"
#include "support/TempDir.h"

// The POSIX process environment. runChild copies it so the child keeps everything but the variable
// under test.
extern char** environ;

namespace {

using processor_path::InstructionSet;

// Also spelled out in full in the warnings and in the searches of the child's stderr below.
constexpr char kVariable[] = "ROOMTINT_MAX_ISA";

// If the file cannot be opened, nothing is inserted and the result is an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A status of -1 stays when the fork or the wait fails.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs this test program's hidden case that prints the active path, in a
// new process whose ROOMTINT_MAX_ISA is `value` (unset when null).
ChildRun runChild(const char* value) {
    // The child's stdout and stderr go to two files in a temporary directory, which the parent
    // reads once the child has exited.
    TempDir dir;
    const std::string outPath = dir / "out";
    const std::string errPath = dir / "err";
    std::vector<std::string> environment;
    const std::string prefix = std::string(kVariable) + "=";
    // Drops exactly the entries that begin with "ROOMTINT_MAX_ISA=". The prefix includes the "=",
    // so variables with longer names are kept. Afterwards the child sees `value`, or no such
    // variable at all.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind(prefix, 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (value != nullptr) {
        environment.push_back(prefix + value);
    }
    // envp points into the strings of `environment`, which must not change or go out of scope
    // before execve.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // On Linux, this path runs the test program itself again.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=ProcessorPathChild.DISABLED_PrintsTheActivePath";
    std::string disabled = "--gtest_also_run_disabled_tests";
    // The DISABLED_ prefix keeps the child case out of normal runs, so the flag that also runs
    // disabled tests is needed alongside the filter.
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

    ChildRun run;
    const pid_t child = fork();
    // In the child, stdout and stderr are redirected before exec. Exit code 126 marks a failed
    // redirect, and 127 an exec that returned.
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    // The wait fills run.status, which the caller checks for a normal exit with code 0.
    if (child < 0 || waitpid(child, &run.status, 0) != child) {
        ADD_FAILURE() << "cannot run the child";
        return run;
    }
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
}

// The line the child prints, "active NAME NAME lanes N", from its output.
std::string activeLine(const std::string& out) {
    // With no newline after the match, `find` returns npos, and substr simply takes everything up
    // to the end.
    const std::size_t at = out.find("active ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

}  // namespace

// Each case passes a processor set directly, so the choice can be tested for processors the test
// machine does not have. The warning starts non-empty to prove that chooseInstructionSet clears it
// when it has nothing to report.
TEST(ProcessorPath, TheCapChoosesThePathOnEveryProcessor) {
    const InstructionSet avx512 = InstructionSet::avx512;
    const InstructionSet avx2 = InstructionSet::avx2;
    const InstructionSet sse2 = InstructionSet::sse2;
    struct Case {
        const char* value;  // null: unset
        InstructionSet processor;
        InstructionSet chosen;
        bool warned;
    };
    const Case cases[] = {
        {nullptr, avx512, avx512, false},
        {nullptr, avx2, avx2, false},
        {"", avx512, avx512, false},
        {"avx512", avx512, avx512, false},
        {"avx2", avx512, avx2, false},
        {"sse2", avx512, sse2, false},
        {"AVX2", avx512, avx2, false},
        {"Sse2", avx2, sse2, false},
        // A cap above what the processor runs: the processor's widest.
        {"avx512", avx2, avx2, false},
        {"avx512", sse2, sse2, false},
        {"avx2", sse2, sse2, false},
        {"sse2", InstructionSet::scalar, InstructionSet::scalar, false},
        // Unknown values: the widest, with a line.
        {"avx", avx512, avx512, true},
        {"avx2 ", avx2, avx2, true},
        {"sse4.2", avx2, avx2, true},
        {"avx5120", avx512, avx512, true},
        {"0", sse2, sse2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value == nullptr ? "(unset)" : c.value) + " on " +
                     processor_path::instructionSetName(c.processor));
        std::string warning = "left over";
        EXPECT_EQ(processor_path::chooseInstructionSet(c.processor, c.value, warning), c.chosen);
        if (c.warned) {
            // An unknown value falls back to the processor's own set, and the warning names both
            // the value and that set.
            EXPECT_EQ(warning, std::string("roomtint: ROOMTINT_MAX_ISA=\"") + c.value +
                                   "\" is not avx512, avx2 or sse2; using the widest path, " +
                                   processor_path::instructionSetName(c.processor) + "\n");
        } else {
            EXPECT_EQ(warning, "");
        }
    }
}

// The 64-character value is shown as its first 40 characters, with the escape byte replaced by '?'
// ("?[2J" plus 36 x), followed by "...".
TEST(ProcessorPath, AnUnknownValueIsShownPrintableAndShort) {
    std::string warning;
    const std::string value = "\x1b[2J" + std::string(60, 'x');
    processor_path::chooseInstructionSet(InstructionSet::avx2, value.c_str(), warning);
    EXPECT_EQ(warning, "roomtint: ROOMTINT_MAX_ISA=\"?[2J" + std::string(36, 'x') +
                           "...\" is not avx512, avx2 or sse2; using the widest path, avx2\n");
}

// Lanes per set: avx512 16, avx2 8, sse2 4, scalar 1.
TEST(ProcessorPath, LaneWidthsFollowTheSet) {
    EXPECT_EQ(processor_path::laneWidthFor(InstructionSet::avx512), 16u);
    EXPECT_EQ(processor_path::laneWidthFor(InstructionSet::avx2), 8u);
    EXPECT_EQ(processor_path::laneWidthFor(InstructionSet::sse2), 4u);
    EXPECT_EQ(processor_path::laneWidthFor(InstructionSet::scalar), 1u);
}

// Printed by a new process of this program (see runChild): the set chosen at
// the first call, then the set after the variable changed, which is not read
// again, and the lane width of the layer rows.
TEST(ProcessorPathChild, DISABLED_PrintsTheActivePath) {
    // The variable is changed between the two calls. Printing the same name twice shows that it
    // was read only at the first call.
    const InstructionSet first = processor_path::activeInstructionSet();
    setenv(kVariable, "sse2", 1);
    const InstructionSet second = processor_path::activeInstructionSet();
    std::printf("active %s %s lanes %u\n", processor_path::instructionSetName(first),
                processor_path::instructionSetName(second), layer_rows::laneWidth());
}

// The expected set is computed in this process from the real processor and each value, then
// compared with what a fresh child chose.
TEST(ProcessorPath, ANewProcessReadsTheVariableOnce) {
    const InstructionSet processor = processor_path::processorInstructionSet();
    const char* values[] = {nullptr, "avx512", "avx2", "sse2", "AVX2", "turbo"};
    for (const char* value : values) {
        SCOPED_TRACE(value == nullptr ? "(unset)" : value);
        std::string warning;
        const InstructionSet expected =
            processor_path::chooseInstructionSet(processor, value, warning);
        const std::string name = processor_path::instructionSetName(expected);
        const ChildRun run = runChild(value);
        // A failed child stops the loop, with its output attached.
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
        EXPECT_EQ(activeLine(run.out), "active " + name + " " + name + " lanes " +
                                           std::to_string(processor_path::laneWidthFor(expected)));
        // The warning once, and nothing else from the path's choice.
        const std::size_t at = run.err.find("ROOMTINT_MAX_ISA");
        // The warning text itself names the variable once, so a second occurrence after it would
        // mean a repeated warning or another message.
        if (warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("ROOMTINT_MAX_ISA", at + 1), std::string::npos) << run.err;
        }
    }
}
