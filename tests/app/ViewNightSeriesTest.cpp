// The night-series measurement through the view: a night folder of partial
// frames (numpy: a Moffat star with its companion at the profile's offset,
// noise, one mark each) run through what job state 13 calls, and command
// 32802 placing a series' companion pattern.
#include "MeasureFixture.h"

#include "../TestData.h"
#include "TestFiles.h"
#include "ops/NightSeries.h"
#include "ops/JobMachine.h"
#include "platform/ByteOrder.h"
#include "platform/Prompter.h"
#include "platform/SystemErrors.h"
#include "platform/ui/EscapedErrors.h"
#include "platform/ui/Timers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using apptest::MeasureFixture;

class NightSeriesTest : public MeasureFixture {
protected:
    NightSeriesTest() : MeasureFixture("nightseries") {}
    // The numpy night: partial frames q0001a00N.mfk in Q0001/q0001ab1 and
    // the night profile (with the series marker of the folder batch).
    void MakeNight()
    {
        std::istringstream text(apptest::Slurp(testing_support::TestDataPath("nightseries/q0001.txt")));
        int rows = 0, cols = 0;
        text >> rows >> cols >> frames >> rho >> theta;
        ASSERT_EQ(frames, 3);
        night = folder.path / "Q0001" / "q0001ab1";
        fs::create_directories(night);
        fs::create_directories(folder.path / "prf");
        fs::create_directories(folder.path / "data");
        folder.Write("prf/0001.prf",
                     "2\r\n" + std::to_string(rho) + " " + std::to_string(theta) + "\r\n1\r\n1001 0\r\n");
        for (int n = 0; n < frames; ++n) {
            double mx = 0, my = 0, mr = 0;
            text >> mx >> my >> mr;
            const std::string pixels =
                apptest::Slurp(testing_support::TestDataPath("nightseries/q0001_" + std::to_string(n) + ".i16"));
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(2 * rows * cols));
            const std::string name = "Q0001/q0001ab1/q0001a00" + std::to_string(n) + ".fit";
            OpenFrame(name, apptest::FitsImage(cols, rows, "2024-03-05T20:00:00", [&](int r, int c) {
                          return platform::ReadLE<std::int16_t>(pixels.data() + 2 * (r * cols + c));
                      }));
            Frame().AddMarkedObject(mx, my, mr);
            ASSERT_EQ(Frame().SavePartialFrame(), 0);
            fs::remove(folder.path / name);
        }
    }
    int frames = 0;
    double rho = 0, theta = 0;
    fs::path night;
};

TEST_F(NightSeriesTest, ANightFolderGivesSampleFilesTheMeanAndTheCompanion)
{
    MakeNight();
    view->ProcessMfkSeries((night / "").string());

    for (int n = 0; n < frames; ++n) {
        const std::string fsm = apptest::Slurp(night / ("q0001a00" + std::to_string(n) + ".fsm"));
        ASSERT_EQ(fsm.size(), 8u + 2u * 270 * 270) << n;
        EXPECT_EQ(platform::ReadLE<std::int32_t>(fsm.data()), 270);
    }
    ops::SampleMean mean;
    ASSERT_TRUE(ops::ReadSampleMean((night / "dsum.fs2").string(), mean));
    EXPECT_EQ(mean.columns, 270);

    // The centre, then the companion on the residual, at the injected
    // offset within a pixel (ten samples): the ring model leaves a little of
    // the star under the companion.
    CImageFrame& f = Frame();
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    const double x0 = f.m_MeasuredObjects.x[0], y0 = f.m_MeasuredObjects.y[0];
    EXPECT_NEAR(x0, 135, 3);
    EXPECT_NEAR(y0, 135, 3);
    double dx = 0, dy = 0;
    SeriesOffsetMatrix::Offset(rho, theta, 10.0, dx, dy);
    EXPECT_NEAR(f.m_MeasuredObjects.x[1] - x0, dx, 10);
    EXPECT_NEAR(f.m_MeasuredObjects.y[1] - y0, dy, 10);
    // Both measurements went from orvela.log to the night's result file.
    EXPECT_FALSE(fs::exists(folder.path / "orvela.log"));
    const std::string result = apptest::Slurp(folder.path / "data" / "pxkQ0001.res");
    EXPECT_EQ(Count(result, "Measurement of marked objects"), 2);
}

// Answers the batch's mask dialog with "*.cmp" and its end message with OK.
class BatchPrompter : public platform::Prompter {
public:
    std::vector<std::string> messages;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string& name, platform::PromptData& data) override
    {
        auto* prompt = dynamic_cast<ops::FileMaskPrompt*>(&data);
        if (name != ops::FileMaskPrompt::kDialogName || !prompt)
            return false;
        prompt->mask = "*.cmp";
        return true;
    }
};

// The folder batch run to its end through the view's timer, with prompter
// answering; a file error that a tick raises is shown as the program shows
// it.
void RunFolderBatch(CorvelaView& view, const fs::path& folder, platform::Prompter& prompter)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    platform::Prompter* previousPrompter = platform::SetPrompter(&prompter);
    platform::ui::SetManualTimers(true);
    (*view.Commands().FindHandler(ID_FOLDER_BATCH))();
    for (int tick = 0; tick < 200 && platform::ui::IsTimerActive(&view, ID_TIMER_JOB); ++tick)
        platform::ui::RunGuarded([&view] { view.OnTimer(ID_TIMER_JOB); });
    platform::ui::SetManualTimers(false);
    platform::SetPrompter(previousPrompter);
    fs::current_path(previous);
}

TEST_F(NightSeriesTest, TheFolderBatchProcessesTheNightInItsSubfolderStep)
{
    MakeNight();
    BatchPrompter prompter;
    RunFolderBatch(*view, folder.path, prompter);

    EXPECT_EQ(view->m_nJobState, ops::kJobStop);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
    EXPECT_TRUE(fs::exists(night / "q0001a002.fsm"));
    EXPECT_TRUE(fs::exists(night / "dsum.fs2"));
    EXPECT_EQ(Count(apptest::Slurp(folder.path / "data" / "pxkQ0001.res"), "Measurement of marked objects"), 2);
}

// The ring stage of the batch on a nearly full disc: the heading of its
// measurement does not fit in orvela.log, or its records do not fit in the
// night's result. The user is told, the batch stops with the night's
// subfolder and top folder unlisted, and once room is made the next run
// does the night again: its two measurements once in its result.
TEST_F(NightSeriesTest, ARingStageOnAFullDiscIsDoneAgainOnceThereIsRoom)
{
    const struct {
        const char* full;
        const char* told;
    } cases[] = {
        {"orvela.log", "orvela.log: "},
        {"data/pxkQ0001.res", "pxkQ0001.res: "},
    };
    // Larger than the mean file, which the disc must still take.
    std::string earlier;
    while (earlier.size() < 700000)
        earlier += "earlier " + std::to_string(earlier.size()) + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        for (const char* name : {"Q0001", "orvela.log", "uge1.txt", "uge2.txt", "uge3.txt", "data/pxkQ0001.res"})
            fs::remove_all(folder.path / name);
        MakeNight();
        folder.Write(c.full, earlier);
        BatchPrompter prompter;
        {
            testing_support::ScopedFileSizeLimit full(earlier.size() + 20);
            RunFolderBatch(*view, folder.path, prompter);
        }
        ASSERT_EQ(prompter.messages.size(), 2u);
        EXPECT_NE(prompter.messages[0].find(c.told), std::string::npos) << prompter.messages[0];
        EXPECT_EQ(prompter.messages[1], " avt=stop");
        const std::string subfolders = (folder.path / "uge2.txt").string();
        EXPECT_FALSE(ops::IsListed(subfolders, night.string()));
        EXPECT_FALSE(ops::IsListed((folder.path / "uge1.txt").string(), (folder.path / "Q0001").string()));

        prompter.messages.clear();
        RunFolderBatch(*view, folder.path, prompter);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
        EXPECT_TRUE(ops::IsListed(subfolders, night.string()));
        const std::string result = apptest::Slurp(folder.path / "data" / "pxkQ0001.res");
        EXPECT_TRUE(result.rfind(earlier, 0) == 0) << "the earlier records first";
        EXPECT_EQ(Count(result, "Measurement of marked objects"), 2);
    }
}

// Runs the folder batch with the process limited to files of room bytes (a
// full disc), then again with room made: the messages of each run.
class NightSeriesRounds : public NightSeriesTest {
protected:
    // A fresh night, with no lists, logs or results of an earlier round.
    void Afresh()
    {
        for (const char* name : {"Q0001", "orvela.log", "error.log", "uge1.txt", "uge2.txt", "uge3.txt", "data"})
            fs::remove_all(folder.path / name);
        MakeNight(); // with its data folder
    }
    std::string Result() const { return apptest::Slurp(folder.path / "data" / "pxkQ0001.res"); }
    // The next batch, its cause mended: the night done and listed, its
    // records once, in its result.
    void ExpectTheNextRunDoesTheNightOnce(BatchPrompter& prompter)
    {
        prompter.messages.clear();
        RunFolderBatch(*view, folder.path, prompter);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
        EXPECT_TRUE(NightListed());
        EXPECT_EQ(Count(Result(), "Measurement of marked objects"), 2);
        EXPECT_EQ(Measurements(), 2);
    }
    bool NightListed() const { return ops::IsListed((folder.path / "uge2.txt").string(), night.string()); }
    // Every measurement record of the stage in the log and the night's result.
    int Measurements() const
    {
        return Count(apptest::Slurp(folder.path / "orvela.log") + Result(), "Measurement of marked objects");
    }
};

// The ring stage with its series folder on a full disc: no room for any
// sample file (an earlier one of the first frame there), or room for the
// sample files but not for their mean (an earlier mean there). The stage is
// not listed done, the earlier file stays as it was, none of its records
// stand anywhere, and the user is told which file and why; once room is
// made the next batch does the night: its two measurements once.
TEST_F(NightSeriesRounds, ARingStageWhoseSeriesFilesDoNotFitIsNotDone)
{
    const struct {
        const char* what;
        std::uintmax_t room;
        const char* earlier;
        const char* told;
    } cases[] = {
        {"no room for a sample file", 100000, "q0001a000.fsm", "/q0001a00"},
        {"no room for the mean", 300000, "dsum.fs2", "/dsum.fs2: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Afresh();
        const std::string earlier = std::string("the earlier ") + c.earlier;
        folder.Write(std::string("Q0001/q0001ab1/") + c.earlier, earlier);
        BatchPrompter prompter;
        {
            testing_support::ScopedFileSizeLimit full(c.room);
            RunFolderBatch(*view, folder.path, prompter);
        }
        ASSERT_EQ(prompter.messages.size(), 2u);
        EXPECT_NE(prompter.messages[0].find("не удаётся записать " + night.string() + c.told), std::string::npos)
            << prompter.messages[0];
        EXPECT_NE(prompter.messages[0].find("взяты обратно"), std::string::npos) << prompter.messages[0];
        EXPECT_EQ(prompter.messages[1], " avt=stop");
        EXPECT_FALSE(NightListed());
        EXPECT_EQ(apptest::Slurp(night / c.earlier), earlier);
        EXPECT_EQ(Measurements(), 0);

        ExpectTheNextRunDoesTheNightOnce(prompter);
    }
}

// A ring stage whose night's result may not be written (the data folder
// without its "data/", a folder in the result's place, a read-only result
// where modes bind): the message says that the records were taken back and
// the night is measured again, and names a missing folder as missing; none
// of the records stand anywhere, and the next run, the cause mended, does
// the night once.
TEST_F(NightSeriesRounds, ARingStageWhoseResultMayNotBeWrittenSaysTheRecordsWentBack)
{
    const fs::path result = folder.path / "data" / "pxkQ0001.res";
    const struct {
        const char* what;
        std::function<void()> block, mend;
        std::string told;
    } cases[] = {
        {"no data folder", [&] { fs::remove_all(result.parent_path()); },
         [&] { fs::create_directories(result.parent_path()); },
         (folder.path / "data").string() + "/: " + ops::kMissingFolderCause},
        {"a folder in the result's place", [&] { fs::create_directories(result); }, [&] { fs::remove(result); },
         result.string() + ": " + platform::SystemErrorText(EISDIR)},
        {"a read-only result",
         [&] {
             folder.Write("data/pxkQ0001.res", "");
             fs::permissions(result, fs::perms::owner_read);
         },
         [&] { fs::permissions(result, fs::perms::owner_read | fs::perms::owner_write); },
         result.string() + ": " + platform::SystemErrorText(EACCES)},
    };
    for (const auto& c : cases) {
        if (c.told.find(platform::SystemErrorText(EACCES)) != std::string::npos && ::geteuid() == 0)
            continue;
        SCOPED_TRACE(c.what);
        Afresh();
        c.block();
        BatchPrompter prompter;
        RunFolderBatch(*view, folder.path, prompter);
        ASSERT_EQ(prompter.messages.size(), 2u);
        EXPECT_NE(prompter.messages[0].find("не удаётся записать " + c.told), std::string::npos)
            << prompter.messages[0];
        EXPECT_NE(prompter.messages[0].find("взяты обратно"), std::string::npos) << prompter.messages[0];
        EXPECT_NE(prompter.messages[0].find("будет измерена снова"), std::string::npos) << prompter.messages[0];
        EXPECT_EQ(prompter.messages[0].find("сохранены"), std::string::npos) << prompter.messages[0];
        EXPECT_EQ(prompter.messages[0].find("освободите место"), std::string::npos) << prompter.messages[0];
        EXPECT_FALSE(NightListed());
        EXPECT_EQ(Count(apptest::Slurp(folder.path / "orvela.log"), "Measurement of marked objects"), 0);

        c.mend();
        ExpectTheNextRunDoesTheNightOnce(prompter);
    }
}

TEST_F(NightSeriesTest, Command32802PlacesTheSeriesPatternOnTheOpenedFrame)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    folder.Write("xy12c001.cmp", apptest::MoffatFits(64, 64, {{30.2, 30.4, 8000}, {36.7, 33.1, 4000}}));
    fs::create_directories(folder.path / "prf");
    folder.Write("prf/xy12.prf", "2\r\n12.5 60\r\n");
    (*view->Commands().FindHandler(ID_MEASURE_FOLDER_WITH_PROFILES))();
    fs::current_path(previous);

    ASSERT_TRUE(shown.empty());
    CImageFrame& f = Frame();
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    EXPECT_EQ(f.m_MeasuredObjects.x[0], 30);
    EXPECT_EQ(f.m_MeasuredObjects.y[0], 30);
    // The companion's pixel offset solves the fitter's matrix against
    // (rho sin theta, rho cos theta).
    const double* m = view->m_profileFitter.m_dPixelToSky;
    const double s = 12.5 * std::sin(60 * std::acos(-1.0) / 180), c = 12.5 * std::cos(60 * std::acos(-1.0) / 180);
    const double det = m[0] * m[3] - m[1] * m[2];
    EXPECT_NEAR(f.m_MeasuredObjects.x[1] - 30, (s * m[3] - m[1] * c) / det, 1e-9);
    EXPECT_NEAR(f.m_MeasuredObjects.y[1] - 30, (m[0] * c - m[2] * s) / det, 1e-9);
    // The only file was the last: the next press starts again.
    EXPECT_EQ(view->m_strLastSeries, "");

    // Nothing to open in an empty folder.
    const fs::path empty = folder.path / "empty";
    fs::create_directories(empty);
    fs::current_path(empty);
    (*view->Commands().FindHandler(ID_MEASURE_FOLDER_WITH_PROFILES))();
    fs::current_path(previous);
    EXPECT_EQ(shown, (std::vector<std::string>{"No files."}));
}

} // namespace
