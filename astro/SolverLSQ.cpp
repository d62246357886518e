/*
 * Each equation is rotated into the triangle m_R and the vector m_d as it arrives, so the rows
 * themselves are not kept. Solve only reads that state, so more equations may be added after it,
 * while Clear begins a new fit of the same size.
 */
#include "astro/SolverLSQ.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace astro {

SolverLSQ::SolverLSQ(int n)
    : m_nUnknowns(n > 0 ? n : 0), m_d(static_cast<std::size_t>(m_nUnknowns), 0.0),
      m_R(static_cast<std::size_t>(m_nUnknowns) * m_nUnknowns, 0.0)
{
}

void SolverLSQ::Clear()
{
    std::fill(m_d.begin(), m_d.end(), 0.0);
    std::fill(m_R.begin(), m_R.end(), 0.0);
}

void SolverLSQ::AddEquation(const double a[], double b)
{
    const int n = m_nUnknowns;
    std::vector<double> A(a, a + n);
    for (int i = 0; i < n; ++i) {
        double co = 1.0, si = 0.0;
        if (r(i, i) != 0.0 || A[i] != 0.0) {
            // h takes the sign of the diagonal element, which therefore keeps its sign: r = -3 and
            // A = 4 give h = -5, co = 0.6, si = -0.8.
            double h = std::sqrt(r(i, i) * r(i, i) + A[i] * A[i]);
            if (r(i, i) < 0.0)
                h = -h;
            co = r(i, i) / h;
            si = A[i] / h;
            r(i, i) = h;
        } else {
            r(i, i) = 0.0;
        }
        A[i] = 0.0;
        for (int j = i + 1; j < n; ++j) {
            const double rij = co * r(i, j) + si * A[j];
            A[j] = -si * r(i, j) + co * A[j];
            r(i, j) = rij;
        }
        const double di = co * m_d[i] + si * b;
        // Needs the old m_d[i], hence the temporary di; the rotated b goes on to the next row.
        b = -si * m_d[i] + co * b;
        m_d[i] = di;
    }
}

bool SolverLSQ::Solve(double x[]) const
{
    const int n = m_nUnknowns;
    for (int i = 0; i < n; ++i) {
        if (R(i, i) == 0.0) {
            // A library routine must not end the interactive program: the
            // message stays, the caller gets the failure.
            std::cerr << " ERROR: Singular matrix R in SolverLSQ::Solve()" << std::endl;
            return false;
        }
    }
    // Last row first, since row i needs every x[j] with j > i.
    for (int i = n - 1; i >= 0; --i) {
        double sum = 0.0;
        for (int j = i + 1; j < n; ++j)
            sum += R(i, j) * x[j];
        x[i] = (m_d[i] - sum) / R(i, i);
    }
    return true;
}

} // namespace astro
