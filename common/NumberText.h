#pragma once

#include <locale.h>

#include <string>

// Numbers in texts (XML attributes, files), read and written the same way
// whatever locale the process runs in: the decimal point is always '.'.
//
// The readers take the longest leading part of the text that forms a number
// (leading blanks and a sign allowed) and ignore the rest; a text without such
// a part reads as 0.

// A decimal integer; values beyond the int range are clamped to it.
int readLeadingInt(const std::string& text);

// A decimal number with optional fraction and exponent ("1.5", "-.5e3"), read
// as the standard conversion to double does; hexadecimal forms, "inf" and
// "nan" are not numbers here.
double readLeadingDecimal(const std::string& text);

// Whatever the standard conversion to double reads in the "C" locale
// (hexadecimal forms, "inf" and "nan" included).
double readStandardDecimal(const std::string& text);
// The same, held in single precision.
float readStandardFloat(const std::string& text);

// While it lives, the calling thread reads and writes numbers (printf "%f",
// strtod) in the "C" locale, whatever LC_NUMERIC says; the thread's own
// locale comes back when it goes.
class ClassicNumbers {
public:
    ClassicNumbers();
    ~ClassicNumbers();
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t previous;
};
