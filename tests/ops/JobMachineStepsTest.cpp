// The folder batch killed in the middle of its work (in a forked child, as
// a user or the machine ends the program) and run again: every record once
// over all results, nothing measured twice, nothing left out silently.
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"

#include "BatchTicks.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::Slurp;

using testing_support::DieAsKilled;

// Answers the mask dialog with "*.fit" and every message with OK, keeping
// the messages.
class BatchPrompter : public platform::Prompter {
public:
    std::vector<std::string> messages;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData& data) override
    {
        if (auto* prompt = dynamic_cast<ops::FileMaskPrompt*>(&data))
            prompt->mask = "*.fit";
        return true;
    }
};

// A host whose measurement appends two records of the opened file to the
// solution log, and whose series processing appends two records of the
// folder and moves the log to the night's result file, as the view's do.
// dieAt ends the process at a named point; at failAt the series processing
// fails after its records: its measurement ("measuring <folder>"), or its
// move, on a disc with no room for the result ("moving <folder>"). At
// pauseAt the measurement, after its first record, writes a byte to
// pausedFd and waits for one from resumeFd.
class RecordingHost : public ops::JobHost {
public:
    std::string dieAt, failAt, pauseAt;
    // A series folder whose stage moves nothing and says it is done, as a
    // night's stage does whose mean cannot be read.
    std::string skipped;
    int pausedFd = -1, resumeFd = -1;
    std::vector<std::string> measured;

    int OpenImageFile(const std::string& path) override
    {
        m_opened = fs::path(path).filename().string();
        return 0;
    }
    int MeasureMarked() override
    {
        measured.push_back(m_opened);
        Record(m_opened + " 1");
        if (dieAt == "measuring " + m_opened)
            DieAsKilled();
        if (pauseAt == "measuring " + m_opened) {
            char byte = 0;
            if (::write(pausedFd, &byte, 1) != 1 || ::read(resumeFd, &byte, 1) != 1)
                DieAsKilled();
        }
        Record(m_opened + " 2");
        return 1;
    }
    bool ProcessMfkSeries(const std::string& folder) override
    {
        const std::string name = fs::path(folder).parent_path().filename().string();
        if (name == skipped)
            return true;
        measured.push_back(name);
        Record(name + " centre");
        Record(name + " companion");
        if (dieAt == "measuring " + name)
            DieAsKilled();
        if (failAt == "measuring " + name)
            return false;
        const std::string result = platform::DataFolder() + "data/pxkQ" + ops::NightOfFolder(folder) + ".res";
        {
            std::optional<testing_support::ScopedFileSizeLimit> full;
            if (failAt == "moving " + name)
                full.emplace(fs::file_size(result) + 100);
            ops::MoveLogIntoResult(result);
        }
        if (dieAt == "after " + name)
            DieAsKilled();
        return true;
    }
    int Identify() override { return 1; }
    void MarkExternalEphemerisObjects() override {}
    bool SolveCoordinates() override { return true; }
    int FrameLinkCount() const override { return 0; }
    int FrameMarkCount() const override { return 0; }
    void SetFrameCounts(int, int) override {}
    void KeepPartialFrameMarks() override {}
    void ShowMessageDialog(const std::string&) override {}
    void StartJobTimer() override {}
    void StopJobTimer() override {}
    void CloseMacroFile() override {}
    void Redraw() override {}
    bool WaitingForCatalog() const override { return false; }
    std::uint64_t FinishedCatalogWaits() const override { return 0; }

private:
    void Record(const std::string& what)
    {
        platform::File log(platform::ResultsFolder() + "orvela.log", platform::File::Mode::Append);
        platform::AppendWholeNoted(log, "  1  0 " + what + " " + std::string(40, 'm') + "\r\n");
    }
    std::string m_opened;
};

// Runs the folder batch to its end on host.
void RunBatch(RecordingHost& host)
{
    int state = ops::kJobStop;
    ops::CJobMachine jobs(host, state);
    jobs.StartFolderBatch();
    ASSERT_TRUE(testing_support::TickBatch(jobs, state, 200)) << "state " << state;
}

// Each record line of the results and how often it stands there; a torn
// line counts as "(torn)".
std::map<std::string, int> RecordCounts()
{
    std::map<std::string, int> counts;
    for (const std::string& path : {platform::ResultsFolder() + "orvela.log",
                                    platform::DataFolder() + "data/pxkQ0003.res"}) {
        std::istringstream lines(Slurp(path));
        for (std::string line; std::getline(lines, line);)
            ++counts[line.size() > 49 && line.back() == '\r' ? line.substr(7, line.size() - 49) : "(torn)"];
    }
    return counts;
}

class FolderBatchKilled : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousFolder = fs::current_path();
        fs::current_path(folders.Root());
        for (const char* name : {"Q0001/q0001aa1/m12a001.fit", "Q0001/q0001aa1/m12b002.fit",
                                 "Q0001/q0001aa1/m12c003.fit", "Q0001/q0003cc3/s12a001.fit",
                                 "Q0001/q0004bb2/x12a001.fit"}) {
            fs::create_directories(fs::path(name).parent_path());
            std::ofstream(name) << "x";
        }
        fs::create_directories(fs::path(platform::DataFolder()) / "prf");
        fs::create_directories(fs::path(platform::DataFolder()) / "data");
        std::ofstream(platform::DataFolder() + "prf/0003.prf", std::ios::binary) << "2\r\n1 2\r\n1001 0 0\r\n";
        m_previousPrompter = platform::SetPrompter(&prompter);
    }
    void TearDown() override
    {
        platform::SetPrompter(m_previousPrompter);
        fs::current_path(m_previousFolder);
    }
    // No lists, logs or results of an earlier round.
    void Afresh()
    {
        for (const char* name : {"uge1.txt", "uge2.txt", "uge3.txt", "error.log", "data/pxkQ0003.res"})
            fs::remove(platform::DataFolder() + name);
        fs::remove(platform::ResultsFolder() + "orvela.log");
    }
    // The batch in a child that dies at dieAt.
    void KilledRun(const std::string& dieAt)
    {
        const int status = testing_support::RunKilledChild([&] {
            RecordingHost host;
            host.dieAt = dieAt;
            RunBatch(host);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << dieAt << ": status " << status;
    }

    ScopedFolders folders;
    BatchPrompter prompter;

private:
    fs::path m_previousFolder;
    platform::Prompter* m_previousPrompter = nullptr;
};

const std::map<std::string, int> kEveryRecordOnce = {
    {"m12a001.fit 1", 1},     {"m12a001.fit 2", 1},     {"m12b002.fit 1", 1}, {"m12b002.fit 2", 1},
    {"m12c003.fit 1", 1},     {"m12c003.fit 2", 1},     {"q0003cc3 centre", 1},
    {"q0003cc3 companion", 1}, {"x12a001.fit 1", 1},     {"x12a001.fit 2", 1},
};

// Killed in the middle of a file's measurement, in the ring stage before
// or after its move, or just after a subfolder's ring stage: the next run
// measures what the kill cut again, after its records are taken back, and
// nothing else twice.
TEST_F(FolderBatchKilled, TheNextRunDoesWhatTheKillCutOnce)
{
    for (const char* dieAt : {"measuring m12b002.fit", "measuring q0003cc3", "after q0003cc3"}) {
        SCOPED_TRACE(dieAt);
        Afresh();
        KilledRun(dieAt);
        RecordingHost host;
        RunBatch(host);
        EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{});
    }
}

// A move killed inside the ring stage, at each of its points: the next run
// takes back what the stage wrote before its commit, or keeps what it wrote
// after, and every record stands once.
TEST_F(FolderBatchKilled, ARingStageKilledInsideItsMoveIsDoneOnce)
{
    for (const ops::LogMoveStep step : {ops::LogMoveStep::StepStored, ops::LogMoveStep::Appended,
                                        ops::LogMoveStep::Flushed, ops::LogMoveStep::LogSetAside,
                                        ops::LogMoveStep::Finished}) {
        SCOPED_TRACE(static_cast<int>(step));
        Afresh();
        static ops::LogMoveStep s_dieAt;
        s_dieAt = step;
        ops::g_logMoveStepHook = [](ops::LogMoveStep reached) {
            if (reached == s_dieAt)
                DieAsKilled();
        };
        KilledRun("");
        ops::g_logMoveStepHook = nullptr;
        RecordingHost host;
        RunBatch(host);
        EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
        EXPECT_EQ(testing_support::NamesIn(platform::ResultsFolder()).size(), 1u) << "the log alone";
    }
}

// A ring stage whose records do not reach the night's result (the move
// finds no room on the disc, or a measurement fails) is not listed as done:
// the batch stops there with the subfolder and its night unlisted, and once
// room is made the next run does the stage again, each record once and the
// night's in its result.
TEST_F(FolderBatchKilled, AFailedRingStageIsDoneAgainByTheNextRun)
{
    for (const char* failAt : {"moving q0003cc3", "measuring q0003cc3"}) {
        SCOPED_TRACE(failAt);
        Afresh();
        // An earlier night's records fill the result file, and the disc
        // keeps room for the steps' records and the log's appends only.
        const std::string result = platform::DataFolder() + "data/pxkQ0003.res";
        const std::string earlier = std::string(4000, 'e') + "\r\n";
        std::ofstream(result, std::ios::binary) << earlier;
        prompter.messages.clear();
        RecordingHost failing;
        failing.failAt = failAt;
        RunBatch(failing);
        const std::string folder = fs::current_path().string() + "/Q0001/q0003cc3";
        EXPECT_FALSE(ops::IsListed(platform::DataFolder() + "uge2.txt", folder));
        EXPECT_FALSE(ops::IsListed(platform::DataFolder() + "uge1.txt", fs::current_path().string() + "/Q0001"));
        EXPECT_EQ(std::count(failing.measured.begin(), failing.measured.end(), "x12a001.fit"), 0)
            << "the batch stopped at the stage";
        if (std::string(failAt).rfind("moving", 0) == 0) {
            // Which file, and that the records went back with the stage.
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_NE(prompter.messages[0].find("не удаётся записать " + result + ": "), std::string::npos)
                << prompter.messages[0];
            EXPECT_NE(prompter.messages[0].find("взяты обратно"), std::string::npos) << prompter.messages[0];
        } else {
            EXPECT_EQ(prompter.messages, std::vector<std::string>{});
        }

        RecordingHost host;
        RunBatch(host);
        const std::string night = Slurp(result);
        ASSERT_EQ(night.substr(0, earlier.size()), earlier);
        EXPECT_NE(night.find(" q0003cc3 centre "), std::string::npos) << night;
        EXPECT_NE(night.find(" q0003cc3 companion "), std::string::npos) << night;
        std::ofstream(result, std::ios::binary) << night.substr(earlier.size());
        EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    }
}

// A step that cannot keep its record (a file named "steps" in the data
// folder, or a "steps/" the user may not write: only when not root, where
// modes bind) appends nothing; the folder batch stops at its first list
// entry and says that steps/ (by what it holds) could not be written and
// why, not the list.
TEST_F(FolderBatchKilled, AStepThatCannotKeepItsRecordNamesTheStepFolder)
{
    const std::string steps = platform::StepFolder();
    const fs::path stepsPath = fs::path(steps).parent_path();
    const struct {
        const char* what;
        std::function<void()> block;
        int error;
    } cases[] = {
        {"a file named steps", [&] { std::ofstream(stepsPath) << "the user's"; }, ENOTDIR},
        {"steps/ not writable",
         [&] {
             fs::create_directories(stepsPath);
             fs::permissions(stepsPath, fs::perms::owner_read | fs::perms::owner_exec);
         },
         EACCES},
    };
    for (const auto& c : cases) {
        if (c.error == EACCES && ::geteuid() == 0)
            continue;
        SCOPED_TRACE(c.what);
        Afresh();
        fs::remove_all(stepsPath);
        c.block();
        prompter.messages.clear();
        RecordingHost host;
        RunBatch(host);
        fs::permissions(stepsPath, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(host.measured, std::vector<std::string>{});
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_NE(prompter.messages[0].find("не удаётся записать журнал хода обработки (по нему программа "
                                            "после сбоя убирает недописанное) в папку " + steps + ": " +
                                            platform::SystemErrorText(c.error) + "."),
                  std::string::npos)
            << prompter.messages[0];
        for (const char* list : {"uge1.txt", "uge2.txt", "uge3.txt"})
            EXPECT_EQ(Slurp(platform::DataFolder() + list), "") << list;
        EXPECT_EQ(RecordCounts(), (std::map<std::string, int>{}));
        fs::remove_all(stepsPath);
    }
}

// A second folder batch on the data folder (another window, the batch
// started twice) while the first is in the middle of a file: the second is
// told that one runs and takes nothing. The first finishes, or is killed
// and a later run finishes its work: every record once.
TEST_F(FolderBatchKilled, ASecondBatchOnTheDataFolderTakesNothingWhileOneRuns)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the first killed" : "the first finishing");
        Afresh();
        prompter.messages.clear();
        int paused[2], resume[2];
        ASSERT_EQ(::pipe(paused), 0);
        ASSERT_EQ(::pipe(resume), 0);
        const pid_t first = ::fork();
        ASSERT_GE(first, 0);
        if (first == 0) {
            RecordingHost host;
            host.pauseAt = "measuring m12b002.fit";
            host.pausedFd = paused[1];
            host.resumeFd = resume[0];
            RunBatch(host);
            ::_exit(0);
        }
        // The child's ends alone: a child that ends early ends the wait.
        ::close(paused[1]);
        ::close(resume[0]);
        char byte = 0;
        ASSERT_EQ(::read(paused[0], &byte, 1), 1);
        RecordingHost second;
        RunBatch(second);
        if (killed)
            ::kill(first, SIGKILL);
        else
            EXPECT_EQ(::write(resume[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, 0), first);
        ::close(paused[0]);
        ::close(resume[1]);
        EXPECT_EQ(killed, WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(second.measured, std::vector<std::string>{});
        EXPECT_EQ(prompter.messages.size(), 1u);
        for (const std::string& message : prompter.messages)
            EXPECT_NE(message.find("уже идёт"), std::string::npos) << message;
        if (killed) {
            RecordingHost later;
            RunBatch(later);
        }
        EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    }
}

// A file whose measurement is cut twice in a row (it may be what ends the
// program) is passed over at the third run, listed as done and named to the
// user; the rest is measured once.
TEST_F(FolderBatchKilled, AFileCutTwiceInARowIsPassedOverAndNamed)
{
    KilledRun("measuring m12b002.fit");
    KilledRun("measuring m12b002.fit");
    RecordingHost host;
    RunBatch(host);
    std::map<std::string, int> expected = kEveryRecordOnce;
    expected.erase("m12b002.fit 1");
    expected.erase("m12b002.fit 2");
    EXPECT_EQ(RecordCounts(), expected);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].find("m12b002.fit"), std::string::npos) << prompter.messages[0];
    // Done later, its records come after those of the files done meanwhile.
    EXPECT_NE(prompter.messages[0].find("встанут в файлах результатов после записей"), std::string::npos)
        << prompter.messages[0];
    EXPECT_EQ(std::count(host.measured.begin(), host.measured.end(), "m12b002.fit"), 0);
}

// Cut twice, then done by an attempt whose look at the step folder is
// refused once (it keeps no note of its own): the note of the cut attempts
// goes with the work done, and the file, put back in the batch unchanged,
// is measured again rather than passed over for them.
TEST_F(FolderBatchKilled, AFileDoneByAnAttemptThatCannotNoteItselfLeavesNoNoteOfTheCutOnes)
{
    KilledRun("measuring m12b002.fit");
    KilledRun("measuring m12b002.fit");
    {
        // The attempt's look at the folder comes just after its step's
        // record is made.
        bool afterRecord = false, refused = false;
        const std::string folder = platform::StepFolder().substr(0, platform::StepFolder().size() - 1);
        testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call != platform::io::Call::Look || !event.path)
                return platform::io::Verdict{};
            const std::string path = event.path;
            if (!refused && afterRecord && path == folder) {
                refused = true;
                return platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0};
            }
            afterRecord = path.ends_with(".step");
            return platform::io::Verdict{};
        });
        RecordingHost host;
        RunBatch(host);
        ASSERT_TRUE(refused);
        EXPECT_EQ(std::count(host.measured.begin(), host.measured.end(), "m12b002.fit"), 1);
    }
    EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    for (const std::string& name : testing_support::NamesIn(platform::StepFolder()))
        EXPECT_FALSE(name.ends_with(".cut")) << name;
    Afresh();
    RecordingHost host;
    RunBatch(host);
    EXPECT_EQ(std::count(host.measured.begin(), host.measured.end(), "m12b002.fit"), 1);
    EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
}

// A progress list that its user may write but not read (root's, here, and
// the batch run as another user) stops the batch with a message naming it,
// rather than counting as empty and measuring its files again.
TEST_F(FolderBatchKilled, AListThatCannotBeReadStopsTheBatch)
{
    const std::string list = platform::DataFolder() + "uge3.txt";
    std::ofstream(list, std::ios::binary) << fs::current_path().string() + "/Q0001/q0001aa1/m12a001.fit\r\n";
    fs::permissions(list, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    for (const auto& entry : fs::recursive_directory_iterator(folders.Root()))
        if (entry.path() != list)
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(folders.Root(), fs::perms::all, fs::perm_options::add);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        RecordingHost host;
        RunBatch(host);
        std::string report = std::to_string(host.measured.size()) + "\n";
        for (const std::string& message : prompter.messages)
            report += message + "\n";
        ::_exit(::write(told[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    ::close(told[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string report(4096, '\0');
    report.resize(static_cast<std::size_t>(std::max<ssize_t>(::read(told[0], report.data(), report.size()), 0)));
    ::close(told[0]);
    EXPECT_EQ(report.substr(0, 2), "0\n") << report;
    EXPECT_NE(report.find("Не удаётся прочитать список обработанного " + list), std::string::npos) << report;
    EXPECT_EQ(Slurp(list), fs::current_path().string() + "/Q0001/q0001aa1/m12a001.fit\r\n");
}

// A night profile that is there but cannot be read stops the batch at its
// night, saying which file: taken for missing, the night's series would be
// measured as single frames, listed done, and their records moved into the
// night's result by the next series' stage.
TEST_F(FolderBatchKilled, AProfileThatCannotBeReadStopsTheBatchAtItsNight)
{
    Afresh();
    const std::string profile = platform::DataFolder() + "prf/0003.prf";
    {
        testing_support::ScopedIoHook hook([profile](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Open && event.path && event.path == profile)
                return platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0};
            return platform::io::Verdict{};
        });
        prompter.messages.clear();
        RecordingHost refused;
        RunBatch(refused);
        EXPECT_EQ(std::count(refused.measured.begin(), refused.measured.end(), "s12a001.fit"), 0);
        EXPECT_EQ(std::count(refused.measured.begin(), refused.measured.end(), "x12a001.fit"), 0)
            << "the batch stopped at the night";
        EXPECT_FALSE(ops::IsListed(platform::DataFolder() + "uge2.txt", fs::current_path().string() + "/Q0001/q0003cc3"));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_NE(prompter.messages[0].find(profile + ": " + platform::SystemErrorText(EACCES)), std::string::npos)
            << prompter.messages[0];
    }
    RecordingHost host;
    RunBatch(host);
    EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    EXPECT_EQ(testing_support::NamesIn(platform::StepFolder()), std::vector<std::string>{});
}

// A data folder that a group shares: one member's batch is killed in a
// night's ring stage, before its move or once the move stood (its folder
// listed done); another member's batch then stops there, told which member
// holds it and what lifts the block, rather than taking the night for done
// and listing its folder finished with the first member's work half in its
// result. The block never promises that a rerun processes a night again
// that the lists say is done: once the move stood, the first member's next
// start lifts it and nobody measures the night again; before, the first
// member's next run does the night once.
TEST_F(FolderBatchKilled, ANightThatAnotherMembersCutRunHoldsIsNotListedDone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    constexpr gid_t kGroup = 4242;
    for (const auto& entry : fs::recursive_directory_iterator(folders.Root()))
        ASSERT_EQ(::chown(entry.path().c_str(), 0, kGroup), 0);
    for (const std::string& folder :
         {platform::DataFolder(), platform::DataFolder() + "data", platform::ResultsFolder()})
        ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    auto asMember = [&](uid_t member, const std::function<void()>& work) {
        return testing_support::RunKilledChild([&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(member) != 0)
                ::_exit(9);
            ::umask(002);
            work();
        });
    };
    // The member whose run is cut has a name on every system: nobody.
    constexpr uid_t kCutMember = 65534;
    const passwd* entry = ::getpwuid(kCutMember);
    const std::string name = entry ? entry->pw_name : "пользователь с номером 65534";
    const std::string folder = fs::current_path().string() + "/Q0001/q0003cc3";
    const struct {
        const char* dieAt;
        bool stood; // the move stood: the night is done
    } kills[] = {{"measuring q0003cc3", false}, {"after q0003cc3", true}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.dieAt);
        Afresh();
        const int killed = asMember(kCutMember, [&] {
            RecordingHost host;
            host.dieAt = kill.dieAt;
            RunBatch(host);
        });
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
        const int other = asMember(4244, [&] {
            RecordingHost host;
            RunBatch(host);
            const bool told =
                prompter.messages.size() == 1 &&
                prompter.messages[0] ==
                    folder + " обрабатывает другой пользователь папки данных, " + name +
                        ", или его обработка была прервана.\r\nПакетная обработка остановлена, чтобы ничего не было "
                        "пропущено. Запустите её снова, когда " + name + " закончит эту обработку. Если его "
                        "программа была прервана, запрет снимется, когда " + name + " снова запустит программу, а "
                        "если та обработка не была закончена, — когда " + name + " снова запустит пакетную "
                        "обработку папок: она обработает это заново.";
            const bool topListed =
                ops::IsListed(platform::DataFolder() + "uge1.txt", fs::current_path().string() + "/Q0001");
            ::_exit(topListed ? 3 : told ? 0 : 4);
        });
        EXPECT_TRUE(WIFEXITED(other) && WEXITSTATUS(other) == 0) << other;
        const int again = asMember(kCutMember, [&] {
            if (kill.stood) {
                // Its next start alone; the other member's batch goes on.
                platform::RecoverCutSteps();
                return;
            }
            RecordingHost host;
            RunBatch(host);
        });
        EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again;
        if (kill.stood) {
            const int rest = asMember(4244, [&] {
                RecordingHost host;
                RunBatch(host);
                const bool measured =
                    std::find(host.measured.begin(), host.measured.end(), "q0003cc3") != host.measured.end();
                ::_exit(measured ? 3 : prompter.messages.empty() ? 0 : 4);
            });
            EXPECT_TRUE(WIFEXITED(rest) && WEXITSTATUS(rest) == 0) << rest;
        }
        EXPECT_TRUE(ops::IsListed(platform::DataFolder() + "uge2.txt", folder));
        const std::string night = Slurp(platform::DataFolder() + "data/pxkQ0003.res");
        for (const char* record : {" q0003cc3 centre ", " q0003cc3 companion "}) {
            const std::size_t at = night.find(record);
            EXPECT_TRUE(at != std::string::npos && night.find(record, at + 1) == std::string::npos) << night;
        }
    }
}

} // namespace

// Killed once a file's step is done and just before the note of its
// attempt goes: the next start removes the note with the step's record,
// the file stays done, and the next run measures it no more.
TEST_F(FolderBatchKilled, AKillAfterAFileIsDoneLeavesNoNoteOfItsAttempt)
{
    Afresh();
    const int status = testing_support::RunKilledChild([&] {
        const std::string own = "." + std::to_string(::geteuid()) + ".cut";
        testing_support::ScopedIoHook hook([own](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Unlink && event.path && std::string(event.path).ends_with(own))
                return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, 0};
            return platform::io::Verdict{};
        });
        RecordingHost host;
        RunBatch(host);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    platform::RecoverCutSteps();
    for (const std::string& name : testing_support::NamesIn(platform::StepFolder()))
        EXPECT_FALSE(name.ends_with(".cut")) << name;
    RecordingHost host;
    RunBatch(host);
    EXPECT_EQ(std::count(host.measured.begin(), host.measured.end(), "m12a001.fit"), 0);
    EXPECT_EQ(RecordCounts(), kEveryRecordOnce);
    EXPECT_EQ(testing_support::NamesIn(platform::StepFolder()), std::vector<std::string>{});
}

// A line of the log told doubtful (a line typed after a kill that starts as
// the cut step's record does) while a night's stage moves nothing: the next
// night's stage does not carry it into its result, away from where the user
// was told it stands. The batch stops there, saying why and what to do; once
// the user has checked the line, the rerun moves the log, each record once.
TEST_F(FolderBatchKilled, ALineToldDoubtfulStaysInTheLogUntilTheUserHasCheckedIt)
{
    fs::create_directories("Q0001/q0007dd4");
    std::ofstream("Q0001/q0007dd4/s12a001.fit") << "x";
    std::ofstream(platform::DataFolder() + "prf/0007.prf", std::ios::binary) << "2\r\n1 2\r\n1001 0 0\r\n";
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string night = platform::DataFolder() + "data/pxkQ0007.res";
    const std::string record = testing_support::StepRecordLine("cut", 1);
    testing_support::WriteBytes(log, testing_support::EarlierLines());
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            testing_support::AppendNoted(log, record);
        },
        static_cast<rlim_t>(testing_support::EarlierLines().size()));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string typed = record.substr(0, 20) + " typed by hand\r\n";
    std::ofstream(log, std::ios::binary | std::ios::app) << typed;
    RecordingHost host;
    host.skipped = "q0003cc3";
    RunBatch(host);
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_NE(prompter.messages[0].find(log + " строки 41 могут быть"), std::string::npos) << prompter.messages[0];
    EXPECT_EQ(Slurp(log).find(typed), testing_support::EarlierLines().size());
    EXPECT_EQ(Slurp(night).find(typed), std::string::npos);
    EXPECT_FALSE(ops::IsListed(platform::DataFolder() + "uge2.txt", fs::current_path().string() + "/Q0001/q0007dd4"));
    const std::string& stopped = prompter.messages[1];
    for (const std::string& part : {"Серия " + fs::current_path().string() + "/Q0001/q0007dd4 не обработана",
                                    log + ": в нём строки 41, о которых программа сообщила",
                                    std::string("Проверьте их и удалите записи прерванной обработки"),
                                    std::string("серия не отмечена как обработанная")})
        EXPECT_NE(stopped.find(part), std::string::npos) << part << "\n" << stopped;
    // Checked: the user deletes the line, and runs the batch again.
    std::string checked = Slurp(log);
    checked.erase(checked.find(typed), typed.size());
    testing_support::WriteBytes(log, checked);
    RecordingHost again;
    RunBatch(again);
    EXPECT_EQ(Slurp(log), "");
    const std::string moved = Slurp(night);
    EXPECT_EQ(moved, checked + "  1  0 q0007dd4 centre " + std::string(40, 'm') + "\r\n  1  0 q0007dd4 companion " +
                         std::string(40, 'm') + "\r\n");
}

namespace {

// The first look at a cut step's record cannot open it (a read-only moment
// of the disc), once.
platform::io::Verdict RecordOnceUnopenable(const platform::io::Event& event)
{
    static bool failed = false;
    if (!failed && event.call == platform::io::Call::Open && event.path &&
        std::string_view(event.path).ends_with(".step") && (event.count & O_ACCMODE) == O_RDWR &&
        !(event.count & O_CREAT)) {
        failed = true;
        return {platform::io::Verdict::Kind::Fail, EROFS, 0};
    }
    return {};
}

} // namespace

// A night's first series cut in its ring stage, whose step the next start's
// look cannot take back at once: its entry, still in the list, is no sign
// that it is done, and once the next series' step has taken it back the
// first series' records come before the next one's in the night's result.
TEST_F(FolderBatchKilled, ASeriesWhoseCutEntryIsTakenBackLateKeepsItsPlaceInTheNight)
{
    fs::create_directories("Q0001/q0003dd4");
    std::ofstream("Q0001/q0003dd4/s12a001.fit") << "x";
    KilledRun("measuring q0003cc3");
    platform::io::g_hook = RecordOnceUnopenable;
    RecordingHost host;
    RunBatch(host);
    platform::io::g_hook = nullptr;
    std::map<std::string, int> expected = kEveryRecordOnce;
    expected["q0003dd4 centre"] = 1;
    expected["q0003dd4 companion"] = 1;
    EXPECT_EQ(RecordCounts(), expected);
    const std::string night = Slurp(platform::DataFolder() + "data/pxkQ0003.res");
    EXPECT_LT(night.find(" q0003cc3 companion "), night.find(" q0003dd4 centre ")) << night;
    const std::string root = fs::current_path().string() + "/Q0001/";
    EXPECT_TRUE(ops::IsListed(platform::DataFolder() + "uge2.txt", root + "q0003cc3") ||
                ops::IsListed(platform::DataFolder() + "uge1.txt", fs::current_path().string() + "/Q0001"));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
}

namespace {

// Ends the process as a kill does just as the message that a work is
// passed over would be shown: the user never saw it.
class DiesAtPassedOver : public BatchPrompter {
public:
    platform::MessageAnswer Message(const std::string& text, const std::string& title,
                                    platform::MessageButtons buttons, platform::MessageIcon icon) override
    {
        if (text.find(" дважды подряд прервана") != std::string::npos)
            DieAsKilled();
        return BatchPrompter::Message(text, title, buttons, icon);
    }
};

} // namespace

// A file or a series cut twice in a row, and the run that passes it over
// killed just before it tells so: the next run tells it all the same (the
// need to tell outlives the kill) and measures it no more, nothing is left
// in the step folder, and the run after says nothing of it again.
TEST_F(FolderBatchKilled, AWorkPassedOverIsToldEvenWhenAKillFallsAtItsMessage)
{
    const std::string root = fs::current_path().string() + "/Q0001/";
    const struct {
        const char* dieAt;
        std::string work;
    } cases[] = {
        {"measuring m12b002.fit", root + "q0001aa1/m12b002.fit"},
        {"measuring q0003cc3", root + "q0003cc3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dieAt);
        Afresh();
        prompter.messages.clear();
        KilledRun(c.dieAt);
        KilledRun(c.dieAt);
        const int status = testing_support::RunKilledChild([&] {
            DiesAtPassedOver dying;
            platform::SetPrompter(&dying);
            RecordingHost host;
            RunBatch(host);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_TRUE(prompter.messages.empty());
        RecordingHost host;
        RunBatch(host);
        EXPECT_EQ(prompter.messages.size(), 1u) << "the work passed over was never told";
        for (const std::string& message : prompter.messages)
            EXPECT_NE(message.find("Обработка " + c.work + " дважды подряд прервана"), std::string::npos) << message;
        EXPECT_EQ(std::count(host.measured.begin(), host.measured.end(), fs::path(c.work).filename().string()), 0);
        EXPECT_EQ(testing_support::NamesOrNone(platform::StepFolder()), std::vector<std::string>{});
        RecordingHost later;
        RunBatch(later);
        EXPECT_EQ(prompter.messages.size(), 1u);
    }
}
