// The observed place of a catalogue star at a site and a moment, and back:
// precession from J2000 to the date and refraction R = k tan z, nothing else
// (no nutation, no aberration; the catalogue columns already carry proper
// motion to the epoch of the observation).
#include "reduction/PlateSolver.h"

#include "astro/Dates.h"

#include <cmath>

namespace reduction {

namespace {

constexpr double kPi = 3.141592653589793;

// Refraction is left out from this zenith distance on, where k tan z no longer
// describes it.
constexpr double kRefractionLimit = 80.0;

// The Newton iteration for the refraction of an observed zenith distance
// converges in a few steps for any constant the settings allow; the cap only
// guards against a non-finite constant.
constexpr int kNewtonStepLimit = 50;

double TanDeg(double angle)
{
    return std::tan(angle * kPi / 180.0);
}

} // namespace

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
        const double c = kPi / (180.0 * 3600.0);
        const double zr = zd * kPi / 180.0;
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
