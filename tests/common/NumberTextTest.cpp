/*
 * Checks that readLeadingInt and readLeadingDecimal skip leading whitespace, take one sign, read
 * up to the first character that cannot continue the number, and give zero when no digit comes;
 * integers past the int range clamp to INT_MAX or INT_MIN.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/NumberText.h"

TEST(NumberText, ReadsTheLeadingInteger) {
    struct Case {
        std::string text;
        int value;
    };
    const Case cases[] = {
        {"12", 12},
        {"  -7px", -7},
        {"+3", 3},
        {"4.9", 4},
        {"x1", 0},
        {"", 0},
        {"-", 0},
        {" \t\n9", 9},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readLeadingInt(c.text), c.value);
    }
}

TEST(NumberText, ReadsTheLeadingDecimalNumber) {
    struct Case {
        std::string text;
        double value;
    };
    // An exponent without digits is left unread, so "2e" gives 2, while hex, inf and nan read as
    // zero.
    const Case cases[] = {
        {"1.5", 1.5},    {" -0.25", -0.25}, {".5", 0.5},  {"5.", 5.0},
        {"2e3", 2000.0}, {"2e", 2.0},       {"2e+", 2.0}, {"1.5E-1x", 0.15},
        {"0x10", 0.0},   {"inf", 0.0},      {"nan", 0.0}, {"abc", 0.0},
        {"", 0.0},       {"-", 0.0},        {".", 0.0},   {"+.5e1", 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readLeadingDecimal(c.text), c.value);
    }
}
