// The small operations of the plate solver: refraction constant, angle split,
// precession matrix (against ERFA), vector conversions, plate model and the
// index sort.
#include "reduction/PlateSolver.h"

#include "astro/EquatorialVectors.h"

#include <gtest/gtest.h>
#include <erfa.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using reduction::CPlateSolver;

TEST(PlateSolver, ConstructorStartsEmptyAtJ2000)
{
    CPlateSolver solver;
    EXPECT_EQ(solver.m_dEpochJ2000, 0.0);
    EXPECT_TRUE(solver.m_PlateSolution.ObjectMagnitudes.empty());
    EXPECT_TRUE(solver.m_PlateSolution.ReferenceUsed.empty());
    EXPECT_EQ(solver.m_PlateSolution.ResidualRowCount, 0);
    EXPECT_EQ(solver.m_PlateSolution.FlagCount, 0);
    EXPECT_EQ(solver.m_PlateSolution.ObjectCount, 0);
    EXPECT_EQ(solver.DistortionProfileLoaded, 0);
}

TEST(PlateSolver, RefractionCoefficient)
{
    struct Row { double t, p, k; } rows[] = {
        {20.0, 1002.0, 17091.489 / 293.15},  // 58.3029"
        {0.0, 1013.25, 17091.489 * 1013.25 / (273.15 * 1002.0)},
        {-30.0, 700.0, 17091.489 * 700.0 / (243.15 * 1002.0)},
        {15.0, 0.0, 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(CPlateSolver::RefractionCoefficient(r.t, r.p), r.k, 1e-12) << r.t << " " << r.p;
    EXPECT_NEAR(CPlateSolver::RefractionCoefficient(20.0, 1002.0), 58.3029, 5e-5);
}

// The split is cut, never rounded, so nothing carries into the minutes; only
// the whole units carry the sign.
TEST(PlateSolver, SplitDegreesCutsWithoutCarry)
{
    struct Row { double value; int d, m; double s; } rows[] = {
        {-0.5, 0, 30, 0.0},
        {10.999999999, 10, 59, 59.999996},
        {-23.5, -23, 30, 0.0},
        {12.25, 12, 15, 0.0},
        {0.0, 0, 0, 0.0},
        {-1.0 / 3600.0, 0, 0, 1.0},
    };
    for (const Row& r : rows) {
        int d = -99, m = -99;
        double s = -99;
        CPlateSolver::SplitDegrees(r.value, d, m, s);
        EXPECT_EQ(d, r.d) << r.value;
        EXPECT_EQ(m, r.m) << r.value;
        EXPECT_NEAR(s, r.s, 1e-9) << r.value;
        EXPECT_LT(s, 60.0);
    }
}

// ERFA's IAU 1976 matrix from J2000 to the date is the solver's matrix from
// epoch 0 (the two statements of the theory differ only in a term of T0).
TEST(PlateSolver, PrecessionMatrixFromJ2000MatchesErfaPmat76)
{
    CPlateSolver solver;
    for (double T : {-3.0, -1.0, -0.25, 0.0, 0.0417, 0.24, 1.0, 2.5}) {
        double want[3][3];
        eraPmat76(2451545.0, T * 36525.0, want);
        solver.PrecessionMatrix(0.0, T);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(solver.m_Precession[i][j], want[i][j], 1e-15) << "T " << T << " [" << i << "][" << j << "]";
    }
}

// Between any two epochs the matrix is the library's precession (one rule in
// one place); from J2000 and back it returns the vector.
TEST(PlateSolver, PrecessionIsTheLibrarysAndInvertible)
{
    CPlateSolver solver;
    const double epochs[][2] = {{0.0, 0.3}, {-1.2, 0.7}, {0.5, -0.5}, {2.0, 2.0}, {0.0, -2.5}};
    for (const auto& e : epochs) {
        const double v[3] = {0.3, -0.5, std::sqrt(1.0 - 0.09 - 0.25)};
        double a[3] = {v[0], v[1], v[2]};
        solver.PrecessionMatrix(e[0], e[1]);
        solver.ApplyPrecession(a[0], a[1], a[2]);
        double b[3] = {v[0], v[1], v[2]};
        astro::PrecessVectorInPlace(e[0], e[1], b[0], b[1], b[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a[i], b[i]) << e[0] << " -> " << e[1];
        if (e[0] != 0.0)
            continue;
        // The truncated series invert each other to 1e-13 within a century of
        // J2000 and to 4e-11 (8 micro-arcseconds) 2.5 centuries away.
        solver.PrecessionMatrix(e[1], e[0]);
        solver.ApplyPrecession(a[0], a[1], a[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], v[i], std::fabs(e[1]) <= 1.0 ? 1e-13 : 1e-10);
    }
}

TEST(PlateSolver, PolarAndCartesianRoundTrip)
{
    struct Row { double dec, ra; } rows[] = {{0, 0}, {45, 30}, {-30, 200}, {89.9, 359.5}, {-89.0, 180.0}, {10, 270}};
    for (const Row& r : rows) {
        double x, y, z, len, lat, lon;
        CPlateSolver::PolarToCartesian(r.dec, r.ra, x, y, z);
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-15);
        CPlateSolver::CartesianToPolar(2 * x, 2 * y, 2 * z, len, lat, lon);
        EXPECT_NEAR(len, 2.0, 1e-14);
        EXPECT_NEAR(lat, r.dec, 1e-12);
        EXPECT_NEAR(lon, r.ra, 1e-11);
        EXPECT_GE(lon, 0.0);
        EXPECT_LT(lon, 360.0);
    }
    double len, lat, lon;
    CPlateSolver::CartesianToPolar(0.0, -1.0, 0.0, len, lat, lon);
    EXPECT_DOUBLE_EQ(lon, 270.0);
}

namespace {

// x^a y^b, the terms in the model's order: 1; x, y; x^2, xy, y^2; ...
std::vector<std::pair<int, int>> Terms(int order)
{
    std::vector<std::pair<int, int>> t;
    for (int j = 0; j <= order; ++j)
        for (int k = 0; k <= j; ++k)
            t.push_back({j - k, k});
    return t;
}

} // namespace

TEST(PlateSolver, EvaluateModelPolynomialTermOrder)
{
    const double x = 123.5, y = -47.25;
    for (int order = 1; order <= 4; ++order) {
        const auto terms = Terms(order);
        ASSERT_EQ(terms.size(), static_cast<std::size_t>((order + 1) * (order + 2) / 2));
        // One coefficient at a time shows which term each array slot multiplies.
        for (std::size_t m = 0; m < terms.size(); ++m) {
            std::vector<double> cx(terms.size(), 0.0), cy(terms.size(), 0.0);
            cx[m] = 2.0;
            cy[m] = -3.0;
            std::vector<double> wx(order + 1), wy(order + 1);
            double xi, eta;
            CPlateSolver::EvaluateModel(9, 9, 9, 9, 9, 9, 9, 9, x, y, xi, eta, cx.data(), cy.data(), order,
                                        wx.data(), wy.data(), false);
            const double want = std::pow(x, terms[m].first) * std::pow(y, terms[m].second);
            EXPECT_NEAR(xi, 2.0 * want, 1e-12 * std::fabs(want)) << "order " << order << " term " << m;
            EXPECT_NEAR(eta, -3.0 * want, 1e-12 * std::fabs(want)) << "order " << order << " term " << m;
        }
    }
    // Order 2: a00, a11, a10 first, then x^2, xy, y^2.
    const double c[6] = {1.5, 0.25, -0.5, 1e-3, 2e-3, 3e-3};
    double wx[3], wy[3], xi, eta;
    CPlateSolver::EvaluateModel(0, 0, 0, 0, 0, 0, 0, 0, x, y, xi, eta, c, c, 2, wx, wy, false);
    EXPECT_NEAR(xi, 1.5 + 0.25 * x - 0.5 * y + 1e-3 * x * x + 2e-3 * x * y + 3e-3 * y * y, 1e-12);
    EXPECT_DOUBLE_EQ(xi, eta);
}

TEST(PlateSolver, EvaluateModelEightConstantsIgnoresArrays)
{
    const double a11 = 1.1, a10 = 0.02, a00 = -300, b11 = -0.03, b10 = 1.05, b00 = 250, p = 1e-6, q = -2e-6;
    const double x = 512.0, y = 300.5;
    double xi, eta;
    CPlateSolver::EvaluateModel(a11, a10, a00, b11, b10, b00, p, q, x, y, xi, eta, nullptr, nullptr, 99,
                                nullptr, nullptr, true);
    EXPECT_NEAR(xi, a11 * x + a10 * y + a00 + p * x * x + q * x * y, 1e-12);
    EXPECT_NEAR(eta, b11 * x + b10 * y + b00 + p * x * y + q * y * y, 1e-12);
}

namespace {

// The exchange sort the solver's sort stands for, as the reference.
void ReferenceSort(std::vector<double>& v, std::vector<int>& k)
{
    const int n = static_cast<int>(v.size());
    for (int i = 2; i <= n; ++i)
        for (int j = n; j >= i; --j)
            if (v[j - 2] > v[j - 1]) {
                std::swap(v[j - 2], v[j - 1]);
                std::swap(k[j - 2], k[j - 1]);
            }
}

} // namespace

TEST(PlateSolver, SortWithIndexIsTheStableExchangeSort)
{
    {
        double v[] = {3, 1, 2};
        int k[] = {0, 1, 2};
        CPlateSolver::SortWithIndex(v, k, 3);
        EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(std::vector<int>(k, k + 3), (std::vector<int>{1, 2, 0}));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<double>> cases = {
        {},
        {5.0},
        {2, 2, 1, 2, 1},                      // ties keep their order
        {-0.0, 0.0, -0.0},                     // equal under comparison
        {4, nan, 1, 3, nan, 0},                // NaN: the passes' own order
        {1e300, -1e300, std::numeric_limits<double>::infinity(), 7},
    };
    std::mt19937 gen(7);
    for (int n : {33, 200}) {
        std::vector<double> v(n);
        for (double& x : v)
            x = static_cast<double>(gen() % 17);  // many ties
        cases.push_back(v);
    }
    for (const auto& c : cases) {
        std::vector<double> want = c, got = c;
        std::vector<int> wantK(c.size()), gotK(c.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            wantK[i] = gotK[i] = static_cast<int>(i);
        ReferenceSort(want, wantK);
        CPlateSolver::SortWithIndex(got.data(), gotK.data(), static_cast<int>(got.size()));
        EXPECT_EQ(gotK, wantK) << "size " << c.size();
        for (std::size_t i = 0; i < c.size(); ++i)
            EXPECT_TRUE((std::isnan(got[i]) && std::isnan(want[i]))
                        || (got[i] == want[i] && std::signbit(got[i]) == std::signbit(want[i])))
                << "size " << c.size() << " at " << i;
    }
}
