/*
 * Tests the one-line JSON command format. parseCommandLine takes an object with a string "name"
 * and an optional string "arg" and fills both, or returns false with a message.
 * withoutByteOrderMark strips a single leading mark before parsing. encodeJsonString writes a
 * string back, keeping valid UTF-8 as it is and escaping every other byte. The round trip checks
 * that text encoded by encodeJsonString parses back to the same bytes.
 */
#include "host/app/JsonLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

TEST(JsonLine, ParsesCommandsToTheBytesTheyStandFor) {
    struct Case {
        std::string line;
        std::string name;
        std::string arg;
    };
    const Case cases[] = {
        {R"({"name":"quit"})", "quit", ""},
        {" {\"arg\" : \"x\" , \"name\": \"simu load\"}  \r\n", "simu load", "x"},
        {R"({"name":"simu list","arg":""})", "simu list", ""},
        {R"({"name":"caf\u00e9"})", "caf\xe9", ""},  // \u00XX: that one byte
        {R"({"name":"\u00c3\u00a9\u00FF"})", "\xc3\xa9\xff", ""},
        {"{\"name\":\"caf\xc3\xa9\"}", "caf\xc3\xa9", ""},       // UTF-8: as given
        {R"({"name":"\u20ac"})", "\xe2\x82\xac", ""},            // above 0xff: UTF-8
        {R"({"name":"\ud83d\ude00"})", "\xf0\x9f\x98\x80", ""},  // surrogate pair
        {R"({"name":"a\"b\\c\/d","arg":"\n\t\b\f\r\u0001"})", "a\"b\\c/d", "\n\t\b\f\r\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Seeding both outputs with "old" shows that a missing "arg" is written as empty rather
        // than left unchanged.
        std::string name = "old";
        std::string arg = "old";
        std::string error;
        ASSERT_TRUE(parseCommandLine(c.line, name, arg, error)) << error;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(arg, c.arg);
    }
}

TEST(JsonLine, RefusesLinesThatAreNoCommand) {
    struct Case {
        std::string line;
        std::string error;  // the start of the message
    };
    // The "json.exception" texts come from the JSON library's parse errors. The others are the
    // command checks applied after a successful parse, such as the object shape, string types,
    // duplicates, unknown members and NUL bytes.
    const Case cases[] = {
        {"not json", "[json.exception.parse_error.101] parse error at line 1, column 2"},
        {R"({"name":"a"} x)", "[json.exception.parse_error.101]"},
        {"{\"name\":\"\xe9\"}", "[json.exception.parse_error.101]"},  // raw byte: not UTF-8
        {R"(["quit"])", "a command is a JSON object"},
        {R"("quit")", "a command is a JSON object"},
        {R"({"arg":"x"})", "the member \"name\" is missing"},
        {R"({})", "the member \"name\" is missing"},
        {R"({"name":1})", "the value of \"name\" is not a string"},
        {R"({"name":"a","arg":null})", "the value of \"arg\" is not a string"},
        {R"({"name":{"a":"}"}})", "the value of \"name\" is not a string"},
        {R"({"name":"a","name":"b"})", "repeated member \"name\""},
        {R"({"name":"a","Arg":"b"})", "unknown member \"Arg\" (only \"name\" and \"arg\")"},
        {R"({"name":"a\u0000b"})", "the value of \"name\" holds a NUL byte"},
        // A byte-order mark is taken off the start of a script or body only.
        {"\xef\xbb\xbf{\"name\":\"quit\"}", "a byte-order mark is allowed only at the start"},
        {"\xef\xbb\xbf{\"name\":\"" + std::string(40, 'x') + "\"}", "a byte-order mark"},
        {"\xef\xbb\xbf{}", "a byte-order mark"},
        {"{\"name\":\"quit\"}\xef\xbb\xbf", "[json.exception.parse_error.101]"},
        {" \xef\xbb\xbf{\"name\":\"quit\"}", "[json.exception.parse_error.101]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name;
        std::string arg;
        std::string error;
        EXPECT_FALSE(parseCommandLine(c.line, name, arg, error));
        // Only the start of the message is compared, so position details after the expected prefix
        // may vary.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

// One leading byte-order mark comes off; nothing else does.
TEST(JsonLine, TakesOffOneLeadingByteOrderMark) {
    struct Case {
        std::string text;
        std::string rest;
    };
    // Only one whole mark at offset 0 is removed. A doubled mark keeps its second copy, a
    // truncated two-byte mark stays, and a trailing mark is untouched.
    const Case cases[] = {
        {"\xef\xbb\xbf{}", "{}"},
        {"\xef\xbb\xbf\xef\xbb\xbf{}", "\xef\xbb\xbf{}"},
        {"\xef\xbb\xbf", ""},
        {"\xef\xbb", "\xef\xbb"},
        {"{}\xef\xbb\xbf", "{}\xef\xbb\xbf"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutByteOrderMark(c.text), c.rest);
    }
    // A line read into a buffer of its own size: the parse stays inside it.
    const std::string line = "\xef\xbb\xbf{\"name\":\"caf\xc3\xa9\",\"arg\":\"x\"}";
    // The buffer holds exactly the line's bytes with no terminator, so parsing must stop at the
    // view's length.
    const auto exact = std::make_unique<char[]>(line.size());
    std::copy(line.begin(), line.end(), exact.get());
    std::string name;
    std::string arg;
    std::string error;
    ASSERT_TRUE(parseCommandLine(withoutByteOrderMark(std::string_view(exact.get(), line.size())),
                                 name, arg, error))
        << error;
    EXPECT_EQ(name, "caf\xc3\xa9");
    EXPECT_EQ(arg, "x");
}

TEST(JsonLine, EncodesValidUtf8AsItIsAndEscapesOtherBytes) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"<ACK/>", R"("<ACK/>")"},
        {"caf\xe9", R"("caf\u00e9")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xc3", R"("\u00c3")"},                                // cut sequence
        {"\xc3(", R"("\u00c3(")"},                              // bad continuation
        {"\xc0\xaf", R"("\u00c0\u00af")"},                      // overlong
        {"\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},            // overlong, 3 bytes
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},            // surrogate
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // above U+10FFFF
        {"\xf0\x9f\x98\x80\xef\xbf\xbf", "\"\xf0\x9f\x98\x80\xef\xbf\xbf\""},
        {"\xa9\xc3\xa9", "\"\\u00a9\xc3\xa9\""},
        {"\"\\\n\r\t\b\f\x01\x1f\x7f", R"("\"\\\n\r\t\b\f\u0001\u001f)"
                                       "\x7f\""},
        {"\0"s, R"("\u0000")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encodeJsonString(c.text), c.json);
    }
    // The output is a compact object with "var" and "value", with a space after each colon and
    // comma.
    EXPECT_EQ(formatVariableLine("tmpDir", "/tmp"), R"({"var": "tmpDir", "value": "/tmp"})");
}

// Every text without a NUL byte comes back byte for byte through a line.
TEST(JsonLine, RoundTripsEveryByte) {
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 random(7);
    // Bytes start at 1 because parseCommandLine refuses a name that holds a NUL.
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 12);
    std::vector<std::string> texts;
    // Every single byte between two ASCII letters, so a lone lead or continuation byte meets plain
    // neighbours.
    for (int b = 1; b < 256; ++b) {
        texts.push_back("a"s + static_cast<char>(b) + "z");
    }
    // 2000 random texts of 0 to 12 bytes mix valid and broken UTF-8 sequences.
    for (int i = 0; i < 2000; ++i) {
        std::string text(static_cast<std::size_t>(length(random)), ' ');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        // The encoded text is used as the name, which must come back unchanged.
        const std::string line = "{\"name\": " + encodeJsonString(text) + "}";
        std::string name;
        std::string arg;
        std::string error;
        ASSERT_TRUE(parseCommandLine(line, name, arg, error)) << line << ": " << error;
        ASSERT_EQ(name, text) << line;
    }
}

}  // namespace
