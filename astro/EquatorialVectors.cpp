#include "astro/EquatorialVectors.h"

#include <cmath>

namespace astro {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The precession matrix from T1 to T2, rows and columns 0..2.
void PrecessionMatrix(double T1, double T2, double p[3][3])
{
    const double t = T2 - T1;
    // Arc seconds. The T1 t^2 coefficient of zeta is 0.000345 in this theory's
    // form, not the 0.000344 of other statements of it.
    const double zeta = t * (2306.2181 + 1.39656 * T1 - 0.000139 * T1 * T1
                             + t * (0.30188 - 0.000345 * T1 + 0.017998 * t));
    const double zz = zeta + t * t * (0.7928 + 0.000411 * T1 + 0.000205 * t);
    const double theta = t * (2004.3109 - T1 * (0.8533 + 0.000217 * T1)
                              - t * (0.42665 + 0.000217 * T1 + 0.041833 * t));
    const double toRadians = kPi / 180.0;
    const double zetaR = zeta / 3600.0 * toRadians;
    const double zR = zz / 3600.0 * toRadians;
    const double thetaR = theta / 3600.0 * toRadians;
    const double cz = std::cos(zR), sz = std::sin(zR);
    const double ct = std::cos(thetaR), st = std::sin(thetaR);
    const double cZ = std::cos(zetaR), sZ = std::sin(zetaR);
    p[0][0] = cz * ct * cZ - sz * sZ;
    p[0][1] = -cz * ct * sZ - sz * cZ;
    p[0][2] = -cz * st;
    p[1][0] = sz * ct * cZ + cz * sZ;
    p[1][1] = -sz * ct * sZ + cz * cZ;
    p[1][2] = -sz * st;
    p[2][0] = st * cZ;
    p[2][1] = -st * sZ;
    p[2][2] = ct;
}

} // namespace

void EclipticToEquatorialInPlace(double& /*x*/, double& y, double& z, double T)
{
    const double e = (23.43929111 - ((46.815 + (0.00059 - 0.001813 * T) * T) * T) / 3600.0)
        * 0.017453292519943295;
    const double ce = std::cos(e), se = std::sin(e);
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
    double a = std::atan(y / x);
    if (x < 0.0)
        a += kPi;
    if (a < 0.0)
        a += 2.0 * kPi;
    raOut = a;
}

void PrecessionMatrixRecord(double T1, double T2, MatrixRecord& record)
{
    double p[3][3];
    PrecessionMatrix(T1, T2, p);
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
