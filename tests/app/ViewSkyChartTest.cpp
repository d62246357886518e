// The sky chart over the picture: figures, boundaries, deep-sky objects,
// planets and star letters drawn offscreen at zoom 2 from a placed chart,
// checked at the pixels where each must (and must not) be; the options
// switch them; a click describes the object under it.
#include "tests/app/ViewTestSupport.h"

#include "skychart/ConstellationChart.h"

#include <QColor>

namespace {

const QRgb kFigure = qRgb(0, 100, 0);
const QRgb kBoundary = qRgb(0, 0, 140);
const QRgb kObject = qRgb(127, 0, 0);

class SkyChartViewTest : public viewtest::ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        skychart::InstallFrameHooks();
        ShowView(400, 300);
        frame = &MakeFrame(16, 100, 70, [](int, int) { return 500; }, 0, 1000, 0, 1000);
        view->m_dZoomX = view->m_dZoomY = 2;
        auto* c = new CConstellationChart;
        frame->m_pSkyChart = c; // freed by the frame through the installed call
        c->m_nConstellations = 1;
        c->m_ppConstellationName = {"Орион"};
        c->m_nSegments = 2;
        c->m_pSegmentX1 = {10, 10};
        c->m_pSegmentY1 = {60, 5};
        c->m_pSegmentX2 = {50, 150};
        c->m_pSegmentY2 = {60, 5};
        c->m_pShortSegmentX1 = {14, 20};
        c->m_pShortSegmentY1 = {60, 5};
        c->m_pShortSegmentX2 = {46, 140}; // the second one leaves the image: not drawn
        c->m_pShortSegmentY2 = {60, 5};
        c->m_nBoundaryPoints = 4;
        c->m_pBoundaryX = {70, 70, 90, 99};
        c->m_pBoundaryY = {10, 40, 40, 80};
        c->m_pBoundaryDraw = {0, 1, 0, 1};
        c->m_nDeepSky = 1;
        c->m_pDeepSkyX = {30};
        c->m_pDeepSkyY = {30};
        c->m_nStars = 1;
        c->m_pStarOnImage = {1};
        c->m_pStarX = {80};
        c->m_pStarY = {55};
        c->m_pStarGlyph = {'a'};
        c->m_ppStarLink = {"https://x"};
        c->m_pStarMag = {1500};
        c->m_pStarAbsMag = {4830};
        c->m_pStarDistance = {0};
        c->m_pStarSpectrum.assign(14, ' ');
        c->m_ppStarName = {"Betelgeuse"};
        c->m_pPlanetX.assign(12, 0.0);
        c->m_pPlanetY.assign(12, 0.0);
        c->m_pPlanetX[4] = 60;
        c->m_pPlanetY[4] = 20;
        c->m_pPlanetX[3] = 5; // the Earth's slot is never drawn anyway
        c->m_strBodyName[4] = "Марс";
        c->m_nNameLabels = 0;
        c->m_options.m_bBoundaries = 1;
        c->m_options.m_bDesignations = 1;
        c->m_options.m_bNames = 0;
        chart = c;
    }

    QPoint Corner(double x, double y) const
    {
        return QPoint(static_cast<int>(view->m_nImageLeft + x * 2), static_cast<int>(view->m_nImageTop + y * 2));
    }
    QPoint Centre(double x, double y) const { return Corner(x + 0.5, y + 0.5); }
    static int Near(const QImage& image, QRect box, QRgb colour)
    {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (image.rect().contains(x, y)) {
                    const QRgb c = image.pixel(x, y);
                    n += std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour)) +
                             std::abs(qBlue(c) - qBlue(colour)) <
                         60;
                }
        return n;
    }

    CImageFrame* frame = nullptr;
    CConstellationChart* chart = nullptr;
};

} // namespace

TEST_F(SkyChartViewTest, FiguresBoundariesObjectsPlanetsAndLetters)
{
    chart->m_bModelValid = 1;
    QImage image = view->RenderClient();
    viewtest::SavePicture(image, "view-skychart");
    // The shortened figure line, not its full length; the segment that leaves the image is not drawn.
    EXPECT_EQ(image.pixel(Corner(30, 60)), kFigure);
    EXPECT_NE(image.pixel(Corner(11, 60)), kFigure);
    EXPECT_NE(image.pixel(Corner(60, 5)), kFigure);
    // The boundary from (70, 10) to (70, 40) is drawn; (90, 40) to (99, 80) has an end off the image;
    // (70, 40) to (90, 40) has no draw mark.
    EXPECT_EQ(image.pixel(Corner(70, 25)), kBoundary);
    EXPECT_EQ(Near(image, QRect(Corner(92, 45), Corner(98, 70)), kBoundary), 0);
    EXPECT_NE(image.pixel(Corner(80, 40)), kBoundary);
    // M1: a circle of radius 20 (10 at zoom 2) about the pixel centre, its label right of it.
    const QPoint m = Centre(30, 30);
    EXPECT_EQ(image.pixel(m.x() - 20, m.y()), kObject);
    EXPECT_GT(Near(image, QRect(m.x() + 22, m.y() - 8, 30, 16), kObject), 0);
    // Mars: its circle.
    const QPoint p = Centre(60, 20);
    EXPECT_EQ(image.pixel(p.x(), p.y() - 20), kObject);
    // The star's letter right of the star.
    const QPoint s = Centre(80, 55);
    EXPECT_GT(Near(image, QRect(s.x() + 8, s.y() - 12, 20, 24), kObject), 0);

    // Without a model: figures and boundaries only.
    chart->m_bModelValid = 0;
    image = view->RenderClient();
    EXPECT_EQ(image.pixel(Corner(30, 60)), kFigure);
    EXPECT_EQ(Near(image, QRect(m.x() - 22, m.y() - 22, 70, 44), kObject), 0);
    EXPECT_EQ(Near(image, QRect(p.x() - 22, p.y() - 22, 44, 44), kObject), 0);

    // Figures and boundaries switched off.
    chart->m_bModelValid = 1;
    chart->m_options.m_bFigures = 0;
    chart->m_options.m_bBoundaries = 0;
    chart->m_options.m_bNebulae = 0;
    image = view->RenderClient();
    EXPECT_NE(image.pixel(Corner(30, 60)), kFigure);
    EXPECT_NE(image.pixel(Corner(70, 25)), kBoundary);
    EXPECT_EQ(Near(image, QRect(m.x() - 22, m.y() - 22, 44, 44), kObject), 0); // clear of Mars' circle
    EXPECT_EQ(image.pixel(p.x(), p.y() - 20), kObject); // planets always
}

TEST_F(SkyChartViewTest, ClickOnAStarDescribesIt)
{
    chart->m_bModelValid = 1;
    chart->ShowObjectInfo(84, 55);
    EXPECT_EQ(chart->m_options.m_strInfo.rfind("Betelgeuse\r\nВидимая звездная величина: 1.50", 0), 0u)
        << chart->m_options.m_strInfo;
    EXPECT_EQ(chart->m_options.m_strLink, "https://x");
    chart->m_options.m_strInfo = "kept";
    chart->ShowObjectInfo(95, 55); // 15 px away: nothing changes
    EXPECT_EQ(chart->m_options.m_strInfo, "kept");
}
