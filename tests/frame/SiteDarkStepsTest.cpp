// The site dark as whole 16-bit steps: every 16-bit value minus the steps
// of a product gives what the double subtraction gives, in the vector lanes
// and in the tail alike, and products the steps cannot carry are refused.
#include "frame/io/SiteDarkSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// What the subtraction of the double dark stores: p - k d limited to the
// 16-bit range and truncated toward zero.
int DoubleDifference(int p, double scale, double dark)
{
    return static_cast<int>(std::clamp(p - scale * dark, -32768.0, 32767.0));
}

// A square dark of the given values, row after row.
struct Dark {
    int side;
    std::vector<double> values;
    std::vector<const double*> rows;
    explicit Dark(std::vector<double> v)
        : side(static_cast<int>(std::lround(std::sqrt(v.size())))), values(std::move(v))
    {
        for (int r = 0; r < side; ++r)
            rows.push_back(values.data() + std::size_t(r) * side);
    }
};

} // namespace

TEST(SiteDarkSteps, EverySixteenBitValueAsTheDoubleSubtraction)
{
    const double edge = std::ldexp(1.0, -30);
    struct Case {
        const char* what;
        double scale;
        std::vector<double> dark; // 3 × 3, or 4 × 4
    } cases[] = {
        {"whole and half products", 0.5, {40, 41, 42, 43, 44, 0, -1, -3, 32767}},
        {"a scale without an exact product", 0.2, {40, 41, 123.456, -7.3, 0.1, -0.1, 1e-3, 81914, -81919}},
        {"thirds", 1 / 3.0, {1, 2, 3, 4, 5, -1, -2, -3, 49151}},
        {"products at the accepted edges", 1,
         {edge, 1 - edge, -edge, -1 + edge, 16383.5, -16384, -16383.5, 0.0, -0.0, 7 + edge, -7 - edge, 100.999,
          -100.999, 16383, 16383.999, -16383.999}},
    };
    for (const Case& c : cases) {
        const Dark dark(c.dark);
        std::vector<std::int16_t> steps;
        ASSERT_TRUE(frame::MakeSiteDarkSteps(dark.rows.data(), 0, dark.side, c.scale, steps)) << c.what;
        ASSERT_EQ(steps.size(), c.dark.size());
        // Rows of side + 8 values: the first eight run in vector lanes where
        // there are any, the rest one by one; each value meets another step.
        for (int r = 0; r < dark.side; ++r) {
            const int count = dark.side + 8;
            std::vector<std::int16_t> row(count), stepRow(count);
            for (int i = 0; i < count; ++i)
                stepRow[i] = steps[std::size_t(r) * dark.side + i % dark.side];
            for (int p = -32768; p <= 32767; p += 1) {
                for (int i = 0; i < count; ++i)
                    row[i] = static_cast<std::int16_t>(std::clamp(p + 97 * i, -32768, 32767));
                int low = 32767, high = -32768;
                frame::SubtractSiteDarkSteps(row.data(), stepRow.data(), count, low, high);
                int wantLow = 32767, wantHigh = -32768;
                for (int i = 0; i < count; ++i) {
                    const int value = std::clamp(p + 97 * i, -32768, 32767);
                    const double d = c.dark[std::size_t(r) * dark.side + i % dark.side];
                    const int want = DoubleDifference(value, c.scale, d);
                    wantLow = std::min(wantLow, want);
                    wantHigh = std::max(wantHigh, want);
                    if (row[i] != want) {
                        ADD_FAILURE() << c.what << ": " << value << " - " << c.scale << " × " << d << " gave "
                                      << row[i] << ", the double subtraction " << want;
                        return;
                    }
                }
                EXPECT_EQ(low, wantLow);
                EXPECT_EQ(high, wantHigh);
            }
        }
    }
}

TEST(SiteDarkSteps, ProductsTheStepsCannotCarryAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double edge = std::ldexp(1.0, -30);
    struct Case {
        const char* what;
        double scale, value;
    } cases[] = {
        {"not a number", 0.5, nan},
        {"infinite", 0.5, inf},
        {"infinite scale", inf, 40},
        {"fraction just above 0", 1, edge / 2},
        {"fraction just below 1", 1, 3 - edge / 2},
        {"negative, just below a whole number", 1, -edge / 4},
        {"whole part above 16383", 0.5, 32768},
        {"whole part below -16384", 1, -16384.5},
    };
    for (const Case& c : cases) {
        const Dark dark({40, 40, 40, c.value});
        std::vector<std::int16_t> steps{1, 2, 3};
        EXPECT_FALSE(frame::MakeSiteDarkSteps(dark.rows.data(), 0, dark.side, c.scale, steps)) << c.what;
        EXPECT_TRUE(steps.empty()) << c.what;
    }
    // The window starts at the offset: a refused value outside it is not read.
    const Dark dark({nan, nan, nan, 40});
    std::vector<std::int16_t> steps;
    EXPECT_TRUE(frame::MakeSiteDarkSteps(dark.rows.data(), 1, 1, 0.5, steps));
    EXPECT_EQ(steps, std::vector<std::int16_t>{40});
}
