#pragma once

#include <string_view>

// The one rule for the names a person gives to what the program makes: rooms,
// saved simulations and projects. Each name becomes a file or directory name
// in the root, travels in XML attribute values (escaped) and in lists, so it
// must be short, printable, free of the characters that file systems or paths
// give a meaning to, and must not take a form the program keeps for its own
// files. The page (ui/names.js) applies the same rule with the same parts.
//
// A name breaks at most one part, checked in this order:
//   kEmpty      nothing, or only blanks
//   kTooLong    more than kMaxNameCharacters characters, or more than
//               kMaxNameBytes bytes of UTF-8 (letters of some scripts take 3 or 4)
//   kCharacter  a control character, one of / \ : * ? " < > |, or bytes that
//               are not UTF-8
//   kEnds       a blank at either end, or a dot at either end
//   kReserved   ends in "_thumb" (a saved simulation's thumbnail is its name
//               followed by "_thumb.jpg", so the name would take another's)
enum class NameProblem { kNone, kEmpty, kTooLong, kCharacter, kEnds, kReserved };

inline constexpr std::size_t kMaxNameCharacters = 64;
inline constexpr std::size_t kMaxNameBytes = 120;
inline constexpr std::string_view kThumbSuffix = "_thumb";

// The part of the rule that name breaks, or kNone.
NameProblem nameProblemOf(std::string_view name);

// Whether name keeps the rule.
inline bool keepsNameRule(std::string_view name) {
    return nameProblemOf(name) == NameProblem::kNone;
}

// The short English reason a refused name is given on standard error, e.g.
// "more than 64 characters".
const char* describeNameProblem(NameProblem problem);
