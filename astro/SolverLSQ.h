#pragma once
// Linear least squares by Givens rotations, one equation at a time.
#include <cstddef>
#include <vector>

namespace astro {

// Accumulates the equations A x = b of n unknowns into an upper triangular R
// and a transformed right-hand side d, and solves R x = d.
class SolverLSQ {
public:
    // n unknowns; R and d start at zero.
    explicit SolverLSQ(int n);

    int Unknowns() const { return m_nUnknowns; }
    // Sets R and d to zero.
    void Clear();
    // Adds one equation: coefficients a[0..n-1], right-hand side b.
    void AddEquation(const double a[], double b);
    // Back substitution into x[0..n-1]. When a diagonal element of R is zero
    // (the equations do not fix every unknown) it writes
    // " ERROR: Singular matrix R in SolverLSQ::Solve()" and a line end to the
    // standard error stream, leaves x untouched and returns false.
    bool Solve(double x[]) const;

    // The accumulated triangle and right-hand side (row i, column j).
    double R(int i, int j) const { return m_R[static_cast<std::size_t>(i) * m_nUnknowns + j]; }
    double D(int i) const { return m_d[i]; }

private:
    double& r(int i, int j) { return m_R[static_cast<std::size_t>(i) * m_nUnknowns + j]; }

    int m_nUnknowns;
    std::vector<double> m_d;
    std::vector<double> m_R;
};

} // namespace astro
