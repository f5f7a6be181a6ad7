/*
 * Tests for the BridgeGuard helpers, each a table of cases or a fixed input run through one free
 * function. They cover random access tokens, whole-token comparison, recognition of the bridge's
 * own host and origin at a given port, picture kinds told by leading bytes, and path containment.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/BridgeGuard.h"

namespace {

// Twenty tokens, each 32 lowercase hex digits; a set of size 20 shows that no two were equal.
TEST(BridgeGuard, MakesADifferentHexTokenEachTime) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        const std::string token = makeAccessToken();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 20u);
}

TEST(BridgeGuard, ComparesTokensWhole) {
    struct Case {
        const char* given;
        const char* expected;
        bool same;
    };
    // A match needs equal length and equal bytes: a prefix, a longer text or a case change fails,
    // and two empty strings also count as different.
    const Case cases[] = {
        {"abcd", "abcd", true},   {"abce", "abcd", false}, {"abc", "abcd", false},
        {"abcde", "abcd", false}, {"", "abcd", false},     {"", "", false},
        {"Abcd", "abcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + c.expected);
        EXPECT_EQ(sameToken(c.given, c.expected), c.same);
    }
}

TEST(BridgeGuard, KnowsItsOwnHostAndOrigin) {
    struct Case {
        const char* text;
        bool host;
        bool origin;
    };
    const Case cases[] = {
        {"127.0.0.1:8642", true, false},
        {"localhost:8642", true, false},
        {"LOCALHOST:8642", true, false},
        {"http://127.0.0.1:8642", false, true},
        {"http://localhost:8642", false, true},
        {"https://127.0.0.1:8642", false, false},
        {"127.0.0.1", false, false},
        {"127.0.0.1:80", false, false},
        {"127.0.0.1:86420", false, false},
        {"127.0.0.2:8642", false, false},
        {"localhost.evil.example:8642", false, false},
        {"evil.example:8642", false, false},
        {"[::1]:8642", false, false},
        {"", false, false},
        {"http://127.0.0.1:8642/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isOwnHost(c.text, 8642), c.host);
        EXPECT_EQ(isOwnOrigin(c.text, 8642), c.origin);
    }
}

// Only a complete signature counts: seven of the eight PNG bytes, or two JPEG bytes, give None.
TEST(BridgeGuard, TellsPicturesByTheirFirstBytes) {
    EXPECT_EQ(sniffPicture(std::string("\xff\xd8\xff\xe0", 4)), PictureKind::Jpeg);
    EXPECT_EQ(sniffPicture(std::string("\x89PNG\r\n\x1a\n", 8)), PictureKind::Png);
    EXPECT_EQ(sniffPicture(std::string("\x89PNG\r\n\x1a", 7)), PictureKind::None);
    EXPECT_EQ(sniffPicture(std::string("\xff\xd8", 2)), PictureKind::None);
    EXPECT_EQ(sniffPicture("GIF89a"), PictureKind::None);
    EXPECT_EQ(sniffPicture(""), PictureKind::None);
}

// Containment is by whole path components, never by text prefix.
TEST(BridgeGuard, ComparesPathsComponentWise) {
    struct Case {
        const char* inner;
        const char* outer;
        bool within;
    };
    // A trailing slash on the outer path still matches, and "/" contains every absolute path.
    const Case cases[] = {
        {"/a/b/c.jpg", "/a/b", true},   {"/a/b", "/a/b", true},      {"/a/b/c", "/a/b/", true},
        {"/a/bc/d.jpg", "/a/b", false}, {"/a/b.jpg", "/a/b", false}, {"/a", "/a/b", false},
        {"/x/a/b", "/a/b", false},      {"/anything", "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
        EXPECT_EQ(isWithin(c.inner, c.outer), c.within);
    }
}

}  // namespace
