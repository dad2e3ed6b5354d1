// tests/unit/io_decimal_text_test.cpp -- the decimal scanner of both Newick readers.
#include <gtest/gtest.h>

#include <string>

#include "io/decimal_text.h"

namespace tavrigen {
namespace {

TEST(DecimalText, PrefixLengthIsTheLongestLeadingDecimalNumber) {
    struct Case {
        const char* text;
        size_t length;
    };
    // An exponent counts only when a digit follows it, so "1e+" gives 1 while "2E10x" gives 4. A
    // sign or point without any digit gives 0, and a leading blank is not skipped.
    const Case cases[] = {
        {"0.25", 4}, {"-1.5e-3,", 7}, {"+7", 2},    {"5.", 2}, {".5)", 2}, {"1e", 1},
        {"1e+", 1},  {"2E10x", 4},    {"3.0.1", 3}, {".", 0},  {"+", 0},   {"-.e5", 0},
        {"inf", 0},  {"nan", 0},      {"0x1p3", 1}, {"", 0},   {" 1", 0},  {"12a", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal_prefix_length(c.text), c.length) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tavrigen
