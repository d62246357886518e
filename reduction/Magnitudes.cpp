// Magnitudes of the measured objects: a linear photometric reduction
// (zero point, slope, optional colour term) fitted to the identified objects
// by least squares with rejection of the worst object over 3 sigma per pass,
// then applied to the unidentified ones.
#include "reduction/Magnitudes.h"

#include "astro/LeastSquares.h"

#include <algorithm>
#include <cmath>

namespace reduction {

namespace {

// A catalogue Mag2 this close to Mag1 is a copy of it, not a second colour.
constexpr double kSameMagnitude = 0.00001;

} // namespace

MagnitudeColumns::MagnitudeColumns(std::size_t count)
    : x(count, 0.0), y(count, 0.0), catalogIndex(count, -1), flux(count, 0.0)
{
}

bool LinearMagnitudeFit::InRange(const MagnitudeColumns& c, std::size_t i)
{
    return c.catalogIndex[i] >= 0 && static_cast<std::size_t>(c.catalogIndex[i]) < c.mag1.size()
        && static_cast<std::size_t>(c.catalogIndex[i]) < c.mag2.size();
}

LinearMagnitudeFit FitLinearMagnitudes(const MagnitudeColumns& c)
{
    LinearMagnitudeFit fit;
    const std::size_t n = c.x.size();
    fit.Usable.assign(n, 0);
    fit.Mag1.assign(n, 0.0);
    fit.Mag2.assign(n, 0.0);
    fit.Instrumental.assign(n, 0.0);

    // Identified objects on the image, with the effective second magnitude.
    bool colour = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(c.x[i] > 0.0 && c.y[i] > 0.0) || !LinearMagnitudeFit::InRange(c, i))
            continue;
        const auto row = static_cast<std::size_t>(c.catalogIndex[i]);
        const double m1 = c.mag1[row];
        double m2 = c.mag2[row];
        if (std::fabs(m2 - m1) < kSameMagnitude)
            m2 = -1.0;
        if (m1 > 0.0 && !(m2 > 0.0))
            colour = false;
        fit.Usable[i] = 1;
        fit.Mag1[i] = m1;
        fit.Mag2[i] = m2;
    }
    fit.ColourTerm = colour;
    const int unknowns = colour ? 3 : 2;

    astro::CLeastSquares lsq;
    lsq.Allocate(std::max<int>(static_cast<int>(n), 1), 4);
    for (;;) {
        int rows = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!fit.Usable[i])
                continue;
            if (!(c.flux[i] > 0.0)) {
                fit.Usable[i] = 0;
                continue;
            }
            const double m = -2.5 * std::log10(c.flux[i]);
            fit.Instrumental[i] = m;
            double* r = lsq.m_ppRows[rows++];
            r[0] = 1.0;
            r[1] = m;
            if (colour)
                r[2] = fit.Mag2[i] - fit.Mag1[i];
            r[unknowns] = fit.Mag1[i];
        }
        fit.Rows = rows;
        if (rows <= unknowns)
            return fit;
        const double* s = lsq.Solve(rows, unknowns);
        fit.ZeroPoint = s[0];
        fit.Slope = s[1];
        fit.Colour = colour ? s[2] : 0.0;
        const double limit = 3.0 * lsq.Errors(rows, unknowns)[unknowns];

        fit.Faint = -10000.0;
        fit.Bright = 100000.0;
        double worst = 0.0;
        std::size_t worstObject = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!fit.Usable[i])
                continue;
            const double M = fit.Slope * fit.Instrumental[i] + fit.ZeroPoint
                + (fit.Mag2[i] - fit.Mag1[i]) * fit.Colour;
            const double residual = std::fabs(fit.Mag1[i] - M);
            if (M > fit.Faint)
                fit.Faint = M;
            if (M < fit.Bright)
                fit.Bright = M;
            if (residual > worst) {
                worst = residual;
                worstObject = i;
            }
        }
        if (worstObject < n && worst > limit) {
            fit.Usable[worstObject] = 0;
            continue;
        }
        break;
    }
    // A slope of 0 (or a singular system) maps every flux to one magnitude and
    // cannot be inverted into the flux range: no magnitudes at all.
    fit.Valid = fit.Slope != 0.0 && std::isfinite(fit.Slope) && std::isfinite(fit.ZeroPoint)
        && std::isfinite(fit.Colour) && std::isfinite(fit.Faint) && std::isfinite(fit.Bright);
    if (fit.Valid) {
        fit.FaintFlux = std::pow(10.0, ((fit.Faint - fit.ZeroPoint) / fit.Slope) / -2.5);
        fit.BrightFlux = std::pow(10.0, ((fit.Bright - fit.ZeroPoint) / fit.Slope) / -2.5);
    }
    return fit;
}

std::vector<double> FitMagnitudeColumns(const MagnitudeColumns& c, bool extrapolate, LinearMagnitudeFit* out)
{
    const std::size_t n = c.x.size();
    std::vector<double> magnitudes(n, 0.0);
    LinearMagnitudeFit fit = FitLinearMagnitudes(c);
    if (fit.Valid) {
        const double step = std::log(2.512);
        for (std::size_t i = 0; i < n; ++i) {
            if (c.catalogIndex[i] >= 0 || !(c.x[i] > 0.0 && c.y[i] > 0.0))
                continue;
            const double f = c.flux[i];
            if (!(f > 0.0))
                magnitudes[i] = 0.0;
            else if (f >= fit.FaintFlux && f <= fit.BrightFlux)
                magnitudes[i] = fit.Slope * (-2.5 * std::log10(f)) + fit.ZeroPoint;
            else if (!extrapolate)
                magnitudes[i] = 0.0;
            // Beyond the reference stars the scale goes on with slope 1 from
            // the faintest or the brightest of them.
            else if (f < fit.FaintFlux)
                magnitudes[i] = fit.Faint - std::log(f / fit.FaintFlux) / step;
            else
                magnitudes[i] = fit.Bright - std::log(f / fit.BrightFlux) / step;
        }
    }
    if (out)
        *out = std::move(fit);
    return magnitudes;
}

} // namespace reduction
