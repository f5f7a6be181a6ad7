/*
 * Checks that isPlainName accepts only one non-empty path component other than "." and "..", with
 * no slash, backslash or zero byte, and that writeReply copies a reply only when it fits with its
 * terminator.
 */
#include "common/PathName.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Reply.h"

TEST(PathName, RefusesNamesThatLeaveTheirDirectory) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"kitchen", true},      {"room.v2", true},  {"..x", true},
        {"", false},            {".", false},       {"..", false},
        {"a/b", false},         {"a\\b", false},    {"../etc", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlainName(c.name), c.plain);
    }
}

TEST(Reply, WritesOnlyWhatFitsWithItsTerminator) {
    char buffer[6] = "xxxxx";
    // "abcdef" needs seven bytes, one more than the buffer holds, so nothing is written.
    EXPECT_FALSE(writeReply(buffer, sizeof buffer, "abcdef"));
    EXPECT_STREQ(buffer, "xxxxx");
    EXPECT_FALSE(writeReply(buffer, sizeof buffer, "abcdef") || writeReply(buffer, 0, ""));
    EXPECT_TRUE(writeReply(buffer, sizeof buffer, "abcde"));
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_FALSE(writeReply(nullptr, 10, "a"));
}
