// Fixed-width fields of the report lines: angles rounded to their printed
// precision with the carry, the mid-exposure date carried through the
// calendar, magnitude, band and observatory code.
#include "reduction/ReportFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using reduction::DecField;
using reduction::RaField;

// Serves hours and degrees alike, as both divide by 60 and 3600. The parts only add up, so a
// negative place is written as the negated whole, as in -Hms(1, 14, 4.44408); a minus on the first
// part alone would leave minutes and seconds pulling the other way.
double Hms(double h, double m, double s)
{
    return h + m / 60.0 + s / 3600.0;
}

// Blanks inside the text are replaced as well as leading ones: "  1 2" becomes "00102", its length
// unchanged.
TEST(ReportFields, ZeroFilledTurnsEveryBlankIntoZero)
{
    EXPECT_EQ(reduction::ZeroFilled(" 5"), "05");
    EXPECT_EQ(reduction::ZeroFilled(" 9.5"), "09.5");
    EXPECT_EQ(reduction::ZeroFilled("  1 2"), "00102");
}

// Rounding comes before the split into hours, minutes and seconds, or 59.9996 s at 3 decimals
// would print as 60.000. The range is kept after rounding too: -0.0001 s is first brought to 23 59
// 59.9999, which rounds to 24 h and must print as 0 h. A value that is not a number gives blanks
// of the field's full width, 9 characters plus the decimals, so later columns stay in place.
TEST(ReportFields, RightAscensionRoundsToItsPrecisionAndCarries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double ra;
        int decimals;
        const char* text;
    } rows[] = {
        {Hms(12, 34, 56.78), 2, "12 34 56.78"},
        {Hms(12, 34, 56.78), 3, "12 34 56.780"},
        {Hms(0, 0, 5.1234), 3, "00 00 05.123"},
        {Hms(1, 2, 3.4567894), 6, "01 02 03.456789"},
        {10.999999999, 6, "10 59 59.999996"},
        // Seconds just under 60 carry into minutes and hours ...
        {Hms(1, 59, 59.9996), 3, "02 00 00.000"},
        {Hms(1, 59, 59.996), 2, "02 00 00.00"},
        {Hms(7, 14, 59.9999996), 6, "07 15 00.000000"},
        // ... and 24 h is 0 h.
        {Hms(23, 59, 59.9996), 3, "00 00 00.000"},
        {24.0, 2, "00 00 00.00"},
        // Places outside 0..24 h are brought into it first.
        {-1.0, 3, "23 00 00.000"},
        {Hms(25, 30, 0), 3, "01 30 00.000"},
        {-Hms(0, 0, 0.0001), 3, "00 00 00.000"},
        {nan, 3, "            "},
        {nan, 2, "           "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(RaField(r.ra, r.decimals), r.text) << "RA " << r.ra << " with " << r.decimals << " decimals";
}

// The sign cannot come from the whole degrees: -0.5 has zero of them and still prints "-00 30
// 00.00". A carry works on the size and keeps the sign, so -10 59 59.96 at 1 decimal becomes "-11
// 00 00.0". The sign makes the field 10 characters plus the decimals, hence 12 blanks for infinity
// at 2 decimals.
TEST(ReportFields, DeclinationTakesItsSignFromTheValueAndCarries)
{
    const struct {
        double dec;
        int decimals;
        const char* text;
    } rows[] = {
        {-0.5, 2, "-00 30 00.00"},
        {Hms(12, 34, 56.7), 1, "+12 34 56.7"},
        {-Hms(1, 14, 4.44408), 5, "-01 14 04.44408"},
        {0.0, 2, "+00 00 00.00"},
        {-Hms(10, 59, 59.96), 1, "-11 00 00.0"},
        {Hms(45, 59, 59.996), 2, "+46 00 00.00"},
        {89.999999999, 2, "+90 00 00.00"},
        {-Hms(0, 0, 0.4), 1, "-00 00 00.4"},
        {std::numeric_limits<double>::infinity(), 2, "            "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DecField(r.dec, r.decimals), r.text) << "Dec " << r.dec << " with " << r.decimals << " decimals";
}

TEST(ReportFields, MidExposureDateCarriesThroughTheCalendar)
{
    // Half the exposure and the signed correction are added to the start. In the third row
    // 12:15:33.5 plus 5 s less 2.5 s is 12:15:36, or 44136 s of 86400, printed as .51083. The
    // 23:59:59.9 row passes midnight by rounding alone: its fraction .9999988 becomes 1.00000 at
    // five decimals, so the day and month must move with it.
    const struct {
        int year, month, day, hour, minute;
        double second;
        int exposure;     // 1/100 s
        double correction; // s
        const char* text;
    } rows[] = {
        {2024, 3, 5, 0, 0, 0, 6000, 0, "2024 03 05.00035"},
        {2020, 6, 15, 12, 0, 0, 0, 3600, "2020 06 15.54167"},
        {1996, 3, 15, 12, 15, 33.5, 1000, -2.5, "1996 03 15.51083"},
        // The middle of the exposure past midnight is the next date ...
        {2023, 1, 31, 23, 59, 50, 6000, 0, "2023 02 01.00023"},
        {2023, 2, 28, 23, 59, 59, 200, 0, "2023 03 01.00000"},
        {2024, 2, 28, 23, 59, 59, 200, 0, "2024 02 29.00000"},
        {2023, 12, 31, 23, 59, 59, 400, 0, "2024 01 01.00001"},
        {2023, 4, 30, 23, 59, 59.9, 0, 0, "2023 05 01.00000"},
        {2023, 4, 30, 23, 50, 0, 0, 86400 * 2.0, "2023 05 02.99306"},
        // ... and a negative clock correction before it the previous one.
        {2024, 3, 1, 0, 0, 10, 0, -20, "2024 02 29.99988"},
        {2024, 1, 1, 0, 0, 0, 0, -1, "2023 12 31.99999"},
    };
    for (const auto& r : rows) {
        const reduction::MpcDate date =
            reduction::MidExposureDate(r.year, r.month, r.day, r.hour, r.minute, r.second, r.exposure, r.correction);
        EXPECT_EQ(reduction::MpcDateField(date), r.text)
            << r.year << '-' << r.month << '-' << r.day << ' ' << r.hour << ':' << r.minute << ':' << r.second
            << " exposure " << r.exposure << " correction " << r.correction;
    }
}

TEST(ReportFields, MagnitudeBlankWhenMissingOrTooWide)
{
    // The report field holds four characters, so 99.95, which rounds to "100.0", is left blank
    // there while the log prints it in full. Only an exact zero counts as missing in the report:
    // 0.04 still prints "00.0".
    const struct {
        double magnitude;
        const char* mpc;
        const char* log;
    } rows[] = {
        {9.5, "09.5", "09.5"},     {18.34, "18.3", "18.3"}, {0.04, "00.0", "00.0"},  {-1.5, "-1.5", "-1.5"},
        {99.94, "99.9", "99.9"},   {0.0, "    ", "00.0"},   {99.95, "    ", "100.0"}, {-9.96, "    ", "-10.0"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(reduction::MpcMagnitudeField(r.magnitude), r.mpc) << "magnitude " << r.magnitude;
        EXPECT_EQ(reduction::LogMagnitudeField(r.magnitude), r.log) << "magnitude " << r.magnitude;
    }
    EXPECT_EQ(reduction::MpcMagnitudeField(std::nan("")), "    ");
}

TEST(ReportFields, BandAndObservatoryCode)
{
    // The band is the first ASCII letter, with its case kept, so digits before it are passed over.
    // With no such letter, as in "12-\xc0" where the last byte lies outside ASCII, it is a blank.
    EXPECT_EQ(reduction::BandFromFilter("Rc"), 'R');
    EXPECT_EQ(reduction::BandFromFilter("1V"), 'V');
    EXPECT_EQ(reduction::BandFromFilter("clear"), 'c');
    EXPECT_EQ(reduction::BandFromFilter(""), ' ');
    EXPECT_EQ(reduction::BandFromFilter("12-\xc0"), ' ');
    // The code always fills three columns: short ones are padded on the right, longer ones cut
    // after the third character.
    EXPECT_EQ(reduction::ObservatoryCodeField(""), "   ");
    EXPECT_EQ(reduction::ObservatoryCodeField("A"), "A  ");
    EXPECT_EQ(reduction::ObservatoryCodeField("G96"), "G96");
    EXPECT_EQ(reduction::ObservatoryCodeField("G967"), "G96");
}

} // namespace
