#include "astro/Angles.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/LeastSquares.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kSmallestField = 10.0; // deg, longer side
constexpr int kGridTarget = 640;
constexpr int kCandidates = 10000;
constexpr int kCells = 20;
constexpr int kMostListed = 9000;
constexpr int kMostRounds = 500;
constexpr double kTimePerPixel = 5.59 / 7990272.0; // s, reference search
constexpr double kMatchingTime = 15.3;             // s
// The ring of grid cells whose median is the sky under a cell: clear of the
// wings of the brightest stars.
constexpr int kRing = 3;
// How far above that sky (in noise sigmas of a block sum) a reference star's
// peak must stand.
constexpr double kReferenceSignificance = 5.0;

void WriteDolg(std::uint8_t value)
{
    platform::ReplaceFileAtomically(platform::DataFolder() + "dolg.bin", std::string(1, static_cast<char>(value)));
}

// Permutes values by order.
template <class T> void Permute(T* values, const std::vector<int>& order)
{
    std::vector<T> copy(values, values + order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        values[k] = copy[static_cast<std::size_t>(order[k])];
}

// The four linear relations between pixels (X, Y) and standard coordinates
// (xi, eta) over the stars in use.
struct LinearFits {
    double a[3] = {}, b[3] = {}, c[3] = {}, d[3] = {}; // X(xi, eta), Y(xi, eta), xi(X, Y), eta(X, Y)
    void PredictPixel(double xi, double eta, double& x, double& y) const
    {
        x = a[0] * xi + a[1] * eta + a[2];
        y = b[0] * xi + b[1] * eta + b[2];
    }
    void PredictSky(double x, double y, double& xi, double& eta) const
    {
        xi = c[0] * x + c[1] * y + c[2];
        eta = d[0] * x + d[1] * y + d[2];
    }
    // Solves the four over the stars in use; false with 3 or fewer.
    bool Fit(int n, const double* xi, const double* eta, const double* X, const double* Y, const std::uint8_t* use)
    {
        astro::CLeastSquares f[4];
        for (auto& l : f)
            l.Allocate(std::max(n, 1), 3);
        int m = 0;
        for (int i = 0; i < n; ++i) {
            if (!use[i])
                continue;
            const double rows[4][4] = {{xi[i], eta[i], 1, X[i]}, {xi[i], eta[i], 1, Y[i]},
                                       {X[i], Y[i], 1, xi[i]}, {X[i], Y[i], 1, eta[i]}};
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    f[k].SetCoefficient(m, j, rows[k][j]);
            ++m;
        }
        if (m <= 3)
            return false;
        double* out[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            const double* s = f[k].Solve(m, 3);
            std::copy(s, s + 3, out[k]);
        }
        return true;
    }
};

// Standard coordinates [arcsec] of (a, d) about (a0, d0) [rad].
void Project(double a0, double d0, double a, double d, double& xi, double& eta)
{
    double x = 0, y = 0;
    astro::EquatorialToTangentPlane(a0, d0, a, d, x, y);
    xi = -x * astro::Arcs206265;
    eta = y * astro::Arcs206265;
}

void UnitVector(double a, double d, double v[3])
{
    v[0] = std::cos(d) * std::cos(a);
    v[1] = std::cos(d) * std::sin(a);
    v[2] = std::sin(d);
}

// The sky level about grid cell (gx, gy): the median of the block sums on
// the square ring kRing cells out (those on the grid); 0 when none is.
double RingMedian(const CImageFrame& f, int gx, int gy)
{
    std::vector<double> ring;
    ring.reserve(8 * kRing);
    for (int dx = -kRing; dx <= kRing; ++dx)
        for (int dy = -kRing; dy <= kRing; ++dy) {
            const int x = gx + dx, y = gy + dy;
            if ((std::abs(dx) == kRing || std::abs(dy) == kRing) && x >= 0 && y >= 0 && x < f.m_nBinnedCols &&
                y < f.m_nBinnedRows)
                ring.push_back(f.GetBinnedValue(y, x));
        }
    if (ring.empty())
        return 0;
    auto mid = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
    std::nth_element(ring.begin(), mid, ring.end());
    return *mid;
}

// True when no neighbour of grid cell (gx, gy) holds more.
bool IsLocalMaximum(const CImageFrame& f, int gx, int gy)
{
    const double v = f.GetBinnedValue(gy, gx);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const int x = gx + dx, y = gy + dy;
            if ((dx || dy) && x >= 0 && y >= 0 && x < f.m_nBinnedCols && y < f.m_nBinnedRows &&
                f.GetBinnedValue(y, x) > v)
                return false;
        }
    return true;
}

double Chord2(const double u[3], const double v[3])
{
    const double x = u[0] - v[0], y = u[1] - v[1], z = u[2] - v[2];
    return x * x + y * y + z * z;
}

} // namespace

void SortCandidates(double* values, int* xs, int* ys, int n)
{
    std::vector<int> order(static_cast<std::size_t>(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return values[p] > values[q]; });
    Permute(values, order);
    Permute(xs, order);
    Permute(ys, order);
}

void SortByMagnitude(double* keys, int* items, int n)
{
    std::vector<int> order(static_cast<std::size_t>(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return keys[p] < keys[q]; });
    Permute(keys, order);
    Permute(items, order);
}

int CConstellationChart::DetectStars(int x0, int y0, int width, int height)
{
    m_pCandX.assign(kCandidates, -1);
    m_pCandY.assign(kCandidates, -1);
    m_pCandValue.assign(kCandidates, 0.0);
    const CImageFrame& f = *m_pFrame;
    const int gc = f.m_nBinnedCols, gr = f.m_nBinnedRows;
    const int cw = width / kCells, ch = height / kCells;
    int n = 0;
    if (cw <= 0 || ch <= 0)
        return 0;
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            int bx = -1, by = -1;
            double best = 0;
            for (int x = x0 + i * cw; x < x0 + (i + 1) * cw; ++x) {
                for (int y = y0 + j * ch; y < y0 + (j + 1) * ch; ++y) {
                    if (x < 0 || y < 0 || x >= gc || y >= gr)
                        continue;
                    const double v = f.GetBinnedValue(y, x);
                    if (bx < 0 || v > best) {
                        best = v;
                        bx = x;
                        by = y;
                    }
                }
            }
            // The frame's full counts bound the test, as they always have;
            // the neighbours must lie on the grid as well.
            if (bx <= 1 || by <= 1 || bx >= f.m_nCols - 3 || by >= f.m_nRows - 3 || bx + 1 >= gc || by + 1 >= gr)
                continue;
            bool peak = true;
            for (int dx = -1; dx <= 1 && peak; ++dx)
                for (int dy = -1; dy <= 1 && peak; ++dy)
                    if ((dx || dy) && !(best > f.GetBinnedValue(by + dy, bx + dx)))
                        peak = false;
            if (!peak)
                continue;
            // Ranked above the sky about it: a gradient or the Milky Way does
            // not crowd out the stars.
            m_pCandX[n] = bx;
            m_pCandY[n] = by;
            m_pCandValue[n] = best - RingMedian(f, bx, by);
            ++n;
        }
    }
    SortCandidates(m_pCandValue.data(), m_pCandX.data(), m_pCandY.data(), n);
    return 0;
}

void CConstellationChart::FindPeakNear(double cx, double cy, double px, double py, double halfLength,
                                       double halfWidth, int* x, int* y, double* value) const
{
    *x = *y = -1;
    *value = -1e39;
    const CImageFrame& f = *m_pFrame;
    const double dx = px - cx, dy = py - cy;
    double a = std::fabs(dy) > 1e-12 ? std::atan(dx / dy) : astro::pi / 2;
    if (dy < 0)
        a += astro::pi;
    if (a < 0)
        a += 2 * astro::pi;
    const double ux = std::sin(a), uy = std::cos(a);
    const double wx = std::sin(a + astro::pi / 2), wy = std::cos(a + astro::pi / 2);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int s1 : {-1, 1})
        for (int s2 : {-1, 1}) {
            const double qx = px + s1 * halfLength * ux + s2 * halfWidth * wx;
            const double qy = py + s1 * halfLength * uy + s2 * halfWidth * wy;
            minX = std::min(minX, qx);
            maxX = std::max(maxX, qx);
            minY = std::min(minY, qy);
            maxY = std::max(maxY, qy);
        }
    // Only cells of the grid can be inside: the scan is bounded by it.
    const int xFrom = std::max(platform::TruncToInt(minX - 1), 0);
    const int xTo = std::min(platform::TruncToInt(maxX + 1), f.m_nBinnedCols);
    const int yFrom = std::max(platform::TruncToInt(minY - 1), 0);
    const int yTo = std::min(platform::TruncToInt(maxY + 1), f.m_nBinnedRows);
    const double k = std::fabs(dx) <= 1e-12 ? 0 : dy / dx, m = cy - k * cx;
    for (int gx = xFrom; gx < xTo; ++gx) {
        for (int gy = yFrom; gy < yTo; ++gy) {
            bool in;
            if (std::fabs(dx) <= 1e-12) {
                in = std::fabs(gy - py) < halfLength && std::fabs(gx - px) < halfWidth;
            } else {
                const double d = std::fabs(gy - k * gx - m) * std::fabs(wy);
                const double along2 = (gx - px) * (gx - px) + (gy - py) * (gy - py) - d * d;
                in = d < halfWidth && std::sqrt(std::max(along2, 0.0)) < halfLength;
            }
            if (!in)
                continue;
            const double v = f.GetBinnedValue(gy, gx);
            if (v > *value) {
                *value = v;
                *x = gx;
                *y = gy;
            }
        }
    }
}

// The state of one identification run, freed on every way out.
struct SkyChartSolveRun {
    int cols = 0, rows = 0, K = 1, gc = 0, gr = 0, window = 0;
    double scale = 0, f0 = 1;
    std::vector<double> X, Y;        // detected stars: grid cells, then pixels
    std::vector<int> match;          // their catalogue stars at the best centre
    int best = -1;                   // the best field centre; -2: stopped by the user
};

namespace {

// Builds the binned grid and detects the candidates of the window in the
// middle (a square of the centre spacing) into run.X, run.Y (grid cells);
// false when the grid is too small.
bool DetectCandidates(CConstellationChart& c, SkyChartSolveRun& run)
{
    CImageFrame& f = *c.m_pFrame;
    run.K = std::max(1, std::max(run.cols, run.rows) / kGridTarget);
    const int K = run.K;
    f.BuildBinnedGrid(K);
    run.gc = f.m_nBinnedCols;
    run.gr = f.m_nBinnedRows;
    if (run.gc < 7 || run.gr < 7)
        return false;
    int side = platform::TruncToInt(c.m_dCentreSpacing * 3600.0 / run.scale) / K;
    const int x0 = std::clamp(run.gc / 2 - side / 2, 3, run.gc - 3);
    const int y0 = std::clamp(run.gr / 2 - side / 2, 3, run.gr - 3);
    side = std::max(side, 3);
    const int w = x0 + side > run.gc - 3 ? run.gc - 3 - x0 : side;
    const int h = y0 + side > run.gr - 3 ? run.gr - 3 - y0 : side;
    run.window = w;
    c.DetectStars(x0, y0, w, h);
    const int nDet = c.m_nMatchStars;
    run.X.assign(nDet, -1.0);
    run.Y.assign(nDet, -1.0);
    for (int i = 0; i < nDet; ++i) {
        run.X[i] = c.m_pCandX[i];
        run.Y[i] = c.m_pCandY[i];
    }
    return true;
}

// The field centre whose stars match most candidates (run.best, run.match);
// false when none matches or the user stopped (run.best -2).
bool MatchBestCentre(CConstellationChart& c, SkyChartSolveRun& run, platform::CProgressTracker& tracker)
{
    const int nDet = c.m_nMatchStars;
    const double scale = run.K * run.scale;
    std::vector<int> match(nDet);
    run.match.assign(nDet, -1);
    int bestCount = 0;
    for (int k = 0; k < c.m_nCentres; ++k) {
        if (!tracker.Step(c.m_nCentres > 1 ? k * run.f0 / (c.m_nCentres - 1) : run.f0)) {
            run.best = -2;
            return false;
        }
        c.MatchFieldCentre(k, scale, scale, c.m_nCentreStars, nDet, true, c.m_ppCentreStarXi[k].data(),
                           c.m_ppCentreStarEta[k].data(), run.X.data(), run.Y.data(), match.data(),
                           c.m_ppCentreStarRa[k].data());
        const int km = static_cast<int>(std::count_if(match.begin(), match.end(), [](int v) { return v >= 0; }));
        if (km > bestCount) {
            bestCount = km;
            run.match = match;
            run.best = k;
        }
    }
    return bestCount > 0;
}

// The first linear fits of the matched candidates (pixels) about the best
// centre, dropping the worst star over 5 K pixels; false when they do not
// hold. use marks the stars kept.
bool FirstLinearFits(const CConstellationChart& c, const SkyChartSolveRun& run, LinearFits& fits,
                     std::vector<std::uint8_t>& use)
{
    const int nDet = static_cast<int>(run.match.size()), b = run.best;
    std::vector<double> xi(nDet), eta(nDet);
    use.assign(nDet, 0);
    for (int i = 0; i < nDet; ++i) {
        if (run.match[i] < 0)
            continue;
        use[i] = 1;
        xi[i] = c.m_ppCentreStarXi[b][run.match[i]];
        eta[i] = c.m_ppCentreStarEta[b][run.match[i]];
    }
    double worst = 1e300;
    for (int round = 0; round < kMostRounds; ++round) {
        if (!fits.Fit(nDet, xi.data(), eta.data(), run.X.data(), run.Y.data(), use.data()))
            break;
        worst = 0;
        int worstStar = -1;
        for (int i = 0; i < nDet; ++i) {
            if (!use[i])
                continue;
            double px, py;
            fits.PredictPixel(xi[i], eta[i], px, py);
            if (std::fabs(px - run.X[i]) > worst) {
                worst = std::fabs(px - run.X[i]);
                worstStar = i;
            }
            if (std::fabs(py - run.Y[i]) > worst) {
                worst = std::fabs(py - run.Y[i]);
                worstStar = i;
            }
        }
        if (!(worst > 5.0 * run.K))
            break;
        use[worstStar] = 0;
    }
    return worst < 5.0 * run.K;
}

// The image centre by the first fits (the chart's tangent point from now
// on), the field circle through the corner, and the linear fits again about
// that centre; false when they cannot be made.
bool LinearFitsAboutImageCentre(CConstellationChart& c, const SkyChartSolveRun& run, LinearFits& fits,
                                const std::vector<std::uint8_t>& use, double centre[3], double& circle)
{
    const int b = run.best, nDet = static_cast<int>(use.size());
    const double a0 = c.m_pCentreRa[b] * astro::Rad, d0 = c.m_pCentreDec[b] * astro::Rad;
    double cxi, ceta, ra, dec;
    fits.PredictSky(run.cols / 2.0, run.rows / 2.0, cxi, ceta);
    astro::TangentPlaneToSky(a0, d0, cxi / astro::Arcs206265, ceta / astro::Arcs206265, ra, dec);
    c.m_dCentreRa = ra;
    c.m_dCentreDec = dec;
    double corner[3];
    astro::TangentPlaneToSky(a0, d0, fits.c[2] / astro::Arcs206265, fits.d[2] / astro::Arcs206265, ra, dec);
    UnitVector(ra, dec, corner);
    UnitVector(c.m_dCentreRa, c.m_dCentreDec, centre);
    circle = Chord2(centre, corner);

    std::vector<double> xi(nDet), eta(nDet);
    for (int i = 0; i < nDet; ++i) {
        if (!use[i])
            continue;
        const int k = run.match[i];
        Project(c.m_dCentreRa, c.m_dCentreDec, c.m_ppCentreStarRa[b][k] * 1e-4 * astro::Rad,
                c.m_ppCentreStarDec[b][k] * 1e-4 * astro::Rad, xi[i], eta[i]);
    }
    return fits.Fit(nDet, xi.data(), eta.data(), run.X.data(), run.Y.data(), use.data());
}

// The catalogue stars the fits put on the image (marked in m_pStarOnImage)
// with their standard coordinates at the date, brightest first.
struct StarsOnImage {
    std::vector<double> xi, eta; // in catalogue order
    std::vector<int> order;      // indices into xi, eta by magnitude
};

StarsOnImage ListStarsOnImage(CConstellationChart& c, const SkyChartSolveRun& run, const LinearFits& fits,
                              const double centre[3], double circle, double mjd)
{
    const double years = (mjd - 51544.5) / 365.25;
    StarsOnImage s;
    std::vector<double> mags;
    for (int i = 0; i < c.m_nStars; ++i) {
        c.m_pStarOnImage[i] = 0;
        const double v[3] = {c.m_pStarVecX[i], c.m_pStarVecY[i], c.m_pStarVecZ[i]};
        if (c.m_pStarRa[i] <= 0 || Chord2(v, centre) > circle || static_cast<int>(s.order.size()) >= kMostListed)
            continue;
        const double decDeg = c.m_pStarDec[i] * 1e-4;
        // The cos Dec of the catalogue position, uncorrected, as always.
        const double raDeg =
            c.m_pStarRa[i] * 1e-4 + years * c.m_pStarPmRa[i] / (10.0 * std::cos(decDeg * astro::Rad)) / 3600.0;
        const double dDeg = decDeg + years * c.m_pStarPmDec[i] / 10.0 / 3600.0;
        double sxi, seta, px, py;
        Project(c.m_dCentreRa, c.m_dCentreDec, raDeg * astro::Rad, dDeg * astro::Rad, sxi, seta);
        fits.PredictPixel(sxi, seta, px, py);
        if (px >= 0 && px < run.cols && py >= 0 && py < run.rows) {
            mags.push_back(c.m_pStarMag[i]);
            s.order.push_back(static_cast<int>(s.xi.size()));
            s.xi.push_back(sxi);
            s.eta.push_back(seta);
            c.m_pStarOnImage[i] = 1;
        }
    }
    SortByMagnitude(mags.data(), s.order.data(), static_cast<int>(s.order.size()));
    return s;
}

// The reference stars of the model: for each of the brightest stars on the
// image the brightest grid cell near its prediction, kept only where a star
// stands there (refUse). False when the user stopped (run.best -2).
struct References {
    std::vector<double> xi, eta, x, y;
    std::vector<std::uint8_t> use;
};

bool FindReferences(CConstellationChart& c, SkyChartSolveRun& run, platform::CProgressTracker& tracker,
                    const LinearFits& fits, const StarsOnImage& stars, References& refs)
{
    const CImageFrame& f = *c.m_pFrame;
    const int K = run.K, cols = run.cols, rows = run.rows;
    const int n = std::min(static_cast<int>(stars.order.size()), c.m_nFitStars);
    refs.xi.assign(n, 0.0);
    refs.eta.assign(n, 0.0);
    refs.x.assign(n, 0.0);
    refs.y.assign(n, 0.0);
    refs.use.assign(n, 1);
    // The noise of a block sum of K x K pixels.
    const double significant =
        kReferenceSignificance * K * std::max(c.m_pFrame->EstimateBackgroundAndNoise(), 0.0);
    const double half = std::sqrt(double(cols) * cols / 4 + double(rows) * rows / 4);
    const double cube = 0.06 * cols / (half * half * half);
    for (int k = 0; k < n; ++k) {
        refs.xi[k] = stars.xi[stars.order[k]];
        refs.eta[k] = stars.eta[stars.order[k]];
        // One star gives no second point to divide by: report the end of matching.
        if (!tracker.Step(n > 1 ? run.f0 + k * (1 - run.f0) / (n - 1) : run.f0)) {
            run.best = -2;
            return false;
        }
        double px, py;
        fits.PredictPixel(refs.xi[k], refs.eta[k], px, py);
        const double r = std::hypot(px - cols / 2.0, py - rows / 2.0);
        const double halfLength = (cube * r * r * r + 12) / K;
        const double halfWidth = ((r - run.window) * 4 / run.window + 12) / K;
        int gx = -1, gy = -1;
        double value = 0;
        c.FindPeakNear(run.gc / 2, run.gr / 2, px / K, py / K, halfLength, halfWidth, &gx, &gy, &value);
        // A reference only where a star is: a peak of the grid standing out
        // of the sky about it by the frame's noise, and not another star's.
        if (gx < 0 || gy < 0 || !IsLocalMaximum(f, gx, gy) || !(value - RingMedian(f, gx, gy) > significant))
            refs.use[k] = 0;
        // The middle of the found cell: its first pixel (cell x K) put every
        // star (K - 1) / 2 pixels up and left of where it is.
        refs.x[k] = double(gx) * K + (K - 1) / 2.0;
        refs.y[k] = double(gy) * K + (K - 1) / 2.0;
    }
    // A cell taken by a brighter catalogue star is not another's.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < k && refs.use[k]; ++j)
            if (refs.use[j] && refs.x[k] == refs.x[j] && refs.y[k] == refs.y[j])
                refs.use[k] = 0;
    return true;
}

} // namespace

std::string SolvedCentreMessage(double hours, double dec)
{
    // Rounded once at the printed millisecond, the carry taken up: a cut
    // second would print 60.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(astro::WrapHours(hours), 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(dec, 3);
    return platform::Format("Центр:\r\nr. a.=%2dh%2dm %.3fs\r\ndec.=", r.SignedWhole(), r.minutes, r.seconds) +
           astro::SignedDegreesText(dec, d.SignedWhole(), 2) + platform::Format("g%2d' %.3f\"", d.minutes, d.seconds);
}

void CConstellationChart::Solve()
{
    if (m_bCancelled || m_pFrame == nullptr)
        return;
    CImageFrame& f = *m_pFrame;
    const bool exif = f.m_bHasExifOptics != 0;
    if (!m_bCameraConfirmed && !exif)
        return;
    m_dCentreRa = m_dCentreDec = 0;
    m_bModelValid = 0;

    // Sensor and lens. A focal length typed in the confirmed dialog is used
    // also for a picture with camera data: the field shows that data's value.
    double width = 0, height = 0, focal = 0;
    if (exif) {
        width = f.m_nCols * f.m_dPixelWidth;
        height = f.m_nRows * f.m_dPixelHeight;
        focal = f.m_dFocalLength;
    }
    if (m_bCameraConfirmed) {
        width = m_dSensorWidth;
        height = m_dSensorHeight;
        focal = m_dFocalLength;
    }
    m_dFocalLength = focal;
    SkyChartSolveRun run;
    run.cols = f.m_nCols;
    run.rows = f.m_nRows;
    run.scale = std::sqrt(width * width + height * height) /
                std::sqrt(double(run.rows) * run.rows + double(run.cols) * run.cols) * astro::Arcs206265 / focal;
    const double field = std::max(run.rows, run.cols) * run.scale / 3600.0;
    if (!(field >= kSmallestField)) {
        platform::ShowMessage("Поле зрения слишком маленькое.\r\nДля обработки этого кадра\r\n"
                              "воспользуйтесь основным функционалом программы.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Stop);
        return;
    }
    WriteDolg(0);

    const bool solved = Identify(run);
    if (solved)
        m_bModelValid = 1;
    if (m_bModelValid && ((!m_bCameraConfirmed && exif) || !m_bCameraEdited))
        WriteDolg(1);
    if (run.best == -2)
        return; // stopped by the user
    if (m_bModelValid) {
        // The centre by the final model, not by the first linear fit that
        // chose the tangent point.
        double hours = 0, dec = 0;
        PixelToSky(&hours, &dec, run.cols / 2.0, run.rows / 2.0);
        platform::ShowMessage(SolvedCentreMessage(hours, dec));
        if (skychart::GetOptionsWindowCalls().show)
            skychart::GetOptionsWindowCalls().show(*this);
    } else {
        platform::ShowMessage("Not found");
    }
}

bool CConstellationChart::Identify(SkyChartSolveRun& run)
{
    if (!DetectCandidates(*this, run))
        return false;
    const double total = double(run.cols) * run.rows * kTimePerPixel + kMatchingTime;
    run.f0 = kMatchingTime / total;
    platform::CProgressTracker tracker;
    if (!MatchBestCentre(*this, run, tracker))
        return false;
    // Grid cells to pixels, at the middle of each cell (see the reference stars).
    for (std::size_t i = 0; i < run.X.size(); ++i) {
        run.X[i] = run.X[i] * run.K + (run.K - 1) / 2.0;
        run.Y[i] = run.Y[i] * run.K + (run.K - 1) / 2.0;
    }
    LinearFits fits;
    std::vector<std::uint8_t> use;
    double centre[3], circle = 0;
    if (!FirstLinearFits(*this, run, fits, use) || !LinearFitsAboutImageCentre(*this, run, fits, use, centre, circle))
        return false;

    const CImageFrame& f = *m_pFrame;
    const double mjd = astro::ModifiedJulianDate(f.m_nDay, f.m_nMonth, f.m_nYear,
                                                 f.m_nHour + f.m_nMinute / 60.0 + f.m_dSecond / 3600.0);
    const StarsOnImage stars = ListStarsOnImage(*this, run, fits, centre, circle, mjd);
    References refs;
    if (!FindReferences(*this, run, tracker, fits, stars, refs))
        return false;
    if (!FitModel(static_cast<int>(refs.use.size()), refs.xi.data(), refs.eta.data(), refs.x.data(), refs.y.data(),
                  refs.use.data()))
        return false;
    PlaceOverlay(run.cols, run.rows, centre, circle, mjd);
    return true;
}
