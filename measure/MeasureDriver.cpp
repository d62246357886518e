// CProfileFitter::Measure: one measurement from the marks to the records,
// the pixel marks, the profile window's data and the aperture sums.
#include "measure/ProfileFitter.h"

#include "frame/ImageFrame.h"
#include "measure/ProfileGraphTarget.h"

#include <algorithm>
#include <cmath>

namespace {

// Aperture radii are limited like the settings' aperture: a radius from a
// profile file beyond this would size a region of trillions of pixels.
constexpr double kMaxRadius = 100.0;

// The aspect factor of the frame's pixels: width / height when the height is
// known, 1 for JPEG frames and for ratios beyond 1:3.
double AspectFactor(const CImageFrame& f)
{
    double s = 1.0;
    if (f.m_dPixelHeight > 1e-7)
        s = f.m_dPixelWidth / f.m_dPixelHeight;
    if (f.m_bFromJpeg)
        s = 1.0;
    if (!(s >= 0.333333 && s <= 3.0))
        s = 1.0;
    return s;
}

// Star 0's profile at the squared distance r2.
double StarProfile(const ProfileParameters& p, double r2, bool powerForm)
{
    const double a2 = p.a[0] * p.a[0], A2 = p.A[0] * p.A[0];
    if (powerForm)
        return A2 * std::pow(a2 * r2 + 1.0, -p.b);
    return A2 / (a2 * std::pow(r2, p.b) + 1.0);
}

bool Inside(const CImageFrame& f, double x, double y)
{
    return x >= 0 && x < f.m_nCols && y >= 0 && y < f.m_nRows;
}

} // namespace

int CProfileFitter::Measure(const double* exponent, std::uint8_t variableExponent, std::uint8_t elliptic,
                            std::uint8_t commonAB, std::uint8_t floatingAperture, std::uint8_t powerForm, int kind,
                            double* x, double* y, const double* r, int n, double* rho, double* theta,
                            const int* catalogIndex, int recordType, std::uint8_t circleMinusSecond)
{
    return MeasureObjects(exponent, variableExponent, elliptic, commonAB, floatingAperture, powerForm, kind, x, y,
                          r, n, rho, theta, catalogIndex, recordType, circleMinusSecond);
}

int CProfileFitter::MeasureObjects(const double* exponent, std::uint8_t variableExponent, std::uint8_t elliptic,
                                   std::uint8_t commonAB, std::uint8_t floatingAperture, std::uint8_t powerForm,
                                   int kind, double* x, double* y, const double* r, int n, double* rho,
                                   double* theta, const int* catalogIndex, int recordType,
                                   std::uint8_t circleMinusSecond)
{
    if (!m_pFrame || m_pFrame->m_pixels.Empty() || m_pFrame->m_nRows <= 0 || m_pFrame->m_nCols <= 0 || n < 1 ||
        !x || !y || !r)
        return 1;
    CImageFrame& f = *m_pFrame;
    const bool power = powerForm != 0;

    const double s = AspectFactor(f);
    if (kind == 2)
        n = 1;

    // Marks the region builders cannot take are not measurable: a radius
    // outside the settings' range, more stars than the fit's rows hold, an
    // unknown kind, no exponent.
    bool measurable = exponent && n <= 4 && kind >= 0 && kind <= 2;
    const int radii = kind == 0 ? std::min(n, 4) : 1;
    for (int i = 0; measurable && i < radii; ++i)
        measurable = r[i] >= 0.0 && r[i] <= kMaxRadius;

    // The record counts the off-frame pixels of this measurement's region only,
    // also when no region is built.
    m_nPixelsOffFrame = 0;
    std::vector<double> regionX, regionY;
    int count = 0;
    std::uint8_t ellipticFlag = elliptic != 0;
    if (measurable) {
        switch (kind) {
        case 0:
            if (circleMinusSecond) {
                CollectCircleMinusSecondPixels(r, s, n, x, y, regionX, regionY, count);
                n = 1;
            } else {
                CollectCirclePixels(r, s, n, x, y, regionX, regionY, count);
            }
            break;
        case 1:
            CollectTrailPixels(r, s, n, x, y, regionX, regionY, count);
            break;
        default:
            CollectSegmentPixels(r, s, n, x, y, regionX, regionY, count);
            break;
        }
    }
    if (kind == 1 || kind == 2)
        ellipticFlag = 1;
    const std::uint8_t flags[5] = {static_cast<std::uint8_t>(variableExponent != 0), ellipticFlag,
                                   static_cast<std::uint8_t>(commonAB != 0),
                                   static_cast<std::uint8_t>(floatingAperture != 0),
                                   static_cast<std::uint8_t>(power)};

    MeasurementRecordInput rec;
    rec.recordType = recordType;
    rec.iterationLimit = m_nIterationLimit;
    rec.catalogIndex = catalogIndex;
    rec.n = n;
    std::copy(flags, flags + 5, rec.flags);
    rec.starX = x, rec.starY = y, rec.starR = r;
    rec.s = s;

    if (!measurable || count == 0 || !Inside(f, x[0], y[0])) {
        rec.iterations = 100000;
        rec.offFrame = m_nPixelsOffFrame;
        WriteRecord(rec);
        for (int i = 0; i < n; ++i)
            f.AddApertureSum(-1.0, 0, 0.0);
        return 1;
    }

    ProfileFitSetup setup;
    setup.n = n;
    setup.s = s;
    setup.exponent = *exponent;
    setup.variableExponent = variableExponent != 0;
    setup.powerForm = power;
    const std::vector<double> savedX(x, x + n), savedY(y, y + n);
    ProfileFitState st;
    PrepareFit(setup, count, st);

    // The fit starts from the saved marks (a segment from the midpoint of
    // its two ends); a divergence restarts from them too.
    for (int i = 0; i < n; ++i)
        x[i] = savedX[static_cast<std::size_t>(i)], y[i] = savedY[static_cast<std::size_t>(i)];
    if (kind == 2) {
        x[0] = (x[0] + x[1]) / 2.0;
        y[0] = (y[0] + y[1]) / 2.0;
    }
    setup.x.assign(x, x + n);
    setup.y.assign(y, y + n);

    std::vector<double> values;
    FitSamples samples;
    const auto readValues = [&] {
        values.resize(regionX.size());
        for (std::size_t m = 0; m < regionX.size(); ++m)
            values[m] = f.GetPixel(static_cast<int>(regionY[m]), static_cast<int>(regionX[m]));
        samples.x = regionX.data();
        samples.y = regionY.data();
        samples.v = values.data();
        samples.count = count;
    };
    readValues();
    RunFitPasses(setup, samples, true, st);

    ProfileParameters& p = st.p;
    bool centreLost = false;
    if (floatingAperture) {
        for (;;) {
            // The marks follow the fit; a centre that left the frame or is no
            // number would make the region be rebuilt around nothing.
            std::vector<double> markX(static_cast<std::size_t>(n)), markY(static_cast<std::size_t>(n));
            markX[0] = p.x0, markY[0] = p.y0;
            for (int i = 1; i < n; ++i) {
                markX[i] = p.x0 + p.rho[i] * std::sin(p.theta[i]);
                markY[i] = p.y0 + p.rho[i] * std::cos(p.theta[i]) * s;
            }
            bool finite = true;
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(markX[i]) && std::isfinite(markY[i]);
            if (!finite || !Inside(f, p.x0, p.y0)) {
                centreLost = true;
                st.nIterations = std::max(st.nIterations, m_nIterationLimit);
                st.converged = false;
                break;
            }
            double shift = 0.0;
            for (int i = 0; i < n; ++i) {
                shift = std::max({shift, std::fabs(x[i] - markX[i]), std::fabs(y[i] - markY[i])});
                x[i] = markX[i];
                y[i] = markY[i];
            }
            if (shift > 1.0 && kind == 0) {
                CollectCirclePixels(r, s, n, x, y, regionX, regionY, count);
                ResizeRegion(count, st);
                readValues();
            }
            if (shift > 1.0 && st.nIterations < m_nIterationLimit) {
                RunFitPasses(setup, samples, false, st);
                continue;
            }
            break;
        }
    }

    BuildColumnMap(st);

    double x0 = p.x0, y0 = p.y0;
    if (kind == 2) {
        // The segment's position is the centroid of the region above the
        // frame's physical sample mean.
        f.EstimateBackgroundAndNoise(0, 0);
        const double level = f.m_dSampleMean;
        double sw = 0.0, sx = 0.0, sy = 0.0;
        for (int m = 0; m < count; ++m) {
            const double w = values[static_cast<std::size_t>(m)] - level;
            sw += w;
            sx += w * regionX[static_cast<std::size_t>(m)];
            sy += w * regionY[static_cast<std::size_t>(m)];
        }
        x0 = sx / sw;
        y0 = sy / sw;
        // Nothing above the level: no centroid, so no position.
        if (!(sw > 0.0) || !std::isfinite(x0) || !std::isfinite(y0)) {
            x0 = y0 = -1.0;
            st.nIterations = std::max(st.nIterations, m_nIterationLimit);
        }
    }

    for (int i = 1; i < n; ++i) {
        if (rho)
            rho[i] = p.rho[i];
        if (theta)
            theta[i] = p.theta[i];
    }

    rec.iterations = st.nIterations;
    rec.x0 = x0, rec.y0 = y0;
    rec.fit = &st;
    rec.offFrame = m_nPixelsOffFrame;
    rec.region = samples;
    WriteRecord(rec);

    if (st.nIterations < m_nIterationLimit && kind == 1)
        MarkRegionOutline(regionX.data(), regionY.data(), count);

    // Pixel marks and the profile window's points: abscissa the squared
    // distance from the last star, negative left of it.
    std::vector<double> abscissa(static_cast<std::size_t>(count));
    double dmin = HUGE_VAL, dmax = -HUGE_VAL;
    for (int m = 0; m < count; ++m) {
        const double model = EvaluateModel(regionX[m], regionY[m], p, s, st.work, power);
        for (int i = 0; i < n; ++i) {
            const double d = st.work.dx[i] < 0 ? -st.work.r2[i] : st.work.r2[i];
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
            if (i == n - 1)
                abscissa[static_cast<std::size_t>(m)] = d;
        }
        const int X = static_cast<int>(regionX[m]), Y = static_cast<int>(regionY[m]);
        if (model > values[static_cast<std::size_t>(m)])
            f.AddModelAboveDataPixel(X, Y);
        else
            f.AddDataAboveModelPixel(X, Y);
    }
    if (m_pProfileGraph) {
        std::vector<double> curveX(301), curveY(301);
        for (int k = 0; k <= 300; ++k) {
            curveX[k] = dmin + k * (dmax - dmin) / 300.0;
            curveY[k] = p.bg + StarProfile(p, std::fabs(curveX[k]), power);
        }
        m_pProfileGraph->SetData(abscissa.data(), values.data(), count, curveX.data(), curveY.data(), 301);
    }

    // Aperture sums: each star's model over its aperture, sampled every 0.1
    // pixel. The sample points advance by repeated addition, as the counts
    // that photometry compares depend on it.
    const double sigmaUnit = st.sigma[static_cast<std::size_t>(st.nFree)];
    for (int i = 0; i < n; ++i) {
        const bool placed = std::fabs(x[i]) < 1e7 && std::fabs(y[i]) < 1e7;
        if (!(x0 > 0 && y0 > 0) || centreLost || !placed) {
            f.AddApertureSum(-1.0, 0, 0.0);
            continue;
        }
        const double R = std::trunc(r[i]), X = std::trunc(x[i]), Y = std::trunc(y[i]);
        double sum = 0.0;
        int points = 0;
        for (double u = X - R - 0.5; u <= X + R + 0.5; u += 0.1) {
            const double h = std::sqrt(std::max(0.0, R * R - (X - u) * (X - u)));
            const double vEnd = std::trunc(Y + h) + 0.5;
            for (double v = std::trunc(Y - h) - 0.5; v <= vEnd; v += 0.1) {
                EvaluateModel(u, v, p, s, st.work, power);
                sum += p.bg + st.work.M[i];
                ++points;
            }
        }
        f.AddApertureSum(sum, points, sigmaUnit);
    }
    return 1;
}
