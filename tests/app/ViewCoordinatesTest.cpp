// The coordinates command and the rerun after the residuals window: the
// view solves its current frame with its own settings.
#include "astro/AstroConstants.h"
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/SolveSettings.h"
#include "tests/app/ViewTestFolder.h"
#include "tests/TestFiles.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the coordinate commands on a synthetic frame with a known answer: star and object positions
// come from one tangent-plane projection, so the solver should return the object's sky position to
// rounding. SetUp joins a view to the document and routes commands to it; FillFrame then puts the
// frame into the state in which the commands are enabled. Tests queue the expected messages before
// running a command, then read results from the document's frame, the view's plate solver and the
// files in the test folder.
class CoordinatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("coordinates");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        UseFirstOrderSolution(view->m_properties);
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        view.reset();
        fs::remove_all(folder);
    }

    // Eight stars and one object on a 2"/px plate about RA 6 h, Dec +40.
    void FillFrame()
    {
        CImageFrame& f = *doc.m_pCurrentFrame;
        f.m_nCols = 400;
        f.m_nRows = 300;
        f.m_bSynthetic = 1;
        f.m_bLoaded = 1; // the command is enabled on a loaded frame only
        CatalogStarColumns columns;
        // The first eight pairs become catalogue stars and the last, (160, 220), the object to be
        // solved.
        const double pixels[9][2] = {{20, 30},  {380, 20},  {200, 150}, {50, 280}, {390, 290},
                                     {120, 90}, {300, 200}, {250, 60},  {160, 220}};
        for (int i = 0; i < 9; ++i) {
            const double x = pixels[i][0], y = pixels[i][1];
            double ra, dec;
            // Pixel (200, 150) is the plate centre. RA grows towards smaller x, hence the minus:
            // the star at (20, 30) lies +360" in RA and -240" in Dec from the centre.
            astro::TangentPlaneToSky(90 * astro::Rad, 40 * astro::Rad, -2.0 * (x - 200) / astro::Arcs206265,
                                     2.0 * (y - 150) / astro::Arcs206265, ra, dec);
            // The size is read before this star is pushed, so it is the row the star is about to
            // get, 0 to 7. The ninth point gets -1, has no catalogue row, and its true position is
            // kept for the tests to compare.
            const int row = i < 8 ? static_cast<int>(columns.Ra.size()) : -1;
            f.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, row, 1000.0, 100.0);
            if (row < 0) {
                object = {ra / astro::Rad / 15.0, dec / astro::Rad};
                continue;
            }
            columns.Ra.push_back(ra / astro::Rad / 15.0);
            columns.Dec.push_back(dec / astro::Rad);
            // Keeps these columns as long as Ra and Dec. Zero proper motion also makes the
            // catalogue positions the same at any date.
            for (auto* c : {&columns.PmRa, &columns.PmDec, &columns.Mag1, &columns.Mag2, &columns.ErrRa,
                            &columns.ErrDec, &columns.ErrPmRa, &columns.ErrPmDec})
                c->push_back(0.0);
        }
        f.StoreCatalogStarColumns(std::move(columns));
    }

    fs::path folder;
    // Declared before the view, which is built on it, so it is destroyed after the view.
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
    // The object's true place as RA in hours and Dec in degrees, the units of the solved columns.
    std::array<double, 2> object{};
};

TEST_F(CoordinatesTest, CommandSolvesTheCurrentFrame)
{
    FillFrame();
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд N=8");
    {
        platform::ScopedPrompter use(script);
        EXPECT_TRUE(router.Execute(32810));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    const CImageFrame& f = *doc.m_pCurrentFrame;
    ASSERT_EQ(f.m_nSolvedObjects, 1);
    EXPECT_NEAR(f.m_SolvedObjects.ra[0], object[0], 1e-9);
    EXPECT_NEAR(f.m_SolvedObjects.dec[0], object[1], 1e-8);
    EXPECT_EQ(f.m_nReferenceStars, 8);
    EXPECT_TRUE(fs::exists(folder / "MpcReport.txt"));
}

// Command 32811: the local solution, with the view's least selection.
TEST_F(CoordinatesTest, LocalCommandSolvesTheCurrentFrame)
{
    FillFrame();
    // Sets the selection limits here, so the test does not rest on the defaults; 5 is also the
    // lower bound checked below.
    view->m_properties.m_nLocalMinStars = 5;
    view->m_properties.m_dLocalMaxEmptySector = 180.0;
    platform::ScriptedPrompter script;
    // The count is left open because the local selection may use fewer than the eight stars.
    script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд N=");
    {
        platform::ScopedPrompter use(script);
        EXPECT_TRUE(router.Query(32811).enabled);
        EXPECT_TRUE(router.Execute(32811));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    const CImageFrame& f = *doc.m_pCurrentFrame;
    ASSERT_EQ(f.m_nSolvedObjects, 1);
    EXPECT_NEAR(f.m_SolvedObjects.ra[0], object[0], 1e-9);
    EXPECT_NEAR(f.m_SolvedObjects.dec[0], object[1], 1e-8);
    EXPECT_GE(f.m_nReferenceStars, 5);
    EXPECT_EQ(f.m_nReferenceStars, view->m_plateSolver.m_PlateSolution.ReferenceCount);
    EXPECT_NE(testing_support::Slurp(folder / "orvela.log").find("local solution"), std::string::npos);
}

TEST_F(CoordinatesTest, EmptyFrameGetsTheNotEnoughStarsMessage)
{
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "Not enough reference stars");
    {
        platform::ScopedPrompter use(script);
        // The menu keeps the command disabled here; the handler itself
        // still answers.
        EXPECT_FALSE(router.Query(32810).enabled);
        view->OnCoordinates();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(fs::exists(folder / "orvela.log"));
}

// Closing the residuals window reruns the solution with the user's flags.
TEST_F(CoordinatesTest, ResidualsClosedRerunsWithTheUsersFlags)
{
    FillFrame();
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "N=8").AnswerMessage(platform::MessageAnswer::Ok, "N=7");
    platform::ScopedPrompter use(script);
    view->OnCoordinates();
    // Drops one of the eight stars, as a user would in the window, so the second message must say
    // 7.
    view->m_plateSolver.m_PlateSolution.ReferenceUsed[3] = 0;
    platform::ui::SendMessage(view.get(), WM_RESIDUALS_CLOSED);
    EXPECT_TRUE(script.Done()) << script.Report();
    // The rerun must leave the cleared flag alone; setting it again would bring back all eight
    // stars.
    EXPECT_EQ(view->m_plateSolver.m_PlateSolution.ReferenceUsed[3], 0);
    EXPECT_EQ(doc.m_pCurrentFrame->m_nReferenceStars, 7);
}

} // namespace
