// Packed numbers and provisional designations, the forms that the report
// lines write and the orbit catalogues and the ephemeris engine look up.
#include "astro/MpcDesignations.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In the expected strings the second character is count % 10 and the first stands for count / 10
// as a packed digit: 123 splits into 12 and 3, "C3", and 360 into 36 and 0, "a0". The last count
// that fits is 619; beyond it, or below zero, the result is an empty string.
TEST(MpcDesignations, CycleCountsPackAsTwoCharacters)
{
    const struct {
        int count;
        const char* packed;
    } rows[] = {
        {0, "00"},  {1, "01"},  {12, "12"},  {99, "99"},  {100, "A0"}, {108, "A8"},
        {123, "C3"}, {359, "Z9"}, {360, "a0"}, {365, "a5"}, {619, "z9"},
        {620, ""},   {-1, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(astro::PackCycleCount(r.count), r.packed) << "count " << r.count;
}

TEST(MpcDesignations, ProvisionalDesignations)
{
    // The cycle goes between the two letters: 1998, S, Q, 108 becomes J, 98, S, A8, Q. One part
    // that cannot be packed, cycle 620 or year 999, empties the whole string.
    const struct {
        int year;
        char halfMonth, second;
        int cycle;
        const char* packed;
    } rows[] = {
        {2004, 'A', 'B', 12, "K04A12B"},  {1998, 'S', 'Q', 108, "J98SA8Q"}, {2006, 'F', 'N', 0, "K06F00N"},
        {1899, 'X', 'A', 5, "I99X05A"},   {2004, 'A', 'B', 365, "K04Aa5B"},  {2004, 'A', 'B', 620, ""},
        {999, 'A', 'B', 1, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(astro::PackProvisionalDesignation(r.year, r.halfMonth, r.second, r.cycle), r.packed)
            << r.year << ' ' << r.halfMonth << r.second << r.cycle;
}

TEST(MpcDesignations, MinorPlanetNumbers)
{
    // From 620000 on, a tilde precedes number - 620000 in four base-62 digits. 3140113 leaves
    // 2520113 = 10*62^3 + 35*62^2 + 36*62 + 61, "AZaz"; the largest is 620000 + 62^4 - 1 =
    // 15396335.
    const struct {
        long long number;
        const char* packed;
    } rows[] = {
        {1, "00001"},     {12893, "12893"}, {99999, "99999"}, {100000, "A0000"}, {100001, "A0001"},
        {123456, "C3456"}, {359999, "Z9999"}, {360000, "a0000"}, {619999, "z9999"}, {620000, "~0000"},
        {620061, "~000z"}, {620062, "~0010"}, {3140113, "~AZaz"}, {15396335, "~zzzz"}, {15396336, ""}, {-5, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(astro::PackMinorPlanetNumber(r.number), r.packed) << "number " << r.number;
}

TEST(MpcDesignations, DigitsAndCenturies)
{
    EXPECT_EQ(astro::PackedDigit(0), '0');
    EXPECT_EQ(astro::PackedDigit(10), 'A');
    EXPECT_EQ(astro::PackedDigit(35), 'Z');
    EXPECT_EQ(astro::PackedDigit(36), 'a');
    EXPECT_EQ(astro::PackedDigit(61), 'z');
    EXPECT_EQ(astro::PackedDigit(62), '\0');
    EXPECT_EQ(astro::PackedDigit(-1), '\0');
    EXPECT_EQ(astro::PackCenturyLetter(1801), 'I');
    EXPECT_EQ(astro::PackCenturyLetter(1999), 'J');
    EXPECT_EQ(astro::PackCenturyLetter(2099), 'K');
}

} // namespace
