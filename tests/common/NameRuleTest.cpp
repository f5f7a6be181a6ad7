/*
 * Checks the name rule in two ways: against a JSON table of names and expected page codes, parsed
 * here by a small hand-written scanner, and against byte strings that are not well-formed UTF-8.
 * Each table row becomes a name and a code, and both nameProblemOf and keepsNameRule must agree
 * with it.
 */
#include "common/NameRule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Appends code point c to out as UTF-8.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The [name, problem] pairs of the table the page's test reads too: a JSON
// array of two-element arrays of strings (problem null when the name keeps
// the rule), with the escapes \" \\ \n \t \uXXXX (no surrogate pairs).
std::vector<std::pair<std::string, std::string>> readCases() {
    std::ifstream file(std::string(ROOMTINT_SOURCE_DIR) + "/tests/support/name-rule-cases.json");
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    std::vector<std::string> values;
    // Brackets, commas and blanks are skipped; only the null literal and quoted strings yield
    // values, and a null becomes an empty string so it equals the page code of kNone.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 4, "null") == 0) {
            values.emplace_back("");
            at += 3;
        } else if (text[at] == '"') {
            std::string value;
            for (++at; text[at] != '"'; ++at) {
                if (text[at] != '\\') {
                    value += text[at];
                    continue;
                }
                const char escape = text[++at];
                if (escape == 'u') {
                    appendUtf8(value, static_cast<unsigned>(std::stoul(text.substr(at + 1, 4), nullptr, 16)));
                    at += 4;
                } else {
                    // Escapes other than n and t keep their own character, which covers the quote
                    // and the backslash.
                    value += escape == 'n' ? '\n' : escape == 't' ? '\t' : escape;
                }
            }
            values.push_back(value);
        }
    }
    std::vector<std::pair<std::string, std::string>> cases;
    // Values pair up in order; a lone trailing value is dropped, and a missing file gives no
    // pairs, which the size check in the test catches.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        cases.emplace_back(values[i], values[i + 1]);
    }
    return cases;
}

std::string pageCodeOf(NameProblem problem) {
    switch (problem) {
        case NameProblem::kNone:
            return "";
        case NameProblem::kEmpty:
            return "name-empty";
        case NameProblem::kTooLong:
            return "name-too-long";
        case NameProblem::kCharacter:
            return "name-character";
        case NameProblem::kEnds:
            return "name-ends";
        case NameProblem::kReserved:
            return "name-reserved";
    }
    return "?";
}

}  // namespace

// The engines and the page keep the same rule: one table for both.
TEST(NameRule, KeepsTheTableThePageKeeps) {
    const auto cases = readCases();
    ASSERT_GT(cases.size(), 30u);
    for (const auto& [name, problem] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pageCodeOf(nameProblemOf(name)), problem);
        EXPECT_EQ(keepsNameRule(name), problem.empty());
    }
}

TEST(NameRule, RefusesBytesThatAreNotUtf8) {
    const char* const cases[] = {"a\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xe0\x80\xaf", "\xf4\x90\x80\x80"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nameProblemOf(name), NameProblem::kCharacter);
    }
    EXPECT_EQ(nameProblemOf("\xf0\x9f\x8f\xa0 home"), NameProblem::kNone);
    EXPECT_EQ(nameProblemOf(std::string("a\0b", 3)), NameProblem::kCharacter);
}
