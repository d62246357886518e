// Which bytes of a results file a step cut short by a kill proves its own:
// only those its record's bytes prove in one place; what two places could
// hold, or what no place proves, stays, and the user is told.
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::Slurp;
using namespace testing_support;

// An editor's save by rename: what the file holds, as a new file.
void SavedByRename(const std::string& path, const std::string& bytes)
{
    WriteBytes(path + ".new", bytes);
    fs::rename(path + ".new", path);
}

// A hand at the first write to path: the editor saves saved in place as it
// is made, then the write meets torn (a kill, or a full disc that tears it),
// and every write or cut of the process after it fails as the full disc.
ScopedIoHook::Act SavedInPlaceThenTorn(const std::string& path, const std::string& saved,
                                       const platform::io::Verdict& torn)
{
    return [path, saved, torn, full = false](const platform::io::Event& event) mutable {
        const bool write = event.call == platform::io::Call::Write || event.call == platform::io::Call::Truncate;
        if (full && write)
            return platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0};
        if (event.call != platform::io::Call::Write || PathOfDescriptor(event.fd) != path)
            return platform::io::Verdict{};
        WriteBytes(path, saved);
        full = true;
        return torn;
    };
}

// The next write to path, with the messages it shows answered; true when
// exactly the messages that name expect were shown.
bool NextWriteTells(const std::string& path, const std::string& bytes, const std::vector<std::string>& expect)
{
    platform::ScriptedPrompter prompter;
    for (const std::string& part : expect)
        prompter.AnswerMessage(platform::MessageAnswer::Ok, part);
    {
        platform::ScopedPrompter scoped(prompter);
        try {
            platform::AppendWholeNoted(path, bytes);
        } catch (const platform::UnscriptedPrompt&) {
            // A message not expected: told below with the rest.
        }
    }
    for (const std::string& failure : prompter.Failures())
        ADD_FAILURE() << failure;
    return prompter.Done() && prompter.Asked().size() == expect.size();
}

} // namespace

// An earlier run of the same frame wrote the same two records; the step of
// the rerun is killed midway through the second, and an editor then saves
// the file by rename (so no byte is at its recorded place). The user's whole
// record and the step's torn one both stand behind the same bytes: neither
// is cut, and the user is told which lines may be the step's.
TEST(StepProof, BytesThatTwoPlacesCouldHoldStayAndAreTold)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    const std::string before = EarlierLines() + first + second + first;
    WriteBytes(log, before);
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            AppendNoted(log, second);
        },
        static_cast<rlim_t>(before.size() + 30));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(fs::file_size(log), before.size() + 30);
    const std::string edited = WithoutSecondLine(Slurp(log));
    SavedByRename(log, edited);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41, 43"}));
    EXPECT_EQ(Slurp(log), edited + "\r\nnext\r\n");
}

// The bytes before the step's append changed after it was made (a line
// typed or deleted in place just before it), so that no place proves it:
// it stays and the user is told, once; never a silent double. Bytes before
// the append that the user corrected in place while the batch ran are read
// as they are, so that an append an editor then moved is still found.
TEST(StepProof, AnAppendWhoseEarlierBytesChangedIsToldOrFoundNeverLeftInSilence)
{
    const std::string before = EarlierLines() + StepRecordLine("frame", 1);
    const std::string mine = StepRecordLine("frame", 2);
    struct Case {
        const char* what;
        // The user's hand on the file after the kill.
        std::function<std::string(const std::string& bytes)> edit;
        // The file after the next write, and what it tells.
        std::function<std::string(const std::string& edited)> expected;
        std::vector<std::string> told;
    };
    auto beforeTheAppend = [&](const std::string& bytes, const std::string& with) {
        const std::size_t at = bytes.size() - mine.size();
        const std::size_t line = bytes.rfind('\n', at - 2) + 1;
        return bytes.substr(0, line) + with + bytes.substr(at);
    };
    const Case cases[] = {
        {"the line before it deleted in place",
         [&](const std::string& bytes) { return beforeTheAppend(bytes, ""); },
         [](const std::string& edited) { return edited + "next\r\n"; }, {"строки 41"}},
        {"a line typed in place of the one before it",
         [&](const std::string& bytes) { return beforeTheAppend(bytes, "COM typed over\r\n"); },
         [](const std::string& edited) { return edited + "next\r\n"; }, {"строки 42"}},
        // The bytes that stood before it stand nowhere, and the user's line
        // after it: the whole record between is told, not written again.
        {"the line before it deleted and one typed after it",
         [&](const std::string& bytes) { return beforeTheAppend(bytes, "") + "COM typed after\r\n"; },
         [](const std::string& edited) { return edited + "next\r\n"; }, {"строки 41"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, before);
        testing_support::RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, mine);
            testing_support::DieAsKilled();
        });
        const std::string edited = c.edit(Slurp(log));
        WriteBytes(log, edited);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", c.told));
        EXPECT_EQ(Slurp(log), c.expected(edited));
        // Told once: the next writer says nothing more.
        EXPECT_TRUE(NextWriteTells(log, "again\r\n", {}));
    }
    // A digit of the last line corrected in place between two steps of the
    // same batch; the second killed; a line then deleted by an editor's save.
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, EarlierLines());
    const std::string last = StepRecordLine("frame", 1);
    // A byte among those that stand before the second step's append.
    const std::size_t digit = last.size() - 5;
    std::string corrected = last;
    corrected[digit] = '7';
    testing_support::RunKilledChild([&] {
        {
            platform::ResultsStep step;
            AppendNoted(log, last);
            step.Finish();
        }
        std::fstream file(log, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(EarlierLines().size() + digit));
        file.put('7');
        file.close();
        platform::ResultsStep step;
        AppendNoted(log, mine);
        testing_support::DieAsKilled();
    });
    ASSERT_EQ(Slurp(log), EarlierLines() + corrected + mine);
    SavedByRename(log, WithoutSecondLine(Slurp(log)));
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
    EXPECT_EQ(Slurp(log), WithoutSecondLine(EarlierLines()) + corrected + "next\r\n");
}

// Killed before any byte of its record; the user then types a line at the
// end that starts as the record does: the line is the user's and stays
// whole (the user is told it may be the step's).
TEST(StepProof, ALineTypedAfterAKillThatStartsAsTheRecordStaysWhole)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("frame", 1);
    WriteBytes(log, EarlierLines());
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
        },
        static_cast<rlim_t>(EarlierLines().size()));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string typed = record.substr(0, 20) + " typed by hand\r\n";
    std::ofstream(log, std::ios::binary | std::ios::app) << typed;
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41 могут быть"}));
    EXPECT_EQ(Slurp(log), EarlierLines() + typed + "next\r\n");
}

// Killed before any byte of its last record; the user then types a line at
// its place that begins with the columns of numbers every line of the log
// begins with ("  1  0 "), as the record does, and goes on with text of
// their own: nothing of the record stands there, and the line is kept and
// not told, whether it stands where the step began or at the end of the
// step's first record (taken back), in place or saved by rename. A line that carries
// more of the record, or a start that a line end ends where the write may
// have been cut, stays told.
TEST(StepProof, AUsersLineSharingOnlyTheColumnsThatBeginEveryLineIsNotTold)
{
    const std::string first = "  1  0 frame 1 " + std::string(40, 'm') + "\r\n";
    const std::string second = "  1  0 frame 2 " + std::string(40, 'm') + "\r\n";
    const struct {
        const char* what;
        int records;
        std::string typed;
        bool byRename;
        std::vector<std::string> told;
    } cases[] = {
        {"at the step's place", 1, "  1  0 typed by hand, 901.5\r\n", false, {}},
        {"at the step's place, saved by rename", 1, "  1  0 typed by hand, 901.5\r\n", true, {}},
        {"after the step's first record", 2, "  1  0 typed by hand, 901.5\r\n", false, {}},
        {"after the step's first record, saved by rename", 2, "  1  0 typed by hand, 901.5\r\n", true, {}},
        {"sharing less than the columns", 1, "  2  0 another window's record\r\n", false, {}},
        {"carrying the record's own text", 1, "  1  0 frame 1 mm typed by hand\r\n", false, {"строки 41 могут быть"}},
        {"the columns alone on a line", 1, "  1  0 \r\n", false, {"строки 41 могут быть"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string made = EarlierLines() + (c.records == 2 ? first : "");
        WriteBytes(log, EarlierLines());
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                if (c.records == 2)
                    AppendNoted(log, first);
                AppendNoted(log, c.records == 2 ? second : first);
            },
            static_cast<rlim_t>(made.size()));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), made);
        if (c.byRename)
            SavedByRename(log, made + c.typed);
        else
            std::ofstream(log, std::ios::binary | std::ios::app) << c.typed;
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", c.told));
        // The step's whole first record is taken back: its rerun writes it.
        EXPECT_EQ(Slurp(log), EarlierLines() + c.typed + "next\r\n");
    }
}

// The step's last record torn midway; a line end then ends the torn line,
// and a line follows it (another window's record, or the user's, typed in
// place or saved by rename): the torn line is told, and not the line after
// it, which nothing of the record reaches (the write ended where the torn
// line ends, and its rest stands nowhere).
TEST(StepProof, ATornStartThatALineEndEndsIsToldWithoutTheLinesAfterIt)
{
    const std::string record = "  1  0 frame 1 " + std::string(40, 'm') + "\r\n";
    const std::string torn = EarlierLines() + record.substr(0, 30);
    const struct {
        const char* what;
        std::string after;
        bool byRename;
    } cases[] = {
        {"another window's record", "\r\n  2  0 another window's record\r\n", false},
        {"the user's line, saved by rename", "\r\n  1  0 typed by hand, 901.5\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines());
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, record);
            },
            static_cast<rlim_t>(torn.size()));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), torn);
        if (c.byRename)
            SavedByRename(log, torn + c.after);
        else
            std::ofstream(log, std::ios::binary | std::ios::app) << c.after;
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41 могут быть"}));
        EXPECT_EQ(Slurp(log), torn + c.after + "next\r\n");
    }
}

// Killed before any byte of its record, which was to begin with a line
// start after the user's open last line; the user then ends that line and
// types one that begins as every record does ("frame "), ended with text of
// their own: the bytes at the step's place share only that start with it,
// and the line is the user's, kept and not told.
TEST(StepProof, AUsersLineAtThePlaceThatBeginsAsRecordsDoIsNotTold)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string open = EarlierLines() + "earlier open";
    WriteBytes(log, open);
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            AppendNoted(log, StepRecordLine("frame", 1));
        },
        static_cast<rlim_t>(open.size()));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string typed = "\r\nframe 9 typed by hand\r\n";
    SavedByRename(log, open + typed);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
    EXPECT_EQ(Slurp(log), open + typed + "next\r\n");
}

// A step's append of two records torn after its first whole line, where
// every record ends in the same bytes, so that the bytes before a place
// tell nothing of it: an editor deleted an earlier line in place just
// before the write, so that the torn line ends the file where the append
// was to start; or typed a line, which starts as the records do, after the
// torn one and saved by rename. Nothing is cut on a guess, and the user is
// told the torn line.
TEST(StepProof, ATornAppendOfWholeLinesIsToldWhereverAnEditorLeftIt)
{
    const std::string earlier = StepRecordLine("prev", 1), last = StepRecordLine("prev", 2);
    const std::string first = StepRecordLine("step", 1), second = StepRecordLine("step", 2);
    const std::string typed = "step 9 typed by hand\r\n";
    const struct {
        const char* what;
        bool deleteBefore;
        std::string left;
        const char* told;
    } cases[] = {
        {"a line deleted in place before the write", true, EarlierLines() + last + first, "строки 42 "},
        {"a line typed after it, saved by rename", false, EarlierLines() + earlier + last + first + typed,
         "строки 43–44 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines() + earlier + last);
        const bool deleteBefore = c.deleteBefore;
        const int status = testing_support::RunKilledChild([&] {
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call != platform::io::Call::Write || PathOfDescriptor(event.fd) != log)
                    return platform::io::Verdict{};
                if (deleteBefore)
                    WriteBytes(log, EarlierLines() + last);
                return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, first.size()};
            });
            platform::ResultsStep step;
            AppendNoted(log, first + second);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        if (!deleteBefore)
            SavedByRename(log, Slurp(log) + typed);
        ASSERT_EQ(Slurp(log), c.left);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {c.told}));
        EXPECT_EQ(Slurp(log), c.left + "next\r\n");
        EXPECT_TRUE(NextWriteTells(log, "again\r\n", {}));
    }
}

// Killed ten bytes into its record; an editor then saves the file by
// rename with a whole copy of that record pasted before the torn start.
// The copy is the user's: nothing is cut, and the user is told both lines.
TEST(StepProof, AUsersCopyOfTheRecordIsNotTakenForTheStepsTornOne)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string record = StepRecordLine("frame", 1);
    WriteBytes(log, EarlierLines());
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            AppendNoted(log, record);
        },
        static_cast<rlim_t>(EarlierLines().size() + 10));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string edited = EarlierLines() + record + record.substr(0, 10);
    SavedByRename(log, edited);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41, 42"}));
    EXPECT_EQ(Slurp(log), edited + "\r\nnext\r\n");
}

// A step of two records killed into the second; an editor then saves the
// file by rename. The first record is found by its bytes wherever the save
// left it. With a line typed at the top the torn second stands at its end:
// both go. With a line end after the torn start and a line typed after
// it, the torn start, which text now follows, is not proven the step's: it
// stays, and the user is told its line, as where the file was saved in
// place.
TEST(StepProof, AStepsLaterAppendIsFoundAtTheEndOfItsFirst)
{
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    const std::string top = "COM typed at the top\r\n", end = "COM typed at the end\r\n";
    struct Case {
        std::size_t tornAt;
        bool typedAtTop;
        std::vector<std::string> told;
        std::string after;
    };
    const Case cases[] = {
        {10, true, {}, top + EarlierLines() + "next\r\n"},
        {1, false, {"строки 41 могут быть"}, EarlierLines() + second.substr(0, 1) + "\r\n" + end + "next\r\n"},
        {10, false, {"строки 41 могут быть"}, EarlierLines() + second.substr(0, 10) + "\r\n" + end + "next\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines());
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, first);
                AppendNoted(log, second);
            },
            static_cast<rlim_t>(EarlierLines().size() + first.size() + c.tornAt));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), EarlierLines() + first + second.substr(0, c.tornAt));
        SavedByRename(log, c.typedAtTop ? top + Slurp(log) : Slurp(log) + "\r\n" + end);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", c.told));
        EXPECT_EQ(Slurp(log), c.after);
    }
}

// A step killed once its record stood whole (alone, before any byte of a
// second, or half into a second), or torn in an append of three records;
// the user then types a line inside the record (longer or shorter than its
// rest), after its torn start, or deletes a line inside the three, and the
// editor saves in place or by rename (a new file at the path, where the
// record names the old one). Whichever way the file was saved, nothing of
// the step's bytes with the user's inside is cut, the user is told the
// lines they now span, once; the torn start of a second record, at the end
// behind the bytes that stood before it, is the step's and goes.
TEST(StepProof, ALineTypedOrDeletedInsideTheStepsBytesIsToldHoweverTheEditorSaves)
{
    const std::string record = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    const std::string three = record + second + StepRecordLine("frame", 3);
    // Longer than the rest of the record: the lines told reach past where
    // the record ended as it was made.
    const std::string longTyped = "COM typed inside, longer than the rest of the record\r\n";
    const std::string half = second.substr(0, second.size() / 2);
    const struct {
        const char* what;
        std::vector<std::string> appends;
        // How many of the appends' bytes went in before the kill.
        std::size_t written;
        // The file as the user leaves it, from what the kill left.
        std::function<std::string(const std::string& left)> edit;
        // The file after the next write: the edited one, with the torn start
        // of the second record gone.
        std::string gone;
        const char* told;
    } cases[] = {
        {"a long line typed inside a record", {record}, record.size(),
         [&](const std::string&) { return EarlierLines() + record.substr(0, 20) + longTyped + record.substr(20); },
         "", "строки 41–42"},
        {"a long line typed inside a record, a second cut before its bytes", {record, second}, record.size(),
         [&](const std::string&) { return EarlierLines() + record.substr(0, 20) + longTyped + record.substr(20); },
         "", "строки 41–42"},
        {"a long line typed inside a record, a second torn at half its bytes", {record, second},
         record.size() + half.size(),
         [&](const std::string&) {
             return EarlierLines() + record.substr(0, 20) + longTyped + record.substr(20) + half;
         },
         half, "строки 41–42"},
        {"a line typed inside a record", {record}, record.size(),
         [&](const std::string&) {
             return EarlierLines() + record.substr(0, 20) + "COM typed\r\n" + record.substr(20);
         },
         "", "строки 41–42 могут быть"},
        // The user's line typed inside a torn start leaves its rest a torn
        // start again, ending the file.
        {"a line typed inside a torn record", {record}, 40,
         [](const std::string& left) {
             const std::size_t inside = EarlierLines().size() + 10;
             return left.substr(0, inside) + "COM typed\r\n" + left.substr(inside);
         },
         "", "строки 41–42 могут быть"},
        {"a line typed after the torn start of three", {three}, 10,
         [](const std::string& left) { return left + "\r\n  1  0 typed by the user\r\n"; }, "", "строки 41 могут быть"},
        {"a line deleted inside three written whole", {three}, three.size(),
         [&](const std::string&) {
             return EarlierLines() + StepRecordLine("frame", 1) + StepRecordLine("frame", 3);
         },
         "", "строки 41–42"},
        // The user's line after the step's bytes is not told with them.
        {"a line typed inside a record and one after it", {record}, record.size(),
         [&](const std::string&) {
             return EarlierLines() + record.substr(0, 20) + "COM typed\r\n" + record.substr(20) +
                    "COM typed after it\r\n";
         },
         "", "строки 41–42 могут быть"},
        {"a line deleted inside three written whole, one typed after them", {three}, three.size(),
         [&](const std::string&) {
             return EarlierLines() + StepRecordLine("frame", 1) + StepRecordLine("frame", 3) +
                    "COM typed after it\r\n";
         },
         "", "строки 41–42 могут быть"},
        // Where the bytes before it stood, nothing proves its place: the
        // torn record is told wherever it stands.
        {"torn but for its last byte, the line before it changed, one typed after it", {record},
         record.size() - 1,
         [&](const std::string& left) {
             const std::string earlier = EarlierLines();
             const std::size_t last = earlier.rfind('\n', earlier.size() - 2) + 1;
             return earlier.substr(0, last) + "COM changed by the user\r\n" + left.substr(earlier.size()) +
                    "\r\nCOM typed after it\r\n";
         },
         "", "строки 41 могут быть"},
    };
    for (const auto& c : cases)
        for (const bool byRename : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byRename ? ", saved by rename" : ", saved in place"));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, EarlierLines());
            std::string all;
            for (const std::string& append : c.appends)
                all += append;
            const std::vector<std::string> appends = c.appends;
            const int status = testing_support::RunKilledChild(
                [&] {
                    platform::ResultsStep step;
                    for (const std::string& append : appends)
                        AppendNoted(log, append);
                    testing_support::DieAsKilled();
                },
                c.written < all.size() ? static_cast<rlim_t>(EarlierLines().size() + c.written) : RLIM_INFINITY);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            ASSERT_EQ(Slurp(log), EarlierLines() + all.substr(0, c.written));
            const std::string edited = c.edit(Slurp(log));
            if (byRename)
                SavedByRename(log, edited);
            else
                WriteBytes(log, edited);
            EXPECT_TRUE(NextWriteTells(log, "next\r\n", {c.told}));
            // The next record goes on a line of its own.
            const std::string kept = edited.substr(0, edited.size() - c.gone.size());
            EXPECT_EQ(Slurp(log), kept + (kept.ends_with('\n') ? "" : "\r\n") + "next\r\n");
            EXPECT_TRUE(NextWriteTells(log, "again\r\n", {}));
        }
}

// The step's record goes after a last line typed without its line end, so
// that it starts with "\r\n"; killed after that "\r". An editor then
// types a line at the end, ending the line it sees with "\r\n": the lone
// "\r" is the step's and goes, the user's lines stand whole, however the
// editor saves.
TEST(StepProof, ATornLineStartThatAnEditorEndedGoesAndTheUsersLinesStand)
{
    const std::string open = EarlierLines() + "COM typed without its line end";
    const std::string typed = "  1  0 typed by the user\r\n";
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "saved by rename" : "saved in place");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, open);
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, StepRecordLine("frame", 1));
            },
            static_cast<rlim_t>(open.size() + 1));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), open + "\r");
        const std::string edited = open + "\r\r\n" + typed;
        if (byRename)
            SavedByRename(log, edited);
        else
            WriteBytes(log, edited);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
        EXPECT_EQ(Slurp(log), open + "\r\n" + typed + "next\r\n");
    }
}

// In a file larger than any the look once searched (64 MiB), a step's
// record that an editor's save left in two places is still told.
TEST(StepProof, TheLinesOfALargeFileAreToldToo)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    std::string large;
    const std::string line = "earlier " + std::string(100, 'e') + "\r\n";
    large.reserve((std::size_t{70} << 20) + line.size());
    while (large.size() < (std::size_t{70} << 20))
        large += line;
    WriteBytes(log, large);
    const std::string record = StepRecordLine("frame", 1);
    testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, record);
        testing_support::DieAsKilled();
    });
    SavedByRename(log, Slurp(log) + "COM copy\r\n" + record);
    const std::string lines = std::to_string(large.size() / line.size() + 1);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки " + lines}));
    EXPECT_EQ(fs::file_size(log), large.size() + 2 * record.size() + 10 + 6);
}

// A step killed with its record whole, or torn; the user's editor then adds
// a line before the record and one after it, in place or by rename. The
// record now neither ends the file nor stands behind the bytes that stood
// before it, yet the bytes before its place stand as they stood, so that
// what stands past it came after the step began. Whole there, its bytes
// prove it: it goes, the user's lines stay, and nothing is told (the rerun
// writes it again). Torn, it stays, and the user is told its line, rather
// than the rerun writing it again in silence.
TEST(StepProof, AStepsRecordBetweenLinesTheUserAddedAroundItIsTold)
{
    const std::string record = StepRecordLine("frame", 1);
    const std::string before = "COM typed before it\r\n", after = "COM typed after it\r\n";
    for (const std::size_t written : {record.size(), std::size_t{10}, std::size_t{30}})
        for (const bool byRename : {false, true}) {
            const bool whole = written == record.size();
            SCOPED_TRACE(std::to_string(written) + (byRename ? " bytes written, saved by rename"
                                                             : " bytes written, saved in place"));
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            WriteBytes(log, EarlierLines());
            testing_support::RunKilledChild(
                [&] {
                    platform::ResultsStep step;
                    AppendNoted(log, record);
                    testing_support::DieAsKilled();
                },
                written < record.size() ? static_cast<rlim_t>(EarlierLines().size() + written) : RLIM_INFINITY);
            ASSERT_EQ(Slurp(log), EarlierLines() + record.substr(0, written));
            // The editor ends the torn line it shows.
            const std::string left = record.substr(0, written) + (written < record.size() ? "\r\n" : "");
            const std::string edited = EarlierLines() + before + left + after;
            if (byRename)
                SavedByRename(log, edited);
            else
                WriteBytes(log, edited);
            if (whole) {
                EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
                EXPECT_EQ(Slurp(log), EarlierLines() + before + after + "next\r\n");
            } else {
                EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 42 "}));
                EXPECT_EQ(Slurp(log), edited + "next\r\n");
            }
            EXPECT_TRUE(NextWriteTells(log, "again\r\n", {}));
        }
}

// The same with lines typed as records are (their first columns alike) and
// a record that starts a line of its own after a last line the user left
// open: the typed line at the record's place shares its first bytes, which
// made the whole region from its place told, the user's lines with it. The
// record found whole between them is its step's: it goes with its line
// start, and the user's lines stay as they were, no blank line among them.
TEST(StepProof, AStepsRecordBetweenTypedLinesThatStartAsRecordsDoIsTakenBack)
{
    const std::string body = "  1  0 frame 1 " + std::string(40, 'm');
    const std::string typed = "  1  0 typed by the user, 901.5\r\n", typedAfter = "  1  0 typed after it, 902.5\r\n";
    const std::string open = EarlierLines() + "COM left open";
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "saved by rename" : "saved in place");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, open);
        const int status = testing_support::RunKilledChild([&] {
            platform::ResultsStep step;
            AppendNoted(log, body);
            testing_support::DieAsKilled();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), open + "\r\n" + body);
        const std::string edited = open + "\r\n" + typed + body + "\r\n" + typedAfter;
        if (byRename)
            SavedByRename(log, edited);
        else
            WriteBytes(log, edited);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
        EXPECT_EQ(Slurp(log), open + "\r\n" + typed + typedAfter + "next\r\n");
    }
}

// The user's editor ends the last line, left open, and types lines after
// it, saved in place while the step's append, made to end that line with
// its own line start, is on its way; the append lands after the typed
// lines and a kill tears it. Its bytes past the place it was made for,
// ending the file, are its write: they go with their line start, which
// would stand as a blank line, and the user's lines stay as they were.
TEST(StepProof, ATornAppendLandedAfterLinesAnEditorSavedGoesWithItsLineStart)
{
    const std::string body = "  1  0 frame 1 " + std::string(40, 'm') + "\r\n";
    const std::string typed = "  1  0 typed by the user, 901.5\r\n", typedAfter = "  1  0 typed after it, 902.5\r\n";
    const std::string open = EarlierLines() + "COM left open";
    const std::string saved = open + "\r\n" + typed + typedAfter;
    for (const std::size_t written : {std::size_t{12}, std::size_t{30}}) {
        SCOPED_TRACE(std::to_string(written) + " bytes written");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, open);
        const int status = testing_support::RunKilledChild([&] {
            ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call != platform::io::Call::Write || PathOfDescriptor(event.fd) != log)
                    return platform::io::Verdict{};
                WriteBytes(log, saved);
                return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, written};
            });
            platform::ResultsStep step;
            AppendNoted(log, body);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_EQ(Slurp(log), saved + ("\r\n" + body).substr(0, written));
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
        EXPECT_EQ(Slurp(log), saved + "next\r\n");
    }
}

// The user's editor deletes the last line, left open, and saves in place
// while the step's append, made to end that line with its own line start,
// is on its way; the append lands after the line before and is torn: by a
// kill, or by a full disc that fails it after some of its bytes, its window
// alive and every later write of its process failing too. Nothing before
// its place stands as it was, so its torn start stays doubtful and is told;
// its line start, which the editor's line end left as a blank line, goes.
TEST(StepProof, ATornStartAfterTheLastLineAnEditorDeletedLeavesNoBlankLine)
{
    const std::string body = "  1  0 frame 1 " + std::string(40, 'm') + "\r\n";
    // The line deleted is longer than the bytes that land: the file ends
    // short of the append's place.
    const std::string open = EarlierLines() + "COM left open " + std::string(40, 'o');
    const std::size_t written = 30;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "a full disc");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, open);
        const int status = testing_support::RunKilledChild([&] {
            ScopedIoHook hook(SavedInPlaceThenTorn(
                log, EarlierLines(),
                killed ? platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, written}
                       : platform::io::Verdict{platform::io::Verdict::Kind::Short, ENOSPC, written}));
            platform::ScriptedPrompter prompter;
            platform::ScopedPrompter scoped(prompter);
            try {
                platform::ResultsStep step;
                AppendNoted(log, body);
            } catch (const std::exception&) {
            }
        });
        ASSERT_EQ(WIFSIGNALED(status), killed) << status;
        ASSERT_EQ(Slurp(log), EarlierLines() + ("\r\n" + body).substr(0, written));
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41"}));
        EXPECT_EQ(Slurp(log), EarlierLines() + body.substr(0, written - 2) + "\r\nnext\r\n");
    }
}

// A full disc tears an append of two records after the first and tells
// nothing of the bytes that landed; as they landed, the user's editor saved
// the file in place without an earlier record as long as they are. The
// file ends where the append was to start, as if nothing landed, and the
// bytes before that place end as they did: the torn record is still the
// step's, and does not stay untold for the rerun to write it again.
TEST(StepProof, ATornAppendLeftAsLongAsBeforeByAnEditorsDeletionIsNotTakenForAbsent)
{
    const std::string mine = StepRecordLine("frame", 0);
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    ASSERT_EQ(mine.size(), first.size());
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, EarlierLines() + mine);
    const int status = testing_support::RunKilledChild([&] {
        ScopedIoHook hook(SavedInPlaceThenTorn(
            log, EarlierLines(), platform::io::Verdict{platform::io::Verdict::Kind::Short, ENOSPC, first.size()}));
        // The step's own look tells the torn record as it abandons it.
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "строки 41");
        platform::ScopedPrompter scoped(prompter);
        platform::ResultsStep step;
        try {
            AppendNoted(log, first + second);
        } catch (const platform::FileError&) {
        }
        try {
            step.Abandon();
        } catch (const platform::UnscriptedPrompt&) {
        }
        ::_exit(prompter.Done() && prompter.Failures().empty() ? 0 : 5);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(Slurp(log), EarlierLines() + first);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41"}));
    EXPECT_EQ(Slurp(log), EarlierLines() + first + "next\r\n");
}

// A step killed with its record whole; the user's editor then types a line
// inside the record and one after it, saved by rename. The record with the
// line inside it is told; the line typed after it is the user's alone, not
// named.
TEST(StepProof, TheLineTypedAfterARecordWithTheUsersLineInsideIsNotTold)
{
    const std::string record = StepRecordLine("frame", 1);
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    WriteBytes(log, EarlierLines());
    const int status = testing_support::RunKilledChild([&] {
        platform::ResultsStep step;
        AppendNoted(log, record);
        testing_support::DieAsKilled();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string edited =
        EarlierLines() + record.substr(0, 20) + "COM typed inside\r\n" + record.substr(20) + "COM typed after it\r\n";
    SavedByRename(log, edited);
    EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41–42 могут быть"}));
    EXPECT_EQ(Slurp(log), edited + "next\r\n");
}

// One append of two identical records, torn 12 bytes into it or into its
// second; where the user typed the same record above the torn bytes, the
// file holds what a longer torn start would have left. Which of the two
// the file's first record is cannot be told: saved in place, it stays and
// the user is told its line, and the torn bytes at the end, the step's
// whichever it was, go; saved by rename, both stay, told.
TEST(StepProof, ATornStartThatTheUsersLinesMayLeadIsProvenOnlyPastThem)
{
    const std::string line = StepRecordLine("frame", 1);
    const std::string torn = (line + line).substr(0, 12);
    const struct {
        const char* what;
        std::size_t written;
        bool typedAbove, byRename;
        const char* told;
        std::string left;
    } cases[] = {
        {"torn in its first, the same record typed above, saved in place", 12, true, false, "строки 41 ",
         EarlierLines() + line + "next\r\n"},
        {"torn in its first, the same record typed above, saved by rename", 12, true, true, "строки 41–42 ",
         EarlierLines() + line + torn + "\r\nnext\r\n"},
        {"torn in its second, no edit", line.size() + 12, false, false, "строки 41 ",
         EarlierLines() + line + "next\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines());
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, line + line);
            },
            static_cast<rlim_t>(EarlierLines().size() + c.written));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const std::string written = (line + line).substr(0, c.written);
        ASSERT_EQ(Slurp(log), EarlierLines() + written);
        if (c.typedAbove) {
            const std::string edited = EarlierLines() + line + written;
            if (c.byRename)
                SavedByRename(log, edited);
            else
                WriteBytes(log, edited);
        }
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {c.told}));
        EXPECT_EQ(Slurp(log), c.left);
        EXPECT_TRUE(NextWriteTells(log, "again\r\n", {}));
    }
}

// A step of two records killed into the second; the editor ends the torn
// line and the user types a line at the end, saved by rename. The torn
// start at the end of the first is the one place of the step's second: the
// user's line after it is not told as another, whatever it starts with.
TEST(StepProof, ATornStartIsToldOnceWhateverTheUserTypedAfterIt)
{
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    for (const std::string typed : {"COM typed at the end\r\n", "frame 9 typed by the user\r\n"}) {
        SCOPED_TRACE(typed);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, EarlierLines());
        const int status = testing_support::RunKilledChild(
            [&] {
                platform::ResultsStep step;
                AppendNoted(log, first);
                AppendNoted(log, second);
            },
            static_cast<rlim_t>(EarlierLines().size() + first.size() + 40));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        SavedByRename(log, Slurp(log) + "\r\n" + typed);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {"строки 41 могут"}));
        EXPECT_EQ(Slurp(log), EarlierLines() + second.substr(0, 40) + "\r\n" + typed + "next\r\n");
    }
}

namespace {

// A step's two appends to log in a child killed at the second's write,
// tornAt of its bytes landed.
void TwoAppendsKilledInTheSecond(const std::string& log, const std::string& first, const std::string& second,
                                 std::size_t tornAt)
{
    const int status = testing_support::RunKilledChild([&] {
        ScopedIoHook hook([&, writes = 0](const platform::io::Event& event) mutable {
            if (event.call != platform::io::Call::Write || PathOfDescriptor(event.fd) != log || ++writes < 2)
                return platform::io::Verdict{};
            return platform::io::Verdict{platform::io::Verdict::Kind::Kill, 0, tornAt};
        });
        platform::ResultsStep step;
        AppendNoted(log, first);
        AppendNoted(log, second);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

} // namespace

// A step killed in its log (its first record whole, its second torn or
// never begun), the log then saved with a byte-order mark put at its start
// or, written with one, taken from it, and nothing else changed: the step's
// bytes stand shifted by the mark, and the look takes them back exactly,
// told to nobody, whether the editor saved in place or by rename, and
// whether they began at the file's start or after the user's lines.
TEST(StepProof, AMarkAddedOrTakenAtTheFilesStartShiftsTheStepsBytesAndTheyGo)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string first = StepRecordLine("frame", 1), second = StepRecordLine("frame", 2);
    struct Case {
        const char* what;
        std::string before;        // the log before the step
        std::size_t tornAt;        // of the second record
        bool markedBefore, inPlace; // the mark taken rather than put; the save
    };
    const Case cases[] = {
        {"an empty log, the second never begun, by rename", "", 0, false, false},
        {"an empty log, the second torn, by rename", "", 10, false, false},
        {"an empty log, the second torn, in place", "", 10, false, true},
        {"a short line before, the second torn, by rename", "COM\r\n", 10, false, false},
        {"earlier lines before, the second torn, by rename", EarlierLines(), 10, false, false},
        {"a marked log, the mark taken, the second torn, by rename", "", 10, true, false},
        {"a marked log with a line, the mark taken, in place", "COM\r\n", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string before = (c.markedBefore ? mark : "") + c.before;
        WriteBytes(log, before);
        ASSERT_NO_FATAL_FAILURE(TwoAppendsKilledInTheSecond(log, first, second, c.tornAt));
        ASSERT_EQ(Slurp(log), before + first + second.substr(0, c.tornAt));
        const std::string saved = c.markedBefore ? Slurp(log).substr(mark.size()) : mark + Slurp(log);
        if (c.inPlace)
            WriteBytes(log, saved);
        else
            SavedByRename(log, saved);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
        EXPECT_EQ(Slurp(log), (c.markedBefore ? "" : mark) + c.before + "next\r\n");
        EXPECT_EQ(Records(), std::vector<std::string>{});
    }
}

// A step killed in its second append of a log (torn, or never begun), the
// log then saved by an editor that converts its line ends ("\r\n" to "\n",
// or "\n" to "\r\n" where the step's bytes held the user's "\n" lines, as a
// night's log moved does), nothing else changed: the step's bytes stand
// converted at their places moved by the conversion, and the look takes
// them back exactly, told to nobody: the user's lines stay, converted, once.
TEST(StepProof, LineEndsAnEditorConvertedMoveTheStepsBytesAndTheyGo)
{
    const std::string first = StepRecordLine("frame", 1), record = StepRecordLine("frame", 2);
    const std::string usersLines = "COM first night\nCOM clouds at 2h\n";
    struct Case {
        const char* what;
        std::string before;      // the log before the step
        std::string first;       // the step's first append
        std::size_t tornAt;      // of the second (the record), 0: never begun
        bool inPlace;            // the save
    };
    const Case cases[] = {
        {"an empty log, records, the second torn, by rename", "", first, 10, false},
        {"an empty log, records, the second never begun, in place", "", first, 0, true},
        {"earlier lines before, records, the second torn, by rename", EarlierLines(), first, 10, false},
        {"the user's \\n lines before, records, the second torn, in place", usersLines, first, 7, true},
        {"the user's \\n lines moved, then a record torn, by rename", "", usersLines, 10, false},
        {"the user's \\n lines before and moved, never begun, by rename", usersLines, usersLines, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        WriteBytes(log, c.before);
        ASSERT_NO_FATAL_FAILURE(TwoAppendsKilledInTheSecond(log, c.first, record, c.tornAt));
        ASSERT_EQ(Slurp(log), c.before + c.first + record.substr(0, c.tornAt));
        const bool crlf = Slurp(log).find("\r\n") != std::string::npos;
        const std::string saved = OtherLineEnds(Slurp(log), crlf);
        if (c.inPlace)
            WriteBytes(log, saved);
        else
            SavedByRename(log, saved);
        EXPECT_TRUE(NextWriteTells(log, "next\r\n", {}));
        EXPECT_EQ(Slurp(log), OtherLineEnds(c.before, crlf) + "next\r\n");
        EXPECT_EQ(Records(), std::vector<std::string>{});
    }
}
