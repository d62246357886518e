// The click tools of the view: a click becomes image coordinates at any zoom,
// scroll and origin (or is taken as an image pixel from the macro flags),
// the tool switches exclude each other, and each tool edits the frame's
// lists as the observer expects.
#include "tests/app/ViewToolsFixture.h"

#include "platform/CRuntime.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

const double kRoot2 = std::sqrt(2.0);

} // namespace

TEST_F(ViewToolsTest, ClickBecomesImagePixelAtEveryZoomScrollAndOrigin)
{
    enum class Tool { MarkStar, TrailEnd, ByEye, Delete, HotPixel };
    struct Case {
        const char* what;
        Tool tool;
        double zoom;
        QPoint scroll;
        QPoint origin;
        QPoint point;
        unsigned flags;
        bool snap;
        double x, y; // the image point the tool acts on
    };
    const Case cases[] = {
        {"mark star 1:1", Tool::MarkStar, 1.0, {0, 0}, {0, 0}, {37, 21}, 1, false, 37, 21},
        {"mark star, zoom 2, scrolled", Tool::MarkStar, 2.0, {100, 60}, {0, 0}, {51, 41}, 1, false, 75.5, 50.5},
        {"mark star, zoom 0.5", Tool::MarkStar, 0.5, {0, 0}, {0, 0}, {75, 33}, 1, false, 150, 66},
        {"half a pixel left of the picture: toward zero", Tool::MarkStar, 2.0, {0, 0}, {30, 12}, {29, 32}, 1, false,
         -0.5, 10},
        {"mark star, macro flags", Tool::MarkStar, 4.0, {200, 120}, {5, 5}, {120, 80}, 1973, false, 120, 80},
        {"macro flags replace the snap", Tool::MarkStar, 1.0, {0, 0}, {0, 0}, {120, 80}, 1973, true, 120, 80},
        {"trail end, zoom 3, scrolled", Tool::TrailEnd, 3.0, {30, 9}, {0, 0}, {20, 8}, 1, false, 50 / 3.0, 17 / 3.0},
        {"by eye, zoom 4, scrolled", Tool::ByEye, 4.0, {200, 120}, {0, 0}, {10, 6}, 1, false, 52.5, 31.5},
        {"by eye, macro flags", Tool::ByEye, 4.0, {200, 120}, {5, 5}, {120, 80}, 1973, false, 120, 80},
        {"delete, zoom 0.5, centred picture", Tool::Delete, 0.5, {0, 0}, {10, 20}, {40, 45}, 1, false, 60, 50},
        {"hot pixel, zoom 2, scrolled", Tool::HotPixel, 2.0, {50, 30}, {0, 0}, {11, 13}, 1, false, 30.5, 21.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame& f = LoadFrame(300, 200);
        view->m_dZoomX = view->m_dZoomY = c.zoom;
        view->SetScrollSizes(QSize(int(300 * c.zoom), int(200 * c.zoom)));
        view->ScrollToPosition(c.scroll);
        ASSERT_EQ(view->GetScrollPosition(), c.scroll);
        view->m_nImageLeft = c.origin.x();
        view->m_nImageTop = c.origin.y();
        view->m_properties.m_nAperture = 0;
        view->m_properties.m_bApertureCentring = 0;
        view->m_bSnapToCentroid = c.snap;
        view->ResetClickTools();
        const int column = static_cast<int>(c.x), row = static_cast<int>(c.y);
        switch (c.tool) {
        case Tool::MarkStar: view->m_bToolMarkStar = 1; break;
        case Tool::TrailEnd: view->m_bToolMarkTrail = 1; break;
        case Tool::ByEye: view->m_bToolMeasureByEye = 1; break;
        case Tool::Delete:
            view->m_bToolDelete = 1;
            f.AddMarkedObject(c.x, c.y, 0.3);
            f.AddMarkedObject(c.x + 0.5, c.y, 0.3);
            break;
        case Tool::HotPixel:
            view->m_bToolHotPixel = 1;
            f.m_ppShortRows[row][column] = 9000;
            break;
        }
        Click(c.point.x(), c.point.y(), c.flags);
        switch (c.tool) {
        case Tool::MarkStar:
            EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{column, row}}));
            break;
        case Tool::TrailEnd:
            ASSERT_EQ(f.m_nTrailPoints, 1);
            EXPECT_EQ(f.m_TrailPoints.x[0], column);
            EXPECT_EQ(f.m_TrailPoints.y[0], row);
            break;
        case Tool::ByEye:
            ASSERT_EQ(f.m_nMeasuredObjects, 1);
            EXPECT_EQ(f.m_MeasuredObjects.x[0], c.x - 0.5);
            EXPECT_EQ(f.m_MeasuredObjects.y[0], c.y - 0.5);
            break;
        case Tool::Delete:
            EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{c.x + 0.5, c.y}}));
            break;
        case Tool::HotPixel:
            EXPECT_EQ(f.GetPixel(row, column), 100);
            break;
        }
        f.ClearLists();
    }
}

TEST_F(ViewToolsTest, ToolCommandsExcludeEachOther)
{
    using V = CorvelaView;
    struct Tool {
        void (V::*toggle)();
        int index; // position in m_clickTools
    };
    const Tool tools[] = {{&V::OnToolZoomIn, 0},   {&V::OnToolZoomOut, 1},      {&V::OnToolMeasure, 2},
                          {&V::OnToolStroke, 3},   {&V::OnToolLogClick, 4},     {&V::OnToolHotPixel, 5},
                          {&V::OnToolMeasureByEye, 6}, {&V::OnToolMarkStar, 7}, {&V::OnToolInteracting, 8},
                          {&V::OnToolDelete, 9},   {&V::OnToolMarkTrail, 10}};
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.index);
        view->m_clickTools.fill(1);
        view->m_bExponentScan = 1;
        view->m_bSnapToCentroid = 1;
        // On: every other tool off, this one on; the one-shot and snap stay.
        view->m_clickTools[t.index] = 0;
        ((*view).*t.toggle)();
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(view->m_clickTools[i], i == t.index ? 1 : 0) << i;
        EXPECT_EQ(view->m_bExponentScan, 1);
        EXPECT_EQ(view->m_bSnapToCentroid, 1);
        // A second press only turns it off.
        view->m_clickTools[(t.index + 1) % 11] = 1;
        ((*view).*t.toggle)();
        EXPECT_EQ(view->m_clickTools[t.index], 0);
        EXPECT_EQ(view->m_clickTools[(t.index + 1) % 11], 1);
    }
    // The commands reach the toggles.
    LoadFrame(50, 40);
    Frame().AddMarkedObject(5, 5, 3); // the delete tool needs a row to be enabled
    view->ResetClickTools();
    for (const auto& [id, index] : {std::pair{32774u, 0}, {32775u, 1}, {32795u, 2}, {32813u, 3}, {32917u, 4},
                                    {32942u, 5}, {32943u, 6}, {32803u, 7}, {32807u, 8}, {32804u, 9}, {32897u, 10}}) {
        ASSERT_TRUE(router.Execute(id)) << id;
        EXPECT_EQ(view->m_clickTools[index], 1) << id;
    }
    // The interacting-images command forgets the primary on both presses.
    view->ResetClickTools();
    for (int press = 0; press < 2; ++press) {
        view->m_nPrimaryMark = 3;
        router.Execute(32807);
        EXPECT_EQ(view->m_nPrimaryMark, -1);
    }
    view->m_bExponentScan = 0;
    view->OnExponentScan();
    view->OnExponentScan();
    EXPECT_EQ(view->m_bExponentScan, 1);
}

TEST_F(ViewToolsTest, ExponentScanTakesTheWholeClick)
{
    LoadFrame(50, 40);
    view->m_properties.m_nAperture = 0;
    view->m_bScannerMode = 1;
    view->m_bExponentScan = 1;
    view->m_bToolMarkStar = 1;
    // The scan's fits end with its message; the marks it makes are its own.
    script.AnswerMessage(platform::MessageAnswer::Ok, "alpha=");
    Click(10, 10);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
    EXPECT_EQ(view->m_bExponentScan, 0);
    EXPECT_DOUBLE_EQ(view->m_dZoomX, 1.0); // the scanner's zoom-in did not run either
}

TEST_F(ViewToolsTest, DeleteRemovesOneRowPerListAndWholeTrails)
{
    CImageFrame& f = LoadFrame(100, 100);
    view->m_properties.m_nAperture = 4;
    f.AddMarkedObject(10, 10, 2);  // hit: within its own radius
    f.AddMarkedObject(11, 11, 5);  // also under the point, but only the first goes
    f.AddMarkedObject(50, 50, 3);
    f.AddCompanionLink(1, 2);
    f.AddMeasuredObject(12, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    f.AddMeasuredObject(40, 40, 11, 12, 13, 14, 15, 16, 17, 18, 19);
    f.AddSolvedObject(60, 60, 1, 2, 3);
    f.AddObjectLabel(13, 8, "first");
    f.AddObjectLabel(70, 70, "second");
    f.AddReferenceStar(80, 80, 1, 0.5, 0.5);
    for (int k = 0; k < 3; ++k) {
        f.AddTrailPoint(20 + 20 * k, 90, 3);
        f.AddTrailPoint(25 + 20 * k, 92, 3);
    }
    f.AddTrailPoint(90, 30, 3); // a trail's first end only

    view->m_bToolDelete = 1;
    Click(10, 10);
    EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{11, 11}, {50, 50}}));
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 5);
    EXPECT_EQ(f.m_nCompanionLinks, 0);
    ASSERT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_EQ(f.m_MeasuredObjects.x[0], 40);
    EXPECT_EQ(f.m_MeasuredObjects.fit6[0], 16);
    EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[0], 17);
    EXPECT_EQ(f.m_MeasuredObjects.background[0], 19);
    ASSERT_EQ(f.m_nObjectLabels, 1);
    EXPECT_STREQ(f.m_ObjectLabels.name[0].data(), "second");
    EXPECT_EQ(f.m_nSolvedObjects, 1);
    EXPECT_EQ(f.m_nReferenceStars, 1);
    EXPECT_EQ(f.m_nTrailPoints, 7);

    // The second end of the middle trail takes its first end with it; the
    // last trail moves down.
    Click(45, 92);
    ASSERT_EQ(f.m_nTrailPoints, 5);
    EXPECT_EQ(f.m_TrailPoints.x[2], 60);
    EXPECT_EQ(f.m_TrailPoints.x[3], 65);
    EXPECT_EQ(f.m_TrailPoints.x[4], 90);
    // An unfinished last pair loses only its one end.
    Click(90, 30);
    ASSERT_EQ(f.m_nTrailPoints, 4);
    EXPECT_EQ(f.m_TrailPoints.x[3], 65);
    // Solved objects and reference stars by the aperture; a miss changes nothing.
    Click(63, 57);
    Click(84, 80);
    EXPECT_EQ(f.m_nSolvedObjects, 0);
    EXPECT_EQ(f.m_nReferenceStars, 1);
    Click(83, 83);
    EXPECT_EQ(f.m_nReferenceStars, 0);
}

TEST_F(ViewToolsTest, MarkStarMovesToTheFirstBrightestPixelInColumnOrder)
{
    // Two equal peaks: column offset -1 (row +1) comes before column +1
    // (row -1) when columns are the outer loop.
    LoadFrame(40, 30, [](int c, int r) {
        if ((c == 9 && r == 11) || (c == 11 && r == 9))
            return 500;
        if (c == 30 && r == 2)
            return 900;
        return 100;
    });
    view->m_bToolMarkStar = 1;
    struct Case {
        int aperture;
        int centring;
        QPoint click;
        std::pair<double, double> mark;
    };
    const Case cases[] = {
        {2, 1, {10, 10}, {9, 11}},
        {0, 1, {10, 10}, {10, 10}}, // A = 0 marks the clicked pixel
        {2, 0, {10, 10}, {10, 10}},
        {3, 1, {31, 0}, {30, 2}},   // pixels outside the frame are skipped
    };
    for (const Case& c : cases) {
        view->m_properties.m_nAperture = c.aperture;
        view->m_properties.m_bApertureCentring = c.centring;
        Click(c.click.x(), c.click.y());
        ASSERT_EQ(Frame().m_nMarkedObjects, 1);
        EXPECT_EQ(MarkList()[0], c.mark) << c.click.x() << "," << c.click.y();
        EXPECT_EQ(Frame().m_MarkedObjects.radius[0], c.aperture);
        EXPECT_EQ(Frame().m_MarkedObjects.catalogIndex[0], -1);
        Frame().ClearLists();
    }
    // Outside the frame nothing is marked.
    view->m_properties.m_bApertureCentring = 0;
    Click(45, 5);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
}

TEST_F(ViewToolsTest, ToolsThatNeedAnImageDoNothingWithout)
{
    doc.m_pCurrentFrame->m_nCols = 50;
    doc.m_pCurrentFrame->m_nRows = 50; // sizes without pixels
    view->m_properties.m_nAperture = 2;
    // Logging click, hot pixel, mark star, trail end.
    for (int index : {4, 5, 7, 10}) {
        view->ResetClickTools();
        view->m_clickTools[index] = 1;
        Click(10, 10);
    }
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
    EXPECT_EQ(Frame().m_nTrailPoints, 0);
    // Measure by eye works on the lists alone.
    view->ResetClickTools();
    view->m_bToolMeasureByEye = 1;
    Click(10, 10);
    EXPECT_EQ(Frame().m_nMeasuredObjects, 1);
}

TEST_F(ViewToolsTest, TrailEndsPairUp)
{
    LoadFrame(60, 40);
    view->m_properties.m_nAperture = 3;
    view->m_bToolMarkTrail = 1;
    Click(5, 6);
    Click(25, 16);
    Click(70, 16); // outside: no end
    ASSERT_EQ(Frame().m_nTrailPoints, 2);
    EXPECT_EQ(Frame().m_TrailPoints.x[1], 25);
    EXPECT_EQ(Frame().m_TrailPoints.radius[1], 3);
}

TEST_F(ViewToolsTest, InteractingImagesLinkCompanionsToOnePrimary)
{
    CImageFrame& f = LoadFrame(100, 100);
    f.AddMarkedObject(10, 10, 3);
    f.AddMarkedObject(30, 10, 3);
    f.AddMarkedObject(50, 10, 3);
    f.AddMarkedObject(70, 10, 3);
    router.Execute(32807);
    Click(11, 12);              // primary 0
    EXPECT_EQ(view->m_nPrimaryMark, 0);
    Click(10, 10);              // the primary itself: nothing
    Click(5, 10);               // nothing under the point (a square of the row's radius)
    Click(31, 8);               // companion 1
    Click(52, 11);              // companion 2
    Click(32, 10);              // already a companion: no message while a primary is chosen
    ASSERT_EQ(f.m_nCompanionLinks, 2);
    EXPECT_EQ(f.m_CompanionLinks.primary[1], 0);
    EXPECT_EQ(f.m_CompanionLinks.companion[1], 2);

    // A new linking: a companion cannot become a primary ("Error!" once per
    // link naming it) and the search goes on to the next row under the point.
    f.AddMarkedObject(30, 12, 3); // row 4 overlaps row 1
    router.Execute(32807);
    router.Execute(32807);
    script.AnswerMessage(platform::MessageAnswer::Ok, "Error!");
    Click(30, 11);
    EXPECT_EQ(view->m_nPrimaryMark, 4);
    EXPECT_TRUE(script.Done()) << script.Report();
}

TEST_F(ViewToolsTest, ClickZoomStopsAtItsLimitsAndRecentres)
{
    LoadFrame(400, 300);
    view->m_bToolZoomIn = 1;
    for (int i = 0; i < 20; ++i)
        Click(50, 40);
    EXPECT_NEAR(view->m_dZoomX, 128.0, 1e-9);
    EXPECT_NEAR(view->m_dZoomY, 128.0, 1e-9);
    view->ResetClickTools();
    view->m_bToolZoomOut = 1;
    view->m_dZoomX = view->m_dZoomY = 1.0;
    view->ScrollToPosition(QPoint(0, 0));
    for (int i = 0; i < 20; ++i)
        Click(0, 0);
    EXPECT_NEAR(view->m_dZoomX, 0.0884, 1e-4);
    EXPECT_LT(view->m_dZoomX, 0.1);

    // The view re-centres on the point even when no scale changed: at zoom
    // 128 the scroll sizes are 400 × 128 by 300 × 128.
    view->ResetClickTools();
    view->m_bToolZoomIn = 1;
    view->m_dZoomX = view->m_dZoomY = 128.0;
    const QSize client = view->GetClientRect().size();
    const int w = client.width() - 20, h = client.height() - 20;
    struct Case {
        QPoint imagePoint;
        QPoint scroll;
    };
    const Case cases[] = {
        {{1, 1}, {0, 0}},
        {{200, 150}, {200 * 128 - w / 2, 150 * 128 - h / 2}},
        {{399, 299}, {400 * 128 - client.width(), 300 * 128 - client.height()}}, // the scroll range's end
    };
    for (const Case& c : cases) {
        Click(c.imagePoint.x(), c.imagePoint.y(), 1973);
        EXPECT_DOUBLE_EQ(view->m_dZoomX, 128.0);
        EXPECT_EQ(view->TotalSize(), QSize(400 * 128, 300 * 128));
        EXPECT_EQ(view->GetScrollPosition(), c.scroll) << c.imagePoint.x();
    }
}

TEST_F(ViewToolsTest, ScannerModeZoomsInOnLeftAndOutOnRight)
{
    LoadFrame(400, 300);
    view->m_bScannerMode = 1;
    view->m_bToolMarkStar = 1;
    view->m_properties.m_nAperture = 0;
    Click(100, 100);
    EXPECT_NEAR(view->m_dZoomX, kRoot2, 1e-12);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0); // the tool chosen before was cleared
    EXPECT_EQ(view->m_bToolZoomIn, 0);
    EXPECT_EQ(view->m_bToolMarkStar, 0);
    view->OnRButtonDown(2, QPoint(100, 100));
    EXPECT_NEAR(view->m_dZoomX, 1.0, 1e-12);
    EXPECT_EQ(view->m_bToolZoomOut, 0);
    EXPECT_EQ(view->m_bRightClickZoom, 0);

    // Outside scanner mode a right click changes nothing.
    view->m_bScannerMode = 0;
    view->m_bToolZoomIn = 1;
    view->OnRButtonDown(2, QPoint(100, 100));
    EXPECT_NEAR(view->m_dZoomX, 1.0, 1e-12);
}

TEST_F(ViewToolsTest, MeasureByEyeMovesTheNearestOrAppends)
{
    CImageFrame& f = LoadFrame(100, 100);
    view->m_properties.m_nAperture = 3;
    f.AddMeasuredObject(20, 20, 7, 7, 7, 7, 7, 7, 5, 123, 45);
    f.AddMeasuredObject(22, 21, 7, 7, 7, 7, 7, 7, 6, 456, 45);
    view->m_bToolMeasureByEye = 1;
    Click(23, 22); // (22.5, 21.5): the second row is nearest
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    EXPECT_EQ(f.m_MeasuredObjects.x[1], 22.5);
    EXPECT_EQ(f.m_MeasuredObjects.y[1], 21.5);
    EXPECT_EQ(f.m_MeasuredObjects.flux[1], 456);
    EXPECT_EQ(f.m_MeasuredObjects.x[0], 20);
    Click(60, 60);
    ASSERT_EQ(f.m_nMeasuredObjects, 3);
    EXPECT_EQ(f.m_MeasuredObjects.x[2], 59.5);
    EXPECT_EQ(f.m_MeasuredObjects.fit1[2], 1.0);
    EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[2], -1000);
    EXPECT_EQ(f.m_MeasuredObjects.flux[2], 0.0);
}

TEST_F(ViewToolsTest, HotPixelTakesTheMeanOfItsNeighboursAwayFromTheEdges)
{
    LoadFrame(10, 8, [](int c, int r) { return 10 * c + r; });
    view->m_bToolHotPixel = 1;
    struct Case {
        QPoint click;
        bool replaced;
    };
    const Case cases[] = {{{4, 3}, true}, {{1, 1}, true}, {{7, 5}, true}, {{0, 3}, false},
                          {{8, 3}, false}, {{4, 0}, false}, {{4, 6}, false}, {{4, 7}, false}};
    for (const Case& c : cases) {
        const int col = c.click.x(), row = c.click.y();
        Frame().m_ppShortRows[row][col] = 9000;
        Click(col, row);
        // The neighbours' values 10 c + r average to the centre's own formula.
        EXPECT_EQ(Frame().GetPixel(row, col), c.replaced ? 10 * col + row : 9000) << col << "," << row;
        Frame().m_ppShortRows[row][col] = static_cast<std::int16_t>(10 * col + row);
    }
}

TEST_F(ViewToolsTest, ApertureStepsOnTheLastMark)
{
    CImageFrame& f = LoadFrame(20, 20);
    view->OnApertureIncrease(); // no marks: nothing, no fault
    view->OnApertureDecrease();
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    f.AddMarkedObject(5, 5, 4);
    f.AddMarkedObject(9, 9, 1.5);
    view->OnApertureDecrease();
    EXPECT_EQ(f.m_MarkedObjects.radius[1], 1.0);
    view->OnApertureIncrease();
    view->OnApertureIncrease();
    EXPECT_EQ(f.m_MarkedObjects.radius[1], 3.0);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4.0);
    const int before = view->m_properties.m_bApertureCentring;
    router.Execute(32946);
    EXPECT_EQ(view->m_properties.m_bApertureCentring, before ? 0 : 1);
}

TEST_F(ViewToolsTest, LoggingClickCentresMarksAndLogs)
{
    // A star at (250.3, 240.6) on a flat background of 100, far enough from
    // every edge for the 190 px circle; the frame's background is already
    // known (a sampled estimate would depend on where its random points fell).
    auto star = [](int c, int r) {
        const double dx = c - 250.3, dy = r - 240.6;
        return static_cast<int>(100 + 5000 * std::exp(-(dx * dx + dy * dy) / 8.0));
    };
    CImageFrame& f = LoadFrame(500, 480, star);
    f.m_dSampleSigma = 3;
    f.m_dSampleMean = 100;
    view->m_bToolLogClick = 1;
    Click(246, 244);
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_NEAR(f.m_MarkedObjects.x[0], 250.3, 0.3);
    EXPECT_NEAR(f.m_MarkedObjects.y[0], 240.6, 0.3);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 190.0);
    const std::string expected = "  1  0 0000  0 00 00 00 00      0 "
                                 + platform::Format("%11.5f %11.5f ", f.m_MarkedObjects.x[0], f.m_MarkedObjects.y[0])
                                 + "/data/field.fit\r\n";
    std::ifstream in(folder / "orvela.log", std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str(), expected);

    // Near the edge the circle is refused: the clicked point is kept.
    Click(30, 400);
    ASSERT_EQ(f.m_nMarkedObjects, 2);
    EXPECT_EQ(f.m_MarkedObjects.x[1], 30.0);
    EXPECT_EQ(f.m_MarkedObjects.y[1], 400.0);
}

TEST_F(ViewToolsTest, SecondPressOfADoubleClickIsNoClick)
{
    LoadFrame(100, 100);
    view->m_properties.m_nAperture = 0;
    view->m_bToolMarkStar = 1;
    const QPointF at(12, 14);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &press);
    QCoreApplication::sendEvent(view->viewport(), &release);
    QCoreApplication::sendEvent(view->viewport(), &twice);
    EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{12, 14}}));
}
