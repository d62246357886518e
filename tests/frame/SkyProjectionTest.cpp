// Pixel <-> sky conversions of a frame: round trips, the field centre, RA
// beyond 24 h, points without a projection, fields across the pole, the sky
// chart's place, and wcslib's TAN projection on the same plate as the oracle
// (wcslib counts pixels from 1, the frame from 0).
#include "frame/ImageFrame.h"

#include "WcsPlates.h"
#include "astro/AstroConstants.h"

#include <gtest/gtest.h>
#include <wcslib/wcs.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using wcs_plates::MakePlate;
using wcs_plates::SeparationArcsec;

// The forward plate and its exact algebraic inverse about the same point.
InversePlateConstants ExactInverse(const FramePlateConstants& p)
{
    const double det = p.xi_x * p.eta_y - p.xi_y * p.eta_x;
    InversePlateConstants q;
    q.x_xi = p.eta_y / det;
    q.x_eta = -p.xi_y / det;
    q.y_xi = -p.eta_x / det;
    q.y_eta = p.xi_x / det;
    q.x_0 = -(q.x_xi * p.xi_0 + q.x_eta * p.eta_0);
    q.y_0 = -(q.y_xi * p.xi_0 + q.y_eta * p.eta_0);
    return q;
}

void SolveExactly(CImageFrame& f, const FramePlateConstants& p, double raHours, double decDegrees)
{
    f.m_plate = p;
    f.m_inversePlate = ExactInverse(p);
    f.m_dCentreRa = raHours;
    f.m_dCentreDec = decDegrees;
    f.m_bPlateSolved = 1;
}

struct PlateCase {
    const char* name;
    double raHours, decDegrees, scale, rotation;
    bool mirrored;
    double skew, x0, y0;
};

const PlateCase kPlates[] = {
    {"equator", 6.5, 0, 1.2, 0, false, 0, 512, 384},
    {"north, turned", 13.25, 47.5, 2.5, 33, false, 0.01, 300, 700},
    {"south, mirrored", 20.1, -63, 0.8, -120, true, 0, 1000, 20},
    {"near 0 h", 0.002, 12, 3.0, 10, false, 0, 200, 200},
    {"near the pole", 3.0, 89.7, 4.0, 75, false, 0, 512, 512},
    {"wide field", 17.0, 30, 60, 5, false, 0, 512, 512},
};

// A wcslib TAN world coordinate system of the plate: the plate's zero point
// is the reference pixel, the plate matrix the CD matrix in degrees (the
// program's arc seconds are 1 / 206265 radian).
struct WcslibPlate {
    wcsprm wcs{};
    explicit WcslibPlate(const PlateCase& c)
    {
        wcs.flag = -1;
        EXPECT_EQ(wcsini(1, 2, &wcs), 0);
        const FramePlateConstants p = MakePlate(c.scale, c.rotation, c.mirrored, c.skew, c.x0, c.y0);
        wcs.crpix[0] = c.x0 + 1;
        wcs.crpix[1] = c.y0 + 1;
        wcs.altlin |= 2;
        wcs.cd[0] = p.xi_x / astro::Arcs206265 * 180 / astro::pi;
        wcs.cd[1] = p.xi_y / astro::Arcs206265 * 180 / astro::pi;
        wcs.cd[2] = p.eta_x / astro::Arcs206265 * 180 / astro::pi;
        wcs.cd[3] = p.eta_y / astro::Arcs206265 * 180 / astro::pi;
        wcs.crval[0] = c.raHours * 15;
        wcs.crval[1] = c.decDegrees;
        std::strcpy(wcs.ctype[0], "RA---TAN");
        std::strcpy(wcs.ctype[1], "DEC--TAN");
        EXPECT_EQ(wcsset(&wcs), 0);
    }
    ~WcslibPlate() { wcsfree(&wcs); }
    bool PixelToSky(double x, double y, double& raDeg, double& decDeg)
    {
        double pix[2] = {x + 1, y + 1}, img[2], phi, theta, world[2];
        int stat = 0;
        if (wcsp2s(&wcs, 1, 2, pix, img, &phi, &theta, world, &stat) != 0)
            return false;
        raDeg = world[0];
        decDeg = world[1];
        return true;
    }
    bool SkyToPixel(double raDeg, double decDeg, double& x, double& y)
    {
        double world[2] = {raDeg, decDeg}, img[2], phi, theta, pix[2];
        int stat = 0;
        if (wcss2p(&wcs, 1, 2, world, &phi, &theta, img, pix, &stat) != 0)
            return false;
        x = pix[0] - 1;
        y = pix[1] - 1;
        return true;
    }
};

TEST(SkyProjection, UnsolvedFrameWithoutChartGivesTheNoAnswerValues)
{
    CImageFrame f;
    double ra = 5, dec = 5, x = 5, y = 5;
    f.PixelToSky(ra, dec, 10, 20);
    f.SkyToPixel(3, 40, x, y);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(dec, 0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST(SkyProjection, CentreMapsToTheZeroPointAndBack)
{
    for (const PlateCase& c : kPlates) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        const FramePlateConstants p = MakePlate(c.scale, c.rotation, c.mirrored, c.skew, c.x0, c.y0);
        SolveExactly(f, p, c.raHours, c.decDegrees);
        double x = 0, y = 0, ra = 0, dec = 0;
        f.SkyToPixel(c.raHours, c.decDegrees, x, y);
        EXPECT_NEAR(x, f.m_inversePlate.x_0, 1e-9);
        EXPECT_NEAR(y, f.m_inversePlate.y_0, 1e-9);
        f.PixelToSky(ra, dec, c.x0, c.y0);
        EXPECT_NEAR(ra, c.raHours, 1e-12);
        EXPECT_NEAR(dec, c.decDegrees, 1e-10);
    }
    // A plate with no offsets puts the centre on pixel (0, 0).
    CImageFrame f;
    SolveExactly(f, MakePlate(1.5, 20, false, 0, 0, 0), 11.5, -22.25);
    double ra = 0, dec = 0;
    f.PixelToSky(ra, dec, 0, 0);
    EXPECT_DOUBLE_EQ(ra, 11.5);
    EXPECT_DOUBLE_EQ(dec, -22.25);
}

TEST(SkyProjection, RoundTripsReturnToThePixelAndMismatchedSetsShow)
{
    for (const PlateCase& c : kPlates) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        SolveExactly(f, MakePlate(c.scale, c.rotation, c.mirrored, c.skew, c.x0, c.y0), c.raHours, c.decDegrees);
        for (double px : {0.0, 17.25, 511.5, 1023.0})
            for (double py : {0.0, 300.75, 767.0}) {
                double ra = 0, dec = 0, x = 0, y = 0;
                f.PixelToSky(ra, dec, px, py);
                f.SkyToPixel(ra, dec, x, y);
                EXPECT_NEAR(x, px, 1e-7) << px << ", " << py;
                EXPECT_NEAR(y, py, 1e-7) << px << ", " << py;
            }
    }
    // The two sets are independent numbers: a shifted inverse is not corrected.
    CImageFrame f;
    SolveExactly(f, MakePlate(1.0, 0, false, 0, 100, 100), 4, 20);
    f.m_inversePlate.x_0 += 0.5;
    double ra = 0, dec = 0, x = 0, y = 0;
    f.PixelToSky(ra, dec, 150, 80);
    f.SkyToPixel(ra, dec, x, y);
    EXPECT_NEAR(x, 150.5, 1e-7);
    EXPECT_NEAR(y, 80, 1e-7);
}

TEST(SkyProjection, AgreesWithWcslibTan)
{
    for (const PlateCase& c : kPlates) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        SolveExactly(f, MakePlate(c.scale, c.rotation, c.mirrored, c.skew, c.x0, c.y0), c.raHours, c.decDegrees);
        WcslibPlate oracle(c);
        for (double px : {0.0, 33.5, 400.0, 1023.0})
            for (double py : {0.0, 250.25, 1023.0}) {
                double ra = 0, dec = 0, wra = 0, wdec = 0;
                f.PixelToSky(ra, dec, px, py);
                ASSERT_TRUE(oracle.PixelToSky(px, py, wra, wdec));
                EXPECT_LT(SeparationArcsec(ra * 15, dec, wra, wdec), 1e-6) << px << ", " << py;
                double x = 0, y = 0, wx = 0, wy = 0;
                f.SkyToPixel(wra / 15, wdec, x, y);
                ASSERT_TRUE(oracle.SkyToPixel(wra, wdec, wx, wy));
                EXPECT_NEAR(x, wx, 1e-6) << px << ", " << py;
                EXPECT_NEAR(y, wy, 1e-6) << px << ", " << py;
            }
    }
}

TEST(SkyProjection, RaIsNotReducedNearZeroHours)
{
    CImageFrame f;
    // xi grows with x here: columns to the right lie east of the centre.
    SolveExactly(f, MakePlate(10, 0, true, 0, 100, 100), 23.999, 5);
    double ra = 0, dec = 0;
    f.PixelToSky(ra, dec, 200, 100);
    EXPECT_GT(ra, 24);
    SolveExactly(f, MakePlate(10, 0, true, 0, 100, 100), 0.001, 5);
    f.PixelToSky(ra, dec, 0, 100);
    EXPECT_LT(ra, 0);
}

// Mended: the formula applied beyond 90 degrees puts the point on the frame,
// mirrored through the centre.
TEST(SkyProjection, PointsNinetyDegreesOrMoreAwayAreOffTheFrame)
{
    CImageFrame f;
    SolveExactly(f, MakePlate(2, 0, false, 0, 500, 500), 6, 10);
    struct Far { double ra, dec; } cases[] = {{18, -10}, {13, 0}, {6, -80.5}, {23.5, -5}};
    for (const Far& c : cases) {
        double x = 0, y = 0;
        f.SkyToPixel(c.ra, c.dec, x, y);
        EXPECT_EQ(x, -1) << c.ra << " " << c.dec;
        EXPECT_EQ(y, -1) << c.ra << " " << c.dec;
    }
    // Just inside 90 degrees still projects (far off the frame, but finite).
    double x = 0, y = 0;
    f.SkyToPixel(6, -79.9, x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_GT(std::hypot(x - 500, y - 500), 1e5);
}

// Mended: across the pole the one-argument arc tangent lands 180 degrees off
// in RA; the shared two-argument inverse gives the right side of the pole.
TEST(SkyProjection, FieldAcrossThePoleKeepsItsSideOfThePole)
{
    CImageFrame f;
    // 30 arc seconds a pixel, centre 0.1 degrees from the pole: 60 pixels north
    // of the centre lie beyond the pole.
    const PlateCase pole{"pole", 2.0, 89.9, 30, 0, false, 0, 100, 100};
    SolveExactly(f, MakePlate(30, 0, false, 0, 100, 100), 2.0, 89.9);
    double ra = 0, dec = 0;
    f.PixelToSky(ra, dec, 100, 160);
    double wra = 0, wdec = 0;
    WcslibPlate oracle(pole);
    ASSERT_TRUE(oracle.PixelToSky(100, 160, wra, wdec));
    EXPECT_LT(SeparationArcsec(ra * 15, dec, wra, wdec), 1e-6);
    EXPECT_NEAR(std::fmod(ra + 48, 24), 14.0, 1e-9);
    double x = 0, y = 0;
    f.SkyToPixel(ra, dec, x, y);
    EXPECT_NEAR(x, 100, 1e-7);
    EXPECT_NEAR(y, 160, 1e-7);
}

int g_chartCalls = 0;

TEST(SkyProjection, ChartAnswersOnlyForAnUnsolvedFrame)
{
    SetSkyChartProjection(
        [](CConstellationChart*, double& ra, double& dec, double x, double y) {
            ++g_chartCalls;
            ra = x / 100;
            dec = y / 10;
        },
        [](CConstellationChart*, double ra, double dec, double& x, double& y) {
            ++g_chartCalls;
            x = ra * 100;
            y = dec * 10;
        });
    int token = 0;
    CImageFrame f;
    f.m_pSkyChart = reinterpret_cast<CConstellationChart*>(&token);
    double ra = 0, dec = 0, x = 0, y = 0;
    f.PixelToSky(ra, dec, 250, 300);
    f.SkyToPixel(2, 3, x, y);
    EXPECT_EQ(ra, 2.5);
    EXPECT_EQ(dec, 30);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(g_chartCalls, 2);
    SolveExactly(f, MakePlate(1, 0, false, 0, 0, 0), 7, 7);
    f.PixelToSky(ra, dec, 0, 0);
    f.SkyToPixel(7, 7, x, y);
    EXPECT_EQ(g_chartCalls, 2);
    EXPECT_DOUBLE_EQ(ra, 7);
    EXPECT_NEAR(x, 0, 1e-9);
    f.m_pSkyChart = nullptr;
    SetSkyChartProjection(nullptr, nullptr);
}

} // namespace
