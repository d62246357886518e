// Starting values and the damped Gauss-Newton passes of the profile fit.
#include "measure/ProfileFitter.h"

#include "astro/AstroConstants.h"

#include <algorithm>
#include <cmath>

CProfileFitter::~CProfileFitter() = default;

void CProfileFitter::PrepareFit(const ProfileFitSetup& setup, int regionPixels, ProfileFitState& st) const
{
    const int n = std::max(1, setup.n);
    st.p.Resize(n);
    st.work.Resize(n);
    const int count = st.p.Count();
    st.free.assign(static_cast<std::size_t>(count), 1);
    // The exponent has the last index, so holding it fixed shifts no other parameter's column. One
    // star has 8 parameters, of which 7 are free with a fixed exponent.
    st.free[static_cast<std::size_t>(count - 1)] = setup.variableExponent ? 1 : 0;
    st.nFree = setup.variableExponent ? count : count - 1;
    st.delta.assign(static_cast<std::size_t>(st.nFree), 0.0);
    // The extra entry takes the sigma of unit weight, which RunFitPass copies in behind the column
    // sigmas.
    st.sigma.assign(static_cast<std::size_t>(st.nFree + 1), 0.0);
    st.columns.Reset(n);
    // Rows for every parameter, whatever n: the rows then always hold the
    // free columns and the right-hand side.
    st.solver.Allocate(std::max(regionPixels, 0), count);
    st.nIterations = 0;
    st.lambda = 0.5;
    st.converged = false;
    st.end = ProfileFitEnd::NotRun;
}

void CProfileFitter::ResizeRegion(int regionPixels, ProfileFitState& st) const
{
    // Takes the parameter count from st.p, so PrepareFit must have sized the state first.
    st.solver.Allocate(std::max(regionPixels, 0), st.p.Count());
}

bool CProfileFitter::SetStartingValues(const ProfileFitSetup& setup, const FitSamples& region, ProfileParameters& p)
{
    const int n = p.n;
    const double s = setup.s;
    p.b = setup.exponent;
    p.x0 = setup.x[0];
    p.y0 = setup.y[0];
    for (int i = 1; i < n; ++i) {
        // atan covers only half a turn, so a negative v adds pi: u = 1, v = -1 gives -pi/4 + pi =
        // 3pi/4, whose sine is positive and cosine negative, as u and v are. A zero v with nonzero
        // u gives an infinite quotient and so ±pi/2.
        const double u = setup.x[static_cast<std::size_t>(i)] - setup.x[0];
        const double v = (setup.y[static_cast<std::size_t>(i)] - setup.y[0]) / s;
        p.rho[i] = std::sqrt(u * u + v * v);
        if (u == 0.0 && v == 0.0)
            p.theta[i] = 0.0; // on the primary: no direction, atan(0/0) would be NaN
        else
            p.theta[i] = std::atan(u / v) + (v < 0.0 ? astro::pi : 0.0);
    }
    // An empty region leaves 0 and 1e39, so the square root for A below is NaN and the final check
    // rejects the values. With only negative pixels vmax stays 0.
    double vmax = 0.0, vmin = 1e39;
    for (int r = 0; r < region.count; ++r) {
        if (region.v[r] > vmax)
            vmax = region.v[r];
        if (region.v[r] < vmin)
            vmin = region.v[r];
    }
    const double half = (vmax + vmin) / 2.0;
    int above = 0;
    for (int r = 0; r < region.count; ++r)
        if (region.v[r] > half)
            ++above;
    // With 25 pixels above the half level rh is about 1.995; for b = 1 both forms then start from
    // a width of about 0.708.
    const double rh = std::sqrt(above / (2.0 * astro::pi));
    const double b = p.b;
    for (int i = 0; i < n; ++i) {
        // The amplitude enters the model squared, so each star starts with a peak of vmax - vmin
        // above the background vmin.
        p.A[i] = std::sqrt(vmax - vmin);
        p.e[i] = 1.0;
        p.a[i] = setup.powerForm ? std::sqrt((std::pow(2.0, 1.0 / b) - 1.0) / rh) : std::sqrt(1.0 / std::pow(rh, b));
    }
    p.k = 0.0;
    p.bg = vmin;

    bool finite = std::isfinite(p.b) && std::isfinite(p.k) && std::isfinite(p.bg) && std::isfinite(p.x0) &&
                  std::isfinite(p.y0);
    for (int i = 0; i < n; ++i)
        finite = finite && std::isfinite(p.a[i]) && std::isfinite(p.e[i]) && std::isfinite(p.A[i]) &&
                 std::isfinite(p.rho[i]) && std::isfinite(p.theta[i]);
    return finite;
}

CProfileFitter::PassResult CProfileFitter::RunFitPass(const FitSamples& region, double s, bool powerForm,
                                                      ProfileFitState& st) const
{
    ++st.nIterations;
    ProfileParameters& p = st.p;
    const int count = p.Count();
    const int c = st.nFree;
    const std::uint8_t* free = st.free.data();
    for (int r = 0; r < region.count; ++r) {
        // Must precede the derivatives of this pixel: it fills st.work, which ModelDerivative
        // reads.
        const double model = EvaluateModel(region.x[r], region.y[r], p, s, st.work, powerForm);
        double* row = st.solver.m_ppRows[r];
        int column = 0;
        for (int j = 0; j < count; ++j)
            if (free[j])
                row[column++] = ModelDerivative(j, p, st.work, powerForm);
        row[c] = model - region.v[r];
    }
    const double* delta = st.solver.Solve(region.count, c);
    // Copied before the checks, so st.delta also shows a correction that is then rejected.
    std::copy(delta, delta + c, st.delta.begin());

    bool diverged = false;
    for (int column = 0; column < c; ++column) {
        // A NaN in any column ends the pass at once, even after an oversized one, and leaves
        // lambda unchanged. An infinite correction is not NaN and falls under the ±1e100 test as
        // divergence.
        if (std::isnan(delta[column]))
            return PassResult::NotFinite;
        if (delta[column] < -1e100 || delta[column] > 1e100)
            diverged = true;
    }
    if (diverged) {
        // Not applied: a restart replaces the parameters anyway, and at the
        // limit the last finite parameters are kept.
        st.lambda /= 2.0;
        st.converged = false;
        return PassResult::Diverged;
    }

    // All parameters are updated before any is tested, because HasConverged compares the
    // corrections with the updated values.
    for (int j = 0, column = 0; j < count; ++j)
        if (free[j])
            UpdateParameters(j, column++, st.lambda, delta, p);
    bool converged = true;
    // The short circuit matters: column advances only for a free parameter, which keeps it in step
    // with the columns filled above.
    for (int j = 0, column = 0; j < count; ++j)
        if (free[j] && !HasConverged(j, column++, delta, p))
            converged = false;
    st.converged = converged;
    if (!converged)
        return PassResult::NotConverged;
    if (st.nIterations < m_nIterationLimit) {
        const double* sigma = st.solver.Errors(region.count, c);
        std::copy(sigma, sigma + c + 1, st.sigma.begin());
    } else {
        std::fill(st.sigma.begin(), st.sigma.end(), 0.0);
    }
    return PassResult::Converged;
}

bool CProfileFitter::RunFitPasses(const ProfileFitSetup& setup, const FitSamples& region, bool fromStart,
                                  ProfileFitState& st) const
{
    const auto stop = [&](ProfileFitEnd why) {
        // Success is judged by the counter being below the limit, so an early stop raises it to
        // the limit; std::max keeps a counter already beyond it.
        st.nIterations = std::max(st.nIterations, m_nIterationLimit);
        st.converged = false;
        st.end = why;
        return false;
    };
    if (fromStart && !SetStartingValues(setup, region, st.p))
        return stop(ProfileFitEnd::DegenerateRegion);
    // No degree of freedom left: the system is singular or its sigmas are 0/0.
    if (region.count <= st.nFree)
        return stop(ProfileFitEnd::DegenerateRegion);
    // True only while the next pass would start from fresh starting values. An unconverged pass
    // clears it, so a later divergence may restart with the halved lambda, for example 0.25 after
    // 0.5; if the first pass after that restart diverges too, the fit ends.
    bool firstAfterStart = fromStart;
    st.converged = false;
    // The counter is not reset here, so a call that continues a fit has only the passes left over
    // from earlier calls.
    while (st.nIterations < m_nIterationLimit) {
        switch (RunFitPass(region, setup.s, setup.powerForm, st)) {
        case PassResult::NotFinite:
            return stop(ProfileFitEnd::NotFinite);
        case PassResult::Diverged:
            // The first correction from the starting values does not depend
            // on lambda: a restart would diverge the same way every time.
            if (firstAfterStart)
                return stop(ProfileFitEnd::DivergedFromStart);
            if (st.nIterations < m_nIterationLimit) {
                if (!SetStartingValues(setup, region, st.p))
                    return stop(ProfileFitEnd::DegenerateRegion);
                firstAfterStart = true;
            }
            break;
        case PassResult::Converged:
            // A pass that converges exactly at the limit, the 200th of 200, is reported as a
            // failure although st.converged stays true; its sigmas were set to zero.
            st.end = st.nIterations < m_nIterationLimit ? ProfileFitEnd::Converged : ProfileFitEnd::IterationLimit;
            return st.nIterations < m_nIterationLimit;
        case PassResult::NotConverged:
            firstAfterStart = false;
            break;
        }
    }
    st.end = ProfileFitEnd::IterationLimit;
    return false;
}

void CProfileFitter::BuildColumnMap(ProfileFitState& st)
{
    st.columns.Reset(st.p.n);
    const int count = st.p.Count();
    // Columns are numbered in the same increasing j as in RunFitPass; another order would pair
    // sigmas with the wrong parameters.
    for (int j = 0, column = 0; j < count; ++j)
        if (st.free[static_cast<std::size_t>(j)])
            RecordParameterColumn(j, column++, st.p.n, st.columns);
}

double CProfileFitter::ParameterSigma(const ProfileFitState& st, int j)
{
    if (j < 0 || j >= st.p.Count() || !st.free[static_cast<std::size_t>(j)])
        return 0.0;
    // The column of j is the number of free parameters before it, so this holds for any pattern of
    // free flags, not just a fixed exponent. If index 1 were held, parameter 3 would read column
    // 2.
    int column = 0;
    for (int m = 0; m < j; ++m)
        if (st.free[static_cast<std::size_t>(m)])
            ++column;
    return st.sigma[static_cast<std::size_t>(column)];
}
