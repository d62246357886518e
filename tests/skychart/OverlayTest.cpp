// Placing the overlay, planet places, object information and the options.
#include "ChartFixture.h"
#include "TestData.h"
#include "TestFiles.h"
#include "platform/Processes.h"
#include "skychart/ConstellationChart.h"
#include "skychart/OverlayOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using skychart_test::FixtureStar;
using testing_support::ScopedFolders;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stars about (90, 0): 0 and 1 on the image, 2 an empty slot, 3 far east
// (88.5 deg from the tangent point), 4 on the image.
std::vector<FixtureStar> FieldStars()
{
    return {{900000, 10000, "alp", 1500}, {910000, -5000, "bet", 1200}, {0, 0, "   ", 3000},
            {1785000, 0, "gam", 2000},    {895000, 20000, "del", 2500}};
}

// A chart of the fixture tables with a linear model about (90, 0): x = 500 +
// xi / 100, y = 400 - eta / 100 on a 1000 x 800 image.
struct PlacedChart {
    ScopedFolders folders;
    CConstellationChart c;
    PlacedChart()
    {
        skychart_test::WriteTables(folders, FieldStars());
        c.LoadData(nullptr, nullptr);
        c.m_dCentreRa = 90 * kPi / 180;
        c.m_dCentreDec = 0;
        c.m_nPolyOrder = 1;
        c.m_pSkyToX[0] = 500;
        c.m_pSkyToX[1] = 0.01;
        c.m_pSkyToY[0] = 400;
        c.m_pSkyToY[2] = -0.01;
        c.m_pPixelToXi[0] = -50000;
        c.m_pPixelToXi[1] = 100;
        c.m_pPixelToEta[0] = 40000;
        c.m_pPixelToEta[2] = -100;
        for (int s : {0, 1, 3, 4})
            c.m_pStarOnImage[s] = 1;
    }
    ~PlacedChart() { c.FreeData(); }
    PlacedChart(const PlacedChart&) = delete;
    PlacedChart& operator=(const PlacedChart&) = delete;
    void Place(double radiusDeg = 25, double mjd = 51544.5)
    {
        const double centre[3] = {0, 1, 0};
        c.PlaceOverlay(1000, 800, centre, 2 - 2 * std::cos(radiusDeg * kPi / 180), mjd);
    }
    static void Pixel(double raDeg, double decDeg, double& x, double& y)
    {
        const double a = (raDeg - 90) * kPi / 180, d = decDeg * kPi / 180;
        const double cosz = std::cos(d) * std::cos(a);
        x = 500 + std::cos(d) * std::sin(a) / cosz * 206265.0 / 100;
        y = 400 - std::sin(d) / cosz * 206265.0 / 100;
    }
};

} // namespace

TEST(OverlayPlacement, ShortenSegmentKeepsFourFifthsOrLosesTheGaps)
{
    struct Row {
        double x1, y1, x2, y2, ex1, ey1, ex2, ey2;
    } rows[] = {
        {0, 0, 200, 0, 186, 0, 14, 0},  // long: 14 px off each end
        {0, 0, 100, 0, 90, 0, 10, 0},   // 80 % kept
        {0, 0, 0, 20, 0, 18, 0, 2},     // short: 80 % kept
        {0, 200, 0, 0, 0, 14, 0, 186},  // pointing up: the ends come back exchanged
        {10, 10, 40, 50, 37, 46, 13, 14}, // length 50: h = max(11, 20) along (0.6, 0.8)
    };
    for (const Row& r : rows) {
        double x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
        ShortenSegment(&x1, &y1, &x2, &y2, 7);
        EXPECT_NEAR(x1, r.ex1, 1e-12);
        EXPECT_NEAR(y1, r.ey1, 1e-12);
        EXPECT_NEAR(x2, r.ex2, 1e-12);
        EXPECT_NEAR(y2, r.ey2, 1e-12);
    }
}

TEST(OverlayPlacement, SegmentsLabelsBoundariesStarsAndObjects)
{
    PlacedChart p;
    p.Place();
    CConstellationChart& c = p.c;
    // The Gemini segment ends on the empty slot (90 deg from the tangent
    // point): not placed, and Gemini gets no label.
    ASSERT_EQ(c.m_nSegments, 1);
    double x0, y0, x1, y1;
    PlacedChart::Pixel(90, 1, x0, y0);
    PlacedChart::Pixel(91, -0.5, x1, y1);
    EXPECT_EQ(c.m_pSegmentX1[0], static_cast<int>(x0));
    EXPECT_EQ(c.m_pSegmentY1[0], static_cast<int>(y0));
    EXPECT_EQ(c.m_pSegmentX2[0], static_cast<int>(x1));
    EXPECT_EQ(c.m_pSegmentY2[0], static_cast<int>(y1));
    double sx1 = x0, sy1 = y0, sx2 = x1, sy2 = y1;
    ShortenSegment(&sx1, &sy1, &sx2, &sy2, 7);
    EXPECT_EQ(c.m_pShortSegmentX1[0], static_cast<int>(sx1));
    EXPECT_EQ(c.m_pShortSegmentY2[0], static_cast<int>(sy2));
    ASSERT_EQ(c.m_nNameLabels, 1);
    EXPECT_EQ(c.m_pNameConstellation[0], 0);
    const int bx0 = static_cast<int>(x0), bx1 = static_cast<int>(x1);
    const int by0 = static_cast<int>(y0), by1 = static_cast<int>(y1);
    EXPECT_EQ(c.m_pNameX[0], static_cast<int>((bx0 + bx1) / 2.0));
    EXPECT_EQ(c.m_pNameY[0], static_cast<int>((by0 + by1) / 2.0));
    EXPECT_EQ(c.m_pNameWidth[0], bx1 - bx0);
    EXPECT_EQ(c.m_pNameHeight[0], by1 - by0);

    // Boundaries: Orion's two points, closed, then Gemini's one point, closed.
    ASSERT_EQ(c.m_nBoundaryPoints, 5);
    const std::uint8_t draw[5] = {0, 1, 1, 0, 1};
    double bx, by;
    PlacedChart::Pixel(80, 0, bx, by);
    EXPECT_EQ(c.m_pBoundaryX[0], static_cast<int>(bx));
    EXPECT_EQ(c.m_pBoundaryX[2], c.m_pBoundaryX[0]);
    EXPECT_EQ(c.m_pBoundaryX[4], c.m_pBoundaryX[3]);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(c.m_pBoundaryDraw[k], draw[k]) << "point " << k;

    // Stars: clamped to 65000 far east; the empty slot and off-image stars at 0.
    EXPECT_EQ(c.m_pStarX[3], 65000);
    EXPECT_EQ(c.m_pStarX[0], static_cast<std::uint16_t>(x0));
    EXPECT_EQ(c.m_pStarX[2], 0);
    EXPECT_EQ(c.m_pStarY[2], 0);
    // M1 lies in the 25-degree circle, above the image: y clamped to 0; M2 outside.
    double mx, my;
    PlacedChart::Pixel(83.63, 22.01, mx, my);
    EXPECT_EQ(c.m_pDeepSkyX[0], static_cast<std::uint16_t>(mx));
    EXPECT_EQ(c.m_pDeepSkyY[0], 0);
    EXPECT_EQ(c.m_pDeepSkyX[1], 0);
    EXPECT_EQ(c.m_pDeepSkyY[1], 0);
    // The Earth is never placed.
    EXPECT_EQ(c.m_pPlanetX[3], 0);
    EXPECT_EQ(c.m_pPlanetY[3], 0);
    EXPECT_EQ(c.m_bModelValid, 0);
}

TEST(OverlayPlacement, ConstellationsOutsideTheFieldAreSkippedAndLabelsNeedAPositiveX)
{
    PlacedChart p;
    // Only star 1 on the image: Orion is in the field, the Gemini segment still
    // ends behind the plane; a vertical box gets the width 40.
    for (int s = 0; s < 5; ++s)
        p.c.m_pStarOnImage[s] = s == 1;
    p.Place();
    ASSERT_EQ(p.c.m_nNameLabels, 1);
    EXPECT_EQ(p.c.m_pNameWidth[0], 40);
    EXPECT_EQ(p.c.m_pNameHeight[0], 40);
    // No star on the image: nothing of the figures, labels or boundaries.
    for (int s = 0; s < 5; ++s)
        p.c.m_pStarOnImage[s] = 0;
    p.Place();
    EXPECT_EQ(p.c.m_nSegments, 0);
    EXPECT_EQ(p.c.m_nNameLabels, 0);
    EXPECT_EQ(p.c.m_nBoundaryPoints, 0);
}

TEST(OverlayPlanets, AgreeWithEphemWithinAnArcMinute)
{
    std::ifstream in(testing_support::TestDataPath("skychart/planets.txt"));
    double mjd, ra, dec;
    int body, rows = 0;
    while (in >> mjd >> body >> ra >> dec) {
        double a = 0, d = 0;
        CConstellationChart::GetPlanetRaDec(mjd, body, a, d);
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 2 * kPi);
        const double da = std::remainder(a - ra, 2 * kPi) * std::cos(dec);
        const double sep = std::hypot(da, d - dec) * 180 / kPi * 60;
        EXPECT_LT(sep, 1.0) << "body " << body << " at MJD " << mjd << ": " << sep << "'";
        ++rows;
    }
    EXPECT_EQ(rows, 160);
}

TEST(OverlayInformation, LuminosityIsCutToThreeDigits)
{
    struct Row {
        double m;
        const char* text;
    } rows[] = {{4.83, "Светимость:1.00 солнечных"},
                {-1.00, "Светимость:214 солнечных"},
                {0.00, "Светимость:85.0 солнечных"},
                {-5.0, "Светимость:8550 солнечных"},
                {7.0, "Светимость:0.13 солнечных"}};
    for (const Row& r : rows)
        EXPECT_EQ(LuminosityText(r.m), r.text) << r.m;
}

TEST(OverlayInformation, NearestStarOrNearerObjectIsDescribed)
{
    PlacedChart p;
    CConstellationChart& c = p.c;
    c.m_bModelValid = 1;
    c.m_pStarX[0] = 200;
    c.m_pStarY[0] = 300;
    c.m_pStarX[1] = 204;
    c.m_pStarY[1] = 300;
    c.m_pDeepSkyX[0] = 500;
    c.m_pDeepSkyY[0] = 500;
    c.m_pStarX[4] = 506;
    c.m_pStarY[4] = 500;
    c.m_pStarOnImage[4] = 1;
    c.m_pStarX[3] = 900;
    c.m_pStarY[3] = 700;
    std::string text, link;
    struct Row {
        double x, y;
        const char* starts; // empty: nothing found
    } rows[] = {
        {209, 300, "xxxx"},            // 9 px right of star 0, 5 of star 1: the nearer (1)
        {194.5, 300, "First"},         // 5.5 from star 0
        {190, 300, ""},                // 10 px: nothing
        {203, 307, "xxxx"},            // within 10 in both, distance 7.07
        {213, 308, ""},                // dx 9, dy 8: distance 12 > 10
        {502, 500, "Имя:Crab"},        // object at 2, star at 4
        {504, 500, "Видимая звездная величина: 2.50"}, // star at 2, object at 4
        {503, 500, "Видимая звездная величина: 2.50"}, // equal: the star
        {2, 2, ""},                    // unplaced objects at (0, 0) are not clicked
    };
    for (const Row& r : rows) {
        text = "unchanged";
        const bool found = c.DescribeObjectAt(r.x, r.y, text, link);
        if (!*r.starts) {
            EXPECT_FALSE(found) << "(" << r.x << ", " << r.y << ")";
            EXPECT_EQ(text, "unchanged");
            continue;
        }
        ASSERT_TRUE(found) << "(" << r.x << ", " << r.y << ")";
        EXPECT_EQ(text.rfind(r.starts, 0), 0u) << "(" << r.x << ", " << r.y << "): " << text;
    }
    // Whole texts of a star with a name and link, and of an object.
    ASSERT_TRUE(c.DescribeObjectAt(200, 300, text, link));
    EXPECT_EQ(text, "First\r\nВидимая звездная величина: 1.50\r\nАбсолютная звездная величина: 1.00\r\n"
                    "Светимость:34.0 солнечных\r\nРасстояние: 10 световых лет\r\nСпектральный класс:B9V");
    EXPECT_EQ(link, "http://a/2");
    ASSERT_TRUE(c.DescribeObjectAt(500, 499, text, link));
    EXPECT_EQ(text, "Имя:Crab\r\nТип:Remnant\r\nВидимая звездная величина: 8.40\r\nРасстояние: 6.3 тыс. световых лет");
    EXPECT_EQ(link, "http://m/1");
}

TEST(OverlayPlacement, NamesMoveUpClearOfFigureEnds)
{
    using skychart::ScreenPoint;
    // A name 40 x 10 centred on (100, 50): its box 80..120 x 45..55.
    struct Row {
        std::vector<ScreenPoint> ends;
        double margin;
        int x, y;
    } rows[] = {
        {{}, 30, 80, 45},
        {{{150, 60}}, 30, 80, 20},            // on the margin's edge: 30 above the end, less the height
        {{{151, 60}}, 30, 80, 45},            // beyond it
        {{{100, 86}}, 30, 80, 45},            // below the margin
        {{{90, 50}, {100, 70}}, 30, 80, 30},  // the last end within reach decides
        {{{100, 70}, {90, 50}}, 30, 80, 10},
        {{{100, 50}}, 22.5, 80, 17},          // 17.5 truncated
    };
    for (const Row& r : rows) {
        const ScreenPoint p = skychart::PlaceName({100, 50}, 40, 10, r.margin, r.ends);
        EXPECT_EQ(p.x, r.x) << r.ends.size() << " ends, margin " << r.margin;
        EXPECT_EQ(p.y, r.y) << r.ends.size() << " ends, margin " << r.margin;
    }
}

TEST(OverlayInformation, FailedSolveDescribesNothing)
{
    // A solve that failed after listing the stars on the image leaves their
    // flags set and their places at (0, 0).
    PlacedChart p;
    CConstellationChart& c = p.c;
    c.m_pStarX[0] = 200;
    c.m_pStarY[0] = 300;
    c.m_pDeepSkyX[0] = 500;
    c.m_pDeepSkyY[0] = 500;
    std::string text = "unchanged", link;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {2.0, 2.0}, {200.0, 300.0}, {500.0, 500.0}})
        EXPECT_FALSE(c.DescribeObjectAt(x, y, text, link)) << "(" << x << ", " << y << ")";
    EXPECT_EQ(text, "unchanged");
}

TEST(OverlayOptions, DefaultsWrittenChangesSavedLinksOpenedWithoutShell)
{
    ScopedFolders f;
    skychart::OverlayOptions o;
    o.m_bFigures = 0;
    o.LoadOptions();
    EXPECT_EQ(f.Read("data/dlgsozv.bin"), std::string("\1\0\0\1\0\1", 6));
    EXPECT_EQ(o.m_bFigures, 1);
    o.m_bBoundaries = 1;
    o.SaveOptions();
    EXPECT_EQ(f.Read("data/dlgsozv.bin"), std::string("\1\1\0\1\0\1", 6));
    f.Write("data/dlgsozv.bin", std::string("\0\7", 2)); // short: the rest keeps its values
    o.LoadOptions();
    EXPECT_EQ(o.m_bFigures, 0);
    EXPECT_EQ(o.m_bBoundaries, 1);
    EXPECT_EQ(o.m_bNames, 1);

    const std::string log = (f.Root() / "opened.txt").string();
    const std::string opener = (f.Root() / "opener.sh").string();
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\n";
    ::chmod(opener.c_str(), 0755);
    platform::SetDesktopOpener(opener);
    o.m_strLink = "";
    EXPECT_FALSE(o.OpenLink());
    EXPECT_FALSE(f.Exists("data/ref.url"));
    o.m_strLink = "file:///etc/passwd; rm -rf $HOME";
    EXPECT_FALSE(o.OpenLink());
    EXPECT_EQ(f.Read("data/ref.url"), "[InternetShortcut]\r\nURL=file:///etc/passwd; rm -rf $HOME");
    o.m_strLink = "https://en.wikipedia.org/wiki/Messier_1";
    EXPECT_TRUE(o.OpenLink());
    EXPECT_EQ(f.Read("data/ref.url"), "[InternetShortcut]\r\nURL=https://en.wikipedia.org/wiki/Messier_1");
    for (int i = 0; i < 1000 && testing_support::Slurp(log).find('|') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing_support::Slurp(log), "1|https://en.wikipedia.org/wiki/Messier_1\n");
    platform::SetDesktopOpener("");
    for (int i = 0; i < 1000 && platform::ReapChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
