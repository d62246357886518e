// Command 32916 on the view: the list marked on the current frame and its
// partial-frame file holding exactly this run's marks; a missing list and a
// frame without reference stars change nothing.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// Runs the plate-scan command against a synthetic frame and compares the marks and files it
// leaves. SetUp builds the frame with measured stars and one old mark; each test then writes
// konf.txt, installs a scripted prompter and sends the command through the router. The success
// case reads the saved marks back into a second frame, while the refusal case relies on SetUp's
// counts staying as they were.
class ViewPlateStarList : public ViewFixture {
protected:
    ViewPlateStarList() : ViewFixture("platelist") {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        router.SetChain({&view->Commands()});
        CImageFrame& f = *doc.m_pCurrentFrame;
        ASSERT_TRUE(f.AllocatePixels(17, 120, 160));
        f.m_dMaxValue = 65535;
        // The remainder gives a repeatable ripple of 300 to 308 instead of a flat background.
        for (int r = 0; r < 120; ++r)
            for (int c = 0; c < 160; ++c)
                f.SetPixel(r, c, 300 + (r * 7 + c * 13) % 9);
        f.m_bLoaded = 1;
        f.m_strPath = folder.Folder() + "plate.fit";
        // Reference stars at list (0, 0), (100, 0), (0, 80), one pattern
        // object 6 px right of the third.
        for (const auto& p : {std::pair{20.0, 20.0}, std::pair{120.0, 20.0}, std::pair{20.0, 100.0},
                              std::pair{26.0, 100.0}})
            f.AddMeasuredObject(p.first, p.second, 1, 1, 1, 1, 1, 1, -1, 0, 0);
        // This earlier mark tells the outcomes apart: a successful run must drop it, a refused one
        // must keep it.
        f.AddMarkedObject(3, 3, 2);
    }
    CImageFrame& Frame() { return *doc.m_pCurrentFrame; }
    platform::ui::CommandRouter router;
};

TEST_F(ViewPlateStarList, MarksTheListAndSavesThePartialFrame)
{
    folder.Write("konf.txt", "0 0 0 0\r\n1 0 100 0\r\n2 0 0 80\r\n3 0 50 40\r\n4 0 60 30\r\n");
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_PLATE_SCAN_BATCH));
    EXPECT_TRUE(script.Done()) << script.Report();
    // Two listed positions times two pattern objects give four marks; a fifth would be the old one
    // from SetUp.
    ASSERT_EQ(Frame().m_nMarkedObjects, 4);
    // List x 50 plus the first star's 20 gives 70, and half of 0.05 adds 0.025.
    EXPECT_NEAR(Frame().m_MarkedObjects.x[0], 70.025, 1e-9) << "0.05 px beyond star 2 weighs half here";
    EXPECT_NEAR(Frame().m_MarkedObjects.y[0], 60, 0.06);
    EXPECT_NEAR(Frame().m_MarkedObjects.x[1], 76.025, 1e-9) << "the pattern object's offset";
    EXPECT_EQ(fs::file_size(folder.path / "6cn.dat"), 60u);
    CImageFrame saved;
    ASSERT_EQ(saved.ReadPartialFrame(folder.Folder() + "plate.mfk"), 0);
    EXPECT_EQ(saved.m_nMarkedObjects, 4) << "this run's marks only";
}

TEST_F(ViewPlateStarList, RefusalsChangeNothing)
{
    {
        // The inner block removes this prompter before the second is installed. No konf.txt exists
        // yet.
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "konf.txt");
        platform::ScopedPrompter use(script);
        ASSERT_TRUE(router.Execute(ID_PLATE_SCAN_BATCH));
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    // The first three records, (0, 0), (1, 1) and (2, 2), are collinear, so they cannot fix a
    // plane mapping.
    folder.Write("konf.txt", "0 0 0 0\r\n1 0 1 1\r\n2 0 2 2\r\n3 0 5 9\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "one line");
    platform::ScopedPrompter use(script);
    // A refusal still counts as a handled command, so Execute returns true.
    ASSERT_TRUE(router.Execute(ID_PLATE_SCAN_BATCH));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Frame().m_nMarkedObjects, 1);
    EXPECT_EQ(Frame().m_nMeasuredObjects, 4);
    EXPECT_FALSE(fs::exists(folder.path / "6cn.dat"));
    EXPECT_FALSE(fs::exists(folder.path / "plate.mfk"));
}

} // namespace
