#pragma once
// The fixed-width fields of the plate solutions' report lines, log records
// and summary table: zero-filled numbers, right ascension and declination
// rounded to their printed precision, the mid-exposure date, the magnitude,
// the band and the observatory code. Widths never change with the value: the
// O-C report and the automatic processing read these lines back by columns.
#include <string>

namespace reduction {

// Every blank of field replaced by '0': "%2d" of 5 gives "05", "%4.1f" of 9.5
// gives "09.5".
std::string ZeroFilled(std::string field);

// Right ascension [h] as "HH MM SS.s…" with `decimals` (0..9) decimals of
// the seconds, each part zero-filled ("%2d %2d %{decimals+3}.{decimals}f"
// with blanks turned into '0'), 9 + decimals characters (8 without
// decimals). The value is first brought into 0..24 h and then rounded to
// the printed precision, the rounding carried into minutes and hours and
// 24 h printed as 0 h, so the seconds never read 60. A non-finite value
// gives blanks of the same width.
std::string RaField(double raHours, int decimals);

// Declination [deg] as "+DD MM SS.s…": the sign ('+' when the value is >= 0,
// else '-'), then as RaField without the 24 h wrap, rounding carried into
// arc minutes and degrees; one character more than RaField. A non-finite
// value gives blanks of the same width.
std::string DecField(double decDegrees, int decimals);

// A magnitude as the report lines carry it: "%4.1f", zero-filled. Four
// blanks for 0 (no magnitude), for a non-finite value and for a value that
// "%4.1f" cannot hold in four characters (99.95 and up, -9.95 and down).
std::string MpcMagnitudeField(double magnitude);

// A magnitude as the log record and the summary table print it: "%4.1f",
// zero-filled, 0 giving "00.0" (the log's way of saying none).
std::string LogMagnitudeField(double magnitude);

// The band of the MPC line: the first character of the FILTER value that
// lies in 'A'..'Z' or 'a'..'z' ("Rc" gives 'R'), else a blank.
char BandFromFilter(const std::string& filter);

// The observatory code as three columns: cut to three characters and padded
// with blanks on the right, so that every report line keeps its 80 columns.
std::string ObservatoryCodeField(const std::string& code);

// The observation date of a report line: the calendar date and the fraction
// of the day in units of 1e-5 day (0..99999).
struct MpcDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int fraction = 0; // 1e-5 day
};

// The middle of the exposure plus the clock correction: day + (hour +
// minute / 60 + second / 3600 + exposure / 200 / 3600 + timeCorrection /
// 3600) / 24, with the exposure in 1/100 s and the correction in seconds,
// rounded to 1e-5 day as "%8.5f" rounds it. A time past midnight (or before
// it, with a negative correction) is carried through the Gregorian calendar
// into the day, month and year. A date whose month is not 1..12 is not
// carried (the day then stands as computed). A non-finite time, or one
// beyond 1e7 days, leaves the date as given with a zero fraction.
MpcDate MidExposureDate(int year, int month, int day, int hour, int minute, double second, int exposure,
                        double timeCorrection);

// "YYYY MM DD.ddddd": year "%4d", month and day zero-filled, 16 characters
// (columns 16-31 of the MPC line).
std::string MpcDateField(const MpcDate& date);

} // namespace reduction
