#include "astro/LeastSquares.h"

#include <cmath>

namespace astro {

CLeastSquares::~CLeastSquares()
{
    Free();
}

void CLeastSquares::Free()
{
    if (m_ppNormal) {
        for (int i = 0; i < m_nUnknowns + 3; ++i)
            delete[] m_ppNormal[i];
        delete[] m_ppNormal;
        m_ppNormal = nullptr;
    }
    if (m_ppRows) {
        for (int k = 0; k < m_nEquations; ++k)
            delete[] m_ppRows[k];
        delete[] m_ppRows;
        m_ppRows = nullptr;
    }
    delete[] m_pSolution;
    m_pSolution = nullptr;
    delete[] m_pSigma;
    m_pSigma = nullptr;
    m_nEquations = 0;
    m_nUnknowns = 0;
}

int CLeastSquares::Allocate(int equations, int parameters)
{
    Free();
    const int width = parameters + 3;
    m_ppRows = new double*[equations]();
    m_nEquations = equations;
    for (int k = 0; k < equations; ++k)
        m_ppRows[k] = new double[width]();
    m_ppNormal = new double*[width]();
    m_nUnknowns = parameters;
    for (int i = 0; i < width; ++i)
        m_ppNormal[i] = new double[width]();
    m_pSolution = new double[width]();
    m_pSigma = new double[width]();
    return parameters;
}

void CLeastSquares::SetCoefficient(int row, int column, double value)
{
    m_ppRows[row][column] = value;
}

double* CLeastSquares::Solve(int m, int n)
{
    // Each N[i][j] is the sum of A[k][i] * A[k][j] in ascending k, starting
    // from 0. Running k outermost adds the same products in the same order to
    // every sum (so the result is bit-identical) while reading each row once.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= n; ++j)
            m_ppNormal[i][j] = 0.0;
    for (int k = 0; k < m; ++k) {
        const double* row = m_ppRows[k];
        for (int i = 0; i < n; ++i) {
            const double a = row[i];
            double* normal = m_ppNormal[i];
            for (int j = 0; j <= n; ++j)
                normal[j] += a * row[j];
        }
    }
    Eliminate(n);
    return m_pSolution;
}

void CLeastSquares::Eliminate(int n)
{
    double** N = m_ppNormal;
    // No pivoting, no scaling, no test of the pivot: the fits of the program
    // are defined by exactly this elimination.
    for (int j = 0; j < n - 1; ++j) {
        const double pivot = N[j][j];
        for (int k = j + 1; k < n; ++k) {
            const double factor = N[k][j];
            for (int l = j + 1; l <= n; ++l)
                N[k][l] = N[k][l] - (factor * N[j][l]) / pivot;
        }
    }
    double* x = m_pSolution;
    for (int i = n - 1; i >= 0; --i) {
        x[i] = N[i][n];
        for (int j = i + 1; j < n; ++j)
            x[i] = x[i] - x[j] * N[i][j];
        x[i] = x[i] / N[i][i];
    }
}

double* CLeastSquares::Errors(int m, int n)
{
    double S = 0.0;
    for (int i = 0; i < m; ++i) {
        const double* row = m_ppRows[i];
        double p = 0.0;
        for (int j = 0; j < n; ++j)
            p += row[j] * m_pSolution[j];
        const double r = row[n] - p;
        S = S + r * r;
    }
    const double degrees = static_cast<double>(m - n);
    // The reduced pivot, not the diagonal of the inverse: this is how the
    // program's mean errors are defined.
    for (int j = 0; j < n; ++j)
        m_pSigma[j] = std::sqrt(S / (degrees * m_ppNormal[j][j]));
    m_pSigma[n] = std::sqrt(S / degrees);
    return m_pSigma;
}

} // namespace astro
