#pragma once
// Plate constants of known geometry for the WCS writer's tests, and the sky
// position a plate gives a pixel (the plate constants and the inverse
// gnomonic projection about the tangent point).
#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"
#include "frame/io/FitsWcs.h"

#include <cmath>
#include <string>

namespace wcs_plates {

// A plate of scale arc seconds per pixel turned by rotation degrees, with
// the sky's usual handedness (xi grows to the left) unless mirrored, a skew
// (xi grows by skew × scale per row), and the tangent point at pixel
// (x0, y0).
inline FramePlateConstants MakePlate(double scale, double rotation, bool mirrored, double skew, double x0, double y0)
{
    const double c = std::cos(rotation * astro::Rad), s = std::sin(rotation * astro::Rad);
    const double flip = mirrored ? 1 : -1;
    FramePlateConstants p;
    p.xi_x = scale * c * flip;
    p.eta_x = scale * s * flip;
    p.xi_y = -scale * s + skew * scale;
    p.eta_y = scale * c;
    p.xi_0 = -(p.xi_x * x0 + p.xi_y * y0);
    p.eta_0 = -(p.eta_x * x0 + p.eta_y * y0);
    return p;
}

// Makes the frame plate-solved with plate about (ra hours, dec degrees).
inline void Solve(CImageFrame& f, const FramePlateConstants& plate, double raHours, double decDegrees)
{
    f.m_plate = plate;
    f.m_inversePlate = frame::InvertPlate(plate, f.m_nCols, f.m_nRows);
    f.m_dCentreRa = raHours;
    f.m_dCentreDec = decDegrees;
    f.m_bPlateSolved = 1;
}

// RA and Dec [degrees] of pixel (x, y) by the plate.
inline void PlateToSky(const FramePlateConstants& p, double raHours, double decDegrees, double x, double y,
                       double& ra, double& dec)
{
    const double xi = (p.xi_x * x + p.xi_y * y + p.xi_0) / 3600 * astro::Rad;
    const double eta = (p.eta_x * x + p.eta_y * y + p.eta_0) / 3600 * astro::Rad;
    const double ra0 = raHours * 15 * astro::Rad, dec0 = decDegrees * astro::Rad;
    const double d = std::cos(dec0) - eta * std::sin(dec0);
    ra = std::fmod((ra0 + std::atan2(xi, d)) / astro::Rad + 720, 360);
    dec = std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, d)) / astro::Rad;
}

inline double SeparationArcsec(double ra1, double dec1, double ra2, double dec2)
{
    const double a = std::sin((dec2 - dec1) * astro::Rad / 2), b = std::sin((ra2 - ra1) * astro::Rad / 2);
    const double h = a * a + std::cos(dec1 * astro::Rad) * std::cos(dec2 * astro::Rad) * b * b;
    return 2 * std::asin(std::sqrt(h)) / astro::Rad * 3600;
}

// The mean scale of a plate, arc seconds per pixel.
inline double Scale(const FramePlateConstants& p)
{
    return std::sqrt(std::fabs(p.xi_x * p.eta_y - p.xi_y * p.eta_x));
}

} // namespace wcs_plates
