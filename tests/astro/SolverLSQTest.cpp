/*
 * Checks the least-squares solver against LAPACK and on small systems worked by hand. Equations go
 * in one at a time through AddEquation, and Solve then computes the unknowns from what has
 * accumulated, which R and D let the tests inspect. Clear empties that state for a new system.
 * Solve returns false for a singular system, so its result has to be tested before the unknowns
 * are used.
 */
#include "astro/SolverLSQ.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

using namespace astro;

namespace {

// Least-squares solution of the m x n system by LAPACK's QR driver.
std::vector<double> LapackSolution(int m, int n, const std::vector<double>& a, const std::vector<double>& b)
{
    // dgels overwrites both arrays, the matrix with its factors and the right-hand side with the
    // solution in its first n elements, so it works on copies.
    std::vector<double> A = a, B = b;
    const lapack_int info = LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', m, n, 1, A.data(), n, B.data(), 1);
    EXPECT_EQ(info, 0);
    return std::vector<double>(B.begin(), B.begin() + n);
}

} // namespace

TEST(SolverLSQ, AgreesWithLapackOnOverdeterminedSystems)
{
    struct Case {
        int m, n;
        double noise;
    } cases[] = {{3, 3, 0.0}, {10, 2, 0.1}, {40, 4, 0.01}, {25, 6, 1.0}, {200, 8, 1e-3}};
    // The fixed seed repeats the same systems in every run.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (const auto& c : cases) {
        std::vector<double> a(static_cast<size_t>(c.m) * c.n), b(c.m), truth(c.n);
        // These values only build the right-hand sides. With noise the least-squares solution
        // moves away from them, so the comparison is with LAPACK instead.
        for (double& t : truth)
            t = 10.0 * uni(gen);
        for (int i = 0; i < c.m; ++i) {
            double rhs = 0.0;
            for (int j = 0; j < c.n; ++j) {
                // Mixed scales and signs, as in plate and orbit fits.
                a[i * c.n + j] = uni(gen) * std::pow(10.0, j % 3);
                rhs += a[i * c.n + j] * truth[j];
            }
            b[i] = rhs + c.noise * uni(gen);
        }
        SolverLSQ solver(c.n);
        for (int i = 0; i < c.m; ++i)
            solver.AddEquation(&a[i * c.n], b[i]);
        std::vector<double> x(c.n);
        ASSERT_TRUE(solver.Solve(x.data()));
        const std::vector<double> ref = LapackSolution(c.m, c.n, a, b);
        for (int j = 0; j < c.n; ++j)
            EXPECT_NEAR(x[j], ref[j], 1e-11 * (1.0 + std::fabs(ref[j]))) << c.m << "x" << c.n << " unknown " << j;
    }
}

TEST(SolverLSQ, ClearStartsAgainAndTheInputIsNotChanged)
{
    // Had the first pair survived Clear, the four equations would average to x0 + x1 = 51.5 and x0
    // - x1 = 50.5, giving 51 and 0.5 instead of 2 and 1.
    SolverLSQ solver(2);
    double e1[] = {1.0, 1.0}, e2[] = {1.0, -1.0};
    solver.AddEquation(e1, 100.0);
    solver.AddEquation(e2, 100.0);
    EXPECT_EQ(e1[0], 1.0);
    EXPECT_EQ(e1[1], 1.0);
    solver.Clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(solver.D(i), 0.0);
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(solver.R(i, j), 0.0);
    }
    solver.AddEquation(e1, 3.0);
    solver.AddEquation(e2, 1.0);
    double x[2] = {0, 0};
    ASSERT_TRUE(solver.Solve(x));
    EXPECT_NEAR(x[0], 2.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    EXPECT_NEAR(solver.R(1, 0), 0.0, 0.0) << "R stays upper triangular";
}

TEST(SolverLSQ, SingularSystemReportsAndReturnsInsteadOfEndingTheProcess)
{
    SolverLSQ solver(3);
    // e2 is twice e1, so the first two unknowns appear only as x0 + 2*x1 and cannot be separated,
    // although the right-hand sides agree.
    double e1[] = {1.0, 2.0, 0.0}, e2[] = {2.0, 4.0, 0.0}, e3[] = {0.0, 0.0, 1.0};
    solver.AddEquation(e1, 1.0);
    solver.AddEquation(e2, 2.0);
    solver.AddEquation(e3, 5.0);
    double x[3] = {7.0, 8.0, 9.0};
    testing::internal::CaptureStderr();
    const bool ok = solver.Solve(x);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, " ERROR: Singular matrix R in SolverLSQ::Solve()\n");
    EXPECT_EQ(x[0], 7.0) << "the unknowns stay untouched";
    EXPECT_EQ(x[1], 8.0);
    EXPECT_EQ(x[2], 9.0);

    // Without equations there is nothing to determine the unknowns, so this counts as singular
    // too. The capture only keeps the message out of the test output.
    SolverLSQ empty(2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(empty.Solve(x));
    testing::internal::GetCapturedStderr();
}
