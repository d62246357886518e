#include "astro/AstroConstants.h"
#include "astro/Precession.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace astro;

namespace {

constexpr double kMas = 1e-3 / Arcs; // one milliarcsecond in radians

double JulianDateOf(double T) { return 2451545.0 + T * 36525.0; }

// Largest element difference between a matrix and an ERFA matrix.
double MaxDifference(const Matrix3& m, const double r[3][3])
{
    double worst = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            worst = std::fmax(worst, std::fabs(m(i, j) - r[i][j]));
    return worst;
}

// ERFA's IAU 1976 precession matrix between two epochs.
void ErfaPrecession(double T1, double T2, double r[3][3])
{
    double zeta, z, theta;
    eraPrec76(JulianDateOf(T1), 0.0, JulianDateOf(T2), 0.0, &zeta, &z, &theta);
    eraIr(r);
    eraRz(-zeta, r);
    eraRy(theta, r);
    eraRz(-z, r);
}

const double kEpochs[] = {-2.0, -1.5, -0.73, -0.1, 0.0, 0.2, 0.5, 1.0, 1.37, 2.0};

} // namespace

TEST(Precession, EquatorialMatrixAgreesWithErfa)
{
    for (double T : kEpochs) {
        double r[3][3];
        eraPmat76(JulianDateOf(T), 0.0, r);
        EXPECT_LT(MaxDifference(PrecessionMatrixEquatorial(0.0, T), r), 0.3 * kMas) << "J2000 to T " << T;
    }
    for (double T1 : kEpochs)
        for (double T2 : {-1.0, -0.5, 0.0, 0.24, 1.1}) {
            double r[3][3];
            ErfaPrecession(T1, T2, r);
            EXPECT_LT(MaxDifference(PrecessionMatrixEquatorial(T1, T2), r), 0.3 * kMas) << T1 << " to " << T2;
        }
}

TEST(Precession, EclipticMatrixAgreesWithErfaThroughTheEquator)
{
    // Ecliptic of T1 -> equator of T1 -> precessed equator of T2 -> ecliptic of T2.
    // The ecliptic angles and the equatorial angles with the obliquity are two
    // fits of one theory: within 0.3 mas over two centuries, 0.6 mas over four.
    for (double T1 : kEpochs)
        for (double T2 : {-2.0, -0.5, 0.0, 0.24, 1.1, 2.0}) {
            double p[3][3], r[3][3];
            ErfaPrecession(T1, T2, p);
            eraIr(r);
            eraRx(-eraObl80(JulianDateOf(T1), 0.0), r);
            eraRxr(p, r, r);
            eraRx(eraObl80(JulianDateOf(T2), 0.0), r);
            const double tol = std::fabs(T2 - T1) <= 2.0 ? 0.3 * kMas : 0.6 * kMas;
            EXPECT_LT(MaxDifference(PrecessionMatrixEcliptic(T1, T2), r), tol) << T1 << " to " << T2;
        }
}

TEST(Precession, SameEpochGivesTheUnitMatrix)
{
    for (double T : kEpochs) {
        const Matrix3 ecl = PrecessionMatrixEcliptic(T, T), equ = PrecessionMatrixEquatorial(T, T);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(ecl(i, j), i == j ? 1.0 : 0.0, 1e-15) << "ecliptic at " << T;
                EXPECT_NEAR(equ(i, j), i == j ? 1.0 : 0.0, 1e-15) << "equatorial at " << T;
            }
    }
}

TEST(Precession, NutationAnglesAgreeWithTheFullSeries)
{
    // The matrix is RotationX(-eps - deps) x RotationZ(-dpsi) x RotationX(eps);
    // its first row and first column give back dpsi and eps + deps.
    double worstPsi = 0, worstEps = 0;
    for (int k = 0; k <= 400; ++k) {
        const double T = -2.0 + k * 0.01;
        const Matrix3 n = NutationMatrix(T);
        const double eps = 0.4090928 - 2.2696e-4 * T;
        const double dpsi = std::atan2(-(n(0, 1) * std::cos(eps) + n(0, 2) * std::sin(eps)), n(0, 0));
        const double deps = std::atan(n(2, 0) / n(1, 0)) - eps;
        double psiRef, epsRef;
        eraNut80(JulianDateOf(T), 0.0, &psiRef, &epsRef);
        worstPsi = std::fmax(worstPsi, std::fabs(dpsi - psiRef) * Arcs);
        worstEps = std::fmax(worstEps, std::fabs(deps - epsRef) * Arcs);
        EXPECT_LT(std::fabs(dpsi - psiRef) * Arcs, 0.5) << "dpsi at T " << T;
        EXPECT_LT(std::fabs(deps - epsRef) * Arcs, 0.2) << "deps at T " << T;
    }
    RecordProperty("worst_dpsi_arcsec", std::to_string(worstPsi));
    RecordProperty("worst_deps_arcsec", std::to_string(worstEps));
    // The five terms carry the nutation: without them the errors would be 17" and 9".
    EXPECT_GT(worstPsi, 0.0);
}

TEST(Precession, ObliquityOfTheEclipticMatrices)
{
    for (double T : kEpochs) {
        const Matrix3 m = EquatorialToEclipticMatrix(T);
        const double eps = std::atan2(m(1, 2), m(1, 1));
        EXPECT_NEAR(eps, eraObl80(JulianDateOf(T), 0.0), 1e-5 / Arcs) << "T " << T;
        EXPECT_EQ(m(0, 0), 1.0);
        const Matrix3 back = EclipticToEquatorialMatrix(T);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(back(i, j), m(j, i));
    }
    // The ecliptic pole lies at RA 18h, Dec 90 - eps in equatorial coordinates.
    const Vector3 pole = EclipticToEquatorialMatrix(0.0) * Vector3(0, 0, 1);
    EXPECT_NEAR(pole.Spherical(0), 1.5 * pi, 1e-15);
    EXPECT_NEAR(pole.Spherical(1), pi / 2 - eraObl80(2451545.0, 0.0), 1e-5 / Arcs);
}
