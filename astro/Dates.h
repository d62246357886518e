#pragma once
// Calendar dates, Julian dates and sidereal time. Dates are day, month (1..12)
// and year (astronomical numbering) with the time of day in hours UT; MJD is
// the modified Julian date (days since 1858 November 17.0), JD = MJD +
// 2400000.5, and time arguments are Julian centuries since J2000:
// T = (MJD - 51544.5) / 36525. No conversion checks its arguments; the
// places where a date is typed check it with IsCalendarDate first.

namespace astro {

// Modified Julian date of a calendar date and time of day (hours UT). The
// Gregorian calendar applies when year * 10000 + month * 100 + day exceeds
// 15821004.1 on the date as passed in (so 1582 October 5..14 are converted by
// the Gregorian rule), the Julian calendar before.
double ModifiedJulianDate(int day, int month, int year, double hours);

// Days of month (1..12) in year, leap years by the Gregorian rule (every
// fourth year, but of the centuries only those divisible by 400), applied to
// every year as the report's dates are carried; 0 for a month outside 1..12.
int DaysInMonth(int month, int year);

// Whether day, month and year name a date of that calendar: month 1..12 and
// day 1..DaysInMonth (so not 31 April, nor 29 February 2023, nor day 0).
bool IsCalendarDate(int day, int month, int year);

// ModifiedJulianDate + 2400000.5.
double JulianDate(int day, int month, int year, double hours);

// The middle of an exposure as hours of its day: the start (hour, minute,
// second), half the exposure (in hundredths of a second) and the clock
// correction [s]. Not reduced modulo 24: past midnight it exceeds 24.
double MidExposureHours(int hour, int minute, double second, int exposure, double timeCorrection);

// Calendar date and hours UT of a modified Julian date (Meeus's calendar
// date from the Julian day): the Gregorian calendar from 1582 October 15 on,
// the Julian calendar before. Hours are (mjd - floor(mjd)) * 24, taken from
// the MJD itself so that they keep their digits. Defined for mjd above
// -2400001.
void CalendarFromMjd(double mjd, int& year, int& month, int& day, double& hours);

// x minus its integer part (truncated toward zero to a 32-bit integer), moved
// into [0, 1). Defined for arguments whose integer part fits 32 bits.
double FractionalPart(double x);

// Local mean sidereal time in hours, in [0, 24), for a date and time of day
// (hours UT, UT1 taken as UT) at an east longitude in hours.
double LocalSiderealTime(int day, int month, int year, double hours, double longitude);

// LocalSiderealTime for a Julian date.
double LocalSiderealTimeJd(double jd, double longitude);

} // namespace astro
