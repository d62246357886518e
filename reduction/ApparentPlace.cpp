// The observed place of a catalogue star at a site and a moment, and back:
// precession from J2000 to the date and refraction R = k tan z, nothing else
// (no nutation, no aberration; the catalogue columns already carry proper
// motion to the epoch of the observation).
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"

#include <cmath>
#include <optional>

namespace reduction {

namespace {

// Refraction is left out from this zenith distance on, where k tan z no longer
// describes it.
constexpr double kRefractionLimit = 80.0;

// The Newton iteration for the refraction of an observed zenith distance
// converges in a few steps for any constant the settings allow; the cap only
// guards against a non-finite constant.
constexpr int kNewtonStepLimit = 50;

double TanDeg(double angle)
{
    return std::tan(angle * astro::pi / 180.0);
}

// Hours of the exposure start plus the settings' time correction (which may
// take them below 0 or past 24), or none when the frame has no time
// (00:00:00) or no complete date.
std::optional<double> ObservationHours(const CProperties& settings, const CImageFrame& frame, int year,
                                       int month, int day)
{
    if (frame.m_nHour == 0 && frame.m_nMinute == 0 && frame.m_dSecond == 0.0)
        return std::nullopt;
    // A year below 1 is the frame's mark for "no date".
    if (year < 1 || month == 0 || day == 0)
        return std::nullopt;
    return frame.m_nHour + frame.m_nMinute / 60.0 + frame.m_dSecond / 3600.0
        + settings.m_dTimeCorrection / 3600.0;
}

} // namespace

ObservingSite CPlateSolver::SiteFromSettings(const CProperties& settings)
{
    ObservingSite site;
    site.Refraction = RefractionCoefficient(settings.m_dTemperature, settings.m_dPressure);

    const double lon = std::fabs(static_cast<double>(settings.m_nLonDeg))
        + std::fabs(static_cast<double>(settings.m_nLonMin)) / 60.0
        + std::fabs(static_cast<double>(settings.m_nLonSec)) / 3600.0;
    site.Longitude = (settings.m_bLonPositive ? lon : -lon) / 15.0;

    // The whole degrees of -0 deg 30' are 0: the sign typed is kept in the
    // flag, so a latitude is southern by the flag or by negative degrees
    // (settings files that stored the sign in the degrees only read as before).
    const bool south = settings.m_bLatPositive == 0 || settings.m_nLatDeg < 0;
    const double lat = std::fabs(static_cast<double>(settings.m_nLatDeg))
        + std::fabs(static_cast<double>(settings.m_nLatMin)) / 60.0
        + std::fabs(static_cast<double>(settings.m_nLatSec)) / 3600.0;
    site.Latitude = south ? -lat : lat;
    return site;
}

void CPlateSolver::ApparentPlace(double& ra, double& dec, const CProperties& settings, const CImageFrame& frame,
                                 int year, int month, int day)
{
    if (const auto ut = ObservationHours(settings, frame, year, month, day))
        ApparentPlaceAt(ra, dec, SiteFromSettings(settings), day, month, year, *ut);
}

void CPlateSolver::MeanPlace(double& ra, double& dec, const CProperties& settings, const CImageFrame& frame,
                             int year, int month, int day)
{
    if (const auto ut = ObservationHours(settings, frame, year, month, day))
        MeanPlaceAt(ra, dec, SiteFromSettings(settings), day, month, year, *ut);
}

void CPlateSolver::ApparentPlaceAt(double& ra, double& dec, const ObservingSite& site, int day, int month,
                                   int year, double ut)
{
    const double jd = astro::JulianDate(day, month, year, ut);
    const double T = (jd - 2451545.0) / 36525.0;

    PrecessionMatrix(m_dEpochJ2000, T);
    double x, y, z;
    PolarToCartesian(dec, ra * 15.0, x, y, z);
    ApplyPrecession(x, y, z);
    double length, decDate, raDate;
    CartesianToPolar(x, y, z, length, decDate, raDate);
    raDate /= 15.0;

    const double lst = astro::LocalSiderealTime(day, month, year, ut, site.Longitude);
    double azimuth, zd;
    EquatorialToHorizontal((lst - raDate) * 15.0, decDate, site.Latitude, azimuth, zd);

    const double R = zd < kRefractionLimit ? site.Refraction * TanDeg(zd) : 0.0;
    double H, d;
    HorizontalToEquatorial(azimuth, zd - R / 3600.0, site.Latitude, H, d);
    ra = lst - H / 15.0;
    dec = d;
}

void CPlateSolver::MeanPlaceAt(double& ra, double& dec, const ObservingSite& site, int day, int month,
                               int year, double ut)
{
    const double jd = astro::JulianDate(day, month, year, ut);
    const double T = (jd - 2451545.0) / 36525.0;
    const double k = site.Refraction;

    const double lst = astro::LocalSiderealTime(day, month, year, ut, site.Longitude);
    double azimuth, zd;
    EquatorialToHorizontal((lst - ra) * 15.0, dec, site.Latitude, azimuth, zd);

    double R = 0.0;
    if (zd < kRefractionLimit) {
        // R solves R = k tan(z + R) for the observed z, in arc seconds.
        const double c = astro::pi / (180.0 * 3600.0);
        const double zr = zd * astro::pi / 180.0;
        R = k * TanDeg(zd);
        for (int step = 0; step < kNewtonStepLimit; ++step) {
            const double cosine = std::cos(zr + R * c);
            const double f = k * std::tan(zr + R * c) - R;
            const double fp = k * c / (cosine * cosine) - 1.0;
            const double next = R - f / fp;
            const bool done = std::fabs(R - next) <= 1e-7;
            R = next;
            if (done)
                break;
        }
    }
    double H, d;
    HorizontalToEquatorial(azimuth, zd + R / 3600.0, site.Latitude, H, d);
    const double raDate = lst - H / 15.0;

    PrecessionMatrix(T, m_dEpochJ2000);
    double x, y, z;
    PolarToCartesian(d, raDate * 15.0, x, y, z);
    ApplyPrecession(x, y, z);
    double length, decMean, raMean;
    CartesianToPolar(x, y, z, length, decMean, raMean);
    ra = raMean / 15.0;
    dec = decMean;
}

} // namespace reduction
