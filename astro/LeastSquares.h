#pragma once
// The linear least-squares solver behind every fit of the program: normal
// equations summed in a fixed order and Gauss elimination without pivoting.
// The results of every fit depend on that order, so it never changes.

namespace astro {

// Solves an overdetermined system A x = b through its normal equations.
//
// Usage: Allocate(the largest m and n the caller will use); write equation k
// into m_ppRows[k] (coefficients in columns 0..n-1, right-hand side in column
// n); Solve(m, n); optionally Errors(m, n) on the unchanged rows. A caller
// with a small square system of its own writes it into m_ppNormal (n rows, the
// right-hand side in column n) and calls Eliminate(n).
//
// Every row, normal row and vector holds three doubles more than the allocated
// parameter count, so a solve may use up to m_nUnknowns + 2 parameters.
// Nothing is checked: a singular or nearly singular system gives infinities,
// NaNs or meaningless large values (never a trap); m <= n makes the errors
// infinite or NaN; m > m_nEquations or n > m_nUnknowns + 2 lies outside the
// arrays.
class CLeastSquares {
public:
    CLeastSquares() = default;
    virtual ~CLeastSquares();
    // One owner per set of arrays.
    CLeastSquares(const CLeastSquares&) = delete;
    CLeastSquares& operator=(const CLeastSquares&) = delete;

    // Frees the arrays held and allocates `equations` rows and `parameters` + 3
    // normal rows, each of `parameters` + 3 doubles, and the solution and sigma
    // vectors of `parameters` + 3 doubles. The contents are not meaningful until
    // written (they start at zero). Returns `parameters`.
    int Allocate(int equations, int parameters);

    // m_ppRows[row][column] = value.
    void SetCoefficient(int row, int column, double value);

    // Forms the normal equations from rows 0..m-1 and solves them for n
    // parameters; returns m_pSolution (indices 0..n-1).
    double* Solve(int m, int n);

    // Solves the n equations held in m_ppNormal (right-hand side in column n)
    // into m_pSolution, leaving the reduced system in m_ppNormal.
    void Eliminate(int n);

    // Mean errors after Solve(m, n) with the same m and n and unchanged rows:
    // m_pSigma[j] = sqrt(S / ((m - n) * reduced diagonal j)) for j < n, S the
    // sum of squared residuals, and m_pSigma[n] = sqrt(S / (m - n)), the mean
    // error of unit weight. Returns m_pSigma.
    double* Errors(int m, int n);

    double** m_ppRows = nullptr;    // m_nEquations rows of m_nUnknowns + 3
    double** m_ppNormal = nullptr;  // m_nUnknowns + 3 rows of m_nUnknowns + 3
    double* m_pSolution = nullptr;  // m_nUnknowns + 3
    double* m_pSigma = nullptr;     // m_nUnknowns + 3
    int m_nEquations = 0;
    int m_nUnknowns = 0;

private:
    void Free();
};

} // namespace astro
