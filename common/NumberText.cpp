/*
 * Reads numbers from text the same way under any process locale. The leading readers check the
 * accepted prefix by hand and pass only that prefix to strtod_l with a "C" locale made once.
 * ClassicNumbers switches the calling thread to that same locale while it lives. Where that locale
 * cannot be made, the readers use plain strtod and ClassicNumbers changes nothing.
 */
#include "common/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <climits>
#include <cstddef>

namespace {

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The "C" locale, so that the decimal point is always '.'.
locale_t cLocale() {
    // Made on the first call, and the local static makes that creation thread-safe. A failed
    // newlocale leaves it null, which each user checks.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

int readLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Accumulation stops once value exceeds INT_MAX + 1, so the long long never overflows
        // while the remaining digits are still skipped. INT_MAX + 1 stays reachable so that
        // "-2147483648" gives INT_MIN.
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    // E.g. "-99999999999" stops accumulating at 9999999999, is negated and clamps to INT_MIN.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

double readLeadingDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            ++digits;
        }
    }
    // A sign or a '.' without any digit, as in "-.e5", reads as 0.
    if (digits == 0) {
        return 0.0;
    }
    std::size_t end = i;
    // The exponent is taken only when a digit follows 'e' and its optional sign, so "2e+" reads as
    // 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
            end = j;
        }
    }
    // Only the validated prefix reaches the conversion, so it cannot pick up
    // forms this reader does not accept.
    const std::string number = text.substr(start, end - start);
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return strtod(number.c_str(), nullptr);
    }
    return strtod_l(number.c_str(), nullptr, locale);
}

double readStandardDecimal(const std::string& text) {
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return strtod(text.c_str(), nullptr);
    }
    return strtod_l(text.c_str(), nullptr, locale);
}

float readStandardFloat(const std::string& text) {
    return static_cast<float>(readStandardDecimal(text));
}

// uselocale returns the thread's previous locale, which the destructor restores. With no "C"
// locale nothing is switched, and the null previous tells the destructor to restore nothing.
ClassicNumbers::ClassicNumbers()
    : previous(cLocale() != static_cast<locale_t>(nullptr) ? uselocale(cLocale())
                                                           : static_cast<locale_t>(nullptr)) {}

ClassicNumbers::~ClassicNumbers() {
    if (previous != static_cast<locale_t>(nullptr)) {
        uselocale(previous);
    }
}
