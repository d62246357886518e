// The ephemeris dialog's proposals and checks, the calendar of an MJD
// against erfa, and the table's bytes from a scripted engine.
#include "ephem/EphemerisTable.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

// The tests put tables of cases, random dates and scripted engines through the stages of an
// ephemeris request. ProposeEphemeris turns an image path and a moment into the request's strings,
// CheckEphemerisSpan turns such strings into a span with a record count or into a message, and
// EphemerisTableText asks a place function for positions and prints them. The stages are tested
// apart on inputs written by hand, so a failure points at one of them. The place functions are
// lambdas, so the table tests need no orbits or files.
TEST(EphemerisProposals, ObjectFromTheImageName)
{
    // A planet's name wins over digits, so Mars_001 is not object 1. Otherwise a designation is
    // tried before a plain number: 2005QN7 has its trailing number widened to two digits, while
    // 433_eros gives its number padded to five. A name that yields nothing falls back to 00001.
    struct {
        const char* path;
        const char* object;
    } cases[] = {
        {"/data/Mars_001.fit", "-4 Mars"},
        {"C:\\images\\Moon.fit", "-10 Moon"},
        {"/data/mercury_mars.fit", "-4 Mars"},
        {"/data/K04A12B.fit", "K04A12B"},
        {"/data/2005QN7.fit", "2005QN07"},
        {"/data/2005QN.fit", "2005QN00"},
        {"", "00001"},
        {"/data/433_eros.fit", "00433"},
        {"/data/2005Q", "02005"},     // under six characters: no designation
        {"/data/1919AB3.fit", "01919"},
        {"/data/снимок_Юпитер.fit", "-5 Jupiter"},
        {"/data/луна.fit", "-10 Moon"},
        {"/data/mOOn.fit", "00001"},  // only the listed spellings
    };
    for (const auto& c : cases)
        EXPECT_EQ(ephem::ProposeEphemeris(c.path, 2022, 1, 1, 0).object, c.object) << c.path;
}

TEST(EphemerisProposals, StartEndAndStep)
{
    // Minutes are cut, not rounded: 21.999 h is 21 h 59.94 min and gives 21 59. The end is the
    // next calendar day at the same time. The start is echoed even for 29 February 2022, and its
    // end is then 1 March.
    struct {
        int y, m, d;
        double hours;
        const char *start, *end;
    } cases[] = {
        {2024, 2, 28, 21.999, "2024 02 28 21 59", "2024 02 29 21 59"},
        {2023, 2, 28, 0.5, "2023 02 28 00 30", "2023 03 01 00 30"},
        {2022, 10, 31, 23.75, "2022 10 31 23 45", "2022 11 01 23 45"},
        {2023, 12, 31, 12, "2023 12 31 12 00", "2024 01 01 12 00"},
        {2022, 2, 29, 12, "2022 02 29 12 00", "2022 03 01 12 00"},
        {2100, 2, 28, 6, "2100 02 28 06 00", "2100 03 01 06 00"},  // no leap day in 2100
    };
    for (const auto& c : cases) {
        const ephem::EphemerisRequest r = ephem::ProposeEphemeris("/x/a.fit", c.y, c.m, c.d, c.hours);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.step, "60");
    }
}

TEST(EphemerisProposals, Checks)
{
    using ephem::SpanCheck;
    // The record count is the span divided by the step, without the closing record: one day at 60
    // minutes is 24, two days at 2 minutes are 1440 and need a question, eight days at 1 minute
    // are 11520 and are refused.
    struct {
        const char *start, *end, *step;
        SpanCheck result;
        const char* message;
        int records;
    } cases[] = {
        {"2022 01 01 00 00", "2022 01 02 00 00", "0.00005", SpanCheck::Invalid, "Invalid interval.", 0},
        {"2022 01 01 00 00", "2022 01 02 00 00", "abc", SpanCheck::Invalid, "Invalid interval.", 0},
        {"2022 01 01 00 00", "2022 01 02 00 00", "5256001", SpanCheck::Invalid, "Invalid interval.", 0},
        {"2022 01 01 00 00", "2022 01 09 00 00", "1", SpanCheck::Invalid, "Error!\r\nNumber of records=11520", 0},
        {"2022 01 01 00 00", "2022 01 03 00 00", "2", SpanCheck::Ask, "Number of records=1440\r\nContinue?", 1440},
        {"2050 12 31 00 00", "2051 01 01 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2022 01 02 00 00", "2022 01 01 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"1949 12 31 00 00", "1950 01 02 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        // Dates the calendar lacks, at either end.
        {"2018 02 31 00 00", "2018 03 04 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2023 02 29 00 00", "2023 03 02 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2018 00 00 00 00", "2018 01 02 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2018 04 29 00 00", "2018 04 31 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2018 12 31 00 00", "2018 13 01 00 00", "60", SpanCheck::Invalid, "Invalid moment.", 0},
        {"2024 02 29 00 00", "2024 03 01 00 00", "60", SpanCheck::Ok, "", 24},
        {"2022 01 01 00 00", "2022 01 02 00 00", "60", SpanCheck::Ok, "", 24},
    };
    for (const auto& c : cases) {
        ephem::EphemerisSpan span;
        std::string message;
        EXPECT_EQ(ephem::CheckEphemerisSpan({"1", c.start, c.end, c.step}, span, message), c.result) << c.step;
        EXPECT_EQ(message, c.message) << c.start << " " << c.step;
        // The zero count in the Invalid rows is only a filler, since a refused request promises
        // nothing about the span.
        if (c.result != SpanCheck::Invalid) {
            EXPECT_EQ(span.records, c.records);
        }
    }
}

// Against erfa's jd2cal over 1950-2050.
TEST(EphemerisProposals, CalendarFromMjdAgainstErfa)
{
    // The fixed seed repeats the same dates on every run with a given library. The range goes from
    // 1 January 1950 to 1 January 2050.
    std::mt19937_64 rng(8108);
    std::uniform_real_distribution<double> mjd(33282.0, 69807.0);
    for (int k = 0; k < 20000; ++k) {
        // The first three values are exact midnights and a noon, 51544.0, 51544.5 and 51545.0,
        // which random draws would hardly hit.
        const double m = k < 3 ? 51544.0 + 0.5 * k : mjd(rng);
        int d, mo, y;
        double h;
        astro::CalendarFromMjd(m, y, mo, d, h);
        int ey, em, ed;
        double ef;
        // Erfa takes the date in two parts, here the zero point of MJD and the MJD itself, and
        // returns the time as a fraction of a day, hence the factor 24 below.
        ASSERT_EQ(eraJd2cal(2400000.5, m, &ey, &em, &ed, &ef), 0);
        ASSERT_EQ(y, ey) << m;
        ASSERT_EQ(mo, em) << m;
        ASSERT_EQ(d, ed) << m;
        ASSERT_NEAR(h, ef * 24, 1e-9) << m;
    }
}

// A table of three records from a scripted engine: a declination of -0.5
// degrees, motions due east, west and south, a start a hair before midnight
// and places just below a carry of their printed seconds.
TEST(EphemerisTable, GoldenBytes)
{
    const double pi = astro::pi;
    auto place = [&](int, int, int, double hours, double& ra, double& dec, double& mag, std::string& name) {
        // Rounding to the nearest hour picks the record even when the time falls just short of it:
        // 23.99999998 rounds to 24 and becomes record 0.
        const long k = std::lround(hours) % 24;
        // Each record asks for a second place a minute later to get the motion. One minute is
        // 0.0167 h, above the 0.01 limit, and the 1e-6 keeps a time just under the hour from
        // counting as later.
        const bool later = hours - std::floor(hours + 1e-6) > 0.01;
        double r = 0, d = 0;
        // The second place passes 360 degrees and wraps to a tiny value, so the motion must be
        // taken across 0 h to print 1 second of arc at angle 90. Dividing by cos(dec) makes the
        // step one arc second on the sky.
        if (k == 0) {
            r = 359.99999999;
            d = -0.5;
            if (later)
                r = std::fmod(r + 1.0 / 3600 / std::cos(d * astro::Rad), 360.0);
        } else if (k == 1) {
            // 1 h 59 m 59.9996 s rounds to 60.000 at three decimals and must carry to 02 00
            // 00.000.
            r = 15 * (1 + 59.0 / 60 + 59.9996 / 3600);
            d = -0.5;
            if (later)
                r -= 1.0 / 3600 / std::cos(d * astro::Rad);
        } else {
            r = 30;
            d = 10 + 59.0 / 60 + 59.9999 / 3600;
            if (later)
                d -= 2.0 / 3600;
        }
        ra = r * astro::Rad;
        dec = d * astro::Rad;
        // The 99 would show up in the printed column if the magnitude came from the first place;
        // the expected 12.3 comes from the later one.
        mag = later ? 12.34 : 99;
        name = " Test body         ";
        (void)pi;
        return 0;
    };
    ephem::EphemerisSpan span;
    // The start is 86 microseconds before 2022 January 1, 0 h, yet the first line must show that
    // date and 00 00.00. The end lies a hair past the third record, and a count of 2 gives three
    // lines.
    span.start = 59580.0 - 1e-9;
    span.end = span.start + 2.0 / 24 + 1e-9;
    span.stepDays = 1.0 / 24;
    span.records = 2;
    // A value the engine never returns here, so the 0 checked below must have been stored by the
    // call.
    int result = -5;
    const std::string text = ephem::EphemerisTableText("TEST", span, place, nullptr, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text,
              "TEST       Test body            Ephemeris\r\n"
              "\r\n"
              "   Date     Time(\xD2\xD2)      Right       Declination Visual Motion Position\r\n"
              "YYYY MM DD HH MM.MM                                magn.  \"/min angle(deg)\r\n"
              "2022 01 01 00 00.00     00 00 00.000 -00 30 00.000 12.3  01.000 90.0\r\n"
              "2022 01 01 01 00.00     02 00 00.000 -00 30 00.000 12.3  01.000 270.0\r\n"
              "2022 01 01 02 00.00     02 00 00.000 +11 00 00.000 12.3  02.000 180.0\r\n");
}

// A place the engine refuses ends the table there, with its result; Abort
// ends it with -1.
TEST(EphemerisTable, StopsAtARefusalOrAbort)
{
    // A record takes two places, so the refusal at the third call falls at the start of the second
    // record and leaves one whole record.
    int calls = 0;
    auto place = [&](int, int, int, double, double& ra, double& dec, double& mag, std::string& name) {
        if (++calls > 2)
            return 2;
        ra = dec = 0.1;
        mag = 1;
        name = "";
        return 0;
    };
    ephem::EphemerisSpan span{59580.0, 59580.0 + 5.0 / 24, 1.0 / 24, 5};
    int result = 0;
    const std::string text = ephem::EphemerisTableText("1", span, place, nullptr, result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // title, empty, two headings, one record
    // A place that does not move: motion 0 and position angle 0, not NaN.
    EXPECT_EQ(text.substr(text.size() - 13), "00.000 00.0\r\n");
    // Without this reset the place function would refuse at once and the result would be 2.
    calls = 0;
    // The callback lets the first step pass and stops at the second. That stop has to come before
    // the third place call, or the refusal would set the result to 2 instead of -1.
    int steps = 0;
    ephem::EphemerisTableText("1", span, place, [&](double) { return ++steps < 2; }, result);
    EXPECT_EQ(result, -1);
}

} // namespace
