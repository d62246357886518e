/*
 * Converts directions between sky coordinate systems and places a site on the Earth ellipsoid. The
 * horizontal pair makes a unit vector from two angles, turns it about the y axis and reads the new
 * angles back; the second function uses the opposite angle and so undoes the first. The
 * tangent-plane functions work on the angles directly: one pair holds the formulas, the other
 * calls it with the east-west axis reversed.
 */
#include "astro/Transforms.h"

#include "astro/AstroConstants.h"
#include "astro/Matrix3.h"

#include <cmath>
#include <limits>

namespace astro {

void EquatorialToHorizontal(double dec, double tau, double phi, double& h, double& Az)
{
    // At the pole, phi = pi / 2, the angle is 0, so h = dec and Az = tau.
    const Vector3 horizontal = RotationY(pi / 2.0 - phi) * Vector3(SphericalCoords(tau, dec, 1.0));
    Az = horizontal.Spherical(0);
    h = horizontal.Spherical(1);
}

void HorizontalToEquatorial(double h, double Az, double phi, double& dec, double& tau)
{
    const Vector3 equatorial = RotationY(-(pi / 2.0 - phi)) * Vector3(SphericalCoords(Az, h, 1.0));
    tau = equatorial.Spherical(0);
    dec = equatorial.Spherical(1);
}

Vector3 GeocentricSiteVector(double lambda, double phi)
{
    const double f = 1.0 / 298.257;
    const double e2 = (2.0 - f) * f;
    const double R = 6378.137;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    const double N = R / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    // 1 - e2 equals (1 - f)^2, so at the pole z is R (1 - f), about 6356.752 km.
    return Vector3(N * cosPhi * std::cos(lambda), N * cosPhi * std::sin(lambda), (1.0 - e2) * N * sinPhi);
}

void TangentPlaneToSky(double ra0, double dec0, double xi, double eta, double& ra, double& dec)
{
    const double sinDec0 = std::sin(dec0), cosDec0 = std::cos(dec0);
    // cos(dec) cos(dra) up to a positive factor: negative beyond 90 degrees of
    // RA, where the one-argument arc tangent would land 180 degrees off.
    const double denominator = cosDec0 - eta * sinDec0;
    // With dec0 = 80 degrees, xi = 0 and eta = 0.5 the denominator is about -0.319: ra moves by pi
    // and dec is about 73.4 degrees, beyond the pole.
    ra = ra0 + std::atan2(xi, denominator);
    dec = std::atan2(sinDec0 + eta * cosDec0, std::hypot(xi, denominator));
}

void TangentPlaneToEquatorial(double RA0, double Dec0, double X, double Y, double& RA, double& Dec)
{
    TangentPlaneToSky(RA0, Dec0, -X, Y, RA, Dec);
}

bool SkyToTangentPlane(double ra0, double dec0, double ra, double dec, double& xi, double& eta)
{
    const double dra = ra - ra0;
    const double sinDec0 = std::sin(dec0), cosDec0 = std::cos(dec0);
    const double sinDec = std::sin(dec), cosDec = std::cos(dec);
    const double cosDra = std::cos(dra);
    // cos of the distance from the tangent point.
    const double q = cosDra * cosDec * cosDec0 + sinDec * sinDec0;
    // Written as a negation so that a q that is not a number is refused too; q <= 0 would let it
    // pass.
    if (!(q > 0)) {
        xi = eta = std::numeric_limits<double>::quiet_NaN();
        return false;
    }
    xi = std::sin(dra) * cosDec / q;
    eta = (cosDec0 * sinDec - cosDra * sinDec0 * cosDec) / q;
    return true;
}

void EquatorialToTangentPlane(double RA0, double Dec0, double RA, double Dec, double& X, double& Y)
{
    double xi = 0, eta = 0;
    // The result can be ignored because a refused point leaves NaN in xi and eta, which carries
    // into X and Y.
    SkyToTangentPlane(RA0, Dec0, RA, Dec, xi, eta);
    X = -xi;
    Y = eta;
}

} // namespace astro
