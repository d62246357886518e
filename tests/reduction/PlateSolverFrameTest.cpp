// The plate solver on a frame and the settings block: the site and moment
// taken from them for the apparent and mean places, and the magnitudes of the
// frame's measured objects.
#include "reduction/PlateSolver.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using reduction::CPlateSolver;
using reduction::ObservingSite;

namespace {

void SetSite(CProperties& p, int latDeg, int latMin, int latSec, int latPositive, int lonDeg, int lonMin,
             int lonSec, int lonPositive)
{
    p.m_nLatDeg = latDeg;
    p.m_nLatMin = latMin;
    p.m_nLatSec = latSec;
    p.m_bLatPositive = latPositive;
    p.m_nLonDeg = lonDeg;
    p.m_nLonMin = lonMin;
    p.m_nLonSec = lonSec;
    p.m_bLonPositive = lonPositive;
}

void SetMoment(CImageFrame& f, int year, int month, int day, int hour, int minute, double second)
{
    f.m_nYear = year;
    f.m_nMonth = month;
    f.m_nDay = day;
    f.m_nHour = hour;
    f.m_nMinute = minute;
    f.m_dSecond = second;
}

} // namespace

// Latitude: southern by the sign flag or by negative whole degrees, so that
// -0 deg 30' (whole degrees 0) is southern too. Longitude: the flag alone.
TEST(PlateSolverSite, SiteFromSettings)
{
    struct Row {
        int latDeg, latMin, latSec, latPositive, lonDeg, lonMin, lonSec, lonPositive;
        double latitude, longitudeHours;
    } rows[] = {
        {0, 30, 0, 0, 2, 30, 0, 1, -0.5, 2.5 / 15.0},          // -0 30'
        {0, 30, 0, 1, 2, 30, 0, 0, 0.5, -2.5 / 15.0},          // +0 30', west by the flag
        {-45, 30, 36, 0, -30, 15, 0, 0, -45.51, -30.25 / 15.0},
        {-45, 30, 36, 1, -30, 15, 0, 1, -45.51, 30.25 / 15.0}, // a file with the sign in the degrees only
        {55, 45, 18, 1, 37, 37, 12, 1, 55.755, 37.62 / 15.0},
        {12, -20, -6, 1, 0, -3, 0, 0, 12.335, -0.05 / 15.0},   // minutes and seconds as absolute values
    };
    CProperties p;
    p.m_dTemperature = 20.0;
    p.m_dPressure = 1002.0;
    for (const Row& r : rows) {
        SetSite(p, r.latDeg, r.latMin, r.latSec, r.latPositive, r.lonDeg, r.lonMin, r.lonSec, r.lonPositive);
        const ObservingSite site = CPlateSolver::SiteFromSettings(p);
        EXPECT_NEAR(site.Latitude, r.latitude, 1e-12) << r.latDeg << " " << r.latMin << " flag " << r.latPositive;
        EXPECT_NEAR(site.Longitude, r.longitudeHours, 1e-12) << r.lonDeg << " flag " << r.lonPositive;
        EXPECT_NEAR(site.Refraction, 58.3029, 5e-5);
    }
}

// The place is taken at the exposure start plus the time correction (the
// exposure length plays no part), at the site of the settings.
TEST(PlateSolverSite, ApparentPlaceUsesExposureStartAndSite)
{
    CProperties p;
    SetSite(p, 0, 30, 0, 0, 30, 15, 0, 1);
    p.m_dTemperature = 5.0;
    p.m_dPressure = 990.0;
    p.m_dTimeCorrection = -12.5;
    CImageFrame f;
    SetMoment(f, 2023, 8, 17, 21, 4, 33.25);
    f.m_nExposure = 12000;

    CPlateSolver solver;
    const double ra0 = 19.3, dec0 = -7.25;
    double ra = ra0, dec = dec0;
    solver.ApparentPlace(ra, dec, p, f, f.m_nYear, f.m_nMonth, f.m_nDay);

    ObservingSite site{-0.5, 30.25 / 15.0, CPlateSolver::RefractionCoefficient(5.0, 990.0)};
    const double ut = 21 + 4 / 60.0 + 33.25 / 3600.0 - 12.5 / 3600.0;
    double wantRa = ra0, wantDec = dec0;
    solver.ApparentPlaceAt(wantRa, wantDec, site, 17, 8, 2023, ut);
    EXPECT_EQ(ra, wantRa);
    EXPECT_EQ(dec, wantDec);

    // The northern reading of the same numbers lands elsewhere: the sign
    // matters (about 1 degree of latitude moves the refraction direction).
    double northRa = ra0, northDec = dec0;
    site.Latitude = 0.5;
    solver.ApparentPlaceAt(northRa, northDec, site, 17, 8, 2023, ut);
    EXPECT_GT(std::fabs(northDec - dec) * 3600.0 + std::fabs(northRa - ra) * 54000.0, 0.01);

    solver.MeanPlace(ra, dec, p, f, f.m_nYear, f.m_nMonth, f.m_nDay);
    EXPECT_NEAR(ra, ra0, 1e-9);
    EXPECT_NEAR(dec, dec0, 1e-9);
}

// Without a time of day or a complete date the place stays as it is, in both
// directions.
TEST(PlateSolverSite, NoTimeOrNoDateLeavesThePlace)
{
    CProperties p;
    SetSite(p, 48, 0, 0, 1, 11, 0, 0, 1);
    p.m_dPressure = 1000.0;
    struct Row { int year, month, day, hour, minute; double second; const char* what; } rows[] = {
        {2021, 3, 4, 0, 0, 0.0, "00:00:00 with a valid date"},
        {0, 3, 4, 22, 10, 5.0, "year 0"},
        {-1, 3, 4, 22, 10, 5.0, "year below 1 (no date)"},
        {2021, 0, 4, 22, 10, 5.0, "month 0"},
        {2021, 3, 0, 22, 10, 5.0, "day 0"},
    };
    CPlateSolver solver;
    for (const Row& r : rows) {
        CImageFrame f;
        SetMoment(f, r.year, r.month, r.day, r.hour, r.minute, r.second);
        double ra = 5.5, dec = 22.0;
        solver.ApparentPlace(ra, dec, p, f, r.year, r.month, r.day);
        EXPECT_EQ(ra, 5.5) << r.what;
        EXPECT_EQ(dec, 22.0) << r.what;
        solver.MeanPlace(ra, dec, p, f, r.year, r.month, r.day);
        EXPECT_EQ(ra, 5.5) << r.what;
        EXPECT_EQ(dec, 22.0) << r.what;
    }
    // One second past midnight is a time.
    CImageFrame f;
    SetMoment(f, 2021, 3, 4, 0, 0, 1.0);
    double ra = 5.5, dec = 22.0;
    solver.ApparentPlace(ra, dec, p, f, 2021, 3, 4);
    EXPECT_NE(ra, 5.5);
}

namespace {

// A frame with catalogue magnitude columns and measured objects.
struct MagnitudeFrame {
    CImageFrame frame;
    int Identified(double flux, double mag1, double mag2, double fit3 = 1.0, double x = 50, double y = 60)
    {
        const int row = static_cast<int>(frame.m_CatalogStars.Mag1.size());
        frame.m_CatalogStars.Mag1.push_back(mag1);
        frame.m_CatalogStars.Mag2.push_back(mag2);
        frame.AddMeasuredObject(x, y, 1, 1, fit3, 1, 1, 1, row, flux, 100.0);
        return frame.m_nMeasuredObjects - 1;
    }
    int Unidentified(double flux, double fit3 = 1.0, double x = 50, double y = 60, int index = -1)
    {
        frame.AddMeasuredObject(x, y, 1, 1, fit3, 1, 1, 1, index, flux, 100.0);
        return frame.m_nMeasuredObjects - 1;
    }
};

double FluxOf(double mag, double Z, double S)
{
    return std::pow(10.0, ((mag - Z) / S) / -2.5);
}

} // namespace

TEST(PlateSolverMagnitudes, FillsTheBlockFromTheFrame)
{
    const double Z = 22.0, S = 1.02;
    MagnitudeFrame m;
    for (int i = 0; i < 8; ++i)
        m.Identified(FluxOf(10.0 + 0.5 * i, Z, S), 10.0 + 0.5 * i, 0.0);
    const int inside = m.Unidentified(FluxOf(12.2, Z, S));
    const int brighter = m.Unidentified(2.0 * FluxOf(10.0, Z, S));
    const int byEye = m.Unidentified(FluxOf(12.0, Z, S), 1.0, 40, 40, -1000);
    const int offImage = m.Unidentified(FluxOf(12.0, Z, S), 1.0, -1, -1);

    CPlateSolver solver;
    solver.ComputeMagnitudes(m.frame, nullptr, 0);
    const auto& s = solver.m_PlateSolution;
    ASSERT_EQ(s.ObjectCount, m.frame.m_nMeasuredObjects);
    ASSERT_EQ(s.ObjectMagnitudes.size(), static_cast<std::size_t>(s.ObjectCount));
    EXPECT_NEAR(s.ObjectMagnitudes[inside], 12.2, 1e-9);
    EXPECT_NEAR(s.ObjectMagnitudes[brighter], 10.0 - std::log(2.0) / std::log(2.512), 1e-9);
    EXPECT_NEAR(s.ObjectMagnitudes[byEye], 12.0, 1e-9);
    EXPECT_EQ(s.ObjectMagnitudes[offImage], 0.0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.ObjectMagnitudes[i], 0.0);

    // A new reduction replaces the block; a synthetic frame only marks its
    // unidentified objects on the image with 1.0.
    m.frame.m_bSynthetic = 1;
    m.Unidentified(1e6);
    solver.ComputeMagnitudes(m.frame, nullptr, 0);
    ASSERT_EQ(s.ObjectCount, m.frame.m_nMeasuredObjects);
    for (int i = 0; i < s.ObjectCount; ++i) {
        const bool unidentifiedOnImage = m.frame.m_MeasuredObjects.catalogIndex[i] < 0
            && m.frame.m_MeasuredObjects.x[i] > 0 && m.frame.m_MeasuredObjects.y[i] > 0;
        EXPECT_EQ(s.ObjectMagnitudes[i], unidentifiedOnImage ? 1.0 : 0.0) << i;
    }
}

// The profile variant takes the fitted peak A^2 as flux and gives nothing
// outside the flux range of the reference stars.
TEST(PlateSolverMagnitudes, FromProfileUsesThePeakWithoutExtrapolation)
{
    const double Z = 18.0, S = 1.0;
    MagnitudeFrame m;
    for (int i = 0; i < 6; ++i) {
        const double mag = 9.0 + i;
        m.Identified(-1.0, mag, 0.0, std::sqrt(FluxOf(mag, Z, S)));  // no aperture flux at all
    }
    const int inside = m.Unidentified(-1.0, std::sqrt(FluxOf(11.5, Z, S)));
    const int outside = m.Unidentified(-1.0, std::sqrt(FluxOf(8.0, Z, S)));
    CPlateSolver solver;
    solver.ComputeMagnitudesFromProfile(m.frame, nullptr, 0);
    EXPECT_NEAR(solver.m_PlateSolution.ObjectMagnitudes[inside], 11.5, 1e-9);
    EXPECT_EQ(solver.m_PlateSolution.ObjectMagnitudes[outside], 0.0);

    // The aperture reduction of the same frame has no positive flux to use.
    solver.ComputeMagnitudes(m.frame, nullptr, 0);
    for (double v : solver.m_PlateSolution.ObjectMagnitudes)
        EXPECT_EQ(v, 0.0);
}

// The calibration curve a f + b f^2 + c ln(f + 1) = 2.512^(20 - Mag1) of the
// reference stars' profile flux, written to otlm.res and applied to the
// unidentified objects.
TEST(PlateSolverMagnitudes, NonlinearCalibrationCurve)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("platecore-otlm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    const double a = 0.8, b = 2e-5, c = 40.0;
    auto curve = [&](double f) { return a * f + b * f * f + c * std::log(f + 1.0); };
    MagnitudeFrame m;
    for (double f : {600.0, 1100.0, 2000.0, 3500.0, 5200.0, 7000.0, 9100.0, 12000.0, 15000.0})
        m.Identified(0.0, 20.0 - std::log(curve(f)) / std::log(2.512), 0.0, std::sqrt(f));
    const int target = m.Unidentified(0.0, std::sqrt(4321.0));
    const int dark = m.Unidentified(0.0, 0.0);

    CPlateSolver solver;
    solver.ComputeMagnitudesNonlinear(m.frame, nullptr, 0);
    const auto& mags = solver.m_PlateSolution.ObjectMagnitudes;
    EXPECT_NEAR(mags[target], 20.0 - std::log(curve(4321.0)) / std::log(2.512), 1e-6);
    EXPECT_EQ(mags[dark], 0.0);

    std::ifstream in("otlm.res", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::current_path(previous);
    fs::remove_all(dir);
    ASSERT_EQ(text.size(), 2500u * 19u);
    EXPECT_EQ(text.substr(0, 10), "  8000.0  ");
    EXPECT_EQ(text.substr(19 * 2499, 9), " 10499.0 ");
    char want[32];
    std::snprintf(want, sizeof want, "%8.1f %8.1f\r\n", 9000.0, curve(9000.0));
    EXPECT_EQ(text.substr(19 * 1000, 19), want);
}
