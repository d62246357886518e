// Pixel <-> sky conversions of a frame: the linear plate constants with the
// tangent projection about the field centre, else the frame's sky chart.
#include "frame/analysis/SkyProjection.h"

#include "astro/Transforms.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kArcsecPerRadian = 206265;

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
    const double a = ra * 15 * kPi / 180, d = dec * kPi / 180;
    const double a0 = frame.m_dCentreRa * 15 * kPi / 180, d0 = frame.m_dCentreDec * kPi / 180;
    const double da = a - a0;
    const double cosD = std::cos(d), sinD = std::sin(d), cosD0 = std::cos(d0), sinD0 = std::sin(d0);
    const double cosDa = std::cos(da);
    const double denominator = sinD * sinD0 + cosD * cosD0 * cosDa;
    // 90 degrees or more from the tangent point the projection has no image;
    // applying the formula would put the point on the frame, mirrored.
    if (!(denominator > 0))
        return false;
    const double xi = cosD * std::sin(da) / denominator * kArcsecPerRadian;
    const double eta = (cosD0 * sinD - sinD0 * cosD * cosDa) / denominator * kArcsecPerRadian;
    const InversePlateConstants& p = frame.m_inversePlate;
    x = p.x_xi * xi + p.x_eta * eta + p.x_0;
    y = p.y_xi * xi + p.y_eta * eta + p.y_0;
    return true;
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
    const FramePlateConstants& p = m_plate;
    const double xi = (p.xi_x * x + p.xi_y * y + p.xi_0) / kArcsecPerRadian;
    const double eta = (p.eta_x * x + p.eta_y * y + p.eta_0) / kArcsecPerRadian;
    // The shared two-argument inverse: the same numbers as the one-argument
    // arc tangents wherever their denominator is positive, and the right
    // hemisphere for fields across the pole.
    double a = 0, d = 0;
    astro::TangentPlaneToSky(m_dCentreRa * 15 * kPi / 180, m_dCentreDec * kPi / 180, xi, eta, a, d);
    ra = a * 180 / kPi / 15;
    dec = d * 180 / kPi;
}
