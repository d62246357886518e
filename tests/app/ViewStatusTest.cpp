// The status line and the information window: the texts of both panes for
// cursors over and off the image (sky positions with their signs, zeros and
// the RA of a field across the pole), the pane that keeps its text, and the
// information window opened, filled and closed.
#include "tests/app/ViewTestSupport.h"

#include "app/ImageInfoDialog.h"
#include "app/MainFrame.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/WindowMessages.h"

#include <QApplication>
#include <QLabel>

#include <cstdlib>

namespace {

class StatusTest : public viewtest::ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        ShowView(400, 300);
        // Stored 10 x + y; physical 100 + 2 × stored.
        frame = &MakeFrame(16, 40, 30, [](int x, int y) { return 10 * x + y; }, -5, 1000, 0, 1000);
        frame->m_dBZero = 100;
        frame->m_dBScale = 2;
        frame->m_nExposure = 1234;
        view->RenderClient(); // places the image
    }

    // The client point over image position (x, y) at zoom 1.
    QPoint Over(double x, double y) const
    {
        return QPoint(static_cast<int>(view->m_nImageLeft + x), static_cast<int>(view->m_nImageTop + y));
    }

    // A plate whose standard coordinates at pixel (10, 20) are (xi, eta)
    // arc seconds, one arc second per pixel, about the tangent point.
    void Solve(double ra, double dec, double xi, double eta)
    {
        frame->m_bPlateSolved = 1;
        frame->m_dCentreRa = ra;
        frame->m_dCentreDec = dec;
        frame->m_plate = FramePlateConstants{1, 0, 0, 1, xi - 10, eta - 20};
    }

    CImageFrame* frame = nullptr;
};

TEST_F(StatusTest, PaneTexts)
{
    const double tiny = 0.0002 / 3600; // keeps the cut seconds off a rounding edge
    struct Case {
        const char* what;
        bool solved;
        double ra, dec, xi, eta;
        std::string siteDark;
        bool exponentScan;
        std::string pane1;
    } cases[] = {
        {"unsolved", false, 0, 0, 0, 0, "", false, "x=0010.00 y=0020.00 I=00340"},
        {"unsolved with site dark", false, 0, 0, 0, 0, " dark", false, "x=0010.00 y=0020.00 I=00340 dark"},
        {"small negative declination", true, 5 + 3 / 60.0 + 2.5 / 3600 + tiny, -0.5 - tiny, 0, 0, "", false,
         "x=0010.00 y=0020.00 I=00340 ra=05 03 02.500 dec=-00 30 00.00"},
        {"negative right ascension", true, -0.25 + tiny, 5.25 + tiny, 0, 0, " dark", false,
         "x=0010.00 y=0020.00 I=00340 ra=23 45 00.000 dec=+05 15 00.00 dark"},
        {"two-digit fields", true, 12 + 9.8764 / 3600, -(12 + 6 / 60.0 + 7.891 / 3600), 0, 0, "", false,
         "x=0010.00 y=0020.00 I=00340 ra=12 00 09.876 dec=-12 06 07.89"},
        // 720.5" north of a tangent point 0.1° from the pole lies across it.
        {"across the pole", true, tiny, 89.9, 0, 720.5, "", false,
         "x=0010.00 y=0020.00 I=00340 ra=12 00 00.000 dec=+89 53 59.50"},
        {"exponent scan", false, 0, 0, 0, 0, "", true, "alpha=2.50x=0010.00 y=0020.00 I=00340"},
    };
    view->m_properties.m_dExponent = 2.5;
    for (const Case& c : cases) {
        frame->m_bPlateSolved = 0;
        if (c.solved)
            Solve(c.ra, c.dec, c.xi, c.eta);
        frame->m_strSiteDarkStatus = c.siteDark;
        view->m_bExponentScan = c.exponentScan;
        std::string pane0, pane1;
        view->StatusTexts(Over(10, 20), pane0, pane1);
        EXPECT_EQ(pane0, "Size=40/30 Exp=12.34 min=90 max=2100 Date= Time=") << c.what;
        EXPECT_EQ(pane1, c.pane1) << c.what;
    }

    // The date and time texts as the frame holds them; the image corner
    // itself is over the image.
    frame->m_strDate = "2024-01-02";
    frame->m_strTime = "03:04:05";
    frame->m_bPlateSolved = 0;
    view->m_bExponentScan = 0;
    frame->m_strSiteDarkStatus = " dark";
    std::string pane0, pane1;
    view->StatusTexts(Over(0, 0), pane0, pane1);
    EXPECT_EQ(pane0, "Size=40/30 Exp=12.34 min=90 max=2100 Date=2024-01-02 Time=03:04:05");
    EXPECT_EQ(pane1, "x=0000.00 y=0000.00 I=00100 dark");
    // Off the image: no second text.
    view->StatusTexts(Over(40, 5), pane0, pane1);
    EXPECT_EQ(pane1, "");
}

// Seconds just below a whole minute carry into the minutes, the hours (the
// RA into 0 h past 24 h) and the degrees at the printed millisecond (RA) and
// hundredth (Dec), and never print 60.
TEST_F(StatusTest, SkyPositionSecondsCarryAtThePrintedPrecision)
{
    struct Case {
        double ra, dec;
        const char* position;
    } cases[] = {
        {5 + 59 / 60.0 + 59.9996 / 3600, 10 + 29 / 60.0 + 59.997 / 3600, " ra=06 00 00.000 dec=+10 30 00.00"},
        {-0.0000001 / 3600, -(59 / 60.0 + 59.996 / 3600), " ra=00 00 00.000 dec=-01 00 00.00"},
        {12 + 59.9994 / 3600, -(12 + 6 / 60.0 + 59.9951 / 3600), " ra=12 00 59.999 dec=-12 07 00.00"},
    };
    for (const Case& c : cases) {
        Solve(c.ra, c.dec, 0, 0);
        std::string pane0, pane1;
        view->StatusTexts(Over(10, 20), pane0, pane1);
        EXPECT_EQ(pane1, std::string("x=0010.00 y=0020.00 I=00340") + c.position);
    }
}

TEST_F(StatusTest, SecondPaneKeepsTheLastPositionOverTheImage)
{
    platform::ui::CommandRouter router;
    platform::ui::MainWindow window(router);
    // The main frame starts with an invisible first pane.
    window.SetStatusPanes({{ID_INDICATOR_PANE, 0}, {0, 500}});
    EXPECT_TRUE(window.Pane(0)->isHidden());
    // Qt sends no move to where the pointer already is, and an earlier test
    // (or an earlier run of this one) may have left it at Over(3, 4).
    QTest::mouseMove(view->viewport(), Over(5, 6));
    view->SetStatusBar(&window);

    QTest::mouseMove(view->viewport(), Over(3, 4));
    EXPECT_EQ(view->m_ptMouse, Over(3, 4));
    EXPECT_EQ(window.PaneText(1), "x=0003.00 y=0004.00 I=00168");
    EXPECT_EQ(window.Pane(0)->minimumWidth(), 470);
    EXPECT_FALSE(window.Pane(0)->isHidden());
    EXPECT_EQ(window.Pane(1)->minimumWidth(), 900);
    view->OnMouseMove(Over(-3, 4));
    EXPECT_EQ(window.PaneText(1), "x=0003.00 y=0004.00 I=00168");
    EXPECT_EQ(window.PaneText(0), "Size=40/30 Exp=12.34 min=90 max=2100 Date= Time=");

    // Without a frame the first pane is emptied, the second left alone.
    frame->m_bLoaded = 0;
    view->RenderClient();
    EXPECT_EQ(window.PaneText(0), "");
    EXPECT_EQ(window.PaneText(1), "x=0003.00 y=0004.00 I=00168");
    view->SetStatusBar(nullptr);
}

TEST_F(StatusTest, PanesAreAsWideAsTheirTexts)
{
    platform::ui::CommandRouter router;
    platform::ui::MainWindow window(router);
    window.SetStatusPanes({{ID_INDICATOR_PANE, 0}, {0, 500}});
    window.resize(1600, 300);
    window.show();
    frame->m_strDate = "2024-03-05";
    frame->m_strTime = "03:35:22";
    frame->m_nExposure = 1234567;
    view->SetStatusBar(&window);
    view->OnMouseMove(Over(3, 4));
    QApplication::processEvents();
    for (int pane : {0, 1}) {
        const QLabel* label = window.Pane(pane);
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->width(), needed) << "pane " << pane << " cuts \"" << label->text().toStdString() << "\"";
    }
    EXPECT_NE(window.PaneText(0).find("Time=03:35:22"), std::string::npos);
    if (const char* out = std::getenv("ORVELA_STATUS_PNG"))
        window.grab().save(QString::fromUtf8(out));
    view->SetStatusBar(nullptr);
}

TEST_F(StatusTest, InformationWindow)
{
    platform::ui::CommandRouter router;
    router.SetChain({&view->Commands()});
    view->m_clickTools[3] = 1;
    view->m_properties.m_nAperture = 5;
    frame->AddMarkedObject(12, 22, 3);

    router.Execute(ID_INFORMATION);
    ASSERT_NE(view->InfoDialog(), nullptr);
    EXPECT_EQ(view->m_bInfoWindow, 1);
    EXPECT_EQ(view->m_clickTools[3], 0);
    EXPECT_TRUE(router.Query(ID_INFORMATION).checked);
    CImageInfoDialog& dialog = *view->InfoDialog();
    dialog.resize(560, 190);
    auto texts = [&dialog] {
        std::string all;
        for (int id : CImageInfoDialog::kEdits)
            all += dialog.GetDlgItemText(id) + "|";
        return all;
    };

    view->UpdateInfoWindow(10.5, 20.5);
    EXPECT_EQ(texts(), "Pixel x=   10 y=   20 z=      340|Star N     1 x=   12 y=   22||||");
    dialogtest::SavePng(dialog, "view-information-window");
    // Row 0 is outside for the window (the status line shows it); nothing
    // lies near.
    view->UpdateInfoWindow(5, 0);
    EXPECT_EQ(texts(), "Pixel |||||");

    // The close box: the view is told, then drops the window.
    dialog.close();
    EXPECT_GE(platform::ui::DrainPostedMessages(), 1);
    EXPECT_EQ(view->m_bInfoWindow, 0);
    EXPECT_EQ(view->InfoDialog(), nullptr);

    // The command toggles it.
    router.Execute(ID_INFORMATION);
    EXPECT_NE(view->InfoDialog(), nullptr);
    router.Execute(ID_INFORMATION);
    EXPECT_EQ(view->InfoDialog(), nullptr);
    EXPECT_FALSE(router.Query(ID_INFORMATION).checked);
}

} // namespace
