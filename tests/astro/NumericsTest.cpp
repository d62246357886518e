/*
 * Checks the numeric helpers against hand-worked values, the standard math functions and known
 * roots. Most tests run a table of cases through one helper and print the input when a case fails.
 * Values that binary holds exactly are compared for equality, while rounded results get a small
 * tolerance. Several output variables start at values that no case expects, so an output left
 * unwritten shows up, or one that must stay unwritten can be verified.
 */
#include "astro/AstroConstants.h"
#include "astro/Numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

using namespace astro;

TEST(Numerics, FloorFractionAndModulo)
{
    // The fraction is measured from the floor, so it lies in [0, 1) for negative input too: -2.5
    // has the floor -3 and gives 0.5. The inputs are sums of powers of two, which is why exact
    // equality holds.
    struct Case {
        double x, expected;
    } fractions[] = {{-0.25, 0.75}, {0.25, 0.25}, {3.0, 0.0}, {-3.0, 0.0}, {-2.5, 0.5}, {1e6 + 0.125, 0.125}};
    for (const auto& c : fractions)
        EXPECT_EQ(FloorFraction(c.x), c.expected) << "FloorFraction(" << c.x << ")";

    EXPECT_NEAR(FloorModulo(-1.0, pi2), pi2 - 1.0, 1e-15);
    EXPECT_NEAR(FloorModulo(7.0, pi2), 7.0 - pi2, 1e-15);
    // The result takes the sign of the divisor: -7 + 2*5 = 3, where std::fmod would give -2.
    EXPECT_NEAR(FloorModulo(-7.0, 5.0), 3.0, 1e-15);
    EXPECT_EQ(FloorModulo(0.0, pi2), 0.0);
}

TEST(Numerics, AddAnglesIsTheAdditionTheorem)
{
    for (double a : {-2.0, 0.0, 0.7, 3.1})
        for (double b : {-0.4, 1.3, 5.0}) {
            double c = 0, s = 0;
            // The helper sees only cosines and sines, never the angles; the reference adds the
            // angles first and then takes the functions.
            AddAngles(std::cos(a), std::sin(a), std::cos(b), std::sin(b), c, s);
            EXPECT_NEAR(c, std::cos(a + b), 1e-15) << a << " + " << b;
            EXPECT_NEAR(s, std::sin(a + b), 1e-15) << a << " + " << b;
        }
}

TEST(Numerics, DegreesMinutesSecondsBothWays)
{
    // The sign sits on the first part that is not zero, because an integer zero cannot carry a
    // minus: -12.5 splits into -12, 30, 0, but -0.5 into 0, -30, 0.
    struct Split {
        double value;
        int d, m;
        double s;
    } splits[] = {
        {-0.5, 0, -30, 0.0},  {-0.001, 0, 0, -3.6},   {12.5, 12, 30, 0.0},      {-12.5, -12, 30, 0.0},
        {0.0, 0, 0, 0.0},     {359.75, 359, 45, 0.0}, {-1.0 / 3600, 0, 0, -1.0}, {10.51, 10, 30, 36.0},
    };
    for (const auto& c : splits) {
        int d = 99, m = 99;
        double s = 99;
        DmsFromDegrees(c.value, d, m, s);
        EXPECT_EQ(d, c.d) << "degrees of " << c.value;
        EXPECT_EQ(m, c.m) << "minutes of " << c.value;
        EXPECT_NEAR(s, c.s, 1e-9) << "seconds of " << c.value;
        EXPECT_NEAR(DegreesFromDms(d, m, s), c.value, 1e-12) << "round trip of " << c.value;
    }

    // A minus on one part makes the whole angle negative and does not subtract that part: 12, -30
    // gives -12.5, not 11.5.
    struct Join {
        int d, m;
        double s, expected;
    } joins[] = {
        {0, -30, 0.0, -0.5}, {12, 30, 0.0, 12.5}, {-12, 30, 0.0, -12.5}, {12, -30, 0.0, -12.5},
        {0, 0, -3.6, -0.001}, {1, 1, 36.0, 1.0 + 1.0 / 60 + 0.01},
    };
    for (const auto& c : joins)
        EXPECT_NEAR(DegreesFromDms(c.d, c.m, c.s), c.expected, 1e-15) << c.d << " " << c.m << " " << c.s;
}

TEST(Numerics, SexagesimalAngleOutput)
{
    // Formats 1 and 2 end with the minutes, 3 and 4 with the seconds; the stream's precision
    // counts only in 2, 4 and the plain-number fallback.
    struct Case {
        double value;
        int format, width, precision;
        bool showpos;
        const char* expected;
    } cases[] = {
        {12.5, 4, 12, 2, false, " 12 30 00.00"},
        {12.5, 3, 9, 6, false, " 12 30 00"},
        {-0.5, 3, 9, 6, false, "- 0 30 00"},      // the sign takes one column of the width
        {23.99999, 1, 6, 6, false, " 24 00"},     // rounding carries into the degrees
        {10.25, 2, 9, 1, false, "  10 15.0"},
        {5.0, 3, 8, 6, true, "+5 00 00"},
        {-33.0 - 59.0 / 60 - 59.9996 / 3600, 4, 13, 2, false, "- 34 00 00.00"},
        {1.23456, 0, 0, 3, false, "1.235"},       // an unknown format prints the plain number
        {1.23456, 7, 8, 2, false, "    1.23"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        os.precision(c.precision);
        if (c.showpos)
            os << std::showpos;
        // A stream width lasts for one insertion only, so it is set directly before the angle and
        // has to cover the whole text, sign included.
        os << std::setw(c.width) << SexagesimalAngle(c.value, c.format);
        EXPECT_EQ(os.str(), c.expected) << "value " << c.value << " format " << c.format;

        // Flags and fill come back as they were.
        std::ostringstream after;
        after.precision(c.precision);
        if (c.showpos)
            after << std::showpos;
        // The 7 printed in three columns exposes leftover state: a zero fill would show as "007",
        // and a lost showpos would drop the plus.
        after << SexagesimalAngle(c.value, c.format) << std::setw(3) << 7;
        const std::string tail = after.str().substr(after.str().size() - 3);
        EXPECT_EQ(tail, c.showpos ? " +7" : "  7") << "stream state after format " << c.format;
    }

    SexagesimalAngle a(1.5, 3);
    a.SetFormat(1);
    std::ostringstream os;
    os << std::setw(5) << a;
    EXPECT_EQ(os.str(), " 1 30");
}

TEST(Numerics, QuadraticInterpolationFindsExtremumAndRoots)
{
    // The parabola runs through ym, y0, yp at x = -1, 0, 1, and count is the number of roots
    // within [-1, 1]. For 0.65, -0.15, 1.05 it is x^2 + 0.2x - 0.15, with its lowest point at
    // (-0.1, -0.16) and roots at -0.1 -+ 0.4.
    struct Case {
        double ym, y0, yp;
        double xe, ye;
        int count;
        double root1, root2;
    } cases[] = {
        {1, 0, 1, 0, 0, 2, 0, 0},                       // double root at 0, counted twice
        {0.65, -0.15, 1.05, -0.1, -0.16, 2, -0.5, 0.3},  // (x - 0.3)(x + 0.5)
        {-3, -4, -3, 0, -4, 0, 2, 2},                    // roots +-2 outside: root1 takes root2
        {6, 1.5, -1, 1.75, 1.5 - 3.5 * 3.5 / 4, 1, 0.5, 3}, // (x - 0.5)(x - 3)
    };
    for (const auto& c : cases) {
        double xe, ye, r1, r2;
        int n = -1;
        QuadraticInterpolation(c.ym, c.y0, c.yp, xe, ye, r1, r2, n);
        EXPECT_NEAR(xe, c.xe, 1e-14) << c.ym << " " << c.y0 << " " << c.yp;
        EXPECT_NEAR(ye, c.ye, 1e-14);
        EXPECT_EQ(n, c.count);
        EXPECT_NEAR(r1, c.root1, 1e-14);
        EXPECT_NEAR(r2, c.root2, 1e-14);
    }
    // 42 and 43 must survive the call: without real roots only the extremum and the count are
    // written.
    double xe, ye, r1 = 42, r2 = 43;
    int n = -1;
    QuadraticInterpolation(2, 1, 2, xe, ye, r1, r2, n); // x^2 + 1: no roots
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r1, 42.0);
    EXPECT_EQ(r2, 43.0);
    EXPECT_EQ(ye, 1.0);
}

TEST(Numerics, RegulaFalsiBracketsTheRoot)
{
    double root = 0;
    bool ok = false;
    RegulaFalsi([](double x) { return x * x - 2.0; }, 1.0, 2.0, 1e-10, root, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(root, std::sqrt(2.0), 1e-10);

    RegulaFalsi([](double x) { return std::cos(x) - x; }, 0.0, 1.0, 1e-12, root, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(root, 0.7390851332151607, 1e-12);

    // No sign change: x1 comes back and success is false.
    RegulaFalsi([](double x) { return x * x + 1.0; }, -1.0, 2.0, 1e-10, root, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(root, -1.0);

    // An accuracy that can never be met: 30 steps, the best point, no success.
    int calls = 0;
    RegulaFalsi(
        [&calls](double x) {
            ++calls;
            return std::exp(x) - 3.0;
        },
        0.0, 2.0, -1.0, root, ok);
    EXPECT_FALSE(ok);
    // Two calls evaluate the ends of the interval and each of the 30 steps adds one.
    EXPECT_EQ(calls, 32);
    EXPECT_NEAR(root, std::log(3.0), 1e-12);
}
