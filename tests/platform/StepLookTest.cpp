// What the look at the steps' folder does with a record whose holder is
// gone, beside the other writers of the same files: every decision on a
// file made under its lock, from the records as they stand then.
#include "platform/steps/OtherSteps.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"

#include "LiveStepChild.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <string>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::LiveStepChild;
using testing_support::ScopedFolders;
using testing_support::Slurp;
using namespace testing_support;

// A step of a killed process appends bytes to path and is killed once kept
// bytes of them are written; before, called first in the step.
void TearStepsAppend(const std::string& path, const std::string& bytes, std::size_t kept,
                     const std::function<void()>& before = {})
{
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        if (before)
            before();
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == path)
                return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, kept};
            return platform::io::Verdict{};
        });
        AppendNoted(path, bytes);
    });
}

// The log's earlier lines, then record appended by a step of a process
// killed before the step ends.
void EarlierLinesThenAKilledStepsRecord(const std::string& log, const std::string& record)
{
    WriteBytes(log, EarlierLines());
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, record);
        testing_support::DieAsKilled();
    });
}

// Sets the log aside to target in a step of this process, leaving the other
// steps' bytes at its path; with between, called under the log's lock
// before those bytes are read.
void SetLogAside(const std::string& log, const std::string& target, const std::function<void()>& between = {})
{
    platform::ResultsStep step;
    {
        platform::File held(log, platform::File::Mode::ReadWrite);
        platform::AppendLock lock(held);
        if (between)
            between();
        platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target, platform::StepRangesOf(held));
    }
    step.Finish();
}

// The log with this instance's records around those of another
// instance's running step, and the target of its set-aside.
struct LogBesideAStep {
    ScopedFolders folders;
    std::string log = platform::ResultsFolder() + "orvela.log";
    std::string target = platform::DataFolder() + "sample.log";
    LiveStepChild live = [this] {
        WriteBytes(log, "mine 1\r\n");
        return LiveStepChild({{log, StepRecordLine("live", 1)}});
    }();
    bool appended = [this] {
        platform::AppendWholeNoted(log, "mine 2\r\n");
        return true;
    }();
};

} // namespace

// A set-aside beside a live step, killed once its aside stands and before
// the file of the live step's bytes takes the log's path; another window
// then appends to the log. The look that finishes the set-aside puts the
// live bytes at the path with the window's record after them: nothing that
// came since is lost.
TEST(StepLook, AFinishKeepsTheBytesAppendedSinceItsStepRead)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    WriteBytes(log, "mine 1\r\n");
    LiveStepChild live({{log, StepRecordLine("live", 1)}});
    ASSERT_TRUE(live.Ready());
    testing_support::RunKilledChild([&] {
        platform::steps::g_keptComingHook = [] { testing_support::DieAsKilled(); };
        SetLogAside(log, target);
    });
    ASSERT_TRUE(fs::exists(log));
    // The third window's append goes to the log as the kill left it: the
    // look finishes the set-aside first, under the log's lock.
    platform::AppendWholeNoted(log, "third\r\n");
    EXPECT_EQ(Slurp(target), "mine 1\r\n");
    EXPECT_EQ(Slurp(log), StepRecordLine("live", 1) + "third\r\n");
    // The window's record appended after the kill and before the look.
    testing_support::RunKilledChild([&] {
        platform::steps::g_keptComingHook = [] { testing_support::DieAsKilled(); };
        SetLogAside(log, target);
    });
    {
        std::ofstream(log, std::ios::binary | std::ios::app) << "typed\r\n";
    }
    platform::AppendWholeNoted(log, "fourth\r\n");
    EXPECT_EQ(Slurp(target), "third\r\n");
    EXPECT_EQ(Slurp(log), StepRecordLine("live", 1) + "typed\r\nfourth\r\n");
    ASSERT_TRUE(WIFEXITED(live.EndStep(LiveStepChild::End::Finish)));
    EXPECT_EQ(Slurp(log), StepRecordLine("live", 1) + "typed\r\nfourth\r\n");
    EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
    EXPECT_TRUE(Records().empty());
}

namespace {

// An editor's save by rename of the log with a line typed at its end, made
// once the set-aside's aside stands; the process then dies when asked.
std::string g_editedLog;
bool g_dieAfterSave = false;
void EditorSavesByRename()
{
    WriteBytes(g_editedLog + ".new", Slurp(g_editedLog) + "COM typed\r\n");
    fs::rename(g_editedLog + ".new", g_editedLog);
    if (g_dieAfterSave)
        testing_support::DieAsKilled();
}

// An editor's save in place of the log with a line typed just before the
// step's record (the log's last line), made once the set-aside's aside
// stands: the record moves on by the typed line, in the same file.
void EditorTypesBeforeInPlace()
{
    std::string bytes = Slurp(g_editedLog);
    const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3);
    bytes.insert(last == std::string::npos ? 0 : last + 2, "COM typed\r\n");
    std::ofstream(g_editedLog, std::ios::binary | std::ios::in | std::ios::out) << bytes;
    if (g_dieAfterSave)
        testing_support::DieAsKilled();
}

} // namespace

// An editor saves the log by rename (a line typed at its end) or in place
// (a line typed before the step's record) while a set-aside to a sample's
// log beside a live step runs, once the aside stands and before the live
// step's bytes take the path. The editor's file, which holds everything it
// read, stays at the path whole, and the set-aside is undone (at once, or
// by the look after a kill, which finds the step's own bytes no longer at
// their place in the file it read, and takes nothing it grew by for
// others' appends): nothing typed is lost. The step's record, written
// whole before its set-aside was named (no kill tore it), stands at one
// place of the editor's file, at its end or moved on by the typed line, and
// goes as a moved append does: the rerun writes it again.
TEST(StepLook, AnEditorsSaveDuringASetAsideStaysWhole)
{
    struct Case {
        const char* name;
        void (*save)();
    };
    const Case cases[] = {
        {"by rename, typed at the end", EditorSavesByRename},
        {"in place, typed before the step's record", EditorTypesBeforeInPlace},
    };
    for (const Case& save : cases)
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(std::string(save.name) + (killed ? ", killed after the save" : ", seen by the set-aside"));
        LogBesideAStep files;
        ASSERT_TRUE(files.live.Ready());
        const std::string &log = files.log, &target = files.target;
        g_editedLog = log;
        g_dieAfterSave = killed;
        auto setAside = [&] {
            platform::ResultsStep step;
            AppendNoted(log, StepRecordLine("mine", 2));
            platform::steps::g_keptComingHook = save.save;
            SetLogAside(log, target);
        };
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            if (killed) {
                testing_support::RunKilledChild(setAside);
            } else {
                EXPECT_THROW(setAside(), platform::FileError);
                platform::steps::g_keptComingHook = nullptr;
            }
            platform::AppendWholeNoted(log, "next\r\n");
        }
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
        const std::string edited = "mine 1\r\n" + StepRecordLine("live", 1) + "mine 2\r\nCOM typed\r\nnext\r\n";
        EXPECT_EQ(Slurp(log), edited);
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(WIFEXITED(files.live.EndStep(LiveStepChild::End::Finish)));
        EXPECT_EQ(Slurp(log), edited);
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        EXPECT_TRUE(Records().empty());
    }
}

namespace {

// An editor's save of the log with a line typed at its end: in place, or by
// a rename of the file it wrote.
void EditorSavesTypedAtTheEnd(const std::string& log, bool inPlace)
{
    const std::string bytes = Slurp(log) + "COM typed\r\n";
    if (inPlace) {
        std::ofstream(log, std::ios::binary | std::ios::in | std::ios::out) << bytes;
        return;
    }
    WriteBytes(log + ".edit~", bytes);
    fs::rename(log + ".edit~", log);
}

// The same in place on the log of g_editedLog, made once a set-aside's aside
// stands; the process then dies when asked.
void EditorTypesAtTheEndInPlace()
{
    EditorSavesTypedAtTheEnd(g_editedLog, true);
    if (g_dieAfterSave)
        testing_support::DieAsKilled();
}

} // namespace

// A dead step's record taken back from the middle of the log (another
// writer appended after it): an editor saves the log, a line typed at its
// end, in place or by rename, while the look copies the rest of the log to
// the file that is to replace it, or just before that file takes the path.
// What the editor saved stays whole. Saved in place, the record is taken
// back from it, once, saying nothing; in a file saved by rename the step's
// last append, which its kill may have torn, is proven only where it ends
// the file: it stays there, and its line is told.
TEST(StepLook, ATakeBackFromTheMiddleKeepsWhatAnEditorSavedMeanwhile)
{
    enum class At { Copy, Place };
    const struct {
        const char* name;
        bool inPlace;
        At at;
    } cases[] = {
        {"saved in place during the copy", true, At::Copy},
        {"saved in place just before the new file takes the path", true, At::Place},
        {"saved by rename during the copy", false, At::Copy},
        {"saved by rename just before the new file takes the path", false, At::Place},
    };
    for (const auto& save : cases) {
        SCOPED_TRACE(save.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string record = StepRecordLine("dead", 1);
        WriteBytes(log, EarlierLines());
        testing_support::RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
            testing_support::DieAsKilled();
        });
        platform::AppendWhole(log, "other\r\n");
        const std::string results = fs::canonical(platform::ResultsFolder()).string() + "/";
        bool saved = false;
        platform::ScriptedPrompter prompter;
        if (!save.inPlace)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 41 могут быть");
        {
            platform::ScopedPrompter scoped(prompter);
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                bool there = false;
                if (save.at == At::Copy && event.call == platform::io::Call::Write) {
                    // A write into the new file, beside the log.
                    const std::string written = testing_support::PathOfDescriptor(event.fd);
                    there = written.starts_with(results) && written != results + "orvela.log";
                } else if (save.at == At::Place) {
                    there = event.call == platform::io::Call::Rename && event.to && log == event.to;
                }
                if (there && !saved) {
                    saved = true;
                    EditorSavesTypedAtTheEnd(log, save.inPlace);
                }
                return platform::io::Verdict{};
            });
            platform::AppendWholeNoted(log, "next\r\n");
        }
        ASSERT_TRUE(saved);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(Slurp(log),
                  EarlierLines() + (save.inPlace ? "" : record) + "other\r\nCOM typed\r\nnext\r\n");
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        // The record stays while the told line does, for a later process.
        EXPECT_EQ(Records().size(), save.inPlace ? 0u : 1u);
    }
}

// A dead step's record that ends the log, taken back by the look: an
// editor saves the log, a line typed at its end, in place or by rename,
// once the look has the log open and locked and before it reads it, or
// just before the cut takes the step's bytes off. What the editor saved
// stays whole: the look never shortens a file another program changed
// since it was read, nor the file the path no longer names. Saved in
// place, the record is taken back from it, once, saying nothing; saved by
// rename, the step's last append no longer ends the file: it stays, and
// its line is told.
TEST(StepLook, ATakeBackFromTheEndKeepsWhatAnEditorSavedMeanwhile)
{
    enum class At { Read, Cut };
    const struct {
        const char* name;
        bool inPlace;
        At at;
    } cases[] = {
        {"saved in place before the look reads the log", true, At::Read},
        {"saved in place just before the cut", true, At::Cut},
        {"saved by rename before the look reads the log", false, At::Read},
        {"saved by rename just before the cut", false, At::Cut},
    };
    for (const auto& save : cases) {
        SCOPED_TRACE(save.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string record = StepRecordLine("dead", 1);
        WriteBytes(log, EarlierLines());
        testing_support::RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
            testing_support::DieAsKilled();
        });
        const std::string logPath = fs::canonical(log).string();
        bool saved = false;
        platform::ScriptedPrompter prompter;
        if (!save.inPlace)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 41 могут быть");
        {
            platform::ScopedPrompter scoped(prompter);
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                using platform::io::Call;
                bool there = false;
                if (save.at == At::Read && event.call == Call::Read) {
                    there = testing_support::PathOfDescriptor(event.fd) == logPath;
                } else if (save.at == At::Cut) {
                    // The log shortened, or a file put at its path.
                    there = (event.call == Call::Truncate && testing_support::PathOfDescriptor(event.fd) == logPath) ||
                            (event.call == Call::Rename && event.to && log == event.to);
                }
                if (there && !saved) {
                    saved = true;
                    EditorSavesTypedAtTheEnd(log, save.inPlace);
                }
                return platform::io::Verdict{};
            });
            platform::AppendWholeNoted(log, "next\r\n");
        }
        ASSERT_TRUE(saved);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(Slurp(log), EarlierLines() + (save.inPlace ? "" : record) + "COM typed\r\nnext\r\n");
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        // The record stays while the told line does, for a later process.
        EXPECT_EQ(Records().size(), save.inPlace ? 0u : 1u);
    }
}

// A dead step's record, whole or torn before its line end by the kill: an
// editor saves the log in place, a line before the record deleted or one
// typed there, after the look has taken the log's state and before it
// reads the log's bytes. The look concludes nothing from bytes that changed
// under it: it ends as a look at the log as the editor saved it does, the
// record's line told where it may stand twice, never ended in silence.
TEST(StepLook, AnEditorsSaveInPlaceWhileTheLookReadsEndsAsOneBeforeIt)
{
    const std::string record = StepRecordLine("dead", 1);
    const std::string earlier = EarlierLines();
    const std::string lastEarlier = earlier.substr(earlier.rfind('\n', earlier.size() - 3) + 1);
    const std::string typed = "COM typed\r\n";
    enum class Edit { DeleteBefore, TypeBefore };
    const struct {
        const char* name;
        Edit edit;
        bool torn;
    } cases[] = {
        {"a line before a whole record deleted", Edit::DeleteBefore, false},
        {"a line before a torn record deleted", Edit::DeleteBefore, true},
        {"a line typed before a whole record", Edit::TypeBefore, false},
        {"a line typed before a torn record", Edit::TypeBefore, true},
    };
    // What the next write leaves: the log, what the user is told, the
    // records that stay.
    struct Left {
        std::string log;
        std::vector<std::string> told;
        std::size_t records = 0;
        bool operator==(const Left&) const = default;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = c.torn ? record.substr(0, record.size() - 2) : record;
        const std::string kept =
            c.edit == Edit::DeleteBefore ? earlier.substr(0, earlier.size() - lastEarlier.size()) : earlier + typed;
        const std::string edited = kept + written;
        auto run = [&](bool duringTheLook) {
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, earlier);
            const int status = testing_support::RunKilledChild([&] {
                platform::ResultsStep step;
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (event.call != platform::io::Call::Write || PathOfDescriptor(event.fd) != log)
                        return platform::io::Verdict{};
                    return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, written.size()};
                });
                AppendNoted(log, record);
            });
            EXPECT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(Slurp(log), earlier + written);
            auto save = [&] { std::ofstream(log, std::ios::binary | std::ios::trunc) << edited; };
            if (!duringTheLook)
                save();
            const std::string logPath = fs::canonical(log).string();
            bool saved = !duringTheLook;
            platform::ScriptedPrompter prompter;
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "").AnswerMessage(platform::MessageAnswer::Ok, "");
            {
                platform::ScopedPrompter scoped(prompter);
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (!saved && event.call == platform::io::Call::Read && PathOfDescriptor(event.fd) == logPath) {
                        saved = true;
                        save();
                    }
                    return platform::io::Verdict{};
                });
                platform::AppendWholeNoted(log, "next\r\n");
            }
            EXPECT_TRUE(saved);
            Left left{Slurp(log), {}, Records().size()};
            for (const auto& question : prompter.Asked())
                left.told.push_back(question.text);
            return left;
        };
        const Left before = run(false), during = run(true);
        EXPECT_EQ(during.log, before.log);
        EXPECT_EQ(during.told, before.told);
        EXPECT_EQ(during.records, before.records);
        // Its bytes end the log as the editor saved it: proven the step's, they go.
        EXPECT_EQ(before, (Left{kept + "next\r\n", {}, 0}));
    }
}

// An editor that saves the log in place at every read of it, a line typed
// at its end, keeps the look from any conclusion: the dead step's record
// stays, its line with it, and the user is told the log keeps the step's
// records; the next write, the editor gone, takes them back.
TEST(StepLook, ALogThatKeepsChangingWhileTheLookReadsKeepsTheRecord)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("dead", 1);
    EarlierLinesThenAKilledStepsRecord(log, record);
    const std::string logPath = fs::canonical(log).string();
    int saves = 0;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "не удаётся убрать: другая программа изменяла файл");
    {
        platform::ScopedPrompter scoped(prompter);
        ScopedIoHook hook([&](const platform::io::Event& event) {
            // Until the write it waits for lands.
            if (event.call == platform::io::Call::Read && PathOfDescriptor(event.fd) == logPath &&
                Slurp(log).find("next") == std::string::npos) {
                ++saves;
                EditorSavesTypedAtTheEnd(log, true);
            }
            return platform::io::Verdict{};
        });
        platform::AppendWholeNoted(log, "next\r\n");
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    std::string typed;
    for (int save = 0; save < saves; ++save)
        typed += "COM typed\r\n";
    EXPECT_EQ(Slurp(log), EarlierLines() + record + typed + "next\r\n");
    EXPECT_EQ(Records().size(), 1u);
    platform::AppendWholeNoted(log, "again\r\n");
    EXPECT_EQ(Slurp(log), EarlierLines() + typed + "next\r\nagain\r\n");
    EXPECT_TRUE(Records().empty());
}

// A log move into a night's result (no target: its aside goes at the
// step's end) beside another window's running step: an editor saves the
// log, a line typed at its end, once the aside stands and before the file
// of the live step's bytes takes the log's path. Seen by the move, or found
// by the look after a kill there, a save by rename (which holds all the
// editor read) or in place stays whole at the path, the move is undone and
// its copy taken back from the result: each line stands once, in the log,
// and nothing is told. Saved in place and then killed, the move stands: the
// look finds the file it read with the typed line added, which stays after
// the live step's record.
TEST(StepLook, AnEditorsSaveDuringALogMoveStaysWhole)
{
    struct Case {
        const char* name;
        bool inPlace, killed, undone;
    };
    const Case cases[] = {
        {"by rename, seen by the move", false, false, true},
        {"by rename, killed after the save", false, true, true},
        {"in place, seen by the move", true, false, true},
        {"in place, killed after the save", true, true, false},
    };
    for (const Case& save : cases) {
        SCOPED_TRACE(save.name);
        LogBesideAStep files;
        ASSERT_TRUE(files.live.Ready());
        const std::string& log = files.log;
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        const std::string copy = "mine 1\r\nmine 2\r\n";
        g_editedLog = log;
        g_dieAfterSave = save.killed;
        auto move = [&] {
            platform::ResultsStep step;
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            const std::vector<platform::StepRange> live = platform::StepRangesOf(held);
            AppendNoted(result, copy);
            platform::steps::g_keptComingHook = save.inPlace ? EditorTypesAtTheEndInPlace : EditorSavesByRename;
            platform::SetAsideHeld(held, step, log + ".pxkQ0001.res." + step.Id() + ".moved", {}, live);
            step.Finish();
        };
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            if (save.killed) {
                testing_support::RunKilledChild(move);
            } else {
                EXPECT_THROW(move(), platform::FileError);
                platform::steps::g_keptComingHook = nullptr;
            }
            platform::AppendWholeNoted(log, "next\r\n");
        }
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
        const std::string edited = save.undone
                                       ? "mine 1\r\n" + StepRecordLine("live", 1) + "mine 2\r\nCOM typed\r\nnext\r\n"
                                       : StepRecordLine("live", 1) + "COM typed\r\nnext\r\n";
        EXPECT_EQ(Slurp(log), edited);
        EXPECT_EQ(Slurp(result), save.undone ? "" : copy);
        ASSERT_TRUE(WIFEXITED(files.live.EndStep(LiveStepChild::End::Finish)));
        EXPECT_EQ(Slurp(log), edited);
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        EXPECT_TRUE(Records().empty());
    }
}

// A dead step's record ends the log; the user's editor saves the log in
// place in two calls, as some do: it cuts the log to nothing, then writes
// what it holds (a line typed at its end). Another window's start looks
// between the two: the empty log is a state the save only passes through,
// and the record stays for the next look, which takes the step's bytes
// back from what the editor wrote, once, saying nothing. Were the record
// let go on the empty log, the step's rerun would write them a second time.
TEST(StepLook, ALookBetweenTheTwoCallsOfAnEditorsSaveLeavesTheRecord)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("dead", 1);
    EarlierLinesThenAKilledStepsRecord(log, record);
    const std::string saved = Slurp(log) + "COM typed\r\n";
    platform::ScriptedPrompter prompter;
    {
        platform::ScopedPrompter scoped(prompter);
        const int editor = ::open(log.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(log), "");
        EXPECT_EQ(::write(editor, saved.data(), saved.size()), static_cast<ssize_t>(saved.size()));
        ::close(editor);
        platform::RecoverCutSteps(platform::LookFor::Step);
    }
    EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
    EXPECT_EQ(Slurp(log), EarlierLines() + "COM typed\r\n");
    EXPECT_TRUE(Records().empty());
}

// On a disc that keeps file times to two seconds, the user's editor saves
// the log in place once the look has begun to read it, the log as long as
// before: the line before a dead step's record deleted, and one as long
// typed at the end. Neither the length nor the time tells the save; the
// bytes do, and the look decides on the log as the editor saved it, never
// cutting where the record stood before: every line of the user's stands,
// and the record, no longer where it was written, stays and is told.
TEST(StepLook, ASaveInPlaceThatKeepsTheLogsLengthAndTimeIsSeenByTheLook)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("dead", 1);
    EarlierLinesThenAKilledStepsRecord(log, record);
    platform::AppendWhole(log, "other\r\n");
    const std::string before = Slurp(log);
    const std::size_t at = before.find(record);
    const std::size_t gone = before.rfind('\n', at - 3) + 1;
    std::string typed = "COM typed ";
    typed += std::string(at - gone - typed.size() - 2, 't') + "\r\n";
    const std::string saved = before.substr(0, gone) + before.substr(at) + typed;
    ASSERT_EQ(saved.size(), before.size());
    const std::string logPath = fs::canonical(log).string();
    const timespec time = testing_support::CoarseTimeOf(log);
    testing_support::KeepTime(log, time);
    bool read = false, edited = false;
    platform::ScriptedPrompter prompter;
    const auto line = std::count(saved.begin(), saved.begin() + static_cast<long>(saved.find(record)), '\n') + 1;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки " + std::to_string(line) + " могут быть");
    {
        platform::ScopedPrompter scoped(prompter);
        testing_support::ScopedCoarseTimes coarse;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.fd < 0 || PathOfDescriptor(event.fd) != logPath)
                return platform::io::Verdict{};
            read = read || event.call == platform::io::Call::Read;
            if (read && !edited && event.call == platform::io::Call::Look) {
                edited = true;
                WriteBytes(log, saved);
                testing_support::KeepTime(log, time);
            }
            return platform::io::Verdict{};
        });
        platform::RecoverCutSteps();
    }
    ASSERT_TRUE(edited);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    EXPECT_EQ(Slurp(log), saved);
}

// A set-aside of the log is undone: the user's editor saved the log in
// place just before it went aside, and then, just before it is put back,
// another save by rename put a file at the log's path. That save stays at
// the path; the log set aside, with what was saved in place, stays under a
// name of its own, its only one (not the aside's, which the step's end
// would finish with), and the message names it.
TEST(StepLook, ASetAsideUndoneAfterASaveByRenameLeavesThatSaveAtThePath)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    const std::string inPlace = EarlierLines() + "COM typed in place\r\n";
    const std::string byRename = EarlierLines() + "COM saved by rename\r\n";
    WriteBytes(log, EarlierLines());
    std::string aside, message;
    bool renamed = false;
    {
        testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call != platform::io::Call::Rename || !event.path || !event.to)
                return platform::io::Verdict{};
            if (aside.empty() && event.path == log) {
                aside = event.to;
                WriteBytes(log, inPlace);
            } else if (!renamed && !aside.empty() && event.path == aside && event.to == log) {
                renamed = true;
                WriteBytes(log + ".edit~", byRename);
                fs::rename(log + ".edit~", log);
            }
            return platform::io::Verdict{};
        });
        try {
            SetLogAside(log, target);
        } catch (const platform::FileError& error) {
            message = error.what();
        }
    }
    ASSERT_TRUE(renamed);
    EXPECT_EQ(Slurp(log), byRename);
    EXPECT_FALSE(fs::exists(aside));
    std::vector<std::string> left;
    for (const std::string& name : NamesOrNone(platform::ResultsFolder()))
        if (name != "orvela.log")
            left.push_back(platform::ResultsFolder() + name);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Slurp(left[0]), inPlace);
    struct stat st {};
    ASSERT_EQ(::stat(left[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(message.find(left[0]), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(Records().empty());
}

namespace {

// The user removes the log of g_editedLog once a set-aside's aside stands;
// the process then dies when asked.
void UserRemovesTheLog()
{
    fs::remove(g_editedLog);
    if (g_dieAfterSave)
        testing_support::DieAsKilled();
}

} // namespace

// The user removes the log once a set-aside beside another window's running
// step has its aside, before the file of the live step's bytes takes the
// log's path: that file takes the emptied path, seen by the set-aside or by
// the look after a kill there, and the set-aside stands (a sample's filing
// with its own log as the target, or a log move whose copy is in the
// night's result). The live step's record stands once, at the path.
TEST(StepLook, TheOtherStepsBytesTakeAPathTheUserEmptied)
{
    for (const bool toTarget : {true, false})
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(std::string(toTarget ? "a sample's filing" : "a log move") +
                     (killed ? ", killed after the removal" : ", seen by the set-aside"));
        LogBesideAStep files;
        ASSERT_TRUE(files.live.Ready());
        const std::string &log = files.log, &target = files.target;
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        const std::string moved = "mine 1\r\nmine 2\r\n";
        g_editedLog = log;
        g_dieAfterSave = killed;
        auto setAside = [&] {
            platform::ResultsStep step;
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            const std::vector<platform::StepRange> live = platform::StepRangesOf(held);
            if (!toTarget)
                AppendNoted(result, moved);
            platform::steps::g_keptComingHook = UserRemovesTheLog;
            platform::SetAsideHeld(held, step, log + "." + step.Id() + (toTarget ? ".sample" : ".moved"),
                                   toTarget ? target : std::string(), live);
            step.Finish();
        };
        if (killed) {
            testing_support::RunKilledChild(setAside);
        } else {
            setAside();
            platform::steps::g_keptComingHook = nullptr;
        }
        platform::AppendWholeNoted(log, "next\r\n");
        EXPECT_EQ(Slurp(log), StepRecordLine("live", 1) + "next\r\n");
        EXPECT_EQ(toTarget ? Slurp(target) : Slurp(result), moved);
        ASSERT_TRUE(WIFEXITED(files.live.EndStep(LiveStepChild::End::Finish)));
        EXPECT_EQ(Slurp(log), StepRecordLine("live", 1) + "next\r\n");
        EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
        EXPECT_TRUE(Records().empty());
    }
}

// A live step of another instance dies after the mover's look and before the
// mover reads which bytes of the log are other steps': its bytes do not go
// with the move; the next look takes them back.
TEST(StepLook, AStepThatDiesUnderTheMoversLockIsNotMovedWithItsWork)
{
    LogBesideAStep files;
    ASSERT_TRUE(files.live.Ready());
    const std::string &log = files.log, &target = files.target;
    SetLogAside(log, target, [&] { files.live.EndStep(LiveStepChild::End::Kill); });
    EXPECT_EQ(Slurp(target), "mine 1\r\n" + std::string("mine 2\r\n"));
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), "next\r\n");
    EXPECT_TRUE(Records().empty());
}

// A look in another instance takes a dead step's record and waits for the
// log's lock, which a mover holds; the mover leaves the dead step's bytes at
// the path and says where in its record. The look reads the record again
// under the lock and takes the bytes back from where they went.
TEST(StepLook, ALookReadsTheRecordAgainUnderTheFilesLock)
{
    LogBesideAStep files;
    ASSERT_TRUE(files.live.Ready());
    const std::string &log = files.log, &target = files.target;
    LiveStepChild& dying = files.live;
    ASSERT_EQ(Records().size(), 1u);
    const std::string record = platform::StepFolder() + Records().front();
    // The other instance's look, started before this one holds anything.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t look = ::fork();
    ASSERT_GE(look, 0);
    if (look == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(3);
        platform::RecoverCutSteps();
        ::_exit(0);
    }
    SetLogAside(log, target, [&] {
        dying.EndStep(LiveStepChild::End::Kill);
        ASSERT_EQ(::write(go[1], "1", 1), 1);
        // Until the look holds the dead step's record (it has read it), the
        // mover waits; the look then waits for the log. Asked of the
        // system's list of locks: a lock of the mover's own would keep the
        // look from taking the record.
        struct stat st {};
        ASSERT_EQ(::stat(record.c_str(), &st), 0);
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        // A look that ended without taking it fails the test, not hangs it.
        int ended = 0;
        for (bool taken = false; !taken; ::usleep(1000)) {
            ASSERT_EQ(::waitpid(look, &ended, WNOHANG), 0) << "the look ended without taking the record";
            std::ifstream locks("/proc/locks");
            for (std::string line; !taken && std::getline(locks, line);)
                taken = line.find("FLOCK") != std::string::npos && line.find(" WRITE " + std::to_string(look) + " ") !=
                        std::string::npos && line.find(inode) != std::string::npos;
        }
    });
    int status = 0;
    ASSERT_EQ(::waitpid(look, &status, 0), look);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(Slurp(target), "mine 1\r\n" + std::string("mine 2\r\n"));
    EXPECT_EQ(Slurp(log), "");
    EXPECT_TRUE(Records().empty());
}

// A step abandoned with bytes it cannot take back itself (another writer
// appended after them, or the rewrite that would cut them meets a full
// disc) leaves them to the look, which cuts them once it can, and tells the
// user the true cause meanwhile; the rerun's records stand once.
TEST(StepLook, AnAbandonedStepLeavesWhatItCannotTakeBackToTheLook)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string before = EarlierLines();
    WriteBytes(log, before);
    {
        platform::ResultsStep step;
        AppendNoted(log, StepRecordLine("step", 1));
        platform::AppendWhole(log, "other\r\n");
        EXPECT_TRUE(step.Abandon().empty());
    }
    EXPECT_EQ(Slurp(log), before + "other\r\n");
    EXPECT_TRUE(Records().empty());
    const int status = testing_support::RunKilledChild([&] {
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "orvela.log");
        platform::ScopedPrompter scoped(prompter);
        platform::ResultsStep step;
        AppendNoted(log, StepRecordLine("step", 2));
        platform::AppendWhole(log, "other 2\r\n");
        // A full disc: the record may grow, no copy of the log be written.
        struct rlimit limit {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        step.Abandon();
        ::_exit(prompter.Done() ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Records().size(), 1u);
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), before + "other\r\nother 2\r\nnext\r\n");
    EXPECT_TRUE(Records().empty());
}

// What a kill leaves beside a step's files goes with the step's record: the
// temporary of an aside's save, and a record cut before its first line even
// when it was made just now.
TEST(StepLook, NothingOfACutStepIsLeftBehind)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "mine 1\r\n");
    std::string litter;
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        const std::string aside = log + ".pxkQ0001.res." + step.Id() + ".moved";
        step.CommitsWith(aside);
        // A save that cannot make an unnamed temporary names its own.
        WriteBytes(aside + ".tmpAbC123", "mine 1\r\n");
        testing_support::DieAsKilled();
    });
    WriteBytes(platform::StepFolder() + "1-1-0.step", "orvela st");
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), "mine 1\r\nnext\r\n");
    EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// A look at a step's aside that is refused (a folder on the way that may
// not be searched) tells neither that the aside stands nor that it is gone:
// the step's record stays, at its finish, its abandon or the look after a
// kill, and a later look that can tell puts the aside at its target. The
// log's bytes are never left in an aside that no record names.
TEST(StepLook, ARefusedLookAtAnAsideLeavesTheStepToALaterLook)
{
    enum class At { Finish, Abandon, KilledLook };
    const std::pair<At, const char*> cases[] = {
        {At::Finish, "at the step's finish"}, {At::Abandon, "at its abandon"}, {At::KilledLook, "at the look after a kill"}};
    const auto refused = [](const platform::io::Event& event) {
        using platform::io::Verdict;
        const bool aside = event.call == platform::io::Call::Look && event.path &&
                           std::string(event.path).ends_with(".sample");
        return aside ? Verdict{Verdict::Kind::Fail, EACCES, 0} : Verdict{};
    };
    for (const auto& [at, name] : cases) {
        SCOPED_TRACE(name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string target = platform::DataFolder() + "sample.log";
        const std::string record = StepRecordLine("mine", 1);
        WriteBytes(log, "earlier\r\n");
        auto setAside = [&](platform::ResultsStep& step) {
            AppendNoted(log, record);
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target,
                                   platform::StepRangesOf(held));
        };
        if (at == At::KilledLook) {
            testing_support::RunKilledChild([&] {
                platform::ResultsStep step;
                setAside(step);
                testing_support::DieAsKilled();
            });
            testing_support::ScopedIoHook hook(refused);
            platform::RecoverCutSteps();
        } else {
            platform::ResultsStep step;
            setAside(step);
            testing_support::ScopedIoHook hook(refused);
            if (at == At::Finish)
                EXPECT_THROW(step.Finish(), platform::FileError);
            else
                EXPECT_TRUE(step.Abandon().empty());
        }
        EXPECT_EQ(Records().size(), 1u);
        platform::steps::LookAgain();
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(target), "earlier\r\n" + record);
        EXPECT_TRUE(NamesOrNone(platform::ResultsFolder()).empty());
        EXPECT_TRUE(Records().empty());
    }
}

// Another instance's running step made two appends one after the other; a
// set-aside of this instance leaves them at the path and tells the step
// where each went, on a line of its own. The step is then killed: the next
// write takes both back, and nothing stands twice.
TEST(StepLook, EachOfALiveStepsAppendsIsToldWhereASetAsideLeftIt)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    WriteBytes(log, "mine 1\r\n");
    LiveStepChild live({{log, StepRecordLine("live", 1)}, {log, StepRecordLine("live", 2)}});
    ASSERT_TRUE(live.Ready());
    SetLogAside(log, target);
    EXPECT_EQ(Slurp(target), "mine 1\r\n");
    ASSERT_EQ(Slurp(log), StepRecordLine("live", 1) + StepRecordLine("live", 2));
    live.EndStep(LiveStepChild::End::Kill);
    platform::AppendWholeNoted(log, "next\r\n");
    EXPECT_EQ(Slurp(log), "next\r\n");
    EXPECT_TRUE(Records().empty());
}

// A record larger than any the program reads (a damaged disc, another
// program's file) is told once, never passed over in silence.
// A look takes a cut step's record back, from the end of the log and from
// its middle, but may not remove the step's record: the record, emptied,
// names nothing more, so that a record written later where the step's
// bytes stood (alike in its start) is no cut step's, and the next look
// tells nothing of it and removes the record.
TEST(StepLook, ARecordALookCouldNotRemoveNamesNothingOfWhatItTookBack)
{
    for (const bool fromTheMiddle : {false, true}) {
        SCOPED_TRACE(fromTheMiddle ? "from the middle" : "from the end");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, "earlier\r\n");
        RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, StepRecordLine("step", 1));
            testing_support::DieAsKilled();
        });
        const std::string after = fromTheMiddle ? "after\r\n" : "";
        std::ofstream(log, std::ios::binary | std::ios::app) << after;
        {
            ScopedIoHook hook([](const platform::io::Event& event) {
                const bool record = event.call == platform::io::Call::Unlink && event.path &&
                                    std::string_view(event.path).ends_with(".step");
                return record ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0}
                              : platform::io::Verdict{};
            });
            platform::RecoverCutSteps();
        }
        ASSERT_EQ(Slurp(log), "earlier\r\n" + after);
        ASSERT_EQ(Records().size(), 1u);
        const std::string next = StepRecordLine("step", 2);
        if (fromTheMiddle)
            WriteBytes(log, "earlier\r\n" + next + after);
        else
            AppendNoted(log, next);
        platform::ScriptedPrompter prompter;
        LookAsTheNextStart(prompter);
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
        EXPECT_EQ(Slurp(log), "earlier\r\n" + next + after);
        EXPECT_TRUE(Records().empty());
    }
}

TEST(StepLook, ARecordTooLargeToReadIsTold)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, "earlier\r\n");
    fs::create_directories(platform::StepFolder());
    const std::string record = platform::StepFolder() + "1-1-0.step";
    WriteBytes(record, "orvela step 3\n");
    fs::resize_file(record, (std::uintmax_t{1} << 30) + 4096); // sparse: no disc taken
    for (const std::size_t told : {1u, 0u}) {
        platform::ScriptedPrompter prompter;
        if (told)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "1-1-0.step слишком велика");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::steps::LookAgain();
            platform::AppendWholeNoted(log, "next\r\n");
        }
        EXPECT_TRUE(prompter.Done() && prompter.Asked().size() == told) << prompter.Report();
    }
    EXPECT_EQ(Slurp(log), "earlier\r\nnext\r\nnext\r\n");
}

// A cut step's records that the look cannot take back now (no room for the
// file without them) are told; the user makes room and deletes a line
// before them in place. The next write finds them where the edit moved
// them and takes them back, saying nothing more.
TEST(StepLook, RecordsToldAsBlockedAreFoundAgainOnceTheFileMayBeWritten)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, EarlierLines());
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, StepRecordLine("step", 1));
        AppendNoted(log, StepRecordLine("step", 2));
        platform::AppendWhole(log, "other\r\n");
        testing_support::DieAsKilled();
    });
    {
        // No room: the file without the step's records cannot take the path.
        testing_support::ScopedIoHook full([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Rename && event.to && std::string(event.to) == log)
                return platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0};
            return platform::io::Verdict{};
        });
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "не удаётся убрать");
        platform::ScopedPrompter scoped(prompter);
        platform::AppendWholeNoted(platform::ResultsFolder() + "other.log", "elsewhere\r\n");
        EXPECT_TRUE(prompter.Done() && prompter.Asked().size() == 1u) << prompter.Report();
    }
    ASSERT_EQ(Slurp(log), EarlierLines() + StepRecordLine("step", 1) + StepRecordLine("step", 2) + "other\r\n");
    WriteBytes(log, WithoutSecondLine(Slurp(log)));
    platform::ScriptedPrompter prompter;
    {
        platform::ScopedPrompter scoped(prompter);
        platform::steps::LookAgain();
        platform::AppendWholeNoted(log, "next\r\n");
    }
    EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
    EXPECT_EQ(Slurp(log), WithoutSecondLine(EarlierLines()) + "other\r\nnext\r\n");
    EXPECT_TRUE(Records().empty());
}

// A log that a move cut short left under a second name (its aside) as well
// as at its path, with a cut step's records in it: the look does not cut
// them while the move's finish is pending, since that finish puts the
// other steps' bytes, those records with them, in place of the file. It
// says so once; once the file has one name, the next write cuts them.
TEST(StepLook, ACutStepsBytesInALogAMoveLeftUnderASecondNameWait)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string aside = log + ".pxkQ0007.res.1-1-1.moved";
    WriteBytes(log, EarlierLines());
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, StepRecordLine("step", 1));
        platform::AppendWhole(log, "other\r\n");
        testing_support::DieAsKilled();
    });
    fs::create_hard_link(log, aside);
    {
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "перенос другой обработкой не закончен");
        platform::ScopedPrompter scoped(prompter);
        platform::AppendWholeNoted(platform::ResultsFolder() + "other.log", "elsewhere\r\n");
        EXPECT_TRUE(prompter.Done() && prompter.Asked().size() == 1u) << prompter.Report();
    }
    EXPECT_EQ(Slurp(log), EarlierLines() + StepRecordLine("step", 1) + "other\r\n");
    fs::remove(aside);
    platform::ScriptedPrompter prompter;
    {
        platform::ScopedPrompter scoped(prompter);
        platform::steps::LookAgain();
        platform::AppendWholeNoted(log, "next\r\n");
    }
    EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
    EXPECT_EQ(Slurp(log), EarlierLines() + "other\r\nnext\r\n");
    EXPECT_TRUE(Records().empty());
}

// A look that tells the user of a dead step's doubtful line notes it in
// the step's record first, and is killed in that write (before any of it,
// in its first line, halfway, short of its last line end). The user may
// never have seen the message: the next look tells it, and the line stays
// for the user, once.
TEST(StepLook, ALookKilledWhileItNotesWhatItToldTellsItAgain)
{
    const struct {
        const char* name;
        std::size_t (*torn)(std::size_t count);
    } cases[] = {
        {"before any of it", [](std::size_t) -> std::size_t { return 0; }},
        {"in its first line", [](std::size_t) -> std::size_t { return 3; }},
        {"halfway", [](std::size_t count) { return count / 2; }},
        {"short of its last line end", [](std::size_t count) { return count - 1; }},
    };
    for (const auto& kill : cases) {
        SCOPED_TRACE(kill.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string record = StepRecordLine("dead", 1);
        WriteBytes(log, "COM user 1\r\nCOM user 2\r\n");
        testing_support::RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
            testing_support::DieAsKilled();
        });
        // The user takes the first line out in place: the step's record is
        // no longer where it wrote it, and may be the user's own.
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "COM user 2\r\n" + record;
        testing_support::RunKilledChild([&] {
            platform::ScriptedPrompter prompter;
            platform::ScopedPrompter scoped(prompter);
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd).ends_with(".step"))
                    return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, kill.torn(event.count)};
                return platform::io::Verdict{};
            });
            platform::RecoverCutSteps();
        });
        ASSERT_EQ(Records().size(), 1u);
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 2 могут быть");
        {
            platform::ScopedPrompter scoped(prompter);
            platform::AppendWholeNoted(log, "next\r\n");
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(Slurp(log), "COM user 2\r\n" + record + "next\r\n");
    }
}

// A dead step's copy torn in a result just after two lines that its start
// repeats (the user may have typed them above a shorter copy): the look
// cuts the torn start, keeps the two lines and tells them, unless it cannot
// count them (the result unreadable after the cut): then it says the
// result keeps the step's bytes. Its record cannot say what it told (no
// room for its lines), or stays for another of the step's files that
// cannot be written then (no room, a read-only file). The look that later
// takes the rest back keeps the two lines it told the user it left, and
// tells nothing more of them; those it could not tell it takes back.
TEST(StepLook, ALaterLookKeepsTheLinesToldAsLeft)
{
    enum class Fails { LogRename, RecordWrite, ResultRead };
    const struct {
        const char* name;
        Fails fails;
        int error;
        std::vector<const char*> told; // the first look's messages
        bool kept;                     // the two lines stay after the later look
    } cases[] = {
        {"the log has no room", Fails::LogRename, ENOSPC, {"не удаётся убрать", "строки 2–3 могут быть"}, true},
        {"the log is read-only", Fails::LogRename, EROFS, {"не удаётся убрать", "строки 2–3 могут быть"}, true},
        {"the record has no room", Fails::RecordWrite, ENOSPC, {"строки 2–3 могут быть"}, true},
        {"the result cut cannot be read", Fails::ResultRead, EACCES, {"pxkQ0003.res остались записи"}, false},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0003.res";
        const std::string night = "  0  0 night 1, 201.5\r\n";
        const std::string copy = "  0  0 user 1, 101.5\r\n  0  0 user 2, 102.5\r\n  0  0 user 3, 103.5\r\n";
        const std::string torn = copy.substr(0, copy.find("user 3"));
        WriteBytes(log, EarlierLines());
        WriteBytes(result, night);
        TearStepsAppend(result, copy, torn.size(), [&] { AppendNoted(log, StepRecordLine("step", 1)); });
        ASSERT_EQ(Slurp(result), night + torn);
        {
            bool resultCut = false;
            ScopedIoHook failing([&](const platform::io::Event& event) {
                using platform::io::Call;
                const auto to = [&](const std::string& path) { return event.to && std::string(event.to) == path; };
                resultCut = resultCut || (event.call == Call::Rename && to(result));
                bool fails = false;
                switch (fault.fails) {
                case Fails::LogRename: fails = event.call == Call::Rename && to(log); break;
                case Fails::RecordWrite:
                    fails = event.call == Call::Write && PathOfDescriptor(event.fd).ends_with(".step");
                    break;
                case Fails::ResultRead:
                    fails = resultCut && event.call == Call::Open && event.path && std::string(event.path) == result &&
                            (event.count & O_ACCMODE) == O_RDONLY;
                    break;
                }
                return fails ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, fault.error, 0}
                             : platform::io::Verdict{};
            });
            platform::ScriptedPrompter prompter;
            for (const char* message : fault.told)
                prompter.AnswerMessage(platform::MessageAnswer::Ok, message);
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
            EXPECT_TRUE(prompter.Done()) << prompter.Report();
        }
        const std::string told = night + copy.substr(0, copy.find("  0  0 user 3"));
        ASSERT_EQ(Slurp(result), told);
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::steps::LookAgain();
            platform::AppendWholeNoted(log, "next\r\n");
        }
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
        EXPECT_EQ(Slurp(log), EarlierLines() + "next\r\n");
        EXPECT_EQ(Slurp(result), fault.kept ? told : night);
    }
}

// A look that cuts a torn copy's last bytes by a rewrite (telling its whole
// lines as maybe the user's, typed above a shorter torn start), killed once
// the rewrite took the path: the file it replaced may still stand under the
// rewrite's temporary name, and the record still names the copy in it. The
// next look takes the copy back from the rewrite all the same, where no
// shorter torn start is left for the user's lines to lead, whether the
// replaced file is still there or not, and leaves nothing beside the file.
TEST(StepLook, ALookKilledOnceItsCutTookThePathLeavesTheRestToTheNext)
{
    const struct {
        const char* name;
        bool atRemoval; // killed as the replaced file goes, or once it has
    } cases[] = {{"killed as the replaced file goes", true}, {"killed once it has gone", false}};
    for (const auto& kill : cases) {
        SCOPED_TRACE(kill.name);
        ScopedFolders folders;
        const std::string result = platform::DataFolder() + "pxkQ0003.res";
        const std::string night = "  0  0 night 1, 201.5\r\n";
        const std::string copy = "  0  0 user 1, 101.5\r\n  0  0 user 2, 102.5\r\n  0  0 user 3, 103.5\r\n";
        const std::string torn = copy.substr(0, copy.find("user 3"));
        WriteBytes(result, night);
        TearStepsAppend(result, copy, torn.size());
        ASSERT_EQ(Slurp(result), night + torn);
        const int status = testing_support::RunKilledChild([&] {
            bool removed = false;
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (removed)
                    DieAsKilled();
                if (event.call == platform::io::Call::Unlink && event.path &&
                    std::string(event.path).starts_with(result + ".tmp")) {
                    if (kill.atRemoval)
                        DieAsKilled();
                    removed = true;
                }
                return platform::io::Verdict{};
            });
            platform::ScriptedPrompter prompter;
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 2–3 могут быть");
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(result), night + copy.substr(0, copy.find("  0  0 user 3")));
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Report();
        EXPECT_EQ(Slurp(result), night);
        EXPECT_EQ(NamesIn(platform::DataFolder()), (std::vector<std::string>{"pxkQ0003.res", "steps"}));
        EXPECT_TRUE(Records().empty());
    }
}

namespace {

constexpr gid_t kGroup = 4242;
constexpr uid_t kFirstMember = 4243, kSecondMember = 4244;

// Runs work as a member of the group that shares the data folder, with the
// umask such a group uses; the child's wait status.
int AsMember(uid_t member, const std::function<void()>& work, mode_t mask = 002)
{
    return testing_support::RunKilledChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(member) != 0)
            ::_exit(9);
        ::umask(mask);
        work();
    });
}

// The data and results folders shared by the group (setgid, group
// writable); false when they cannot be.
bool FoldersSharedByTheGroup()
{
    for (const std::string& folder : {platform::DataFolder(), platform::ResultsFolder()})
        if (::chown(folder.c_str(), 0, kGroup) != 0 || ::chmod(folder.c_str(), 02775) != 0)
            return false;
    return true;
}

// The data and results folders shared by the group, and the log begun by
// its second member, open to the group; false when they cannot be.
bool SharedLogOfSecondMember(const std::string& log)
{
    if (!FoldersSharedByTheGroup())
        return false;
    const int made = AsMember(kSecondMember, [&] {
        platform::AppendWholeNoted(log, "second's\r\n");
        ::chmod(log.c_str(), 0664);
    });
    return WIFEXITED(made) && WEXITSTATUS(made) == 0;
}

// Becomes the first member, in a child that runs a step.
void BecomeFirstMember()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kFirstMember) != 0)
        ::_exit(9);
    ::umask(002);
}

} // namespace

// A data folder that a group shares (setgid, group-writable): every member's
// steps keep their records in it, each member's records stay their own, and
// the folder batch's lock made by one member holds for the others. (Run as
// root, which can be each member in turn.)
TEST(StepFolder, AFolderThatAGroupSharesServesEveryMember)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    ASSERT_TRUE(FoldersSharedByTheGroup());
    const std::string log = platform::ResultsFolder() + "orvela.log";
    for (const uid_t member : {kFirstMember, kSecondMember}) {
        SCOPED_TRACE("member " + std::to_string(member));
        const int status = AsMember(member, [&] {
            platform::ResultsStep step;
            try {
                AppendNoted(log, StepRecordLine("member", static_cast<int>(member)));
            } catch (const platform::FileError&) {
                ::_exit(3);
            }
            step.Finish();
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Slurp(log), StepRecordLine("member", kFirstMember) + StepRecordLine("member", kSecondMember));
    struct stat st {};
    ASSERT_EQ(::stat(platform::StepFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    // The first member's batch holds the lock, made under the umask most
    // users have; the second's is told it is held.
    const std::string lock = platform::DataFolder() + "uge.lock";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kFirstMember) != 0)
            ::_exit(9);
        ::umask(022);
        platform::ExclusiveUse use;
        const bool taken = use.TryTake(lock) == platform::ExclusiveUse::Take::Taken;
        char byte = taken ? '1' : '0';
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1)
            ::_exit(4);
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, '1');
    const int second = AsMember(kSecondMember, [&] {
        platform::ExclusiveUse use;
        ::_exit(use.TryTake(lock) == platform::ExclusiveUse::Take::HeldElsewhere ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << second;
    ASSERT_EQ(::write(done[1], "1", 1), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// In a data folder a group shares, one member's running step appended to
// the log; another member sets the log aside. The first member's record is
// read by the second's mover and stays at the path, once; killed, it is
// taken back by that member's next write.
TEST(StepFolder, AMembersRunningStepIsLeftAtThePathByAnotherMembersMove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    // The first member's step finished after the move, killed after it, or
    // killed before it (a cut step's bytes are kept at the path alike).
    for (const int way : {0, 1, 2}) {
        const LiveStepChild::End end = way == 0 ? LiveStepChild::End::Finish : LiveStepChild::End::Kill;
        SCOPED_TRACE(way == 0 ? "finished" : way == 1 ? "killed after the move" : "killed before the move");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string target = platform::ResultsFolder() + "sample.log";
        ASSERT_TRUE(SharedLogOfSecondMember(log));
        LiveStepChild first({{log, StepRecordLine("first", 1)}}, BecomeFirstMember);
        ASSERT_TRUE(first.Ready());
        if (way == 2)
            first.EndStep(end);
        const int moved = AsMember(kSecondMember, [&] { SetLogAside(log, target); });
        ASSERT_TRUE(WIFEXITED(moved) && WEXITSTATUS(moved) == 0) << moved;
        EXPECT_EQ(Slurp(target), "second's\r\n");
        EXPECT_EQ(Slurp(log), StepRecordLine("first", 1));
        if (way != 2)
            first.EndStep(end);
        if (end == LiveStepChild::End::Kill) {
            const int next = AsMember(kFirstMember, [&] { platform::AppendWholeNoted(log, "next\r\n"); });
            ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << next;
        }
        EXPECT_EQ(Slurp(log), end == LiveStepChild::End::Kill ? std::string("next\r\n") : StepRecordLine("first", 1));
    }
}

// One member's step is killed in the middle of its append, and another
// member's step, which waited for the file's lock meanwhile, appends after
// the torn start and sets the log aside. Followed by other bytes, the start
// is no longer proven the first member's, yet may be: the log stays where
// the first member's look tells of it, the mover is told and its step goes
// back, and the first member's next write takes back the start, which ends
// the file again.
TEST(StepFolder, AMoveLeavesInPlaceWhatAnotherMembersCutStepMayHaveWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::ResultsFolder() + "sample.log";
    ASSERT_TRUE(SharedLogOfSecondMember(log));
    const std::string record = StepRecordLine("first", 1);
    LiveStepChild first({{log, record}}, BecomeFirstMember);
    ASSERT_TRUE(first.Ready());
    first.EndStep(LiveStepChild::End::Kill);
    // Its write torn in half.
    fs::resize_file(log, 10 + record.size() / 2);
    const std::string torn = Slurp(log);
    const int moved = AsMember(kSecondMember, [&] {
        platform::ResultsStep step;
        platform::AppendWholeNoted(log, StepRecordLine("second", 1));
        bool refused = false;
        {
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            try {
                platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target,
                                       platform::StepRangesOf(held));
            } catch (const platform::FileError&) {
                refused = true;
            }
        }
        ::_exit(refused && step.Abandon().empty() ? 0 : 3);
    });
    EXPECT_TRUE(WIFEXITED(moved) && WEXITSTATUS(moved) == 0) << moved;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Slurp(log), torn);
    const int next = AsMember(kFirstMember, [&] { platform::AppendWholeNoted(log, "next\r\n"); });
    ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << next;
    EXPECT_EQ(Slurp(log), "second's\r\nnext\r\n");
}

// In a data folder a group shares, one member's step is killed with a
// record in the log; another member sets the log aside (no target: the
// aside goes at its step's end) and is killed once the aside stands, the
// cut step's record in the file that is to take the path. The first
// member's look comes first: it finishes the other member's set-aside as
// far as putting that file at the path, which its own look cannot, and
// takes its record back from it, saying nothing; the other member's look
// then finds its set-aside's aside alone to remove.
TEST(StepFolder, AMembersCutStepIsTakenBackFromALogAnotherMembersKilledMoveSetAside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    ASSERT_TRUE(SharedLogOfSecondMember(log));
    const int cut = AsMember(kFirstMember, [&] {
        platform::ResultsStep step;
        AppendNoted(log, StepRecordLine("first", 1));
        testing_support::DieAsKilled();
    });
    ASSERT_TRUE(WIFSIGNALED(cut) && WTERMSIG(cut) == SIGKILL) << cut;
    const int moved = AsMember(kSecondMember, [&] {
        platform::steps::g_keptComingHook = [] { testing_support::DieAsKilled(); };
        platform::ResultsStep step;
        platform::File held(log, platform::File::Mode::ReadWrite);
        platform::AppendLock lock(held);
        platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", {}, platform::StepRangesOf(held));
        ::_exit(5);
    });
    ASSERT_TRUE(WIFSIGNALED(moved) && WTERMSIG(moved) == SIGKILL) << moved;
    ASSERT_EQ(NamesOrNone(platform::ResultsFolder()).size(), 3u);
    ASSERT_EQ(Slurp(log), "second's\r\n" + StepRecordLine("first", 1));
    // Each member's next write; the first member's is told nothing.
    for (const uid_t member : {kFirstMember, kSecondMember}) {
        const int next = AsMember(member, [&] {
            platform::ScriptedPrompter prompter;
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "", 10);
            platform::ScopedPrompter scoped(prompter);
            try {
                platform::AppendWholeNoted(platform::DataFolder() + "other.log", "elsewhere\r\n");
            } catch (...) {
                ::_exit(7);
            }
            ::_exit(prompter.Asked().empty() ? 0 : 6);
        });
        EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << "member " << member << ": " << next;
    }
    EXPECT_EQ(Slurp(log), "");
    EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
    EXPECT_TRUE(Records().empty());
}

// A member killed between making the folder of the records and opening it
// to the group left it the member's alone, empty: every other member's
// step then could not start its record there. The next member's step makes
// it again, open to the group, and so can the killed member's next step.
TEST(StepFolder, AFolderAMemberWasKilledMakingServesTheOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    ASSERT_TRUE(FoldersSharedByTheGroup());
    const std::string steps = platform::StepFolder();
    const std::string named = steps.substr(0, steps.size() - 1);
    const int killed = AsMember(kSecondMember, [&] {
        ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Mode && event.path && event.path == named)
                testing_support::DieAsKilled();
            return platform::io::Verdict{};
        });
        platform::ResultsStep step;
        ::_exit(5);
    });
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    struct stat st {};
    ASSERT_EQ(::stat(named.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0077, 0u);
    const std::string log = platform::ResultsFolder() + "orvela.log";
    for (const uid_t member : {kFirstMember, kSecondMember}) {
        const int status = AsMember(member, [&] {
            platform::ResultsStep step;
            try {
                AppendNoted(log, StepRecordLine("member", static_cast<int>(member)));
            } catch (const platform::FileError&) {
                ::_exit(3);
            }
            step.Finish();
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "member " << member << ": " << status;
    }
    EXPECT_EQ(Slurp(log), StepRecordLine("member", kFirstMember) + StepRecordLine("member", kSecondMember));
    ASSERT_EQ(::stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_TRUE(Records().empty());
}

// Another member's folder of the records closed to the group that holds
// anything stays as it is: the step is refused, naming its owner, who
// alone can open it.
TEST(StepFolder, AnotherMembersClosedFolderThatHoldsRecordsStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    ASSERT_TRUE(FoldersSharedByTheGroup());
    const std::string steps = platform::StepFolder();
    const int made = AsMember(kSecondMember, [&] {
        if (::mkdir(steps.c_str(), 0700) != 0)
            ::_exit(4);
        WriteBytes(steps + "1-1-0.step", "orvela step 3\n");
        ::_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << made;
    const int refused = AsMember(kFirstMember, [&] {
        try {
            platform::ResultsStep step;
            AppendNoted(platform::ResultsFolder() + "orvela.log", StepRecordLine("first", 1));
        } catch (const platform::FileError& error) {
            ::_exit(error.Cause().find(platform::UserName(kSecondMember)) != std::string::npos &&
                            error.Cause().find("попросите его") != std::string::npos
                        ? 0
                        : 6);
        }
        ::_exit(5);
    });
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 0) << refused;
    EXPECT_EQ(Slurp(steps + "1-1-0.step"), "orvela step 3\n");
}

// A step whose look at the shared folder of the records fails cannot tell
// whether its record is to be open to the group: it starts none, rather
// than one that another member's move cannot read, and appends nothing.
TEST(StepFolder, AStepThatCannotLookAtTheSharedFolderStartsNoRecord)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two members of a group";
    ScopedFolders folders;
    ASSERT_TRUE(FoldersSharedByTheGroup());
    const std::string steps = platform::StepFolder();
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const int status = AsMember(kSecondMember, [&] {
        int looks = 0;
        ScopedIoHook hook([&](const platform::io::Event& event) {
            // The folder is made and opened to the group; the look after fails.
            const bool look = event.call == platform::io::Call::Look && event.path && event.path == steps;
            return look && ++looks == 1 ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0}
                                        : platform::io::Verdict{};
        });
        platform::ResultsStep step;
        try {
            AppendNoted(log, StepRecordLine("member", 1));
        } catch (const platform::FileError&) {
            ::_exit(0);
        }
        ::_exit(5);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(log), "");
    EXPECT_TRUE(Records().empty());
}

// A work done whole once and run again: the earlier run's records stand
// before the step's, the same bytes behind the same bytes (each record
// ends as the one before it does). The step is killed, then the look that
// takes it back is killed at each of its calls that change the files, once
// it has cut the step's records too. The next look finishes that take-back, and never takes the
// earlier run's records for the step's: they stand once each, and the
// user is told nothing.
TEST(StepLook, ALookKilledAfterItsCutIsResumedNotRedoneOnEarlierRecords)
{
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    const std::string earlier = EarlierLines() + first + second;
    const struct {
        const char* name;
        std::size_t written; // bytes of the second record that land before the kill
    } cases[] = {{"the step's records whole", second.size()},
                 {"its second record torn", second.size() / 2},
                 {"its second record never written", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        for (int kill = 1; !finished && kill < 1000; ++kill) {
            SCOPED_TRACE("the look killed at its change " + std::to_string(kill));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, earlier);
            RunKilledChild([&] {
                platform::ResultsStep step;
                AppendNoted(log, first);
                if (c.written == second.size()) {
                    AppendNoted(log, second);
                    DieAsKilled();
                }
                const std::string logPath = fs::canonical(log).string();
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    if (event.call == platform::io::Call::Write && PathOfDescriptor(event.fd) == logPath)
                        return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, c.written};
                    return platform::io::Verdict{};
                });
                AppendNoted(log, second);
            });
            ASSERT_EQ(Slurp(log), earlier + first + second.substr(0, c.written));
            const int look = RunKilledChild([&] {
                // A kill before a call that changes nothing leaves what a
                // kill before the next one that does leaves.
                int changes = 0;
                ScopedIoHook hook([&](const platform::io::Event& event) {
                    using platform::io::Call;
                    const bool changing = event.call == Call::Write || event.call == Call::Truncate ||
                                          event.call == Call::Rename || event.call == Call::Unlink ||
                                          event.call == Call::Link ||
                                          (event.call == Call::Open && (event.count & (O_WRONLY | O_RDWR | O_CREAT)));
                    return changing && ++changes == kill
                               ? platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, 0}
                               : platform::io::Verdict{};
                });
                platform::steps::LookAgain();
                platform::RecoverCutSteps();
            });
            finished = WIFEXITED(look);
            platform::ScriptedPrompter prompter;
            {
                platform::ScopedPrompter scoped(prompter);
                platform::steps::LookAgain();
                platform::AppendWholeNoted(log, "next\r\n");
            }
            EXPECT_EQ(Slurp(log), earlier + "next\r\n");
            EXPECT_TRUE(prompter.Asked().empty());
            EXPECT_TRUE(Records().empty());
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(finished);
    }
}

// A work done whole once and run again: its step appends two records to
// the log, then a write fails on a full disc, and the step takes the two
// back itself: the log ends where the step's first record was to go, the
// earlier run's records of the same bytes just before that place; a kill
// falls before the step's own look. The write that failed is one to the
// reports that filled the disc halfway (every write after it failing, the
// record's lines that say what was taken back too), or the log's third
// record, none of it written, its record saying what was taken back. The
// earlier records stood there before the step's first append (its record
// notes them, taken back or not), and so before every later one, whose own
// note no longer stands with the log ending before its place: the next look
// takes none of them for the step's. It cuts the torn report and tells
// nothing.
TEST(StepLook, RecordsThatStoodBeforeAStepsFirstAppendAreNoneOfItsLaterOnes)
{
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2),
                      third = StepRecordLine("frame", 3);
    const std::string earlier = EarlierLines() + first + second + third;
    const struct {
        const char* name;
        bool reports;      // the write that fails: the reports', else the log's third
        std::size_t torn;  // of its bytes written first
        bool fullAfter;    // every write after it fails
    } cases[] = {{"the reports' write fills the disc halfway", true, 9, true},
                 {"the log's third write fails, none of it written", false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string reports = platform::ResultsFolder() + "MpcReport.txt";
        WriteBytes(log, earlier);
        WriteBytes(reports, "");
        const std::string failing = fs::canonical(c.reports ? reports : log).string();
        RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, first);
            AppendNoted(log, second);
            bool full = false, told = false;
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (told)
                    DieAsKilled();
                if (event.call != platform::io::Call::Write)
                    return platform::io::Verdict{};
                const std::string written = PathOfDescriptor(event.fd);
                if (!full && written == failing) {
                    full = true;
                    return platform::io::Verdict{platform::io::Verdict::Kind::Short, ENOSPC, c.torn};
                }
                // Killed once the record was to say what was taken back.
                told = full && written.ends_with(".step");
                return full && c.fullAfter ? platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0}
                                           : platform::io::Verdict{};
            });
            try {
                AppendNoted(c.reports ? reports : log, c.reports ? "     frame 1 report line\r\n" : third);
            } catch (const platform::FileError&) {
            }
            step.Abandon();
        });
        ASSERT_EQ(Slurp(log), earlier);
        ASSERT_EQ(Slurp(reports).size(), c.reports ? c.torn : 0u);
        ASSERT_EQ(Records().size(), 1u);
        platform::ScriptedPrompter prompter;
        LookAsTheNextStart(prompter);
        EXPECT_EQ(Slurp(log), earlier);
        EXPECT_EQ(Slurp(reports), "");
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Asked().front().text;
        EXPECT_TRUE(Records().empty());
    }
}

// A work done whole once and run again, its step killed before the bytes
// of an append reached the log: the earlier run's record of the same bytes
// ends the log behind the same bytes, where the append was to go. It stood
// there before the step began (the record says what stood before each
// append), so the look never takes it for the step's: not for the last
// append, killed before any of its bytes, nor for an earlier one gone from
// its place (deleted in place) before the step was killed in the next. The
// log stays as it was and the user is told nothing. So too where the record
// notes what stood before by the sum of the records written first, and
// where an editor then converted the log's line ends.
TEST(StepLook, AnEarlierRecordOfTheSameBytesIsNeverTakenForAnAppendNotThere)
{
    const std::string record = StepRecordLine("frame", 1), report = "     frame 1 report line\r\n";
    const std::string earlier = EarlierLines() + record;
    const struct {
        const char* name;
        bool reportLast; // the report's append last, the log's gone from its place before it
        bool firstSum;   // the record's notes as the records written first hold them
        bool toLf = false; // the log's line ends then converted to "\n"
    } cases[] = {{"the last append never written", false, false},
                 {"an append deleted in place, the next never written", true, false},
                 {"the last append never written, noted by the first sum", false, true},
                 {"an append deleted in place, the next never written, noted by the first sum", true, true},
                 {"the last append never written, the line ends converted", false, false, true},
                 {"the last append never written, noted by the first sum, the line ends converted", false, true,
                  true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string reports = platform::ResultsFolder() + "MpcReport.txt";
        WriteBytes(log, earlier);
        WriteBytes(reports, "");
        if (c.reportLast) {
            TearStepsAppend(fs::canonical(reports).string(), report, 0, [&] {
                AppendNoted(log, record);
                WriteBytes(log, earlier);
            });
        } else {
            TearStepsAppend(fs::canonical(log).string(), record, 0);
        }
        ASSERT_EQ(Slurp(log), earlier);
        ASSERT_EQ(Records().size(), 1u);
        if (c.firstSum) {
            // The record's "q" lines written as "p" lines of the same bytes:
            // what stood before each append is the log's end or nothing.
            const std::string path = platform::StepFolder() + Records().front();
            std::string lines = Slurp(path);
            int noted = 0;
            for (std::size_t at = lines.find("\nq "); at != std::string::npos; at = lines.find("\nq ", at + 1)) {
                const std::size_t end = lines.find('\n', at + 1);
                const std::size_t length = std::stoul(lines.substr(at + 3));
                const std::string stood = earlier.substr(earlier.size() - length);
                ASSERT_EQ(lines.substr(at + 1, end - at - 1),
                          "q " + std::to_string(length) + " " +
                              platform::steps::Hex(platform::steps::NoteChecksum(stood)));
                lines.replace(at + 1, end - at - 1,
                              "p " + std::to_string(length) + " " +
                                  platform::steps::Hex(platform::AppendChecksum(stood)));
                ++noted;
            }
            ASSERT_EQ(noted, c.reportLast ? 2 : 1);
            WriteBytes(path, lines);
        }
        std::string stands = earlier;
        if (c.toLf) {
            for (std::size_t at = stands.find("\r\n"); at != std::string::npos; at = stands.find("\r\n", at))
                stands.erase(at, 1);
            WriteBytes(log, stands);
        }
        platform::ScriptedPrompter prompter;
        LookAsTheNextStart(prompter);
        EXPECT_EQ(Slurp(log), stands);
        EXPECT_EQ(Slurp(reports), "");
        EXPECT_TRUE(prompter.Asked().empty()) << prompter.Asked().front().text;
        EXPECT_TRUE(Records().empty());
    }
}

// The look's message of lines that may be a dead step's records comes with
// the file and the ranges it names, as its words give them, for a
// prompter that acts on them without reading the words.
TEST(StepLook, TheLinesToldDoubtfulComeWithTheMessage)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string first = StepRecordLine("dead", 1), second = StepRecordLine("dead", 2);
    WriteBytes(log, "COM user 1\r\nCOM user 2\r\n");
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, first);
        AppendNoted(log, second);
        testing_support::DieAsKilled();
    });
    // The user takes the first line out and types one between the records:
    // the look cuts the first, which it proves, and tells the second.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "COM user 2\r\n" + first + "COM typed\r\n" + second;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "могут быть");
    {
        platform::ScopedPrompter scoped(prompter);
        platform::RecoverCutSteps();
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    ASSERT_EQ(prompter.Asked().size(), 1u);
    const platform::ScriptedPrompter::Question& told = prompter.Asked()[0];
    ASSERT_EQ(Slurp(log), "COM user 2\r\nCOM typed\r\n" + second);
    EXPECT_NE(told.text.find("В файле " + log + " строки 3 могут быть"), std::string::npos) << told.text;
    EXPECT_TRUE(told.facts.kind == platform::MessageFacts::Kind::LinesMayBeRecords);
    EXPECT_EQ(told.facts.file, log);
    const std::vector<std::pair<std::int64_t, std::int64_t>> lines = {{3, 3}};
    EXPECT_EQ(told.facts.lines, lines);
}
