/*
 * Turns numbers into the fixed-width columns of report and log lines. Right ascension and
 * declination share one sexagesimal formatter that takes a non-negative value, so one is brought
 * into 0..24 h and the other loses its sign first. The observation date is split into whole days
 * and a five-digit fraction, and passes through a count of days since 1970 only when the day has
 * changed.
 */
#include "reduction/ReportFields.h"

#include "astro/Angles.h"
#include "astro/Dates.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reduction {

namespace {

// "WW MM SS.sss" of a non-negative value rounded to `decimals` decimals of
// its sixtieths of sixtieths, the carry taken up (RoundSexagesimal).
std::string Sexagesimal(double value, int decimals, bool wrap24)
{
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(value, decimals, wrap24 ? 24 : 0);
    std::string text = platform::Format("%02lld %02d %02d", r.whole, r.minutes, r.wholeSeconds);
    // The fraction is a whole number of last-place units, so it is padded to its full length: 50
    // with three decimals gives ".050".
    if (decimals > 0)
        text += platform::Format(".%0*lld", decimals, r.fraction);
    return text;
}

// Width of "WW MM SS.s…".
std::size_t SexagesimalWidth(int decimals)
{
    return 8 + (decimals > 0 ? decimals + 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year.
    y -= m <= 2;
    // Integer division cuts toward zero; the shift by 399 makes it round down, so year -1 falls in
    // era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the year counted from 1 March as 0: 1 April gives (153 + 2) / 5 = 31.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this
    // gives 145999 / 365 = 399 and not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

} // namespace

std::string ZeroFilled(std::string field)
{
    for (char& c : field)
        if (c == ' ')
            c = '0';
    return field;
}

std::string RaField(double raHours, int decimals)
{
    decimals = std::clamp(decimals, 0, 9);
    if (!std::isfinite(raHours))
        return std::string(SexagesimalWidth(decimals), ' ');
    double ra = std::fmod(raHours, 24.0);
    // fmod keeps the sign of its argument: -1 h stays -1 and becomes 23 h here.
    if (ra < 0)
        ra += 24.0;
    return Sexagesimal(ra, decimals, true);
}

std::string DecField(double decDegrees, int decimals)
{
    decimals = std::clamp(decimals, 0, 9);
    if (!std::isfinite(decDegrees))
        return std::string(SexagesimalWidth(decimals) + 1, ' ');
    // The sign comes from the value itself, so -0.5 degrees keeps its minus although its degrees
    // print as 00.
    return (decDegrees >= 0 ? "+" : "-") + Sexagesimal(std::fabs(decDegrees), decimals, false);
}

std::string MpcMagnitudeField(double magnitude)
{
    if (magnitude == 0 || !std::isfinite(magnitude))
        return "    ";
    // The width is judged on the rounded text: 99.96 prints as "100.0", five characters, and
    // becomes blanks.
    const std::string text = platform::Format("%4.1f", magnitude);
    return text.size() > 4 ? std::string("    ") : ZeroFilled(text);
}

std::string LogMagnitudeField(double magnitude)
{
    return ZeroFilled(platform::Format("%4.1f", magnitude));
}

char BandFromFilter(const std::string& filter)
{
    for (char c : filter)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return c;
    return ' ';
}

std::string ObservatoryCodeField(const std::string& code)
{
    std::string field = code.substr(0, 3);
    field.resize(3, ' ');
    return field;
}

MpcDate MidExposureDate(int year, int month, int day, int hour, int minute, double second, int exposure,
                        double timeCorrection)
{
    const double fraction = astro::MidExposureHours(hour, minute, second, exposure, timeCorrection) / 24.0;
    const double value = day + fraction;
    MpcDate date{year, month, day, 0};
    // The negated test also catches NaN, and it keeps the conversion to an integer below in range.
    if (!(std::fabs(value) < 1e7))
        return date;
    // The day's part is split off exactly, so printing it rounds as "%8.5f"
    // would have rounded the whole value.
    const double whole = std::floor(value);
    const std::string digits = platform::Format("%.5f", value - whole);
    std::int64_t days = static_cast<std::int64_t>(whole);
    // A fraction from about 0.999995 up prints as "1.00000" and counts as the next day with
    // fraction 0.
    if (digits[0] == '1') {
        ++days;
        date.fraction = 0;
    } else {
        // Skips "0." and reads the five digits: "0.02345" gives 2345.
        date.fraction = platform::CrtAtoi(digits.c_str() + 2);
    }
    if (days == day)
        return date;
    if (month < 1 || month > 12) {
        date.day = static_cast<int>(days);
        return date;
    }
    // The days past (or before) the given day go through the calendar, so a
    // mid-exposure after midnight lands on the next date, not on day 32.
    const std::int64_t base = DaysFromCivil(year, month, 1) + (days - 1);
    CivilFromDays(base, date.year, date.month, date.day);
    return date;
}

std::string MpcDateField(const MpcDate& date)
{
    return platform::Format("%4d %02d %02d.%05d", date.year, date.month, date.day, date.fraction);
}

} // namespace reduction
