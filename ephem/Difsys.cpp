#include "ephem/Difsys.h"

#include <algorithm>
#include <cmath>

namespace ephem {

namespace {

constexpr int N = kDifsysMaxVariables + 1;

// What the integration carries from pass to pass and step to step. Arrays
// of variables are 1-based like the states.
struct DifsysState {
    DifsysProblem& problem;
    int n;
    double eps;
    bool absolute;
    // The derivative at the step's start, and the state there.
    double startSlope[N] = {};
    double start[N] = {};
    // The midpoint rule's state one substep behind and at the latest
    // substep, and the derivative just evaluated.
    double behind[N] = {};
    double latest[N] = {};
    double slope[N] = {};
    // The largest magnitude each variable reached within the step (the
    // relative error test's scale).
    double largest[N] = {};
    // Per variable, the rational extrapolation's table of the step.
    double table[N][8] = {};
    // Squared ratios of the substep counts the extrapolation weighs with.
    double ratios[8] = {};
    // The pairs at the middle of a step saved by the passes with 4, 8, 12,
    // 16, 24, 32, 48 and 64 substeps (1..8), for a retry with half the step.
    double savedLatest[9][N] = {};
    double savedBehind[9][N] = {};
};

// A new step from state y: its start kept, the scales and the tables
// cleared.
void BeginStep(DifsysState& st, const double* y)
{
    for (int i = 1; i <= st.n; ++i) {
        st.largest[i] = 0.0;
        st.start[i] = y[i];
        for (double& entry : st.table[i])
            entry = 0.0;
    }
}

// The ratios of pass j: the odd-numbered ones alternate between the
// sequences 2, 3, 4, 6, 8, ... as the passes do; from pass 8 on the last
// column stays at 64. Returns the columns the pass extrapolates with.
int PassRatios(DifsysState& st, int j, bool odd, int m)
{
    if (odd) {
        st.ratios[2] = 16.0 / 9.0;
        st.ratios[4] = 64.0 / 9.0;
        st.ratios[6] = 256.0 / 9.0;
    } else {
        st.ratios[2] = 9.0 / 4.0;
        st.ratios[4] = 9.0;
        st.ratios[6] = 36.0;
    }
    if (j > 7) {
        st.ratios[7] = 64.0;
        return 7;
    }
    st.ratios[j] = static_cast<double>(m) * m;
    return j;
}

// The modified midpoint rule over the step with the given substeps of
// length g, from the step's start (saving the middle pair of the passes a
// retry may reuse) or, on a retry with half the step, from the pair pass j
// saved. False when the problem stopped.
bool MidpointRule(DifsysState& st, int j, int substeps, double g, bool retry, int& saved)
{
    const int n = st.n;
    if (retry && j < 9) {
        for (int i = 1; i <= n; ++i) {
            st.latest[i] = st.savedLatest[j][i];
            st.behind[i] = st.savedBehind[j][i];
        }
        return true;
    }
    const double twice = g + g;
    const int half = (substeps - 2) / 2;
    for (int i = 1; i <= n; ++i) {
        st.behind[i] = st.start[i];
        st.latest[i] = st.start[i] + g * st.startSlope[i];
    }
    for (int k = 1; k < substeps; ++k) {
        st.problem.Derivative(st.latest, st.slope);
        if (st.problem.Stopped())
            return false;
        for (int i = 1; i <= n; ++i) {
            const double u = st.behind[i] + twice * st.slope[i];
            st.behind[i] = st.latest[i];
            st.latest[i] = u;
            st.largest[i] = std::max(st.largest[i], std::fabs(u));
        }
        if (k == half && k != 2 && saved < 8) {
            ++saved;
            for (int i = 1; i <= n; ++i) {
                st.savedLatest[saved][i] = st.latest[i];
                st.savedBehind[saved][i] = st.behind[i];
            }
        }
    }
    return true;
}

// The final smoothing step of the midpoint rule, extrapolated with columns
// 1..columns of the table into y. True when every variable moved by no
// more than the error bound since the previous pass.
bool Extrapolate(DifsysState& st, double* y, int columns, double g)
{
    bool within = true;
    for (int i = 1; i <= st.n; ++i) {
        double* row = st.table[i];
        double v = row[1];
        double c = (st.latest[i] + st.behind[i] + g * st.slope[i]) / 2.0;
        row[1] = c;
        double ta = c;
        for (int k = 2; k <= columns; ++k) {
            const double b1 = st.ratios[k] * v;
            double b = b1 - c;
            double u = v;
            if (b != 0.0) {
                b = (c - v) / b;
                u = c * b;
                c = b1 * b;
            }
            v = row[k];
            row[k] = u;
            ta = u + ta;
        }
        const double change = std::fabs(y[i] - ta);
        if (!(change <= (st.absolute ? st.eps : st.eps * st.largest[i])))
            within = false;
        y[i] = ta;
    }
    return within;
}

// The outcome of one attempt at a step.
enum class StepResult { Converged, NotConverged, Stopped };

// Up to ten passes over the step H with growing substep counts, each
// extrapolated into y; converged from the fourth pass on when the change
// is within the bound. growth receives the factor for the next step.
StepResult AttemptStep(DifsysState& st, double* y, double H, bool retry, double& growth)
{
    growth = 1.5;
    bool odd = false;
    int m = 1, r = 2, sr = 3, saved = 0;
    for (int j = 1; j <= 10; ++j) {
        const int columns = PassRatios(st, j, odd, m);
        if (j > 7)
            growth = 0.6 * growth;
        const int substeps = m + m;
        const double g = H / substeps;
        if (!MidpointRule(st, j, substeps, g, retry, saved))
            return StepResult::Stopped;
        st.problem.Derivative(st.latest, st.slope);
        if (st.problem.Stopped())
            return StepResult::Stopped;
        const bool within = Extrapolate(st, y, columns, g);
        if (j > 3 && within)
            return StepResult::Converged;
        st.ratios[3] = 4.0;
        st.ratios[5] = 16.0;
        odd = !odd;
        m = r;
        r = sr;
        sr = m + m;
    }
    return StepResult::NotConverged;
}

} // namespace

void Difsys(DifsysProblem& problem, double t0, double t1, double* y, int n, double h, double eps, bool absolute)
{
    if (n < 1 || n > kDifsysMaxVariables)
        return;
    const bool backward = t1 < t0;
    double x = t0;
    double H = h;
    DifsysState st{problem, n, eps, absolute};
    for (;;) {
        problem.Derivative(y, st.startSlope);
        if (problem.Stopped())
            return;
        bool retry = false;
        bool last = false;
        BeginStep(st, y);
        problem.StepStart(y);
        for (;;) {
            const double end = x + H;
            if ((backward ? end <= t1 : end >= t1) || std::fabs(end - t1) < 1e-9) {
                H = t1 - x;
                last = true;
            }
            if (x + H == x)
                return;
            double growth = 1.5;
            const StepResult result = AttemptStep(st, y, H, retry, growth);
            if (result == StepResult::Stopped)
                return;
            if (result == StepResult::Converged) {
                if (last)
                    return;
                x = x + H;
                H = growth * H;
                break;
            }
            // No convergence in ten passes: the same step start, half the step.
            retry = !retry;
            last = false;
            H = H / 2.0;
        }
    }
}

} // namespace ephem
