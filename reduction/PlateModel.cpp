// The plate model: pixels to standard coordinates in the eight-constant form
// or as a full polynomial of order 1 to 4.
#include "reduction/PlateSolver.h"

namespace reduction {

void CPlateSolver::EvaluateModel(double a11, double a10, double a00, double b11, double b10, double b00,
                                 double p, double q, double x, double y, double& xi, double& eta,
                                 const double* xiCoeffs, const double* etaCoeffs, int order,
                                 double* xPowers, double* yPowers, bool eightConstants)
{
    // Both equations share p and q, so xi and eta are coupled in this form. The return comes
    // before any access to the coefficient or power arrays.
    if (eightConstants) {
        xi = a11 * x + a10 * y + a00 + p * x * x + q * x * y;
        eta = b11 * x + b10 * y + b00 + p * x * y + q * y * y;
        return;
    }
    xPowers[0] = 1.0;
    yPowers[0] = 1.0;
    for (int i = 1; i <= order; ++i) {
        xPowers[i] = xPowers[i - 1] * x;
        yPowers[i] = yPowers[i - 1] * y;
    }
    xi = 0.0;
    eta = 0.0;
    int m = 0;
    // j is the total degree and k the power of y, while m runs on across degrees: for j = 2, m =
    // 3, 4, 5 picks x*x, x*y, y*y. The coefficient arrays must keep this order.
    for (int j = 0; j <= order; ++j)
        for (int k = 0; k <= j; ++k, ++m) {
            const double term = xPowers[j - k] * yPowers[k];
            xi += xiCoeffs[m] * term;
            eta += etaCoeffs[m] * term;
        }
}

} // namespace reduction
