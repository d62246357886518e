#pragma once
// Sexagesimal splitting and the RA/Dec text of reports. Shared with the
// catalogue downloader.
#include <string>

namespace astro {

// Splits a value in degrees (or hours) into whole degrees, which carry the
// sign, and non-negative whole minutes and seconds. The seconds are cut to
// whole millionths after adding 1e-8 (no rounding to nearest, no carry, so
// just below a whole minute they read 60.0). For -1 < value < 0 none of the
// three parts carries the sign: a caller printing a signed angle takes the
// sign from the value.
void SplitDegrees(double value, int& degrees, int& minutes, double& seconds);

// Hours brought into [0, 24): a value that rounds to 24 after the shift
// into the day is 0.
double WrapHours(double hours);

// A difference of two RAs in hours taken the shorter way round the sky,
// into (-12, 12].
double HourDifference(double hours);

// The whole degrees of value that SplitDegrees gave as "%*d" text of the
// given width, with the sign of value kept: "-0" for -1 < value < 0.
std::string SignedDegreesText(double value, int degrees, int width);

// A value split for printing with `decimals` (0..9) decimals of its
// seconds: the magnitude rounded once to that precision, the carry taken
// from the seconds into the minutes and the whole units, so that the
// seconds never read 60. wrap (24 for hours, 360 for degrees) brings the
// whole units into [0, wrap) after the rounding; 0 leaves them as they are.
// negative is the sign of the value, kept when the whole units are 0
// ("-00 30"). A value that is not finite, beyond 1e9 units or beyond 9e18
// units of the precision, gives zeros.
struct RoundedSexagesimal {
    bool negative = false;
    long long whole = 0;
    int minutes = 0;
    // Whole seconds, and the seconds in units of 10^-decimals (0 <=
    // secondUnits < 60 10^decimals); seconds is secondUnits / 10^decimals.
    int wholeSeconds = 0;
    long long secondUnits = 0;
    long long fraction = 0; // secondUnits less the whole seconds
    double seconds = 0;
    // The whole units with the sign of the value, as SplitDegrees gives
    // them: 0, not -0, for a value between -1 and 0.
    int SignedWhole() const { return static_cast<int>(negative ? -whole : whole); }
};
RoundedSexagesimal RoundSexagesimal(double value, int decimals, int wrap = 0);

// "hh mm ss.sss" of the RA (hours), two blanks, the sign ('+' when dec >= 0)
// and "dd mm ss.sss" of the Dec (degrees), e.g. "05 34 31.940  +22 00 52.200",
// each rounded to the printed millisecond by RoundSexagesimal (the RA into
// 0..24 h).
std::string FormatRaDec(double ra, double dec);

} // namespace astro
