// Steps that append to results files, cut short by a kill in another
// process, and what every next writer makes of them.
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"

#include "LiveStepChild.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::Slurp;
using namespace testing_support;

using testing_support::DieAsKilled;

int KilledChild(const std::function<void()>& work, rlim_t sizeLimit = RLIM_INFINITY)
{
    return testing_support::RunKilledChild(work, sizeLimit);
}

// A step of another instance that appends bytes to path and is killed.
void KilledStepAppending(const std::string& path, const std::string& bytes)
{
    KilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(path, bytes);
        DieAsKilled();
    });
}

} // namespace

// A step killed after any of its appends, or midway through one (the file
// size limit's signal at a known byte), is taken back by whatever writes
// next, whichever file it writes: every byte of the step goes from both
// files, every other byte stays, and the step leaves nothing behind.
TEST(ResultsStep, AStepKilledAnywhereIsTakenBackByWhicheverWriterComesNext)
{
    // Long enough that the step's record, which the size limit also bounds,
    // is whole when the third append is torn.
    std::string before;
    for (int n = 1; n <= 40; ++n)
        before += "earlier " + std::to_string(n) + " " + std::string(40, 'e') + "\r\n";
    struct Next {
        const char* what;
        std::function<void(const std::string& log, const std::string& fotom)> write;
        const char* log;
        const char* fotom;
    };
    const Next nexts[] = {
        {"an append to the log", [](const std::string& log, const std::string&) { platform::AppendWholeNoted(log, "next\r\n"); },
         "next\r\n", ""},
        {"an append to the other file in a step of its own",
         [](const std::string&, const std::string& fotom) {
             platform::ResultsStep step;
             AppendNoted(fotom, "next\r\n");
             step.Finish();
         },
         "", "next\r\n"},
        {"a step that appends nothing", [](const std::string&, const std::string&) { platform::ResultsStep step; }, "",
         ""},
    };
    // Killed after this many appends (of four), or by the size limit.
    const struct {
        const char* where;
        int appends;
        rlim_t limit;
    } kills[] = {
        {"before any append", 0, RLIM_INFINITY},
        {"after the first", 1, RLIM_INFINITY},
        {"after the last", 4, RLIM_INFINITY},
        {"midway through the third", 4, static_cast<rlim_t>(before.size() + StepRecordLine("step", 0).size() + 30)},
    };
    for (const Next& next : nexts)
        for (const auto& kill : kills) {
            SCOPED_TRACE(std::string(next.what) + ", killed " + kill.where);
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string fotom = platform::ResultsFolder() + "fotom.txt";
            WriteBytes(log, before);
            WriteBytes(fotom, before);
            const int status = KilledChild(
                [&] {
                    platform::ResultsStep step;
                    for (int n = 0; n < kill.appends; ++n)
                        AppendNoted(n % 2 ? fotom : log, StepRecordLine("step", n));
                    DieAsKilled();
                },
                kill.limit);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            if (kill.limit != RLIM_INFINITY) {
                ASSERT_EQ(fs::file_size(log), kill.limit) << "the kill came before the third append";
            }
            next.write(log, fotom);
            EXPECT_EQ(Slurp(log), before + next.log);
            EXPECT_EQ(Slurp(fotom), before + next.fotom);
            EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
        }
}

// Another instance appends while the step runs: the cut step's appends on
// both sides of its record are taken out, its record stays, and so does a
// line the user typed at the end afterwards without a line end.
TEST(ResultsStep, OnlyTheCutStepsBytesGoWhereverOthersWroteBetweenAndAfter)
{
    ScopedFolders folders;
    const std::string report = platform::ResultsFolder() + "MpcReport.txt";
    WriteBytes(report, "COD 500\r\n");
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ResultsStep step;
        AppendNoted(report, StepRecordLine("step", 1));
        char go = 0;
        if (::write(toParent[1], "1", 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(1);
        AppendNoted(report, StepRecordLine("step", 2));
        DieAsKilled();
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    // The step's holder is alive: nothing of it is taken back.
    platform::AppendWholeNoted(report, StepRecordLine("other", 1));
    EXPECT_EQ(Slurp(report), "COD 500\r\n" + StepRecordLine("step", 1) + StepRecordLine("other", 1));
    ASSERT_EQ(::write(toChild[1], "1", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
    // The user types a line at the end with an editor that adds no line end.
    std::ofstream(report, std::ios::binary | std::ios::app) << "COM typed";
    platform::AppendWholeNoted(report, StepRecordLine("next", 1));
    EXPECT_EQ(Slurp(report), "COD 500\r\n" + StepRecordLine("other", 1) + "COM typed\r\n" + StepRecordLine("next", 1));
}

// A step whose commit (its source renamed aside) was reached when it was cut
// is finished instead: its appends stay, and the aside goes, or is put in
// place of its target.
TEST(ResultsStep, AStepCutAfterItsCommitIsFinished)
{
    for (const bool toTarget : {false, true}) {
        SCOPED_TRACE(toTarget ? "aside moved to its target" : "aside removed");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        const std::string target = platform::DataFolder() + "sample.log";
        WriteBytes(log, "record\r\n");
        WriteBytes(target, "an earlier sample\r\n");
        std::string aside;
        KilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(result, "record\r\n");
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", toTarget ? target : "");
            DieAsKilled();
        });
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(result), "record\r\n");
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(Slurp(target), toTarget ? "record\r\n" : "an earlier sample\r\n");
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{});
        EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
    }
}

// A step whose log was set aside after its records were copied to the
// result loses its done line (a full disc, a kill before or in it); the
// step or the look that finishes it is then cut, or refused the removals,
// once the aside is gone and before the record is. The records stay in
// the result, once: the look after never takes the step for a cut one.
TEST(ResultsStep, AStepWhoseAsideWentBeforeItsRecordEndedKeepsItsAppends)
{
    using platform::io::Verdict;
    const Verdict proceed{}, diskFull{Verdict::Kind::Fail, ENOSPC, 0}, refused{Verdict::Kind::Fail, EACCES, 0};
    const struct {
        const char* name;
        Verdict atDone;      // the step's done line
        Verdict afterAside;  // the first call after the aside went, or each removal after it (a refusal)
        bool look;           // whether a look of its own process finishes the step
    } cases[] = {
        {"done line refused, the step killed once the aside is gone", diskFull, {Verdict::Kind::Kill}, false},
        {"killed before the done line, the look killed once the aside is gone", {Verdict::Kind::Kill, 0, 0},
         {Verdict::Kind::Kill}, true},
        {"killed halfway through the done line, the look killed once the aside is gone",
         {Verdict::Kind::Kill, 0, 1}, {Verdict::Kind::Kill}, true},
        {"killed before the done line, the look refused the removals after the aside", {Verdict::Kind::Kill, 0, 0},
         refused, true},
    };
    for (const auto& c : cases) {
        for (const bool toTarget : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toTarget ? ", aside moved to its target" : ", aside removed"));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string result = platform::DataFolder() + "pxkQ0001.res";
            const std::string target = platform::DataFolder() + "sample.log";
            WriteBytes(log, "record\r\n");
            WriteBytes(target, "an earlier sample\r\n");
            // The hand: the done line met as the case says, then the calls
            // after the aside's removal or move.
            auto hand = [&](const Verdict& atDone, const Verdict& afterAside) {
                return [atDone, afterAside, gone = false](const platform::io::Event& event) mutable {
                    const bool removal = event.call == platform::io::Call::Unlink;
                    if (gone && (afterAside.kind == Verdict::Kind::Kill || removal))
                        return afterAside;
                    if (event.call == platform::io::Call::Write && event.count == 2 &&
                        PathOfDescriptor(event.fd).ends_with(".step"))
                        return atDone;
                    if ((removal || event.call == platform::io::Call::Rename) &&
                        std::string(event.path).ends_with(".moved"))
                        gone = true;
                    return Verdict{};
                };
            };
            KilledChild([&] {
                ScopedIoHook hook(hand(c.atDone, c.look ? proceed : c.afterAside));
                platform::ResultsStep step;
                AppendNoted(result, "record\r\n");
                {
                    platform::File held(log, platform::File::Mode::ReadWrite);
                    platform::AppendLock lock(held);
                    platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", toTarget ? target : "");
                }
                step.Finish();
            });
            if (c.look)
                KilledChild([&] {
                    ScopedIoHook hook(hand(proceed, c.afterAside));
                    platform::RecoverCutSteps();
                });
            // As the next start would, whatever the folder's time.
            platform::steps::LookAgain();
            platform::RecoverCutSteps();
            EXPECT_EQ(Slurp(result), "record\r\n");
            EXPECT_FALSE(fs::exists(log));
            EXPECT_EQ(Slurp(target), toTarget ? "record\r\n" : "an earlier sample\r\n");
            EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{});
            EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
        }
    }
}

// A finished step whose record the steps' folder refuses to remove (a
// folder made unwritable, a disc gone read-only) leaves nothing that a look
// takes for a cut step: its appends stay, and the record goes at the look.
TEST(ResultsStep, AFinishedStepWhoseRecordCannotBeRemovedKeepsItsAppends)
{
    for (const int error : {EACCES, EROFS, EIO}) {
        SCOPED_TRACE(error);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines());
        {
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Unlink && std::string(event.path).ends_with(".step"))
                    return platform::io::Verdict{platform::io::Verdict::Kind::Fail, error, 0};
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            AppendNoted(log, StepRecordLine("step", 1));
            step.Finish();
        }
        // As the next start would, whatever the folder's time.
        platform::steps::LookAgain();
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(log), EarlierLines() + StepRecordLine("step", 1));
        EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
    }
}

// A file that another program put at the path of the one held is not moved.
TEST(ResultsStep, OnlyTheFileHeldIsSetAside)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "read\r\n");
    platform::ResultsStep step;
    platform::File held(log, platform::File::Mode::ReadWrite);
    platform::AppendLock lock(held);
    fs::rename(log, log + ".away");
    WriteBytes(log, "new\r\n");
    EXPECT_THROW(platform::SetAsideHeld(held, step, log + ".aside"), platform::FileError);
    EXPECT_EQ(Slurp(log), "new\r\n");
    EXPECT_FALSE(fs::exists(log + ".aside"));
}

// An editor saves the file by rename just before the rename that sets the
// file held aside: the editor's file, which took the path after the look
// at it, is not set aside in place of the one held (and removed with the
// step); it stays at the path and the set-aside fails.
namespace {
std::string g_editedLog;
platform::io::Verdict SaveByRenameBeforeTheSetAside(const platform::io::Event& event)
{
    if (event.call == platform::io::Call::Rename && event.path && g_editedLog == event.path) {
        WriteBytes(g_editedLog + ".new", "read\r\ntyped by the user\r\n");
        std::rename((g_editedLog + ".new").c_str(), g_editedLog.c_str());
    }
    return {};
}
} // namespace

TEST(ResultsStep, AFileAnEditorPutAtThePathJustBeforeTheSetAsideStays)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "read\r\n");
    platform::ResultsStep step;
    platform::File held(log, platform::File::Mode::ReadWrite);
    platform::AppendLock lock(held);
    g_editedLog = log;
    platform::io::g_hook = SaveByRenameBeforeTheSetAside;
    EXPECT_THROW(platform::SetAsideHeld(held, step, log + ".aside"), platform::FileError);
    platform::io::g_hook = nullptr;
    EXPECT_EQ(Slurp(log), "read\r\ntyped by the user\r\n");
    EXPECT_FALSE(fs::exists(log + ".aside"));
}

namespace {

// A log move whose copy of the log's record stands in the result, and the
// user's editor around its set-aside of the log: it saves the log in place
// (a line typed at its end) just as the move renames it aside, and once
// more (a second line typed) at the call after, which makes a new file at
// the path. The move sees the log it set aside changed and undoes the
// set-aside: the log cannot go back over the editor's new file.
struct LogMoveAnEditorUndoes {
    ScopedFolders folders;
    std::string log = platform::ResultsFolder() + "orvela.log";
    std::string result = platform::DataFolder() + "pxkQ0001.res";
    std::string record = StepRecordLine("step", 1);
    std::string edited = record + "COM typed\r\n";
    std::string editedAgain = edited + "COM typed again\r\n";
    LogMoveAnEditorUndoes() { WriteBytes(log, record); }

    // Runs the move in step; atRename says what becomes of each rename of
    // the aside (counted from 1). Throws what the set-aside throws.
    void Move(platform::ResultsStep& step,
              const std::function<platform::io::Verdict(int, const platform::io::Event&)>& atRename)
    {
        AppendNoted(result, record);
        platform::File held(log, platform::File::Mode::ReadWrite);
        platform::AppendLock lock(held);
        const std::string aside = Aside(step);
        bool setAside = false, savedAgain = false;
        int renames = 0;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (setAside && !savedAgain) {
                savedAgain = true;
                WriteBytes(log, editedAgain);
            }
            if (event.call == platform::io::Call::Rename && event.to && aside == event.to) {
                setAside = true;
                WriteBytes(log, edited);
            }
            if (event.call == platform::io::Call::Rename && event.path && aside == event.path)
                return atRename(++renames, event);
            return platform::io::Verdict{};
        });
        platform::SetAsideHeld(held, step, aside);
    }
    std::string Aside(const platform::ResultsStep& step) const { return log + ".pxkQ0001.res." + step.Id() + ".moved"; }
};

} // namespace

// Killed anywhere in the undo of LogMoveAnEditorUndoes (at the put-back's
// exchange of the two files, at the exchange back, at the rename of the log
// set aside to a name of its own, or as the message naming it comes up),
// the next start ends it as the move would have: the copy goes from the
// result, both of the editor's saves stand, one at the path and one under
// a name of its own that a message gives, and nothing is left under a
// working name.
TEST(ResultsStep, ASetAsideUndoneForAnEditorsSaveIsEndedAndToldByTheNextStartWhereverAKillFalls)
{
    const struct {
        const char* where;
        int renames; // killed at this rename of the aside; 0: as the message comes up
    } kills[] = {
        {"at the put-back's exchange", 1},
        {"at the exchange back", 2},
        {"at the rename to a name of its own", 3},
        {"as the message comes up", 0},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.where);
        LogMoveAnEditorUndoes move;
        const int status = KilledChild([&] {
            platform::ResultsStep step;
            try {
                move.Move(step, [&](int rename, const platform::io::Event&) {
                    return rename == kill.renames ? platform::io::Verdict{platform::io::Verdict::Kind::Kill}
                                                  : platform::io::Verdict{};
                });
            } catch (const platform::FileError&) {
                DieAsKilled();
            }
        });
        if (!WIFSIGNALED(status)) {
            ADD_FAILURE() << "the child was not killed: " << status;
            continue;
        }
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok);
        {
            platform::ScopedPrompter scoped(prompter);
            platform::steps::LookAgain();
            EXPECT_NO_THROW(platform::RecoverCutSteps());
        }
        EXPECT_EQ(Slurp(move.result), "") << "the copy stayed beside the log's record";
        const std::vector<std::string> names = NamesOrNone(platform::ResultsFolder());
        const auto own = std::find_if(names.begin(), names.end(),
                                      [](const std::string& name) { return name.ends_with(".changed"); });
        EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
        if (own == names.end()) {
            ADD_FAILURE() << "nothing left under a name of its own: " << ::testing::PrintToString(names);
            continue;
        }
        const std::string left = platform::ResultsFolder() + *own;
        std::vector<std::string> both = {Slurp(move.log), Slurp(left)};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(both, (std::vector<std::string>{move.edited, move.editedAgain}));
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        const bool named = std::any_of(prompter.Asked().begin(), prompter.Asked().end(), [&](const auto& asked) {
            return asked.text.find(left) != std::string::npos;
        });
        EXPECT_TRUE(named) << "no message names " << left << "\n" << prompter.Report();
        EXPECT_TRUE(Records().empty());
    }
}

// The undo of LogMoveAnEditorUndoes where the log set aside cannot take a
// name of its own (refused): it stays set aside, the message says so, and
// the step's end takes the move back rather than finish it, which would
// remove the file the message names.
TEST(ResultsStep, ASetAsideUndoneThatCannotLeaveTheFileUnderANameOfItsOwnKeepsItWhereTheMessageSays)
{
    LogMoveAnEditorUndoes move;
    std::string aside, message;
    {
        platform::ResultsStep step;
        aside = move.Aside(step);
        try {
            move.Move(step, [](int rename, const platform::io::Event& event) {
                return rename == 3 && std::string(event.to).ends_with(".changed")
                           ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0}
                           : platform::io::Verdict{};
            });
        } catch (const platform::FileError& error) {
            message = error.what();
        }
    }
    EXPECT_NE(message.find(aside), std::string::npos) << message;
    EXPECT_EQ(fs::exists(aside) ? Slurp(aside) : "(removed)", move.edited);
    EXPECT_EQ(Slurp(move.log), move.editedAgain);
    EXPECT_EQ(Slurp(move.result), "");
    EXPECT_TRUE(Records().empty());
}

// A record that is not one the program left (damaged, or naming files that
// are not its step's own) makes the look remove, move or cut nothing.
TEST(ResultsStep, ARecordThatIsNotTheProgramsChangesNoFile)
{
    ScopedFolders folders;
    const std::string user = platform::ResultsFolder() + "MpcReport.txt";
    const std::string bytes = "COD 500\r\nCOM typed\r\n";
    const std::string records[] = {
        "orvela step 1\nd\nc " + user + " -\n",
        "orvela step 1\nc " + platform::ResultsFolder() + "x.moved " + user + "\nd\n",
        "orvela step 9\na 1 2 0 9 0 " + user + "\n",
        "orvela step 1\na 1 2 0 9 zz " + user + "\n",
        std::string("\0\0\0\xff", 4),
    };
    for (const std::string& record : records) {
        SCOPED_TRACE(record);
        WriteBytes(user, bytes);
        fs::create_directories(platform::StepFolder());
        WriteBytes(platform::StepFolder() + "1-1-0.step", record);
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(user), bytes);
        fs::remove_all(platform::StepFolder());
    }
}

namespace {

} // namespace

// A step of two records killed at any point, then the user's hand on the
// file, then the program's next write: every byte the user or another
// writer wrote stays, every whole or torn byte of the step goes, and the
// next record stands on a line of its own.
TEST(ResultsStep, AfterAKillOnlyTheStepsOwnBytesGoWhateverTheUserDidToTheFile)
{
    const std::string before = EarlierLines();
    const std::string first = StepRecordLine("step", 1), second = StepRecordLine("step", 2);
    const struct {
        const char* where;
        rlim_t limit; // the size at which the kill tears the step's appends
        // The torn start of the step's last append that the kill leaves.
        std::string torn;
    } kills[] = {
        {"before any byte", static_cast<rlim_t>(before.size()), ""},
        {"midway through the first", static_cast<rlim_t>(before.size() + 30), first.substr(0, 30)},
        {"after the first", static_cast<rlim_t>(before.size() + first.size()), ""},
        {"midway through the second", static_cast<rlim_t>(before.size() + first.size() + 30), second.substr(0, 30)},
        {"after both", RLIM_INFINITY, ""},
    };
    // What the user does to the file, the file as it would be had the step
    // never run, and whether the user's bytes follow the torn start on its
    // line: a torn start is the step's only where nothing follows it, so it
    // then stays, and the user is told its line.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> act;
        std::function<std::string(const std::string& clean)> expected;
        bool follows;
    } actions[] = {
        {"nothing", [](const std::string&) {}, [](const std::string& clean) { return clean; }, false},
        {"a typed line", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "COM typed\r\n"; },
         [](const std::string& clean) { return clean + "COM typed\r\n"; }, true},
        {"a typed line without its line end",
         [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "COM typed"; },
         [](const std::string& clean) { return clean + "COM typed\r\n"; }, true},
        {"a line deleted in place", [](const std::string& path) { WriteBytes(path, WithoutSecondLine(Slurp(path))); },
         [](const std::string& clean) { return WithoutSecondLine(clean); }, false},
        {"a line deleted in place and one typed",
         [](const std::string& path) { WriteBytes(path, WithoutSecondLine(Slurp(path)) + "COM typed\r\n"); },
         [](const std::string& clean) { return WithoutSecondLine(clean) + "COM typed\r\n"; }, true},
        {"a line deleted by an editor that saves by rename",
         [](const std::string& path) {
             WriteBytes(path + ".new", WithoutSecondLine(Slurp(path)));
             fs::rename(path + ".new", path);
         },
         [](const std::string& clean) { return WithoutSecondLine(clean); }, false},
    };
    for (const auto& kill : kills)
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string("killed ") + kill.where + ", then " + action.what);
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, before);
            const int status = KilledChild(
                [&] {
                    platform::ResultsStep step;
                    AppendNoted(log, first);
                    AppendNoted(log, second);
                    DieAsKilled();
                },
                kill.limit);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            if (kill.limit != RLIM_INFINITY) {
                ASSERT_EQ(fs::file_size(log), kill.limit) << "the kill came elsewhere";
            }
            action.act(log);
            const bool stays = action.follows && !kill.torn.empty();
            const std::string expected = action.expected(before + (stays ? kill.torn : "")) + "next\r\n";
            platform::ScriptedPrompter prompter;
            if (stays) {
                const auto line = std::count(expected.begin(), expected.begin() + expected.find(kill.torn), '\n') + 1;
                prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки " + std::to_string(line) + " могут быть");
            }
            {
                platform::ScopedPrompter scoped(prompter);
                platform::AppendWholeNoted(log, "next\r\n");
            }
            EXPECT_TRUE(prompter.Done() && prompter.Asked().size() == (stays ? 1u : 0u)) << prompter.Report();
            EXPECT_EQ(Slurp(log), expected);
        }
}

// A last line without its line end: the step starts its record on a line
// of its own; killed, then a line typed by hand, the take-back leaves the
// two typed lines apart. A torn start of the record that the typed bytes
// follow on its line is not proven the step's: it stays, and is told.
TEST(ResultsStep, ATakeBackKeepsTheLinesAroundItApart)
{
    const std::string record = StepRecordLine("step", 1);
    for (const std::size_t written : {std::size_t{2}, std::size_t{20}, record.size() + 2}) {
        SCOPED_TRACE("killed after " + std::to_string(written) + " bytes of the step");
        ScopedFolders folders;
        const std::string report = platform::ResultsFolder() + "MpcReport.txt";
        const std::string before = EarlierLines() + "COM a";
        WriteBytes(report, before);
        const int status = KilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(report, record);
                DieAsKilled();
            },
            written <= record.size() ? static_cast<rlim_t>(before.size() + written) : RLIM_INFINITY);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(fs::file_size(report), before.size() + written);
        std::ofstream(report, std::ios::binary | std::ios::app) << "COM b";
        const bool stays = written == 20;
        platform::ScriptedPrompter prompter;
        if (stays)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 42 могут быть");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::AppendWholeNoted(report, "next\r\n");
        }
        EXPECT_TRUE(prompter.Done() && prompter.Asked().size() == (stays ? 1u : 0u)) << prompter.Report();
        EXPECT_EQ(Slurp(report), before + "\r\n" + (stays ? record.substr(0, 18) : "") + "COM b\r\nnext\r\n");
    }
}

// Bytes of the same length that the user put in the place of a dead step's
// record are not its record: they stay.
TEST(ResultsStep, BytesInTheStepsPlaceThatAreNotItsOwnStay)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string before = EarlierLines();
    WriteBytes(log, before);
    KilledStepAppending(log, StepRecordLine("step", 1));
    const std::string edited = before + StepRecordLine("user", 1);
    ASSERT_EQ(edited.size(), fs::file_size(log));
    WriteBytes(log, edited);
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), edited + "next\r\n");
}

// A take-back that cannot act now (the rewrite of the file meets a full
// disc) keeps the record and tells the user once; the next that can act
// takes the step's bytes back, once.
TEST(ResultsStep, ATakeBackThatCannotActKeepsItsRecordForTheNext)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string before = EarlierLines();
    WriteBytes(log, before);
    // The step's record in the middle: taking it back rewrites the file.
    KilledStepAppending(log, StepRecordLine("step", 1));
    std::ofstream(log, std::ios::binary | std::ios::app) << "COM typed\r\n";
    const std::string full = Slurp(log);
    // A full disc: the record may grow, no copy of the file may be written.
    auto fullDisc = [] {
        struct rlimit limit {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
    };
    int status = KilledChild([&] {
        fullDisc();
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "orvela.log");
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
        platform::RecoverCutSteps();
        ::_exit(prompter.Done() ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(log), full);
    EXPECT_EQ(NamesOrNone(platform::StepFolder()).size(), 1u);
    // Told once: another instance that cannot act either says nothing.
    status = KilledChild([&] {
        fullDisc();
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
        ::_exit(prompter.Asked().empty() ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), before + "COM typed\r\nnext\r\n");
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
    if (::geteuid() != 0) {
        // A file the user may not write, for a while.
        KilledStepAppending(log, StepRecordLine("step", 2));
        const std::string held = Slurp(log);
        fs::permissions(log, fs::perms::owner_read);
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "orvela.log");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_EQ(Slurp(log), held);
        fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
        platform::AppendWholeNoted(log, "again\r\n");
        EXPECT_EQ(Slurp(log), before + "COM typed\r\nnext\r\nagain\r\n");
    }
}

// A kill between a record's creation and its first line leaves an empty or
// half-header file: the next look removes it, old or just made (its holder
// locks it before it writes), and a live step's record is never taken for
// one.
TEST(ResultsStep, ARecordCutBeforeItsFirstLineGoes)
{
    ScopedFolders folders;
    fs::create_directories(platform::StepFolder());
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* name : {"1-1-0.step", "2-1-0.step"}) {
        WriteBytes(platform::StepFolder() + name, name[0] == '1' ? "" : "orvela st");
        ASSERT_EQ(::utimensat(AT_FDCWD, (platform::StepFolder() + name).c_str(), past, 0), 0);
    }
    WriteBytes(platform::StepFolder() + "3-1-0.step", "");
    platform::ResultsStep live;
    platform::RecoverCutSteps();
    EXPECT_EQ(NamesOrNone(platform::StepFolder()), std::vector<std::string>{live.Id() + ".step"});
    live.Finish();
}

// A step that cannot keep its record appends nothing: its first append fails
// naming the steps' folder. So too once a line of its record was refused
// before it (the line naming a note that goes with the step): the record
// would lack it, and the note stay behind.
TEST(ResultsStep, AStepWithoutItsRecordAppendsNothing)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        rlim_t limit;
        std::function<void(platform::ResultsStep&)> inStep;
    };
    const auto refusedGoesLine = [](platform::ResultsStep& step) {
        bool refused = false;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call != platform::io::Call::Write || refused)
                return platform::io::Verdict{};
            refused = true;
            return platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0};
        });
        step.GoesWhenDone(platform::StepFolder() + "note.cut");
        if (!refused)
            ::_exit(4);
    };
    const Case cases[] = {
        {"a file named steps", [] { WriteBytes(platform::DataFolder() + "steps", "mine"); }, RLIM_INFINITY, {}},
        {"a full disc at the record's first line", [] {}, 8, {}},
        {"a full disc at a line before the first append", [] {}, RLIM_INFINITY, refusedGoesLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        c.arrange();
        const int status = KilledChild(
            [&] {
                if (c.limit != RLIM_INFINITY)
                    std::signal(SIGXFSZ, SIG_IGN);
                platform::ResultsStep step;
                if (c.inStep)
                    c.inStep(step);
                try {
                    AppendNoted(log, StepRecordLine("step", 1));
                } catch (const platform::FileError& error) {
                    ::_exit(error.Path() == platform::StepFolder() ? 0 : 3);
                }
                ::_exit(2);
            },
            c.limit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(fs::exists(log) ? Slurp(log) : "", "");
    }
}

// The steps' folder and records are the user's alone, and only the user's
// own records, for files of the results, are honoured: in a folder shared
// with a group, another member's record, or one that names a file outside
// the results, changes no file.
TEST(ResultsStep, OnlyTheUsersOwnRecordsForResultsFilesAreHonoured)
{
    ScopedFolders folders;
    {
        platform::ResultsStep step;
        EXPECT_EQ(fs::status(platform::StepFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(platform::StepFolder() + step.Id() + ".step").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        step.Finish();
    }
    fs::permissions(platform::StepFolder(), fs::perms::all);
    const std::string notes = (folders.Root() / "notes.txt").string();
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string bytes = "COD 500\r\nCOM typed\r\n";
    WriteBytes(notes, bytes);
    WriteBytes(log, bytes);
    auto recordOf = [&](const std::string& path) {
        platform::FileIdentity file;
        platform::IdentifyFile(path, file);
        return "orvela step 1\na " + std::to_string(file.device) + " " + std::to_string(file.inode) + " 9 20 " +
               [&] {
                   char hex[17];
                   std::snprintf(hex, sizeof hex, "%016llx",
                                 static_cast<unsigned long long>(platform::AppendChecksum(bytes.substr(9))));
                   return std::string(hex);
               }() +
               " " + path + "\n";
    };
    // The control: the user's own record of a results file is honoured.
    WriteBytes(platform::StepFolder() + "1-1-0.step", recordOf(log));
    platform::RecoverCutSteps();
    EXPECT_EQ(Slurp(log), "COD 500\r\n");
    WriteBytes(log, bytes);
    WriteBytes(platform::StepFolder() + "2-1-0.step", recordOf(notes));
    platform::RecoverCutSteps();
    EXPECT_EQ(Slurp(notes), bytes);
    if (::geteuid() == 0) {
        WriteBytes(platform::StepFolder() + "3-1-0.step", recordOf(log));
        ASSERT_EQ(::chown((platform::StepFolder() + "3-1-0.step").c_str(), 12345, 12345), 0);
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(log), bytes);
    }
}

// A record made in a folder whose times do not change (a file system that
// keeps them coarsely, or a time set back) is not missed by the next look.
TEST(ResultsStep, NoRecordIsMissedWhenTheFoldersTimeStays)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "COD 500\r\n");
    fs::create_directories(platform::StepFolder());
    // Long unchanged, as a look trusts it to be.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::StepFolder().c_str(), past, 0), 0);
    platform::RecoverCutSteps();
    KilledStepAppending(log, StepRecordLine("step", 1));
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::StepFolder().c_str(), past, 0), 0);
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), "COD 500\r\nnext\r\n");
}

// Another instance sets the log aside (a sample's move to its own log) while
// a step of this one has records in it: they stay in the log at its path,
// the rest moves, and the live step then finishes (its records stand once,
// in the log), is abandoned or is killed (its records go, once). After a
// last line typed without its line end (a COM line), the line end that
// started the live step's record ends that line in the sample's log: the
// log left at the path starts with the record, not with a blank line.
TEST(ResultsStep, AnotherHoldersSetAsideLeavesALiveStepsBytesAtThePath)
{
    for (const std::string before : {"earlier\r\n", "COM typed"}) {
        for (const auto& [end, name] : testing_support::kLiveStepEnds) {
            SCOPED_TRACE(before + ", " + name);
            const std::string start = before.ends_with('\n') ? "" : "\r\n";
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string target = platform::DataFolder() + "sample.log";
            WriteBytes(log, before);
            testing_support::LiveStepChild live({{log, StepRecordLine("live", 1)}});
            ASSERT_TRUE(live.Ready());
            platform::AppendWholeNoted(log, StepRecordLine("mine", 1));
            {
                platform::ResultsStep step;
                {
                    platform::File held(log, platform::File::Mode::ReadWrite);
                    platform::AppendLock lock(held);
                    platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target,
                                           platform::StepRangesOf(held));
                }
                step.Finish();
            }
            EXPECT_EQ(Slurp(target), before + start + StepRecordLine("mine", 1));
            EXPECT_EQ(Slurp(log), StepRecordLine("live", 1));
            const int status = live.EndStep(end);
            if (end == testing_support::LiveStepChild::End::Kill) {
                platform::AppendWholeNoted(log, "next\r\n");
                EXPECT_EQ(Slurp(log), "next\r\n");
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(Slurp(log),
                          end == testing_support::LiveStepChild::End::Finish ? StepRecordLine("live", 1) : "");
            }
            EXPECT_EQ(Slurp(target), before + start + StepRecordLine("mine", 1));
            EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
            EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
        }
    }
}

// A holder killed in the write of its append lets go of the file's lock
// before the system lets go of its record: a move between the two finds the
// record held and a start of the append ending the file at its place. Those
// bytes are the step's: they stay at the path, where the look takes them
// back once the record is let go, and only the user's lines move. (The
// child cuts its append itself, as the kill would have torn it.)
TEST(ResultsStep, AMoveBeforeAKilledHoldersRecordIsLetGoLeavesItsTornAppendAtThePath)
{
    const std::string record = StepRecordLine("killed", 1);
    // The log before the append: its last line ended, or not (a COM line
    // typed in an editor), when the append starts with a line end.
    for (const std::string before : {"earlier\r\n", "COM typed"}) {
        const std::string start = before.ends_with('\n') ? "" : "\r\n";
        for (const std::size_t torn : {std::size_t{1}, record.size() / 2, record.size() - 1}) {
            SCOPED_TRACE(before + ", torn at " + std::to_string(torn));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string target = platform::ResultsFolder() + "earlier.log";
            WriteBytes(log, before);
            testing_support::LiveStepChild holder({{log, record}});
            ASSERT_TRUE(holder.Ready());
            fs::resize_file(log, before.size() + start.size() + torn);
            platform::MoveHeldFile(log, target);
            // The line end that started it stays with the line before; the
            // log at the path starts with the torn record.
            EXPECT_EQ(Slurp(target), before + start);
            EXPECT_EQ(Slurp(log), record.substr(0, torn));
            holder.EndStep(testing_support::LiveStepChild::End::Kill);
            platform::ScriptedPrompter prompter;
            {
                platform::ScopedPrompter scoped(prompter);
                platform::RecoverCutSteps();
            }
            EXPECT_TRUE(prompter.Asked().empty());
            EXPECT_EQ(Slurp(log), "");
            EXPECT_EQ(Slurp(target), before + start);
            EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
        }
    }
}

// The same window, with another instance's record appended after the torn
// start before the move (it waited for the file's lock, which the killed
// holder let go first). Text now follows the torn start, so no place proves
// it the step's: the move is not made and says why, the bytes stay at the
// path, and the step's own look, once its record is let go, tells their
// lines there.
TEST(ResultsStep, AMoveBeforeAKilledHoldersRecordIsLetGoLeavesATornAppendOthersFollowedAndStops)
{
    const std::string record = StepRecordLine("killed", 1), other = StepRecordLine("other", 1);
    for (const std::size_t torn : {record.size() / 2, record.size() - 3}) {
        SCOPED_TRACE("torn at " + std::to_string(torn));
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string target = platform::ResultsFolder() + "earlier.log";
        WriteBytes(log, "earlier\r\n");
        testing_support::LiveStepChild holder({{log, record}});
        ASSERT_TRUE(holder.Ready());
        fs::resize_file(log, 9 + torn);
        platform::AppendWholeNoted(log, other);
        const std::string stands = "earlier\r\n" + record.substr(0, torn) + "\r\n" + other;
        ASSERT_EQ(Slurp(log), stands);
        EXPECT_THROW(platform::MoveHeldFile(log, target), platform::FileError);
        EXPECT_EQ(Slurp(log), stands);
        EXPECT_FALSE(fs::exists(target));
        holder.EndStep(testing_support::LiveStepChild::End::Kill);
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, log + " строки 2");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Done());
        EXPECT_EQ(prompter.Asked().size(), 1u);
        EXPECT_EQ(Slurp(log), stands);
    }
}

// The holder's record let go before the mover's look: that look takes back
// what its record proves and tells the user which lines of the log may be
// the torn append's. The mover's work (a sample's filing, say) does not then
// carry those lines off into another file: they stay where the user was
// told they stand, and the move says why it was not made. Once the work
// has ended, a move finds nothing left to doubt.
TEST(ResultsStep, LinesALookJustToldOfStayInTheFileItNamedThoughTheWorkThenMovesIt)
{
    const std::string first = StepRecordLine("killed", 1), second = StepRecordLine("killed", 2);
    const std::string other = StepRecordLine("other", 1);
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::ResultsFolder() + "sample.log";
    WriteBytes(log, "earlier\r\n");
    testing_support::LiveStepChild holder({{log, first}, {log, second}});
    ASSERT_TRUE(holder.Ready());
    fs::resize_file(log, 9 + first.size() + second.size() / 2);
    platform::AppendWholeNoted(log, other);
    holder.EndStep(testing_support::LiveStepChild::End::Kill);
    const std::string stands = "earlier\r\n" + second.substr(0, second.size() / 2) + "\r\n" + other;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, log + " строки 2");
    {
        platform::ScopedPrompter scoped(prompter);
        platform::ResultsStep step;
        platform::File held(log, platform::File::Mode::ReadWrite);
        platform::ResultsLock lock(held);
        EXPECT_THROW(platform::SetAsideHeld(held, step, log + ".aside", target, platform::StepRangesOf(held)),
                     platform::FileError);
    }
    EXPECT_TRUE(prompter.Done());
    EXPECT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(Slurp(log), stands);
    EXPECT_FALSE(fs::exists(target));
    platform::MoveHeldFile(log, target);
    EXPECT_EQ(Slurp(target), stands);
    // The told lines left the place they were told at: the cut step's
    // record, kept for them, goes at the next look.
    platform::steps::LookAgain();
    platform::RecoverCutSteps();
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// Another window's step appends its record where a killed holder's torn
// append (none of it written) was to go, the two records alike in their
// start; the holder's record is let go only after that. The look that the
// window's filing makes proves the window's own bytes its live step's:
// they are no cut step's, nobody is told of them, and the filing takes
// them whole to the sample's log.
TEST(ResultsStep, ALiveStepsOwnRecordWhereACutStepsTornAppendWasToGoIsNotToldDoubtful)
{
    const std::string killed = StepRecordLine("window", 1), own = StepRecordLine("window", 2);
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    WriteBytes(log, "earlier\r\n");
    testing_support::LiveStepChild holder({{log, killed}});
    ASSERT_TRUE(holder.Ready());
    fs::resize_file(log, 9);
    platform::ScriptedPrompter prompter;
    {
        platform::ScopedPrompter scoped(prompter);
        platform::ResultsStep step;
        AppendNoted(log, own);
        holder.EndStep(testing_support::LiveStepChild::End::Kill);
        {
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::ResultsLock lock(held);
            EXPECT_NO_THROW(platform::SetAsideHeld(held, step, log + ".aside", target, platform::StepRangesOf(held)));
        }
        step.Finish();
    }
    EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
    EXPECT_EQ(Slurp(target), "earlier\r\n" + own);
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// A sample's filing whose last move (its log's aside to the sample's log)
// is refused: the work stands, and the failure says so of the sample's log,
// not of the aside's name, which the user never made; the next look
// finishes the filing as told.
TEST(ResultsStep, AFinishWhoseLastMoveIsRefusedSaysTheNextStartFinishesIt)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    const std::string record = StepRecordLine("mine", 1);
    WriteBytes(log, "earlier\r\n");
    {
        platform::ResultsStep step;
        AppendNoted(log, record);
        {
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::ResultsLock lock(held);
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target, platform::StepRangesOf(held));
        }
        ScopedIoHook hook([](const platform::io::Event& event) {
            const bool refused = event.call == platform::io::Call::Rename && event.path &&
                                 std::string_view(event.path).ends_with(".sample");
            return refused ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0}
                           : platform::io::Verdict{};
        });
        try {
            step.Finish();
            ADD_FAILURE() << "the finish did not fail";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.Path(), target);
            EXPECT_NE(error.Cause().find("нет места на диске"), std::string::npos) << error.Cause();
            EXPECT_NE(error.Cause().find("закончит её при следующем запуске"), std::string::npos) << error.Cause();
        }
    }
    EXPECT_FALSE(fs::exists(target));
    platform::steps::LookAgain();
    platform::RecoverCutSteps();
    EXPECT_EQ(Slurp(target), "earlier\r\n" + record);
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// A line a look told doubtful (typed after a kill, starting as the cut
// step's record) stays where it was named through later works, also when a
// take-back from the middle of the log replaces the file: the note goes
// with it into the new file, and the next move of the log is not made but
// told. The move after that, the user told, takes the log as it is.
TEST(ResultsStep, LinesToldDoubtfulStayNamedThroughATakeBackThatReplacesTheFile)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    const std::string record = StepRecordLine("killed", 1);
    WriteBytes(log, EarlierLines());
    const int status = KilledChild(
        [&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
        },
        static_cast<rlim_t>(EarlierLines().size()));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string typed = record.substr(0, 20) + " typed by hand\r\n";
    std::ofstream(log, std::ios::binary | std::ios::app) << typed;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 41 могут быть");
    {
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    // A second step cut with a line typed after its record: taken back
    // from the middle, by a new file at the path.
    KilledStepAppending(log, StepRecordLine("killed", 2));
    std::ofstream(log, std::ios::binary | std::ios::app) << "COM after\r\n";
    platform::FileIdentity before, after;
    platform::IdentifyFile(log, before);
    platform::RecoverCutSteps();
    platform::IdentifyFile(log, after);
    ASSERT_NE(before.inode, after.inode) << "the take-back did not replace the file";
    EXPECT_THROW(platform::MoveHeldFile(log, target), platform::FileError);
    EXPECT_EQ(Slurp(log), EarlierLines() + typed + "COM after\r\n");
    EXPECT_FALSE(fs::exists(target));
    platform::MoveHeldFile(log, target);
    EXPECT_EQ(Slurp(target), EarlierLines() + typed + "COM after\r\n");
}

// A line told doubtful by the look of another process (one that ended
// since) stops the move of a later process too, told once more, while it
// stands as told: the cut step's record stays for it, also when a full disc
// kept the look from noting there what it told (the later look tells it
// again). Once the user deletes or changes the whole line (in place), the
// record goes and nothing stops, though the bytes told of may still be
// found where they stood (a torn blank start, the user's next line starting
// with a blank).
TEST(ResultsStep, LinesToldDoubtfulInAnEarlierProcessStopTheMoveOfALaterOneWhileTheyStand)
{
    const std::string record = StepRecordLine("killed", 1);
    const std::string typed = record.substr(0, 20) + " typed by hand\r\n";
    // The lines before the last earlier one: with it deleted, nothing
    // before a torn start shows where the step appended.
    const std::string earlier = EarlierLines().substr(0, EarlierLines().rfind("earlier 40"));
    const struct {
        const char* name;
        std::string record;  // the killed step's append
        std::size_t written; // of which the kill leaves so many bytes
        std::string saved;   // the file the user saves (in place) after the kill
        const char* told;    // the lines the next start's look tells of
        std::string left;    // the file the user leaves after the message; empty: as it was
        bool recordFull = false; // the look's lines cannot be written to the record
    } cases[] = {
        {"the told line stands", record, 0, EarlierLines() + typed, "строки 41 могут быть", ""},
        {"the told line stands, the record full", record, 0, EarlierLines() + typed, "строки 41 могут быть", "",
         true},
        {"the told line deleted, the record full", record, 0, EarlierLines() + typed, "строки 41 могут быть",
         EarlierLines(), true},
        {"the told line deleted", record, 0, EarlierLines() + typed, "строки 41 могут быть", EarlierLines()},
        {"the told line changed after the bytes told of", record, 0, EarlierLines() + typed, "строки 41 могут быть",
         EarlierLines() + record.substr(0, 20) + " typed again\r\n"},
        {"a torn blank start deleted, the next line starting with a blank", " " + record, 1,
         earlier + " \r\n  killed by hand\r\n", "строки 40 могут быть", earlier + "  killed by hand\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string target = platform::DataFolder() + "sample.log";
        WriteBytes(log, EarlierLines());
        const int killed = KilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, c.record);
            },
            static_cast<rlim_t>(EarlierLines().size() + c.written));
        ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
        ASSERT_EQ(Slurp(log), EarlierLines() + c.record.substr(0, c.written));
        WriteBytes(log, c.saved);
        // A run in a process of its own: its look tells nothing but what is
        // expected, then it moves the log, or is refused, or does not try
        // (0 when as asked).
        enum class Move { None, Refused, Done };
        const auto run = [&](const char* expected, Move move, bool recordFull = false) {
            const pid_t child = ::fork();
            if (child == 0) {
                platform::ScriptedPrompter prompter;
                if (expected)
                    prompter.AnswerMessage(platform::MessageAnswer::Ok, expected);
                platform::ScopedPrompter scoped(prompter);
                {
                    ScopedIoHook full([&](const platform::io::Event& event) {
                        return recordFull && event.call == platform::io::Call::Write &&
                                       PathOfDescriptor(event.fd).ends_with(".step")
                                   ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0}
                                   : platform::io::Verdict{};
                    });
                    platform::RecoverCutSteps();
                }
                bool threw = false;
                if (move != Move::None)
                    try {
                        platform::MoveHeldFile(log, target);
                    } catch (const platform::FileError& error) {
                        threw = true;
                        std::fprintf(stderr, "%s\n", error.what());
                    }
                if (!prompter.Done())
                    std::fprintf(stderr, "%s\n", prompter.Report().c_str());
                ::_exit(prompter.Done() && threw == (move == Move::Refused) ? 0 : 1);
            }
            int status = -1;
            if (child > 0)
                ::waitpid(child, &status, 0);
            return status;
        };
        // The next start's look tells of the line.
        ASSERT_EQ(run(c.told, Move::None, c.recordFull), 0);
        if (c.left.empty()) {
            // The user's rerun in another process stops before it moves the
            // line away, and tells it once more (its look first where the
            // record could not say it was told).
            EXPECT_EQ(run(c.recordFull ? c.told : nullptr, Move::Refused), 0);
            EXPECT_EQ(Slurp(log), c.saved);
            EXPECT_FALSE(fs::exists(target));
        } else {
            WriteBytes(log, c.left); // in place, as an editor saves
        }
        // The run after that moves the log with whatever the user left, as
        // the message said.
        EXPECT_EQ(run(nullptr, Move::Done), 0);
        EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(Slurp(target), c.left.empty() ? c.saved : c.left);
    }
}

// A dead step taken back from the middle of a file replaces the file: a
// live step of another instance whose records were in it finds them in the
// new one, to leave them when it finishes, or to be taken back when it is
// killed. (Its own take-back in its life cuts only what ends the file.)
TEST(ResultsStep, ATakeBackFromTheMiddleLeavesALiveStepsBytesWhereItsStepFindsThem)
{
    for (const auto& [end, name] : testing_support::kLiveStepEnds) {
        if (end == testing_support::LiveStepChild::End::Abandon)
            continue;
        SCOPED_TRACE(name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, "earlier\r\n");
        testing_support::LiveStepChild live({{log, StepRecordLine("live", 1)}});
        ASSERT_TRUE(live.Ready());
        KilledStepAppending(log, StepRecordLine("dead", 1));
        std::ofstream(log, std::ios::binary | std::ios::app) << "COM typed\r\n";
        platform::FileIdentity before, after;
        platform::IdentifyFile(log, before);
        platform::AppendWholeNoted(log, "next\r\n");
        platform::IdentifyFile(log, after);
        ASSERT_NE(before.inode, after.inode) << "the take-back did not replace the file";
        EXPECT_EQ(Slurp(log), "earlier\r\n" + StepRecordLine("live", 1) + "COM typed\r\nnext\r\n");
        const int status = live.EndStep(end);
        if (end == testing_support::LiveStepChild::End::Kill)
            platform::AppendWholeNoted(log, "again\r\n");
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Slurp(log), "earlier\r\n" +
                                  (end == testing_support::LiveStepChild::End::Finish ? StepRecordLine("live", 1) : "") +
                                  "COM typed\r\nnext\r\n" +
                                  (end == testing_support::LiveStepChild::End::Kill ? "again\r\n" : ""));
    }
}

// A set-aside that leaves a live step's bytes, killed before or after its
// commit: the next writer takes the mover's work back or finishes it, and
// the live step's records stay at the path either way.
TEST(ResultsStep, ASetAsideThatLeavesLiveBytesKilledIsTakenBackOrFinished)
{
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "killed after its commit" : "killed before its commit");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        WriteBytes(log, "mine 1\r\n");
        testing_support::LiveStepChild live({{log, StepRecordLine("live", 1)}});
        ASSERT_TRUE(live.Ready());
        KilledChild([&] {
            platform::ResultsStep step;
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            const std::vector<platform::StepRange> ranges = platform::StepRangesOf(held);
            AppendNoted(result, "mine 1\r\n");
            if (committed)
                platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", {}, ranges);
            DieAsKilled();
        });
        platform::AppendWholeNoted(log, "next\r\n");
        EXPECT_EQ(Slurp(result), committed ? "mine 1\r\n" : "");
        EXPECT_EQ(Slurp(log), (committed ? "" : "mine 1\r\n") + StepRecordLine("live", 1) + "next\r\n");
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        live.EndStep(testing_support::LiveStepChild::End::Kill);
        platform::AppendWholeNoted(log, "again\r\n");
        EXPECT_EQ(Slurp(log), (committed ? "" : "mine 1\r\n") + std::string("next\r\nagain\r\n"));
    }
}

// A set-aside that leaves a live step's bytes, inside another step (a log
// move within a series' step), that fails once its file of those bytes is
// begun (the disc full in the middle of its write, or at a record line
// after it): the bytes are still in the file held, so the half-made file
// goes with the step's abandon, and nothing is left beside the log.
TEST(ResultsStep, ASetAsideFailedInsideAnotherStepLeavesNoKeptFile)
{
    struct Case {
        const char* what;
        bool (*fails)(const std::string& path, bool keptBegun);
    };
    const Case cases[] = {
        {"the kept file's write, half landed",
         [](const std::string& path, bool) { return path.ends_with(platform::steps::kKeptSuffix); }},
        {"a record line after the kept file is made",
         [](const std::string& path, bool keptBegun) {
             return keptBegun && path.starts_with(platform::StepFolder());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, "mine 1\r\n");
        testing_support::LiveStepChild live({{log, StepRecordLine("live", 1)}});
        ASSERT_TRUE(live.Ready());
        {
            platform::ResultsStep outer;
            platform::ResultsStep step;
            {
                platform::File held(log, platform::File::Mode::ReadWrite);
                platform::AppendLock lock(held);
                const std::vector<platform::StepRange> ranges = platform::StepRangesOf(held);
                bool keptBegun = false, failed = false;
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (event.call != platform::io::Call::Write || failed)
                        return platform::io::Verdict{};
                    const std::string path = PathOfDescriptor(event.fd);
                    if (!c.fails(path, keptBegun)) {
                        keptBegun = keptBegun || path.ends_with(platform::steps::kKeptSuffix);
                        return platform::io::Verdict{};
                    }
                    failed = true;
                    return platform::io::Verdict{platform::io::Verdict::Kind::Short, ENOSPC, event.count / 2};
                });
                try {
                    platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", {}, ranges);
                    ADD_FAILURE() << "the set-aside did not fail";
                } catch (const platform::FileError& error) {
                    // Told of the log, not of the file the step removes.
                    EXPECT_FALSE(error.Path().ends_with(platform::steps::kKeptSuffix)) << error.Path();
                }
                EXPECT_TRUE(failed);
            }
            step.Abandon();
            EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
            outer.Finish();
        }
        EXPECT_EQ(Slurp(log), "mine 1\r\n" + StepRecordLine("live", 1));
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        live.EndStep(testing_support::LiveStepChild::End::Finish);
    }
}

// A measurement made again writes the same records as before: a step of it
// killed before any of its bytes leaves the earlier records, which are the
// user's, whatever the user then does to the file.
TEST(ResultsStep, TheSameRecordsWrittenBeforeTheStepAreNotItsOwn)
{
    const std::string record = StepRecordLine("frame", 1);
    for (const bool deleteLine : {false, true}) {
        SCOPED_TRACE(deleteLine ? "a line deleted in place" : "a typed line");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string before = EarlierLines() + record + "later line\r\n";
        WriteBytes(log, before);
        KilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, record);
                DieAsKilled();
            },
            static_cast<rlim_t>(before.size()));
        ASSERT_EQ(Slurp(log), before);
        const std::string edited = (deleteLine ? WithoutSecondLine(before) : before) + "COM typed\r\n";
        WriteBytes(log, edited);
        platform::AppendWholeNoted(log, "next\r\n");
        EXPECT_EQ(Slurp(log), edited + "next\r\n");
    }
}

// An editor saves the log in place, a line typed at its end, between the
// step's look at where its append goes and the append's write: the append
// lands after the typed line and the record says so. A kill then takes
// back the step's bytes only: the typed line, which starts as the step's
// record does, stays whole.
TEST(ResultsStep, AnAppendLandsWhereAnEditorsSaveInPlaceLeftTheEnd)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("step", 1);
    const std::string typed = "step 1 mmmm typed by hand\r\n";
    WriteBytes(log, EarlierLines());
    const int status = KilledChild([&] {
        bool saved = false;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Write && !saved && PathOfDescriptor(event.fd) == log) {
                saved = true;
                WriteBytes(log, Slurp(log) + typed);
            }
            return platform::io::Verdict{};
        });
        platform::ResultsStep step;
        AppendNoted(log, record);
        DieAsKilled();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(Slurp(log), EarlierLines() + typed + record);
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), EarlierLines() + typed + "next\r\n");
}

// An editor saves the log in place between the look at its last byte, which
// decides the line start the append begins with, and the write: it ends
// the line the user had left unfinished, empties the log, or leaves a line
// unfinished where the log ended with a whole one. The append begins with
// the line start the log needs as saved (no blank line, no line run on),
// and is still the step's: a kill takes back its bytes only.
TEST(ResultsStep, AnAppendBeginsWithTheLineStartTheLogNeedsAsAnEditorSavedIt)
{
    struct Case {
        const char* name;
        std::string was, edited, start;
    };
    const std::string earlier = EarlierLines();
    const Case cases[] = {
        {"a line ended", earlier + "typed by hand 1", earlier + "typed by hand 1\r\n", ""},
        {"a line after a lone carriage return ended", earlier + "typed by hand 1\r",
         earlier + "typed by hand 1\r\n", ""},
        {"the log emptied", earlier + "typed by hand 1", "", ""},
        {"a line left unfinished", earlier, earlier + "typed by hand 1", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string record = StepRecordLine("step", 1);
        WriteBytes(log, c.was);
        const int status = KilledChild([&] {
            bool saved = false;
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Write && !saved && PathOfDescriptor(event.fd) == log) {
                    saved = true;
                    WriteBytes(log, c.edited);
                }
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            AppendNoted(log, record);
            DieAsKilled();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(Slurp(log), c.edited + c.start + record);
        platform::AppendWholeNoted(log, "next\r\n");
        EXPECT_EQ(Slurp(log), c.edited + c.start + "next\r\n");
    }
}

// An editor saves the log by rename, a digit of an earlier line corrected,
// after the step's append went in and before the step's look at the path:
// the editor's file holds the append, which is not made again. The step
// then finishes (its record stands once) or is abandoned (its record is
// taken back from the editor's file, once; the correction stays).
TEST(ResultsStep, AnAppendThatAnEditorsSaveByRenameKeptIsNotMadeAgain)
{
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "abandoned");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string record = StepRecordLine("step", 1);
        WriteBytes(log, "COD 500\r\nline 7\r\n");
        {
            platform::ResultsStep step;
            bool written = false, saved = false;
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log)
                    written = true;
                if (written && !saved && event.call == platform::io::Call::Look && event.path && event.path == log) {
                    saved = true;
                    std::string bytes = Slurp(log);
                    bytes[bytes.find('7')] = '8';
                    WriteBytes(log + ".new", bytes);
                    fs::rename(log + ".new", log);
                }
                return platform::io::Verdict{};
            });
            AppendNoted(log, record);
            ASSERT_TRUE(saved);
            EXPECT_EQ(Slurp(log), "COD 500\r\nline 8\r\n" + record);
            if (finish)
                step.Finish();
            else
                EXPECT_TRUE(step.Abandon().empty());
        }
        EXPECT_EQ(Slurp(log), "COD 500\r\nline 8\r\n" + (finish ? record : std::string()));
        EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
    }
}

// An append over 64 KiB, which its record keeps by the checksums of its
// blocks, and an editor's save by rename once its bytes went in, before
// the step's look at the path. The editor's file that holds it (read after
// the write, a digit corrected before it) keeps it where it stood, proven
// by its blocks: it is not made again, and the step's end leaves it once
// or takes it back. One that ends before the append's place (read before
// the write, a line deleted) gets it made again. One read before the write
// with a line typed at its end may hold it where it stood: nothing is made
// again, the step stops, and the user is told which lines.
TEST(ResultsStep, ALargeAppendAnEditorsSaveByRenameShutOutIsMadeAgainOnlyWhereItIsNotHeld)
{
    enum class Edit { DigitAfter, DeletedBefore, TypedBefore };
    const struct {
        const char* name;
        Edit edit;
        bool finish;
    } cases[] = {
        {"its file holds it, the step finished", Edit::DigitAfter, true},
        {"its file holds it, the step abandoned", Edit::DigitAfter, false},
        {"its file ends before it", Edit::DeletedBefore, true},
        {"its file may hold it", Edit::TypedBefore, false},
    };
    std::string large;
    for (int n = 0; large.size() <= (std::size_t{1} << 20); ++n)
        large += "  1  0 record " + std::to_string(n) + " " + std::string(60, 'm') + "\r\n";
    const std::string earlier = "COD 500\r\nline 7\r\n";
    for (const auto& save : cases) {
        SCOPED_TRACE(save.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, earlier);
        std::string edited;
        platform::ScriptedPrompter prompter;
        if (save.edit == Edit::TypedBefore)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 3 могут быть");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::ResultsStep step;
            std::size_t written = 0;
            std::string read;
            bool saved = false;
            {
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log) {
                        if (written == 0)
                            read = Slurp(log);
                        written += event.count;
                    }
                    if (written == large.size() && !saved && event.call == platform::io::Call::Look && event.path &&
                        event.path == log) {
                        saved = true;
                        switch (save.edit) {
                        case Edit::DigitAfter:
                            edited = Slurp(log);
                            edited[edited.find('7')] = '8';
                            break;
                        case Edit::DeletedBefore: edited = WithoutSecondLine(read); break;
                        case Edit::TypedBefore: edited = read + "COM typed\r\n"; break;
                        }
                        WriteBytes(log + ".new", edited);
                        fs::rename(log + ".new", log);
                    }
                    return platform::io::Verdict{};
                });
                if (save.edit == Edit::TypedBefore)
                    EXPECT_THROW(AppendNoted(log, large), platform::FileError);
                else
                    AppendNoted(log, large);
            }
            ASSERT_TRUE(saved);
            if (save.finish)
                step.Finish();
            else
                EXPECT_TRUE(step.Abandon().empty());
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        const std::string expected = save.edit == Edit::DigitAfter
                                         ? "COD 500\r\nline 8\r\n" + (save.finish ? large : std::string())
                                         : edited + (save.finish ? large : std::string());
        EXPECT_TRUE(Slurp(log) == expected) << Slurp(log).size() << " bytes, " << expected.size() << " expected";
        // A record stays while the lines told of stand, for a later process.
        EXPECT_EQ(NamesOrNone(platform::StepFolder()).size(), save.edit == Edit::TypedBefore ? 1u : 0u);
    }
}

// The look at the path after an append, which finds a file an editor's
// save by rename put there, is refused: that tells no replacement, so the
// append is not made again. The step ends, and its bytes are taken back
// once: the log stands as it was.
TEST(ResultsStep, ARefusedLookAfterAnAppendDoesNotAppendAgain)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "earlier\r\n");
    {
        bool written = false, refused = false;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            using platform::io::Verdict;
            if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log)
                written = true;
            if (written && !refused && event.call == platform::io::Call::Look && event.path && event.path == log) {
                refused = true;
                return Verdict{Verdict::Kind::Fail, EACCES, 0};
            }
            return Verdict{};
        });
        platform::ResultsStep step;
        EXPECT_THROW(AppendNoted(log, StepRecordLine("step", 1)), platform::FileError);
        EXPECT_TRUE(refused);
        EXPECT_EQ(Slurp(log), "earlier\r\n");
    }
    EXPECT_EQ(Slurp(log), "earlier\r\n");
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// The steps' folder a symbolic link to another folder: no step keeps its
// record there or changes that folder's modes; the step appends nothing
// and says why, naming the steps' folder.
TEST(ResultsStep, AStepsFolderThatIsASymbolicLinkIsRefused)
{
    ScopedFolders folders;
    const std::string elsewhere = (folders.Root() / "elsewhere").string();
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    fs::create_directory_symlink(elsewhere, platform::DataFolder() + "steps");
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "earlier\r\n");
    {
        platform::ResultsStep step;
        try {
            AppendNoted(log, StepRecordLine("step", 1));
            ADD_FAILURE() << "appended beside a linked steps' folder";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.Path(), platform::StepFolder());
            EXPECT_NE(error.Cause().find("символическая ссылка"), std::string::npos) << error.Cause();
        }
    }
    EXPECT_EQ(Slurp(log), "earlier\r\n");
    EXPECT_TRUE(NamesIn(elsewhere).empty());
    EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0755));
    // The look at the next start says so too, once, and leaves what the
    // link names alone.
    const std::string cut = elsewhere + "/0123456789abcdef.step";
    WriteBytes(cut, "orvela step 3\n");
    const int status = KilledChild([&] {
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "символическая ссылка");
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
        platform::steps::LookAgain();
        platform::RecoverCutSteps();
        ::_exit(prompter.Done() ? 0 : 2);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(cut), "orvela step 3\n");
}

// The look at the path after an append, which tells whether an editor's
// save by rename shut the append out, is refused (EACCES): the append is
// taken back and fails, rather than being made again into a file that may
// hold it already. Once the path may be looked at, the work's rerun writes
// the record once.
TEST(ResultsStep, AnAppendWhosePathCannotBeLookedAtIsTakenBackNotMadeTwice)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("step", 1);
    WriteBytes(log, EarlierLines());
    {
        bool written = false, refused = false;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log)
                written = true;
            if (written && !refused && event.call == platform::io::Call::Look && event.path && event.path == log) {
                refused = true;
                return platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0};
            }
            return platform::io::Verdict{};
        });
        platform::ResultsStep step;
        EXPECT_THROW(AppendNoted(log, record), platform::FileError);
        EXPECT_TRUE(refused);
        EXPECT_EQ(Slurp(log), EarlierLines());
    }
    EXPECT_EQ(NamesOrNone(platform::StepFolder()), std::vector<std::string>{});
    {
        platform::ResultsStep step;
        AppendNoted(log, record);
        step.Finish();
    }
    EXPECT_EQ(Slurp(log), EarlierLines() + record);
}

// An editor saves the file by rename (a new file at the path) while a
// step's append goes in: the new file holds what the editor read, with a
// line typed. Saved from what stood before the write, it lacks the append,
// which is made again into it; saved from what stood after, it holds the
// append already, where it stood or moved by the typed line, and it is not
// made again. Either way the record stands once where the step finishes,
// and not at all where it is abandoned; the typed line stays.
TEST(ResultsStep, AnAppendAnEditorsSaveByRenameTookAlongIsNotMadeAgain)
{
    const std::string earlier = EarlierLines();
    const std::string record = StepRecordLine("step", 1);
    const std::string typed = "COM typed by hand\r\n";
    struct Case {
        const char* what;
        // Whether the editor read the file once the append's bytes stood;
        // the new file from what it read.
        bool afterTheWrite;
        std::function<std::string(const std::string& read)> saved;
        // The file once the step finished.
        std::string finished;
    };
    const Case cases[] = {
        {"read before the write, a line typed at its end", false,
         [&](const std::string& read) { return read + typed; }, earlier + typed + record},
        {"read after the write, a line typed at its end", true,
         [&](const std::string& read) { return read + typed; }, earlier + record + typed},
        {"read after the write, a line typed before the append", true,
         [&](const std::string& read) { return read.substr(0, earlier.size()) + typed + read.substr(earlier.size()); },
         earlier + typed + record},
    };
    for (const Case& c : cases) {
        for (const bool finish : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (finish ? ", finished" : ", abandoned"));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, earlier);
            {
                bool written = false, saved = false;
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (saved)
                        return platform::io::Verdict{};
                    const bool write = event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == log;
                    const bool look = event.call == platform::io::Call::Look && event.path && event.path == log;
                    written = written || write;
                    if ((write && !c.afterTheWrite) || (look && written && c.afterTheWrite)) {
                        saved = true;
                        WriteBytes(log + ".new", c.saved(Slurp(log)));
                        fs::rename(log + ".new", log);
                    }
                    return platform::io::Verdict{};
                });
                platform::ResultsStep step;
                AppendNoted(log, record);
                ASSERT_TRUE(saved);
                if (finish)
                    step.Finish();
            }
            EXPECT_EQ(Slurp(log), finish ? c.finished : earlier + typed);
            EXPECT_EQ(NamesOrNone(platform::StepFolder()), std::vector<std::string>{});
        }
    }
}
