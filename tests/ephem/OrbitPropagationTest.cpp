// The orbit propagation: Kepler's equation and the state from elements
// against skyfield's two-body propagation, the integrator on the two-body
// problem, Ceres against JPL Horizons, the ring and the refused intervals.
#include "ephem/EphemerisEngine.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/EquatorialVectors.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

constexpr double k = 0.01720209895;
constexpr double kAu = 149597870.691;

std::vector<std::vector<double>> ReadTable(const std::string& relative)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(testing_support::TestDataPath(relative));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// True anomaly of mean anomaly M as the propagation takes it.
double TrueAnomaly(double M, double e, double a)
{
    if (e < 1) {
        const double E = EphemerisEngine::SolveKepler(M, e, 1e-16);
        return 2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(E / 2));
    }
    const double H = EphemerisEngine::SolveKeplerHyperbolic(M, e, 1e-15);
    const double s = std::sqrt(e * e - 1) * std::fabs(a) * std::sinh(H);
    const double c = (e - std::cosh(H)) * std::fabs(a);
    return std::atan(s / c) + (c < 0 ? astro::pi : 0.0);
}

// Both solvers and ElementsToState, ElementsToPosition against skyfield's
// universal-variable propagation from perihelion, GM = k^2.
TEST(OrbitElements, StatesAgainstSkyfield)
{
    const auto rows = ReadTable("propagation/kepler.txt");
    ASSERT_GT(rows.size(), 150u);
    for (const auto& r : rows) {
        const double e = r[0], a = r[1], i = r[2], node = r[3], w = r[4], M = r[5];
        const double nu = TrueAnomaly(M, e, a);
        double s[6], p[3];
        EphemerisEngine::ElementsToState(s[0], s[1], s[2], s[3], s[4], s[5], k, a, e, w, node, i, nu);
        EphemerisEngine::ElementsToPosition(p[0], p[1], p[2], k, a, e, w, node, i, nu);
        // e = 0.999999999 (a comet's e of 1): 1 - e^2 and the residual of
        // Kepler's equation near perihelion lose about eight digits, so the
        // state is good to 1e-8 of its distance only.
        const double distance = std::sqrt(r[6] * r[6] + r[7] * r[7] + r[8] * r[8]);
        const double tolerance = e > 0.999 && e < 1 ? 5e-8 * distance : 1e-10;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(s[c], r[6 + c], tolerance) << "position e " << e << " a " << a << " M " << M;
            EXPECT_NEAR(s[3 + c], r[9 + c], tolerance / 100) << "velocity e " << e << " a " << a << " M " << M;
            EXPECT_EQ(p[c], s[c]);
        }
    }
}

// Ending when an update moves the anomaly by at most 2 ulp changes the
// result by a few ulp at most against the literal loop (residual at most
// the tolerance, or 10000 updates).
TEST(OrbitElements, SolversAgainstTheLiteralLoop)
{
    auto literalElliptic = [](double M, double e, double tol) {
        while (M < 0)
            M += astro::pi2;
        while (M > astro::pi2)
            M -= astro::pi2;
        double E = e < 0.8 ? M : astro::pi;
        for (int n = 0; n < 10000; ++n) {
            const double f = E - e * std::sin(E) - M;
            if (std::fabs(f) <= tol)
                break;
            E = E - f / (1 - e * std::cos(E));
        }
        return E;
    };
    auto literalHyperbolic = [](double M, double e, double tol) {
        double H = std::log(2 * std::fabs(M) / e + 1.8);
        if (M < 0)
            H = -H;
        for (int n = 0; n < 10000; ++n) {
            const double f = e * std::sinh(H) - H - M;
            H = H - f / (e * std::cosh(H) - 1);
            if (std::fabs(f) <= tol * (std::fabs(M + H) + 1))
                break;
        }
        return H;
    };
    auto ulps = [](double a, double b) {
        return std::fabs(a - b) / (std::nextafter(std::fabs(a), 1e300) - std::fabs(a));
    };
    for (double e : {0.0, 0.05, 0.3, 0.6, 0.79, 0.8, 0.95, 0.999, 0.999999999})
        for (double M : {-7.0, -0.3, 1e-9, 0.01, 0.5, 1.0, 2.0, 3.14159, 4.0, 6.0, 6.28, 20.0}) {
            const double got = EphemerisEngine::SolveKepler(M, e, 1e-16);
            const double want = literalElliptic(M, e, 1e-16);
            EXPECT_LE(ulps(want, got), 4.0) << "M " << M << " e " << e;
        }
    for (double e : {1.0000001, 1.2, 2.0, 5.0, 50.0})
        for (double M : {-100.0, -3.0, -0.5, 1e-6, 0.1, 2.0, 10.0, 1000.0}) {
            const double got = EphemerisEngine::SolveKeplerHyperbolic(M, e, 1e-15);
            const double want = literalHyperbolic(M, e, 1e-15);
            EXPECT_LE(ulps(want, got), 4.0) << "M " << M << " e " << e;
        }
}

// A DE store whose records hold nothing (every body at the origin), from
// first for records of 32 days.
void WriteEmptyDeFile(const ScopedFolders& folders, double first, int records)
{
    std::string bytes(static_cast<std::size_t>(kDeHeaderBytes), '\0');
    for (int r = 0; r < records; ++r) {
        platform::AppendBE<double>(bytes, first + 32.0 * r);
        platform::AppendBE<double>(bytes, first + 32.0 * (r + 1));
        bytes.append(static_cast<std::size_t>(kDeRecordBytes - 16), '\0');
    }
    folders.Write("data/unxp2000.405", bytes);
}

// The integrator on the two-body problem (the Sun alone, at the origin), ten
// years forward and back.
TEST(OrbitIntegration, TwoBodyAgainstSkyfield)
{
    const auto rows = ReadTable("propagation/twobody.txt");
    ASSERT_EQ(rows.size(), 6u);
    ScopedFolders folders;
    WriteEmptyDeFile(folders, 2447800.5, 240);
    EphemerisEngine engine;
    engine.LoadDe405();
    ASSERT_EQ(engine.m_nDeRecords, 240);
    engine.m_dBodyGm.fill(0.0);
    engine.m_dBodyGm[kDeSun] = k * k;
    for (const auto& r : rows) {
        const double e = r[0], t0 = r[1], t1 = r[2];
        double y[8] = {t0, r[3], r[4], r[5], r[6], r[7], r[8], t0};
        engine.m_bOutsideDeSpan = 0;
        engine.m_dIntervalLate = std::max(t0, t1);
        engine.m_dIntervalEarly = std::min(t0, t1);
        const double q = std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]);
        const double h = std::sqrt(4 * astro::pi * astro::pi * q * q * q / (k * k)) / 20 * (t1 > t0 ? 1 : -1);
        engine.IntegrateOrbit(t0, t1, y, 7, h, 1e-9, true);
        EXPECT_EQ(engine.m_bOutsideDeSpan, 0);
        EXPECT_NEAR(y[7], t1, 1e-8) << "e " << e << ": the time, integrated too";
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(y[1 + c], r[9 + c], 1e-8) << "position e " << e << " to " << t1;
            EXPECT_NEAR(y[4 + c], r[12 + c], 1e-10) << "velocity e " << e << " to " << t1;
        }
    }
}

// One catalogue row of elements (degrees; comets: M is the perihelion MJD
// and a the perihelion distance).
void SetRow(EphemerisEngine& engine, const char* code, double epoch, double M, double w, double node, double i,
            double e, double a)
{
    engine.m_pEpoch = {epoch};
    engine.m_pMeanAnomaly = {M};
    engine.m_pPerihelionArg = {w};
    engine.m_pNode = {node};
    engine.m_pInclination = {i};
    engine.m_pEccentricity = {e};
    engine.m_pSemiMajorAxis = {a};
    engine.m_pAbsMagnitude = {3.5};
    engine.m_pCodeBlock.assign(code, code + 5);
    engine.m_pNameBlock.assign(19, ' ');
    engine.m_ppCode = {engine.m_pCodeBlock.data()};
    engine.m_ppName = {engine.m_pNameBlock.data()};
    engine.m_nObjects = 1;
}

// The value of key ("EC=") in Horizons' text.
double HorizonsValue(const std::string& text, const std::string& key, std::size_t from = 0)
{
    const std::size_t at = text.find(key, from);
    EXPECT_NE(at, std::string::npos) << key;
    return std::stod(text.substr(at + key.size()));
}

// The heliocentric ecliptic state of Ceres at 2000-01-01 TDB in Horizons'
// vector file.
std::vector<double> CeresVectors()
{
    const std::string text = testing_support::Slurp(testing_support::TestDataPath("propagation/ceres_vectors.txt"));
    std::istringstream row(text.substr(text.find("$$SOE") + 6));
    std::string field;
    std::vector<double> out;
    for (int f = 0; std::getline(row, field, ',') && out.size() < 6; ++f)
        if (f >= 2)
            out.push_back(std::stod(field));
    return out;
}

// Horizons' osculating elements of Ceres at 2000-01-01 TDB give its state.
TEST(OrbitElements, CeresAgainstHorizons)
{
    const std::string text = testing_support::Slurp(testing_support::TestDataPath("propagation/ceres_elements.txt"));
    std::istringstream row(text.substr(text.find("$$SOE") + 6));
    std::vector<double> el;
    std::string field;
    for (int f = 0; std::getline(row, field, ',') && f < 14; ++f)
        if (f != 1)
            el.push_back(std::stod(field));
    // JDTDB, EC, QR, IN, OM, W, Tp, N, MA, TA, A
    ASSERT_GE(el.size(), 11u);
    const double e = el[1], i = el[3] * astro::Rad, node = el[4] * astro::Rad, w = el[5] * astro::Rad;
    const double M = el[8] * astro::Rad, a = el[10];
    double s[6];
    EphemerisEngine::ElementsToState(s[0], s[1], s[2], s[3], s[4], s[5], k, a, e, w, node, i, TrueAnomaly(M, e, a));
    const std::vector<double> want = CeresVectors();
    ASSERT_EQ(want.size(), 6u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(s[c], want[c], 1e-12) << c;
        EXPECT_NEAR(s[3 + c], want[3 + c], 1e-13) << c;
    }
}

class RealDe405 : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetDataFolder(testing_support::TestDataPath("de405/"));
        engine.LoadDe405();
        ASSERT_EQ(engine.m_nDeRecords, 572 + 571);
    }
    ScopedFolders folders;
    EphemerisEngine engine;
};

// The 2020 elements of Ceres carried back to 2000 through the ring, in legs
// under 3652.5 days, against Horizons' state of 2000-01-01 TDB; the whole
// interval at once is refused, with nothing stored for its date.
TEST_F(RealDe405, CeresCarriedBackThroughTheRing)
{
    const std::string text = testing_support::Slurp(testing_support::TestDataPath("propagation/ceres_elements.txt"));
    const std::size_t head = text.find("EPOCH=  2458849.5");
    ASSERT_NE(head, std::string::npos);
    SetRow(engine, "00001", 20200101, HorizonsValue(text, "MA=", head), HorizonsValue(text, " W=", head),
           HorizonsValue(text, "OM=", head), HorizonsValue(text, "IN=", head), HorizonsValue(text, "EC=", head),
           HorizonsValue(text, " A=", head));

    double position[4] = {-1, -2, -3, -4}, sun[4] = {};
    EXPECT_FALSE(engine.BarycentricPosition(2000, 1, 1, 0.0, 1, position, sun)) << "7305 days at once";
    EXPECT_EQ(position[1], -2.0);
    for (int s = 0; s < engine.m_nCachedStates; ++s)
        EXPECT_NE(engine.m_stateCache[s].jd, 2451544.5) << "a refused target is not stored";

    EXPECT_TRUE(engine.BarycentricPosition(2013, 1, 1, 0.0, 1, position, sun));
    EXPECT_TRUE(engine.BarycentricPosition(2006, 7, 1, 0.0, 1, position, sun));
    ASSERT_TRUE(engine.BarycentricPosition(2000, 1, 1, 0.0, 1, position, sun));
    double sunNow[4];
    engine.BodyPositionJd(2451544.5, kDeSun, sunNow);
    double h[3] = {position[1] - sunNow[1] / kAu, position[2] - sunNow[2] / kAu, position[3] - sunNow[3] / kAu};
    // Back to the ecliptic of J2000.
    const double eps = 23.43929111 * astro::Rad;
    const double y = h[1] * std::cos(eps) + h[2] * std::sin(eps);
    const double z = -h[1] * std::sin(eps) + h[2] * std::cos(eps);
    const std::vector<double> want = CeresVectors();
    EXPECT_NEAR(h[0], want[0], 1e-5);
    EXPECT_NEAR(y, want[1], 1e-5);
    EXPECT_NEAR(z, want[2], 1e-5);
}

// At the epoch the start state comes back (barycentric: elements rotated to
// the equator plus the Sun at 0 h of the epoch date), also for comets with e
// exactly 1 (taken as 0.999999999) and hyperbolic ones.
TEST_F(RealDe405, AtTheEpochTheStartState)
{
    struct Case {
        const char* code;
        double M, e, a; // comets: perihelion MJD and q
    };
    const Case cases[] = {{"00001", 40.0, 0.1, 2.7}, {"    C", 59001.25, 1.0, 1.2}, {"0001P", 59010.5, 0.5, 0.6},
                          {"    C", 58990.0, 1.5, 2.0}};
    for (const Case& c : cases) {
        SetRow(engine, c.code, 20200531, c.M, 30.0, 100.0, 20.0, c.e, c.a);
        double position[4] = {}, sun[4] = {};
        ASSERT_TRUE(engine.BarycentricPosition(2020, 5, 31, 0.0, 1, position, sun)) << c.code;
        double e = c.e == 1.0 ? 0.999999999 : c.e;
        const bool comet = c.code[4] != '1';
        const double a = comet ? c.a / (1 - e) : c.a;
        const double epochMjd = astro::ModifiedJulianDate(31, 5, 2020, 0.0);
        const double M = comet ? k / std::sqrt(std::fabs(a * a * a)) * (epochMjd - c.M) : c.M * astro::Rad;
        double s[6];
        EphemerisEngine::ElementsToState(s[0], s[1], s[2], s[3], s[4], s[5], k, a, e, 30 * astro::Rad,
                                         100 * astro::Rad, 20 * astro::Rad, TrueAnomaly(M, e, a));
        astro::EclipticToEquatorialInPlace(s[0], s[1], s[2], 0.0);
        double sunEpoch[4], sunVelocity[4];
        engine.BodyState(2020, 5, 31, 0.0, kDeSun, sunEpoch, sunVelocity);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(position[i + 1], s[i] + sunEpoch[i + 1] / kAu, 1e-14) << c.code << " e " << c.e;
            EXPECT_NEAR(sun[i + 1], sunEpoch[i + 1] / kAu, 1e-15) << c.code;
        }
    }
}

// 3652.5 days from the start are integrated, 3653 are refused; a second
// request starts from the ring state of the first and agrees with a fresh
// propagation.
TEST_F(RealDe405, LongestIntervalAndTheRing)
{
    SetRow(engine, "00433", 20200531, 40.0, 178.9, 304.3, 10.8, 0.2229, 1.458);
    double p[4] = {}, sun[4] = {};
    EXPECT_FALSE(engine.BarycentricPosition(2030, 6, 1, 0.0, 1, p, sun)) << "3653 days";
    EXPECT_EQ(engine.m_nCurrentObject, -100);
    EXPECT_TRUE(engine.BarycentricPosition(2030, 5, 31, 12.0, 1, p, sun)) << "3652.5 days";
    const int before = engine.m_nCachedStates;
    double q[4] = {};
    EXPECT_TRUE(engine.BarycentricPosition(2030, 6, 1, 0.0, 1, q, sun)) << "half a day from a ring state";
    EXPECT_LE(engine.m_nCachedStates - before, 3) << "a step or two from the ring state";

    ScopedFolders other;
    platform::SetDataFolder(testing_support::TestDataPath("de405/"));
    EphemerisEngine fresh;
    fresh.LoadDe405();
    SetRow(fresh, "00433", 20200531, 40.0, 178.9, 304.3, 10.8, 0.2229, 1.458);
    double r[4] = {};
    ASSERT_TRUE(fresh.BarycentricPosition(2030, 5, 31, 12.0, 1, r, sun));
    fresh.m_nCachedStates = 1; // only the state at the target date
    fresh.m_stateCache[0] = fresh.m_stateCache[static_cast<std::size_t>(fresh.m_nNextCacheSlot - 1)];
    ASSERT_TRUE(fresh.BarycentricPosition(2030, 6, 1, 0.0, 1, r, sun));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(q[i], r[i], 1e-9) << i;
}

// The whole propagation against scipy's DOP853 with the same eleven direct
// terms from jplephem on the same coefficients, 3 and 10 years on.
TEST_F(RealDe405, AgainstDop853WithThePlanets)
{
    std::ifstream elements(testing_support::TestDataPath("propagation/perturbed_elements.txt"));
    const auto want = ReadTable("propagation/perturbed.txt");
    ASSERT_EQ(want.size(), 4u);
    std::string name;
    double epoch, M, w, node, i, e, a;
    std::size_t row = 0;
    while (elements >> name >> epoch >> M >> w >> node >> i >> e >> a) {
        SetRow(engine, "00001", epoch, M, w, node, i, e, a);
        engine.m_nCachedStates = 0; // from the elements each time
        engine.m_nNextCacheSlot = 0;
        for (int leg = 0; leg < 2; ++leg, ++row) {
            const auto& r = want[row];
            const int y = static_cast<int>(epoch) / 10000, mo = static_cast<int>(epoch) / 100 % 100,
                      d = static_cast<int>(epoch) % 100;
            double p[4] = {}, sun[4] = {};
            ASSERT_TRUE(engine.BarycentricPosition(y, mo, d, (r[1] - r[0]) * 24.0, 1, p, sun)) << name;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c + 1], r[2 + c], 1e-8) << name << " after " << r[1] - r[0] << " days";
            engine.m_nCachedStates = 0;
            engine.m_nNextCacheSlot = 0;
        }
    }
    EXPECT_EQ(row, 4u);
}

TEST(OrbitRing, WrapsAfterHundredStates)
{
    EphemerisEngine engine;
    engine.m_nCurrentObject = 7;
    double y[8] = {};
    for (int i = 0; i < 105; ++i) {
        y[1] = i;
        y[7] = 2451545.0 + i;
        engine.RecordStepStart(y);
        EXPECT_EQ(engine.m_nCachedStates, std::min(i + 1, 100));
    }
    EXPECT_EQ(engine.m_nNextCacheSlot, 5);
    EXPECT_EQ(engine.m_stateCache[0].state[1], 100.0);
    EXPECT_EQ(engine.m_stateCache[4].jd, 2451545.0 + 104);
    EXPECT_EQ(engine.m_stateCache[5].state[1], 5.0);
    EXPECT_EQ(engine.m_stateCache[5].object, 7.0);
    engine.m_nCurrentObject = -100;
    engine.RecordStepStart(y);
    EXPECT_EQ(engine.m_nNextCacheSlot, 5) << "no object, nothing recorded";
}

} // namespace
