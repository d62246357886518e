// CProfileFitter::Measure: one measurement from the marks to the records,
// the pixel marks, the profile window's data and the aperture sums.
#include "measure/ProfileFitter.h"

#include "frame/ImageFrame.h"
#include "measure/ProfileGraphTarget.h"

#include <algorithm>
#include <cmath>
#include <vector>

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


// What the steps of one measurement share: the marks, the region with its
// pixel values, and the fit.
struct Measurement {
    Measurement(CProfileFitter& fitter_, CImageFrame& frame) : fitter(fitter_), f(frame) {}

    CProfileFitter& fitter;
    CImageFrame& f;
    int kind = 0;
    int n = 1;
    double s = 1.0;   // aspect factor
    bool power = false;
    double* x = nullptr;
    double* y = nullptr;
    const double* r = nullptr;
    std::vector<double> regionX, regionY, values;
    int count = 0;
    FitSamples samples;
    ProfileFitSetup setup;
    ProfileFitState st;
    bool centreLost = false; // the floating aperture lost the centre
    double x0 = -1.0, y0 = -1.0;

    // Reads the region's pixel values and points the samples at them.
    void ReadValues()
    {
        values.resize(regionX.size());
        for (std::size_t m = 0; m < regionX.size(); ++m)
            values[m] = f.GetPixel(static_cast<int>(regionY[m]), static_cast<int>(regionX[m]));
        samples.x = regionX.data();
        samples.y = regionY.data();
        samples.v = values.data();
        samples.count = count;
    }
};

// Whether the region builders can take the marks: a radius inside the
// settings' range, no more stars than the fit's rows hold, a known kind,
// an exponent.
bool Measurable(const double* exponent, const double* r, int n, int kind)
{
    bool measurable = exponent && n <= 4 && kind >= 0 && kind <= 2;
    const int radii = kind == 0 ? std::min(n, 4) : 1;
    for (int i = 0; measurable && i < radii; ++i)
        measurable = r[i] >= 0.0 && r[i] <= kMaxRadius;
    return measurable;
}

// The region of the kind about the marks; the first aperture without the
// second measures one star.
void BuildRegion(Measurement& m, bool circleMinusSecond)
{
    switch (m.kind) {
    case 0:
        if (circleMinusSecond) {
            m.fitter.CollectCircleMinusSecondPixels(m.r, m.s, m.n, m.x, m.y, m.regionX, m.regionY, m.count);
            m.n = 1;
        } else {
            m.fitter.CollectCirclePixels(m.r, m.s, m.n, m.x, m.y, m.regionX, m.regionY, m.count);
        }
        break;
    case 1:
        m.fitter.CollectTrailPixels(m.r, m.s, m.n, m.x, m.y, m.regionX, m.regionY, m.count);
        break;
    default:
        m.fitter.CollectSegmentPixels(m.r, m.s, m.n, m.x, m.y, m.regionX, m.regionY, m.count);
        break;
    }
}

// The first fit, from the saved marks (a segment from the midpoint of its
// two ends); a divergence restarts from them too.
void FitFromMarks(Measurement& m, double exponent, bool variableExponent)
{
    ProfileFitSetup& setup = m.setup;
    setup.n = m.n;
    setup.s = m.s;
    setup.exponent = exponent;
    setup.variableExponent = variableExponent;
    setup.powerForm = m.power;
    const std::vector<double> savedX(m.x, m.x + m.n), savedY(m.y, m.y + m.n);
    m.fitter.PrepareFit(setup, m.count, m.st);
    for (int i = 0; i < m.n; ++i)
        m.x[i] = savedX[static_cast<std::size_t>(i)], m.y[i] = savedY[static_cast<std::size_t>(i)];
    if (m.kind == 2) {
        m.x[0] = (m.x[0] + m.x[1]) / 2.0;
        m.y[0] = (m.y[0] + m.y[1]) / 2.0;
    }
    setup.x.assign(m.x, m.x + m.n);
    setup.y.assign(m.y, m.y + m.n);
    m.ReadValues();
    m.fitter.RunFitPasses(setup, m.samples, true, m.st);
}

// The floating aperture: the marks follow the fit, and the fit runs again
// (kind 0 on a region rebuilt about the marks) while a mark moves by more
// than a pixel and passes are left.
void FollowFloatingAperture(Measurement& m)
{
    const int limit = m.fitter.m_nIterationLimit;
    const ProfileParameters& p = m.st.p;
    const int n = m.n;
    for (;;) {
        // A centre that left the frame or is no number would make the region
        // be rebuilt around nothing.
        std::vector<double> markX(static_cast<std::size_t>(n)), markY(static_cast<std::size_t>(n));
        markX[0] = p.x0, markY[0] = p.y0;
        for (int i = 1; i < n; ++i) {
            markX[i] = p.x0 + p.rho[i] * std::sin(p.theta[i]);
            markY[i] = p.y0 + p.rho[i] * std::cos(p.theta[i]) * m.s;
        }
        bool finite = true;
        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite(markX[i]) && std::isfinite(markY[i]);
        if (!finite || !Inside(m.f, p.x0, p.y0)) {
            m.centreLost = true;
            m.st.nIterations = std::max(m.st.nIterations, limit);
            m.st.converged = false;
            return;
        }
        double shift = 0.0;
        for (int i = 0; i < n; ++i) {
            shift = std::max({shift, std::fabs(m.x[i] - markX[i]), std::fabs(m.y[i] - markY[i])});
            m.x[i] = markX[i];
            m.y[i] = markY[i];
        }
        if (shift > 1.0 && m.kind == 0) {
            m.fitter.CollectCirclePixels(m.r, m.s, n, m.x, m.y, m.regionX, m.regionY, m.count);
            m.fitter.ResizeRegion(m.count, m.st);
            m.ReadValues();
        }
        if (!(shift > 1.0 && m.st.nIterations < limit))
            return;
        m.fitter.RunFitPasses(m.setup, m.samples, false, m.st);
    }
}

// A segment's position: the centroid of the region above the frame's
// physical sample mean; (-1, -1) and the iteration limit when nothing lies
// above it.
void SegmentCentroid(Measurement& m)
{
    m.f.EstimateBackgroundAndNoise(0, 0);
    const double level = m.f.m_dSampleMean;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (int k = 0; k < m.count; ++k) {
        const double w = m.values[static_cast<std::size_t>(k)] - level;
        sw += w;
        sx += w * m.regionX[static_cast<std::size_t>(k)];
        sy += w * m.regionY[static_cast<std::size_t>(k)];
    }
    m.x0 = sx / sw;
    m.y0 = sy / sw;
    if (!(sw > 0.0) || !std::isfinite(m.x0) || !std::isfinite(m.y0)) {
        m.x0 = m.y0 = -1.0;
        m.st.nIterations = std::max(m.st.nIterations, m.fitter.m_nIterationLimit);
    }
}

// Pixel marks of the region (model above or below the data) and the profile
// window's points: abscissa the squared distance from the last star,
// negative left of it.
void MarkPixelsAndSendProfile(Measurement& m)
{
    const ProfileParameters& p = m.st.p;
    std::vector<double> abscissa(static_cast<std::size_t>(m.count));
    double dmin = HUGE_VAL, dmax = -HUGE_VAL;
    for (int k = 0; k < m.count; ++k) {
        const double model = CProfileFitter::EvaluateModel(m.regionX[k], m.regionY[k], p, m.s, m.st.work, m.power);
        for (int i = 0; i < m.n; ++i) {
            const double d = m.st.work.dx[i] < 0 ? -m.st.work.r2[i] : m.st.work.r2[i];
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
            if (i == m.n - 1)
                abscissa[static_cast<std::size_t>(k)] = d;
        }
        const int X = static_cast<int>(m.regionX[k]), Y = static_cast<int>(m.regionY[k]);
        if (model > m.values[static_cast<std::size_t>(k)])
            m.f.AddModelAboveDataPixel(X, Y);
        else
            m.f.AddDataAboveModelPixel(X, Y);
    }
    if (ProfileGraphTarget* graph = m.fitter.m_pProfileGraph) {
        std::vector<double> curveX(301), curveY(301);
        for (int k = 0; k <= 300; ++k) {
            curveX[k] = dmin + k * (dmax - dmin) / 300.0;
            curveY[k] = p.bg + StarProfile(p, std::fabs(curveX[k]), m.power);
        }
        graph->SetData(abscissa.data(), m.values.data(), m.count, curveX.data(), curveY.data(), 301);
    }
}

// Aperture sums: each star's model over its aperture, sampled every 0.1
// pixel; -1 for a star without a position. The sample points advance by
// repeated addition, as the counts that photometry compares depend on it.
void AddApertureSums(Measurement& m)
{
    ProfileFitState& st = m.st;
    const ProfileParameters& p = st.p;
    const double sigmaUnit = st.sigma[static_cast<std::size_t>(st.nFree)];
    for (int i = 0; i < m.n; ++i) {
        const bool placed = std::fabs(m.x[i]) < 1e7 && std::fabs(m.y[i]) < 1e7;
        if (!(m.x0 > 0 && m.y0 > 0) || m.centreLost || !placed) {
            m.f.AddApertureSum(-1.0, 0, 0.0);
            continue;
        }
        const double R = std::trunc(m.r[i]), X = std::trunc(m.x[i]), Y = std::trunc(m.y[i]);
        double sum = 0.0;
        int points = 0;
        for (double u = X - R - 0.5; u <= X + R + 0.5; u += 0.1) {
            const double h = std::sqrt(std::max(0.0, R * R - (X - u) * (X - u)));
            const double vEnd = std::trunc(Y + h) + 0.5;
            for (double v = std::trunc(Y - h) - 0.5; v <= vEnd; v += 0.1) {
                CProfileFitter::EvaluateModel(u, v, p, m.s, st.work, m.power);
                sum += p.bg + st.work.M[i];
                ++points;
            }
        }
        m.f.AddApertureSum(sum, points, sigmaUnit);
    }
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
    Measurement m(*this, *m_pFrame);
    m.kind = kind;
    m.n = kind == 2 ? 1 : n;
    m.s = AspectFactor(m.f);
    m.power = powerForm != 0;
    m.x = x, m.y = y, m.r = r;

    // The record counts the off-frame pixels of this measurement's region
    // only, also when no region is built.
    m_nPixelsOffFrame = 0;
    const bool measurable = Measurable(exponent, r, m.n, kind);
    if (measurable)
        BuildRegion(m, circleMinusSecond != 0);

    MeasurementRecordInput rec;
    rec.recordType = recordType;
    rec.iterationLimit = m_nIterationLimit;
    rec.catalogIndex = catalogIndex;
    rec.n = m.n;
    // Trails and segments are recorded as elliptic.
    const std::uint8_t flags[5] = {static_cast<std::uint8_t>(variableExponent != 0),
                                   static_cast<std::uint8_t>(elliptic != 0 || kind == 1 || kind == 2),
                                   static_cast<std::uint8_t>(commonAB != 0),
                                   static_cast<std::uint8_t>(floatingAperture != 0),
                                   static_cast<std::uint8_t>(m.power)};
    std::copy(flags, flags + 5, rec.flags);
    rec.starX = x, rec.starY = y, rec.starR = r;
    rec.s = m.s;

    if (!measurable || m.count == 0 || !Inside(m.f, x[0], y[0])) {
        rec.iterations = 100000;
        rec.offFrame = m_nPixelsOffFrame;
        WriteRecord(rec);
        for (int i = 0; i < m.n; ++i)
            m.f.AddApertureSum(-1.0, 0, 0.0);
        return 1;
    }

    FitFromMarks(m, *exponent, variableExponent != 0);
    if (floatingAperture)
        FollowFloatingAperture(m);
    BuildColumnMap(m.st);

    const ProfileParameters& p = m.st.p;
    m.x0 = p.x0, m.y0 = p.y0;
    if (kind == 2)
        SegmentCentroid(m);
    for (int i = 1; i < m.n; ++i) {
        if (rho)
            rho[i] = p.rho[i];
        if (theta)
            theta[i] = p.theta[i];
    }

    rec.iterations = m.st.nIterations;
    rec.x0 = m.x0, rec.y0 = m.y0;
    rec.fit = &m.st;
    rec.offFrame = m_nPixelsOffFrame;
    rec.region = m.samples;
    WriteRecord(rec);

    if (m.st.nIterations < m_nIterationLimit && kind == 1)
        MarkRegionOutline(m.regionX.data(), m.regionY.data(), m.count);
    MarkPixelsAndSendProfile(m);
    AddApertureSums(m);
    return 1;
}
