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

// "hh mm ss.sss" of the RA (hours), two blanks, the sign ('+' when dec >= 0)
// and "dd mm ss.sss" of the Dec (degrees), e.g. "05 34 31.940  +22 00 52.200".
std::string FormatRaDec(double ra, double dec);

} // namespace astro
