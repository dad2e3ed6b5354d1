// io/decimal_text.h -- where a decimal number starts a text: the scanner both Newick readers
// take their branch lengths with.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrigen {

// The length of the longest leading decimal number of s: an optional sign, digits with an
// optional point and fraction (at least one digit in all), then an exponent only where it has
// digits; 0 where s starts with none. "inf", "nan" and hex forms are not decimal numbers.
inline size_t decimal_prefix_length(std::string_view s) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t mantissa_digits = 0;
    while (i < s.size() && digit(s[i])) {
        i++;
        mantissa_digits++;
    }
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        while (j < s.size() && digit(s[j])) {
            j++;
            mantissa_digits++;
        }
        if (mantissa_digits > 0) i = j;
    }
    if (mantissa_digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) j++;
        const size_t exponent_start = j;
        while (j < s.size() && digit(s[j])) j++;
        if (j > exponent_start) i = j;
    }
    return i;
}

}  // namespace tavrigen
