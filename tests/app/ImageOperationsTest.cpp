// The view's image operations over the loaded frames: median and mean,
// dark and flat from a chosen file, centroid clicks, and the flat field
// from a group of frames through its dialog.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/DlgSntz.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedFileChooser.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

std::string Image(int cols, int rows, const std::function<int(int, int)>& value)
{
    return FitsImage(cols, rows, "2024-03-05T20:00:00", value);
}

class ImageOperationsTest : public CommandFixture {
protected:
    ImageOperationsTest() : CommandFixture("imageops") {}
    dialogtest::RecordingPrompter prompter;
};

} // namespace

TEST_F(ImageOperationsTest, MedianAndMeanCommandsCombineTheLoadedFramesIntoTheCurrentOne)
{
    EXPECT_TRUE(router.Query(32909).enabled);
    EXPECT_TRUE(router.Query(32910).enabled);
    EXPECT_FALSE(router.Query(32858).enabled) << "no image loaded";
    EXPECT_FALSE(router.Query(32859).enabled);
    Run(32909); // an empty document: nothing happens
    EXPECT_FALSE(doc.m_pCurrentFrame->IsLoaded());

    folder.Write("a.fit", Image(6, 4, [](int r, int c) { return 100 + r + c; }));
    folder.Write("b.fit", Image(6, 4, [](int, int) { return 300; }));
    folder.Write("c.fit", Image(8, 5, [](int, int) { return 200; })); // larger: top-left part
    Load("a.fit");
    Load("b.fit");
    Load("c.fit");
    doc.SelectNextFrame(); // a.fit current again
    ASSERT_EQ(doc.m_pCurrentFrame->m_strPath, Path("a.fit"));
    EXPECT_TRUE(router.Query(32858).enabled);
    EXPECT_TRUE(router.Query(32859).enabled);

    // a's range is 100..108: the median 200 is clamped to 108, the mean of
    // (100, 300, 200) is 200 -> 108 as well; at (3, 5) a holds 108.
    Run(32909);
    EXPECT_EQ(doc.m_pCurrentFrame->GetPixel(0, 0), 108);
    // The other frames did not change.
    EXPECT_EQ(doc.Slot(1)->GetPixel(0, 0), 300);
    EXPECT_TRUE(prompter.messages.empty());

    // With a wide range the values are not clamped.
    CImageFrame& b = *doc.Slot(1);
    doc.SelectNextFrame();
    ASSERT_EQ(doc.m_pCurrentFrame, &b);
    b.m_dMinValue = 0;
    b.m_dMaxValue = 1000;
    Run(32910);
    EXPECT_EQ(b.GetPixel(0, 0), (108 + 300 + 200) / 3); // a now 108 everywhere; 202.67 truncated
}

TEST_F(ImageOperationsTest, DarkAndFlatFromAChosenFile)
{
    folder.Write("a.fit", Image(5, 3, [](int, int) { return 1100; }));
    folder.Write("b.fit", Image(5, 3, [](int, int) { return 1300; }));
    TempFolder calibration("calibration");
    calibration.Write("dark.fit", Image(5, 3, [](int, int) { return 100; }));
    calibration.Write("small.fit", Image(4, 3, [](int, int) { return 100; }));
    calibration.Write("flat.fit", Image(5, 3, [](int r, int) { return r == 1 ? 0 : 500; }));
    calibration.Write("notes.txt", "not an image");
    Load("a.fit");
    Load("b.fit");
    view->m_strLastFolder = folder.path.string();

    platform::ScriptedFileChooser chooser;
    // Cancel: nothing changes, not even the folder.
    chooser.Cancel();
    Run(32858);
    EXPECT_EQ(doc.Slot(0)->GetPixel(0, 0), 1100);
    EXPECT_EQ(view->m_strLastFolder, folder.path.string());
    ASSERT_EQ(chooser.Requests().size(), 1u);
    EXPECT_EQ(chooser.Requests()[0].kind, platform::FileChoiceKind::Open);
    EXPECT_EQ(chooser.Requests()[0].fileName, "*.*");
    EXPECT_EQ(chooser.Requests()[0].folder, folder.path.string());
    EXPECT_EQ(platform::ParseFileFilter(chooser.Requests()[0].filter).at(0).first, "All Files (*.*)");

    chooser.Answer(calibration.Folder() + "dark.fit");
    Run(32858);
    for (int slot : {0, 1}) {
        EXPECT_EQ(doc.Slot(slot)->m_nBitpix, -32);
        EXPECT_EQ(doc.Slot(slot)->m_dBZero, 0);
    }
    EXPECT_EQ(doc.Slot(0)->GetPixel(2, 4), 1000);
    EXPECT_EQ(doc.Slot(1)->GetPixel(2, 4), 1200);
    EXPECT_EQ(view->m_strLastFolder, calibration.path.string());

    // The flat: L · value / flat, 0 where the flat is 0.
    chooser.Answer(calibration.Folder() + "flat.fit");
    Run(32859);
    CImageFrame flat;
    ASSERT_EQ(flat.Open(calibration.Folder() + "flat.fit", nullptr), 0);
    flat.EstimateBackgroundAndNoise();
    EXPECT_NEAR(doc.Slot(0)->GetPixel(0, 0), flat.m_dSampleMean * 1000 / 500, 1e-3);
    EXPECT_EQ(doc.Slot(1)->GetPixel(1, 3), 0);
    EXPECT_TRUE(shown.empty());

    // A smaller dark is refused by the frames (their message), a file no
    // reader takes is told by the command.
    const double kept = doc.Slot(0)->GetPixel(0, 0);
    chooser.Answer(calibration.Folder() + "small.fit");
    Run(32858);
    EXPECT_EQ(doc.Slot(0)->GetPixel(0, 0), kept);
    EXPECT_EQ(prompter.messages.size(), 2u);
    chooser.Answer(calibration.Folder() + "notes.txt");
    Run(32859);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Unknown format - " + calibration.Folder() + "notes.txt");
    EXPECT_EQ(doc.Slot(0)->GetPixel(0, 0), kept);
}

TEST_F(ImageOperationsTest, CentroidClicksSwitchOn)
{
    view->m_bSnapToCentroid = 0;
    EXPECT_TRUE(Run(32908));
    EXPECT_EQ(view->m_bSnapToCentroid, 1);
    EXPECT_TRUE(Run(32908));
    EXPECT_EQ(view->m_bSnapToCentroid, 1);
}

TEST_F(ImageOperationsTest, FlatFromGroupDialogListsRunsAndShowsTheResult)
{
    TempFolder group("group");
    for (int k = 1; k <= 5; ++k)
        group.Write("f" + std::to_string(k) + ".fit",
                    Image(12, 10, [k](int r, int c) {
                        // One dark pixel widens each frame's value range below the flat's values.
                        if (r == 9 && c == 11)
                            return 0;
                        return 1000 + 10 * k + (r == k && c == 2 * k ? 4000 : 0);
                    }));
    std::filesystem::create_directory(group.path / "sub");
    view->m_strLastFolder = group.path.string();

    std::vector<std::string> listed;
    std::string count, percent;
    bool secondOkIgnored = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDlgSntz*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialogtest::Control<QListWidget>(*dialog, 1045);
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(list->item(i)->text().toStdString());
        count = dialogtest::Text(*dialog, 1006);
        percent = dialogtest::Text(*dialog, 1007);
        dialogtest::Type(*dialog, 1007, "40");
        dialogtest::Click(*dialog, platform::ui::IDOK);
        // A second OK during the run does nothing.
        const int state = dialog->m_run->m_nState;
        dialogtest::Click(*dialog, platform::ui::IDOK);
        secondOkIgnored = state == 1 && dialog->m_run->m_nState == 1 && dialog->isVisible();
    });
    ASSERT_TRUE(Run(32907));
    // The list shows the enumeration reversed, without the folder.
    EXPECT_EQ(listed, (std::vector<std::string>{"f5.fit", "f4.fit", "f3.fit", "f2.fit", "f1.fit"}));
    EXPECT_EQ(count, "5 files");
    EXPECT_EQ(percent, " 70%");
    EXPECT_TRUE(secondOkIgnored);

    // 40 % of 5: the lowest 2 values of each pixel, 1010 and 1020.
    CImageFrame& frame = *doc.m_pCurrentFrame;
    ASSERT_TRUE(frame.IsLoaded());
    EXPECT_EQ(frame.m_strPath, group.Folder() + "f5.fit");
    EXPECT_EQ(doc.GetTitle(), group.Folder() + "f5.fit");
    EXPECT_EQ(view->m_strLastOpenedPath, group.Folder() + "f5.fit");
    EXPECT_EQ(frame.GetPixel(0, 0), 1015);
    EXPECT_EQ(frame.GetPixel(3, 6), 1015) << "the star of frame 3 is gone";
    EXPECT_TRUE(std::filesystem::exists(group.path / "img.tmp"));
    EXPECT_EQ(std::filesystem::file_size(group.path / "img.tmp"), 12u * 10u * 4u * 5u);
}

TEST_F(ImageOperationsTest, FlatFromGroupOfThreeClosesAsCancelWithTheThirdImageShown)
{
    TempFolder group("group3");
    for (int k = 1; k <= 3; ++k)
        group.Write("f" + std::to_string(k) + ".fit", Image(6, 4, [k](int, int) { return 100 * k; }));
    view->m_strLastFolder = group.path.string();
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDlgSntz*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogtest::Click(*dialog, platform::ui::IDOK);
    });
    ASSERT_TRUE(Run(32907));
    CImageFrame& frame = *doc.m_pCurrentFrame;
    ASSERT_TRUE(frame.IsLoaded());
    EXPECT_EQ(frame.m_strPath, group.Folder() + "f3.fit");
    EXPECT_EQ(frame.GetPixel(3, 5), 300);
}
