// The observed place of a star (precession and k tan z refraction) against the
// same chain rebuilt from ERFA: eraPmat76 for the precession, eraGmst82 with
// UT1 = UT for the sidereal time and eraHd2ae / eraAe2hd for the horizon.
// (eraRefco is no oracle here: its tan^3 z term is not part of this model.)
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"

#include <gtest/gtest.h>
#include <erfa.h>

#include <cmath>

using reduction::CPlateSolver;
using reduction::ObservingSite;

namespace {

constexpr double kArcsec = astro::Rad / 3600.0;

struct Moment {
    int day, month, year;
    double ut;  // hours
    double Jd() const
    {
        double d0, d1;
        eraCal2jd(year, month, day, &d0, &d1);
        return d0 + d1 + ut / 24.0;
    }
};

// Local mean sidereal time [rad] from ERFA.
double Lst(const Moment& t, const ObservingSite& site)
{
    return eraAnp(eraGmst82(t.Jd(), 0.0) + site.Longitude * 15.0 * astro::Rad);
}

// The J2000 place [h, deg] whose unrefracted place of date stands at azimuth
// A (from the south through the west) and zenith distance z [deg].
void MeanPlaceAt(const Moment& t, const ObservingSite& site, double A, double z, double& ra, double& dec)
{
    double ha, d;
    eraAe2hd((A + 180.0) * astro::Rad, (90.0 - z) * astro::Rad, site.Latitude * astro::Rad, &ha, &d);
    double v[3], p[3][3], m[3];
    eraS2c(Lst(t, site) - ha, d, v);
    eraPmat76(t.Jd(), 0.0, p);
    eraTrxp(p, v, m);
    double a, b;
    eraC2s(m, &a, &b);
    ra = eraAnp(a) / astro::Rad / 15.0;
    dec = b / astro::Rad;
}

// The oracle chain: precession to the date, hour angle, horizon, refraction
// R = k tan z below 80 degrees, back to the equator. RA [h], Dec [deg].
void OracleApparent(const Moment& t, const ObservingSite& site, double& ra, double& dec)
{
    double v[3], p[3][3], w[3];
    eraS2c(ra * 15.0 * astro::Rad, dec * astro::Rad, v);
    eraPmat76(t.Jd(), 0.0, p);
    eraRxp(p, v, w);
    double a, d;
    eraC2s(w, &a, &d);
    const double lst = Lst(t, site);
    double az, el;
    eraHd2ae(lst - a, d, site.Latitude * astro::Rad, &az, &el);
    const double z = 90.0 - el / astro::Rad;
    const double R = z < 80.0 ? site.Refraction * std::tan(z * astro::Rad) : 0.0;
    double ha, d2;
    eraAe2hd(az, el + R * kArcsec, site.Latitude * astro::Rad, &ha, &d2);
    ra = (lst - ha) / astro::Rad / 15.0;
    dec = d2 / astro::Rad;
}

// Separation of two places [arcsec]; RA in hours, any turn.
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    return eraSeps(ra1 * 15.0 * astro::Rad, dec1 * astro::Rad, ra2 * 15.0 * astro::Rad, dec2 * astro::Rad) / kArcsec;
}

struct Case {
    const char* name;
    ObservingSite site;  // latitude [deg], longitude [h], k [arcsec]
    Moment t;
    double A, z;         // azimuth from the south, zenith distance of the unrefracted place
};

const Case kCases[] = {
    {"north-east evening", {55.75, 2.5, 58.3}, {14, 3, 2024, 19.75}, 37.0, 45.0},
    {"north low west", {55.75, 2.5, 58.3}, {14, 3, 2024, 19.75}, 300.0, 79.9},
    {"just below 80", {55.75, 2.5, 58.3}, {14, 3, 2024, 19.75}, 200.0, 79.999999},
    {"just beyond 80", {55.75, 2.5, 58.3}, {14, 3, 2024, 19.75}, 200.0, 80.000001},
    {"beyond 80", {41.2, -5.1, 61.0}, {2, 11, 1998, 3.5}, 120.0, 85.0},
    {"south", {-33.9, 1.23, 57.0}, {21, 6, 2019, 23.9}, 37.0, 30.0},
    {"south low", {-33.9, 1.23, 57.0}, {21, 6, 2019, 23.9}, 250.0, 79.9},
    {"west longitude", {-29.25, -4.7, 45.0}, {1, 1, 2000, 0.01}, 160.0, 60.0},
    {"minus half degree", {-0.5, 0.1, 58.0}, {30, 9, 2010, 2.25}, 95.0, 20.0},
    {"near zenith", {48.0, 1.0, 58.0}, {5, 7, 2030, 22.0}, 333.0, 0.01},
    {"far epoch", {64.1, -1.4, 60.0}, {15, 5, 1950, 12.0}, 10.0, 70.0},
    {"high north", {78.2, 1.05, 65.0}, {20, 12, 2045, 6.0}, 220.0, 50.0},
};

} // namespace

TEST(ApparentPlace, AgreesWithErfaChain)
{
    CPlateSolver solver;
    for (const Case& c : kCases) {
        double ra0, dec0;
        MeanPlaceAt(c.t, c.site, c.A, c.z, ra0, dec0);
        double ra = ra0, dec = dec0;
        solver.ApparentPlaceAt(ra, dec, c.site, c.t.day, c.t.month, c.t.year, c.t.ut);
        double wantRa = ra0, wantDec = dec0;
        OracleApparent(c.t, c.site, wantRa, wantDec);
        EXPECT_LT(Separation(ra, dec, wantRa, wantDec), 0.001) << c.name;
        EXPECT_GT(ra, -24.0) << c.name;
        EXPECT_LT(ra, 24.0) << c.name;
        // Refraction lifts the star: the observed place lies nearer the zenith
        // by k tan z below 80 degrees, not at all from there on.
        double raDry = ra0, decDry = dec0;
        ObservingSite dry = c.site;
        dry.Refraction = 0.0;
        solver.ApparentPlaceAt(raDry, decDry, dry, c.t.day, c.t.month, c.t.year, c.t.ut);
        const double shift = Separation(ra, dec, raDry, decDry);
        const double expected = c.z < 80.0 ? c.site.Refraction * std::tan(c.z * astro::Rad) : 0.0;
        EXPECT_NEAR(shift, expected, 0.001) << c.name;
    }
}

TEST(ApparentPlace, MeanPlaceUndoesApparentPlace)
{
    CPlateSolver solver;
    bool sawNegativeRa = false;
    for (const Case& c : kCases) {
        double ra0, dec0;
        MeanPlaceAt(c.t, c.site, c.A, c.z, ra0, dec0);
        double ra = ra0, dec = dec0;
        solver.ApparentPlaceAt(ra, dec, c.site, c.t.day, c.t.month, c.t.year, c.t.ut);
        sawNegativeRa = sawNegativeRa || ra < 0.0;
        solver.MeanPlaceAt(ra, dec, c.site, c.t.day, c.t.month, c.t.year, c.t.ut);
        EXPECT_LT(Separation(ra, dec, ra0, dec0), 1e-6) << c.name;
        EXPECT_GE(ra, 0.0) << c.name;
        EXPECT_LT(ra, 24.0) << c.name;
    }
    // The apparent RA is LST - H, not reduced into a day.
    EXPECT_TRUE(sawNegativeRa);
}

// The refraction is applied forward without iteration (R = k tan z of the
// true zenith distance) and inverted by Newton's method (R = k tan(z + R) of
// the observed one).
TEST(ApparentPlace, RefractionLawOnTheVertical)
{
    CPlateSolver solver;
    const ObservingSite site{50.0, 1.0, 60.0};
    const Moment t{10, 10, 2020, 21.0};
    for (double z : {5.0, 45.0, 75.0, 79.9}) {
        double ra0, dec0;
        MeanPlaceAt(t, site, 0.0, z, ra0, dec0);  // on the meridian, south of the zenith
        double ra = ra0, dec = dec0;
        solver.ApparentPlaceAt(ra, dec, site, t.day, t.month, t.year, t.ut);
        double raFree = ra0, decFree = dec0;
        ObservingSite dry = site;
        dry.Refraction = 0.0;
        solver.ApparentPlaceAt(raFree, decFree, dry, t.day, t.month, t.year, t.ut);
        EXPECT_FALSE(std::isnan(ra) || std::isnan(dec)) << z;
        EXPECT_NEAR((dec - decFree) * 3600.0, 60.0 * std::tan(z * astro::Rad), 1e-4) << z;
    }
}

// The Newton iteration of the mean place stops after a bounded number of
// steps even when it cannot converge (a refraction constant that is not a
// number never meets the test).
TEST(ApparentPlace, MeanPlaceIterationIsBounded)
{
    CPlateSolver solver;
    const Moment t{3, 4, 2022, 1.5};
    for (double k : {std::nan(""), 1e12}) {
        const ObservingSite site{45.0, 0.5, k};
        double ra, dec;
        MeanPlaceAt(t, site, 30.0, 40.0, ra, dec);
        solver.MeanPlaceAt(ra, dec, site, t.day, t.month, t.year, t.ut);
        SUCCEED() << "returned for k = " << k;
    }
}
