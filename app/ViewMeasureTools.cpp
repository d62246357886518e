// The measuring click tools: the measure tool with its designation label,
// the stroke tool for trailed images and the one-shot exponent scan.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurePrompts.h"
#include "platform/CRuntime.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

std::uint8_t Flag(std::int32_t setting)
{
    return setting != 0 ? 1 : 0;
}

} // namespace

int CorvelaView::MeasureWithSettings(int kind, double* x, double* y, const double* r, int n, double* rho,
                                     double* theta, const int* catalogIndex)
{
    const CProperties& s = m_properties;
    return m_profileFitter.Measure(&s.m_dExponent, Flag(s.m_bVariableExponent), Flag(s.m_bEllipticImages),
                                   Flag(s.m_bCommonAB), Flag(s.m_bFloatingAperture), Flag(s.m_bLorentzProfile), kind, x,
                                   y, r, n, rho, theta, catalogIndex, 1, 0);
}

void CorvelaView::MeasureTool(double x, double y)
{
    MeasureAtClick(x, y, 0);
}

void CorvelaView::StrokeTool(double x, double y)
{
    MeasureAtClick(x, y, 1);
}

void CorvelaView::MeasureAtClick(double x, double y, int regionKind)
{
    // The tools measure about the pixel the point falls in, one pixel on.
    x += 1.0;
    y += 1.0;
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    const CProperties& s = m_properties;
    m_profileFitter.Attach(frame, ProfileGraphWindow(), &m_properties);
    int column = 0, row = 0;
    MeasureStartPixel(*frame, x, y, s.m_nAperture, s.m_bApertureCentring != 0, column, row);
    double ox[1] = {static_cast<double>(column)};
    double oy[1] = {static_cast<double>(row)};
    const double radius[1] = {static_cast<double>(s.m_nAperture)};
    const int catalogIndex[1] = {-1};
    double rho[1] = {0}, theta[1] = {0};

    bool asked = false;
    bool accepted = true;
    measure::DesignationPromptData designation;
    if (regionKind == 0 && s.m_bNoDesignationDialog == 0) {
        asked = true;
        accepted = platform::CurrentPrompter().RunDialog(measure::kDesignationDialog, designation);
        if (designation.dontShowAgain) {
            m_properties.m_bNoDesignationDialog = 1;
            m_properties.Save();
        }
    }
    if (!accepted)
        return;
    const int firstRow = frame->m_nMeasuredObjects;
    MeasureWithSettings(regionKind, ox, oy, radius, 1, rho, theta, catalogIndex);
    ReportUnmeasured(*frame, firstRow);

    // Ticking "do not show again" also leaves this click without a label.
    if (asked && m_properties.m_bNoDesignationDialog == 0) {
        const std::string text = DesignationLabel(designation.number, designation.provisional);
        const int last = frame->m_nMeasuredObjects - 1;
        if (!text.empty() && last >= 0 && frame->m_MeasuredObjects.x[last] > 0) {
            char buffer[101];
            std::memset(buffer, ' ', 100);
            buffer[100] = '\0';
            std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), 100));
            frame->AddObjectLabel(SaturatedFloor(frame->m_MeasuredObjects.x[last]),
                                  SaturatedFloor(frame->m_MeasuredObjects.y[last]), buffer);
        }
    }
    Invalidate();
}

void CorvelaView::ExponentScan(double x, double y)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded()) {
        // Nothing to fit: the scan is over.
        m_bExponentScan = 0;
        return;
    }
    const double before = m_properties.m_dExponent;
    const double radius = m_properties.m_nAperture;
    bool aborted = false;
    // One fit at exponent b; the star value of the aperture sum that fit
    // appended (none when the fit appended none) competes for the best.
    auto trial = [&](double b, double& best, double& bestExponent) {
        m_properties.m_dExponent = b;
        const int sums = frame->m_nApertureSums;
        frame->AddMarkedObject(x, y, radius);
        if (MeasureMarked() == 0) {
            aborted = true;
            return;
        }
        if (frame->m_nApertureSums <= sums)
            return;
        const double v = frame->m_ApertureSums.starValue[frame->m_nApertureSums - 1];
        if (v > 1e-5 && v < best) {
            best = v;
            bestExponent = b;
        }
    };
    double best = 1e39, coarse = 1.4;
    for (int k = 0; k <= 9 && !aborted; ++k)
        trial(0.25 + 0.5 * k, best, coarse);
    best = 1e39;
    double fine = coarse;
    for (int k = -8; k <= 8 && !aborted; ++k)
        trial(coarse + 0.05 * k, best, fine);
    if (aborted) {
        // Stopped by the user: the settings keep their exponent.
        m_properties.m_dExponent = before;
    } else {
        m_properties.m_dExponent = fine;
        platform::ShowMessage(platform::Format("alpha=%.2f", fine));
    }
    OnClear();
    m_bExponentScan = 0;
}
