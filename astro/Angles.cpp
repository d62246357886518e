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

std::string FormatRaDec(double ra, double dec)
{
    int h, m;
    double s;
    SplitDegrees(ra, h, m, s);
    std::string text = platform::Format("%02d %02d %06.3f", h, m, s);
    int d, am;
    double as;
    SplitDegrees(dec, d, am, as);
    text += dec >= 0.0 ? "  +" : "  -";
    text += platform::Format("%02d %02d %06.3f", d < 0 ? Negate(d) : d, am, as);
    return text;
}

} // namespace astro
