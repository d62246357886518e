// What a step's record may make the look do with files outside the data and
// results folders: its set-asides are honoured there only as a sample's log
// filed beside its sample or an earlier one taken into the results, and no
// file there is replaced.
#include "platform/steps/StepLook.h"
#include "platform/steps/StepRecord.h"

#include "LiveStepChild.h"
#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/steps/ResultsStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kId = "1-1-0";
const std::string kSetAside = "bytes set aside\r\n";

} // namespace

// A record whose step stands (its aside is there) names where the aside
// goes; the look moves it there, from outside or to outside the folders,
// only in the shapes a sample's filing makes, and never over a file that
// stands there, but one that holds the aside's own bytes (a copy across
// file systems that a kill cut before the aside went).
TEST(StepRecord, ASetAsideMovesAFileOutsideTheFoldersOnlyAsASampleLogAndReplacesNone)
{
    struct Case {
        const char* name;
        // Paths under the root: "results/...", "data/..." or "samples/...".
        std::string aside, target;
        std::optional<std::string> atTarget; // what stands at the target first
        bool moved;                           // the aside's bytes stand at the target, the aside gone
    };
    const Case cases[] = {
        {"a results file's aside to a sample's log outside", "results/orvela.log." + kId + ".sample",
         "samples/one.log", std::nullopt, true},
        {"a sample's earlier log from outside into the results", "samples/one.log." + kId + ".moving",
         "results/earlier/one.log", std::nullopt, true},
        {"to a sample's log outside that holds the aside's bytes already", "results/orvela.log." + kId + ".sample",
         "samples/one.log", kSetAside, true},
        {"to a sample's log outside where another file stands", "results/orvela.log." + kId + ".sample",
         "samples/one.log", "the user's own one.log\r\n", false},
        {"to a file outside that is no sample's log", "results/orvela.log." + kId + ".sample", "samples/notes.txt",
         std::nullopt, false},
        {"from outside under a name not the target's", "samples/notes.txt." + kId + ".moving",
         "results/earlier/one.log", std::nullopt, false},
        {"from outside to outside", "samples/one.log." + kId + ".moving", "samples/two.log", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        const std::string aside = (folders.Root() / c.aside).string();
        const std::string target = (folders.Root() / c.target).string();
        for (const std::string& path : {aside, target})
            fs::create_directories(fs::path(path).parent_path());
        WriteBytes(aside, kSetAside);
        if (c.atTarget)
            WriteBytes(target, *c.atTarget);
        fs::create_directories(platform::StepFolder());
        WriteBytes(platform::StepFolder() + kId + platform::steps::kRecordSuffix,
                   platform::steps::HeaderLine() + platform::steps::CommitLine(aside, target));
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter use(prompter);
            try {
                platform::RecoverCutSteps();
            } catch (const platform::UnscriptedPrompt&) {
                // What it tells is not this test's.
            }
        }
        EXPECT_EQ(fs::exists(aside), !c.moved);
        EXPECT_EQ(fs::exists(target) ? Slurp(target) : "(none)",
                  c.moved ? kSetAside : c.atTarget.value_or("(none)"));
    }
}

// A step of another instance killed in the write of a record line (the
// line's start stands, without its line end) while a mover holds the log;
// the mover leaves the step's bytes at the path and tells its record where
// they went. That line stands on a line of its own: the look reads it,
// takes the bytes back from where they went and tells nothing, since the
// torn line counts for nothing and nothing is doubtful.
TEST(StepRecord, AMoveToldAfterAHoldersTornLastLineIsReadAndTheRecordIsWhole)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string target = platform::DataFolder() + "sample.log";
    WriteBytes(log, "mine 1\r\n");
    testing_support::LiveStepChild live({{log, StepRecordLine("live", 1)}});
    ASSERT_TRUE(live.Ready());
    std::vector<std::string> records;
    for (const std::string& name : NamesOrNone(platform::StepFolder()))
        if (name.ends_with(platform::steps::kRecordSuffix))
            records.push_back(platform::StepFolder() + name);
    ASSERT_EQ(records.size(), 1u);
    {
        platform::ResultsStep step;
        {
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            ASSERT_TRUE(WIFSIGNALED(live.EndStep(testing_support::LiveStepChild::End::Kill)));
            std::ofstream(records.front(), std::ios::binary | std::ios::app) << "c " + log + ".1-1-0.sam";
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".sample", target,
                                   platform::StepRangesOf(held));
        }
        step.Finish();
    }
    EXPECT_EQ(Slurp(target), "mine 1\r\n");
    EXPECT_EQ(Slurp(log), StepRecordLine("live", 1));
    platform::ScriptedPrompter prompter;
    {
        platform::ScopedPrompter use(prompter);
        try {
            platform::AppendWholeNoted(log, "next\r\n");
        } catch (const platform::UnscriptedPrompt&) {
            // The message is the finding below.
        }
    }
    EXPECT_TRUE(prompter.Asked().empty()) << prompter.Asked().front().text;
    EXPECT_EQ(Slurp(log), "next\r\n");
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// Two steps cut at once, one of whose records has a line that does not
// read: the user is told to check the files of that step's appends, not
// those of the other.
TEST(StepRecord, ADamagedRecordNamesTheFilesOfItsOwnAppends)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string report = platform::ResultsFolder() + "MpcReport.txt";
    WriteBytes(log, "COM user\r\n");
    WriteBytes(report, "COM user\r\n");
    {
        // Both running until both are killed: one look finds both cut.
        testing_support::LiveStepChild first({{log, StepRecordLine("cut", 1)}});
        testing_support::LiveStepChild second({{report, StepRecordLine("cut", 2)}});
        ASSERT_TRUE(first.Ready() && second.Ready());
        ASSERT_TRUE(WIFSIGNALED(first.EndStep(testing_support::LiveStepChild::End::Kill)));
        ASSERT_TRUE(WIFSIGNALED(second.EndStep(testing_support::LiveStepChild::End::Kill)));
    }
    std::string damaged;
    for (const std::string& name : NamesOrNone(platform::StepFolder()))
        if (name.ends_with(platform::steps::kRecordSuffix) &&
            Slurp(platform::StepFolder() + name).find(report) != std::string::npos)
            damaged = platform::StepFolder() + name;
    ASSERT_FALSE(damaged.empty());
    std::ofstream(damaged, std::ios::binary | std::ios::app) << "a line no record holds\n";
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, damaged + " повреждена");
    {
        platform::ScopedPrompter use(prompter);
        platform::RecoverCutSteps();
    }
    ASSERT_TRUE(prompter.Done()) << prompter.Report();
    const std::string& told = prompter.Asked().front().text;
    EXPECT_NE(told.find("\r\n" + report), std::string::npos) << told;
    EXPECT_EQ(told.find(log), std::string::npos) << told;
    EXPECT_EQ(Slurp(log), "COM user\r\n");
    EXPECT_EQ(Slurp(report), "COM user\r\n");
}

// The paths a record may name to go at the step's end: its own notes in the
// step folder, and the file a save of a results file replaced, left under
// the save's temporary name when its removal was refused (the step went
// on). Any other path is a line that does not read: the look removes no
// file a record names outside those.
TEST(StepRecord, AGoesLineReadsOnlyForANoteOrASavesTemporaryInTheFolders)
{
    ScopedFolders folders;
    struct Case {
        const char* name;
        std::string path;
        bool reads;
    };
    const std::string results = platform::ResultsFolder();
    const Case cases[] = {
        {"a note in the step folder", platform::StepFolder() + "note.cut", true},
        {"a results file's save temporary", results + "orvela.log.tmpA1b2C3", true},
        {"a save temporary in the data folder", platform::DataFolder() + "profiles.txt.tmpzzzzzz", true},
        {"a results file itself", results + "orvela.log", false},
        {"a temporary of a short suffix", results + "orvela.log.tmpA1b2C", false},
        {"a suffix of other characters", results + "orvela.log.tmpA1b-C3", false},
        {"a save temporary outside the folders", (folders.Root() / "samples/one.log.tmpA1b2C3").string(), false},
        {"a save temporary reached through ..", results + "../outside.log.tmpA1b2C3", false},
        {"a file in a folder under the step folder", platform::StepFolder() + "sub/note.cut", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::steps::StepRecord record;
        ASSERT_TRUE(platform::steps::ReadRecord(
            platform::steps::HeaderLine() + platform::steps::GoesLine(c.path) + platform::steps::DoneLine(), kId,
            record));
        EXPECT_EQ(record.badLines, c.reads ? 0 : 1);
        EXPECT_EQ(record.goes, c.reads ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        EXPECT_TRUE(record.done);
    }
}

// A look's note that it is cutting an append (made or not after all) names
// it as its lines then stand: the last note says; a move of the append
// told after it (its bytes stood to be moved) leaves the copy no cut.
TEST(StepRecord, ACutNoteNamesTheAppendAsItStandsAndTheLastOneSays)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string bytes = StepRecordLine("step", 1);
    platform::AppendPlace place;
    place.file = {7, 70, 0};
    place.from = 100;
    place.to = 100 + static_cast<std::int64_t>(bytes.size());
    place.checksum = platform::AppendChecksum(bytes);
    const platform::FileIdentity cutOf{7, 71, 0}, movedTo{7, 72, 0};
    using platform::steps::CutLine;
    const std::string appended = platform::steps::HeaderLine() + platform::steps::AppendLines(log, place, 0, "", bytes);
    const std::string cut = CutLine(place.file, place.from, place.to, cutOf);
    const std::string undone = CutLine(place.file, place.from, place.to, cutOf, false);
    const std::string moved = platform::steps::MoveLine({place.file, movedTo, place.from, place.to, 5});
    const struct {
        const char* name;
        std::string lines;
        std::vector<bool> cut; // of each append read, in order
    } cases[] = {
        {"no note", "", {false}},
        {"a cut noted", cut, {true}},
        {"a cut not made after all", cut + undone, {false}},
        {"noted again", cut + undone + cut, {true}},
        {"a note of another append", CutLine(place.file, place.from + 1, place.to, cutOf), {false}},
        {"moved after the note", cut + moved, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::steps::StepRecord record;
        ASSERT_TRUE(platform::steps::ReadRecord(appended + c.lines, kId, record));
        EXPECT_EQ(record.badLines, 0);
        std::vector<bool> read;
        for (const platform::steps::RecordedAppend& append : record.appends) {
            read.push_back(append.cut);
            if (append.cut) {
                EXPECT_TRUE(platform::steps::SameFile(append.cutOf, cutOf));
            }
        }
        EXPECT_EQ(read, c.cut);
    }
}

// An append's lines say what stood before its place: the last bytes as its
// anchor, and all of them (up to kBeforeBytes) by their length and
// NoteChecksum on a line of their own. A record that does not say (an
// earlier version's) still reads, and so does one that says it by their
// AppendChecksum on a "p" line, as the records written first do; a "p" or
// "q" line that could not have been written for its append costs only
// itself.
TEST(StepRecord, AnAppendNotesTheBytesBeforeItsPlace)
{
    using platform::steps::BeforeSum;
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string bytes = "\r\nstep 1\r\n";
    const std::string before = std::string(40, 'e') + "\r\nlast line";
    platform::AppendPlace place;
    place.file = {7, 70, 0};
    place.from = 200;
    place.to = 200 + static_cast<std::int64_t>(bytes.size());
    place.checksum = platform::AppendChecksum(bytes);
    // The sums of before, as every record holds them.
    const std::string sum = "be24009fae6858dc", bytewise = platform::steps::Hex(platform::AppendChecksum(before));
    const std::string where = "a 7 70 200 210 ", anchor = std::string(21, 'e') + "%0D%0Alast%20line";
    const std::string noted = "q 51 " + sum + "\n", notedFirst = "p 51 " + bytewise + "\n";
    const std::string named = where + platform::steps::Hex(place.checksum) + " " + platform::steps::Escaped(log) + "\n";
    const std::string bytesLine = "b 2 " + anchor + " %0D%0Astep 1%0D%0A\n";
    const std::string largeNamed = where + "- " + platform::steps::Escaped(log) + "\n", head = "h 2 " + anchor + "\n";
    EXPECT_EQ(platform::steps::AppendLines(log, place, 2, before, bytes), named + noted + bytesLine);
    EXPECT_EQ(platform::steps::LargeAppendLines(log, place, 2, before), largeNamed + noted + head);

    const std::string header = platform::steps::HeaderLine();
    const std::string block = platform::steps::BlockLine(10, place.checksum);
    const struct {
        const char* name;
        std::string lines;
        bool says; // whether the append read notes the bytes before it
        int bad;
        BeforeSum by = BeforeSum::Words;
    } cases[] = {
        {"a small append", named + noted + bytesLine, true, 0},
        {"a large append, its block after", largeNamed + noted + head + block, true, 0},
        {"a small append noted as first written", named + notedFirst + bytesLine, true, 0, BeforeSum::Bytes},
        {"a large append noted as first written", largeNamed + notedFirst + head + block, true, 0, BeforeSum::Bytes},
        {"a record that does not say", named + bytesLine, false, 0},
        {"more than stood before its place", named + "q 201 " + sum + "\n" + bytesLine, false, 1},
        {"a negative length", named + "q -1 " + sum + "\n" + bytesLine, false, 1},
        {"more than stood before its place, first written", named + "p 201 " + bytewise + "\n" + bytesLine, false, 1},
        {"a checksum that is no number", named + "q 51 " + sum + "z\n" + bytesLine, false, 1},
        {"said twice", named + noted + noted + bytesLine, true, 1},
        {"said twice, by both sums", named + notedFirst + noted + bytesLine, true, 1, BeforeSum::Bytes},
        {"after its bytes", named + bytesLine + noted, false, 1},
        {"after a block", largeNamed + head + block + noted, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::steps::StepRecord record;
        ASSERT_TRUE(platform::steps::ReadRecord(header + c.lines, kId, record));
        EXPECT_EQ(record.badLines, c.bad);
        ASSERT_EQ(record.appends.size(), 1u);
        const platform::steps::RecordedAppend& append = record.appends.front();
        EXPECT_EQ(append.anchor, before.substr(before.size() - 32));
        EXPECT_EQ(append.hasBefore, c.says);
        if (c.says) {
            EXPECT_EQ(append.beforeLength, 51);
            EXPECT_EQ(append.beforeSum, c.by);
            EXPECT_EQ(platform::steps::Hex(append.beforeChecksum), c.by == BeforeSum::Words ? sum : bytewise);
            EXPECT_EQ(append.beforeChecksum, platform::steps::BeforeChecksum(c.by, before));
        }
    }
}

// Each kind of line reads in the versions of record that hold it and costs
// only itself in the others; a line that describes an append ("p", "q",
// "b", "h", "l") reads only right after the lines of the append it
// describes.
TEST(StepRecord, EachKindOfLineReadsOnlyInTheVersionsAndPlacesThatHoldIt)
{
    ScopedFolders folders;
    using namespace platform::steps;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string bytes = StepRecordLine("step", 1);
    platform::AppendPlace small;
    small.file = {7, 70, 0};
    small.from = 100;
    small.to = 100 + static_cast<std::int64_t>(bytes.size());
    small.checksum = platform::AppendChecksum(bytes);
    platform::AppendPlace large = small;
    large.to = large.from + 2 * kLargeAppendBytes;
    // The lines of an append as this version writes them ("a", "q", "b"),
    // and without the "q" line, as the versions before wrote them.
    const std::string append = AppendLines(log, small, 0, "", bytes);
    const std::string appendLine = append.substr(0, append.find('\n') + 1);
    const std::string beforeLine =
        append.substr(appendLine.size(), append.find('\n', appendLine.size()) + 1 - appendLine.size());
    const std::string bytesLine = append.substr(appendLine.size() + beforeLine.size());
    const std::string plain = appendLine + bytesLine;
    const std::string largeWithBefore = LargeAppendLines(log, large, 0, "");
    const std::string largeLines = largeWithBefore.substr(0, largeWithBefore.find("\nq ") + 1) +
                                   largeWithBefore.substr(largeWithBefore.find("\nh ") + 1);
    const std::string block = BlockLine(kLargeAppendBytes, 5);
    const std::string kept = log + "." + kId + ".kept";
    const std::string aside = log + "." + kId + ".moved";
    // An undone set-aside's line names its aside and the path it came from.
    EXPECT_EQ(UndoneLine(platform::ResultsFolder() + "a log." + kId + ".moved", platform::ResultsFolder() + "a log"),
              "n " + platform::ResultsFolder() + "a%20log." + kId + ".moved " + platform::ResultsFolder() + "a%20log\n");
    const struct {
        const char* name;
        std::string lines;
        int bad[3]; // the lines that do not read in a record of version 1, 2, 3
    } cases[] = {
        {"a small append and its bytes", plain, {0, 0, 0}},
        {"a small append, what stood before it and its bytes", append, {2, 2, 0}},
        {"a large append, what stood before it, its head and a block", largeWithBefore + block, {4, 4, 0}},
        {"what stood before with no append before", beforeLine + bytesLine, {2, 2, 2}},
        {"a small append, what stood before it as first written, and its bytes",
         appendLine + "p 0 " + Hex(platform::AppendChecksum("")) + "\n" + bytesLine, {2, 2, 0}},
        {"a large append, its head and blocks", largeLines + block + block, {4, 4, 0}},
        {"a block after a small append's bytes", plain + block, {1, 1, 1}},
        {"bytes after a large append's head", largeLines + bytesLine, {3, 3, 1}},
        {"bytes with no append before", bytesLine, {1, 1, 1}},
        {"bytes after another line than the append's", appendLine + DoneLine() + bytesLine, {1, 1, 1}},
        {"a move", MoveLine({small.file, {7, 71, 0}, small.from, small.to, 5}), {0, 0, 0}},
        {"a taken-back append", TakenBackLine(small.file, small.from, small.to), {0, 0, 0}},
        {"a cut note", CutLine(small.file, small.from, small.to, {7, 71, 0}), {1, 1, 0}},
        {"a commit", CommitLine(aside, ""), {0, 0, 0}},
        {"a commit undone", CommitLine(aside, "") + UndoneLine(aside, log), {1, 1, 0}},
        {"a set-aside undone that no commit named", UndoneLine(aside, log), {1, 1, 1}},
        {"a set-aside undone to a file it was not set aside from",
         CommitLine(aside, "") + UndoneLine(aside, platform::DataFolder() + "orvela.log"), {1, 1, 1}},
        {"a keep", KeepLine({kept, log, {7, 70, 30}}), {0, 0, 0}},
        {"a keep that does not say the length", "k " + kept + " " + log + " 7 70\n", {0, 1, 1}},
        {"a goes line", GoesLine(platform::StepFolder() + "note.cut"), {1, 1, 0}},
        {"done", DoneLine(), {0, 0, 0}},
        {"told of a file", "t " + log + "\n", {0, 0, 0}},
        {"told of a file, what said", ToldLine(Told::Doubtful, log), {1, 1, 0}},
        {"told bytes", ToldBytesLine({log, {7, 70, 0}, 0, 10, 9}), {1, 1, 0}},
        {"the appends written anew", "r\n", {0, 1, 1}},
        {"a large append's copy", "s 1 2 3 4 5 6\n", {0, 1, 1}},
        {"a count of cut steps", "what 3\nfile 1\nattempt 2\n", {0, 0, 3}},
        {"a line of no kind", "z 1\n", {1, 1, 1}},
        {"an empty line", "\n", {1, 1, 1}},
        {"done with a field", "d 1\n", {1, 1, 1}},
    };
    const char* const headers[] = {kEarlierRecordHeader1, kEarlierRecordHeader2, kRecordHeader};
    for (const auto& c : cases)
        for (int version = 0; version < 3; ++version) {
            SCOPED_TRACE(std::string(c.name) + " in " + headers[version]);
            StepRecord record;
            ASSERT_TRUE(ReadRecord(std::string(headers[version]) + "\n" + c.lines, kId, record));
            EXPECT_EQ(record.badLines, c.bad[version]);
        }
}

// The checksum of the bytes before an append is the same on every machine
// (the records of one are read on another), and tells apart bytes that an
// editor changed: any byte of a kilobyte of a log, a word moved, bytes cut
// from either end or zeros added.
TEST(StepRecord, TheNoteOfTheBytesBeforeAnAppendHoldsItsSumAndTellsChangedBytes)
{
    using platform::steps::Hex;
    using platform::steps::NoteChecksum;
    const struct {
        std::string bytes;
        const char* sum;
    } golden[] = {
        {"", "bd2ac4318f21ebd8"},
        {"a", "85243a32aed5fa91"},
        {"0123456", "0be162f533520d3d"},
        {"01234567", "f5030799272d2b0c"},
        {std::string(31, 'e') + "\r\n", "70bc5902c5b106ff"},
        {std::string(33, 'e') + "\r\n", "abc6ec1e162faa53"},
        {EarlierLines().substr(0, 1024), "e3b21d6f59067b65"},
    };
    for (const auto& g : golden)
        EXPECT_EQ(Hex(NoteChecksum(g.bytes)), g.sum) << g.bytes.size() << " bytes";
    EXPECT_EQ(Hex(0), "0000000000000000");
    EXPECT_EQ(Hex(0xfedcba9876543210ull), "fedcba9876543210");

    const std::string log = EarlierLines().substr(0, 1024);
    std::vector<std::string> changed;
    for (std::size_t at = 0; at < log.size(); ++at)
        for (const unsigned char flip : {0x01, 0x80, 0x20}) {
            std::string bytes = log;
            bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ flip);
            changed.push_back(std::move(bytes));
        }
    for (std::size_t at = 0; at + 16 <= log.size(); at += 8) {
        std::string bytes = log;
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (bytes != log)
            changed.push_back(std::move(bytes));
    }
    for (std::size_t cut = 1; cut <= 9; ++cut) {
        changed.push_back(log.substr(cut));
        changed.push_back(log.substr(0, log.size() - cut));
        changed.push_back(log + std::string(cut, '\0'));
    }
    std::vector<std::uint64_t> sums{NoteChecksum(log)};
    for (const std::string& bytes : changed)
        sums.push_back(NoteChecksum(bytes));
    std::sort(sums.begin(), sums.end());
    EXPECT_EQ(std::adjacent_find(sums.begin(), sums.end()), sums.end()) << "two of " << sums.size() << " share a sum";
}

namespace {

// A small append of one line to the results log at byte 120 of the file
// (7, 70), and its record lines.
struct AppendFixture {
    std::string log = platform::ResultsFolder() + "orvela.log";
    std::string bytes = StepRecordLine("step", 1);
    platform::AppendPlace place;
    AppendFixture()
    {
        place.file = {7, 70, 0};
        place.from = 120;
        place.to = 120 + static_cast<std::int64_t>(bytes.size());
        place.checksum = platform::AppendChecksum(bytes);
    }
    std::string Lines() const { return platform::steps::AppendLines(log, place, 0, "", bytes); }
};

} // namespace

// What a record is follows from its lines: each kind of line that changes
// it leaves it in its state, and the state is whole.
TEST(StepRecord, TheLinesReadLeaveTheRecordInItsState)
{
    ScopedFolders folders;
    using namespace platform::steps;
    const AppendFixture one;
    const std::string append = one.Lines();
    const std::string aside = one.log + "." + kId + ".moved";
    const std::string told = ToldBytesLine({one.log, one.place.file, 0, 10, 9});
    const platform::FileIdentity other{7, 71, 0};
    const struct {
        const char* name;
        std::string lines;
        RecordState state;
    } cases[] = {
        {"its header alone", "", RecordState::Begun},
        {"told of a file, nothing held", ToldLine(Told::Blocked, one.log), RecordState::Begun},
        {"an append", append, RecordState::Appending},
        {"an append moved to another file", append + MoveLine({one.place.file, other, 120, one.place.to, 0}),
         RecordState::Appending},
        {"an append written whole into a new file", WrittenWholeLine(other, one.place) + append,
         RecordState::WrittenWhole},
        {"written whole at another place", WrittenWholeLine(other, {one.place.file, 121, 0, 0}) + append,
         RecordState::Appending},
        {"an append and a commit", append + CommitLine(aside, ""), RecordState::SetAside},
        {"an append and a commit undone", append + CommitLine(aside, "") + UndoneLine(aside, one.log),
         RecordState::WrittenWhole},
        {"an append and a keep", append + KeepLine({one.log + "." + kId + ".kept", one.log, {7, 70, 120}}),
         RecordState::SetAside},
        {"a cut noted", append + CutLine(one.place.file, 120, one.place.to, other), RecordState::CutNoted},
        {"a cut not made after all",
         append + CutLine(one.place.file, 120, one.place.to, other) +
             CutLine(one.place.file, 120, one.place.to, other, false),
         RecordState::Appending},
        {"set aside after a cut noted", append + CutLine(one.place.file, 120, one.place.to, other) + CommitLine(aside, ""),
         RecordState::SetAside},
        {"done", append + CommitLine(aside, "") + DoneLine(), RecordState::Done},
        {"the append taken back", append + TakenBackLine(one.place.file, 120, one.place.to), RecordState::Begun},
        {"kept for told lines", append + told, RecordState::ToldOnly},
        {"kept for told lines, its set-aside named", append + CommitLine(aside, "") + told, RecordState::ToldOnly},
        {"kept for told lines, and done", append + told + DoneLine(), RecordState::ToldOnly},
        {"told lines, then an append", told + append, RecordState::Appending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRecord record;
        ASSERT_TRUE(ReadRecord(HeaderLine() + c.lines, kId, record));
        EXPECT_EQ(record.badLines, 0);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(BrokenInvariant(record), "");
        // Lines written to the record later and read into it in memory
        // leave it as a read of the whole record does (an append's lines
        // come in one write).
        for (std::size_t split = 0; split <= c.lines.size(); split = c.lines.find('\n', split) + 1) {
            if (c.lines[split] == 'p' || c.lines[split] == 'q' || c.lines[split] == 'b')
                continue;
            StepRecord more;
            ASSERT_TRUE(ReadRecord(HeaderLine() + c.lines.substr(0, split), kId, more));
            ReadMoreLines(c.lines.substr(split), kId, more);
            EXPECT_EQ(more.state, c.state) << "more lines from byte " << split;
            EXPECT_EQ(more.appends.size(), record.appends.size()) << "more lines from byte " << split;
            if (split == c.lines.size())
                break;
        }
    }
}

// The line an append written whole into a new file is named by, and the
// one the versions of the program before wrote for it (a move of no bytes
// of the file replaced): a record of either reads to the same state, the
// append no kill could have torn, written whole in place of the same file.
TEST(StepRecord, AnAppendWrittenWholeReadsTheSameFromItsOwnLineAndFromTheMoveBefore)
{
    ScopedFolders folders;
    using namespace platform::steps;
    const AppendFixture one;
    const platform::FileIdentity replaced{7, 69, 120};
    EXPECT_EQ(WrittenWholeLine(replaced, one.place), "w 7 70 120 7 69\n");
    const struct {
        const char* name;
        std::string record;
    } records[] = {
        {"its own line", "orvela step 3\nw 7 70 120 7 69\n" + one.Lines()},
        {"a move of no bytes", "orvela step 3\nm 7 69 120 120 7 70 120\n" + one.Lines()},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        StepRecord record;
        ASSERT_TRUE(ReadRecord(r.record, kId, record));
        EXPECT_EQ(record.badLines, 0);
        EXPECT_EQ(record.state, RecordState::WrittenWhole);
        ASSERT_EQ(record.writtenWhole.size(), 1u);
        EXPECT_TRUE(SameFile(record.writtenWhole.front().first, one.place.file));
        EXPECT_EQ(record.writtenWhole.front().second, 120);
        ASSERT_EQ(record.appends.size(), 1u);
        EXPECT_FALSE(record.appends.front().last);
        EXPECT_EQ(record.appends.front().bytes, one.bytes);
        // The file it was to replace, where the proof finds nothing of it.
        EXPECT_TRUE(record.appends.front().writtenWhole);
        EXPECT_TRUE(SameFile(record.appends.front().replaces, replaced));
    }
    // A move of no bytes moves no bytes of the step's: the movers find none.
    EXPECT_TRUE(MovesIn(WrittenWholeLine(replaced, one.place)).empty());
}

// The checker of a record's state finds a record made inconsistent by hand,
// whatever the reader left it as, and says what is broken.
TEST(StepRecord, TheCheckerOfARecordsStateFindsOneMadeInconsistent)
{
    ScopedFolders folders;
    using namespace platform::steps;
    const AppendFixture one;
    AppendFixture two;
    two.place.from = one.place.to;
    two.place.to = two.place.from + static_cast<std::int64_t>(two.bytes.size());
    const std::string appended = HeaderLine() + one.Lines() + two.Lines();
    const struct {
        const char* name;
        void (*make)(StepRecord&);
        const char* said; // part of what the checker says
    } cases[] = {
        {"as read", [](StepRecord&) {}, ""},
        {"done, its state not changed", [](StepRecord& r) { r.done = true; }, "appending whose lines say done"},
        {"a state its lines do not give", [](StepRecord& r) { r.state = RecordState::Begun; },
         "begun whose lines say appending"},
        {"kept for told lines while it names appends", [](StepRecord& r) { r.state = RecordState::ToldOnly; },
         "kept for told lines whose lines say appending"},
        {"set aside with no set-aside named", [](StepRecord& r) { r.state = RecordState::SetAside; },
         "set aside whose lines say appending"},
        {"an append not the last named torn", [](StepRecord& r) { r.appends.front().last = true; },
         "is torn but not the last named"},
        {"an append of a file no line named", [](StepRecord& r) { r.appendedTo.clear(); },
         "names a file that no append line did"},
        {"bytes not of the append's length", [](StepRecord& r) { r.appends.back().bytes += "x"; },
         "keeps bytes not of its length"},
        {"blocks beyond a large append", [](StepRecord& r) { r.appends.back().blocks.push_back({1, 0}); },
         "has blocks beyond it"},
        {"no version", [](StepRecord& r) { r.version = 0; }, "of version 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRecord record;
        ASSERT_TRUE(ReadRecord(appended, kId, record));
        ASSERT_EQ(record.state, RecordState::Appending);
        c.make(record);
        const std::string broken = BrokenInvariant(record);
        if (*c.said == '\0') {
            EXPECT_EQ(broken, "");
        } else {
            EXPECT_NE(broken.find(c.said), std::string::npos) << broken;
        }
    }
    // Bytes told of no range, in a record kept for them.
    StepRecord told;
    ASSERT_TRUE(ReadRecord(HeaderLine() + ToldBytesLine({one.log, one.place.file, 0, 10, 9}), kId, told));
    ASSERT_EQ(BrokenInvariant(told), "");
    told.toldBytes.front().to = 0;
    EXPECT_NE(BrokenInvariant(told).find("bytes told of no range"), std::string::npos);
}
