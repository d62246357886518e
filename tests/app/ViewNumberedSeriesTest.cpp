// The commands over numbered frame series on the 20 files of the test-data
// step: a Gaussian object moving 3.1 and 1.7 pixels per file (10 minutes)
// over fixed stars, files of different sizes, BZERO 32768.
#include "MeasureFixture.h"

#include "TestData.h"
#include "app/TimesTenDialog.h"
#include "app/ViewCommands.h"
#include "astro/Dates.h"
#include "ops/NumberedSeries.h"
#include "platform/FileError.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using apptest::MeasureFixture;

constexpr double kObjectX = 40.3, kObjectY = 60.6, kStepX = 3.1, kStepY = 1.7;

class NumberedSeriesView : public MeasureFixture {
protected:
    NumberedSeriesView() : MeasureFixture("series") {}
    void SetUp() override
    {
        MeasureFixture::SetUp();
        for (int n = 1; n <= 20; ++n) {
            const std::string name = Name(n);
            fs::copy_file(testing_support::TestDataPath("series/" + name), folder.path / name);
        }
        router.SetChain({&view->Commands(), &doc.Commands()});
    }
    platform::ui::CommandRouter router;
    static std::string Name(int n) { return ops::SeriesFilePath("ser", n, ".fit"); }
    static double TimeOf(int n) { return astro::ModifiedJulianDate(5, 3, 2024, 20.0 + (n - 1) / 6.0); }
    // Opens file n into a new slot (the first into the current frame) with
    // the object measured at its true place, and returns the frame.
    CImageFrame& OpenMeasured(int n)
    {
        if (doc.m_pCurrentFrame->IsLoaded())
            doc.AddFrameSlot();
        EXPECT_EQ(view->OpenImageFile(folder.Folder() + Name(n)), 0);
        CImageFrame& f = *doc.m_pCurrentFrame;
        f.AddMeasuredObject(kObjectX + kStepX * (n - 1), kObjectY + kStepY * (n - 1), 1, 1, 1, 1, 1, 1, -1, 0, 0);
        return f;
    }
    void AnswerTimesTen(platform::ScriptedPrompter& script, int timesTen)
    {
        script.AnswerDialog<TimesTenPrompt>(TimesTenPrompt::kDialogName, [timesTen](TimesTenPrompt& d) {
            EXPECT_EQ(d.timesTen, 0);
            d.timesTen = timesTen;
            return true;
        });
    }
};

// Opened last file first: A is still file 1, the stack is named in slot
// order, the object stacks up at its place on A, the date is the mean of
// the 20 files, and the working frame is closed.
TEST_F(NumberedSeriesView, StackOfTheSeriesOpenedLastFileFirst)
{
    OpenMeasured(20);
    CImageFrame& a = OpenMeasured(1);
    platform::ScriptedPrompter script;
    AnswerTimesTen(script, 1);
    platform::ScopedPrompter use(script);
    EXPECT_TRUE(router.Execute(ID_ADD_WITH_PARALLEL_SHIFT));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_TRUE(shown.empty()) << shown.front();

    EXPECT_EQ(doc.m_nLoadedFrames, 1);
    ASSERT_EQ(doc.m_pCurrentFrame, &a);
    EXPECT_EQ(a.m_strPath, folder.Folder() + "ser020l001.fit");
    ASSERT_TRUE(fs::exists(folder.path / "ser020l001.fit"));
    double mean = 0;
    for (int n = 1; n <= 20; ++n)
        mean += TimeOf(n) / 20;
    EXPECT_NEAR(a.m_dExposureMjd, mean, 1e-6);
    EXPECT_EQ(a.m_strDate, "2024-03-05");

    // The saved stack read back: its brightest pixel is the object's on A.
    CImageFrame back;
    ASSERT_EQ(back.ReadFits(folder.Folder() + "ser020l001.fit"), 0);
    int peakRow = 0, peakCol = 0;
    for (int r = 0; r < back.m_nRows; ++r)
        for (int c = 0; c < back.m_nCols; ++c)
            if (back.m_ppShortRows[r][c] > back.m_ppShortRows[peakRow][peakCol]) {
                peakRow = r;
                peakCol = c;
            }
    EXPECT_EQ(peakCol, 40);
    EXPECT_EQ(peakRow, 61);
    EXPECT_EQ(back.m_nRows, a.m_nRows);
    EXPECT_EQ(back.m_strDate, "2024-03-05");
    // Every file was measured once more along the way.
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 20);
}

// Two files that are gone from the disc by the time of the command: nothing
// contributes, the frame keeps its own date, and every pixel is empty.
TEST_F(NumberedSeriesView, NothingContributingKeepsTheFramesDate)
{
    CImageFrame& a = OpenMeasured(4);
    OpenMeasured(5);
    fs::remove(folder.path / Name(4));
    fs::remove(folder.path / Name(5));
    const std::string date = a.m_strDate, time = a.m_strTime;
    const double mjd = a.m_dExposureMjd;
    platform::ScriptedPrompter script;
    AnswerTimesTen(script, 1);
    platform::ScopedPrompter use(script);
    view->OnAddWithParallelShift();
    EXPECT_EQ(a.m_strDate, date);
    EXPECT_EQ(a.m_strTime, time);
    EXPECT_EQ(a.m_dExposureMjd, mjd);
    EXPECT_EQ(a.m_strPath, folder.Folder() + "ser004l005.fit");
    EXPECT_TRUE(fs::exists(folder.path / "ser004l005.fit"));
    EXPECT_EQ(doc.m_nLoadedFrames, 1);
    // x10: 2000 physical everywhere, and the range is just that value.
    for (int r = 0; r < a.m_nRows; r += 17)
        for (int c = 0; c < a.m_nCols; c += 13)
            ASSERT_EQ(a.m_ppShortRows[r][c], 2000 - 32768) << r << ", " << c;
    EXPECT_EQ(a.m_dMinValue, 2000 - 32768);
    EXPECT_EQ(a.m_dMaxValue, 2000 - 32768);
}

// A series file of another pixel type in the middle is skipped: neither
// measured nor counted for the date.
TEST_F(NumberedSeriesView, FileOfAnotherPixelTypeIsSkipped)
{
    {
        CImageFrame f;
        ASSERT_TRUE(f.AllocatePixels(-32, 64, 64));
        f.m_bLoaded = 1;
        f.m_strDate = "2024-03-05";
        f.m_strTime = "20:20:00";
        f.m_strPath = folder.Folder() + Name(5);
        ASSERT_EQ(f.SaveFits(), 0);
    }
    CImageFrame& a = OpenMeasured(4);
    OpenMeasured(6);
    view->OnAddWithParallelShift();
    EXPECT_NEAR(a.m_dExposureMjd, (TimeOf(4) + TimeOf(6)) / 2, 1e-9);
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 2);
    EXPECT_TRUE(fs::exists(folder.path / "ser004l006.fit"));
}

// Frames without signed 16-bit rows are refused with a message before any
// file is touched; a pair without numbers or measurements does nothing.
TEST_F(NumberedSeriesView, PairsTheCommandsCannotFollow)
{
    for (int bitpix : {-32, 32}) {
        for (unsigned id : {ID_ADD_WITH_PARALLEL_SHIFT, ID_TRACK_MOVING_OBJECT}) {
            view->OnCloseAll();
            shown.clear();
            for (int n : {2, 3}) {
                if (doc.m_pCurrentFrame->IsLoaded())
                    doc.AddFrameSlot();
                CImageFrame& f = *doc.m_pCurrentFrame;
                ASSERT_TRUE(f.AllocatePixels(bitpix, 8, 8));
                f.m_bLoaded = 1;
                f.m_strPath = folder.Folder() + Name(n);
                f.m_dExposureMjd = TimeOf(n);
                f.AddMeasuredObject(4, 4, 1, 1, 1, 1, 1, 1, -1, 0, 0);
            }
            doc.CountLoadedFrames();
            EXPECT_TRUE(router.Execute(id));
            ASSERT_EQ(shown.size(), 1u) << bitpix << " " << id;
            EXPECT_EQ(shown[0], "Only 8- and 16-bit images can be followed along a series.");
            EXPECT_FALSE(fs::exists(folder.path / "ser002l003.fit"));
            EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 0);
        }
    }

    // One frame only, then a frame without a measured object: nothing.
    view->OnCloseAll();
    shown.clear();
    OpenMeasured(2);
    view->OnTrackMovingObject();
    view->OnAddWithParallelShift();
    doc.AddFrameSlot();
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + Name(3)), 0);
    view->OnTrackMovingObject();
    view->OnAddWithParallelShift();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(doc.m_nLoadedFrames, 2);
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 0);
}

// Tracking from file 3 to file 7: the object and the pattern measured with
// it on A are marked at their predicted places and measured on every file;
// the last file stays in B's slot with its measurements.
TEST_F(NumberedSeriesView, TrackingMeasuresTheObjectAndItsPatternOnEveryFile)
{
    CImageFrame& b = OpenMeasured(7);
    CImageFrame& a = OpenMeasured(3);
    // The pattern: a second object 8 pixels to the right of the first.
    a.AddMeasuredObject(kObjectX + kStepX * 2 + 8, kObjectY + kStepY * 2, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    platform::ScriptedPrompter script; // no dialog
    platform::ScopedPrompter use(script);
    EXPECT_TRUE(router.Execute(ID_TRACK_MOVING_OBJECT));
    EXPECT_TRUE(script.Done()) << script.Report();

    EXPECT_EQ(doc.m_nLoadedFrames, 2);
    EXPECT_EQ(doc.m_pCurrentFrame, &b);
    EXPECT_EQ(b.m_strPath, folder.Folder() + Name(7));
    ASSERT_EQ(b.m_nMeasuredObjects, 2);
    EXPECT_NEAR(b.m_MeasuredObjects.x[0], kObjectX + kStepX * 6, 0.2);
    EXPECT_NEAR(b.m_MeasuredObjects.y[0], kObjectY + kStepY * 6, 0.2);
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 5);
    // A is untouched.
    EXPECT_EQ(a.m_strPath, folder.Folder() + Name(3));
    EXPECT_EQ(a.m_nMeasuredObjects, 2);
}

// The sum works in the current folder; its first missing file ends it
// through the file-error report, and nothing is written.
TEST_F(NumberedSeriesView, SumOfNumberedFilesReportsTheMissingFile)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "d10001.fit");
    {
        platform::ScopedPrompter use(script);
        EXPECT_TRUE(router.Execute(ID_SUM_NUMBERED_FRAMES));
    }
    fs::current_path(previous);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(fs::exists(folder.path / "dsum.fit"));
}

} // namespace
