/*
 * Escapes and decodes the character references of XML texts and attribute values. Escaping copies
 * runs of plain bytes in one piece and replaces only '&', '<', '>' and '"'. Decoding jumps from
 * one '&' to the next, tries the five named references and then a numeric one, and copies a '&'
 * that starts neither unchanged. Numeric references are turned into UTF-8 bytes.
 */
#include "common/XmlText.h"

#include <cstdint>

namespace {

// Longest numeric reference read: "&#x10FFFF;" and "&#1114111;" fit.
constexpr std::size_t kMaxDigits = 8;
// Largest code point a numeric reference may name; decodeNumeric refuses larger values, zero and
// the surrogates U+D800 to U+DFFF.
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

const char* escapeOf(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return nullptr;
    }
}

// Encodes code as one to four UTF-8 bytes, the count chosen by its range; decodeNumeric only
// passes values from 1 to kLastCodePoint outside the surrogates. For example 0xE9 is below 0x800,
// so it gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The digit's value in base 16 when hex, else in base 10; -1 ends the digit run.
int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The reference "&#...;" at the start of text: its length, with its character
// appended to out; 0 (out untouched) when text does not start with a valid one.
std::size_t decodeNumeric(std::string_view text, std::string& out) {
    // text starts with "&#", so an 'x' or 'X' at index 2 marks a hex reference whose digits start
    // one later.
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    const std::size_t first = hex ? 3 : 2;
    std::uint32_t code = 0;
    std::size_t at = first;
    // At most kMaxDigits digits are read, so code fits in 32 bits (eight hex digits give at most
    // 0xFFFFFFFF); a longer run leaves at on a digit rather than ';' and is refused.
    for (; at < text.size() && at - first < kMaxDigits; ++at) {
        const int digit = digitValue(text[at], hex);
        if (digit < 0) {
            break;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // No digits, text ending before a ';', or another character after the digits all refuse. For
    // "&#65;" the loop stops at index 4 on the ';', so 'A' is appended and 5 is returned.
    if (at == first || at >= text.size() || text[at] != ';') {
        return 0;
    }
    if (code == 0 || code > kLastCodePoint || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    appendUtf8(out, code);
    return at + 1;
}

// The reference at the start of text (which starts with '&'): its length,
// with its character appended to out; 0 when it is none.
std::size_t decodeReference(std::string_view text, std::string& out) {
    struct Named {
        std::string_view reference;
        char character;
    };
    static constexpr Named kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    // Named references are tried first: "&amp;lt;" yields '&' and length 5, and the "lt;" after it
    // stays plain text.
    for (const Named& named : kNamed) {
        if (text.starts_with(named.reference)) {
            out += named.character;
            return named.reference.size();
        }
    }
    if (text.size() > 1 && text[1] == '#') {
        return decodeNumeric(text, out);
    }
    return 0;
}

}  // namespace

void appendEscapedXmlText(std::string& out, std::string_view text) {
    // plain is where the bytes not yet copied start; each escaped byte flushes them and moves
    // plain past itself.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const char* escape = escapeOf(text[i])) {
            out.append(text.substr(plain, i - plain));
            out += escape;
            plain = i + 1;
        }
    }
    out.append(text.substr(plain));
}

std::string escapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedXmlText(out, text);
    return out;
}

std::string decodeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        // A '&' that decodes to nothing is copied and scanning resumes right after it, so "&&amp;"
        // gives "&&".
        const std::size_t length = decodeReference(text.substr(amp), out);
        if (length == 0) {
            out += '&';
            at = amp + 1;
        } else {
            at = amp + length;
        }
    }
    return out;
}
