// Command 32894, shift-and-add, run through the command router as the menu
// runs it, with the motion dialog typed into and an identification that
// sets known plate constants: the reference chosen by the mean time, the
// pass over every slot, the catalogue question, frames left out, the
// catalogue wait; and the motion dialog itself.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ShiftAddDialog.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "ops/ShiftAndAdd.h"
#include "platform/ui/CommandTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace apptest;

namespace {

// A 32 × 24 frame of level 100 with one bright pixel 1000 at (column, 12),
// exposed at 20:mm on one night.
std::string Frame(int column, const char* time)
{
    return FitsImage(32, 24, std::string("2024-03-05T") + time,
                     [column](int r, int c) { return r == 12 && c == column ? 1000 : 100; });
}

class ShiftAndAddCommandTest : public ViewFixture {
protected:
    ShiftAndAddCommandTest() : ViewFixture("shiftadd") {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        router.SetChain({&view->Commands(), &doc.Commands()});
        // The object moves one pixel east (+x, the plate below) per 20 minutes.
        folder.Write("A.fit", Frame(10, "20:00:00"));
        folder.Write("B.fit", Frame(11, "20:20:00"));
        folder.Write("C.fit", Frame(12, "20:40:00"));
        view->SetIdentification([this] {
            CImageFrame& f = *doc.m_pCurrentFrame;
            const std::string name = std::filesystem::path(f.m_strPath).filename().string();
            visited.push_back(name);
            asked.push_back(view->m_identifying.askCatalog);
            quiet.push_back(view->m_identifying.quiet);
            if (waitOn == name)
                view->m_bWaitCatalog = 1;
            if (unidentified.count(name))
                return;
            // 1″ per pixel, xi towards +x, eta towards +y, tangent point at
            // pixel (16, 12) on the equator.
            f.m_plate = FramePlateConstants{1, 0, 0, 1, -16, -12};
            f.m_inversePlate = InversePlateConstants{1, 0, 0, 1, 16, 12};
            f.m_dCentreRa = 5;
            f.m_dCentreDec = 0;
            f.m_bPlateSolved = 1;
            view->m_identifying.lastIdentified = 1;
        });
    }
    void TearDown() override
    {
        view->m_bWaitCatalog = 0;
        ViewFixture::TearDown();
    }

    void Load(const std::string& name)
    {
        if (doc.m_pCurrentFrame->IsLoaded())
            doc.AddFrameSlot();
        ASSERT_EQ(view->OpenImageFile(folder.Folder() + name), 0) << name;
    }

    // Runs the command with the dialog given rate and angle, the check boxes
    // set as asked.
    bool RunWith(const std::string& rate, const std::string& angle, bool askEachFrame, bool autoReference)
    {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<CShiftAddDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogtest::Type(*dialog, 1004, rate);
            dialogtest::Type(*dialog, 1005, angle);
            dialogtest::Control<QCheckBox>(*dialog, 1003)->setChecked(askEachFrame);
            dialogtest::Control<QCheckBox>(*dialog, 1008)->setChecked(autoReference);
            dialogtest::Click(*dialog, platform::ui::IDOK);
        });
        return router.Execute(ID_ADD_WITH_SHIFT);
    }

    double At(int slot, int row, int col) const { return doc.Slot(slot)->GetPixel(row, col); }

    platform::ui::CommandRouter router;
    dialogtest::RecordingPrompter prompter;
    std::vector<std::string> visited;
    std::vector<int> asked;
    std::vector<int> quiet;
    std::set<std::string> unidentified;
    std::string waitOn;
};

TEST_F(ShiftAndAddCommandTest, StacksAlongTheMotionOntoTheMeanTimeFrame)
{
    Load("A.fit");
    EXPECT_FALSE(router.Query(ID_ADD_WITH_SHIFT).enabled);
    Load("B.fit");
    Load("C.fit");
    EXPECT_TRUE(router.Query(ID_ADD_WITH_SHIFT).enabled);
    ASSERT_EQ(At(1, 12, 11), 1000);
    ASSERT_TRUE(RunWith("0.05", "90", false, true));

    // The reference is B, nearest the mean time; the pass goes round from it.
    EXPECT_EQ(visited, (std::vector<std::string>{"B.fit", "C.fit", "A.fit"}));
    EXPECT_EQ(doc.m_nCurrent, 1);
    // The catalogue is asked for on the first frame only; quietly throughout.
    EXPECT_EQ(asked, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(quiet, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
    EXPECT_EQ(view->m_identifying.quiet, 1);

    // The object of the three frames lands on its place in B; the sky adds.
    const CImageFrame& sum = *doc.Slot(1);
    EXPECT_EQ(sum.m_nBitpix, -32);
    EXPECT_EQ(At(1, 12, 11), 3000);
    EXPECT_EQ(At(1, 12, 10), 300);
    EXPECT_EQ(At(1, 5, 5), 300);
    EXPECT_EQ(sum.m_strPath, folder.Folder() + "BSum.fit");
    EXPECT_EQ(doc.GetTitle(), sum.m_strPath);
    // The others are unchanged; the tables hold B's marker and A's shift.
    EXPECT_EQ(doc.Slot(0)->m_nBitpix, 16);
    ASSERT_EQ(doc.m_forwardTransform.size(), 6u);
    EXPECT_GE(doc.m_forwardTransform[ops::kXx][1], ops::kNoFrameTransform);
    EXPECT_NEAR(doc.m_forwardTransform[ops::kX0][0], -1, 1e-6);
    EXPECT_NEAR(doc.m_inverseTransform[ops::kX0][2], -1, 1e-6);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Slurp(folder.path / ops::kShiftMotionName), ops::EncodeShiftMotion(0.05, 90));
}

// Two slots of one path no longer end the pass: it goes by slot. A frame
// whose field was not identified is left out and named; the catalogue is
// asked for on every frame when the box is set.
TEST_F(ShiftAndAddCommandTest, PassVisitsEverySlotAndLeavesOutUnidentifiedFrames)
{
    Load("A.fit");
    Load("B.fit");
    Load("C.fit");
    Load("B.fit");
    unidentified = {"C.fit"};
    ASSERT_TRUE(RunWith("0.05", "90", true, true));
    EXPECT_EQ(visited, (std::vector<std::string>{"B.fit", "C.fit", "B.fit", "A.fit"}));
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(doc.m_nCurrent, 1);
    // B, A and the second B (no time between, so no shift); C left out.
    EXPECT_EQ(At(1, 12, 11), 3000);
    EXPECT_EQ(At(1, 5, 5), 300);
    EXPECT_GE(doc.m_forwardTransform[ops::kXx][2], ops::kNoFrameTransform);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("left out"), std::string::npos) << prompter.messages[0].text;
    EXPECT_NE(prompter.messages[0].text.find(folder.Folder() + "C.fit"), std::string::npos);
}

TEST_F(ShiftAndAddCommandTest, UnidentifiedReferenceAddsNothing)
{
    Load("A.fit");
    Load("B.fit");
    unidentified = {"B.fit"};
    ASSERT_TRUE(RunWith("0.05", "90", false, false));
    EXPECT_EQ(visited, (std::vector<std::string>{"B.fit", "A.fit"}));
    EXPECT_EQ(doc.Slot(1)->m_nBitpix, 16);
    EXPECT_EQ(doc.Slot(1)->m_strPath, folder.Folder() + "B.fit");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("reference"), std::string::npos);
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
}

// An outside catalogue program started by the identification (or already
// running) stops the command: nothing added, the question set back.
TEST_F(ShiftAndAddCommandTest, CatalogueWaitStopsTheCommand)
{
    Load("A.fit");
    Load("B.fit");
    waitOn = "B.fit";
    ASSERT_TRUE(RunWith("0.05", "90", false, false));
    EXPECT_EQ(visited, (std::vector<std::string>{"B.fit"}));
    EXPECT_EQ(doc.Slot(1)->m_nBitpix, 16);
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("catalogue program"), std::string::npos);

    // Still waiting: the dialog is not even shown.
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<CShiftAddDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialogtest::Click(*dialog, platform::ui::IDCANCEL);
        }
    });
    ASSERT_TRUE(router.Execute(ID_ADD_WITH_SHIFT));
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_EQ(prompter.messages.size(), 2u);
}

class ShiftAddDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        SetAllFolders(folder.Folder());
    }
    TempFolder folder{"shiftadd-dialog"};
    dialogtest::RecordingPrompter prompter;
};

TEST_F(ShiftAddDialogTest, StartsFromTheLastMotionAndCouplesThePairs)
{
    struct Seen {
        std::string rate, angle, dx, dy;
        bool ask = false, autoRef = false;
    };
    auto texts = [](const CShiftAddDialog& d) {
        Seen s{dialogtest::Text(d, 1004), dialogtest::Text(d, 1005), dialogtest::Text(d, 1006),
               dialogtest::Text(d, 1007)};
        s.ask = dialogtest::Control<QCheckBox>(d, 1003)->isChecked();
        s.autoRef = dialogtest::Control<QCheckBox>(d, 1008)->isChecked();
        return s;
    };
    {
        // Without the file: "0" everywhere, both boxes set; Cancel writes nothing.
        CShiftAddDialog dialog;
        Seen seen;
        EXPECT_EQ(dialogtest::RunModal(dialog, [&] {
                      seen = texts(dialog);
                      dialogtest::Click(dialog, platform::ui::IDCANCEL);
                  }),
                  platform::ui::IDCANCEL);
        EXPECT_EQ(seen.rate, "0");
        EXPECT_EQ(seen.angle, "0");
        EXPECT_EQ(seen.dx, "0");
        EXPECT_EQ(seen.dy, "0");
        EXPECT_TRUE(seen.ask);
        EXPECT_TRUE(seen.autoRef);
        EXPECT_FALSE(std::filesystem::exists(folder.path / ops::kShiftMotionName));
    }
    folder.Write(ops::kShiftMotionName, ops::EncodeShiftMotion(1.25, 180));
    CShiftAddDialog dialog;
    Seen first, components, zero, motion;
    const int result = dialogtest::RunModal(dialog, [&] {
        first = texts(dialog);
        dialogtest::SavePng(dialog, "shift-add-dialog");
        dialogtest::Type(dialog, 1006, "3");
        dialogtest::Type(dialog, 1007, "4");
        components = texts(dialog);
        dialogtest::Type(dialog, 1006, "0");
        dialogtest::Type(dialog, 1007, "0");
        zero = texts(dialog);
        dialogtest::Type(dialog, 1004, "2");
        dialogtest::Type(dialog, 1005, "90");
        motion = texts(dialog);
        dialogtest::Click(dialog, platform::ui::IDOK);
    });
    EXPECT_EQ(result, platform::ui::IDOK);
    EXPECT_EQ(first.rate, "   1.2500");
    EXPECT_EQ(first.angle, " 180.0000");
    EXPECT_EQ(first.dx, "    0.0000");
    EXPECT_EQ(first.dy, "   -1.2500");
    EXPECT_EQ(components.rate, "   5.0000");
    EXPECT_EQ(components.angle, "  36.8699");
    EXPECT_EQ(zero.rate, "   0.0000");
    EXPECT_EQ(zero.angle, " 270.0000");
    EXPECT_EQ(motion.dx, "    2.0000");
    EXPECT_EQ(motion.dy, "    0.0000");
    // The typed texts stay as typed.
    EXPECT_EQ(motion.rate, "2");
    EXPECT_EQ(motion.angle, "90");
    EXPECT_EQ(dialog.m_dRate, 2);
    EXPECT_EQ(dialog.m_dPositionAngle, 90);
    EXPECT_EQ(Slurp(folder.path / ops::kShiftMotionName), ops::EncodeShiftMotion(2, 90));
}

TEST_F(ShiftAddDialogTest, UnwritableMotionFileKeepsTheDialogOpen)
{
    platform::SetDataFolder(folder.Folder() + "missing/");
    CShiftAddDialog dialog;
    bool stillOpen = false;
    const int result = dialogtest::RunModal(dialog, [&] {
        dialogtest::Type(dialog, 1004, "1.5");
        dialogtest::Click(dialog, platform::ui::IDOK);
        stillOpen = dialog.isVisible();
        dialogtest::Click(dialog, platform::ui::IDCANCEL);
    });
    EXPECT_EQ(result, platform::ui::IDCANCEL);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("addoff.bin"), std::string::npos) << prompter.messages[0].text;
}

} // namespace
