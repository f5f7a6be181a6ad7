#pragma once

#include <string>
#include <string_view>

// The JSON lines of the headless driver. JSON strings are UTF-8 and carry the
// system's 8-bit texts byte for byte in both directions:
// - reading, the escapes \u0000 to \u00ff stand for the one byte 0x00 to 0xff,
//   higher escapes for their UTF-8 bytes, and unescaped text for its own bytes;
// - writing, valid UTF-8 goes out as it is and every byte that is not part of
//   valid UTF-8 is written as the escape \u00XX of that byte (lower-case hex).
// So a Latin-1 byte such as 0xe9 travels as "\u00e9", which any JSON reader
// also takes for the character it stands for in Latin-1.

// One command line: a JSON object {"name": "...", "arg": "..."}, "arg"
// optional (empty when absent), no other member. Returns true with name and
// arg filled; otherwise false with `error` saying why (a JSON syntax error, a
// missing or repeated member, a value that is no string, a NUL byte, a
// byte-order mark: callers take one off the start of a script or a body with
// withoutByteOrderMark).
bool parseCommandLine(std::string_view line, std::string& name, std::string& arg,
                      std::string& error);

// Whether `text` is valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` without the one UTF-8 byte-order mark (EF BB BF) it may start with.
std::string_view withoutByteOrderMark(std::string_view text);

// The JSON string literal (quotes included) for the bytes of `text`.
std::string encodeJsonString(std::string_view text);

// The line {"var": NAME, "value": VALUE} without its line end.
std::string formatVariableLine(std::string_view name, std::string_view value);
