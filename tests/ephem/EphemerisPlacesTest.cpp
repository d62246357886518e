// The engine's places: planets, the Moon and the Sun, the observer's site
// and catalogue objects against skyfield on the same DE405 coefficients, and
// the lookup of objects by designation.
#include "ephem/EphemerisEngine.h"

#include "EngineRows.h"
#include "TestFiles.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "ephem/EphemerisTable.h"
#include "settings/Properties.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

class EnginePlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetDataFolder(testing_support::TestDataPath("de405/"));
        engine.LoadDe405();
        ASSERT_EQ(engine.m_nDeRecords, 572 + 571);
        GeocentreStation(engine);
    }
    // Milliarcseconds between two places.
    static double OffsetMas(double ra1, double dec1, double ra2, double dec2)
    {
        double dra = std::remainder(ra1 - ra2, 2 * astro::pi) * std::cos(dec2);
        return std::hypot(dra, dec1 - dec2) / kMas;
    }
    ScopedFolders folders;
    EphemerisEngine engine;
};

// The ten bodies from the centre of the Earth and from the site (planet
// ellipsoid), 1960-2049, against skyfield; the site turned by the sidereal
// time of UTC before precession.
TEST_F(EnginePlaces, PlanetsMoonAndSunAgainstSkyfield)
{
    std::ifstream in(testing_support::TestDataPath("ephem-places/planets.txt"));
    ASSERT_TRUE(in.good());
    CProperties geo = MoscowSite("500"), site = MoscowSite("");
    int rows = 0;
    double worst[2] = {0, 0};
    for (std::string mode; in >> mode;) {
        int body = 0;
        double jd = 0, ra = 0, dec = 0;
        in >> body >> jd >> ra >> dec;
        engine.SetSettings(mode == "g" ? &geo : &site);
        const CalendarTime t = FromJd(jd);
        double a = -1, d = -1;
        ASSERT_TRUE(engine.PlanetApparentPlace(t.year, t.month, t.day, t.hours, body, a, d)) << body << " " << jd;
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 2 * astro::pi);
        const double off = OffsetMas(a, d, ra, dec);
        EXPECT_LT(off, 1.0) << mode << " body " << body << " jd " << jd;
        worst[mode == "p"] = std::max(worst[mode == "p"], off);
        ++rows;
    }
    EXPECT_EQ(rows, 800);
    std::printf("worst geocentric %.4f mas, topocentric %.4f mas\n", worst[0], worst[1]);
}

// The observer's site: within 1 m of erfa's geodetic model turned by the
// sidereal time of UTC and precessed, and within 1.5 km of skyfield's full
// model (nutation, UT1) in 2020.
TEST_F(EnginePlaces, ObserverSite)
{
    std::ifstream in(testing_support::TestDataPath("ephem-places/site.txt"));
    CProperties geo = MoscowSite("500"), site = MoscowSite("");
    int rows = 0;
    for (std::string kind; in >> kind;) {
        double jd, x, y, z;
        in >> jd >> x >> y >> z;
        double centre[4] = {}, observer[4] = {};
        engine.SetSettings(&geo);
        ASSERT_TRUE(engine.ObserverPosition(0, 0, 0, 0, jd, centre, 0));
        engine.SetSettings(&site);
        ASSERT_TRUE(engine.ObserverPosition(0, 0, 0, 0, jd, observer, 0));
        const double dx = (observer[1] - centre[1]) * kAu - x, dy = (observer[2] - centre[2]) * kAu - y,
                     dz = (observer[3] - centre[3]) * kAu - z;
        const double km = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (kind == "engine") {
            EXPECT_LT(km, 0.001) << jd;
            ++rows;
        } else if (jd > 2459000) {
            EXPECT_LT(km, 1.5) << jd;
        }
        // Mode 1 takes the same instant from the calendar.
        const CalendarTime t = FromJd(jd);
        double fromCalendar[4] = {};
        ASSERT_TRUE(engine.ObserverPosition(t.year, t.month, t.day, t.hours, 0, fromCalendar, 1));
        for (int k = 1; k <= 3; ++k)
            EXPECT_NEAR(fromCalendar[k], observer[k], 1e-12);
    }
    EXPECT_EQ(rows, 21);
}

// DE405 as made from Debian's data begins on 1959-12-10: the records of
// unxp1950.405 before it hold no coefficients. A date there is refused (the
// table says so) instead of placing every body at one point of the sky;
// the first days with data are computed.
TEST_F(EnginePlaces, DatesWithoutDe405DataAreRefused)
{
    struct Case {
        int year, month, day;
        const char* object;
        int expected; // ComputeEphemeris' result
    };
    const Case cases[] = {
        {1950, 1, 1, "-4", 2},   {1955, 6, 1, "-10", 2},  {1959, 12, 1, "-11", 2},
        {1959, 12, 12, "-4", 0}, {1960, 1, 1, "-10", 0},  {1960, 1, 1, "-11", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
                     c.object);
        double ra = -1, dec = -1, magnitude = -1;
        EXPECT_EQ(engine.ComputeEphemeris(c.object, c.year, c.month, c.day, 0.0, ra, dec, magnitude), c.expected);
        // The Earth's state, which every observed place starts from: left
        // untouched where there are no data.
        double position[4] = {0, -7, -7, -7}, velocity[4] = {0, -7, -7, -7};
        engine.BodyState(c.year, c.month, c.day, 0.0, kDeEarthMoonBarycentre, position, velocity);
        EXPECT_EQ(position[1] == -7 && velocity[1] == -7, c.expected != 0);
    }
}

// The Moon observed like the planets (the observer at t, the Moon at t -
// tau, no aberration) against skyfield's astrometric place, from the centre
// of the Earth, from station 511 and from a southern site: 10 mas and 1 km.
// Taking the geocentric Moon at t - tau less the site leaves the Earth's
// own motion in (15-20 arc seconds).
TEST_F(EnginePlaces, MoonAgainstSkyfield)
{
    engine.m_pObsRhoCos = {0.0, 0.72520};
    engine.m_pObsRhoSin = {0.0, 0.68627};
    engine.m_pObsLongitude = {0.0, 5.71250};
    engine.m_pObsCodes = {'5', '0', '0', '5', '1', '1'};
    engine.m_nObsCount = 2;
    CProperties geo = MoscowSite("500"), station = MoscowSite("511"), south = MoscowSite("");
    south.m_nLatDeg = 30, south.m_nLatMin = 10, south.m_nLatSec = 20, south.m_bLatPositive = 0;
    south.m_nLonDeg = 70, south.m_nLonMin = 48, south.m_nLonSec = 30, south.m_bLonPositive = 0;
    south.m_dHeight = 2200.0;
    std::ifstream in(testing_support::TestDataPath("ephem-places/moon.txt"));
    ASSERT_TRUE(in.good());
    int rows = 0;
    double worstMas = 0, worstKm = 0;
    for (std::string site; in >> site;) {
        double jd = 0, ra = 0, dec = 0, km = 0;
        in >> jd >> ra >> dec >> km;
        engine.SetSettings(site == "g" ? &geo : site == "o" ? &station : &south);
        const CalendarTime t = FromJd(jd);
        double d[4] = {}, a = 0, dc = 0, length = 0;
        ASSERT_TRUE(engine.PlanetApparentVector(t.year, t.month, t.day, t.hours, kDeMoon, d)) << jd;
        VectorToRaDec(d[1], d[2], d[3], a, dc, length);
        const double mas = OffsetMas(a, dc, ra, dec);
        EXPECT_LT(mas, 10.0) << "site " << site << " jd " << jd;
        EXPECT_LT(std::fabs(length * kAu - km), 1.0) << "site " << site << " jd " << jd;
        double pa = 0, pd = 0;
        ASSERT_TRUE(engine.PlanetApparentPlace(t.year, t.month, t.day, t.hours, kDeMoon, pa, pd));
        EXPECT_EQ(pa, a);
        EXPECT_EQ(pd, dc);
        worstMas = std::max(worstMas, mas);
        worstKm = std::max(worstKm, std::fabs(length * kAu - km));
        ++rows;
    }
    EXPECT_EQ(rows, 60);
    std::printf("Moon: worst %.4f mas, %.6f km\n", worstMas, worstKm);
}

// A UTC date of 1962 or 1969 goes through TAI-UTC with its rate term: the
// place ComputeEphemeris gives equals the place at the TT that ERFA's
// TAI-UTC gives, within 1 mas, for every body.
TEST_F(EnginePlaces, UtcPathOfTheSixtiesMatchesTt)
{
    platform::SetDataFolder(testing_support::TestDataPath("tables/"));
    engine.LoadTaiUtc();
    ASSERT_GT(engine.m_nTaiUtcCount, 13);
    CProperties site = MoscowSite("");
    engine.SetSettings(&site);
    struct Date {
        int year, month, day;
        double hours;
    };
    for (const Date& u : {Date{1962, 3, 14, 5.25}, Date{1962, 11, 2, 20.5}, Date{1969, 7, 20, 20.3},
                          Date{1969, 12, 30, 1.75}}) {
        double dat = 0;
        ASSERT_EQ(eraDat(u.year, u.month, u.day, u.hours / 24.0, &dat), 0);
        const double ttHours = u.hours + (dat + 32.184) / 3600.0;
        for (int body = 0; body < kDeBodies; ++body) {
            if (body == kDeEarthMoonBarycentre)
                continue;
            double a = 0, d = 0, m = 0, ta = 0, td = 0;
            ASSERT_EQ(engine.ComputeEphemeris(std::to_string(-body - 1), u.year, u.month, u.day, u.hours, a, d, m), 0);
            ASSERT_TRUE(engine.PlanetApparentPlace(u.year, u.month, u.day, ttHours, body, ta, td));
            EXPECT_LT(OffsetMas(a, d, ta, td), 1.0) << u.year << "-" << u.month << "-" << u.day << " body " << body;
        }
    }
}

// Catalogue rows 0 to 0.25 d after their epoch against skyfield's two-body
// orbit about the Sun, with the magnitude law on the oracle's geometry.
TEST_F(EnginePlaces, MinorPlanetsAgainstSkyfield)
{
    const std::vector<Row> rows = FixtureRows();
    ASSERT_GT(rows.size(), 8u);
    SetRows(engine, rows);
    CProperties geo = MoscowSite("500");
    engine.SetSettings(&geo);
    std::ifstream in(testing_support::TestDataPath("ephem-places/minor.txt"));
    int n = 0, count = 0;
    for (double jd, ra, dec, delta, r, phase; in >> n >> jd >> ra >> dec >> delta >> r >> phase;) {
        const CalendarTime t = FromJd(jd);
        double a = 0, d = 0, m = 0;
        ASSERT_TRUE(engine.ApparentPlace(t.year, t.month, t.day, t.hours, n, a, d, m)) << n;
        EXPECT_LT(OffsetMas(a, d, ra, dec), 1.0) << "row " << n << " jd " << jd;
        const double g = std::cos(phase / 2);
        // The law's step is ln 2.512, not the 0.4 ln 10 of the magnitude
        // scale: 5e-5 of the distance term apart.
        const double expected =
            rows[static_cast<std::size_t>(n - 1)].H + 1 - std::log(g * g / (delta * delta * r * r)) / std::log(2.512);
        // S is the Sun at the epoch, not at the light-time instant.
        EXPECT_NEAR(m, expected, 1e-5) << n;
        ++count;
    }
    EXPECT_GE(count, 18);
}

// The lookup forms in their order, on a catalogue whose rows differ in
// their mean anomaly only, so that the place tells the row.
TEST_F(EnginePlaces, LookupByDesignation)
{
    const Row ceres = FixtureRows().at(0);
    auto row = [&](const std::string& code, const std::string& name, double M) {
        Row r = ceres;
        r.code = code;
        r.name = name;
        r.M = M;
        return r;
    };
    std::vector<Row> rows = {
        row("00001", " Ceres", 10),                // 1
        row("     ", " K06F00N", 20),              // 2
        row("A0001", " Hundred-one", 30),          // 3
        row("~0000", " Six-twenty", 40),           // 4
        row("     ", " J98SA8Q", 50),              // 5
        row("02006", " Two thousand six", 60),     // 6
        row("0001P", " Halley-like", 70),          // 7
        row("    C", " C/1995 O1", 80),            // 8
    };
    rows[6].e = rows[7].e = 0.5;
    rows[6].a = rows[7].a = 1.2;                   // comets: perihelion distance
    rows[6].M = rows[7].M = 59700;                 // and time (MJD)
    rows[7].M = 59720;
    rows[7].cometDesignation = "J95O010";
    SetRows(engine, rows);
    CProperties geo = MoscowSite("500");
    engine.SetSettings(&geo);

    struct Case {
        const char* designation;
        int year;
        int result;
        int row;  // expected row (1-based), 0 for a planet or none
        const char* name;
    };
    const Case cases[] = {
        {"1P", 2022, 0, 7, " Halley-like"},
        {"0001P", 2022, 0, 7, " Halley-like"},
        {"CJ95O010", 2022, 0, 8, " C/1995 O1"},
        {"A0001", 2022, 0, 3, " Hundred-one"},
        {"100001", 2022, 0, 3, " Hundred-one"},
        {"620000", 2022, 0, 4, " Six-twenty"},
        {"~0000", 2022, 0, 4, " Six-twenty"},
        {"2006FN", 2022, 0, 2, ""},
        {"K06F00N", 2022, 0, 2, ""},
        {"1998SQ108", 2022, 0, 5, ""},
        {"2006 FN", 2022, 0, 6, " Two thousand six"},
        {"1", 2022, 0, 1, " Ceres"},
        {"2P", 2022, 2, 0, nullptr},
        {"-4", 2022, 0, 0, " Mars"},
        {"-10", 2022, 0, 0, " Moon"},
        {"-11", 2022, 0, 0, " Sun"},
        {"-3", 2022, 2, 0, nullptr},
        {"-12", 2022, 2, 0, nullptr},
        {"0", 2022, 2, 0, nullptr},
        {"Ceres", 2022, 2, 0, nullptr},
        {"1", 1949, 3, 0, nullptr},
        {"1", 2051, 3, 0, nullptr},
        {"-4", 2050, 2, 0, nullptr},   // an accepted year after DE405's end
    };
    const double hours = 6.5;
    const double jdUtc = astro::JulianDate(10, 8, 2022, hours);
    const double ttHours = hours + (engine.UtcToTt(jdUtc) - jdUtc) * 24.0;
    for (const Case& c : cases) {
        engine.m_strObjectName = "previous";
        double ra = -7, dec = -7, mag = -7;
        const int result = engine.ComputeEphemeris(c.designation, c.year, 8, 10, hours, ra, dec, mag);
        EXPECT_EQ(result, c.result) << c.designation;
        if (c.result != 0) {
            EXPECT_EQ(ra, -7) << c.designation;
            EXPECT_EQ(engine.m_strObjectName, "previous") << c.designation;
            continue;
        }
        std::string name = c.name;
        if (!name.empty())
            name.resize(19, ' ');
        EXPECT_EQ(engine.m_strObjectName, name) << c.designation;
        double a = 0, d = 0, m = 0;
        if (c.row > 0) {
            ASSERT_TRUE(engine.ApparentPlace(2022, 8, 10, ttHours, c.row, a, d, m));
            EXPECT_EQ(mag, m) << c.designation;
        } else {
            const int body = -std::atoi(c.designation) - 1;
            ASSERT_TRUE(engine.PlanetApparentPlace(2022, 8, 10, ttHours, body, a, d));
            EXPECT_EQ(mag, 0.0);
        }
        EXPECT_EQ(ra, a) << c.designation;
        EXPECT_EQ(dec, d) << c.designation;
    }
}

// Equal numbers, codes or designations: the first row wins, as a scan of
// the rows finds it; rows put in anew are looked up anew.
TEST_F(EnginePlaces, LookupFindsTheFirstOfEqualRows)
{
    const Row base = FixtureRows().at(0);
    auto row = [&](const char* code, const char* name, double M) {
        Row r = base;
        r.code = code;
        r.name = name;
        r.M = M;
        return r;
    };
    CProperties geo = MoscowSite("500");
    engine.SetSettings(&geo);
    auto placeOf = [&](const char* designation) {
        double ra = 0, dec = 0, mag = 0;
        EXPECT_EQ(engine.ComputeEphemeris(designation, 2022, 8, 10, 6.5, ra, dec, mag), 0) << designation;
        return ra;
    };
    auto rowPlace = [&](int object) {
        const double jd = astro::JulianDate(10, 8, 2022, 6.5);
        const double tt = 6.5 + (engine.UtcToTt(jd) - jd) * 24.0;
        double ra = 0, dec = 0, mag = 0;
        EXPECT_TRUE(engine.ApparentPlace(2022, 8, 10, tt, object, ra, dec, mag));
        return ra;
    };
    SetRows(engine, {row("00009", " K06F00N", 10), row("00005", " K06F00N", 20), row("00005", " First five", 30),
                     row("00005", " K06F00N", 40)});
    EXPECT_EQ(placeOf("5"), rowPlace(2));
    EXPECT_EQ(placeOf("00005"), rowPlace(2));
    EXPECT_EQ(placeOf("K06F00N"), rowPlace(1));
    EXPECT_EQ(placeOf("2006FN"), rowPlace(1));
    SetRows(engine, {row("00005", " Other", 50), row("00009", " J98SA8Q", 60), row("00005", " K06F00N", 70),
                     row("00007", " K06F00N", 80)});
    EXPECT_EQ(placeOf("5"), rowPlace(1));
    EXPECT_EQ(placeOf("9"), rowPlace(2));
    EXPECT_EQ(placeOf("K06F00N"), rowPlace(3));
    double ra = 0, dec = 0, mag = 0;
    EXPECT_EQ(engine.ComputeEphemeris("8", 2022, 8, 10, 6.5, ra, dec, mag), 2);
}

// Places that cannot be computed are refused with 2, the outputs untouched:
// a planet after DE405's end, an object whose propagation spans over ten
// years.
TEST_F(EnginePlaces, UncomputablePlacesAreRefused)
{
    Row old = FixtureRows().at(0);
    old.epoch = 19700101;
    SetRows(engine, {old});
    CProperties geo = MoscowSite("500");
    engine.SetSettings(&geo);
    double ra = -7, dec = -7, mag = -7;
    EXPECT_EQ(engine.ComputeEphemeris("-5", 2050, 6, 1, 0.0, ra, dec, mag), 2);
    EXPECT_EQ(engine.ComputeEphemeris("1", 2022, 6, 1, 0.0, ra, dec, mag), 2);
    EXPECT_EQ(ra, -7);
    EXPECT_EQ(engine.ComputeEphemeris("1", 1975, 6, 1, 0.0, ra, dec, mag), 0);
}

// The observer kept by QuickPosition: a second call at the same date does
// not notice another station; a new date does.
TEST_F(EnginePlaces, QuickPositionKeepsTheObserverPerDate)
{
    SetRows(engine, {FixtureRows().at(0)});
    CProperties geo = MoscowSite("500"), site = MoscowSite("");
    const double jd = 2459800.5 + 3;
    double ra1, dec1, m1, ra2, dec2, m2, ra3, dec3, m3;
    engine.SetSettings(&geo);
    ASSERT_TRUE(engine.QuickPosition(jd, 1, ra1, dec1, m1));
    engine.SetSettings(&site);
    ASSERT_TRUE(engine.QuickPosition(jd, 1, ra2, dec2, m2));
    EXPECT_EQ(ra1, ra2);
    EXPECT_EQ(dec1, dec2);
    ASSERT_TRUE(engine.QuickPosition(jd + 1e-6, 1, ra3, dec3, m3));
    EXPECT_GT(OffsetMas(ra3, dec3, ra1, dec1), 100.0);  // the site's parallax at 2.6 AU is a few arc seconds
    // Close to the full place (no light time, no perturbations) a few days
    // from the epoch.
    const CalendarTime t = FromJd(jd);
    double a, d, m;
    engine.SetSettings(&geo);
    ASSERT_TRUE(engine.ApparentPlace(t.year, t.month, t.day, t.hours, 1, a, d, m));
    EXPECT_LT(OffsetMas(a, d, ra1, dec1), 60000.0);
    EXPECT_NEAR(m, m1, 0.01);
}

// LoadAll reads the data files once, also when no observatory table could
// be built.
TEST(EngineLoad, LoadAllRunsOnce)
{
    ScopedFolders folders;
    EphemerisEngine engine;
    CProperties p;
    engine.SetSettings(&p);
    engine.LoadAll();
    EXPECT_FALSE(engine.ObservatoryTableLoaded());
    folders.Write("data/obscode.txt", "Code  Long.   cos      sin    Name\n500   0.0000 0.000000 0.000000Geocentric\n");
    engine.LoadAll();
    EXPECT_FALSE(engine.ObservatoryTableLoaded());
    EXPECT_EQ(engine.m_nObsCount, 0);
}

TEST(EngineAngles, FullCircleAngle)
{
    const double pi = astro::pi;
    struct {
        double x, y, expected;
    } cases[] = {{0, 0, 0},        {0, 2, pi / 2}, {0, -2, 3 * pi / 2}, {1, 1, pi / 4},
                 {-1, 1, 3 * pi / 4}, {-1, -1, 5 * pi / 4}, {1, -1, 7 * pi / 4}, {-1, 0, pi}, {1, -0.0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(FullCircleAngle(c.x, c.y), c.expected, 1e-15) << c.x << " " << c.y;
    double ra, dec, len;
    VectorToRaDec(0, -3, 4, ra, dec, len);
    EXPECT_NEAR(ra, 3 * pi / 2, 1e-15);
    EXPECT_NEAR(dec, std::asin(0.8), 1e-15);
    EXPECT_EQ(len, 5.0);
}

} // namespace

namespace {

// Ceres by Horizons' osculating elements of 2000-01-01 (the row of its
// element table at full precision), geocentric at 0 h UTC, against
// Horizons' astrometric place 188.70280 +9.09829 and distance 2.26315121 au.
TEST_F(EnginePlaces, CeresAgainstHorizons)
{
    const std::string text = Slurp(TestDataPath("propagation/ceres_elements.txt"));
    const std::size_t soe = text.find("$$SOE\n");
    ASSERT_NE(soe, std::string::npos);
    std::vector<double> f;
    std::stringstream line(text.substr(soe + 6, text.find('\n', soe + 6) - soe - 6));
    for (std::string x; std::getline(line, x, ',');)
        f.push_back(std::atof(x.c_str()));
    ASSERT_GE(f.size(), 12u);
    Row ceres{"00001", " Ceres", 20000101, f[9], f[6], f[5], f[4], f[2], f[11], 3.53};
    SetRows(engine, {ceres});
    CProperties geo = MoscowSite("500");
    engine.SetSettings(&geo);
    double ra, dec, mag;
    ASSERT_EQ(engine.ComputeEphemeris("1", 2000, 1, 1, 0.0, ra, dec, mag), 0);
    const double off = OffsetMas(ra, dec, 188.70280 * astro::Rad, 9.09829 * astro::Rad);
    EXPECT_LT(off, 50.0);  // the table's 1e-5 degrees
    std::printf("Ceres against Horizons: %.1f mas\n", off);
    double O[4], P[4], S[4];
    const double jd = astro::JulianDate(1, 1, 2000, 64.184 / 3600);
    ASSERT_TRUE(engine.ObserverPosition(0, 0, 0, 0, jd, O, 0));
    ASSERT_TRUE(engine.BarycentricPosition(2000, 1, 1, 64.184 / 3600 - 2.26315121 * 499.004783836 / 3600, 1, P, S));
    EXPECT_NEAR(VectorLength(P[1] - O[1], P[2] - O[2], P[3] - O[3]), 2.26315121, 2e-8);
}

} // namespace

namespace {

// Tables of Mars and the Moon through the engine: every printed place equals
// skyfield's geocentric place to its printed digits.
TEST_F(EnginePlaces, TablesAgainstSkyfield)
{
    CProperties geo = MoscowSite("500");
    std::ifstream in(TestDataPath("ephem-places/planets.txt"));
    int checked = 0;
    for (std::string mode; in >> mode;) {
        int body;
        double jd, ra, dec;
        in >> body >> jd >> ra >> dec;
        if (mode != "g" || (body != 3 && body != 9) || checked >= 12)
            continue;
        const std::string object = body == 3 ? "-4" : "-10";
        ephem::EphemerisSpan span;
        span.start = jd - 64.184 / 86400 - 2400000.5;  // UTC: no TAI-UTC table here
        span.end = span.start;
        span.stepDays = 1.0 / 1440;
        span.records = 1;
        int result = -1;
        const std::string text = ephem::EphemerisTableText(
            object, span,
            [&](int y, int m, int d, double h, double& a, double& de, double& mag, std::string& name) {
                engine.SetSettings(&geo);
                const int r = engine.ComputeEphemeris(object, y, m, d, h, a, de, mag);
                name = engine.m_strObjectName;
                return r;
            },
            nullptr, result);
        ASSERT_EQ(result, 0);
        const std::string record = text.substr(text.rfind("\r\n", text.size() - 3) + 2);
        // "yyyy mm dd hh mm.mm     hh mm ss.sss sdd mm ss.sss ..."
        const double raH = std::atof(record.substr(24, 2).c_str()) + std::atof(record.substr(27, 2).c_str()) / 60 +
                           std::atof(record.substr(30, 6).c_str()) / 3600;
        const double decD = std::atof(record.substr(38, 2).c_str()) + std::atof(record.substr(41, 2).c_str()) / 60 +
                            std::atof(record.substr(44, 6).c_str()) / 3600;
        const double sign = record[37] == '-' ? -1 : 1;
        const double dRa = std::remainder(raH * 15 * astro::Rad - ra, 2 * astro::pi) / astro::Rad * 3600;
        EXPECT_LE(std::fabs(dRa), 0.0005 * 15 + 1e-4) << record;
        EXPECT_LE(std::fabs(sign * decD * 3600 - dec / astro::Rad * 3600), 0.0005 + 1e-4) << record;
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}

} // namespace
