/*
 * Checks a proposed name and reports one problem, tested in a fixed order: blank, too long, bad
 * character, blank or dot at an end, reserved suffix. Length is judged both in bytes and in
 * characters. A UTF-8 walk counts the characters and also flags malformed or forbidden ones.
 * describeNameProblem turns the result into text.
 */
#include "common/NameRule.h"

namespace {

bool isForbiddenAscii(unsigned char byte) {
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    // Bytes below 0x20 and 0x7f are the ASCII controls; bytes from 0x80 up never reach this
    // function.
    return byte < 0x20 || byte == 0x7f || kForbidden.find(static_cast<char>(byte)) != kForbidden.npos;
}

// The characters of name, counted whatever they are; bad is set when its
// bytes are not UTF-8 (a stray byte counts as one character) or it holds a
// character the rule forbids (controls, C1 controls and / \ : * ? " < > |).
std::size_t countCharacters(std::string_view name, bool& bad) {
    bad = false;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < name.size()) {
        ++count;
        const auto lead = static_cast<unsigned char>(name[at]);
        std::size_t length = 0;
        unsigned long codePoint = 0;
        if (lead < 0x80) {
            bad = bad || isForbiddenAscii(lead);
            ++at;
            continue;
        }
        // Lead bytes 0xc0, 0xc1 and 0xf5 and above, and stray continuation bytes, get no length
        // and are marked bad.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            codePoint = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            codePoint = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codePoint = lead & 0x07;
        }
        // A sequence cut short by the end of the name is not whole.
        bool whole = length > 0 && at + length <= name.size();
        for (std::size_t i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(name[at + i]);
            whole = (next & 0xc0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates, code points past U+10FFFF, C1 controls.
        if (!whole || (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff ||
            (codePoint >= 0x80 && codePoint <= 0x9f)) {
            bad = true;
            // Only the lead byte is skipped, so each byte of a broken sequence counts as a
            // character. For example, a trailing 0xe2 0x82 counts as two characters.
            ++at;
            continue;
        }
        at += length;
    }
    return count;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

NameProblem nameProblemOf(std::string_view name) {
    // A name holding only blanks, or nothing at all, stops here, so name is not empty below where
    // front() and back() read it.
    if (name.find_first_not_of(" \t") == std::string_view::npos) {
        return NameProblem::kEmpty;
    }
    bool bad = false;
    const std::size_t characters = countCharacters(name, bad);
    // Length is tested before characters, so a name that is both too long and malformed reports
    // kTooLong.
    if (name.size() > kMaxNameBytes || characters > kMaxNameCharacters) {
        return NameProblem::kTooLong;
    }
    if (bad) {
        return NameProblem::kCharacter;
    }
    if (isBlank(name.front()) || isBlank(name.back()) || name.front() == '.' ||
        name.back() == '.') {
        return NameProblem::kEnds;
    }
    // The suffix is compared byte for byte, so upper-case letters do not match it.
    if (name.size() >= kThumbSuffix.size() &&
        name.substr(name.size() - kThumbSuffix.size()) == kThumbSuffix) {
        return NameProblem::kReserved;
    }
    return NameProblem::kNone;
}

const char* describeNameProblem(NameProblem problem) {
    switch (problem) {
        case NameProblem::kNone:
            return "none";
        case NameProblem::kEmpty:
            return "empty";
        case NameProblem::kTooLong:
            return "more than 64 characters";
        case NameProblem::kCharacter:
            return "a character that names cannot hold";
        case NameProblem::kEnds:
            return "a blank or a dot at an end";
        case NameProblem::kReserved:
            return "ends in \"_thumb\"";
    }
    // This return is reached only for a value outside the listed enumerators.
    return "none";
}
