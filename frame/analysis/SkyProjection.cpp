// Pixel <-> sky conversions of a frame: the linear plate constants with the
// tangent projection about the field centre, else the frame's sky chart.
#include "frame/analysis/SkyProjection.h"

#include "astro/AstroConstants.h"
#include "astro/Transforms.h"

#include <cmath>

namespace {

using astro::Arcs206265;
using astro::pi;

SkyChartPixelToSky g_chartPixelToSky = nullptr;
SkyChartSkyToPixel g_chartSkyToPixel = nullptr;

} // namespace

void SetSkyChartProjection(SkyChartPixelToSky pixelToSky, SkyChartSkyToPixel skyToPixel)
{
    g_chartPixelToSky = pixelToSky;
    g_chartSkyToPixel = skyToPixel;
}

bool frame::PlateSkyToPixel(const CImageFrame& frame, double ra, double dec, double& x, double& y)
{
    x = y = -1;
    const double a = ra * 15 * pi / 180, d = dec * pi / 180;
    const double a0 = frame.m_dCentreRa * 15 * pi / 180, d0 = frame.m_dCentreDec * pi / 180;
    double xi = 0, eta = 0;
    // 90 degrees or more from the tangent point the projection has no image;
    // applying the formula would put the point on the frame, mirrored.
    if (!astro::SkyToTangentPlane(a0, d0, a, d, xi, eta))
        return false;
    xi *= Arcs206265;
    eta *= Arcs206265;
    const InversePlateConstants& p = frame.m_inversePlate;
    x = p.x_xi * xi + p.x_eta * eta + p.x_0;
    y = p.y_xi * xi + p.y_eta * eta + p.y_0;
    return true;
}

void frame::PlatePixelToSky(const CImageFrame& frame, double x, double y, double& ra, double& dec)
{
    const FramePlateConstants& p = frame.m_plate;
    const double xi = (p.xi_x * x + p.xi_y * y + p.xi_0) / Arcs206265;
    const double eta = (p.eta_x * x + p.eta_y * y + p.eta_0) / Arcs206265;
    // The shared two-argument inverse: the same numbers as the one-argument
    // arc tangents wherever their denominator is positive, and the right
    // hemisphere for fields across the pole.
    double a = 0, d = 0;
    astro::TangentPlaneToSky(frame.m_dCentreRa * 15 * pi / 180, frame.m_dCentreDec * pi / 180, xi, eta, a, d);
    ra = a * 180 / pi / 15;
    dec = d * 180 / pi;
}

void CImageFrame::SkyToPixel(double ra, double dec, double& x, double& y) const
{
    x = y = -1;
    if (!m_bPlateSolved) {
        if (m_pSkyChart && g_chartSkyToPixel)
            g_chartSkyToPixel(m_pSkyChart, ra, dec, x, y);
        return;
    }
    frame::PlateSkyToPixel(*this, ra, dec, x, y);
}

void CImageFrame::PixelToSky(double& ra, double& dec, double x, double y) const
{
    ra = dec = 0;
    if (!m_bPlateSolved) {
        if (m_pSkyChart && g_chartPixelToSky)
            g_chartPixelToSky(m_pSkyChart, ra, dec, x, y);
        return;
    }
    frame::PlatePixelToSky(*this, x, y, ra, dec);
}
