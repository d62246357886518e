// Halo subtraction: a radial profile about a searched centre and a polynomial
// surface, each fitted around a faint object beside a bright star and
// subtracted from the frame so that the object sits on a level background.
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Degrees the fits accept: far beyond what the command uses (10 and 3), and
// small enough that the term counts stay small.
constexpr int kMaxRadialDegree = 30;
constexpr int kMaxSurfaceDegree = 9;

// The cleaned area A with the values read when it was built, and which of
// its pixels lie outside the excluded area B (the fit pixels).
struct HaloArea {
    std::vector<double> x, y, value;
    std::vector<std::uint8_t> fit;
    int fitCount = 0;
};

// Truncation toward zero of a finite coordinate, clamped so that the
// conversion is defined; no frame comes near these sizes.
std::int64_t Trunc(double v)
{
    constexpr double kLimit = 1e9;
    return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

std::int64_t PixelKey(double x, double y)
{
    return (static_cast<std::int64_t>(x) << 32) + static_cast<std::int64_t>(y);
}

// Builds A from the first object (truncating x[0] and y[0]) and reads its
// values; with three objects or more builds B from copies of the second and
// third and flags the fit pixels. Returns false when there is nothing to fit:
// fewer than three objects or positions and radii that are not finite.
bool BuildHaloArea(CProfileFitter& fitter, const double* r, int n, double* x, double* y, HaloArea& area)
{
    if (n < 3)
        return false;
    for (int j = 0; j < 3; ++j)
        if (!std::isfinite(r[j]) || !std::isfinite(x[j]) || !std::isfinite(y[j]))
            return false;
    int count = 0;
    fitter.CollectCirclePixels(r, 1.0, 1, x, y, area.x, area.y, count);
    const CImageFrame& f = *fitter.m_pFrame;
    area.value.resize(area.x.size());
    for (std::size_t k = 0; k < area.x.size(); ++k)
        area.value[k] = f.GetPixel(static_cast<int>(area.y[k]), static_cast<int>(area.x[k]));

    double br[2] = {r[1], r[2]}, bx[2] = {x[1], x[2]}, by[2] = {y[1], y[2]};
    std::vector<double> excludedX, excludedY;
    int excludedCount = 0;
    fitter.CollectCirclePixels(br, 1.0, 2, bx, by, excludedX, excludedY, excludedCount);
    std::vector<std::int64_t> excluded(excludedX.size());
    for (std::size_t k = 0; k < excludedX.size(); ++k)
        excluded[k] = PixelKey(excludedX[k], excludedY[k]);
    std::sort(excluded.begin(), excluded.end());

    area.fit.resize(area.x.size());
    area.fitCount = 0;
    for (std::size_t k = 0; k < area.x.size(); ++k) {
        const bool inB = std::binary_search(excluded.begin(), excluded.end(), PixelKey(area.x[k], area.y[k]));
        area.fit[k] = inB ? 0 : 1;
        area.fitCount += inB ? 0 : 1;
    }
    return true;
}

// The level the subtractions add back: the frame's background, except a
// saturated one, which would lift the cleaned area to the top of the range.
double HaloBackgroundLevel(CImageFrame& f)
{
    f.EstimateBackgroundAndNoise();
    const double level = f.m_dBackground;
    return std::fabs(level - 65535.0) <= 0.0001 ? 291.0 : level;
}

// Pixel aspect of the halo distances: width / height, 1 without a height.
double HaloAspect(const CImageFrame& f)
{
    return f.m_dPixelHeight > 1e-7 ? f.m_dPixelWidth / f.m_dPixelHeight : 1.0;
}

// Replaces every pixel of A by value - model + level and records whether the
// model lay above the data.
template <typename Model>
void SubtractOverArea(CImageFrame& f, const HaloArea& area, double level, Model model)
{
    for (std::size_t k = 0; k < area.x.size(); ++k) {
        const int col = static_cast<int>(area.x[k]), row = static_cast<int>(area.y[k]);
        const double old = area.value[k];
        const double m = model(area.x[k], area.y[k]);
        if (m > old)
            f.AddModelAboveDataPixel(col, row);
        else
            f.AddDataAboveModelPixel(col, row);
        f.SetPixel(row, col, old - m + level);
    }
}

// c0 + c1/rho + ... + cD/rho^D, the powers written into terms[0..D].
void InversePowers(double rho, int degree, double* terms)
{
    const double inv = 1.0 / rho;
    double p = 1.0;
    terms[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        p *= inv;
        terms[j] = p;
    }
}

bool CanChange(const CImageFrame* f)
{
    return f && frame::HasPixels(*f);
}

} // namespace

void CProfileFitter::SubtractRadialProfile(const double* r, int n, double* x, double* y, int degree)
{
    if (!CanChange(m_pFrame) || !r || !x || !y || degree < 0 || degree > kMaxRadialDegree)
        return;
    HaloArea area;
    if (!BuildHaloArea(*this, r, n, x, y, area) || area.fitCount < degree + 2)
        return;
    CImageFrame& f = *m_pFrame;
    const double s = HaloAspect(f);

    const double dx = x[2] - x[0], dy = y[2] - y[0];
    std::int64_t x1 = Trunc(x[0] - 0.1 * dx), x2 = Trunc(x[0] + 2 * dx);
    std::int64_t y1 = Trunc(y[0] - 0.1 * dy), y2 = Trunc(y[0] + 2 * dy);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    f.AddFoundStar(static_cast<double>(x1), static_cast<double>(y1), 3, 100, static_cast<double>(x1),
                   static_cast<double>(y1), 1000, 1, 0, 0, 0);
    f.AddFoundStar(static_cast<double>(x2), static_cast<double>(y2), 3, 100, static_cast<double>(x2),
                   static_cast<double>(y2), 1000, 1, 0, 0, 0);
    const double level = HaloBackgroundLevel(f);

    // The fit pixels and their values, gathered once for every trial centre.
    std::vector<double> fx, fy, fv;
    for (std::size_t k = 0; k < area.x.size(); ++k)
        if (area.fit[k]) {
            fx.push_back(area.x[k]);
            fy.push_back(area.y[k]);
            fv.push_back(area.value[k]);
        }
    const int m = area.fitCount, unknowns = degree + 1;
    astro::CLeastSquares lsq;
    lsq.Allocate(m, unknowns);

    const double total = static_cast<double>(x2 - x1) * static_cast<double>(y2 - y1);
    double visited = 0, skipped = 0;
    platform::CProgressTracker tracker;
    bool kept = false;
    double bestSigma = std::numeric_limits<double>::infinity();
    std::int64_t bestM = 0, bestN = 0;
    std::vector<double> best(static_cast<std::size_t>(unknowns));
    for (std::int64_t M = x1; M < x2; ++M) {
        for (std::int64_t N = y1; N < y2; ++N) {
            const double cm = static_cast<double>(M), cn = static_cast<double>(N);
            visited += 1;
            const double d0 = std::sqrt((x[0] - cm) * (x[0] - cm) + (y[0] - cn) * s * ((y[0] - cn) * s)) - 3;
            const double d1 = std::sqrt((x[1] - cm) * (x[1] - cm) + (y[1] - cn) * s * ((y[1] - cn) * s)) - 3;
            if (d0 <= r[0] || d1 <= r[1]) {
                skipped += 1;
                continue;
            }
            if (total - skipped > 0 && !tracker.Step((visited - skipped) / (total - skipped)))
                return;
            for (int k = 0; k < m; ++k) {
                double* row = lsq.m_ppRows[k];
                const double ex = fx[static_cast<std::size_t>(k)] - cm;
                const double ey = (fy[static_cast<std::size_t>(k)] - cn) * s;
                InversePowers(std::sqrt(ex * ex + ey * ey), degree, row);
                row[unknowns] = fv[static_cast<std::size_t>(k)];
            }
            const double* c = lsq.Solve(m, unknowns);
            const double sigma = lsq.Errors(m, unknowns)[unknowns];
            // Only a strictly smaller sigma wins; a sigma that is not a
            // number never does, so the kept coefficients are finite.
            if (sigma < bestSigma) {
                bestSigma = sigma;
                bestM = M;
                bestN = N;
                std::copy(c, c + unknowns, best.begin());
                kept = true;
            }
        }
    }
    if (!kept)
        return;
    const double mb = static_cast<double>(bestM), nb = static_cast<double>(bestN);
    f.AddFoundStar(mb, nb, 3, 100, mb, nb, 1000, 1, 0, 0, 0);

    std::vector<double> terms(static_cast<std::size_t>(unknowns));
    SubtractOverArea(f, area, level, [&](double X, double Y) {
        const double ex = X - mb, ey = (Y - nb) * s;
        InversePowers(std::sqrt(ex * ex + ey * ey), degree, terms.data());
        double model = 0;
        for (int j = 0; j < unknowns; ++j)
            model += best[static_cast<std::size_t>(j)] * terms[static_cast<std::size_t>(j)];
        return model;
    });

    SubtractPolynomialSurface(r, n, x, y, 3);
}

void CProfileFitter::SubtractPolynomialSurface(const double* r, int n, double* x, double* y, int degree)
{
    if (!CanChange(m_pFrame) || !r || !x || !y || degree < 0 || degree > kMaxSurfaceDegree)
        return;
    HaloArea area;
    if (!BuildHaloArea(*this, r, n, x, y, area) || area.fitCount < degree + 2)
        return;
    const int side = degree + 1, terms = side * side;
    // Fewer fit pixels than terms leave the surface undetermined: its
    // coefficients would not be numbers.
    if (area.fitCount < terms)
        return;
    CImageFrame& f = *m_pFrame;
    // Coordinates from the first object's centre: the same polynomials, but
    // powers that stay small, so the normal equations keep their meaning on
    // a large frame.
    const double ox = x[0], oy = y[0];
    auto writeTerms = [side](double X, double Y, double* out) {
        double pa = 1.0;
        for (int a = 0; a < side; ++a) {
            double pb = 1.0;
            for (int b = 0; b < side; ++b) {
                out[a * side + b] = pa * pb;
                pb *= Y;
            }
            pa *= X;
        }
    };

    astro::CLeastSquares lsq;
    lsq.Allocate(area.fitCount, terms);
    int k = 0;
    for (std::size_t p = 0; p < area.x.size(); ++p) {
        if (!area.fit[p])
            continue;
        double* row = lsq.m_ppRows[k++];
        writeTerms(area.x[p] - ox, area.y[p] - oy, row);
        row[terms] = area.value[p];
    }
    const double* solution = lsq.Solve(area.fitCount, terms);
    std::vector<double> c(solution, solution + terms);
    if (!std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); }))
        return;

    const double level = HaloBackgroundLevel(f);
    std::vector<double> powers(static_cast<std::size_t>(terms));
    SubtractOverArea(f, area, level, [&](double X, double Y) {
        writeTerms(X - ox, Y - oy, powers.data());
        double model = 0;
        for (int j = 0; j < terms; ++j)
            model += c[static_cast<std::size_t>(j)] * powers[static_cast<std::size_t>(j)];
        return model;
    });
}
