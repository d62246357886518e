// Background levelling of folders and open images, the single-frame
// operations of the developer toolbar, and the meteor search and review,
// through the view's commands and their dialogs.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/DlgVyrFon.h"
#include "app/DlgZagMet.h"
#include "app/MeteorSearchDlg.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Sky with a gradient, noise and a few stars, 16-bit, 128 × 128.
std::string SkyImage(unsigned seed, int cols = 128, int rows = 128)
{
    return FitsImage(cols, rows, "2024-03-05T20:00:00", [seed](int r, int c) {
        std::mt19937 random(seed * 7919u + static_cast<unsigned>(r * 1031 + c));
        int v = 1000 + 2 * c + r + static_cast<int>(random() % 21);
        if ((r - 40) * (r - 40) + (c - 50) * (c - 50) < 9)
            v += 3000;
        return v;
    });
}

// A frame with a straight trail from (20, 30) to (100, 90) over a flat sky.
std::string TrailImage(unsigned seed)
{
    return FitsImage(128, 128, "2024-03-05T20:00:00", [seed](int r, int c) {
        std::mt19937 random(seed * 104729u + static_cast<unsigned>(r * 977 + c));
        int v = 1000 + static_cast<int>(random() % 11);
        // Distance from the line through (20, 30) and (100, 90).
        const double d = std::abs(60.0 * (c - 20) - 80.0 * (r - 30)) / 100.0;
        if (d < 1.5 && c >= 20 && c <= 100)
            v += 800;
        return v;
    });
}

std::vector<double> Pixels(const CImageFrame& f)
{
    std::vector<double> v;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c)
            v.push_back(f.GetPixel(r, c));
    return v;
}

// Whether got equals expected up to one constant: the levelling adds the
// frame's background level, which is estimated from random samples (a
// pixel clamped to the frame's value range is equal in both).
::testing::AssertionResult SameUpToLevel(const std::vector<double>& got, const std::vector<double>& expected)
{
    if (got.size() != expected.size() || got.empty())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size();
    const double offset = got[0] - expected[0];
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] - expected[i] != offset && got[i] != expected[i])
            return ::testing::AssertionFailure() << "pixel " << i << ": " << got[i] << " against " << expected[i]
                                                 << " + " << offset;
    if (std::abs(offset) > 20)
        return ::testing::AssertionFailure() << "levels " << offset << " apart";
    return ::testing::AssertionSuccess();
}

std::string MeteorLine(double score, int x1, int y1, int x2, int y2, const std::string& path)
{
    char head[64];
    std::snprintf(head, sizeof head, "%18.10e %6d %6d %6d %6d ", score, x1, y1, x2, y2);
    return head + path + "\r\n";
}

class FolderOperationsTest : public CommandFixture {
protected:
    FolderOperationsTest() : CommandFixture("folderops") {}
    // Runs command id whose modal dialog of type D the script fills.
    template <class D>
    bool RunWithDialog(unsigned id, std::function<void(D&)> script)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            script(*dialog);
        });
        const bool ran = Run(id);
        EXPECT_TRUE(seen);
        return ran;
    }
    // The levelled image of a file: opened and levelled as the command does.
    std::vector<double> Levelled(const std::string& path, int mask)
    {
        CImageFrame f;
        EXPECT_EQ(f.Open(path, &view->m_properties), 0);
        f.LevelBackground(mask);
        return Pixels(f);
    }
    std::vector<double> Read(const std::string& path)
    {
        CImageFrame f;
        EXPECT_EQ(f.Open(path, &view->m_properties), 0) << path;
        return Pixels(f);
    }
    // The meteor search and the background levelling over the open images,
    // binning 1.
    bool SearchOpenImagesForMeteors()
    {
        return RunWithDialog<CMeteorSearchDlg>(32922, [](CMeteorSearchDlg& d) {
            dialogtest::Click(d, 1011);
            dialogtest::Type(d, 1015, "1");
            dialogtest::Click(d, platform::ui::IDOK);
        });
    }
    bool LevelOpenImages()
    {
        return RunWithDialog<CDlgVyrFon>(32904, [](CDlgVyrFon& d) {
            dialogtest::Click(d, 1011);
            dialogtest::Click(d, platform::ui::IDOK);
        });
    }
    std::vector<std::vector<double>> SlotPixels(int count)
    {
        std::vector<std::vector<double>> pixels;
        for (int slot = 0; slot < count; ++slot)
            pixels.push_back(Pixels(*doc.Slot(slot)));
        return pixels;
    }
    std::vector<std::string> MeteorPaths()
    {
        std::vector<std::string> paths;
        std::istringstream in(testing_support::Slurp(fs::path(folder.Folder() + "meteor.txt")));
        std::string line;
        while (std::getline(in, line))
            if (line.size() > 47)
                paths.push_back(line.substr(47, line.size() - 48));
        return paths;
    }

    dialogtest::RecordingPrompter prompter;
};

} // namespace

TEST_F(FolderOperationsTest, LevellingAFolderWritesSuffixedCopiesOnceAndTellsAFailedSave)
{
    TempFolder images("levelling");
    images.Write("a.fit", SkyImage(1));
    images.Write("b.fit", SkyImage(2));
    images.Write("0bad.fit", "not an image");
    const std::vector<double> a0 = Read(images.Folder() + "a.fit");
    const std::vector<double> aLevelled = Levelled(images.Folder() + "a.fit", 6);
    const std::vector<double> bLevelled = Levelled(images.Folder() + "b.fit", 6);
    view->m_strLastFolder = images.path.string();

    // The mask covers the copies: each file is levelled once all the same.
    ASSERT_TRUE(RunWithDialog<CDlgVyrFon>(32904, [](CDlgVyrFon& d) {
        EXPECT_EQ(dialogtest::Text(d, 1007), "VF");
        EXPECT_EQ(dialogtest::Text(d, 1015), "5");
        EXPECT_EQ(dialogtest::Text(d, 1006), "3 files");
        dialogtest::Type(d, 1005, "*.fit");
        dialogtest::Type(d, 1015, "6");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    EXPECT_TRUE(fs::exists(images.path / "aVF.fit"));
    EXPECT_TRUE(fs::exists(images.path / "bVF.fit"));
    EXPECT_FALSE(fs::exists(images.path / "aVFVF.fit"));
    EXPECT_FALSE(fs::exists(images.path / "0badVF.fit"));
    EXPECT_EQ(Read(images.Folder() + "a.fit"), a0) << "the original is unchanged";
    EXPECT_TRUE(SameUpToLevel(Read(images.Folder() + "aVF.fit"), aLevelled));
    EXPECT_TRUE(SameUpToLevel(Read(images.Folder() + "bVF.fit"), bLevelled));
    // The current frame holds the levelled b under its copy's path.
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, images.Folder() + "bVF.fit");
    EXPECT_TRUE(SameUpToLevel(Pixels(*doc.m_pCurrentFrame), bLevelled));
    EXPECT_EQ(shown, (std::vector<std::string>{"Unknown format - " + images.Folder() + "0bad.fit"}));

    // A copy that cannot be written (a folder stands in its place) is told
    // with its name; the next file is still levelled.
    TempFolder second("levelling2");
    second.Write("c.fit", SkyImage(3));
    second.Write("d.fit", SkyImage(4));
    fs::create_directory(second.path / "cVF.fit");
    view->m_strLastFolder = second.path.string();
    prompter.messages.clear();
    ASSERT_TRUE(RunWithDialog<CDlgVyrFon>(32904, [](CDlgVyrFon& d) {
        dialogtest::Type(d, 1005, "?.fit");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("cVF.fit"), std::string::npos) << prompter.messages[0].text;
    EXPECT_TRUE(SameUpToLevel(Read(second.Folder() + "dVF.fit"), Levelled(second.Folder() + "d.fit", 5)));

    // An empty suffix writes each levelled file back under its own name.
    TempFolder third("levelling3");
    third.Write("e.fit", SkyImage(5));
    const std::vector<double> eLevelled = Levelled(third.Folder() + "e.fit", 5);
    view->m_strLastFolder = third.path.string();
    ASSERT_TRUE(RunWithDialog<CDlgVyrFon>(32904, [](CDlgVyrFon& d) {
        dialogtest::Type(d, 1007, "");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    const std::vector<double> eWritten = Read(third.Folder() + "e.fit");
    EXPECT_TRUE(SameUpToLevel(eWritten, eLevelled));

    // A mask size outside 5 to 20 keeps the dialog open; Cancel does nothing.
    ASSERT_TRUE(RunWithDialog<CDlgVyrFon>(32904, [this](CDlgVyrFon& d) {
        dialogtest::Type(d, 1015, "21");
        prompter.messages.clear();
        dialogtest::Click(d, platform::ui::IDOK);
        EXPECT_TRUE(d.isVisible());
        dialogtest::Click(d, platform::ui::IDCANCEL);
    }));
    EXPECT_EQ(Read(third.Folder() + "e.fit"), eWritten);
}

TEST_F(FolderOperationsTest, OpenImagesAreWalkedFromTheCurrentOneRoundTheDocument)
{
    for (const char* name : {"A.fit", "B.fit", "C.fit"})
        folder.Write(name, TrailImage(name[0]));
    Load("A.fit");
    Load("B.fit");
    Load("C.fit");
    doc.SelectPreviousFrame();
    ASSERT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "B.fit");

    // The search writes one record a frame, in the order of the walk.
    ASSERT_TRUE(SearchOpenImagesForMeteors());
    EXPECT_EQ(MeteorPaths(), (std::vector<std::string>{folder.Folder() + "B.fit", folder.Folder() + "C.fit",
                                                       folder.Folder() + "A.fit"}));
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "B.fit");

    // Levelling the open images levels all three and ends on B.
    const std::vector<std::vector<double>> before = SlotPixels(3);
    ASSERT_TRUE(LevelOpenImages());
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "B.fit");
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(Pixels(*doc.Slot(slot)), before[static_cast<std::size_t>(slot)]) << slot;
    EXPECT_FALSE(fs::exists(folder.path / "AVF.fit")) << "open images are not saved";
}

// Two loaded frames of one path: the walk goes by slot, so the second copy
// is searched and levelled too instead of ending the walk.
TEST_F(FolderOperationsTest, OpenImagesOfOnePathAreEachWalked)
{
    folder.Write("A.fit", TrailImage(1));
    folder.Write("B.fit", TrailImage(2));
    Load("A.fit");
    Load("A.fit");
    Load("B.fit");
    while (doc.m_nCurrent != 0)
        doc.SelectNextFrame();

    ASSERT_TRUE(SearchOpenImagesForMeteors());
    EXPECT_EQ(MeteorPaths(), (std::vector<std::string>{folder.Folder() + "A.fit", folder.Folder() + "A.fit",
                                                       folder.Folder() + "B.fit"}));
    EXPECT_EQ(doc.m_nCurrent, 0);

    const std::vector<std::vector<double>> before = SlotPixels(3);
    ASSERT_TRUE(LevelOpenImages());
    EXPECT_EQ(doc.m_nCurrent, 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NE(Pixels(*doc.Slot(slot)), before[static_cast<std::size_t>(slot)]) << "slot " << slot;
}

TEST_F(FolderOperationsTest, MeteorSearchOverFilesAndCancelKeepsTheList)
{
    TempFolder night("meteors");
    night.Write("m1.fit", TrailImage(1));
    night.Write("m2.fit", TrailImage(2));
    night.Write("broken.fit", "no image");
    fs::create_directory(night.path / "sub");
    view->m_strLastFolder = night.path.string();
    {
        // The default binning follows the size of the image opened last.
        std::string size;
        platform::AppendLE<std::int32_t>(size, 3000);
        platform::AppendLE<std::int32_t>(size, 2000);
        folder.Write("phw.bin", size);
    }
    ASSERT_TRUE(RunWithDialog<CMeteorSearchDlg>(32922, [](CMeteorSearchDlg& d) {
        EXPECT_EQ(dialogtest::Text(d, 1015), "2");
        auto* suffix = dialogtest::Control<QLineEdit>(d, 1007);
        ASSERT_NE(suffix, nullptr);
        EXPECT_FALSE(suffix->isVisible());
        EXPECT_FALSE(suffix->isEnabled());
        EXPECT_EQ(d.IsDlgButtonChecked(1012), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(1003), 1);
        dialogtest::Type(d, 1015, "1");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    const std::vector<std::string> found = MeteorPaths();
    EXPECT_EQ(found, (std::vector<std::string>{night.Folder() + "m1.fit", night.Folder() + "m2.fit"}));
    // The trail was found where it lies: its ends near (20, 30) and (100, 90).
    const std::string list = testing_support::Slurp(fs::path(folder.Folder() + "meteor.txt"));
    {
        const std::string first = list.substr(0, list.find('\n'));
        const int x1 = std::atoi(first.substr(19, 6).c_str()), y1 = std::atoi(first.substr(26, 6).c_str());
        const int x2 = std::atoi(first.substr(33, 6).c_str()), y2 = std::atoi(first.substr(40, 6).c_str());
        const double slope = (y2 - y1) / static_cast<double>(x2 - x1 == 0 ? 1 : x2 - x1);
        EXPECT_NEAR(slope, 0.75, 0.2) << first;
    }

    // Cancel keeps the list of the last search.
    ASSERT_TRUE(RunWithDialog<CMeteorSearchDlg>(32922, [](CMeteorSearchDlg& d) {
        dialogtest::Click(d, platform::ui::IDCANCEL);
    }));
    EXPECT_EQ(testing_support::Slurp(fs::path(folder.Folder() + "meteor.txt")), list);
}

TEST_F(FolderOperationsTest, ReviewOpensTheBestRecordsWithTheirTrails)
{
    for (const char* name : {"r1.fit", "r2.fit", "r3.fit", "r4.fit"})
        folder.Write(name, SkyImage(name[1]));
    const std::string p = folder.Folder();
    folder.Write("meteor.txt", MeteorLine(5.0, 10, 20, 30, 41, p + "r1.fit") +
                                   MeteorLine(9.0, 1, 2, 3, 4, p + "r2.fit") + "too short\r\n" +
                                   MeteorLine(9.0, 50, 60, 70, 80, p + "r3.fit") +
                                   MeteorLine(1.0, 5, 5, 6, 6, p + "r4.fit"));
    view->m_properties.m_nAperture = 7;

    // Five records (the short line counts); the dialog proposes 1 to 5.
    std::string from, to;
    ASSERT_TRUE(RunWithDialog<CDlgZagMet>(32923, [&](CDlgZagMet& d) {
        from = dialogtest::Text(d, 1004);
        to = dialogtest::Text(d, 1005);
        dialogtest::Type(d, 1005, "2");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    EXPECT_EQ(from, "1");
    EXPECT_EQ(to, "5");
    // Ranks 1 and 2: the equal scores in file order, r2 in the current
    // frame, r3 in a new slot.
    ASSERT_EQ(doc.Slot(0)->m_strPath, p + "r2.fit");
    ASSERT_EQ(doc.Slot(1)->m_strPath, p + "r3.fit");
    EXPECT_EQ(doc.m_pCurrentFrame, doc.Slot(1));
    const CImageFrame& r3 = *doc.Slot(1);
    ASSERT_EQ(r3.m_nTrailPoints, 4);
    const double expected[4][2] = {{50, 60}, {60, 70}, {60, 70}, {70, 80}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r3.m_TrailPoints.x[static_cast<std::size_t>(i)], expected[i][0]);
        EXPECT_EQ(r3.m_TrailPoints.y[static_cast<std::size_t>(i)], expected[i][1]);
        EXPECT_EQ(r3.m_TrailPoints.radius[static_cast<std::size_t>(i)], 7);
    }

    // Ranks 3 to 50: r1, then the short line (skipped), then r4; nothing is
    // read past the records.
    Run(32941); // close all
    ASSERT_TRUE(RunWithDialog<CDlgZagMet>(32923, [](CDlgZagMet& d) {
        dialogtest::Type(d, 1004, "3");
        dialogtest::Type(d, 1005, "50");
        dialogtest::Click(d, platform::ui::IDOK);
    }));
    ASSERT_EQ(doc.Slot(0)->m_strPath, p + "r1.fit");
    ASSERT_EQ(doc.Slot(1)->m_strPath, p + "r4.fit");
    EXPECT_EQ(doc.Slot(0)->m_TrailPoints.x[1], 20);
    EXPECT_EQ(doc.Slot(0)->m_TrailPoints.y[1], 30.5) << "the middle as a real number";

    // No list: nothing happens, no dialog.
    fs::remove(folder.path / "meteor.txt");
    EXPECT_TRUE(Run(32923));
}

TEST_F(FolderOperationsTest, BinningMirroringAndBackgroundSurfaceOnTheCurrentFrame)
{
    folder.Write("big.fit", FitsImage(1000, 1000, "2024-03-05T20:00:00", [](int r, int c) { return (r * 7 + c * 3) % 5000; }));
    Load("big.fit");
    const CImageFrame& f = *doc.m_pCurrentFrame;
    std::vector<std::vector<int>> original(1000, std::vector<int>(1000));
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 1000; ++c)
            original[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = static_cast<int>(f.GetRawPixel(r, c));
    Run(32896);
    ASSERT_EQ(f.m_nRows, 333);
    ASSERT_EQ(f.m_nCols, 333);
    EXPECT_TRUE(f.m_strHeader.empty());
    for (int r : {0, 100, 332})
        for (int c : {0, 1, 200, 332}) {
            int sum = 0;
            const int bc = 332 - c; // mirrored
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum += original[static_cast<std::size_t>(3 * r + i)][static_cast<std::size_t>(3 * bc + j)];
            EXPECT_EQ(f.GetRawPixel(r, c), sum / 9) << r << "," << c;
        }

    // A float frame is left as it is.
    CImageFrame& current = *doc.m_pCurrentFrame;
    ASSERT_TRUE(current.AllocatePixels(-32, 10, 12));
    current.SetPixel(3, 4, 0); // range 0..0 keeps values
    const std::vector<double> floats = Pixels(current);
    Run(32896);
    EXPECT_EQ(current.m_nCols, 12);
    EXPECT_EQ(Pixels(current), floats);

    // 32921 with one mark changes nothing; 32915 levels a sloped sky.
    folder.Write("sky.fit", SkyImage(9, 256, 256));
    Run(32941);
    Load("sky.fit");
    CImageFrame& sky = *doc.m_pCurrentFrame;
    sky.AddMarkedObject(50, 40, 5);
    const std::vector<double> skyPixels = Pixels(sky);
    Run(32921);
    EXPECT_EQ(Pixels(sky), skyPixels);
    EXPECT_EQ(sky.m_nMarkedObjects, 1);
    Run(32915);
    EXPECT_NE(Pixels(sky), skyPixels);

    // Without an image both do nothing.
    Run(32941);
    Run(32915);
    Run(32921);
    EXPECT_FALSE(doc.m_pCurrentFrame->IsLoaded());
}
