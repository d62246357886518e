// Sun and planet positions against DE405 (a committed table), the full
// VSOP87 series of libnova, and ERFA's low-precision Sun and planets.
#include "astro/SunPlanets.h"

#include <gtest/gtest.h>

#include <erfa.h>
#include <libnova/libnova.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "astro/AstroConstants.h"
#include "astro/Matrix3.h"
#include "astro/Numerics.h"
#include "astro/Precession.h"
#include "astro/SunPlanetsDe405.inc"

namespace {

using astro::Vector3;

double CenturiesOfJd(double jd)
{
    return (jd - 2451545.0) / 36525.0;
}

Vector3 FromArray(const double p[3])
{
    return Vector3(p[0], p[1], p[2]);
}

// The angle between two directions, in arc seconds.
double SeparationArcsec(const Vector3& a, const Vector3& b)
{
    return std::atan2(astro::Norm(astro::Cross(a, b)), astro::Dot(a, b)) * astro::Arcs;
}

TEST(SunPlanets, AgreeWithDe405OverTheCentury)
{
    // Direction limits in arc seconds by body: the Sun and Mercury to Mars
    // 1.5", Jupiter to Uranus 2.5", Neptune 3.5": the full theory itself
    // stands 3.2" from DE405 for Neptune near 2060 (its orbit was fitted to
    // an older ephemeris); Pluto's fit 1.5".
    const double limit[10] = {1.5, 1.5, 1.5, 1.5, 1.5, 2.5, 2.5, 2.5, 3.5, 1.5};
    double worst[10] = {};
    for (const De405Row& row : kDe405Rows) {
        const double T = CenturiesOfJd(row.jd);
        const Vector3 got = row.body == 0 ? astro::SunPosition(T) : astro::PlanetPosition(row.body, T);
        const Vector3 want(row.x, row.y, row.z);
        const double separation = SeparationArcsec(got, want);
        worst[row.body] = std::max(worst[row.body], separation);
        EXPECT_LE(separation, limit[row.body]) << "body " << row.body << " at JD " << row.jd;
        EXPECT_LE(std::fabs(astro::Norm(got) - astro::Norm(want)), 1e-5 * astro::Norm(want))
            << "body " << row.body << " at JD " << row.jd;
    }
    for (int body = 0; body < 10; ++body)
        RecordProperty("worst_arcsec_body_" + std::to_string(body), std::to_string(worst[body]));
}

using HelioFunction = void (*)(double, ln_helio_posn*);

TEST(SunPlanets, TruncatedSeriesStayNearTheFullSeries)
{
    // libnova evaluates the full VSOP87 series in the J2000 ecliptic (with
    // the FK5 correction, about 0.09" from the plain series): precessed to the
    // date they check the truncation over 1800-2200.
    const HelioFunction full[9] = {nullptr,
                                   ln_get_mercury_helio_coords,
                                   ln_get_venus_helio_coords,
                                   ln_get_earth_helio_coords,
                                   ln_get_mars_helio_coords,
                                   ln_get_jupiter_helio_coords,
                                   ln_get_saturn_helio_coords,
                                   ln_get_uranus_helio_coords,
                                   ln_get_neptune_helio_coords};
    for (unsigned body = 1; body <= 8; ++body) {
        for (double jd = 2378496.5; jd <= 2524593.5; jd += 1461.37) {
            const double T = CenturiesOfJd(jd);
            ln_helio_posn p{};
            full[body](jd, &p);
            const Vector3 j2000(astro::SphericalCoords(p.L * astro::Rad, p.B * astro::Rad, p.R));
            const Vector3 want = astro::PrecessionMatrixEcliptic(0.0, T) * j2000;
            const Vector3 got = astro::PlanetPosition(body, T);
            EXPECT_LE(SeparationArcsec(got, want), 0.7) << "body " << body << " at JD " << jd;
            EXPECT_LE(std::fabs(astro::Norm(got) - p.R), 3e-6 * p.R) << "body " << body << " at JD " << jd;
        }
    }
}

TEST(SunPlanets, PlutoFollowsAnIndependentFitInsideItsSpan)
{
    for (double jd = 2436934.5; jd <= 2473459.5; jd += 365.3) {
        const double T = CenturiesOfJd(jd);
        ln_helio_posn p{};
        ln_get_pluto_helio_coords(jd, &p);
        const Vector3 want = astro::PrecessionMatrixEcliptic(0.0, T) *
                             Vector3(astro::SphericalCoords(p.L * astro::Rad, p.B * astro::Rad, p.R));
        EXPECT_LE(SeparationArcsec(astro::PlanetPosition(9, T), want), 2.0) << "JD " << jd;
    }
    // Outside the fitted span the mean orbit answers: a degree at most.
    for (double jd : {2415020.5, 2488070.5}) {
        const double T = CenturiesOfJd(jd);
        ln_helio_posn p{};
        ln_get_pluto_helio_coords(jd, &p);
        const Vector3 want = astro::PrecessionMatrixEcliptic(0.0, T) *
                             Vector3(astro::SphericalCoords(p.L * astro::Rad, p.B * astro::Rad, p.R));
        const Vector3 got = astro::PlanetPosition(9, T);
        EXPECT_EQ(astro::Norm(got - astro::UnperturbedPlanetPosition(9, T)), 0.0);
        EXPECT_LE(SeparationArcsec(got, want), 3600.0) << "JD " << jd;
    }
}

TEST(SunPlanets, BodiesOutsideTheTheoriesAndTheEarth)
{
    for (double T : {-1.5, 0.0, 0.2345}) {
        for (unsigned body : {0u, 10u, 11u, 1000u}) {
            const Vector3 p = astro::PlanetPosition(body, T);
            EXPECT_EQ(p.Component(0), 0.0);
            EXPECT_EQ(p.Component(1), 0.0);
            EXPECT_EQ(p.Component(2), 0.0);
        }
        const Vector3 earth = astro::PlanetPosition(3, T), sun = astro::SunPosition(T);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(earth.Component(k), -sun.Component(k));
        Vector3 r(1, 2, 3), v(4, 5, 6);
        astro::UnperturbedPlanetState(0, T, r, v);
        EXPECT_EQ(astro::Norm(r), 0.0);
        EXPECT_EQ(astro::Norm(v), 0.0);
    }
}

TEST(SunPlanets, MeanOrbitsNearErfaPlanets)
{
    // ERFA's eraPlan94 gives J2000 equatorial positions and velocities; ours
    // are referred to the ecliptic and equinox of date. Mean orbits ignore
    // the planets' mutual perturbations, and the mean motion of Saturn's
    // elements (1213.8664 degrees a century) falls behind its true motion by
    // about 8 degrees a century, so its place drifts most: limits by body
    // over 1950-2050, position [degrees] and velocity [relative].
    const double position[9] = {0, 1.0, 1.0, 1.0, 1.0, 1.0, 5.0, 1.5, 1.0};
    const double velocity[9] = {0, 0.02, 0.02, 0.02, 0.02, 0.02, 0.09, 0.03, 0.02};
    for (double jd = 2433282.5; jd <= 2469807.5; jd += 365.25 * 2 + 17.25) {
        const double T = CenturiesOfJd(jd);
        const astro::Matrix3 toJ2000 =
            astro::EclipticToEquatorialMatrix(0.0) * astro::PrecessionMatrixEcliptic(T, 0.0);
        for (int body = 1; body <= 8; ++body) {
            double pv[2][3];
            if (body == 3) {
                double h[2][3], b[2][3];
                eraEpv00(jd, 0.0, h, b);
                std::copy(&h[0][0], &h[0][0] + 6, &pv[0][0]);
            } else {
                ASSERT_EQ(eraPlan94(jd, 0.0, body, pv), 0);
            }
            Vector3 r, v;
            astro::UnperturbedPlanetState(static_cast<unsigned>(body), T, r, v);
            const Vector3 wantR = FromArray(pv[0]), wantV = FromArray(pv[1]);
            EXPECT_LE(SeparationArcsec(toJ2000 * r, wantR), position[body] * 3600.0) << "body " << body << " JD " << jd;
            EXPECT_LE(astro::Norm(toJ2000 * v - wantV), velocity[body] * astro::Norm(wantV))
                << "body " << body << " JD " << jd;
            EXPECT_EQ(astro::Norm(astro::UnperturbedPlanetPosition(body, T) - r), 0.0);
            EXPECT_EQ(astro::Norm(astro::UnperturbedPlanetVelocity(body, T) - v), 0.0);
        }
    }
}

TEST(SunPlanets, LowPrecisionSunNearErfa)
{
    for (double jd = 2415020.5; jd <= 2488070.5; jd += 97.3) {
        const double T = CenturiesOfJd(jd);
        double h[2][3], b[2][3], rp[3][3], sun[3], date[3];
        eraEpv00(jd, 0.0, h, b);
        for (int k = 0; k < 3; ++k)
            sun[k] = -h[0][k];
        eraPmat76(jd, 0.0, rp);
        eraRxp(rp, sun, date);
        double wantRa = 0, wantDec = 0;
        eraC2s(date, &wantRa, &wantDec);
        double ra = 0, dec = 0;
        astro::LowPrecisionSunRaDec(T, ra, dec);
        const double dRa = std::remainder(ra - wantRa, astro::pi2) * std::cos(dec);
        EXPECT_LE(std::hypot(dRa, dec - wantDec) * astro::Arcs, 90.0) << "JD " << jd;
    }
}

TEST(SunPlanets, EquatorialSunIsTheEclipticSunTurned)
{
    const double T = 0.2076;
    const Vector3 want = astro::NutationMatrix(T) * astro::EclipticToEquatorialMatrix(T) * astro::SunPosition(T);
    const Vector3 got = astro::SunEquatorialPosition(T);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(got.Component(k), want.Component(k));
    // And it lies where ERFA's Sun lies in the true equator of date.
    double h[2][3], b[2][3], rnpb[3][3], sun[3], date[3];
    const double jd = 2451545.0 + 36525.0 * T;
    eraEpv00(jd, 0.0, h, b);
    for (int k = 0; k < 3; ++k)
        sun[k] = -h[0][k];
    eraPnm80(jd, 0.0, rnpb);
    eraRxp(rnpb, sun, date);
    EXPECT_LE(SeparationArcsec(got, FromArray(date)), 2.0);
}

// One term row of a perturbation group.
struct Term {
    int I, i, iT;
    double dlc, dls, drc, drs, dbc, dbs;
};

// The sums of the same rows written out: the argument phi + I M + i m with
// its own sine and cosine, times T to the power iT.
void DirectSum(const std::vector<Term>& rows, double T, double M, double m, double phi, double& dl, double& dr,
               double& db)
{
    dl = dr = db = 0;
    for (const Term& t : rows) {
        const double arg = phi + t.I * M + t.i * m;
        const double scale = std::pow(T, t.iT);
        dl += scale * (t.dlc * std::cos(arg) + t.dls * std::sin(arg));
        dr += scale * (t.drc * std::cos(arg) + t.drs * std::sin(arg));
        db += scale * (t.dbc * std::cos(arg) + t.dbs * std::sin(arg));
    }
}

TEST(SunPlanets, AccumulatorsEqualTheDirectSums)
{
    // Mercury's first rows of its Venus group and one perturbation row.
    const std::vector<Term> mercury = {
        {1, 0, 0, 259.74, 84547.39, -78342.34, 0.01, 11683.22, 21203.79},
        {1, 0, 1, 2.3, 5.04, -7.52, 0.02, 138.55, -71.01},
        {1, 0, 2, 0.01, -0.01, 0.01, 0.01, -0.19, -0.54},
        {2, -5, 0, 7.19, 1.56, -0.05, 0.12, 0.06, 0.05},
        {9, -1, 0, 0.5, -0.3, 0.2, 0.1, -0.4, 0.25},
        {-1, -3, 0, 0.7, 0.8, -0.9, 1.1, 1.2, -1.3},
    };
    const struct {
        double T, phi;
    } cases[] = {{-2.0, 0.0}, {0.0, 0.0}, {0.37, 0.0}, {1.9, 0.0}, {0.37, 0.81}, {-1.1, 5.5}};
    for (const auto& c : cases) {
        const double M = astro::pi2 * astro::FloorFraction(0.4855407 + 415.2014314 * c.T);
        const double m = astro::pi2 * astro::FloorFraction(0.1394222 + 162.5490444 * c.T);
        astro::PerturbationSeries series;
        series.Start(c.T, M, -1, 9, m, -5, 0, c.phi);
        for (const Term& t : mercury)
            series.AddTerm(t.I, t.i, t.iT, t.dlc, t.dls, t.drc, t.drs, t.dbc, t.dbs);
        double dl, dr, db;
        DirectSum(mercury, c.T, M, m, c.phi, dl, dr, db);
        EXPECT_NEAR(series.DeltaLongitude(), dl, 1e-12 * std::max(1.0, std::fabs(dl))) << "T " << c.T;
        EXPECT_NEAR(series.DeltaRadius(), dr, 1e-12 * std::max(1.0, std::fabs(dr))) << "T " << c.T;
        EXPECT_NEAR(series.DeltaLatitude(), db, 1e-12 * std::max(1.0, std::fabs(db))) << "T " << c.T;

        // The solar accumulator over rows within its smaller index range.
        const std::vector<Term> solar = {
            {1, 0, 0, 6910.0, 0.0, -16707.0, 0.0, 0.0, 0.0},
            {1, 0, 1, -17.0, 0.0, 42.0, 0.0, 0.0, 0.0},
            {-1, -8, 0, 0.1, 0.2, 0.3, 0.4, 0.0, 0.0},
            {7, -6, 0, 1.5, -2.5, 3.5, -4.5, 0.1, 0.2},
        };
        astro::SolarPerturbationSeries sun;
        sun.Start(c.T, M, -1, 7, m, -8, 0);
        for (const Term& t : solar)
            sun.AddTerm(t.I, t.i, t.iT, t.dlc, t.dls, t.drc, t.drs, t.dbc, t.dbs);
        DirectSum(solar, c.T, M, m, 0.0, dl, dr, db);
        EXPECT_NEAR(sun.DeltaLongitude(), dl, 1e-12 * std::max(1.0, std::fabs(dl))) << "T " << c.T;
        EXPECT_NEAR(sun.DeltaRadius(), dr, 1e-12 * std::max(1.0, std::fabs(dr))) << "T " << c.T;
        EXPECT_NEAR(sun.DeltaLatitude(), db, 1e-12 * std::max(1.0, std::fabs(db))) << "T " << c.T;
    }
}

} // namespace
