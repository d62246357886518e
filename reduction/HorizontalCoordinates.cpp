// Rotations between the equatorial system of date (hour angle, declination)
// and the horizontal system (azimuth from the south through the west, zenith
// distance) of a site.
//
// The angles are taken with atan2 from both of their components rather than
// with acos or asin of one: near the meridian, the zenith and the poles the
// cosine is within rounding of 1, where acos loses half of its digits (up to
// 0.004" here) and rounding past 1 would give NaN. The quadrant rule is the
// same: the azimuth (hour angle) lies in 0..180 when sin H cos d (sin A sin z)
// is >= 0, else in 180..360.
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"

#include <cmath>

namespace reduction {

namespace {

// atan2 in degrees, raised into 0..360; -0 is taken as 0.
double Direction(double s, double c)
{
    const double a = std::atan2(s, c) * 180.0 / astro::pi;
    return a < 0.0 ? a + 360.0 : a + 0.0;
}

} // namespace

void CPlateSolver::EquatorialToHorizontal(double hourAngle, double dec, double latitude,
                                          double& azimuth, double& zenithDistance)
{
    const double cH = CosDeg(hourAngle), sH = SinDeg(hourAngle);
    const double cd = CosDeg(dec), sd = SinDeg(dec);
    const double cf = CosDeg(latitude), sf = SinDeg(latitude);
    const double west = sH * cd;                 // sin z sin A
    const double south = cH * sf * cd - cf * sd; // sin z cos A
    const double up = cH * cf * cd + sf * sd;    // cos z
    zenithDistance = std::atan2(std::sqrt(west * west + south * south), up) * 180.0 / astro::pi;
    // At the zenith (and the nadir) both components vanish: azimuth 0.
    azimuth = Direction(west, south);
}

void CPlateSolver::HorizontalToEquatorial(double azimuth, double zenithDistance, double latitude,
                                          double& hourAngle, double& dec)
{
    const double cA = CosDeg(azimuth), sA = SinDeg(azimuth);
    const double cz = CosDeg(zenithDistance), sz = SinDeg(zenithDistance);
    const double cf = CosDeg(latitude), sf = SinDeg(latitude);
    const double west = sA * sz;                 // cos d sin H
    const double meridian = cA * sf * sz + cf * cz; // cos d cos H
    const double north = sf * cz - cA * cf * sz; // sin d
    dec = std::atan2(north, std::sqrt(west * west + meridian * meridian)) * 180.0 / astro::pi;
    // At a celestial pole both components vanish: hour angle 0.
    hourAngle = Direction(west, meridian);
}

} // namespace reduction
