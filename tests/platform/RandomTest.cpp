/*
 * Pins the random generator to an exact sequence and range, and the completion of short years to a
 * table of inputs and bounds.
 */
#include "platform/Random.h"
#include "platform/Years.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Random, FirstValuesOfTheRunTimeGenerator)
{
    // The original run-time's sequence, never seeded.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    ResetRand();
    for (int want : expected)
        EXPECT_EQ(Rand(), want);
    // A new object starts at the same point as the shared generator after ResetRand, and the draws
    // above do not advance it.
    CrtRandom own;
    for (int want : expected)
        EXPECT_EQ(own.Next(), want);
}

TEST(Random, ResetRestartsAndRangeIsFifteenBits)
{
    ResetRand();
    // Each starts at the opposite end, so only draws can bring them to 0 and 32767; the sequence
    // after a reset is fixed, so the outcome does not vary between runs.
    int lo = kRandMax, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = Rand();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
    ResetRand();
    EXPECT_EQ(Rand(), 41);
}

TEST(Years, CompletionWithBothBounds)
{
    // Below lower 2000 is added, from lower through upper 1900, above upper nothing: with
    // 50..1899, -1 gives 1999, 1899 gives 3799 and 1900 stays.
    struct Case {
        int year, lower, upper, expected;
    } cases[] = {
        // typed dates and SBIG headers
        {0, 50, 99, 2000},   {49, 50, 99, 2049},   {50, 50, 99, 1950},
        {99, 50, 99, 1999},  {100, 50, 99, 100},   {2024, 50, 99, 2024},
        // FITS, raw-image, partial-frame and position-file readers
        {98, 50, 1899, 1998}, {1899, 50, 1899, 3799}, {1900, 50, 1899, 1900},
        {2003, 50, 1899, 2003}, {-1, 50, 1899, 1999},
        // a reader that adds 1900 from 51 on
        {50, 51, 1899, 2050}, {51, 51, 1899, 1951},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteYear(c.year, c.lower, c.upper), c.expected)
            << c.year << " with " << c.lower << ".." << c.upper;
}
