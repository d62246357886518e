// The rules that prove which bytes of a file are a step's, each on its own:
// a file as an editor or a kill left it, the append as its record names it,
// and what the rule finds there.
#include "platform/steps/StepProof.h"

#include "TempFolder.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::File;
using platform::FileIdentity;
using platform::steps::Finding;
using platform::steps::RecordedAppend;
namespace rules = platform::steps::rules;

// Records and user lines as the results files hold them: every record of
// a step ends in the same bytes, as records with equal trailing columns do.
std::string Record(int n)
{
    return "  1  0 one.vhd " + std::to_string(n) + " " + std::string(40, 'm') + "\r\n";
}
std::string UserLine(int n)
{
    return "  0  0 user line " + std::to_string(n) + " " + std::string(36, 'u') + "\r\n";
}
const std::string kTyped = "  1  0 typed by the user, 901.5\r\n";
// A line that ends otherwise than the user's lines before the step's bytes.
const std::string kChanged = "COM a line the user changed\r\n";
// What stood before the step's bytes.
const std::string kBefore = UserLine(1) + UserLine(2) + UserLine(3);
const std::int64_t kPlace = static_cast<std::int64_t>(kBefore.size());

// A results file as it stands now, open to read, with its identity.
class FileNow {
public:
    explicit FileNow(const std::string& bytes) : m_path(m_folder.Write("orvela.log", bytes))
    {
        m_file.Open(m_path, File::Mode::Read);
        platform::IdentifyOpenFile(m_file, m_now);
    }
    File& Open() { return m_file; }
    const FileIdentity& Now() const { return m_now; }
    const std::string& Path() const { return m_path; }
    // The identity of another file that stood at the path before an
    // editor's save by rename.
    FileIdentity Replaced() const
    {
        FileIdentity other = m_now;
        ++other.inode;
        return other;
    }

private:
    testing_support::TempFolder m_folder{"rules"};
    std::string m_path;
    File m_file;
    FileIdentity m_now;
};

// The append of bytes a step made at the end of before, as its record
// names it: in the file made (the file now, unless an editor's save by
// rename replaced it).
RecordedAppend Made(const FileNow& file, const std::string& before, const std::string& bytes, bool last = true,
                    bool replaced = false, bool large = false)
{
    RecordedAppend append;
    append.path = file.Path();
    append.file = replaced ? file.Replaced() : file.Now();
    append.from = static_cast<std::int64_t>(before.size());
    append.to = append.from + static_cast<std::int64_t>(bytes.size());
    append.startLength = bytes.starts_with("\r\n") ? 2 : bytes.starts_with("\n") ? 1 : 0;
    append.hasAnchor = true;
    append.anchor = before.substr(before.size() - std::min<std::size_t>(before.size(), 32));
    append.last = last;
    if (large) {
        append.large = true;
        append.blocks.push_back({append.to - append.from, platform::AppendChecksum(bytes)});
    } else {
        append.hasBytes = true;
        append.bytes = bytes;
        append.hasChecksum = true;
        append.checksum = platform::AppendChecksum(bytes);
    }
    return append;
}

std::string Shown(const Finding& finding)
{
    const char* kinds[] = {"none", "proven", "doubtful"};
    std::string shown = kinds[static_cast<int>(finding.kind)];
    if (finding.kind != Finding::Kind::None)
        shown += " [" + std::to_string(finding.from) + ", " + std::to_string(finding.to) + ")";
    if (finding.doubtfulBefore > 0)
        shown += ", doubtful from " + std::to_string(finding.from - finding.doubtfulBefore);
    return shown;
}

Finding None()
{
    return {};
}
Finding Proven(std::int64_t from, std::int64_t to, std::int64_t doubtfulBefore = 0)
{
    return {Finding::Kind::Proven, from, to, doubtfulBefore};
}
Finding Doubtful(std::int64_t from, std::int64_t to)
{
    return {Finding::Kind::Doubtful, from, to};
}

std::int64_t Size(const std::string& bytes)
{
    return static_cast<std::int64_t>(bytes.size());
}

} // namespace

// How much of a step's append stands at its place before text not its own.
TEST(StepProofRules, AStartAtItsPlaceIsMeasuredPastItsLineStart)
{
    const std::string record = Record(1);
    const std::string open = kBefore + "COM open";
    const struct {
        const char* what;
        std::string before, bytes, now;
        std::int64_t expected;
    } cases[] = {
        {"whole", kBefore, record, kBefore + record, Size(record)},
        {"torn, then a line typed after it", kBefore, record, kBefore + record.substr(0, 15) + "\r\n" + kTyped, 15},
        {"a line typed at its place that starts as records do", kBefore, record, kBefore + kTyped, 7},
        {"a user's line unlike it at its place", kBefore, record, kBefore + "COM x\r\n", 0},
        {"its line start alone, then the user's line", open, "\r\n" + record, open + "\r\nCOM x\r\n", 0},
        {"its line start and more", open, "\r\n" + record, open + "\r\n  1  0 one", 12},
        {"the file ends before its place", kBefore, record, kBefore.substr(0, kBefore.size() - 10), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(rules::StartAtPlace(file.Open(), file.Now(), Made(file, c.before, c.bytes)), c.expected);
    }
}

// Whether a start of an append at a place says nothing of the step: no
// more than the columns of numbers every line begins with, and the line
// goes on with other text to a line end.
TEST(StepProofRules, OnlyTheColumnsEveryLineBeginsWithSayNothingOfTheStep)
{
    const std::string record = Record(1);
    const std::string open = kBefore + "COM open";
    const struct {
        const char* what;
        std::string before, bytes, now;
        std::int64_t same;
        bool expected;
    } cases[] = {
        {"the columns, then the user's text", kBefore, record, kBefore + kTyped, 7, true},
        {"fewer than the columns", kBefore, record, kBefore + "  2  0 another record\r\n", 2, true},
        {"its line start and the columns", open, "\r\n" + record, open + "\r\n" + kTyped, 9, true},
        {"the columns alone on their line", kBefore, record, kBefore + "  1  0 \r\n", 7, false},
        {"the columns, then text to the file's end", kBefore, record, kBefore + "  1  0 typed", 7, false},
        {"more than the columns", kBefore, record, kBefore + "  1  0 one typed\r\n", 10, false},
        {"a record that begins with a word", kBefore, "frame 1 mm\r\n", kBefore + "frame 9\r\n", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(rules::OnlyTheStartEveryLineShares(file.Open(), file.Now(), Size(c.before), c.bytes, c.same),
                  c.expected);
    }
}

// A torn start of the last append at its place that a line end ends: the
// lines after it are not the step's, unless one of them ends as its bytes
// end (its rest, with the user's bytes inside).
TEST(StepProofRules, ATornStartsLineEndsItsDoubtWhereNoRestFollows)
{
    const std::string record = Record(1);
    const std::string torn = record.substr(0, 20);
    const std::string rest = record.substr(20);
    const struct {
        const char* what;
        std::string now;
        bool last;
        std::int64_t expected;
    } cases[] = {
        {"a line typed after it", kBefore + torn + "\r\n" + kTyped, true, kPlace + Size(torn) + 2},
        {"not the step's last append", kBefore + torn + "\r\n" + kTyped, false, -1},
        {"its rest after a line typed inside it", kBefore + torn + "\r\n" + kTyped + rest, true, -1},
        {"text of the user's on its line", kBefore + torn + " typed\r\n" + kTyped, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(rules::EndOfATornStartsLine(file.Open(), file.Now(), Made(file, kBefore, record, c.last), Size(torn),
                                              Size(c.now)),
                  c.expected);
    }
    // Two records in one write that stopped at the first one's line end (a
    // full disc, a tear there): the user's line after it is not the step's,
    // at its place or where a line typed above it moved it.
    const std::string records = Record(1) + Record(2);
    const std::string typedAfter = "  1  0 typed after it by the user, 902.5\r\n";
    // The write stopped inside its second record, an editor ended that
    // line; the user typed lines around that start: it is told alone.
    const std::string tornSecond = Record(2).substr(0, 3) + "\r\n";
    const std::string aroundIt = Record(1) + kTyped + tornSecond + typedAfter;
    // The write torn a byte short, the editor's line end after its lone
    // "\r", the user's line after it, another run's records after that.
    const std::string shortOfItsEnd = records.substr(0, records.size() - 1) + "\r\n";
    const struct {
        const char* what;
        std::string above, now;
        std::int64_t expected;
        // The torn start told apart from the rest, where given: {from, to}.
        std::pair<std::int64_t, std::int64_t> torn;
    } stopped[] = {
        {"a line typed after it", "", Record(1) + typedAfter, Size(Record(1)), {}},
        {"a line typed above it and one after it", kTyped, Record(1) + typedAfter, Size(Record(1)), {}},
        {"its second record after a line typed between", "", Record(1) + typedAfter + Record(2), -1, {}},
        {"a line typed between it and a torn start of its second record", "", aroundIt, Size(Record(1)),
         {Size(Record(1) + kTyped), Size(Record(1) + kTyped + tornSecond)}},
        {"that torn start, the user's line after it typed on", "",
         Record(1) + kTyped + tornSecond + "  1  0 one.vhd typed on\r\n", -1, {}},
        {"two torn starts between the user's lines", "", aroundIt + tornSecond + kTyped, -1, {}},
        {"a torn line an editor ended, the records again after the user's line", kTyped,
         shortOfItsEnd + typedAfter + records, Size(shortOfItsEnd), {}},
    };
    for (const auto& c : stopped) {
        SCOPED_TRACE(c.what);
        const std::string now = c.above + kBefore + c.now;
        const std::int64_t at = Size(c.above + kBefore);
        const bool apart = c.torn.second > c.torn.first;
        FileNow file(now);
        const RecordedAppend append = Made(file, kBefore, records);
        if (c.above.empty()) {
            // Told in one range, the torn start takes the user's lines
            // before it along.
            EXPECT_EQ(rules::EndOfATornStartsLine(file.Open(), file.Now(), append, Size(Record(1)), Size(now)),
                      c.expected < 0 || apart ? -1 : at + c.expected);
            std::pair<std::int64_t, std::int64_t> torn{0, 0};
            EXPECT_EQ(rules::EndOfATornStartsLine(file.Open(), file.Now(), append, Size(Record(1)), Size(now), &torn),
                      c.expected < 0 ? -1 : at + c.expected);
            const std::pair<std::int64_t, std::int64_t> told =
                apart ? std::pair(at + c.torn.first, at + c.torn.second) : std::pair<std::int64_t, std::int64_t>();
            EXPECT_EQ(torn, told);
        }
        EXPECT_EQ(Shown(rules::StartBehindItsAnchor(file.Open(), file.Now(), 0, append,
                                                        std::max<std::int64_t>(Size(now) - append.to, 0))),
                  Shown(Doubtful(at, c.expected < 0 || apart ? Size(now) : at + c.expected)));
    }
}

// The lone "\r" of a torn line start that an editor ended with a line end of
// its own: the step's, only as the last append, at its place, behind the
// bytes that stood before it.
TEST(StepProofRules, ATornLineStartAnEditorEndedIsTheStepsAtItsPlaceOnly)
{
    const std::string open = kBefore + "COM typed without its line end";
    const std::string changed = open.substr(0, open.size() - 8) + "its end?";
    const std::string bytes = "\r\n" + Record(1);
    const struct {
        const char* what;
        std::string now;
        bool last;
        bool expected;
    } cases[] = {
        {"ended by the editor", open + "\r\r\n" + kTyped, true, true},
        {"not the step's last append", open + "\r\r\n" + kTyped, false, false},
        {"the editor took the lone \"\\r\" for its line end", open + "\r\n" + kTyped, true, false},
        {"the bytes before it changed", changed + "\r\r\n" + kTyped, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(rules::TornLineStartEnded(file.Open(), file.Now(), Made(file, open, bytes, c.last)), c.expected);
    }
}

// The last append of a step whose holder is gone, at its place.
TEST(StepProofRules, ATornLastAppendIsProvenAtItsPlaceOnlyToTheFilesEnd)
{
    const std::string record = Record(1);
    // Records of another step before, as long as the step's own lines: an
    // editor's line deleted in place before the write moves the step's
    // start back to end the file at its place.
    const std::string earlier = "  1  0 two.vhd 1 " + std::string(40, 'm') + "\r\n",
                      last = "  1  0 two.vhd 2 " + std::string(40, 'm') + "\r\n";
    const std::string first = Record(1), second = Record(2);
    const std::string before = kBefore + earlier + last;
    const struct {
        const char* what;
        std::string before, bytes, now;
        Finding expected;
    } cases[] = {
        {"none of it written", kBefore, record, kBefore, Proven(kPlace, kPlace)},
        {"torn", kBefore, record, kBefore + record.substr(0, 20), Proven(kPlace, kPlace + 20)},
        {"whole", kBefore, record, kBefore + record, Proven(kPlace, kPlace + Size(record))},
        {"torn, then a line typed after it", kBefore, record, kBefore + record.substr(0, 20) + "\r\n" + kTyped,
         None()},
        {"torn, the line before it changed", kBefore, record,
         kBefore.substr(0, kBefore.size() - 10) + "changed!\r\n" + record.substr(0, 20), None()},
        {"the file shorter than its place", kBefore, record, kBefore.substr(0, 40), None()},
        {"its first line ending the file where a line deleted before the write moved it", before, first + second,
         kBefore + last + first, Doubtful(kPlace + Size(last), Size(before))},
        {"two equal records torn in the second: the first may be the user's", kBefore, first + first,
         kBefore + first + first.substr(0, 12), Proven(kPlace + Size(first), kPlace + Size(first) + 12, Size(first))},
        {"two records torn in the second past what they share", kBefore, first + second,
         kBefore + first + second.substr(0, 20), Proven(kPlace, kPlace + Size(first) + 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(Shown(rules::TornAtItsPlace(file.Open(), file.Now(), Made(file, c.before, c.bytes), {})),
                  Shown(c.expected));
    }
    // A large append (a log moved) of equal lines, torn in the block being
    // written: proven by its blocks, its lines no user's.
    FileNow file(kBefore + first + first.substr(0, 12));
    const RecordedAppend large = Made(file, kBefore, first + first, true, false, true);
    EXPECT_EQ(Shown(rules::TornAtItsPlace(file.Open(), file.Now(), large, first + first)),
              Shown(Proven(kPlace, kPlace + Size(first) + 12)));
}

// The last append of a step whose record is still held (its holder died in
// the write, the system not yet done with its record).
TEST(StepProofRules, ALiveStepsTornStartIsProvenWhereItEndsTheFile)
{
    const std::string open = kBefore + "COM open";
    const std::string bytes = "\r\n" + Record(1);
    const std::int64_t place = Size(open);
    const struct {
        const char* what;
        std::string now;
        Finding expected;
    } cases[] = {
        {"torn, ending the file", open + bytes.substr(0, 12), Proven(place, place + 12)},
        {"its line start alone", open + "\r\n", None()},
        {"a start of it that another writer's line follows", open + bytes.substr(0, 12) + "\r\n" + Record(7),
         Doubtful(place, place + 12)},
        {"a start of it with other bytes on its line", open + bytes.substr(0, 12) + "xyz\r\n", None()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(Shown(rules::LiveTornAtItsPlace(file.Open(), file.Now(), Made(file, open, bytes), {})),
                  Shown(c.expected));
    }
}

// A later append of a step at the end of its earlier one, found where that
// one now stands (a line typed at the top moved both).
TEST(StepProofRules, ALaterAppendStandsAtTheEndOfTheOneBefore)
{
    const std::string first = Record(1), second = Record(2);
    const std::string top = "COM typed at the top\r\n";
    const std::int64_t end = Size(top) + kPlace + Size(first);
    const struct {
        const char* what;
        std::string after;
        bool torn, madeRightAfter;
        Finding expected;
    } cases[] = {
        {"whole", second, false, true, Proven(end, end + Size(second))},
        {"torn, ending the file", second.substr(0, 30), true, true, Proven(end, end + 30)},
        {"a start of it, not the step's last", second.substr(0, 30), false, true, None()},
        {"torn, a line typed after it", second.substr(0, 30) + "\r\n" + kTyped, true, true, Doubtful(end, end + 30)},
        {"torn after a whole line of an append of equal ones", first + first.substr(0, 9), true, true,
         Proven(end + Size(first), end + Size(first) + 9, Size(first))},
        {"made elsewhere than the end of the one before", second, false, false, None()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(top + kBefore + first + c.after);
        const RecordedAppend previous = Made(file, kBefore, first, false);
        const bool equal = c.after.starts_with(first);
        RecordedAppend append = Made(file, kBefore + first, equal ? first + first : second);
        if (!c.madeRightAfter) {
            append.from += 1;
            append.to += 1;
        }
        EXPECT_EQ(Shown(rules::AtTheEndOfTheOneBefore(file.Open(), file.Now(), previous, end, append, c.torn, {})),
                  Shown(c.expected));
    }
}

// Copies of an append's bytes where an editor's save moved them.
TEST(StepProofRules, AMovedAppendIsProvenOnlyByTheOneCopyThatMayBeIt)
{
    const std::string record = Record(1);
    const std::string top = "COM typed at the top\r\n";
    const std::int64_t moved = Size(top) + kPlace;
    // The user's lines above a line that ends otherwise, which they delete.
    const std::string above = UserLine(1) + UserLine(2);
    const struct {
        const char* what;
        std::string before, bytes, now;
        bool torn;
        // Proven, and what may be it.
        Finding proven;
        std::vector<std::pair<std::int64_t, std::int64_t>> found;
    } cases[] = {
        {"one whole copy", kBefore, record, top + kBefore + record + kTyped, false,
         Proven(moved, moved + Size(record)), {{moved, moved + Size(record)}}},
        {"two whole copies", kBefore, record, top + kBefore + record + record, false, None(),
         {{moved, moved + Size(record)}, {moved + Size(record), moved + 2 * Size(record)}}},
        {"torn: a whole copy ending the file behind the bytes before it", kBefore, record, top + kBefore + record,
         true, Proven(moved, moved + Size(record)), {{moved, moved + Size(record)}}},
        {"torn: a torn start ending the file, its line start with it", kBefore + "COM open", "\r\n" + record,
         top + kBefore + "COM open\r\n" + record.substr(0, 20), true, Proven(moved + 8, moved + 30),
         {{moved + 10, moved + 30}}},
        {"torn: a copy ending the file, the bytes before it changed", kBefore, record,
         top + kChanged + record, true, None(), {{Size(top + kChanged), Size(top + kChanged + record)}}},
        {"torn: a copy behind the bytes before it, a line typed after it", kBefore, record,
         top + kBefore + record + kTyped, true, None(), {{moved, moved + Size(record)}}},
        {"torn: a copy neither ending the file nor behind the bytes before it", kBefore, record,
         top + record + kBefore + kTyped, true, None(), {}},
        {"torn: whole between lines typed past its place", kBefore, record, kBefore + kTyped + record + kTyped,
         true, Proven(kPlace + Size(kTyped), kPlace + Size(kTyped + record)),
         {{kPlace + Size(kTyped), kPlace + Size(kTyped + record)}}},
        {"torn: whole after a line typed past its place, ending the file", kBefore, record,
         kBefore + kTyped + record, true, Proven(kPlace + Size(kTyped), kPlace + Size(kTyped + record)),
         {{kPlace + Size(kTyped), kPlace + Size(kTyped + record)}}},
        {"torn: whole between lines typed past its place, its line start with it", kBefore + "COM open",
         "\r\n" + record.substr(0, record.size() - 2), kBefore + "COM open\r\n" + kTyped + record + kTyped, true,
         Proven(kPlace + 8 + Size(kTyped), kPlace + 8 + Size(kTyped + record)),
         {{kPlace + 10 + Size(kTyped), kPlace + 8 + Size(kTyped + record)}}},
        {"torn: two whole copies past its place", kBefore, record, kBefore + kTyped + record + kTyped + record,
         true, None(),
         {{kPlace + Size(kTyped), kPlace + Size(kTyped + record)},
          {kPlace + Size(kTyped + record + kTyped), kPlace + Size(kTyped + record + kTyped + record)}}},
        // The bytes that stood before its place stand nowhere: a whole copy
        // on a line of its own may be its write as well as the user's line,
        // and is told, never proven.
        {"torn: whole past its place, the bytes before its place changed", kBefore, record,
         kChanged + kTyped + record + kTyped, true, None(),
         {{Size(kChanged + kTyped), Size(kChanged + kTyped + record)}}},
        {"torn: whole between the user's lines, the line before its place deleted", above + kChanged, record,
         above + record + kTyped, true, None(), {{Size(above), Size(above + record)}}},
        {"torn: two whole copies, the line before its place deleted", above + kChanged, record,
         UserLine(1) + record + UserLine(2) + record + kTyped, true, None(),
         {{Size(UserLine(1)), Size(UserLine(1) + record)},
          {Size(UserLine(1) + record + UserLine(2)), Size(UserLine(1) + record + UserLine(2) + record)}}},
        {"torn: a copy with the user's text after it on its line, the line before its place deleted",
         above + kChanged, record.substr(0, record.size() - 2),
         above + record.substr(0, record.size() - 2) + " typed on\r\n" + kTyped, true, None(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        const rules::Copies copies =
            rules::CopiesOf(file.Open(), file.Now(), 0, Made(file, c.before, c.bytes, c.torn, true), c.torn, {});
        EXPECT_EQ(Shown(copies.proven), Shown(c.proven));
        EXPECT_EQ(copies.found, c.found);
    }
    // Bytes proven already are no copy.
    FileNow file(top + kBefore + record + record);
    const rules::Copies copies =
        rules::CopiesOf(file.Open(), file.Now(), 0, Made(file, kBefore, record, false, true), false,
                        {{moved, moved + Size(record), 0}});
    EXPECT_EQ(Shown(copies.proven), Shown(Proven(moved + Size(record), moved + 2 * Size(record))));
}

// The last append found nowhere it can be proven, past its place in a file
// whose bytes before its place stand as they stood: lines the user added
// around it.
TEST(StepProofRules, AStartPastItsPlaceOnALineOfItsOwnMayBeIt)
{
    const std::string record = Record(1);
    const std::string above = "COM typed above it\r\n", below = "COM typed below it\r\n";
    const std::int64_t past = kPlace + Size(above);
    const struct {
        const char* what;
        std::string now;
        Finding expected;
    } cases[] = {
        {"whole, between the user's lines", kBefore + above + record + below, Doubtful(past, past + Size(record))},
        {"torn, its line ended by the user", kBefore + above + record.substr(0, 10) + "\r\n" + below,
         Doubtful(past, past + 10)},
        {"torn, other text after it on its line", kBefore + above + record.substr(0, 10) + "xyz\r\n" + below,
         None()},
        {"only the user's lines past its place", kBefore + above + kTyped + below, None()},
        {"the bytes before its place changed", kBefore.substr(0, kBefore.size() - 10) + "changed!\r\n" + above +
                                                   record + below,
         None()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(Shown(rules::StartPastItsPlace(file.Open(), file.Now(), 0, Made(file, kBefore, record))),
                  Shown(c.expected));
    }
}

// The last append torn, the bytes before its place changed: a torn start of
// it that an editor ended is told wherever it stands.
TEST(StepProofRules, ATornStartAnEditorEndedIsToldWhereverItStands)
{
    const std::string record = Record(1);
    const std::string changed = kBefore.substr(0, kBefore.size() - 10) + "changed!\r\n";
    const std::int64_t at = Size(changed);
    const struct {
        const char* what;
        std::string now;
        Finding expected;
    } cases[] = {
        {"torn but for its last byte, the editor's line end after it", changed + record.substr(0, Size(record) - 1) +
                                                                          "\r\n" + kTyped,
         Doubtful(at, at + Size(record) - 1)},
        {"torn, its line ended", changed + record.substr(0, 10) + "\r\n" + kTyped, Doubtful(at, at + 10)},
        {"torn, other text after it on its line", changed + record.substr(0, 10) + "xyz\r\n" + kTyped, None()},
        // A whole copy is for the search of copies to tell.
        {"whole", changed + record + kTyped, None()},
        {"only the user's lines", changed + kTyped, None()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        EXPECT_EQ(Shown(rules::TornStartEndedElsewhere(file.Open(), file.Now(), 0, Made(file, kBefore, record))),
                  Shown(c.expected));
    }
}

// Starts of an append found nowhere whole, and what they tell.
TEST(StepProofRules, AStartOfAnAppendFoundNowhereWholeIsToldWhereItMayBeIt)
{
    const std::string record = Record(1);
    const std::string start = record.substr(0, 20);
    const std::string inside = record.substr(0, 20) + "COM typed inside\r\n" + record.substr(20);
    const std::int64_t grown = Size("COM typed inside\r\n");
    const struct {
        const char* what;
        std::string now;
        // Of the rule on the last line, and of the rule of a start behind
        // the bytes that stood before it.
        Finding onTheLastLine, behindItsAnchor;
    } cases[] = {
        {"a torn start on the last line, the user's text after it", kBefore + start + "typed on\r\n",
         Doubtful(kPlace, kPlace + 20), Doubtful(kPlace, Size(kBefore + start + "typed on\r\n"))},
        {"the same behind changed bytes", kChanged + start + "typed on\r\n", None(), None()},
        {"a torn start ending the file", kBefore + start, None(), Doubtful(kPlace, kPlace + 20)},
        // The write ended at the line end: the user's line after it is not
        // the step's.
        {"a torn start that a line end ends, the user's line after it", kBefore + start + "\r\n" + kTyped, None(),
         Doubtful(kPlace, kPlace + 22)},
        {"a line typed inside it", kBefore + inside, None(), Doubtful(kPlace, kPlace + Size(record) + grown)},
        {"a line typed inside it behind changed bytes", kChanged + inside, None(), None()},
        // The user's line after its end is not the step's.
        {"a line typed inside it and one after it", kBefore + inside + kTyped, None(),
         Doubtful(kPlace, kPlace + Size(record) + grown)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        const RecordedAppend append = Made(file, kBefore, record, true, true);
        EXPECT_EQ(Shown(rules::TornStartOnTheLastLine(file.Open(), file.Now(), 0, append, 0)),
                  Shown(c.onTheLastLine));
        EXPECT_EQ(Shown(rules::StartBehindItsAnchor(file.Open(), file.Now(), 0, append,
                                                    std::max<std::int64_t>(Size(c.now) - append.to, 0))),
                  Shown(c.behindItsAnchor));
    }
    // A start of it at its place that reaches into the last line says more.
    FileNow file(kBefore + start + "typed on\r\n");
    EXPECT_EQ(Shown(rules::TornStartOnTheLastLine(file.Open(), file.Now(), 0, Made(file, "", kBefore + record),
                                                  Size(kBefore) + 10)),
              Shown(None()));
    // Earlier records end as the step's does, so that a last line that
    // begins as the step's record stands behind bytes like those before its
    // place; the user deleted one of them after the kill.
    const std::string records = kBefore + Record(2) + Record(3) + Record(4);
    const std::string kept = kBefore + Record(2) + Record(4);
    const struct {
        const char* what;
        std::string now;
        Finding expected;
    } endingAsRecordsDo[] = {
        // The file ends as it ended before the step's place: the earlier
        // record that stood there, none of the step's bytes after it.
        {"nothing written, the file ends as it did", kept, None()},
        {"a torn start, the user's text after it", kept + start + "typed on\r\n",
         Doubtful(Size(kept), Size(kept) + 20)},
        // Past its place, the user's text after a torn start may end as
        // the records do.
        {"a torn start at its place, the user's text after it ending as records do",
         records + start + "typed on " + std::string(40, 'm') + "\r\n", Doubtful(Size(records), Size(records) + 20)},
    };
    for (const auto& c : endingAsRecordsDo) {
        SCOPED_TRACE(c.what);
        FileNow edited(c.now);
        EXPECT_EQ(Shown(rules::TornStartOnTheLastLine(edited.Open(), edited.Now(), 0,
                                                      Made(edited, records, record), 0)),
                  Shown(c.expected));
    }
    // Records of one night begin alike past the columns (their names), so
    // that the last record may begin as the step's does. Where a line typed
    // above the step's place moved it past that place and it goes on as the
    // record before it does, it is that record, whole: deleting it would
    // lose it. The user's text after a torn start parts from that record
    // where it parts from the step's bytes.
    const std::string named = kBefore + Record(23) + Record(24);
    const struct {
        const char* what;
        std::string now;
        Finding expected;
    } namedAlike[] = {
        {"nothing written, a line typed above its place", kBefore + kTyped + Record(23) + Record(24), None()},
        {"a torn start as far as the names begin alike, the user's text after it",
         named + record.substr(0, 15) + "typed on\r\n", Doubtful(Size(named), Size(named) + 15)},
    };
    for (const auto& c : namedAlike) {
        SCOPED_TRACE(c.what);
        FileNow edited(c.now);
        EXPECT_EQ(Shown(rules::TornStartOnTheLastLine(edited.Open(), edited.Now(), 0, Made(edited, named, record), 0)),
                  Shown(c.expected));
    }
}

// Where bytes of a step stood that no place proves: how far the doubt
// reaches.
TEST(StepProofRules, WhereAStepsBytesStoodTheDoubtReachesAsFarAsTheFileGrew)
{
    const std::string record = Record(1);
    const std::string now = kBefore + record + kTyped;
    const std::int64_t end = kPlace + Size(record);
    FileNow file(now);
    // The user's lines inside the record and after it.
    const std::string inside = record.substr(0, 20) + kChanged + record.substr(20);
    const std::string typedInAndAfter = kBefore + inside + kTyped;
    FileNow edited(typedInAndAfter);
    // Inside it, then a torn start of it: where the step's bytes end cannot
    // be told.
    const std::string tornAfter = kBefore + inside + record.substr(0, 20);
    FileNow torn(tornAfter);
    // The last write of two records cut after the first (a full disc), the
    // user's line typed after it.
    const std::string two = record + Record(2);
    const std::string cutNow = kBefore + record + kTyped;
    FileNow cut(cutNow);
    // The last write of three records torn a byte short, the editor's line
    // end after its lone "\r", the second record deleted, the user's line
    // after it.
    const std::string three = two + Record(3);
    const std::string tornLine = Record(3).substr(0, Record(3).size() - 1) + "\r\n";
    const std::string endedNow = kBefore + record + tornLine + kTyped;
    FileNow ended(endedNow);
    // A torn start the user typed on, then ended: the step's bytes on it.
    const std::string typedOnNow = kBefore + record + Record(2).substr(0, 20) + " typed on\r\n" + kTyped;
    FileNow typedOn(typedOnNow);
    // A torn start no longer than the columns every line shares, ended.
    const std::string columnsNow = kBefore + record + "  1  0 \r\n" + kTyped;
    FileNow columns(columnsNow);
    const struct {
        const char* what;
        FileNow& file;
        RecordedAppend append;
        std::int64_t grown;
        bool large;
        Finding expected;
    } cases[] = {
        {"a large append", file, Made(file, kBefore, record, false, false, true), 0, true, Doubtful(kPlace, end)},
        {"a large last append, to the file's end", file, Made(file, kBefore, record, true, false, true), 0, true,
         Doubtful(kPlace, Size(now))},
        {"a large append past the file's end", file, Made(file, kBefore + kBefore + kBefore, record, true, false, true),
         0, true, None()},
        {"a small append", file, Made(file, kBefore, record), 0, true, None()},
        // The line typed after its end is the user's alone.
        {"a start, the user's line after it", file, Made(file, kBefore, record), Size(kTyped), false,
         Doubtful(kPlace, end)},
        {"a start, the file grown past its end", file, Made(file, kBefore, record), Size(kTyped) + 100, false,
         Doubtful(kPlace, end)},
        {"a start, the file not grown", file, Made(file, kBefore, record), 0, false, Doubtful(kPlace, end)},
        {"a start with the user's line inside and one after it", edited, Made(edited, kBefore, record),
         Size(kChanged + kTyped), false, Doubtful(kPlace, end + Size(kChanged))},
        {"a start with the user's line inside, a torn start after it", torn, Made(torn, kBefore, record),
         Size(kChanged) + 20, false, Doubtful(kPlace, Size(tornAfter))},
        // The last write may have stopped at a line end of its own, or
        // inside a line an editor ended: the user's line after it is not
        // the step's.
        {"the last write cut after a record, the user's line after it", cut, Made(cut, kBefore, two), Size(kTyped),
         false, Doubtful(kPlace, end)},
        {"the last write torn inside a line an editor ended, the user's line after it", ended,
         Made(ended, kBefore, three), Size(kTyped), false, Doubtful(kPlace, end + Size(tornLine))},
        {"a write not the last cut after a record", cut, Made(cut, kBefore, two, false), Size(kTyped), false,
         Doubtful(kPlace, Size(cutNow))},
        {"the last write torn where the user typed on", typedOn, Made(typedOn, kBefore, two), Size(kTyped), false,
         Doubtful(kPlace, Size(typedOnNow))},
        {"the last write torn in the columns every line shares", columns, Made(columns, kBefore, two), Size(kTyped),
         false, Doubtful(kPlace, Size(columnsNow))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shown(c.large ? rules::LargeWhereItStood(c.file.Now(), c.append)
                                : rules::StartWithTheUsersBytesInside(c.file.Open(), c.file.Now(), c.append, c.grown)),
                  Shown(c.expected));
    }
}

// Where the rest of an append stands after the user's bytes typed inside
// it: its doubt ends there, the user's lines after it not named.
TEST(StepProofRules, TheRestOfAnAppendAfterTheUsersBytesInsideEndsItsDoubt)
{
    const std::string record = Record(1);
    const std::string after = "COM typed after it\r\n";
    const std::int64_t cut = 20;
    const struct {
        const char* what;
        std::string now;
        std::int64_t startAtPlace, expected;
        bool last = true;
    } cases[] = {
        {"a line typed inside it, one after it", kBefore + record.substr(0, cut) + kTyped + record.substr(cut) + after,
         cut, kPlace + Size(kTyped + record)},
        {"a torn start, a line typed after it", kBefore + record.substr(0, cut) + "\r\n" + kTyped + after, cut, -1},
        // An earlier record ends as this one does: the user's copy of it
        // pasted after the torn start holds no rest of the step's.
        {"a torn start, the user's copies of earlier lines after it, one ending as it does",
         kBefore + record.substr(0, cut) + "\r\n" + UserLine(3) + Record(2), cut, -1},
        {"a line typed at its place that begins as its line does, one after it",
         kBefore + "  1  0 the user's\r\n" + record + after, 7, kPlace + Size("  1  0 the user's\r\n" + record)},
        {"a rest too short to tell from the user's bytes", kBefore + record.substr(0, Size(record) - 3) + kTyped +
                                                                record.substr(record.size() - 3) + after,
         Size(record) - 3, -1},
        // Torn after the user's bytes, the last append's rest is a start of
        // it that ends the file; an earlier append was written whole.
        {"a line typed inside a torn start", kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15), cut,
         kPlace + Size(kTyped) + cut + 15},
        {"a line typed inside a torn start, too little of its rest after it",
         kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 5), cut, -1},
        {"a line typed inside an earlier append, a start of its rest after it",
         kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15), cut, -1, false},
        // The editor that typed a line after the torn rest ended its line:
        // the user's line after it is no part of the doubt.
        {"a line typed inside a torn start, its rest ended by the editor, a line after it",
         kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15) + "\r\n" + after, cut,
         kPlace + Size(kTyped) + cut + 15 + 2},
        {"the same, the user's line begun with the rest's first byte",
         kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15) + "\r\n" + after, cut + 1,
         kPlace + Size(kTyped) + cut + 15 + 2},
        {"the same of an earlier append", kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15) + "\r\n" + after,
         cut, -1, false},
        {"a line after the typed one that only begins as the rest does",
         kBefore + record.substr(0, cut) + kTyped + record.substr(cut, 15) + " and the user's own text\r\n" + after,
         cut, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileNow file(c.now);
        const RecordedAppend append = Made(file, kBefore, record, c.last);
        EXPECT_EQ(rules::EndOfItsRest(file.Open(), file.Now(), append, c.startAtPlace, Size(c.now) - append.to),
                  c.expected);
    }
    // An append that begins by ending the line before it, the user's line
    // typed at its place, the torn record on a line of its own after it:
    // that line is the step's torn start, no rest of it, and the user's
    // line after it no end of a doubt.
    const std::string unended = kBefore.substr(0, kBefore.size() - 2), bytes = "\r\n" + record;
    const std::string now = unended + "\r\n" + kTyped + record.substr(0, 30) + "\r\n" + after;
    FileNow file(now);
    const RecordedAppend append = Made(file, unended, bytes);
    EXPECT_EQ(rules::EndOfItsRest(file.Open(), file.Now(), append, 9, Size(now) - append.to), -1);
}

// The proof made final.
TEST(StepProofRules, AProofIsSettledInOrderAndApart)
{
    using platform::steps::OwnRange;
    using platform::steps::Proof;
    using Ranges = platform::steps::Ranges;
    auto froms = [](const Proof& proof) {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const OwnRange& range : proof.proven)
            ranges.emplace_back(range.from, range.to);
        return ranges;
    };
    const struct {
        const char* what;
        std::vector<OwnRange> proven;
        Ranges doubtful;
        Ranges expectedProven, expectedDoubtful;
    } cases[] = {
        {"proven out of order", {{50, 60, 1}, {10, 20, 0}}, {}, {{10, 20}, {50, 60}}, {}},
        {"proven overlapping: the first kept", {{10, 30, 0}, {20, 40, 1}}, {}, {{10, 30}}, {}},
        {"a doubt running into proven bytes ends where they begin", {{50, 60, 0}}, {{10, 55}}, {{50, 60}},
         {{10, 50}}},
        {"a doubt starting inside proven bytes is theirs", {{50, 60, 0}}, {{55, 70}}, {{50, 60}}, {}},
        {"doubts in order, each once, none empty", {}, {{30, 40}, {10, 20}, {30, 40}, {5, 5}}, {},
         {{10, 20}, {30, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Proof proof{c.proven, c.doubtful};
        rules::Settle(proof);
        EXPECT_EQ(froms(proof), c.expectedProven);
        EXPECT_EQ(proof.doubtful, c.expectedDoubtful);
    }
}
