#include "ephem/Difsys.h"

#include <algorithm>
#include <cmath>

namespace ephem {

void Difsys(DifsysProblem& problem, double t0, double t1, double* y, int n, double h, double eps, bool absolute)
{
    constexpr int N = kDifsysMaxVariables + 1;
    if (n < 1 || n > kDifsysMaxVariables)
        return;
    const bool backward = t1 < t0;
    double x = t0;
    double H = h;
    double dz[N] = {}, ya[N] = {}, yl[N] = {}, ym[N] = {}, dy[N] = {}, s[N] = {};
    double dt[N][8] = {};
    double d[8] = {};
    // The pairs at the middle of a step saved by the passes with 4, 8, 12,
    // 16, 24, 32, 48 and 64 substeps (1..8), for a retry with half the step.
    double yh[9][N] = {}, yg[9][N] = {};
    for (;;) {
        problem.Derivative(y, dz);
        if (problem.Stopped())
            return;
        bool bh = false;
        bool last = false;
        for (int i = 1; i <= n; ++i) {
            s[i] = 0.0;
            ya[i] = y[i];
            for (double& entry : dt[i])
                entry = 0.0;
        }
        problem.StepStart(y);
        bool converged = false;
        while (!converged) {
            const double end = x + H;
            if ((backward ? end <= t1 : end >= t1) || std::fabs(end - t1) < 1e-9) {
                H = t1 - x;
                last = true;
            }
            if (x + H == x)
                return;
            double fc = 1.5;
            bool bo = false;
            int m = 1, r = 2, sr = 3, saved = 0;
            for (int j = 1; j <= 10; ++j) {
                if (bo) {
                    d[2] = 16.0 / 9.0;
                    d[4] = 64.0 / 9.0;
                    d[6] = 256.0 / 9.0;
                } else {
                    d[2] = 9.0 / 4.0;
                    d[4] = 9.0;
                    d[6] = 36.0;
                }
                bool konv = j > 3;
                int l;
                if (j > 7) {
                    l = 7;
                    d[7] = 64.0;
                    fc = 0.6 * fc;
                } else {
                    l = j;
                    d[l] = static_cast<double>(m) * m;
                }
                const int substeps = m + m;
                const double g = H / substeps;
                const double twice = g + g;
                if (bh && j < 9) {
                    for (int i = 1; i <= n; ++i) {
                        ym[i] = yh[j][i];
                        yl[i] = yg[j][i];
                    }
                } else {
                    const int half = (substeps - 2) / 2;
                    for (int i = 1; i <= n; ++i) {
                        yl[i] = ya[i];
                        ym[i] = ya[i] + g * dz[i];
                    }
                    for (int k = 1; k < substeps; ++k) {
                        problem.Derivative(ym, dy);
                        if (problem.Stopped())
                            return;
                        for (int i = 1; i <= n; ++i) {
                            const double u = yl[i] + twice * dy[i];
                            yl[i] = ym[i];
                            ym[i] = u;
                            s[i] = std::max(s[i], std::fabs(u));
                        }
                        if (k == half && k != 2 && saved < 8) {
                            ++saved;
                            for (int i = 1; i <= n; ++i) {
                                yh[saved][i] = ym[i];
                                yg[saved][i] = yl[i];
                            }
                        }
                    }
                }
                problem.Derivative(ym, dy);
                if (problem.Stopped())
                    return;
                for (int i = 1; i <= n; ++i) {
                    double v = dt[i][1];
                    double c = (ym[i] + yl[i] + g * dy[i]) / 2.0;
                    dt[i][1] = c;
                    double ta = c;
                    for (int k = 2; k <= l; ++k) {
                        const double b1 = d[k] * v;
                        double b = b1 - c;
                        double u = v;
                        if (b != 0.0) {
                            b = (c - v) / b;
                            u = c * b;
                            c = b1 * b;
                        }
                        v = dt[i][k];
                        dt[i][k] = u;
                        ta = u + ta;
                    }
                    const double change = std::fabs(y[i] - ta);
                    if (!(change <= (absolute ? eps : eps * s[i])))
                        konv = false;
                    y[i] = ta;
                }
                if (konv) {
                    converged = true;
                    if (last)
                        return;
                    x = x + H;
                    H = fc * H;
                    break;
                }
                d[3] = 4.0;
                d[5] = 16.0;
                bo = !bo;
                m = r;
                r = sr;
                sr = m + m;
            }
            if (!converged) {
                // No convergence in ten passes: the same step start, half the step.
                bh = !bh;
                last = false;
                H = H / 2.0;
            }
        }
    }
}

} // namespace ephem
