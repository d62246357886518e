// The magnitudes of a frame's measured objects: the photometric reduction of
// Magnitudes.h on the frame's object list and catalogue columns, kept in the
// solver's result block.
#include "reduction/Magnitudes.h"
#include "reduction/PlateSolver.h"

#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace reduction {

void RequestFrameBackgroundAndNoise(CImageFrame& frame)
{
    frame.EstimateBackgroundAndNoise(0, 0);
}

namespace {

// The measured objects of the frame as the fit reads them; the flux is the
// aperture flux or the fitted profile's peak height A^2 above the background.
MagnitudeColumns FrameColumns(const CImageFrame& frame, int count, bool profileFlux)
{
    const MeasuredObjectColumns& mo = frame.m_MeasuredObjects;
    MagnitudeColumns c(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        c.x[k] = mo.x[k];
        c.y[k] = mo.y[k];
        c.catalogIndex[k] = mo.catalogIndex[k];
        c.flux[k] = profileFlux ? mo.fit3[k] * mo.fit3[k] : mo.flux[k];
    }
    c.mag1 = frame.m_CatalogStars.Mag1;
    c.mag2 = frame.m_CatalogStars.Mag2;
    return c;
}

// Rows of the measured-object list that exist: the count, never more than
// the columns hold.
int ObjectRows(const CImageFrame& frame)
{
    const auto capacity = static_cast<long long>(frame.m_MeasuredObjects.Capacity());
    return static_cast<int>(std::clamp<long long>(frame.m_nMeasuredObjects, 0, capacity));
}

bool Unidentified(const MagnitudeColumns& c, std::size_t i)
{
    return c.catalogIndex[i] < 0 && c.x[i] > 0.0 && c.y[i] > 0.0;
}

} // namespace

void CPlateSolver::FitMagnitudes(CImageFrame& frame, FluxSource source, bool extrapolate)
{
    PlateSolution& s = m_PlateSolution;
    const int count = std::max(frame.m_nMeasuredObjects, 0);
    s.ObjectMagnitudes.assign(static_cast<std::size_t>(count), 0.0);
    s.ObjectCount = count;
    const int rows = ObjectRows(frame);
    const MeasuredObjectColumns& mo = frame.m_MeasuredObjects;

    if (frame.m_bSynthetic) {
        for (int i = 0; i < rows; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (mo.catalogIndex[k] < 0 && mo.x[k] > 0.0 && mo.y[k] > 0.0)
                s.ObjectMagnitudes[k] = 1.0;
        }
        return;
    }
    RequestFrameBackgroundAndNoise(frame);
    const std::vector<double> mags =
        FitMagnitudeColumns(FrameColumns(frame, rows, source == FluxSource::Profile), extrapolate);
    std::copy(mags.begin(), mags.end(), s.ObjectMagnitudes.begin());
}

void CPlateSolver::ComputeMagnitudes(CImageFrame& frame, const CProperties* /*settings*/, int /*unused*/)
{
    FitMagnitudes(frame, FluxSource::Aperture, true);
}

void CPlateSolver::ComputeMagnitudesFromProfile(CImageFrame& frame, const CProperties* /*settings*/,
                                                int /*unused*/)
{
    FitMagnitudes(frame, FluxSource::Profile, false);
}

void CPlateSolver::ComputeMagnitudesNonlinear(CImageFrame& frame, const CProperties* /*settings*/,
                                              int /*unused*/)
{
    PlateSolution& s = m_PlateSolution;
    const int count = std::max(frame.m_nMeasuredObjects, 0);
    s.ObjectMagnitudes.assign(static_cast<std::size_t>(count), 0.0);
    s.ObjectCount = count;
    if (frame.m_bSynthetic) {
        FitMagnitudes(frame, FluxSource::Profile, true);
        return;
    }
    RequestFrameBackgroundAndNoise(frame);
    const int rows = ObjectRows(frame);
    const MagnitudeColumns c = FrameColumns(frame, rows, true);
    const LinearMagnitudeFit linear = FitLinearMagnitudes(c);
    if (!linear.Valid)
        return;

    // Intensity 2.512^(20 - Mag1) of the kept reference stars against their
    // profile flux f: a f + b f^2 + c ln(f + 1).
    astro::CLeastSquares lsq;
    lsq.Allocate(std::max(rows, 1), 3);
    int equations = 0;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (!linear.Usable[i])
            continue;
        const double f = c.flux[i];
        double* r = lsq.m_ppRows[equations++];
        r[0] = f;
        r[1] = f * f;
        r[2] = std::log(f + 1.0);
        r[3] = std::pow(2.512, 20.0 - linear.Mag1[i]);
    }
    if (equations <= 3)
        return;
    const double* k = lsq.Solve(equations, 3);
    const double a = k[0], b = k[1], cl = k[2];
    auto curve = [a, b, cl](double f) { return a * f + b * f * f + cl * std::log(f + 1.0); };

    std::string text;
    for (int f = 8000; f < 10500; ++f)
        text += platform::Format("%8.1f %8.1f\r\n", static_cast<double>(f), curve(f));
    try {
        platform::ReplaceFileAtomically("otlm.res", text);
    } catch (const platform::FileError&) {
        // The curve file is a by-product for the observer; the magnitudes
        // stand without it and the old file stays as it was.
    }

    const double step = std::log(2.512);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        if (!Unidentified(c, i) || !(c.flux[i] > 0.0))
            continue;
        const double v = curve(c.flux[i]);
        if (v > 0.0)
            s.ObjectMagnitudes[i] = 20.0 - std::log(v) / step;
    }
}

} // namespace reduction
