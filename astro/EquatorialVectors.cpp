/*
 * Rotates equatorial vectors in place, with the precession matrix taken from
 * PrecessionMatrixEquatorial. PrecessVectorInPlace builds the matrix on each call, and
 * PrecessRaDec wraps it for angles. For many vectors between the same two epochs,
 * PrecessionMatrixRecord is called once and ApplyMatrixRecordInPlace then reuses the filled
 * record.
 */
#include "astro/EquatorialVectors.h"

#include "astro/AstroConstants.h"
#include "astro/Precession.h"

#include <cmath>

namespace astro {

namespace {

// The precession matrix from T1 to T2, rows and columns 0..2.
void PrecessionMatrix(double T1, double T2, double p[3][3])
{
    const Matrix3 m = PrecessionMatrixEquatorial(T1, T2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p[i][j] = m(i, j);
}

} // namespace

void EclipticToEquatorialInPlace(double& /*x*/, double& y, double& z, double T)
{
    const double e = (23.43929111 - ((46.815 + (0.00059 - 0.001813 * T) * T) * T) / 3600.0)
        * Rad;
    const double ce = std::cos(e), se = std::sin(e);
    // Both new components need the old y and z, so neither is stored before both are computed. x
    // lies along the rotation axis and stays as it is.
    const double y2 = y * ce - z * se;
    const double z2 = y * se + z * ce;
    y = y2;
    z = z2;
}

void PrecessVectorInPlace(double T1, double T2, double& x, double& y, double& z)
{
    double p[3][3];
    PrecessionMatrix(T1, T2, p);
    const double x2 = p[0][0] * x + p[0][1] * y + p[0][2] * z;
    const double y2 = p[1][0] * x + p[1][1] * y + p[1][2] * z;
    const double z2 = p[2][0] * x + p[2][1] * y + p[2][2] * z;
    x = x2;
    y = y2;
    z = z2;
}

void PrecessRaDec(double T1, double T2, double ra, double dec, double& raOut, double& decOut)
{
    double x = std::cos(dec) * std::cos(ra);
    double y = std::cos(dec) * std::sin(ra);
    double z = std::sin(dec);
    PrecessVectorInPlace(T1, T2, x, y, z);
    decOut = std::asin(z);
    // atan alone covers only half the circle, so the sign of x picks the other half: x = y = -0.5
    // gives pi/4, then 5 pi/4. With x = 0.5 and y = -0.5 the -pi/4 becomes 7 pi/4.
    double a = std::atan(y / x);
    if (x < 0.0)
        a += pi;
    if (a < 0.0)
        a += 2.0 * pi;
    raOut = a;
}

void PrecessionMatrixRecord(double T1, double T2, MatrixRecord& record)
{
    double p[3][3];
    PrecessionMatrix(T1, T2, p);
    // Indices move up by one; row 0 and column 0 keep whatever they held.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            record[i + 1][j + 1] = p[i][j];
}

void ApplyMatrixRecordInPlace(const MatrixRecord& record, double& x, double& y, double& z)
{
    const double x2 = record[1][1] * x + record[1][2] * y + record[1][3] * z;
    const double y2 = record[2][1] * x + record[2][2] * y + record[2][3] * z;
    const double z2 = record[3][1] * x + record[3][2] * y + record[3][3] * z;
    x = x2;
    y = y2;
    z = z2;
}

} // namespace astro
