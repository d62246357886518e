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
    const double dT = T2 - T1;
    const double zeta = ((2306.2181 + (1.39656 - 0.000139 * T1) * T1) +
                         ((0.30188 - 0.000344 * T1) + 0.017998 * dT) * dT) * dT / Arcs;
    const double z = zeta + ((0.79280 + 0.000411 * T1) + 0.000205 * dT) * dT * dT / Arcs;
    const double theta = ((2004.3109 - (0.85330 + 0.000217 * T1) * T1) -
                          ((0.42665 + 0.000217 * T1) + 0.041833 * dT) * dT) * dT / Arcs;
    return RotationZ(-z) * RotationY(theta) * RotationZ(-zeta);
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
