// A results file that the user renames or moves between a kill and the next
// start: the look finds it by its identity where it can (renamed within its
// folder) and takes the cut step's bytes back there; elsewhere it tells the
// user which lines of the interrupted work may stand in it, since the rerun
// writes them again. One that another window's move took from its path is
// no file the user moved, and is never told as one.
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

} // namespace

// The log after the user's lines holds a killed step's two records; the user
// then renames it within its folder, moves it to a folder beside it, or
// renames the results folder. Renamed, the look takes the records back from
// it under its new name, untold; moved, the file stays as it is and the user
// is told the records' lines, once. Either way no record stays.
TEST(ResultsFilesMoved, ACutStepsRecordsInAFileTheUserMovedAreTakenBackOrTold)
{
    struct Case {
        const char* name;
        // Where the log goes, from the results folder.
        std::string to;
        bool moveFolder = false;
        bool told = false;
    };
    const Case cases[] = {
        {"renamed in its folder", "orvela-old.log"},
        {"moved to a folder beside it", "moved/orvela.log", false, true},
        {"its folder renamed", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string results = platform::ResultsFolder();
        const std::string log = results + "orvela.log";
        WriteBytes(log, "mine 1\r\n");
        RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, "record 1\r\n");
            AppendNoted(log, "record 2\r\n");
            DieAsKilled();
        });
        ASSERT_EQ(Records().size(), 1u);
        std::string now;
        if (c.moveFolder) {
            const std::string folder = results.substr(0, results.size() - 1);
            fs::rename(folder, folder + "-old");
            fs::create_directories(folder);
            now = folder + "-old/orvela.log";
        } else {
            now = results + c.to;
            fs::create_directories(fs::path(now).parent_path());
            fs::rename(log, now);
        }
        platform::ScriptedPrompter prompter;
        if (c.told)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "Файл " + log + ", в который писала прерванная обработка, "
                                                                "не найден");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        if (c.told) {
            ASSERT_EQ(prompter.Asked().size(), 1u);
            const std::string& text = prompter.Asked()[0].text;
            EXPECT_NE(text.find("её строки:\r\nrecord 1\r\nrecord 2\r\nУдалите их там"), std::string::npos) << text;
            // What it names comes with it, for a prompter that acts on it.
            const platform::MessageFacts& named = prompter.Asked()[0].facts;
            EXPECT_TRUE(named.kind == platform::MessageFacts::Kind::ResultsFileNotFound);
            EXPECT_EQ(named.file, log);
            EXPECT_TRUE(named.lines.empty());
            EXPECT_EQ(Slurp(now), "mine 1\r\nrecord 1\r\nrecord 2\r\n");
        } else {
            EXPECT_TRUE(prompter.Asked().empty());
            EXPECT_EQ(Slurp(now), "mine 1\r\n");
        }
        EXPECT_FALSE(fs::exists(log));
        EXPECT_TRUE(Records().empty());
    }
}

// A killed step's record in a log the user then gave a second name (a
// backup made with ln): cut by a rewrite, the record would stay under that
// name. The look leaves the file as it is and says so truly, once, with
// what to do; once the second name is gone, the next look cuts the record.
TEST(ResultsFilesMoved, ACutStepsRecordInAFileWithASecondNameWaitsForItToGo)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "mine 1\r\n");
    RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, "record 1\r\n");
        DieAsKilled();
    });
    const std::string backup = log + ".bak";
    ASSERT_EQ(::link(log.c_str(), backup.c_str()), 0);
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "второе имя");
    {
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
        platform::steps::LookAgain();
        platform::RecoverCutSteps();
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].text.find("перенос другой обработкой"), std::string::npos) << prompter.Asked()[0].text;
    EXPECT_EQ(Slurp(log), "mine 1\r\nrecord 1\r\n");
    EXPECT_EQ(Records().size(), 1u);
    fs::remove(backup);
    platform::steps::LookAgain();
    platform::RecoverCutSteps();
    EXPECT_EQ(Slurp(log), "mine 1\r\n");
    EXPECT_TRUE(Records().empty());
}

// A killed step's record torn in a log the user then gave a second name,
// and the work run again before the second name goes: the rerun's record,
// the same bytes on the line after the torn start, would leave the look
// after it no telling the two apart, and it cut the whole one. The rerun
// writes nothing there and says why; once the second name is gone the look
// cuts the torn start, and the next rerun's record stands once.
TEST(ResultsFilesMoved, NoRecordFollowsACutStepsTornRecordThatASecondNameKeeps)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string mine = "mine 1\r\n", record = StepRecordLine("cut", 1);
    WriteBytes(log, mine);
    RunKilledChild([&] {
        platform::ResultsStep step;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log)
                return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, record.size() / 2};
            return platform::io::Verdict{};
        });
        AppendNoted(log, record);
    });
    ASSERT_EQ(Slurp(log), mine + record.substr(0, record.size() / 2));
    const std::string backup = log + ".bak";
    ASSERT_EQ(::link(log.c_str(), backup.c_str()), 0);
    OkPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    // The rerun before the user acts, and once the second name is gone.
    auto rerun = [&]() -> std::string {
        try {
            platform::ResultsStep step;
            AppendNoted(log, record);
            step.Finish();
            return {};
        } catch (const platform::FileError& error) {
            return error.what();
        }
    };
    const std::string refused = rerun();
    EXPECT_NE(refused.find("второе имя"), std::string::npos) << "the rerun appended: " << Slurp(log);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_NE(prompter.shown[0].find("второе имя"), std::string::npos) << prompter.shown[0];
    fs::remove(backup);
    if (!refused.empty()) {
        EXPECT_EQ(rerun(), "");
    }
    platform::RecoverCutSteps();
    EXPECT_EQ(Slurp(log), mine + record);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(prompter.shown.size(), 1u);
}

// A step killed as it was to write its record to the log, no byte of it
// written, while another window waits for the log's lock to move it: into a
// night's result (its lines appended there, the log set aside), or whole to
// another name; and while a third window's look holds the killed step's
// record, waiting for the log's lock in its turn. Nothing of the step went
// with the log, so the next start tells of no file renamed or moved by the
// user, leaves no record, and the rerun's record stands once.
TEST(ResultsFilesMoved, ACutStepsUnwrittenRecordInALogTheProgramMovedIsNotTold)
{
    struct Case {
        const char* name;
        bool intoResult;
        bool recordHeld;
    };
    const Case cases[] = {
        {"moved into a night's result", true, false},
        {"moved to another name", false, false},
        {"moved into a night's result, the record held by a look", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0007.res";
        const std::string movedTo = platform::DataFolder() + "earlier.log";
        const std::string record = StepRecordLine("cut", 1);
        WriteBytes(log, "mine 1\r\n");
        WriteBytes(result, "night 1\r\n");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            platform::ResultsStep step;
            // Stopped at its write to the log, the record naming it already.
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log) {
                    if (::write(ready[1], "1", 1) != 1)
                        ::_exit(4);
                    for (;;)
                        ::pause();
                }
                return platform::io::Verdict{};
            });
            AppendNoted(log, record);
            ::_exit(5);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        const std::vector<std::string> before = Records();
        ASSERT_EQ(before.size(), 1u);
        {
            // The mover's look comes while the step lives; it dies while the
            // mover holds the result's lock and waits for the log's.
            platform::ResultsStep step;
            platform::File night(result, platform::File::Mode::Append);
            platform::ResultsLock holdResult(night);
            int status = 0;
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The other look's hold of the record, as its own open file.
            const int look = c.recordHeld ? ::open((platform::StepFolder() + before.front()).c_str(), O_RDONLY) : -1;
            if (c.recordHeld) {
                ASSERT_EQ(::flock(look, LOCK_EX), 0);
            }
            if (c.intoResult) {
                platform::File held(log, platform::File::Mode::ReadWrite);
                platform::AppendLock lock(held);
                const std::vector<platform::StepRange> others = platform::StepRangesOf(held);
                platform::AppendWholeNoted(night, Slurp(log));
                platform::SetAsideHeld(held, step, log + ".pxkQ0007.res." + step.Id() + ".moved", {}, others);
            } else {
                platform::MoveHeldFile(log, movedTo);
            }
            if (look >= 0)
                ::close(look);
            step.Finish();
        }
        OkPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        for (const std::string& text : prompter.shown)
            ADD_FAILURE() << "told: " << text;
        EXPECT_TRUE(Records().empty());
        EXPECT_EQ(Slurp(c.intoResult ? result : movedTo), c.intoResult ? "night 1\r\nmine 1\r\n" : "mine 1\r\n");
        platform::AppendWholeNoted(log, record);
        EXPECT_EQ(Slurp(log), record);
    }
}

// A step killed once it set the log aside for a sample's log outside the
// folders, and the user then moves the results folder (a new one made in
// its place). Renamed beside itself, the look finds the aside there by its
// name and finishes the step: the log's lines, the user's with them, become
// the sample's log. Moved farther, the look cannot find it: the user is
// told the aside's name and where it goes, and it stays whole. Either way
// no record stays.
TEST(ResultsFilesMoved, ALogSetAsideInAResultsFolderTheUserMovedIsFinishedOrToldWhereItWaits)
{
    struct Case {
        const char* name;
        // Where the results folder goes, from the folder holding it.
        std::string to;
        bool found = false;
    };
    const Case cases[] = {
        {"renamed beside itself", "results-old", true},
        {"moved into another folder", "archive/2026/results", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string results = platform::ResultsFolder();
        const std::string log = results + "orvela.log";
        const std::string target = (folders.Root() / "samples" / "one.log").string();
        fs::create_directories(folders.Root() / "samples");
        WriteBytes(log, "mine 1\r\n");
        RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, "record 1\r\n");
            platform::File held;
            ASSERT_TRUE(held.TryOpen(log, platform::File::Mode::ReadWrite));
            platform::ResultsLock lock(held);
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target);
            DieAsKilled();
        });
        ASSERT_EQ(Records().size(), 1u);
        const fs::path moved = folders.Root() / c.to;
        fs::create_directories(moved.parent_path());
        fs::rename(results.substr(0, results.size() - 1), moved);
        fs::create_directories(results);
        std::string aside;
        for (const std::string& name : NamesIn(moved.string()))
            if (name.ends_with(".sample"))
                aside = name;
        ASSERT_FALSE(aside.empty());
        platform::ScriptedPrompter prompter;
        if (!c.found)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "Файл " + log + ", в который писала прерванная обработка, "
                                                                "не найден");
        {
            platform::ScopedPrompter scoped(prompter);
            try {
                platform::RecoverCutSteps();
                platform::steps::LookAgain();
                platform::RecoverCutSteps();
            } catch (const platform::UnscriptedPrompt&) {
                // Reported by the prompter below.
            }
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        if (c.found) {
            EXPECT_EQ(Slurp(target), "mine 1\r\nrecord 1\r\n");
            EXPECT_TRUE(NamesIn(moved.string()).empty()) << NamesIn(moved.string()).front();
        } else {
            ASSERT_EQ(prompter.Asked().size(), 1u);
            const std::string& text = prompter.Asked()[0].text;
            EXPECT_NE(text.find("перенесена папка " + results + ", под именем " + aside), std::string::npos) << text;
            EXPECT_NE(text.find("перенесите его в " + target), std::string::npos) << text;
            EXPECT_EQ(Slurp(moved / aside), "mine 1\r\nrecord 1\r\n");
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_TRUE(Records().empty());
    }
}
