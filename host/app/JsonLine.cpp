#include "host/app/JsonLine.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// -1 marks a non-hex character; readHex4 relies on the JSON parser having rejected such digits
// first.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the four hex digits at text[pos]; the line was validated beforehand.
std::uint32_t readHex4(std::string_view text, std::size_t pos) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Each digit shifts the value by one hex place: "00e9" goes 0, 0, 14, 233.
        value = value * 16 + static_cast<std::uint32_t>(hexValue(text[pos + i]));
    }
    return value;
}

// Encodes a code point as two to four UTF-8 bytes, the lead byte's prefix bits giving the length;
// U+20AC becomes e2 82 ac. decodeStringAt only passes codes above 0xff, because it writes lower
// ones as a single byte.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Decodes the string literal that starts with the quote at line[pos] and
// leaves pos after its closing quote. The line is known to be valid JSON.
std::string decodeStringAt(std::string_view line, std::size_t& pos) {
    std::string out;
    ++pos;  // opening quote
    while (line[pos] != '"') {
        const char c = line[pos++];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char escape = line[pos++];
        switch (escape) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = readHex4(line, pos);
                pos += 4;
                if (code <= 0xff) {
                    out += static_cast<char>(code);  // one byte of the 8-bit text
                    break;
                }
                if (code >= 0xd800 && code <= 0xdbff) {  // high surrogate, then "\uDC00".."\uDFFF"
                    const std::uint32_t low = readHex4(line, pos + 2);
                    pos += 6;
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out += escape;
                break;  // '"', '\\', '/'
        }
    }
    ++pos;  // closing quote
    return out;
}

// Skips exactly the four JSON whitespace characters, stopping at the end of the line.
void skipSpace(std::string_view line, std::size_t& pos) {
    while (pos < line.size() &&
           (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\n')) {
        ++pos;
    }
}

// Length of the valid UTF-8 sequence at text[pos] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte there starts none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
    // byte(i) reads relative to pos; callers pass a pos below text.size(), and the length check
    // below runs before any byte past the lead is read.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;  // allowed range of the second byte
    // Leads 0xc0 and 0xc1 could only give overlong two-byte forms, and 0xf5 and up lie beyond
    // U+10FFFF; those and any continuation byte fall to the final else.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After 0xe0 the second byte must be at least 0xa0 (else overlong); after 0xed it must be
        // at most 0x9f (else a surrogate U+D800..U+DFFF).
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After 0xf0 it must be at least 0x90 (else overlong); after 0xf4 at most 0x8f (else above
        // U+10FFFF).
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (pos + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

void appendByteEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

}  // namespace

// ASCII bytes pass one at a time; any other byte must start a sequence that utf8SequenceLength
// accepts, or the text is rejected. An empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

// Removes one mark only: a text starting with two marks keeps the second.
std::string_view withoutByteOrderMark(std::string_view text) {
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark
               ? text.substr(kByteOrderMark.size())
               : text;
}

bool parseCommandLine(std::string_view line, std::string& name, std::string& arg,
                      std::string& error) {
    // The JSON reader would skip a leading byte-order mark that the walk below
    // does not expect: both must go over the same bytes.
    if (withoutByteOrderMark(line).size() != line.size()) {
        error = "a byte-order mark is allowed only at the start of a script or a request body";
        return false;
    }
    nlohmann::json document;
    try {
        // Only the syntax check is taken from the parsed document; its string values go unused,
        // since the walk below decodes them with the byte mapping.
        document = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, or a number beyond what a double holds (out_of_range).
        error = e.what();
        return false;
    }
    if (!document.is_object()) {
        error = "a command is a JSON object {\"name\": ..., \"arg\": ...}";
        return false;
    }
    // The syntax is valid: walk the members again over the raw text, so that
    // each string decodes to the exact bytes it stands for.
    bool haveName = false;
    bool haveArg = false;
    // arg is written only on success, so it keeps its value when parsing fails; name is written as
    // soon as its member is read.
    std::string decodedArg;
    std::size_t pos = 0;
    skipSpace(line, pos);
    // The document is an object, so after leading space the first character is '{'.
    ++pos;  // '{'
    skipSpace(line, pos);
    while (pos < line.size() && line[pos] != '}') {
        const std::string key = decodeStringAt(line, pos);
        skipSpace(line, pos);
        ++pos;  // ':'
        skipSpace(line, pos);
        const bool isName = key == "name";
        if (!isName && key != "arg") {
            error = "unknown member " + encodeJsonString(key) + " (only \"name\" and \"arg\")";
            return false;
        }
        // The parsed document cannot show a repeated key, so repeats are caught on the raw text.
        if ((isName && haveName) || (!isName && haveArg)) {
            error = "repeated member " + encodeJsonString(key);
            return false;
        }
        if (line[pos] != '"') {
            error = "the value of " + encodeJsonString(key) + " is not a string";
            return false;
        }
        std::string value = decodeStringAt(line, pos);
        if (value.find('\0') != std::string::npos) {
            error = "the value of " + encodeJsonString(key) + " holds a NUL byte";
            return false;
        }
        (isName ? haveName : haveArg) = true;
        (isName ? name : decodedArg) = std::move(value);
        skipSpace(line, pos);
        if (line[pos] == ',') {
            ++pos;
            skipSpace(line, pos);
        }
    }
    if (!haveName) {
        error = "the member \"name\" is missing";
        return false;
    }
    arg = std::move(decodedArg);
    return true;
}

std::string encodeJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, pos);
            if (length == 0) {
                appendByteEscape(out, c);
                ++pos;
            } else {
                out.append(text.substr(pos, length));
                pos += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    appendByteEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++pos;
    }
    out += '"';
    return out;
}

// Both parts go through encodeJsonString, so any bytes in name or value give a valid JSON line.
std::string formatVariableLine(std::string_view name, std::string_view value) {
    return "{\"var\": " + encodeJsonString(name) + ", \"value\": " + encodeJsonString(value) + "}";
}
