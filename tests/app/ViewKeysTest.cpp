// The keys of the image view: the sky position under the mouse against
// ERFA, the double-star keys' companions on synthetic doubles, and the
// arrows.
#include "MeasureFixture.h"

#include "TestData.h"
#include "app/MeasuringInputs.h"
#include "measure/DoubleStarSettings.h"
#include "platform/CRuntime.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using apptest::MeasureFixture;
using apptest::MoffatFits;
using apptest::Slurp;

// Checks what the view's keys do to the current frame and to the files in the fixture's folder.
// Some tests call the view's measuring functions directly with chosen coordinates or star values,
// and others send key events through Press, so that the scanner mode and window flags take part
// too. Results are read back from the frame's measured, marked and linked object lists. GoogleTest
// builds a new fixture for each test, but cases looped inside one test share the same view.
class KeysTest : public MeasureFixture {
protected:
    KeysTest() : MeasureFixture("keys") {}
    // Calls the handler directly, without the Qt event queue, so the effects are in place when
    // this returns. Letter keys can carry their typed text; the arrows are sent with none.
    void Press(int key, const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        view->OnKeyDown(&event);
    }
};

// Each line of the data file is one case: frame size, centre, six plate constants, the pixel
// position, then the expected right ascension and declination. The extraction order below has to
// match these columns.
TEST_F(KeysTest, KeyAWritesTheSkyPositionAsErfaComputesIt)
{
    std::ifstream in(testing_support::TestDataPath("measuretools/key-a.txt"));
    std::string line;
    int cases = 0;
    CImageFrame& f = Frame();
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int rows = 0, cols = 0;
        double x = 0, y = 0, ra = 0, dec = 0;
        FramePlateConstants& p = f.m_plate;
        s >> rows >> cols >> f.m_dCentreRa >> f.m_dCentreDec >> p.xi_x >> p.eta_x >> p.xi_y >> p.eta_y >> p.xi_0
            >> p.eta_0 >> x >> y >> ra >> dec;
        if (f.m_nRows != rows || f.m_nCols != cols) {
            ASSERT_TRUE(f.AllocatePixels(16, rows, cols));
        }
        f.m_bPlateSolved = 1;
        f.m_strPath = "/obs/eyum0001.fit";
        // Starts each case from an empty file: the key writes only into a file that exists, and
        // the size check below expects exactly one record.
        folder.Write("ercoor.txt", "");
        // The frame is reused between cases, so the new entry is found by the count taken just
        // before the call, not at index 0.
        const int measured = f.m_nMeasuredObjects;
        view->WriteCursorSkyPosition(x, y);
        ASSERT_EQ(f.m_nMeasuredObjects, measured + 1);
        EXPECT_EQ(f.m_MeasuredObjects.x[measured], x);
        EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[measured], -1);
        const std::string written = Slurp(folder.path / "ercoor.txt");
        // One record is 37 characters: a 6-character prefix, 14 for right ascension at offset 6, a
        // separator at 20, 14 for declination at 21, and the line end at 35. The assertion must
        // come first, because substr throws if its start lies past the end.
        ASSERT_EQ(written.size(), 4u + 2 + 14 + 1 + 14 + 2) << written;
        EXPECT_EQ(written.substr(0, 6), "eyum  ");
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
        EXPECT_NEAR(platform::CrtAtof(written.substr(6, 14)), ra, 1e-10) << line;
        EXPECT_NEAR(platform::CrtAtof(written.substr(21, 14)), dec, 1e-9) << line;
        ++cases;
    }
    // If the data file can't be opened the loop never runs, and without this count the test would
    // pass having checked nothing.
    EXPECT_GE(cases, 80);
}

TEST_F(KeysTest, KeyAWritesOnlyIntoAnExistingFileAndOnlyOverTheImage)
{
    CImageFrame& f = Frame();
    ASSERT_TRUE(f.AllocatePixels(16, 100, 100));
    f.m_bPlateSolved = 1;
    f.m_plate = {1, 0, 0, 1, -50, -50};
    f.m_dCentreRa = 5, f.m_dCentreDec = 20;
    // With no ercoor.txt the position still joins the measured list, but the file isn't created.
    view->WriteCursorSkyPosition(40, 40);
    EXPECT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_FALSE(apptest::fs::exists(folder.path / "ercoor.txt"));
    folder.Write("ercoor.txt", "kept\r\n");
    // On a frame 100 pixels wide, 100.5 lies past the right edge and -0.5 before the left one.
    // Neither call may add an object or touch the file.
    view->WriteCursorSkyPosition(100.5, 40);
    view->WriteCursorSkyPosition(-0.5, 40);
    EXPECT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_EQ(Slurp(folder.path / "ercoor.txt"), "kept\r\n");
}

TEST_F(KeysTest, DoubleStarKeysPlaceAndMeasureTheCompanions)
{
    const struct {
        const char* what;
        // With theta 0 and a separation of 10 px, true puts the companion of the star at (30, 30)
        // at (40, 30), and false at (30, 40).
        bool turned; // key W
        int components;
        double cx, cy; // the companion star
    } cases[] = {
        {"W: along x", true, 2, 40.0, 30.0},
        {"Q: along y", false, 2, 30.0, 40.0},
        {"one component: the star alone", false, 1, 55.0, 55.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFrame("dbl.fit", MoffatFits(64, 64, {{30.0, 30.0, 8000}, {c.cx, c.cy, 4000}}));
        measure::DoubleStarValues values;
        values.components = c.components;
        values.rho[0] = 4.1596380000000005; // 10 px at the fixed scale
        values.theta[0] = 0;
        CImageFrame& f = Frame();
        // The star mark the key's click makes.
        const int before = f.m_nMarkedObjects;
        f.AddMarkedObject(30, 30, 6);
        view->MeasureDoubleStar(values, before, c.turned);
        // Stops the test before entries that don't exist are read. The exact count also relies on
        // OpenFrame leaving an empty measured list for each case.
        ASSERT_EQ(f.m_nMeasuredObjects, c.components);
        EXPECT_NEAR(f.m_MeasuredObjects.x[0], 30.0, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[0], 30.0, 0.05);
        if (c.components == 2) {
            EXPECT_EQ(f.m_CompanionLinks.primary[0], 0);
            EXPECT_EQ(f.m_CompanionLinks.companion[0], 1);
            EXPECT_NEAR(f.m_MeasuredObjects.x[1], c.cx, 0.05);
            EXPECT_NEAR(f.m_MeasuredObjects.y[1], c.cy, 0.05);
        }
        // The click's mark is used up by the measurement, with or without a companion.
        EXPECT_EQ(f.m_nMarkedObjects, 0);
    }
}

TEST_F(KeysTest, DoubleStarKeysWithoutANewMarkDoNothing)
{
    OpenFrame("dbl.fit", MoffatFits(64, 64, {{30.0, 30.0, 8000}}));
    CImageFrame& f = Frame();
    f.AddMarkedObject(30, 30, 6); // an older mark, not the key's
    measure::DoubleStarValues values;
    values.components = 3;
    values.rho[0] = values.rho[1] = 4.159638;
    // Passing the current count means that no mark is newer, so even with three components
    // requested the old mark stays and nothing is measured or linked.
    view->MeasureDoubleStar(values, f.m_nMarkedObjects, false);
    EXPECT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_nCompanionLinks, 0);
    EXPECT_EQ(f.m_nMeasuredObjects, 0);
}

TEST_F(KeysTest, ScannerKeysNeedTheScannerModeAndArrowsTheInformationWindow)
{
    OpenFrame("dbl.fit", MoffatFits(64, 64, {{30.0, 30.0, 8000}}));
    // The point starts left of the image, so the first arrow step also shows how a negative x is
    // treated.
    view->m_ptMouse = QPoint(-3, 12);
    view->m_bScannerMode = 0;
    view->m_clickTools[2] = 0;
    Press(Qt::Key_T);
    EXPECT_EQ(Frame().m_nMeasuredObjects, 0);
    EXPECT_EQ(view->m_clickTools[2], 0);
    EXPECT_EQ(view->m_bRightClickZoom, 0);
    Press(Qt::Key_Up);
    EXPECT_EQ(view->m_ptMouse, QPoint(-3, 12));
    view->m_bInfoWindow = 1;
    const struct {
        int key;
        QPoint after;
    } steps[] = {{Qt::Key_Up, {0, 11}}, {Qt::Key_Down, {0, 12}}, {Qt::Key_Left, {-1, 12}}, {Qt::Key_Right, {0, 12}}};
    for (const auto& s : steps) {
        Press(s.key);
        EXPECT_EQ(view->m_ptMouse, s.after) << s.key;
    }
}

TEST_F(KeysTest, KeyTMeasuresAtTheMouseInScannerModeWithoutZooming)
{
    OpenFrame("star.fit", MoffatFits(64, 64, {{30.3, 25.6, 8000}}));
    view->m_bScannerMode = 1;
    view->m_bToolMarkTrail = 1; // the tool chosen before
    // About 2 px from the star at (30.3, 25.6), so the results below show that the measurement
    // centres on the star instead of taking the mouse point.
    view->m_ptMouse = QPoint(29, 24);
    const double zoom = view->m_dZoomX;
    Press(Qt::Key_T, "t");
    // The same key with the Russian layout on.
    Press(0x0415, QString::fromUtf8("е"));
    const CImageFrame& f = Frame();
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(f.m_MeasuredObjects.x[i], 30.3, 0.02);
        EXPECT_NEAR(f.m_MeasuredObjects.y[i], 25.6, 0.02);
    }
    EXPECT_EQ(view->m_dZoomX, zoom);
    // The key borrows the measuring action only: the earlier tool stays selected, and the
    // measuring tool isn't left switched on.
    EXPECT_EQ(view->m_bToolMarkTrail, 1);
    EXPECT_EQ(view->m_bToolMeasure, 0);
    EXPECT_EQ(view->m_bRightClickZoom, 0);
}

TEST_F(KeysTest, KeysQAndWPlaceCompanionsByTheStoredValues)
{
    // The dialog was never opened: the keys read dlgrhoth.bin, and on first
    // use store the defaults (the star alone).
    OpenFrame("dbl.fit", MoffatFits(64, 64, {{30.0, 30.0, 8000}, {40.0, 30.0, 4000}}));
    view->m_bScannerMode = 1;
    view->m_ptMouse = QPoint(29, 29);
    Press(Qt::Key_Q, "q");
    EXPECT_EQ(Frame().m_nMeasuredObjects, 1);
    measure::DoubleStarValues stored;
    // Set to a value that differs from the default, so the 1 expected below can only come from the
    // load.
    stored.components = 0;
    measure::LoadDoubleStarValues(stored);
    EXPECT_EQ(stored.components, 1);
    EXPECT_EQ(Slurp(folder.path / "dlgrhoth.bin").size(), 52u);

    const struct {
        int key;
        const char* text;
        double cx, cy; // the companion found
    } cases[] = {{Qt::Key_W, "w", 40.0, 30.0}, {Qt::Key_Q, "q", 30.0, 40.0}};
    // Scanner mode and the mouse point are not set again here; the values from the top of the test
    // have to survive OpenFrame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OpenFrame("dbl.fit", MoffatFits(64, 64, {{30.0, 30.0, 8000}, {c.cx, c.cy, 4000}}));
        measure::DoubleStarValues v;
        v.components = 2;
        v.rho[0] = 4.1596380000000005; // 10 px at the fixed scale
        v.theta[0] = 0;
        // The key press carries no star values, so they must be stored before it. This replaces
        // the single-component default saved by the first press.
        ASSERT_TRUE(measure::SaveDoubleStarValues(v));
        Press(c.key, c.text);
        const CImageFrame& f = Frame();
        ASSERT_EQ(f.m_nMeasuredObjects, 2);
        EXPECT_NEAR(f.m_MeasuredObjects.x[1], c.cx, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[1], c.cy, 0.05);
    }
}

} // namespace
