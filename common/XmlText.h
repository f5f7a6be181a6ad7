#pragma once

#include <string>
#include <string_view>

// The character escapes of XML texts and attribute values.

// text with '&', '<', '>' and '"' written as "&amp;", "&lt;", "&gt;" and
// "&quot;"; every other byte as it is. Safe inside an attribute value between
// double quotes and inside element text.
std::string escapeXmlText(std::string_view text);

// Appends escapeXmlText(text) to out.
void appendEscapedXmlText(std::string& out, std::string_view text);

// text with "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and the numeric
// references "&#N;" and "&#xH;" (a character from 1 to U+10FFFF that is no
// surrogate, written as UTF-8) replaced by their characters. A '&' that
// starts none of them stays as it is (older files hold bare ones).
std::string decodeXmlText(std::string_view text);
