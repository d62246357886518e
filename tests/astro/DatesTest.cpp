#include "astro/Angles.h"
#include "astro/Dates.h"
#include "platform/CRuntime.h"

#include <gtest/gtest.h>
#include <erfa.h>
#include <erfam.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using namespace astro;

TEST(Dates, KnownModifiedJulianDates)
{
    struct Case {
        int day, month, year;
        double hours, mjd;
    } cases[] = {
        {17, 11, 1858, 0.0, 0.0},
        {1, 1, 2000, 12.0, 51544.5},
        {4, 10, 1582, 0.0, -100841.0},  // last Julian day
        {15, 10, 1582, 0.0, -100840.0}, // first Gregorian day
        {5, 10, 1582, 0.0, -100850.0},  // the gap is converted by the Gregorian rule
        {29, 2, 2000, 0.0, 51603.0},
        {1, 3, 2000, 0.0, 51604.0},
        {28, 2, 1900, 0.0, 15078.0},
        {1, 3, 1900, 0.0, 15079.0},
        {1, 1, -4712, 12.0, -2400000.5}, // JD 0
        {31, 12, 2099, 18.0, 88068.75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModifiedJulianDate(c.day, c.month, c.year, c.hours), c.mjd)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hours << " h";
    }
    EXPECT_EQ(JulianDate(1, 1, 2000, 12.0), 2451545.0);
    EXPECT_EQ(JulianDate(1, 1, -4712, 12.0), 0.0);
}

TEST(Dates, EveryDayFrom1800To2100MatchesErfa)
{
    const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int checked = 0;
    for (int year = 1800; year <= 2100; ++year) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        for (int month = 1; month <= 12; ++month) {
            const int days = length[month - 1] + (month == 2 && leap ? 1 : 0);
            for (int day = 1; day <= days; ++day) {
                double djm0, djm;
                ASSERT_EQ(eraCal2jd(year, month, day, &djm0, &djm), 0);
                const double hours = (day % 24) + 0.25;
                const double got = ModifiedJulianDate(day, month, year, hours);
                if (got != djm + hours / 24.0) {
                    ADD_FAILURE() << year << "-" << month << "-" << day << ": " << got << " vs "
                                  << djm + hours / 24.0;
                    return;
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 109938);
}

// Walking back day by day through the Julian calendar (a leap year every fourth
// year) from 1582 October 4 to year 1 must lower the date by exactly one each day.
TEST(Dates, JulianCalendarIsContinuousBackToYearOne)
{
    const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = 4, month = 10, year = 1582;
    double expected = ModifiedJulianDate(day, month, year, 0.0);
    ASSERT_EQ(expected, -100841.0);
    while (year >= 1) {
        if (--day == 0) {
            if (--month == 0) {
                month = 12;
                --year;
            }
            day = length[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
        }
        expected -= 1.0;
        const double got = ModifiedJulianDate(day, month, year, 0.0);
        if (got != expected) {
            ADD_FAILURE() << year << "-" << month << "-" << day << ": " << got << " vs " << expected;
            return;
        }
    }
    // 0001 January 1 (Julian) is JD 1721423.5.
    EXPECT_EQ(JulianDate(1, 1, 1, 0.0), 1721423.5);
}

// Every day from 1900 to 2100 at a spread of times of day against erfa's
// jd2cal, and the calendar change of 1582 and JD 0 where erfa (Gregorian
// only) has no say.
TEST(Dates, CalendarFromMjdMatchesErfaAndTheJulianCalendar)
{
    const double first = ModifiedJulianDate(1, 1, 1900, 0.0), last = ModifiedJulianDate(31, 12, 2100, 0.0);
    const double times[] = {0.0, 1e-9, 0.25, 0.5, 0.7654321, 1.0 - 1e-9};
    for (double day = first; day <= last; day += 1.0) {
        for (double t : times) {
            const double m = day + t;
            int y, mo, d;
            double h;
            CalendarFromMjd(m, y, mo, d, h);
            int ey, em, ed;
            double ef;
            ASSERT_EQ(eraJd2cal(2400000.5, m, &ey, &em, &ed, &ef), 0);
            ASSERT_EQ(y, ey) << m;
            ASSERT_EQ(mo, em) << m;
            ASSERT_EQ(d, ed) << m;
            ASSERT_NEAR(h, ef * 24.0, 1e-9) << m;
        }
    }
    struct Case {
        double mjd;
        int year, month, day;
        double hours;
    } cases[] = {
        {-100841.0, 1582, 10, 4, 0.0},   // last Julian day
        {-100840.0, 1582, 10, 15, 0.0},  // first Gregorian day
        {-100840.75, 1582, 10, 4, 6.0},
        {-2400000.5, -4712, 1, 1, 12.0}, // JD 0
        {-678577.0, 1, 1, 1, 0.0},       // Julian 1 January of the year 1
        {-678578.0, 0, 12, 31, 0.0},
    };
    for (const auto& c : cases) {
        int y, mo, d;
        double h;
        CalendarFromMjd(c.mjd, y, mo, d, h);
        EXPECT_EQ(y, c.year) << c.mjd;
        EXPECT_EQ(mo, c.month) << c.mjd;
        EXPECT_EQ(d, c.day) << c.mjd;
        EXPECT_EQ(h, c.hours) << c.mjd;
        EXPECT_EQ(ModifiedJulianDate(d, mo, y, h), c.mjd) << c.mjd;
    }
}

// The check that the dialogs make on a typed date: the edges of the months
// and of the leap rule, then every day, month and year against erfa's
// calendar (its status is non-zero for a month or a day that does not exist).
TEST(Dates, CalendarDatesAreThoseOfTheGregorianCalendar)
{
    struct Case {
        int day, month, year;
        bool exists;
    } cases[] = {
        {29, 2, 2024, true},  {31, 12, 2023, true}, {1, 1, 2024, true},   {29, 2, 2000, true},
        {30, 4, 2018, true},  {31, 2, 2018, false}, {29, 2, 2023, false}, {29, 2, 1900, false},
        {29, 2, 2100, false}, {31, 4, 2018, false}, {31, 6, 2018, false}, {31, 9, 2018, false},
        {31, 11, 2018, false}, {1, 0, 2018, false}, {0, 1, 2018, false},  {1, 13, 2018, false},
        {32, 1, 2018, false}, {-1, 1, 2018, false}, {1, -1, 2018, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCalendarDate(c.day, c.month, c.year), c.exists) << c.year << "-" << c.month << "-" << c.day;
    }
    EXPECT_EQ(DaysInMonth(2, 2024), 29);
    EXPECT_EQ(DaysInMonth(2, 2023), 28);
    EXPECT_EQ(DaysInMonth(0, 2024), 0);
    EXPECT_EQ(DaysInMonth(13, 2024), 0);

    for (int year = 1600; year <= 2200; ++year) {
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                double djm0, djm;
                const bool exists = eraCal2jd(year, month, day, &djm0, &djm) == 0;
                if (IsCalendarDate(day, month, year) != exists) {
                    ADD_FAILURE() << year << "-" << month << "-" << day << ": erfa says " << exists;
                    return;
                }
            }
        }
    }
}

TEST(Dates, FractionalPartIsInUnitInterval)
{
    struct Case {
        double x, f;
    } cases[] = {{3.5, 0.5}, {-0.25, 0.75}, {-3.0, 0.0}, {0.0, 0.0}, {-2.5, 0.5}, {12345.125, 0.125}};
    for (const auto& c : cases)
        EXPECT_EQ(FractionalPart(c.x), c.f) << c.x;
}

TEST(Dates, SiderealTimeKnownValues)
{
    EXPECT_NEAR(LocalSiderealTime(1, 1, 2000, 12.0, 0.0), 18.697374557, 1e-9);
    EXPECT_NEAR(LocalSiderealTime(1, 1, 2000, 0.0, 0.0), 6.664519646, 1e-9);
    // East longitude in hours is added and the result wrapped into [0, 24).
    const double lst = LocalSiderealTime(1, 1, 2000, 12.0, 7.0);
    EXPECT_NEAR(lst, 18.697374557 + 7.0 - 24.0, 1e-9);
    EXPECT_NEAR(LocalSiderealTime(1, 1, 2000, 12.0, -20.0), 18.697374557 - 20.0 + 24.0, 1e-9);
    EXPECT_EQ(LocalSiderealTimeJd(JulianDate(14, 6, 2021, 3.75), 2.5),
              LocalSiderealTime(14, 6, 2021, 3.75, 2.5));
}

// Mean sidereal time against ERFA's GMST 1982 with UT1 = UT. The routine takes
// the polynomial at 0 h and a constant rate of 1.0027379093 through the day,
// so it parts from the full polynomial by up to about 1e-5 s near the end of a
// day far from 2000 (1.5e-5 s in 1800). That known gap is computed here
// term by term, and what remains must be rounding only.
TEST(Dates, SiderealTimeAgreesWithErfaGmst82)
{
    const long double B = 8640184.812866L, C = 0.093104L, D = -0.0000062L;
    double worst = 0.0;
    for (int year = 1800; year <= 2100; year += 3) {
        for (int step = 0; step < 40; ++step) {
            const int month = 1 + step % 12;
            const int day = 1 + (step * 7) % 28;
            const double hours = step * 0.61;
            const double mjd = ModifiedJulianDate(day, month, year, hours);
            const double mjd0 = std::floor(mjd);
            const double gmst = eraGmst82(2400000.5 + mjd0, mjd - mjd0) * 12.0 / ERFA_DPI;
            double diff = LocalSiderealTime(day, month, year, hours, 0.0) - gmst;
            diff -= 24.0 * std::round(diff / 24.0);
            const double diffSeconds = diff * 3600.0;

            // The routine's 0 h is the MJD truncated toward zero: before 1858
            // November 17 that is the following midnight, and UT is negative.
            const double base = std::trunc(mjd);
            const long double ut = (static_cast<long double>(mjd) - base) * 86400.0L;
            const long double t0 = (static_cast<long double>(base) - 51544.5L) / 36525.0L;
            const long double t = t0 + (static_cast<long double>(mjd) - base) / 36525.0L;
            const long double gap = (6.697374558L * 3600.0L - 24110.54841L) + B * (t0 - t)
                + C * (t0 * t0 - t * t) + D * (t0 * t0 * t0 - t * t * t) + 0.0027379093L * ut;
            ASSERT_NEAR(diffSeconds, static_cast<double>(gap), 1e-7)
                << year << "-" << month << "-" << day << " " << hours << " h";
            ASSERT_LE(std::fabs(diffSeconds), 1.6e-5);
            worst = std::max(worst, std::fabs(diffSeconds));
        }
    }
    RecordProperty("worst_seconds", std::to_string(worst));
}

TEST(Angles, SplitDegreesCutsSecondsToMillionths)
{
    struct Case {
        double value;
        int degrees, minutes;
        double seconds;
    } cases[] = {
        {-12.5, -12, 30, 0.0},
        {-0.5, 0, 30, 0.0},
        {-0.0001, 0, 0, 0.36},
        {12.999999999999, 12, 59, 60.0}, // just below a whole minute
        {5.5755388888888889, 5, 34, 31.94},
        {22.014500000000002, 22, 0, 52.2},
        {0.0, 0, 0, 0.0},
        {359.99999, 359, 59, 59.964},
        {1.0 / 3.0, 0, 20, 0.0},
        {10.0000001, 10, 0, 0.00036},
    };
    for (const auto& c : cases) {
        int d = 99, m = 99;
        double s = 99.0;
        SplitDegrees(c.value, d, m, s);
        EXPECT_EQ(d, c.degrees) << c.value;
        EXPECT_EQ(m, c.minutes) << c.value;
        EXPECT_NEAR(s, c.seconds, 1e-12) << c.value;
        EXPECT_EQ(s, std::trunc(s * 1e6 + 0.5) / 1e6) << "whole millionths for " << c.value;
    }
    // Cut, not rounded: 0.9999999 millionths above a whole microsecond stay below.
    int d, m;
    double s;
    SplitDegrees((1.0 + 0.0000019 / 60.0) / 60.0, d, m, s);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 0.000001);
    // NaN does not trap: the integer parts take the hardware's invalid value.
    SplitDegrees(std::nan(""), d, m, s);
    EXPECT_EQ(d, INT_MIN);
}

TEST(Angles, WrapHoursStaysInsideTheDay)
{
    const double cases[][2] = {{-0.5, 23.5}, {24.0, 0.0}, {49.25, 1.25}, {-1e-17, 0.0}, {12.0, 12.0}, {-48.0, 0.0}};
    for (const auto& c : cases)
        EXPECT_EQ(WrapHours(c[0]), c[1]) << c[0];
}

TEST(Angles, SignedDegreesTextKeepsTheSignOfMinusZero)
{
    struct Case {
        double value;
        int width;
        const char* text;
    } cases[] = {
        {-0.5, 3, " -0"}, {-0.5, 2, "-0"}, {-12.5, 3, "-12"}, {0.5, 3, "  0"}, {-0.0, 3, "  0"}, {45.5, 2, "45"},
    };
    for (const auto& c : cases) {
        int d, m;
        double s;
        SplitDegrees(c.value, d, m, s);
        EXPECT_EQ(SignedDegreesText(c.value, d, c.width), c.text) << c.value;
    }
}

// Round and carry at every precision the texts print: just below a whole
// minute the seconds carry into the minutes and the units, never "60";
// hours wrap at 24 and degrees at 360 when asked; the sign of -0 stays.
TEST(Angles, RoundSexagesimalCarriesAtEveryPrecision)
{
    struct Case {
        double value;
        int decimals, wrap;
        const char* text; // "s WW MM SS.fff": s the sign, then the parts
    } cases[] = {
        {1 + 59.99951 / 3600, 3, 0, "+ 1 1 0.000"},
        {1 + 59.99949 / 3600, 3, 0, "+ 1 0 59.999"},
        {1 + 59.9951 / 3600, 2, 0, "+ 1 1 0.00"},
        {1 + 59.9949 / 3600, 2, 0, "+ 1 0 59.99"},
        {1 + 59.951 / 3600, 1, 0, "+ 1 1 0.0"},
        {1 + 59.949 / 3600, 1, 0, "+ 1 0 59.9"},
        {1 + 59.51 / 3600, 0, 0, "+ 1 1 0"},
        {1 + 59.49 / 3600, 0, 0, "+ 1 0 59"},
        {12 + 59.0 / 60 + 59.9996 / 3600, 3, 0, "+ 13 0 0.000"},
        {23 + 59.0 / 60 + 59.9996 / 3600, 3, 24, "+ 0 0 0.000"},
        {23 + 59.0 / 60 + 59.9996 / 3600, 3, 0, "+ 24 0 0.000"},
        {23 + 59.0 / 60 + 59.996 / 3600, 2, 24, "+ 0 0 0.00"},
        {359 + 59.0 / 60 + 59.9996 / 3600, 3, 360, "+ 0 0 0.000"},
        {359 + 59.0 / 60 + 59.9994 / 3600, 3, 360, "+ 359 59 59.999"},
        {-(89 + 59.0 / 60 + 59.996 / 3600), 2, 0, "- 90 0 0.00"},
        {-0.5, 3, 0, "- 0 30 0.000"},
        {-59.9996 / 3600, 3, 0, "- 0 1 0.000"},
        {0.0, 3, 0, "+ 0 0 0.000"},
        {5 + 34.0 / 60 + 31.94 / 3600, 3, 24, "+ 5 34 31.940"},
        {std::nan(""), 3, 24, "+ 0 0 0.000"},
        // The largest values the units of each precision hold, and beyond.
        {2e6 + 0.5, 9, 0, "+ 2000000 30 0.000000000"},
        {3e6, 9, 0, "+ 0 0 0.000000000"},
        {2e8, 7, 0, "+ 200000000 0 0.0000000"},
        {3e8, 7, 0, "+ 0 0 0.0000000"},
        {-2e8, 6, 0, "- 200000000 0 0.000000"},
        {2e9, 0, 0, "+ 0 0 0"},
    };
    for (const Case& c : cases) {
        const RoundedSexagesimal r = RoundSexagesimal(c.value, c.decimals, c.wrap);
        std::string text = std::string(r.negative ? "-" : "+") + " " + std::to_string(r.whole) + " " +
                           std::to_string(r.minutes) + " " + std::to_string(r.wholeSeconds);
        if (c.decimals > 0)
            text += platform::Format(".%0*lld", c.decimals, r.fraction);
        EXPECT_EQ(text, c.text) << c.value << " with " << c.decimals << " decimals, wrap " << c.wrap;
        EXPECT_LT(r.secondUnits, 60 * static_cast<long long>(std::pow(10, c.decimals))) << c.value;
        EXPECT_EQ(r.seconds, static_cast<double>(r.secondUnits) / std::pow(10, c.decimals)) << c.value;
    }
}

TEST(Angles, FormatRaDecTexts)
{
    struct Case {
        double ra, dec;
        const char* text;
    } cases[] = {
        {5.0 + 34.0 / 60.0 + 31.94 / 3600.0, 22.0 + 52.2 / 3600.0, "05 34 31.940  +22 00 52.200"},
        {5.5, -0.5, "05 30 00.000  -00 30 00.000"},
        {0.0, 0.0, "00 00 00.000  +00 00 00.000"},
        {23.999999999, -89.99999999, "00 00 00.000  -90 00 00.000"}, // rounded up, 24 h wrapped to 0
        {12.0, -12.5, "12 00 00.000  -12 30 00.000"},
        {1.0 + 59.9999996 / 3600.0, 45.0, "01 01 00.000  +45 00 00.000"},
        {1.0 + 59.0 / 60 + 59.9996 / 3600.0, -(59.0 + 59.0 / 60 + 59.9996 / 3600.0), "02 00 00.000  -60 00 00.000"},
        {-1.0, -(0.0 + 59.9996 / 3600.0), "23 00 00.000  -00 01 00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRaDec(c.ra, c.dec), c.text) << c.ra << " " << c.dec;
}
