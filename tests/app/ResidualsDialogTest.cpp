// The residuals window on the view: the command and its rules, OK and
// Cancel through the posted messages, a solution that runs while the window
// is shown, scrolling, and a grab of a small solution.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/SavedImage.h"
#include "tests/app/SolveSettings.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ResidualsDialog.h"
#include "app/ViewCommands.h"
#include "astro/AstroConstants.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using platform::MessageAnswer;

namespace {

constexpr unsigned kResiduals = ID_RESIDUALS, kCoordinates = ID_COORDINATES, kProperties = ID_PROPERTIES,
                   kClear = ID_CLEAR;

class ResidualsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("residuals");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        UseFirstOrderSolution(view->m_properties);
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        view.reset();
        platform::ui::DrainPostedMessages();
        fs::remove_all(folder);
    }

    // stars identified stars on a grid of a 2"/px plate about RA 6 h,
    // Dec +40, magnitudes 10, 10.1, ..., and one unidentified object.
    void SolveStars(int stars)
    {
        CImageFrame& f = *doc.m_pCurrentFrame;
        f.m_nCols = 400;
        f.m_nRows = 300;
        f.m_bSynthetic = 1;
        f.m_bLoaded = 1;
        CatalogStarColumns columns;
        for (int i = 0; i <= stars; ++i) {
            const double x = 15 + (i * 37) % 370, y = 12 + (i * 53) % 275;
            double ra, dec;
            astro::TangentPlaneToSky(90 * astro::Rad, 40 * astro::Rad, -2.0 * (x - 200) / astro::Arcs206265,
                                     2.0 * (y - 150) / astro::Arcs206265, ra, dec);
            const int row = i < stars ? static_cast<int>(columns.Ra.size()) : -1;
            f.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, row, 1000.0, 100.0);
            if (row < 0)
                continue;
            // A small error of its own per star, so that the residuals differ.
            columns.Ra.push_back(ra / astro::Rad / 15.0 + 1e-6 * ((i * 7) % 5 - 2));
            columns.Dec.push_back(dec / astro::Rad + 1e-5 * ((i * 3) % 4 - 1.5));
            columns.Mag1.push_back(10 + 0.1 * i);
            for (auto* c : {&columns.PmRa, &columns.PmDec, &columns.Mag2, &columns.ErrRa, &columns.ErrDec,
                            &columns.ErrPmRa, &columns.ErrPmDec})
                c->push_back(0.0);
        }
        f.StoreCatalogStarColumns(std::move(columns));
        platform::ScriptedPrompter script;
        script.AnswerMessage(MessageAnswer::Ok, "N=");
        platform::ScopedPrompter use(script);
        view->OnCoordinates();
        ASSERT_TRUE(script.Done()) << script.Report();
        ASSERT_EQ(Solution().ResidualRowCount, stars);
    }

    reduction::PlateSolution& Solution() { return view->m_plateSolver.m_PlateSolution; }
    CResidualsDialog& Window() { return *view->m_pResidualsDialog; }
    QImage Grab() { return Window().grab().toImage(); }
    QPushButton* Button(int id) { return Window().Item<QPushButton>(id); }

    // Whether the check box of the row at place i shows red.
    bool RedInBox(const QImage& image, int i)
    {
        const int h = Window().RowHeight();
        const int top = residuals::RowTop(h, i);
        for (int y = top; y < top + h; ++y)
            for (int x = 25 - h; x < 25; ++x)
                if (image.pixel(x, y) == qRgb(255, 0, 0))
                    return true;
        return false;
    }

    fs::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
};

TEST_F(ResidualsWindowTest, CommandOpensOnceAndTheRulesFollowTheWindow)
{
    EXPECT_FALSE(router.Query(kResiduals).enabled);
    SolveStars(8);
    EXPECT_TRUE(router.Query(kResiduals).enabled);
    EXPECT_TRUE(router.Query(kProperties).enabled);
    EXPECT_TRUE(router.Query(kClear).enabled);
    EXPECT_TRUE(router.Execute(kResiduals));
    ASSERT_TRUE(Window().IsShown());
    EXPECT_TRUE(view->ResidualsWindowShown());
    EXPECT_FALSE(router.Query(kProperties).enabled);
    EXPECT_FALSE(router.Query(kClear).enabled);
    EXPECT_FALSE(router.Query(kCoordinates).enabled);
    // A second command while shown keeps the window, its order and its sort.
    Window().OnLButtonDown(25 + 43 * 8, 5);
    const std::vector<int> order = Window().RowOrder();
    EXPECT_TRUE(router.Execute(kResiduals));
    EXPECT_EQ(Window().RowOrder(), order);
}

TEST_F(ResidualsWindowTest, OkRerunsWithTheUsersFlagsAndCancelKeepsThemWithoutRerun)
{
    SolveStars(8);
    // A star outside the last local selection is off once the window opens.
    Solution().ReferenceInSelection[5] = 0;
    view->OnResiduals();
    Grab();
    EXPECT_EQ(Solution().ReferenceUsed[5], 0);
    // Switch off the star of the top row with a click on it.
    const int h = Window().RowHeight();
    ASSERT_GT(h, 0);
    const int top = residuals::RowTop(h, 0);
    const int object = Solution().RowObjectIndex[static_cast<std::size_t>(Window().RowOrder()[0])];
    Window().OnLButtonDown(100, top + 1);
    EXPECT_EQ(Solution().ReferenceUsed[static_cast<std::size_t>(object)], 0);

    // Cancel: the window closes, nothing is solved, the clicks stay.
    Button(2)->click();
    {
        platform::ScriptedPrompter none;
        platform::ScopedPrompter use(none);
        EXPECT_EQ(platform::ui::DrainPostedMessages(), 1);
        EXPECT_TRUE(none.Done()) << none.Report();
    }
    EXPECT_FALSE(Window().IsShown());
    EXPECT_EQ(Solution().ReferenceUsed[static_cast<std::size_t>(object)], 0);
    EXPECT_EQ(Solution().ReferenceCount, 8);

    // OK: the window closes and the global solution runs again without the
    // two stars.
    view->OnResiduals();
    Button(1)->click();
    platform::ScriptedPrompter script;
    script.AnswerMessage(MessageAnswer::Ok, "N=6");
    {
        platform::ScopedPrompter use(script);
        EXPECT_EQ(platform::ui::DrainPostedMessages(), 1);
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(Window().IsShown());
    EXPECT_EQ(Solution().ReferenceCount, 6);
    EXPECT_EQ(doc.m_pCurrentFrame->m_nReferenceStars, 6);
}

// A solution replaces the residual table under the window: the window closes
// instead of indexing the new arrays with its old row order.
TEST_F(ResidualsWindowTest, ASolutionWhileShownClosesTheWindow)
{
    SolveStars(8);
    view->OnResiduals();
    Grab();
    ASSERT_TRUE(Window().IsShown());
    doc.m_pCurrentFrame->m_nMeasuredObjects = 7; // fewer rows: the old order would run past them
    platform::ScriptedPrompter script;
    script.AnswerMessage(MessageAnswer::Ok, "N=");
    {
        platform::ScopedPrompter use(script);
        view->OnCoordinates();
    }
    EXPECT_FALSE(Window().IsShown());
    EXPECT_FALSE(Window().HasWindow());
    EXPECT_LT(Solution().ResidualRowCount, 8);
    // Opened again it shows the new table.
    view->OnResiduals();
    EXPECT_EQ(Window().RowOrder().size(), static_cast<std::size_t>(Solution().FlagCount));
    Grab();
}

TEST_F(ResidualsWindowTest, LongTableScrollsOneRowPerPage)
{
    SolveStars(40);
    view->OnResiduals();
    Grab();
    QScrollBar* bar = Window().ScrollBar();
    ASSERT_NE(bar, nullptr);
    const int h = Window().RowHeight();
    const int drawn = residuals::DrawnRows(h, bar->height(), 40);
    ASSERT_LT(drawn, 40);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximum(), 40 - drawn);
    Window().OnVScroll(platform::ui::TB_PAGEDOWN, 0);
    EXPECT_EQ(Window().ScrollPosition(), 1);
    Window().OnVScroll(platform::ui::TB_THUMBTRACK, 100);
    EXPECT_EQ(Window().ScrollPosition(), 40 - drawn);
    // The last row of the order is at the bottom place now; a click there
    // switches its star.
    const int last = Window().RowOrder()[39];
    const int object = Solution().RowObjectIndex[static_cast<std::size_t>(last)];
    Window().OnLButtonDown(100, residuals::RowTop(h, drawn - 1) + 1);
    EXPECT_EQ(Solution().ReferenceUsed[static_cast<std::size_t>(object)], 0);
    Window().OnVScroll(platform::ui::TB_PAGEUP, 0);
    EXPECT_EQ(Window().ScrollPosition(), 40 - drawn - 1);
    SaveImagePng(Grab(), "residuals_scrolled");
}

TEST_F(ResidualsWindowTest, GrabShowsSummaryChecksAndAWhiteBarPlace)
{
    SolveStars(8);
    view->OnResiduals();
    QImage image = Grab();
    const int h = Window().RowHeight(), w = Window().CharWidth();
    ASSERT_GT(h, 0);
    ASSERT_GT(w, 0);
    QScrollBar* bar = Window().ScrollBar();
    EXPECT_TRUE(bar->isHidden());
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(RedInBox(image, i)) << "row " << i;
    // Switch off the third row: its mark goes, the others stay.
    Window().OnLButtonDown(100, residuals::RowTop(h, 2) + 1);
    image = Grab();
    SaveImagePng(image, "residuals_small");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(RedInBox(image, i), i != 2) << "row " << i;
    // The hidden bar's place is white.
    const residuals::Geometry g = residuals::TableGeometry(h, bar->height());
    for (int y = g.top; y < g.bottom; y += 7)
        EXPECT_EQ(image.pixel(g.Right() + 2, y), qRgb(255, 255, 255)) << y;
    // Each summary line of this polynomial solution has black text at its
    // place; lines 6 and 7 are empty. Looked at right of the table's last
    // cell, which the stand-in font's wider digits push under the summary.
    const int right = std::max(g.left + 460, 25 + 50 * w);
    for (int k = 0; k < 17; ++k) {
        const int y0 = static_cast<int>(g.top + 1.3 * h * k);
        int black = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = right; x < image.width(); ++x)
                black += qGray(image.pixel(x, y)) < 64;
        EXPECT_EQ(black > 0, k != 6 && k != 7) << "summary line " << k;
    }
    // The sort column titles are blue.
    int blue = 0;
    for (int y = 0; y < static_cast<int>(1.3 * h); ++y)
        for (int x = 25 + 42 * w; x < 25 + 45 * w; ++x)
            blue += image.pixel(x, y) == qRgb(64, 64, 255);
    EXPECT_GT(blue, 0);
}

} // namespace
