// Filing a measured sample's records as its own log, beside the sample file
// wherever the user keeps it, and what a kill at any call of it leaves to
// the next start.
#include "reduction/SampleLog.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "reduction/EarlierResults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kUserLines = "COM user line 1\r\nCOM user line 2\r\n";
const std::string kEarlierLog = "earlier result of the sample\r\n";
const std::string kRecord = StepRecordLine("one.vhd", 1);

// A sample with the log of its earlier measurement beside it, in a folder of
// the user's outside the data and results folders (the explorer keeps its
// sample in the data folder), and the solution log that the measurement
// appends to.
struct SampleWorld {
    ScopedFolders folders;
    std::string folder = (folders.Root() / "samples/").string();
    std::string sample = folder + "one.vhd", sampleLog = folder + "one.log";
    std::string log = platform::ResultsFolder() + "orvela.log";

    SampleWorld()
    {
        fs::create_directories(folder);
        WriteBytes(sample, "20 21 6 one0001.fit\r\n");
        WriteBytes(sampleLog, kEarlierLog);
        WriteBytes(log, kUserLines);
    }

    // The sample measured (its record appended to the solution log) and
    // filed, as the view's command does; filing, when given, is called
    // before the filing starts.
    void MeasureAndFile(const std::function<void()>& filing = {}) const
    {
        platform::ResultsStep step;
        platform::AppendWholeNoted(log, kRecord);
        if (filing)
            filing();
        reduction::SetAsideOutcome earlier;
        reduction::FileSampleLog(step, sample, "2026-01-02_03-04-05", earlier);
    }

    // Every file of the world but the sample itself (its name under the
    // root), with its bytes.
    std::vector<std::pair<std::string, std::string>> Files() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folders.Root()))
            if (entry.is_regular_file() && entry.path().string() != sample)
                files.emplace_back(fs::relative(entry.path(), folders.Root()).string(), Slurp(entry.path()));
        return files;
    }
};

// The calls to the system of the measurement and filing, as a child that
// runs them unhindered makes them: the first of the filing, and the last.
std::pair<long, long> CallsOfTheFiling()
{
    SampleWorld world;
    const std::string count = (world.folders.Root() / "calls").string();
    RunKilledChild([&] {
        long calls = 0, first = 0;
        {
            ScopedIoHook hook([&](const platform::io::Event&) {
                ++calls;
                return platform::io::Verdict{};
            });
            world.MeasureAndFile([&] { first = calls + 1; });
        }
        std::ofstream(count) << first << ' ' << calls;
    });
    std::pair<long, long> calls;
    std::ifstream(count) >> calls.first >> calls.second;
    return calls;
}

// Measures the sample and files it in a child killed just before its call
// number point.
void MeasureAndFileKilledAt(SampleWorld& world, long point)
{
    const int status = RunKilledChild([&] {
        long seen = 0;
        ScopedIoHook hook([&](const platform::io::Event&) {
            return ++seen == point ? platform::io::Verdict{platform::io::Verdict::Kind::Kill} : platform::io::Verdict{};
        });
        world.MeasureAndFile();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The next start's look, and what it showed the user (answered by no
// script: the test reads it).
std::vector<platform::ScriptedPrompter::Question> NextStartLook()
{
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter use(prompter);
    platform::steps::LookAgain();
    try {
        platform::RecoverCutSteps();
    } catch (const platform::UnscriptedPrompt&) {
        // What it shows is the caller's finding.
    }
    return prompter.Asked();
}

} // namespace

// A sample's filing killed before any call of it: the next start finishes
// a filing whose log stands set aside (the sample's log beside the sample,
// the earlier one among the earlier results) or takes back one that does
// not, and says nothing, since nothing is left doubtful (the record was
// told damaged where it named the sample's log). No set-aside stays behind
// under a name of the step's, every line stands once, and the record goes.
TEST(SampleLog, AKillAtAnyCallOfTheFilingIsFinishedOrTakenBackAtTheNextStart)
{
    const auto [first, last] = CallsOfTheFiling();
    ASSERT_GT(last - first, 20);
    for (long point = first; point <= last; ++point) {
        SCOPED_TRACE("killed at call " + std::to_string(point));
        SampleWorld world;
        ASSERT_NO_FATAL_FAILURE(MeasureAndFileKilledAt(world, point));
        const std::vector<platform::ScriptedPrompter::Question> asked = NextStartLook();
        EXPECT_TRUE(asked.empty()) << asked.front().text;
        // What stands where: the solution log's lines in the log (taken
        // back) or in the sample's log (filed), the earlier log beside
        // the sample or among the earlier results.
        std::string log, sampleLog, earlier;
        std::vector<std::string> others;
        for (const auto& [name, bytes] : world.Files()) {
            const std::string path = (world.folders.Root() / name).string();
            if (path == world.log)
                log = bytes;
            else if (path == world.sampleLog)
                sampleLog = bytes;
            else if (name.starts_with("results/earlier/") && name.ends_with("/one.log"))
                earlier += bytes;
            else
                others.push_back(name);
        }
        EXPECT_TRUE(others.empty()) << others.front();
        const bool filed = sampleLog == kUserLines + kRecord;
        if (filed) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(earlier, kEarlierLog);
        } else {
            EXPECT_EQ(log, kUserLines);
            EXPECT_EQ(sampleLog + earlier, kEarlierLog);
        }
    }
}

// The same kills, and then the user renames the results folder to keep the
// night's work apart (a new one made in its place) before the next start.
// A filing that stands is finished from the renamed folder: the solution
// log's lines, the user's with them, go to the sample's log, and an earlier
// log set aside for the earlier results goes there, their folder made
// again; none stays under a working name. One taken back keeps the log in
// the renamed folder, its record told as maybe standing there. No record
// stays, and every line stands once.
TEST(SampleLog, AKillAtAnyCallOfTheFilingThenTheResultsFolderRenamedLosesNoLine)
{
    const auto [first, last] = CallsOfTheFiling();
    for (long point = first; point <= last; ++point) {
        SCOPED_TRACE("killed at call " + std::to_string(point));
        SampleWorld world;
        ASSERT_NO_FATAL_FAILURE(MeasureAndFileKilledAt(world, point));
        const std::string results = platform::ResultsFolder();
        const std::string folder = results.substr(0, results.size() - 1), moved = folder + "-old/";
        fs::rename(folder, moved);
        fs::create_directories(folder);
        // Told only where the log holds the record; checked below.
        const std::vector<platform::ScriptedPrompter::Question> asked = NextStartLook();
        std::string log, sampleLog, earlier;
        std::vector<std::string> others;
        for (const auto& [name, bytes] : world.Files()) {
            const std::string path = (world.folders.Root() / name).string();
            if (path == moved + "orvela.log")
                log = bytes;
            else if (path == world.sampleLog)
                sampleLog = bytes;
            else if ((name.starts_with("results/earlier/") || name.starts_with("results-old/earlier/")) &&
                     name.ends_with("/one.log"))
                earlier += bytes;
            else
                others.push_back(name);
        }
        EXPECT_TRUE(others.empty()) << others.front();
        const bool filed = sampleLog == kUserLines + kRecord;
        if (filed) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(earlier, kEarlierLog);
            EXPECT_TRUE(asked.empty()) << asked.front().text;
        } else {
            EXPECT_EQ(sampleLog + earlier, kEarlierLog);
            ASSERT_TRUE(log == kUserLines || log == kUserLines + kRecord) << log;
            // The record left in the renamed log is told, with its lines.
            if (log != kUserLines) {
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_NE(asked[0].text.find("её строки:\r\n" + kRecord), std::string::npos) << asked[0].text;
            }
        }
    }
}
