#include "astro/Precession.h"

#include "astro/AstroConstants.h"
#include "astro/Numerics.h"

#include <cmath>

namespace astro {

Matrix3 PrecessionMatrixEcliptic(double T1, double T2)
{
    const double dT = T2 - T1;
    const double Pi = 174.876383889 * Rad +
                      (((3289.4789 + 0.60622 * T1) * T1) + ((-869.8089 - 0.50491 * T1) + 0.03536 * dT) * dT) / Arcs;
    const double pi_A = ((47.0029 - (0.06603 - 0.000598 * T1) * T1) +
                         ((-0.03302 + 0.000598 * T1) + 0.00006 * dT) * dT) * dT / Arcs;
    const double p_A = ((5029.0966 + (2.22226 - 0.000042 * T1) * T1) +
                        ((1.11113 - 0.000042 * T1) - 0.000006 * dT) * dT) * dT / Arcs;
    return RotationZ(-(Pi + p_A)) * RotationX(pi_A) * RotationZ(Pi);
}

Matrix3 PrecessionMatrixEquatorial(double T1, double T2)
{
    const double t = T2 - T1;
    // Arc seconds. The T1 t^2 coefficient of zeta is 0.000345 in this theory's
    // form, not the 0.000344 of other statements of it.
    const double zeta = t * (2306.2181 + 1.39656 * T1 - 0.000139 * T1 * T1
                             + t * (0.30188 - 0.000345 * T1 + 0.017998 * t));
    const double zz = zeta + t * t * (0.7928 + 0.000411 * T1 + 0.000205 * t);
    const double theta = t * (2004.3109 - T1 * (0.8533 + 0.000217 * T1)
                              - t * (0.42665 + 0.000217 * T1 + 0.041833 * t));
    // The elements of RotationZ(-z) x RotationY(theta) x RotationZ(-zeta)
    // written out: the ephemerides and the plate reduction were fitted with
    // these roundings.
    const double zetaR = zeta / 3600.0 * Rad;
    const double zR = zz / 3600.0 * Rad;
    const double thetaR = theta / 3600.0 * Rad;
    const double cz = std::cos(zR), sz = std::sin(zR);
    const double ct = std::cos(thetaR), st = std::sin(thetaR);
    const double cZ = std::cos(zetaR), sZ = std::sin(zetaR);
    Matrix3 p;
    p(0, 0) = cz * ct * cZ - sz * sZ;
    p(0, 1) = -cz * ct * sZ - sz * cZ;
    p(0, 2) = -cz * st;
    p(1, 0) = sz * ct * cZ + cz * sZ;
    p(1, 1) = -sz * ct * sZ + cz * cZ;
    p(1, 2) = -sz * st;
    p(2, 0) = st * cZ;
    p(2, 1) = -st * sZ;
    p(2, 2) = ct;
    return p;
}

Matrix3 NutationMatrix(double T)
{
    const double ls = pi2 * FloorFraction(0.993133 + 99.997306 * T);  // mean anomaly of the Sun
    const double D = pi2 * FloorFraction(0.827362 + 1236.853087 * T); // elongation of the Moon
    const double F = pi2 * FloorFraction(0.259089 + 1342.227826 * T); // Moon's argument of latitude
    const double N = pi2 * FloorFraction(0.347346 - 5.372447 * T);    // longitude of the Moon's node
    const double dpsi = (-17.200 * std::sin(N) - 1.319 * std::sin(2 * (F - D + N)) - 0.227 * std::sin(2 * (F + N)) +
                         0.206 * std::sin(2 * N) + 0.143 * std::sin(ls)) /
                        Arcs;
    const double deps = (+9.203 * std::cos(N) + 0.574 * std::cos(2 * (F - D + N)) + 0.098 * std::cos(2 * (F + N)) -
                         0.090 * std::cos(2 * N)) /
                        Arcs;
    const double eps = 0.4090928 - 2.2696e-4 * T;
    return RotationX(-eps - deps) * RotationZ(-dpsi) * RotationX(eps);
}

Matrix3 EquatorialToEclipticMatrix(double T)
{
    const double eps = (23.43929111 - (46.8150 + (0.00059 - 0.001813 * T) * T) * T / 3600.0) * Rad;
    return RotationX(eps);
}

Matrix3 EclipticToEquatorialMatrix(double T) { return Transpose(EquatorialToEclipticMatrix(T)); }

} // namespace astro
