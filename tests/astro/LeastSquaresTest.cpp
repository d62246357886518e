#include "astro/LeastSquares.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using astro::CLeastSquares;

namespace {

// A deterministic generator, so that every run fits the same designs.
struct Lcg {
    std::uint64_t state;
    double Next() // uniform in [-1, 1)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

struct Design {
    int m, n;
    std::vector<double> a; // m x (n + 1), right-hand side in column n
};

// Well-conditioned designs: a constant column, independent random columns of
// different scales, and a noisy right-hand side from known parameters.
Design MakeDesign(int m, int n, std::uint64_t seed)
{
    Design d{m, n, std::vector<double>(static_cast<std::size_t>(m) * (n + 1))};
    Lcg rng{seed};
    for (int k = 0; k < m; ++k) {
        double b = 0.0;
        for (int j = 0; j < n; ++j) {
            const double v = j == 0 ? 1.0 : rng.Next() * std::pow(10.0, j % 3);
            d.a[k * (n + 1) + j] = v;
            b += v * (0.5 + j);
        }
        d.a[k * (n + 1) + n] = b + 0.01 * rng.Next();
    }
    return d;
}

void Load(CLeastSquares& ls, const Design& d)
{
    for (int k = 0; k < d.m; ++k)
        for (int j = 0; j <= d.n; ++j)
            ls.SetCoefficient(k, j, d.a[k * (d.n + 1) + j]);
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(LeastSquares, AgreesWithLapackOnWellConditionedDesigns)
{
    struct Case {
        int m, n;
    } cases[] = {{2, 1}, {10, 1}, {3, 2}, {40, 2}, {5, 4}, {60, 4}, {200, 6}, {9, 8}};
    std::uint64_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << ", n " << c.n);
        const Design d = MakeDesign(c.m, c.n, seed++);
        CLeastSquares ls;
        ls.Allocate(c.m, c.n);
        Load(ls, d);
        const double* x = ls.Solve(c.m, c.n);
        std::vector<double> solution(x, x + c.n);
        const double* s = ls.Errors(c.m, c.n);

        // Oracle: QR least squares, then the textbook covariance s0^2 (A'A)^-1.
        std::vector<double> a(static_cast<std::size_t>(c.m) * c.n), b(c.m);
        for (int k = 0; k < c.m; ++k) {
            for (int j = 0; j < c.n; ++j)
                a[k * c.n + j] = d.a[k * (c.n + 1) + j];
            b[k] = d.a[k * (c.n + 1) + c.n];
        }
        std::vector<double> qr = a;
        ASSERT_EQ(LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', c.m, c.n, 1, qr.data(), c.n, b.data(), 1), 0);
        double rss = 0.0;
        for (int k = c.n; k < c.m; ++k)
            rss += b[k] * b[k];
        const double s0 = std::sqrt(rss / (c.m - c.n));
        std::vector<double> normal(static_cast<std::size_t>(c.n) * c.n, 0.0);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                for (int k = 0; k < c.m; ++k)
                    normal[i * c.n + j] += a[k * c.n + i] * a[k * c.n + j];
        ASSERT_EQ(LAPACKE_dpotrf(LAPACK_ROW_MAJOR, 'U', c.n, normal.data(), c.n), 0);
        ASSERT_EQ(LAPACKE_dpotri(LAPACK_ROW_MAJOR, 'U', c.n, normal.data(), c.n), 0);

        for (int j = 0; j < c.n; ++j)
            EXPECT_NEAR(solution[j], b[j], 1e-10 * (1.0 + std::fabs(b[j]))) << "parameter " << j;
        EXPECT_NEAR(s[c.n], s0, 1e-9 * s0) << "mean error of unit weight";
        // The last reduced pivot is the Schur complement, 1 / (A'A)^-1[n-1][n-1],
        // so the last mean error is the textbook one; the first is divided by the
        // plain sum of squares of column 0.
        const double last = s0 * std::sqrt(normal[(c.n - 1) * c.n + (c.n - 1)]);
        EXPECT_NEAR(s[c.n - 1], last, 1e-8 * last) << "last parameter";
        double sum0 = 0.0;
        for (int k = 0; k < c.m; ++k)
            sum0 += a[k * c.n] * a[k * c.n];
        EXPECT_NEAR(s[0], s0 / std::sqrt(sum0), 1e-9 * s[0]) << "first parameter";
    }
}

// The program's fits are defined to the last bit by the order of the sums, the
// elimination and the back substitution; this reference follows that order
// literally, loop by loop.
TEST(LeastSquares, FollowsTheDefiningOrderOfOperationsBitForBit)
{
    const int m = 37, n = 5;
    Design d = MakeDesign(m, n, 99);
    for (int k = 0; k < m; ++k) // wide dynamic range, so that any reordering shows
        for (int j = 0; j <= n; ++j)
            d.a[k * (n + 1) + j] *= std::pow(10.0, (k * 7 + j * 3) % 11 - 5);

    double N[n][n + 1];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < m; ++k)
                sum = sum + d.a[k * (n + 1) + i] * d.a[k * (n + 1) + j];
            N[i][j] = sum;
        }
    const double n00 = N[0][0];
    for (int j = 0; j <= n - 2; ++j)
        for (int k = j + 1; k <= n - 1; ++k)
            for (int l = j + 1; l <= n; ++l)
                N[k][l] = N[k][l] - (N[k][j] * N[j][l]) / N[j][j];
    double x[n];
    for (int i = n - 1; i >= 0; --i) {
        x[i] = N[i][n];
        for (int j = i + 1; j <= n - 1; ++j)
            x[i] = x[i] - x[j] * N[i][j];
        x[i] = x[i] / N[i][i];
    }
    double S = 0.0;
    for (int i = 0; i < m; ++i) {
        double p = 0.0;
        for (int j = 0; j < n; ++j)
            p = p + d.a[i * (n + 1) + j] * x[j];
        const double r = d.a[i * (n + 1) + n] - p;
        S = S + r * r;
    }

    CLeastSquares ls;
    ls.Allocate(m + 3, n + 2); // larger than used, as callers do
    Load(ls, d);
    const double* got = ls.Solve(m, n);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(SameBits(got[i], x[i])) << "x[" << i << "] " << got[i] << " vs " << x[i];
    EXPECT_TRUE(SameBits(ls.m_ppNormal[0][0], n00));
    const double* s = ls.Errors(m, n);
    for (int j = 0; j < n; ++j)
        EXPECT_TRUE(SameBits(s[j], std::sqrt(S / ((m - n) * N[j][j])))) << "sigma " << j;
    EXPECT_TRUE(SameBits(s[n], std::sqrt(S / (m - n))));
}

TEST(LeastSquares, SingularSystemGivesNaNWithoutTrapping)
{
    CLeastSquares ls;
    ls.Allocate(2, 2);
    for (int k = 0; k < 2; ++k) {
        ls.m_ppRows[k][0] = 1.0;
        ls.m_ppRows[k][1] = 2.0;
        ls.m_ppRows[k][2] = 3.0;
    }
    const double* x = ls.Solve(2, 2);
    EXPECT_EQ(ls.m_ppNormal[0][0], 2.0);
    EXPECT_EQ(ls.m_ppNormal[0][1], 4.0);
    EXPECT_EQ(ls.m_ppNormal[0][2], 6.0);
    EXPECT_EQ(ls.m_ppNormal[1][1], 0.0) << "second pivot";
    EXPECT_TRUE(std::isnan(x[0]));
    EXPECT_TRUE(std::isnan(x[1]));
    const double* s = ls.Errors(2, 2); // m == n: 0 / 0
    EXPECT_TRUE(std::isnan(s[2]));

    // A zero column: infinities or NaNs, still no trap.
    CLeastSquares zero;
    zero.Allocate(3, 2);
    for (int k = 0; k < 3; ++k) {
        zero.m_ppRows[k][0] = 0.0;
        zero.m_ppRows[k][1] = k;
        zero.m_ppRows[k][2] = 1.0;
    }
    const double* z = zero.Solve(3, 2);
    EXPECT_FALSE(std::isfinite(z[0]) && std::isfinite(z[1]));
}

TEST(LeastSquares, SmallerSolvesOnTheSameRowsMatchAFreshObject)
{
    const Design d = MakeDesign(30, 4, 3);
    CLeastSquares reused;
    reused.Allocate(30, 4);
    Load(reused, d);
    reused.Solve(30, 4);
    reused.Errors(30, 4);

    // Column 2 of every row now serves as the right-hand side of a 2-parameter
    // solve; the columns after it are ignored.
    Design two{30, 2, std::vector<double>(30 * 3)};
    for (int k = 0; k < 30; ++k)
        for (int j = 0; j < 3; ++j)
            two.a[k * 3 + j] = d.a[k * 5 + j];
    CLeastSquares fresh;
    fresh.Allocate(30, 2);
    Load(fresh, two);
    const double* a = reused.Solve(30, 2);
    const double* b = fresh.Solve(30, 2);
    const double* sa = reused.Errors(30, 2);
    const double* sb = fresh.Errors(30, 2);
    for (int j = 0; j < 2; ++j) {
        EXPECT_TRUE(SameBits(a[j], b[j]));
        EXPECT_TRUE(SameBits(sa[j], sb[j]));
    }
    EXPECT_TRUE(SameBits(sa[2], sb[2]));
}

TEST(LeastSquares, ExactDataAndEdgeCountsGiveExpectedErrors)
{
    // Points on y = 3 - 2x: the line comes back and the errors vanish.
    CLeastSquares line;
    line.Allocate(6, 2);
    for (int k = 0; k < 6; ++k) {
        line.m_ppRows[k][0] = 1.0;
        line.m_ppRows[k][1] = 0.5 * k;
        line.m_ppRows[k][2] = 3.0 - 2.0 * (0.5 * k);
    }
    const double* x = line.Solve(6, 2);
    EXPECT_NEAR(x[0], 3.0, 1e-14);
    EXPECT_NEAR(x[1], -2.0, 1e-14);
    const double* s = line.Errors(6, 2);
    for (int j = 0; j <= 2; ++j)
        EXPECT_LT(s[j], 1e-13);

    // One parameter, m = n + 1 (divisor 1): x = sum(a b) / sum(a a),
    // s[1] = sqrt(S), s[0] = s[1] / sqrt(sum(a a)).
    CLeastSquares one;
    one.Allocate(2, 1);
    one.m_ppRows[0][0] = 1.0;
    one.m_ppRows[0][1] = 1.0;
    one.m_ppRows[1][0] = 2.0;
    one.m_ppRows[1][1] = 3.0;
    EXPECT_DOUBLE_EQ(one.Solve(2, 1)[0], 7.0 / 5.0);
    const double r0 = 1.0 - 1.4, r1 = 3.0 - 2.8;
    const double* s1 = one.Errors(2, 1);
    EXPECT_DOUBLE_EQ(s1[1], std::sqrt(r0 * r0 + r1 * r1));
    EXPECT_DOUBLE_EQ(s1[0], s1[1] / std::sqrt(5.0));
}

TEST(LeastSquares, EliminateSolvesACallerFilledSystemAndKeepsRowZero)
{
    CLeastSquares ls;
    ls.Allocate(10, 10);
    const double system[2][3] = {{2.0, 1.0, 5.0}, {1.0, 3.0, 10.0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            ls.m_ppNormal[i][j] = system[i][j];
    ls.Eliminate(2);
    EXPECT_DOUBLE_EQ(ls.m_pSolution[0], 1.0);
    EXPECT_DOUBLE_EQ(ls.m_pSolution[1], 3.0);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(ls.m_ppNormal[0][j], system[0][j]);
    EXPECT_EQ(ls.m_ppNormal[1][0], 1.0) << "entries left of the pivot stay";
    EXPECT_DOUBLE_EQ(ls.m_ppNormal[1][1], 2.5);
}

TEST(LeastSquares, ReallocationReplacesTheArrays)
{
    CLeastSquares ls;
    EXPECT_EQ(ls.Allocate(100, 8), 8);
    EXPECT_EQ(ls.Allocate(3, 1), 1); // frees by the first counts
    EXPECT_EQ(ls.m_nEquations, 3);
    EXPECT_EQ(ls.m_nUnknowns, 1);
    // The widest solve of this allocation: 3 parameters, right-hand side in
    // column 3, mean error of unit weight at index 3.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            ls.m_ppRows[k][j] = (k == j) ? 1.0 : (j == 3 ? k + 1.0 : 0.0);
    const double* x = ls.Solve(3, 3);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[2], 3.0);
    EXPECT_TRUE(std::isnan(ls.Errors(3, 3)[3])); // m == n with exact data: 0 / 0
    ls.Allocate(20, 4);
}
