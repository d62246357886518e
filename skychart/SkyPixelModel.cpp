#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"
#include "astro/Transforms.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kLargestOrder = 5;
constexpr double kFitLimit = 5.0; // pixels
constexpr int kMostRounds = 500;
constexpr int kFewestStars = 6;
// An order above 1 needs about three stars to each of its terms.
constexpr int kStarsPerTerm = 3;
// The largest error with which an order may predict a star from the others:
// an outermost star of a strongly distorted field is predicted by
// extrapolation, an order that interpolates misses by tens of pixels.
constexpr double kMostPredictionError = 2 * kFitLimit;

int TermCount(int n)
{
    return (n + 1) * (n + 2) / 2;
}

// The terms 1, u, v, u^2, uv, v^2, ... of total degree up to n into t.
void Terms(double u, double v, int n, double* t)
{
    double pu[kLargestOrder + 1], pv[kLargestOrder + 1];
    pu[0] = pv[0] = 1.0;
    for (int k = 1; k <= n; ++k) {
        pu[k] = pu[k - 1] * u;
        pv[k] = pv[k - 1] * v;
    }
    int i = 0;
    for (int d = 0; d <= n; ++d)
        for (int k = 0; k <= d; ++k)
            t[i++] = pu[d - k] * pv[k];
}

// Standard coordinates [arcsec] of (a, d) about (a0, d0), all in radians.
void Project(double a0, double d0, double a, double d, double& xi, double& eta)
{
    // The library's projection counts X towards decreasing RA; xi grows with RA.
    double x = 0, y = 0;
    astro::EquatorialToTangentPlane(a0, d0, a, d, x, y);
    xi = -x * astro::Arcs206265;
    eta = y * astro::Arcs206265;
}

// Fits the pair of polynomials of the given order from (u, v) to (ru, rv)
// over the points in use; returns the number of equations.
int FitPair(int n, const double* u, const double* v, const double* ru, const double* rv, const std::uint8_t* inUse,
            int order, std::vector<double>& cu, std::vector<double>& cv)
{
    const int terms = TermCount(order);
    astro::CLeastSquares fu, fv;
    fu.Allocate(n, terms);
    fv.Allocate(n, terms);
    double t[(kLargestOrder + 1) * (kLargestOrder + 2) / 2];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (!inUse[i])
            continue;
        Terms(u[i], v[i], order, t);
        for (int k = 0; k < terms; ++k) {
            fu.SetCoefficient(m, k, t[k]);
            fv.SetCoefficient(m, k, t[k]);
        }
        fu.SetCoefficient(m, terms, ru[i]);
        fv.SetCoefficient(m, terms, rv[i]);
        ++m;
    }
    const double* su = fu.Solve(m, terms);
    cu.assign(su, su + terms);
    const double* sv = fv.Solve(m, terms);
    cv.assign(sv, sv + terms);
    return m;
}


// Fits the order to the stars in use, dropping the worst star (over the fit
// limit) while more than terms + 2 remain, at most kMostRounds rounds;
// returns the worst residual of the last fit (infinite for a NaN).
double FitWithRejection(int n, const double* xi, const double* eta, const double* x, const double* y,
                        std::uint8_t* inUse, int order, std::vector<double>& cx, std::vector<double>& cy)
{
    const int terms = TermCount(order);
    double worst = 0;
    for (int round = 0;;) {
        const int m = FitPair(n, xi, eta, x, y, inUse, order, cx, cy);
        ++round;
        worst = 0;
        int worstStar = -1;
        for (int i = 0; i < n; ++i) {
            if (!inUse[i])
                continue;
            double px = 0, py = 0;
            EvaluatePolynomial2D(xi[i], eta[i], cx.data(), cy.data(), order, &px, &py);
            const double rx = std::fabs(px - x[i]), ry = std::fabs(py - y[i]);
            if (rx > worst || std::isnan(rx)) {
                worst = std::isnan(rx) ? INFINITY : rx;
                worstStar = i;
            }
            if (ry > worst || std::isnan(ry)) {
                worst = std::isnan(ry) ? INFINITY : ry;
                worstStar = i;
            }
        }
        if (!(worst > kFitLimit))
            break;
        inUse[worstStar] = 0;
        if (round >= kMostRounds || m <= terms + 2)
            break;
    }
    return worst;
}

struct Prediction {
    double rms = INFINITY, worst = INFINITY; // [px]
};

// Each star in use predicted by the order's fit to the others.
Prediction PredictEachFromTheOthers(int n, const double* xi, const double* eta, const double* x, const double* y,
                                    const std::uint8_t* inUse, int order)
{
    std::vector<std::uint8_t> others(inUse, inUse + n);
    std::vector<double> cx, cy;
    double sum = 0, worst = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!inUse[i])
            continue;
        others[static_cast<std::size_t>(i)] = 0;
        const int m = FitPair(n, xi, eta, x, y, others.data(), order, cx, cy);
        others[static_cast<std::size_t>(i)] = 1;
        if (m < TermCount(order))
            return {};
        double px = 0, py = 0;
        EvaluatePolynomial2D(xi[i], eta[i], cx.data(), cy.data(), order, &px, &py);
        const double r = std::hypot(px - x[i], py - y[i]);
        if (std::isnan(r))
            return {};
        sum += r * r;
        worst = std::max(worst, r);
        ++count;
    }
    if (count == 0)
        return {};
    return {std::sqrt(sum / count), worst};
}

} // namespace

void EvaluatePolynomial2D(double u, double v, const double* a, const double* b, int n, double* pa, double* pb)
{
    double t[(kLargestOrder + 1) * (kLargestOrder + 2) / 2];
    Terms(u, v, n, t);
    double sa = 0, sb = 0;
    for (int i = 0; i < TermCount(n); ++i) {
        sa += a[i] * t[i];
        sb += b[i] * t[i];
    }
    *pa = sa;
    *pb = sb;
}

void EvaluatePolynomial2DGuarded(double xi, double eta, const double* a, const double* b, int n, double* x,
                                 double* y, int cols, int rows, const double* l, const double* m)
{
    double px = 0, py = 0;
    EvaluatePolynomial2D(xi, eta, a, b, n, &px, &py);
    // rows - 1: the last row counts as outside, as it always has.
    if (px >= 0 && px < cols && py >= 0 && py < rows - 1) {
        *x = px;
        *y = py;
        return;
    }
    double lx = l[0] + l[1] * xi + l[2] * eta;
    double ly = m[0] + m[1] * xi + m[2] * eta;
    // A point the polynomials put off the image stays off it.
    if (px < 0 && lx > 0)
        lx = -12;
    if (px > cols && lx < cols)
        lx = cols + 12;
    if (py < 0 && ly > 0)
        ly = -12;
    if (py > rows && ly < rows)
        ly = rows + 12;
    *x = lx;
    *y = ly;
}

void CConstellationChart::SkyToPixel(double ra, double dec, double* x, double* y) const
{
    if (!m_bModelValid) {
        *x = *y = -1;
        return;
    }
    double xi = 0, eta = 0;
    Project(m_dCentreRa, m_dCentreDec, ra * 15.0 * astro::Rad, dec * astro::Rad, xi, eta);
    EvaluatePolynomial2D(xi, eta, m_pSkyToX.data(), m_pSkyToY.data(), m_nPolyOrder, x, y);
}

void CConstellationChart::PixelToSky(double* ra, double* dec, double x, double y) const
{
    if (!m_bModelValid) {
        *ra = *dec = 0;
        return;
    }
    double xi = 0, eta = 0;
    EvaluatePolynomial2D(x, y, m_pPixelToXi.data(), m_pPixelToEta.data(), m_nPolyOrder, &xi, &eta);
    // The two-argument form: right also for points far from the tangent point
    // and near the poles, where the one-argument form turned them round.
    double a = 0, d = 0;
    astro::TangentPlaneToSky(m_dCentreRa, m_dCentreDec, xi / astro::Arcs206265, eta / astro::Arcs206265, a, d);
    *ra = a * astro::Deg / 15.0;
    *dec = d * astro::Deg;
}

bool CConstellationChart::FitModel(int n, const double* xi, const double* eta, const double* x, const double* y,
                                   std::uint8_t* inUse)
{
    int used = 0;
    for (int i = 0; i < n; ++i)
        used += inUse[i] ? 1 : 0;
    if (used < kFewestStars)
        return false;

    // The highest order that predicts the stars rather than interpolating
    // them: each order is fitted with its own rejection, then every star is
    // predicted from the others. An order is earned when no prediction misses
    // by more than kMostPredictionError and their RMS beats that of the order
    // earned below it on the same stars; order 1 stands when no higher one
    // is earned.
    int order = 0;
    std::vector<std::uint8_t> kept;
    std::vector<double> cx, cy;
    for (int k = 1; k <= kLargestOrder; ++k) {
        if (k > 1 && TermCount(k) * kStarsPerTerm > used)
            break;
        std::vector<std::uint8_t> trial(inUse, inUse + n);
        std::vector<double> tx, ty;
        if (!(FitWithRejection(n, xi, eta, x, y, trial.data(), k, tx, ty) < kFitLimit))
            continue;
        if (order > 0) {
            const Prediction own = PredictEachFromTheOthers(n, xi, eta, x, y, trial.data(), k);
            const Prediction lower = PredictEachFromTheOthers(n, xi, eta, x, y, trial.data(), order);
            if (!(own.worst <= kMostPredictionError && own.rms < lower.rms))
                continue;
        }
        order = k;
        kept = std::move(trial);
        cx = std::move(tx);
        cy = std::move(ty);
    }
    if (order == 0)
        return false;
    std::copy(kept.begin(), kept.end(), inUse);

    // The inverse polynomials over the same stars, once.
    std::vector<double> ix, iy;
    FitPair(n, x, y, xi, eta, inUse, order, ix, iy);
    m_nPolyOrder = order;
    for (auto* c : {&m_pSkyToX, &m_pSkyToY, &m_pPixelToXi, &m_pPixelToEta})
        c->assign(200, 0.0);
    std::copy(cx.begin(), cx.end(), m_pSkyToX.begin());
    std::copy(cy.begin(), cy.end(), m_pSkyToY.begin());
    std::copy(ix.begin(), ix.end(), m_pPixelToXi.begin());
    std::copy(iy.begin(), iy.end(), m_pPixelToEta.begin());
    return true;
}

void CConstellationChart::CornerModel(int cols, int rows, double* l, double* m) const
{
    const double corners[4][2] = {{0, 0}, {double(cols), 0}, {double(cols), double(rows)}, {0, double(rows)}};
    astro::CLeastSquares fx, fy;
    fx.Allocate(4, 3);
    fy.Allocate(4, 3);
    for (int k = 0; k < 4; ++k) {
        double xi = 0, eta = 0;
        EvaluatePolynomial2D(corners[k][0], corners[k][1], m_pPixelToXi.data(), m_pPixelToEta.data(),
                             m_nPolyOrder, &xi, &eta);
        for (auto* f : {&fx, &fy}) {
            f->SetCoefficient(k, 0, 1.0);
            f->SetCoefficient(k, 1, xi);
            f->SetCoefficient(k, 2, eta);
        }
        fx.SetCoefficient(k, 3, corners[k][0]);
        fy.SetCoefficient(k, 3, corners[k][1]);
    }
    const double* sx = fx.Solve(4, 3);
    std::copy(sx, sx + 3, l);
    const double* sy = fy.Solve(4, 3);
    std::copy(sy, sy + 3, m);
}
