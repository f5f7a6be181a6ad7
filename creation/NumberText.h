#pragma once

#include <string>

// Numbers read from XML attribute texts. Each reads the longest leading part
// of the text that forms a number (leading blanks and a sign allowed) and
// ignores the rest; a text without such a part reads as 0. Both are
// independent of the process's locale.

// A decimal integer; values beyond the int range are clamped to it.
int readLeadingInt(const std::string& text);

// A decimal number with optional fraction and exponent ("1.5", "-.5e3"), read
// as the standard conversion to double does; hexadecimal forms, "inf" and
// "nan" are not numbers here.
double readLeadingDecimal(const std::string& text);
