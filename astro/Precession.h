#pragma once
// Precession, nutation and the turn between ecliptic and equator as rotation
// matrices (IAU 1976 precession, a five-term nutation series). T, T1 and T2
// are Julian centuries since J2000; the matrices turn coordinates, applied as
// matrix * vector.
#include "astro/Matrix3.h"

namespace astro {

// Turns ecliptic coordinates of the equinox of T1 into those of T2.
Matrix3 PrecessionMatrixEcliptic(double T1, double T2);

// Turns equatorial coordinates of the equinox of T1 into those of T2:
// RotationZ(-z) x RotationY(theta) x RotationZ(-zeta), with the angles of the
// IAU 1976 theory (the T1 t^2 term of zeta 0.000345"). The one precession of
// the program: the ephemerides (PrecessVectorInPlace) and the plate
// reduction (CPlateSolver::PrecessionMatrix) apply this matrix.
Matrix3 PrecessionMatrixEquatorial(double T1, double T2);

// From mean to true equatorial coordinates of date; the nutation in longitude
// and obliquity come from the five largest terms (about 0.5" and 0.2" from the
// full 1980 series).
Matrix3 NutationMatrix(double T);

// RotationX of the mean obliquity of T: from equatorial to ecliptic
// coordinates of the same equinox.
Matrix3 EquatorialToEclipticMatrix(double T);

// The transpose of EquatorialToEclipticMatrix(T).
Matrix3 EclipticToEquatorialMatrix(double T);

} // namespace astro
