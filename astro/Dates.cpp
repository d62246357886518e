/*
 * Converts between calendar dates, Julian dates and local sidereal time, without shared state.
 * ModifiedJulianDate is the base: JulianDate shifts its result, and LocalSiderealTime feeds it to
 * the same formula that LocalSiderealTimeJd uses. CalendarFromMjd goes the other way, but 1582
 * October 5 to 14 do not come back unchanged: October 5 returns as September 25 of the Julian
 * calendar.
 */
#include "astro/Dates.h"

#include "platform/CRuntime.h"

#include <cmath>
#include <cstdint>

namespace astro {

double ModifiedJulianDate(int day, int month, int year, double hours)
{
    // The calendar is chosen on the date as passed in, before January and
    // February are moved to the end of the previous year.
    const double key = static_cast<double>(year) * 10000.0 + month * 100.0 + day;
    std::int64_t y = year;
    std::int64_t m = month;
    if (m == 1 || m == 2) {
        m += 12;
        y -= 1;
    }
    // Integer divisions truncate toward zero, also for negative years.
    std::int64_t b;
    // b counts the leap days. The two branches join without a gap: 1582 October 4 has b = 393 and
    // gives MJD -100841, October 15 has b = 383 and gives -100840.
    if (key > 15821004.1)
        b = y / 400 - y / 100 + y / 4;
    else
        b = (y + 4716) / 4 - 1181;
    // The truncated product adds up the month lengths from March on: 122 for March and 153 for
    // April, 31 days apart. The extra 0.0001 keeps 30.6 * 5 from falling just below 153.
    const std::int64_t days = (y * 365 - 679004) + b
        + static_cast<std::int64_t>(platform::TruncToInt(30.6001 * static_cast<double>(m + 1))) + day;
    return static_cast<double>(days) + hours / 24.0;
}

int DaysInMonth(int month, int year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsCalendarDate(int day, int month, int year)
{
    // A month outside 1..12 has 0 days, so no day passes.
    return day >= 1 && day <= DaysInMonth(month, year);
}

double JulianDate(int day, int month, int year, double hours)
{
    return ModifiedJulianDate(day, month, year, hours) + 2400000.5;
}

double MidExposureHours(int hour, int minute, double second, int exposure, double timeCorrection)
{
    return hour + minute / 60.0 + second / 3600.0 + exposure / 200.0 / 3600.0 + timeCorrection / 3600.0;
}

void CalendarFromMjd(double mjd, int& year, int& month, int& day, double& hours)
{
    const double z = std::trunc(mjd + 2400001.0);
    double b = z + 1524.0;
    if (z > 2299160.0) {
        const double alpha = std::trunc((z - 1867216.25) / 36524.25);
        b = z + alpha - std::trunc(alpha / 4.0) + 1525.0;
    }
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = 365.0 * c + std::trunc(c / 4.0);
    const double e = std::trunc((b - d) / 30.6001);
    day = static_cast<int>(b - d - std::trunc(30.6001 * e));
    // e runs from 4 for March to 15 for February, so 14 and 15 are months 1 and 2 and belong to
    // the next year.
    month = static_cast<int>(e < 14.0 ? e - 1.0 : e - 13.0);
    year = static_cast<int>(month > 2 ? c - 4716.0 : c - 4715.0);
    hours = (mjd - std::floor(mjd)) * 24.0;
}

double FractionalPart(double x)
{
    // Truncation leaves a negative fraction for negative x, hence the shift: -1.25 gives -0.25,
    // then 0.75.
    double f = x - platform::TruncToInt(x);
    if (f < 0.0)
        f = f + 1.0;
    return f;
}

namespace {

double SiderealTimeOfMjd(double mjd, double longitude)
{
    const double m0 = platform::TruncToInt(mjd);
    const double ut = (mjd - m0) * 24.0;
    const double t0 = (m0 - 51544.5) / 36525.0;
    const double gmst = (1.0027379093 * ut + 6.697374558)
        + ((8640184.812866 + (0.093104 - 0.0000062 * t0) * t0) * t0) / 3600.0;
    // Reduced as a fraction of a day: 30 h is 1.25, leaves 0.25 and gives 6 h.
    return 24.0 * FractionalPart((gmst + longitude) / 24.0);
}

} // namespace

double LocalSiderealTime(int day, int month, int year, double hours, double longitude)
{
    return SiderealTimeOfMjd(ModifiedJulianDate(day, month, year, hours), longitude);
}

double LocalSiderealTimeJd(double jd, double longitude)
{
    return SiderealTimeOfMjd(jd - 2400000.5, longitude);
}

} // namespace astro
