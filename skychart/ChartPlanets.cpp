/*
 * Turns a body number and a modified Julian date into J2000 equatorial angles, by way of a
 * geocentric ecliptic vector set back by its light time.
 */
#include "astro/Matrix3.h"
#include "astro/Precession.h"
#include "astro/SunPlanets.h"
#include "skychart/ConstellationChart.h"

void CConstellationChart::GetPlanetRaDec(double mjd, int body, double& ra, double& dec)
{
    const double T = (mjd - 51544.5) / 36525.0;
    const unsigned b = static_cast<unsigned>(body);
    astro::Vector3 v = astro::PlanetPosition(b, T) + astro::SunPosition(T);
    // Light time: the planet where it was when its light left.
    const double tau = v.Spherical(2) / 173.14;
    v = v - tau * astro::UnperturbedPlanetVelocity(b, T);
    // Precession works on ecliptic axes, so it must come before the turn to the equator.
    const astro::Vector3 e = astro::EclipticToEquatorialMatrix(0.0) * (astro::PrecessionMatrixEcliptic(T, 0.0) * v);
    ra = e.Spherical(0);
    dec = e.Spherical(1);
}
