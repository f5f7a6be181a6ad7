#pragma once

// Which instruction set the simulation engine's wide loops run on: the
// widest the processor runs, unless ROOMTINT_MAX_ISA caps it. Every path gives
// the same bytes; the cap is for measuring and testing the narrower paths,
// and for processors whose wide units are slower than their narrow ones.
//
//   ROOMTINT_MAX_ISA=avx512 | avx2 | sse2   (any letter case; unset or empty:
//                                            no cap)
//
// A cap above what the processor runs leaves the processor's widest path. An
// unknown value prints one line on stderr and leaves the widest path.

#include <string>

namespace processor_path {

// Ordered from narrowest to widest. `scalar` is a build without SSE2 (not
// x86-64); a cap never goes below sse2.
enum class InstructionSet { scalar, sse2, avx2, avx512 };

// "scalar", "sse2", "avx2" or "avx512".
const char* instructionSetName(InstructionSet set);

// Pixels a layer row computes at a time on that set: 1, 4, 8 or 16.
unsigned laneWidthFor(InstructionSet set);

// The widest set this processor and its system run (AVX-512 F, BW, DQ and VL
// for avx512), worked out once.
InstructionSet processorInstructionSet();

// The set chosen on a processor whose widest is `processor` under the cap
// `maxIsa` (the variable's value, or null when it is unset). An unknown value
// sets `warning` to the line to print (ending in a line feed) and chooses
// `processor`; otherwise `warning` is left empty.
InstructionSet chooseInstructionSet(InstructionSet processor, const char* maxIsa,
                                    std::string& warning);

// The set this process runs: ROOMTINT_MAX_ISA is read at the first call only,
// and its warning, if any, printed then.
InstructionSet activeInstructionSet();

}  // namespace processor_path
