/*
 * Pins how text becomes numbers, doubles become ints and values become text, above all at the
 * edges where plain C leaves the result undefined or dependent on the locale. The parsing cases
 * are tables of text and expected result, and a failure prints its text.
 */
#include "platform/CRuntime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace platform;

TEST(CRuntime, AtofReadsTheLeadingNumberLikeTheOriginalRunTime)
{
    // length: the characters read, white space before the number included.
    struct Case {
        const char* text;
        double expected;
        std::size_t length;
    } cases[] = {
        {"x=5", 0.0, 0},       {".5", 0.5, 2},          {"1-2", 1.0, 1},       {"inf", 0.0, 0},  {"nan", 0.0, 0},
        {"0x1A", 0.0, 1},      {" 12abc", 12.0, 3},     {"\t-3e2 ", -300.0, 5}, {"1e", 1.0, 1},   {"1e+", 1.0, 1},
        {"2.5E-1x", 0.25, 6},  {"+7.", 7.0, 3},         {"", 0.0, 0},          {"-", 0.0, 0},    {"-.", 0.0, 0},
        {"1999-12-31 ", 1999.0, 4}, {"  \r\n42", 42.0, 6},
        // Rounded as strtod rounds; beyond the range of doubles as strtod gives.
        {"+0.1", 0.1, 4},      {"-162.68631x", -162.68631, 10}, {"2.7676569", 2.7676569, 9},
        {"1e400", HUGE_VAL, 5}, {"-1e400", -HUGE_VAL, 6}, {"1e-400", 0.0, 6}, {"+-5", 0.0, 0},
        {"0.30000000000000004", 0.30000000000000004, 19},
    };
    // Value and length are checked on the same text: "1e+" gives 1.0 with length 1, as an exponent
    // without digits is not taken, and "0x1A" stops after the 0.
    for (const auto& c : cases) {
        EXPECT_EQ(CrtAtof(c.text), c.expected) << "text \"" << c.text << "\"";
        EXPECT_EQ(CrtAtofLength(c.text), c.length) << "text \"" << c.text << "\"";
    }
}

TEST(CRuntime, AtoiClampsOnOverflow)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42},          {" -17x", -17},           {"+3", 3},           {"abc", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN}, {"12.9", 12},
    };
    // The longest text overflows 64 bits too and must still clamp, not wrap.
    for (const auto& c : cases)
        EXPECT_EQ(CrtAtoi(c.text), c.expected) << "text \"" << c.text << "\"";
}

TEST(CRuntime, TruncToIntIsDefinedEverywhere)
{
    EXPECT_EQ(TruncToInt(-3.7), -3);
    EXPECT_EQ(TruncToInt(3.99), 3);
    EXPECT_EQ(TruncToInt(2147483647.5), INT_MAX);
    // Too large, infinite and NaN inputs all give INT_MIN, while 2147483647.5 above fits once its
    // fraction is dropped.
    EXPECT_EQ(TruncToInt(2147483648.0), INT_MIN);
    EXPECT_EQ(TruncToInt(-2147483648.9), INT_MIN);
    EXPECT_EQ(TruncToInt(std::nan("")), INT_MIN);
    EXPECT_EQ(TruncToInt(std::numeric_limits<double>::infinity()), INT_MIN);
}

TEST(CRuntime, FormatUsesTheCLocale)
{
    EXPECT_EQ(Format("%10.5f|%3d", 1.5, -0), "   1.50000|  0");
    // Long enough to outgrow a small fixed buffer.
    std::string longText(1000, 'a');
    EXPECT_EQ(Format("%s!", longText.c_str()), longText + "!");
}
