#include "astro/Angles.h"

#include "platform/CRuntime.h"

#include <cmath>

namespace astro {

namespace {

// Negation as the original two's-complement hardware did it: INT_MIN (what a
// NaN or an out-of-range value truncates to) stays INT_MIN instead of
// overflowing.
int Negate(int value)
{
    return static_cast<int>(0u - static_cast<unsigned>(value));
}

} // namespace

void SplitDegrees(double value, int& degrees, int& minutes, double& seconds)
{
    const double a = std::fabs(value);
    degrees = platform::TruncToInt(a);
    const double d = degrees;
    minutes = platform::TruncToInt(a * 60.0 - d * 60.0);
    seconds = a * 3600.0 - d * 3600.0 - static_cast<double>(minutes) * 60.0;
    if (value < 0.0)
        degrees = Negate(degrees);
    // Cut, not rounded: reports print what this leaves.
    seconds = platform::TruncToInt((seconds + 0.00000001) * 1000000.0) / 1000000.0;
}

double WrapHours(double hours)
{
    double h = std::fmod(hours, 24.0);
    if (h < 0.0)
        h += 24.0;
    return h >= 24.0 ? 0.0 : h;
}

double HourDifference(double hours)
{
    const double h = WrapHours(hours);
    return h > 12.0 ? h - 24.0 : h;
}

std::string SignedDegreesText(double value, int degrees, int width)
{
    if (value < 0.0 && degrees == 0)
        return platform::Format("%*s", width, "-0");
    return platform::Format("%*d", width, degrees);
}

RoundedSexagesimal RoundSexagesimal(double value, int decimals, int wrap)
{
    RoundedSexagesimal r;
    decimals = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    r.negative = value < 0.0;
    const double magnitude = std::fabs(value);
    // Beyond 1e9 units, or beyond what 64-bit units of the precision hold
    // (from 2.5e6 units at 9 decimals), the units would wrap.
    if (!(magnitude <= 1e9) || !(magnitude * 3600.0 * static_cast<double>(scale) <= 9e18))
        return r;
    // One rounding of the whole value in integer units: rounding the
    // seconds alone would leave 59.9996 s to print as "60.000".
    long long units = std::llround(magnitude * 3600.0 * static_cast<double>(scale));
    if (wrap > 0)
        units %= wrap * 3600LL * scale;
    const long long perWhole = 3600LL * scale;
    r.whole = units / perWhole;
    units -= r.whole * perWhole;
    r.minutes = static_cast<int>(units / (60 * scale));
    r.secondUnits = units - r.minutes * 60LL * scale;
    r.wholeSeconds = static_cast<int>(r.secondUnits / scale);
    r.fraction = r.secondUnits - r.wholeSeconds * scale;
    r.seconds = static_cast<double>(r.secondUnits) / static_cast<double>(scale);
    return r;
}

std::string FormatRaDec(double ra, double dec)
{
    double hours = std::fmod(ra, 24.0);
    if (hours < 0.0)
        hours += 24.0;
    const RoundedSexagesimal r = RoundSexagesimal(hours, 3, 24);
    const RoundedSexagesimal d = RoundSexagesimal(dec, 3);
    std::string text = platform::Format("%02lld %02d %06.3f", r.whole, r.minutes, r.seconds);
    text += dec >= 0.0 ? "  +" : "  -";
    text += platform::Format("%02lld %02d %06.3f", d.whole, d.minutes, d.seconds);
    return text;
}

} // namespace astro
