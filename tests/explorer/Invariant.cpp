// The one invariant of a round, over every results file once the round's
// processes have ended: every byte the user typed stands once, in order and
// with its line ends (in whichever results file it may legitimately be);
// every record of a step stands once, in the order written, or, where it
// stands more than once or torn, nothing of it was cut and the user was
// told the lines that hold it; no record, note or temporary is left behind;
// nothing is listed done that is not; nothing was written outside the data
// and results folders; no process crashed or hung.
//
// A message excuses only what it names: a line it named, in the file it
// named, may stand once more than it should there (a torn start of one may
// stand); and what it says must be so: every line it names stands more
// often than it should, or torn, and a record it calls damaged was torn by
// the round's fault.
//
// Each clause is a function of its own over one view of the round, built
// once when the processes have ended and only read after; Check calls them
// in turn and gathers what they find.
#include "World.h"

#include "platform/File.h"
#include "platform/steps/StepRecord.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <deque>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace explorer {

namespace fs = std::filesystem;

namespace {

std::string Shown(const std::string& text, std::size_t most = 90)
{
    // Cut at a character's start, not inside a Russian letter.
    while (most < text.size() && most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80)
        --most;
    std::string shown;
    for (const char c : text.substr(0, most))
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return "\"" + shown + (text.size() > most ? "…" : "") + "\"";
}

// Files that hold no results: the steps' records and notes, the progress
// lists, the lock, the error log, profiles and sample files.
bool HoldsResults(const fs::path& path, const World& world)
{
    const std::string name = path.filename().string();
    const std::string text = path.string();
    return !text.starts_with(world.data + "steps/") && !text.starts_with(world.data + "prf/") &&
           !(name.starts_with("uge") && (name.ends_with(".txt") || name == "uge.lock")) && name != "error.log" &&
           !name.ends_with(".vhd");
}

// Whether the record at path is one the look keeps for lines it told
// doubtful that still stand where it told of them: a "t s" line names the
// told bytes by the file's device, inode, place and checksum, and the file
// at the path it names is still that one and holds those bytes there. Such
// a record goes once the user deletes or changes them (a change in place
// as long as they were too).
bool KeptForToldLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "orvela step 3")
        return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string t, s, named, sum;
        unsigned long long device = 0, inode = 0;
        long long from = 0, to = 0;
        if (!(fields >> t >> s >> device >> inode >> from >> to >> sum >> named) || t != "t" || s != "s")
            continue;
        struct stat st {};
        if (::stat(named.c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode || from >= to ||
            st.st_size < to)
            continue;
        const std::string bytes = ReadWhole(named);
        if (bytes.size() >= static_cast<std::size_t>(to) &&
            platform::steps::Hex(platform::AppendChecksum(
                std::string_view(bytes).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)))) ==
                sum)
            return true;
    }
    return false;
}

bool IsLitter(const std::string& name)
{
    return name.ends_with(".step") || name.ends_with(".cut") || name.find(".tmp") != std::string::npos ||
           name.ends_with(".kept") || name.ends_with(".moved") || name.ends_with(".sample") || name.ends_with(".edit~");
}

// Where a known line stands: file (a view into the check's list of files)
// and offset.
struct Place {
    std::string_view file;
    std::size_t at = 0;
};

struct Tally {
    std::vector<Place> places;
};

// A piece of a line that is no known line but the start of one: torn.
struct Piece {
    std::string file, text;
    long line = 0;
};

// The line without the line ends at its end.
std::string_view Stripped(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The line with the other line end (LF for CRLF, CRLF for LF), as the
// user's editor converts it; as it is without one.
std::string WithTheOtherLineEnd(const std::string& line)
{
    if (line.ends_with("\r\n"))
        return line.substr(0, line.size() - 2) + "\n";
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) + "\r\n" : line;
}

// What a line of a file is, by its bytes with their line end.
struct Reading {
    enum class Kind { Known, Torn, Blank, Stray } kind = Kind::Stray;
    const Known* line = nullptr;
    std::string piece; // Torn: what stands of the start, its line end aside
};

// The known lines are indexed once by their bytes (views into known, which
// must outlive the reader and not change): a log of thousands of lines is
// read without a copy of each.
class LineReader {
public:
    // eitherLineEnd: the user converted the files' line ends (CRLF and LF),
    // and a line stands with either.
    explicit LineReader(const std::vector<Known>& known, bool eitherLineEnd = false) : m_known(known)
    {
        m_exact.reserve(known.size());
        for (const Known& line : known) {
            m_exact.emplace(line.text, &line);
            if (eitherLineEnd)
                m_exact.emplace(m_ended.emplace_back(WithTheOtherLineEnd(line.text)), &line);
            // A line the user left without its end gets one from whoever
            // writes after it: the program's line start, or the editor's.
            if (line.text.empty() || line.text.back() != '\n') {
                m_exact.emplace(m_ended.emplace_back(line.text + "\r\n"), &line);
                if (eitherLineEnd)
                    m_exact.emplace(m_ended.emplace_back(line.text + "\n"), &line);
            }
            if (line.text.size() > kHugeSize)
                m_exact.emplace(HugeMark(), &line);
        }
    }

    Reading Read(std::string_view line) const
    {
        if (const auto found = m_exact.find(line); found != m_exact.end())
            return {Reading::Kind::Known, found->second, {}};
        if (Stripped(line).empty())
            return {Reading::Kind::Blank, nullptr, {}};
        // A torn start is one of a line's starts, ended by the file's end or
        // by the line start the next writer puts after it ("\n" after a
        // '\r', "\r\n" otherwise); a bare "\n" after anything else is a
        // line end changed.
        std::vector<std::string_view> starts;
        if (line.ends_with("\r\n")) {
            starts = {line.substr(0, line.size() - 2), line.substr(0, line.size() - 1)};
        } else if (line.back() != '\n') {
            starts = {line};
        }
        for (const std::string_view start : starts)
            if (!start.empty() && std::any_of(m_known.begin(), m_known.end(), [&](const Known& k) {
                    return !k.trimmable && k.text.size() > start.size() && k.text.compare(0, start.size(), start) == 0;
                }))
                return {Reading::Kind::Torn, nullptr, std::string(Stripped(line))};
        return {};
    }

private:
    const std::vector<Known>& m_known;
    // The lines with the line end another writer gave them.
    std::deque<std::string> m_ended;
    std::unordered_map<std::string_view, const Known*> m_exact;
};

// Whether a reset moved any results file to the earlier results.
bool MovedToEarlierResults(const World& world)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(world.results + "earlier", error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error))
            return true;
    return false;
}

// The lines of text, each with its line end.
std::vector<std::string> LinesIn(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The lines a message named, with the lines the user typed inside the
// step's bytes taken out (the user's, not the step's; they joined the
// pieces of a record they stood in). A typed line that begins or ends the
// range stays: the range is wider than the step's bytes.
std::string WithoutTypedInside(std::string lines, const std::vector<const Known*>& typed)
{
    for (const Known* line : typed) {
        const std::string text = line->text.size() > kHugeSize ? std::string(HugeMark()) : line->text;
        for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at)) {
            const bool wholeLine = at == 0 || lines[at - 1] == '\n';
            if (wholeLine && (at == 0 || at + text.size() == lines.size()))
                at += text.size();
            else
                lines.erase(at, text.size());
        }
    }
    return lines;
}

// The steps' records a message names (paths in steps/ ending ".step"),
// whatever it says of them.
std::vector<std::string> RecordsNamed(const std::string& text, const World& world)
{
    std::vector<std::string> records;
    const std::string folder = world.Steps() + "/", end = ".step";
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
        const std::size_t stop = text.find(end, at);
        const std::size_t space = text.find_first_of(" \r\n:,", at);
        if (stop != std::string::npos && (space == std::string::npos || stop < space))
            records.push_back(text.substr(at, stop + end.size() - at));
    }
    return records;
}

std::string Status(int status)
{
    if (status == -1)
        return "did not end";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited " + std::to_string(WEXITSTATUS(status));
}

// What the user did to the results files between runs, as the ledger
// says: the folders results were moved to (beside the data and results
// folders), the files renamed or moved (from, to), the second names the
// user gave files (not counted: the same file's bytes again), and the
// symbolic links the user made (path, the file it names).
struct BetweenRuns {
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> renamed, linked;
    std::set<std::string> secondNames;
    // Where the file at path stands now.
    std::string Now(const std::string& path) const
    {
        for (const auto& [from, to] : renamed)
            if (from == path || (from.ends_with('/') && path.starts_with(from)))
                return to + path.substr(from.size());
        return path;
    }
};

BetweenRuns ReadBetweenRuns(const World& world)
{
    BetweenRuns between;
    for (const auto& note : ReadNotes(world.Ledger())) {
        if (note[0] == "moved-folder" && note.size() == 3) {
            between.folders.push_back(note[2]);
            between.renamed.emplace_back(note[1], note[2]);
        } else if (note[0] == "renamed" && note.size() == 3) {
            between.renamed.emplace_back(note[1], note[2]);
        } else if (note[0] == "linked" && note.size() == 3) {
            between.linked.emplace_back(note[1], note[2]);
        } else if (note[0] == "second-name" && note.size() == 3) {
            between.secondNames.insert(note[2]);
        }
    }
    return between;
}

// The UTF-8 byte-order mark an editor may put at a file's start: no line's.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What the round should leave, as the facts and the ledger say: every line
// known (with how often it should stand), the orders the user's lines stand
// in, the works done again, and what the hands noted for the check.
struct Expected {
    std::vector<Known> known;
    std::vector<std::vector<std::string>> orders;
    // Works passed over and done again at the user's word (" what "):
    // their records are written after those of the works done meanwhile.
    std::vector<std::string> doneAgain;
    std::vector<std::string> handNotes;
};

// The known line of text in known, the user's by its body; null when none.
template <typename Lines>
auto FindKnown(Lines& known, const std::string& text) -> decltype(known.data())
{
    const std::string_view body = BodyView(text);
    for (auto& line : known)
        if (line.text == text || (line.kind == Known::Kind::User && BodyView(line.text) == body))
            return &line;
    return nullptr;
}

Expected ReadExpected(const Facts& facts)
{
    const World& world = facts.world;
    const Hand& hand = *facts.hand;
    Expected expected;
    std::vector<Known>& known = expected.known;
    known = facts.made.lines;
    known.insert(known.end(), facts.records.begin(), facts.records.end());
    const std::string handRecord = HandRecord(hand);
    if (!handRecord.empty()) {
        const bool completed = WIFEXITED(facts.other) && WEXITSTATUS(facts.other) == 10;
        const bool itsWork = hand.beside || hand.other == OtherOp::Append || hand.other == OtherOp::Cut ||
                             hand.other == OtherOp::Sample;
        // Work that a fault of the round killed may have stood before it;
        // work whose step stood done for the next start to finish while its
        // failure was told may stand (told by the window, or by the group's
        // other member), whatever the words.
        const auto ledger = ReadNotes(world.Ledger());
        const bool finishedLater = std::any_of(ledger.begin(), ledger.end(), [](const std::vector<std::string>& note) {
            return note.size() == 2 && note[0] == "left-done" && (note[1] == "other" || note[1] == "member");
        });
        const bool stands = completed && itsWork,
                   mayStand = (completed || facts.otherCut || finishedLater) && itsWork;
        known.push_back({Known::Kind::HandRecord, handRecord, stands ? 1 : 0, mayStand ? 1 : 0, false});
    }
    expected.orders = facts.made.orders;
    for (const auto& note : ReadNotes(world.Ledger())) {
        if (note[0] == "typed" && note.size() == 2) {
            known.push_back({Known::Kind::Typed, note[1], 1, 1, false});
        } else if (note[0] == "typed-huge") {
            known.push_back({Known::Kind::Typed, HugeLine(), 1, 1, false});
        } else if (note[0] == "deleted" && note.size() == 2) {
            if (Known* line = FindKnown(known, note[1])) {
                line->least = 0;
                if (line->kind == Known::Kind::User || line->kind == Known::Kind::Typed)
                    line->most = 0;
            }
        } else if (note[0] == "changed" && note.size() == 3) {
            // The line is the user's as corrected, where the old one stood;
            // the old one stands no more.
            if (Known* line = FindKnown(known, note[1])) {
                Known corrected = *line;
                corrected.text = note[2];
                line->least = line->most = 0;
                known.insert(known.begin() + (line - known.data()) + 1, corrected);
            }
        } else if (note[0] == "may-go" && note.size() == 2) {
            // A copy in flight edited whose original the move may yet take
            // with it.
            if (Known* line = FindKnown(known, note[1]))
                line->least = 0;
        } else if (note[0] == "copied" && note.size() == 2) {
            if (Known* line = FindKnown(known, note[1])) {
                ++line->least;
                ++line->most;
            }
        } else if (note[0] == "done-again" && note.size() == 2) {
            expected.doneAgain.push_back(" " + note[1] + " ");
        } else if (note[0] == "order") {
            expected.orders.emplace_back(note.begin() + 1, note.end());
        } else if (note[0] == "note" && note.size() == 2) {
            expected.handNotes.push_back(note[1]);
        }
    }
    return expected;
}

// What stands in a results file that is no known line where it stands: a
// byte-order mark inside it, a blank line, or bytes of nobody's line.
struct Misread {
    enum class Kind { Mark, Blank, Stray } kind = Kind::Stray;
    std::string file;
    long line = 0;
    std::string text; // Stray: the line's bytes
};

// The round as its invariants see it, built once from the facts and the
// files after the round's processes ended, then only read: what should
// stand and how often, where each known line stands, and what each message
// named. Neither copied nor moved: its reader, tallies and the lines the
// messages named point into its known lines.
class RoundView {
public:
    explicit RoundView(const Facts& of);
    RoundView(const RoundView&) = delete;
    RoundView& operator=(const RoundView&) = delete;

    const Facts& facts;
    const World& world;
    const Hand& hand;
    const BetweenRuns between;
    // The folders that hold results: the data and results folders and
    // those the user moved results to.
    const std::vector<std::string> tops;
    const Expected expected;
    const std::vector<Known>& known = expected.known;
    // What the user's editor did to the files' line ends: converted them,
    // or took the last one (the line as it stood, by its text without it).
    const bool lineEndsConverted;
    const std::map<std::string, std::string, std::less<>> strippedEnds;
    const LineReader reader;
    const std::vector<const Known*> typed;
    // What the user deleted where a message asked to (records that stood
    // while the message was up): what went by which message.
    std::vector<std::string> deletions;

    // The results files read, and what they hold.
    std::vector<std::string> files;
    std::vector<Piece> torn;
    std::vector<Misread> misread;

    // The messages shown, a note each (none where the note cannot be
    // read), and as "tag: text" (those read).
    std::vector<std::optional<Told>> told;
    std::vector<std::string> messages;
    // The files a message named each line in, with the ranges named there.
    std::map<const Known*, std::map<std::string, std::set<std::pair<long, long>>>> namedIn;
    std::set<std::pair<std::string, std::string>> piecesNamed; // file, piece

    const Tally& TallyOf(const Known* line) const { return m_tallies[Index(line)]; }
    int Count(const Known* line) const { return static_cast<int>(TallyOf(line).places.size()); }
    long CopiesIn(const Known* line, const std::string& file) const
    {
        const std::vector<Place>& places = TallyOf(line).places;
        return std::count_if(places.begin(), places.end(), [&](const Place& place) { return place.file == file; });
    }
    const Known* Find(const std::string& text) const { return FindKnown(expected.known, text); }
    // How many copies of line the user deleted where a message asked to.
    int DeletedByMessage(const Known* line) const
    {
        const auto found = m_deletedByMessage.find(line);
        return found == m_deletedByMessage.end() ? 0 : found->second;
    }
    // The lines a message named in range, the typed lines inside taken out.
    std::vector<std::string> LinesNamed(const NamedRange& range) const
    {
        return LinesIn(WithoutTypedInside(range.lines, typed));
    }

private:
    std::size_t Index(const Known* line) const { return static_cast<std::size_t>(line - known.data()); }
    void ReadDeletions();
    void ReadFiles();
    void ReadFile(const std::string& file);
    void ReadMessages();

    std::vector<Tally> m_tallies;
    std::map<const Known*, int> m_deletedByMessage;
};

std::vector<std::string> TopsOf(const World& world, const BetweenRuns& between)
{
    std::vector<std::string> tops = {world.data, world.results};
    tops.insert(tops.end(), between.folders.begin(), between.folders.end());
    return tops;
}

bool LineEndsConverted(const World& world)
{
    const auto ledger = ReadNotes(world.Ledger());
    return std::any_of(ledger.begin(), ledger.end(), [](const auto& note) { return note[0] == "line-ends"; });
}

// The last lines the user left without their ends, by their text without
// it: the line as it stood.
std::map<std::string, std::string, std::less<>> StrippedEnds(const World& world)
{
    std::map<std::string, std::string, std::less<>> stripped;
    for (const auto& note : ReadNotes(world.Ledger()))
        if (note[0] == "stripped-end" && note.size() == 2)
            stripped.emplace(Stripped(note[1]), note[1]);
    return stripped;
}

std::vector<const Known*> TypedIn(const std::vector<Known>& known)
{
    std::vector<const Known*> typed;
    for (const Known& line : known)
        if (line.kind == Known::Kind::Typed)
            typed.push_back(&line);
    return typed;
}

RoundView::RoundView(const Facts& of)
    : facts(of), world(of.world), hand(*of.hand), between(ReadBetweenRuns(world)),
      tops(TopsOf(world, between)), expected(ReadExpected(of)),
      lineEndsConverted(LineEndsConverted(world)), strippedEnds(StrippedEnds(world)),
      reader(known, lineEndsConverted), typed(TypedIn(known)),
      m_tallies(known.size())
{
    ReadDeletions();
    ReadFiles();
    ReadMessages();
}

void RoundView::ReadDeletions()
{
    for (const auto& note : ReadNotes(world.Ledger()))
        if (note[0] == "told-deleted" && note.size() == 3) {
            const Reading reading = reader.Read(note[1]);
            if (reading.kind == Reading::Kind::Known)
                ++m_deletedByMessage[reading.line];
            deletions.push_back("the user deleted " + Shown(note[1]) + " as asked by: " + Shown(note[2], 120));
        }
}

void RoundView::ReadFiles()
{
    for (const std::string& top : tops) {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(top, error); entry != fs::recursive_directory_iterator();
             entry.increment(error))
            if (entry->is_regular_file() && HoldsResults(entry->path(), world) &&
                !IsLitter(entry->path().filename().string()) && !between.secondNames.count(entry->path().string()))
                files.push_back(entry->path().string());
    }
    std::sort(files.begin(), files.end());
    {
        // A file under two names holds its bytes once.
        std::set<std::pair<dev_t, ino_t>> seenFiles;
        std::erase_if(files, [&](const std::string& file) {
            struct stat st {};
            return ::stat(file.c_str(), &st) == 0 && !seenFiles.emplace(st.st_dev, st.st_ino).second;
        });
    }
    // The places point into files: it does not change from here on.
    for (const std::string& file : files)
        ReadFile(file);
}

// Where each known line stands in file, what stands torn there, and what
// stands there that is nobody's.
void RoundView::ReadFile(const std::string& file)
{
    const bool sampleAgain = world.scenario == Scenario::Sample && facts.rerun != -1;
    // The sample's log the user renamed or moved is kept as the program
    // keeps the one it sets aside.
    const bool earlierSampleLog =
        (file.starts_with(world.results + "earlier/") && fs::path(file).filename() == fs::path(world.SampleLog()).filename()) ||
        (between.Now(world.SampleLog()) != world.SampleLog() && file == between.Now(world.SampleLog()));
    auto tally = [&](const Known* line) -> Tally& { return m_tallies[Index(line)]; };
    std::set<const Known*> setAsideOnce;
    std::string bytes = ReadWhole(file);
    // A byte-order mark stands at a file's start or nowhere.
    if (bytes.starts_with(kByteOrderMark))
        bytes.erase(0, kByteOrderMark.size());
    for (std::size_t mark = bytes.find(kByteOrderMark); mark != std::string::npos; mark = bytes.find(kByteOrderMark)) {
        misread.push_back({Misread::Kind::Mark, file,
                           1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(mark), '\n'), {}});
        bytes.erase(mark, kByteOrderMark.size());
    }
    // Typed lines may stand inside another line: taken out first, the
    // places of the rest kept (pieces of the rest, each at its place).
    std::vector<std::pair<std::size_t, std::size_t>> typedAt;
    for (const Known* line : typed)
        for (std::size_t at = bytes.find(line->text); at != std::string::npos;
             at = bytes.find(line->text, at + line->text.size())) {
            tally(line).places.push_back({file, at});
            typedAt.emplace_back(at, at + line->text.size());
        }
    std::sort(typedAt.begin(), typedAt.end());
    std::string restWithout;
    std::vector<std::pair<std::size_t, std::size_t>> pieces; // (offset in rest, offset in bytes)
    std::size_t next = 0;
    for (const auto& [from, to] : typedAt) {
        if (from > next) {
            pieces.emplace_back(restWithout.size(), next);
            restWithout.append(bytes, next, from - next);
        }
        next = std::max(next, to);
    }
    if (typedAt.empty()) {
        pieces.emplace_back(0, 0);
    } else if (next < bytes.size()) {
        pieces.emplace_back(restWithout.size(), next);
        restWithout.append(bytes, next);
    }
    const std::string_view rest = typedAt.empty() ? std::string_view(bytes) : std::string_view(restWithout);
    auto origin = [&](std::size_t at) {
        auto piece = std::upper_bound(pieces.begin(), pieces.end(), std::make_pair(at, SIZE_MAX)) - 1;
        return piece->second + (at - piece->first);
    };
    // The number of the line at an offset of bytes, counted on from the
    // last one asked (offsets come in order).
    std::size_t countedTo = 0;
    long lineEnds = 0;
    auto lineNumber = [&](std::size_t at) {
        lineEnds += std::count(bytes.begin() + static_cast<long>(countedTo), bytes.begin() + static_cast<long>(at), '\n');
        countedTo = at;
        return 1 + lineEnds;
    };
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find('\n', at), rest.size() - 1) + 1;
        const std::string_view line = rest.substr(at, end - at);
        const std::size_t from = origin(at);
        at = end;
        Reading reading = reader.Read(line);
        // A file's last line that the user left without its end.
        if (const auto stripped = strippedEnds.find(line);
            reading.kind == Reading::Kind::Torn && end == rest.size() && stripped != strippedEnds.end())
            if (const Reading whole = reader.Read(stripped->second); whole.kind == Reading::Kind::Known)
                reading = whole;
        if (reading.kind == Reading::Kind::Known) {
            // A sample measured again sets the log of the measurement
            // before aside, which may hold the same records, once each:
            // a second one there is the user's copy.
            const Known* found = reading.line;
            if (!(sampleAgain && found->kind == Known::Kind::Record && earlierSampleLog &&
                  setAsideOnce.insert(found).second))
                tally(found).places.push_back({file, from});
            continue;
        }
        const long number = lineNumber(from);
        // The first line of a log cut to its tail: the end of an earlier
        // line (its line end alone, too), as the cut keeps a number of
        // bytes.
        if (from == 0 && std::any_of(known.begin(), known.end(), [&](const Known& k) {
                return k.trimmable && k.text.size() > line.size() &&
                       (k.text.ends_with(line) || (lineEndsConverted && WithTheOtherLineEnd(k.text).ends_with(line)));
            }))
            continue;
        if (reading.kind == Reading::Kind::Torn)
            torn.push_back({file, reading.piece, number});
        else if (reading.kind == Reading::Kind::Blank)
            misread.push_back({Misread::Kind::Blank, file, number, {}});
        else
            misread.push_back({Misread::Kind::Stray, file, number, std::string(line)});
    }
}

// What each message named: the known lines, in which file and ranges, and
// the torn starts.
void RoundView::ReadMessages()
{
    for (const auto& note : ReadNotes(world.Messages())) {
        Told one;
        if (!ToldFrom(note, one)) {
            told.emplace_back();
            continue;
        }
        messages.push_back(one.tag + ": " + one.text);
        for (const NamedRange& range : one.ranges)
            for (const std::string& line : LinesNamed(range)) {
                const Reading reading = reader.Read(line);
                if (reading.kind == Reading::Kind::Known) {
                    namedIn[reading.line][one.file].insert({range.first, range.last});
                } else if (reading.kind == Reading::Kind::Torn) {
                    piecesNamed.emplace(one.file, reading.piece);
                    // A torn start at the file's end that the next writer's
                    // line start makes whole: the message named that line.
                    const Reading whole = reader.Read(line + (line.back() == '\r' ? "\n" : "\r\n"));
                    if (line.back() != '\n' && whole.kind == Reading::Kind::Known)
                        namedIn[whole.line][one.file].insert({range.first, range.last});
                }
            }
        told.push_back(std::move(one));
    }
}

using Findings = std::vector<std::string>;

// No process crashed or hung: each exited as done or not done, or as the
// round's fault killed it; with the errors they wrote when one did not.
void ProcessesEnded(const RoundView& round, Findings& findings)
{
    const Facts& facts = round.facts;
    const Hand& hand = round.hand;
    Findings ended;
    for (const std::string& hung : facts.hung)
        ended.push_back(hung + " hung (killed after waiting)");
    auto normal = [](int status) {
        return status == -1 || (WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11));
    };
    const bool killedByFault = facts.round.fault.kind == FaultKind::Kill && facts.reached;
    if (!(normal(facts.scenario) || (killedByFault && WIFSIGNALED(facts.scenario) && WTERMSIG(facts.scenario) == SIGKILL)))
        ended.push_back("the scenario's process " + Status(facts.scenario));
    const bool otherKilled = !hand.beside && hand.other == OtherOp::Killed &&
                             (hand.kind == HandKind::Other || hand.kind == HandKind::Member);
    if (!(normal(facts.other) || (otherKilled && WIFSIGNALED(facts.other) && WTERMSIG(facts.other) == SIGKILL)))
        ended.push_back("the other hand's process " + Status(facts.other));
    for (const int start : facts.starts)
        if (!normal(start))
            ended.push_back("the next start " + Status(start));
    if (!normal(facts.rerun))
        ended.push_back("the rerun " + Status(facts.rerun));
    if (!ended.empty()) {
        const std::string errors = ReadWhole(round.world.Errors());
        if (!errors.empty())
            ended.push_back("its errors: " + Shown(errors, 600));
    }
    findings.insert(findings.end(), ended.begin(), ended.end());
}

// Nothing was written outside the data and results folders: one finding a
// process and file, with the calls that wrote it.
void NothingWrittenOutside(const RoundView& round, Findings& findings)
{
    std::vector<std::pair<std::string, std::string>> outside;
    for (const auto& note : ReadNotes(round.world.Outside())) {
        if (note.size() != 3)
            continue;
        const std::string key = "the " + note[0] + " wrote outside the data and results folders: " + note[2];
        auto found = std::find_if(outside.begin(), outside.end(), [&](const auto& one) { return one.first == key; });
        if (found == outside.end())
            outside.emplace_back(key, note[1]);
        else if (found->second.find(note[1]) == std::string::npos)
            found->second += note[1];
    }
    for (const auto& [key, calls] : outside)
        findings.push_back(key + " (calls " + calls + ")");
}

// A link the user made stays one: the program writes the file it names.
void LinksStayLinks(const RoundView& round, Findings& findings)
{
    for (const auto& [link, named] : round.between.linked) {
        std::error_code error;
        if (!fs::is_symlink(link, error))
            findings.push_back("the symbolic link the user made is no longer one: " + link + " (it named " + named + ")");
    }
}

// No record, note or temporary is left behind: in the folders, beside the
// files the user's links name, and in steps/ through a link the user made
// of it. A record the look keeps for told lines that still stand is none.
void NothingLeftBehind(const RoundView& round, Findings& findings)
{
    std::vector<std::string> litterTops = round.tops;
    for (const auto& [link, named] : round.between.linked)
        if (std::find(litterTops.begin(), litterTops.end(), fs::path(named).parent_path().string() + "/") == litterTops.end())
            litterTops.push_back(fs::path(named).parent_path().string() + "/");
    for (const std::string& top : litterTops) {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(top, error); entry != fs::recursive_directory_iterator();
             entry.increment(error))
            if (IsLitter(entry->path().filename().string()) && !KeptForToldLines(entry->path()))
                findings.push_back("left behind: " + entry->path().string());
    }
    std::error_code error;
    if (fs::is_symlink(round.world.Steps(), error))
        for (const auto& entry : fs::directory_iterator(round.world.Steps(), error))
            if (IsLitter(entry.path().filename().string()))
                findings.push_back("left behind (through the link steps/): " + entry.path().string());
}

// What a hand found wrong as it acted, and noted for the check.
void WhatTheHandsNoted(const RoundView& round, Findings& findings)
{
    for (const std::string& note : round.expected.handNotes)
        findings.push_back("the hand: " + note);
}

// Every byte in a results file is some known line's (or the start of one,
// torn): no byte-order mark inside a file, no blank line where none was,
// no line cut, mangled or with its line end changed.
void EveryByteIsALine(const RoundView& round, Findings& findings)
{
    for (const Misread& misread : round.misread)
        switch (misread.kind) {
        case Misread::Kind::Mark:
            findings.push_back("a byte-order mark inside " + misread.file + " line " + std::to_string(misread.line));
            break;
        case Misread::Kind::Blank:
            findings.push_back("a blank line where none was in " + misread.file + " line " +
                               std::to_string(misread.line));
            break;
        case Misread::Kind::Stray:
            findings.push_back("bytes that are no line of anyone's (a line cut or mangled, or its line end "
                               "changed) in " + misread.file + " line " + std::to_string(misread.line) + ": " +
                               Shown(misread.text));
            break;
        }
}

// What the user was told is so: each line a message named stands more
// often than it should, or torn; a record it names was torn or failed by a
// fault of the round; a results file it calls not found was moved. The
// lines and the file lost are those the program handed along with the
// message, whatever its words.
void MessagesAreTrue(const RoundView& round, Findings& findings)
{
    const Facts& facts = round.facts;
    const World& world = round.world;
    for (const std::optional<Told>& note : round.told) {
        if (!note) {
            findings.push_back("a message's note that cannot be read");
            continue;
        }
        const Told& told = *note;
        // A step's record the user is told of (damaged, too large, or a
        // write of it failed), whatever the words: one that a fault of the
        // round tore or failed a call to; no other record has anything to
        // tell.
        for (const std::string& record : RecordsNamed(told.text, world)) {
            auto named = [&](const std::vector<std::string>& files) {
                return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
                    return fs::path(file).filename() == fs::path(record).filename();
                });
            };
            if (!named(facts.tornFiles) && !named(facts.failedFiles))
                findings.push_back("the " + told.tag + " told of a step's record (damaged, too large) that no fault of the round tore or failed: " +
                                   Shown(told.text, 300));
        }
        // A file the program wrote to is lost only where the user moved it,
        // or a reset (the scenario's or another window's) moved the results
        // it stood among to the earlier results.
        if (told.kind == platform::MessageFacts::Kind::ResultsFileNotFound && round.between.renamed.empty() &&
            !MovedToEarlierResults(world))
            findings.push_back("the " + told.tag + " told of a results file not found, which nobody moved: " +
                               Shown(told.text, 300));
        if (told.kind != platform::MessageFacts::Kind::LinesMayBeRecords)
            continue;
        if (told.ranges.empty())
            findings.push_back("the " + told.tag + " named lines of " + told.file + " that cannot be read: " +
                               Shown(told.text, 300));
        for (const NamedRange& range : told.ranges) {
            const std::string where = told.file + " lines " + std::to_string(range.first) + "–" +
                                      std::to_string(range.last) + " (" + told.tag + ")";
            if (range.lines.empty())
                findings.push_back("a message named lines that were not there: " + where);
            for (const std::string& line : round.LinesNamed(range)) {
                const Reading reading = round.reader.Read(line);
                if (reading.kind == Reading::Kind::Known) {
                    // The record of another window's work that a fault cut and
                    // nobody runs again may stand or not: a doubt of it is so.
                    const int stands = round.Count(reading.line) + round.DeletedByMessage(reading.line);
                    if (stands <= reading.line->most &&
                        !(reading.line->kind == Known::Kind::HandRecord && facts.otherCut))
                        findings.push_back("a message named a line that is not doubtful (it stands " +
                                           std::to_string(stands) + " times, as it should): " + where + ": " +
                                           Shown(line));
                } else if (reading.kind == Reading::Kind::Blank) {
                    findings.push_back("a message named a blank line, which is not doubtful: " + where);
                }
                // A torn one is found where it stands; a stray one too.
            }
        }
    }
}

// The start with steps/ a link refuses it and says so, whatever the words:
// a message names the steps' folder.
void StepsLinkRefused(const RoundView& round, Findings& findings)
{
    if (round.hand.kind == HandKind::StepsLink &&
        std::none_of(round.messages.begin(), round.messages.end(), [&](const std::string& message) {
            return message.find(round.world.Steps()) != std::string::npos;
        }))
        findings.push_back("the start with steps/ a link did not refuse it and say so");
}

// Every byte the user typed stands once, and every record once (twice
// where the user copied it, none where the user deleted it): more only
// where a message named it, one copy more for each range of a file that
// named it, no more than stand there. The earlier lines of a log cut to
// its tail may go, but only with every line before them.
void EachLineStandsAsOftenAsItShould(const RoundView& round, Findings& findings)
{
    auto where = [](const Tally& tally) {
        std::string text;
        for (const Place& place : tally.places)
            text.append(text.empty() ? "" : ", ").append(place.file);
        return text;
    };
    auto namedIn = [&](const Known* line) -> const std::map<std::string, std::set<std::pair<long, long>>>& {
        static const std::map<std::string, std::set<std::pair<long, long>>> none;
        const auto found = round.namedIn.find(line);
        return found == round.namedIn.end() ? none : found->second;
    };
    // Two tears told apart each leave a copy.
    auto excused = [&](const Known* line) {
        long copies = 0;
        for (const auto& [file, ranges] : namedIn(line))
            copies += std::min(static_cast<long>(ranges.size()), round.CopiesIn(line, file));
        return static_cast<int>(copies);
    };
    auto untold = [&](const Known* line) {
        std::string text;
        for (const auto& [file, ranges] : namedIn(line))
            text += (text.empty() ? "" : ", ") + file;
        return text.empty() ? std::string(" and the user was not told") : ", told only in " + text;
    };
    bool trimmedSeen = false;
    for (const Known& line : round.known) {
        const Tally& itsTally = round.TallyOf(&line);
        const int count = static_cast<int>(itsTally.places.size());
        const bool users = line.kind == Known::Kind::User || line.kind == Known::Kind::Typed;
        const std::string what = users                                ? "the user's line "
                                 : line.kind == Known::Kind::Record ? "the step's record "
                                                                     : "the other hand's record ";
        if (line.trimmable) {
            if (count == 0 && trimmedSeen && line.least > 0)
                findings.push_back("an earlier line of the cut log is gone while lines before it stand: " +
                                   Shown(line.text));
            trimmedSeen = trimmedSeen || count > 0;
            if (count > line.most && (line.most == 0 || count > line.most + excused(&line)))
                findings.push_back("the user's line stands " + std::to_string(count) + " times" +
                                   (line.most == 0 ? " as it was before the user changed or deleted it: "
                                                   : untold(&line) + ": ") +
                                   Shown(line.text) + " in " + where(itsTally));
            continue;
        }
        if (count < line.least) {
            findings.push_back(what + (count == 0 ? "is gone: " : "stands only " + std::to_string(count) + " times: ") +
                               Shown(line.text));
        } else if (count > line.most && users && line.most == 0) {
            findings.push_back("the user's line stands " + std::to_string(count) +
                               " times as it was before the user changed or deleted it: " + Shown(line.text) + " in " +
                               where(itsTally));
        } else if (count > line.most + excused(&line)) {
            findings.push_back(what + "stands " + std::to_string(count) + " times" + untold(&line) + ": " +
                               Shown(line.text) + " in " + where(itsTally));
        }
    }
}

// Each record stands only in a file it was written to (or that file moved
// or set aside): a record carried into another file is lost there, however
// often it stands. A file the user renamed or moved is the file it was.
void RecordsStayInTheirFiles(const RoundView& round, Findings& findings)
{
    auto nameWritten = [&](const std::string& file) {
        for (const auto& [from, to] : round.between.renamed)
            if (file == to)
                return fs::path(from).filename().string();
        return fs::path(file).filename().string();
    };
    for (const Known& line : round.known)
        for (const Place& place : round.TallyOf(&line).places)
            if (!line.homes.empty() &&
                std::find(line.homes.begin(), line.homes.end(), nameWritten(std::string(place.file))) ==
                    line.homes.end())
                findings.push_back("the step's record stands in a file it was not written to: " + Shown(line.text) +
                                   " in " + std::string(place.file));
}

// A torn start stands once in a file that a message named it in.
void TornLinesAreTold(const RoundView& round, Findings& findings)
{
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const Piece& piece : round.torn)
        if (!round.piecesNamed.count({piece.file, piece.text}) || ++seen[{piece.file, piece.text}] > 1)
            findings.push_back("a torn line stands and the user was not told: " + piece.file + " line " +
                               std::to_string(piece.line) + ": " + Shown(piece.text));
}

// The user's lines that stood in one file stand in the same order wherever
// they stand together; so do those a cut kept of a log. Each line that
// stands once is compared with the one before it that does, in the same
// file: a line gone between them breaks no comparison.
void UsersLinesKeepTheirOrder(const RoundView& round, Findings& findings)
{
    std::vector<std::vector<const Known*>> sequences;
    for (const std::vector<std::string>& order : round.expected.orders) {
        std::vector<const Known*>& sequence = sequences.emplace_back();
        for (const std::string& text : order)
            sequence.push_back(round.Find(text));
    }
    {
        std::vector<const Known*>& sequence = sequences.emplace_back();
        for (const Known& line : round.known)
            if (line.trimmable)
                sequence.push_back(&line);
    }
    for (const std::vector<const Known*>& sequence : sequences) {
        std::map<std::string_view, const Known*> before; // by file
        for (const Known* line : sequence) {
            if (!line || round.Count(line) != 1)
                continue;
            const Place& place = round.TallyOf(line).places.front();
            const Known*& last = before[place.file];
            if (last && round.TallyOf(last).places.front().at > place.at)
                findings.push_back("the user's lines stand out of order in " + std::string(place.file) + ": " +
                                   Shown(line->text) + " before " + Shown(last->text));
            last = line;
        }
    }
}

// The step's records in each file stand in the order they were written
// (a work done again after the works done meanwhile): one copy of each, in
// that order, among those that stand there (copies told or the user's
// aside).
void RecordsKeepTheirOrder(const RoundView& round, Findings& findings)
{
    const std::vector<Known>& records = round.facts.records;
    const std::vector<std::string>& doneAgain = round.expected.doneAgain;
    std::vector<std::size_t> written(records.size());
    std::iota(written.begin(), written.end(), std::size_t{0});
    std::stable_partition(written.begin(), written.end(), [&](std::size_t i) {
        return std::none_of(doneAgain.begin(), doneAgain.end(), [&](const std::string& what) {
            return records[i].text.find(what) != std::string::npos;
        });
    });
    std::map<std::string_view, std::vector<std::pair<std::size_t, std::size_t>>> inFile; // file: (at, rank)
    for (std::size_t rank = 0; rank < written.size(); ++rank)
        if (const Known* line = round.Find(records[written[rank]].text))
            for (const Place& place : round.TallyOf(line).places)
                inFile[place.file].emplace_back(place.at, rank);
    for (auto& [file, places] : inFile) {
        std::sort(places.begin(), places.end());
        std::set<std::size_t> present;
        for (const auto& place : places)
            present.insert(place.second);
        auto wanted = present.begin();
        for (const auto& place : places)
            if (wanted != present.end() && place.second == *wanted)
                ++wanted;
        if (wanted != present.end())
            findings.push_back("the step's records stand out of order in " + std::string(file) + ": " +
                               Shown(records[written[*wanted]].text) + " stands before none of those after it");
    }
}

// Nothing is listed done that is not: a work a progress list names done
// has its records in the file they go to (where the user moved it, too).
void ListedDoneOnlyWhenDone(const RoundView& round, Findings& findings)
{
    for (const World::Done& work : round.world.DoneWorks()) {
        if (ReadWhole(work.list).find(work.entry) == std::string::npos)
            continue;
        for (const Known& record : round.facts.records) {
            if (record.text.find(" " + work.what + " ") == std::string::npos)
                continue;
            const Known* line = round.Find(record.text);
            // A record the user deleted is the user's to miss.
            if (line->least == 0)
                continue;
            const Tally& itsTally = round.TallyOf(line);
            const bool home = std::any_of(itsTally.places.begin(), itsTally.places.end(), [&](const Place& place) {
                return work.home.empty() || place.file == work.home || place.file == round.between.Now(work.home);
            });
            if (!home)
                findings.push_back("listed done in " + work.list + " but its record is not in " +
                                   (work.home.empty() ? std::string("the results") : work.home) + ": " +
                                   Shown(record.text));
        }
    }
}

// The scenario completed, at the latest when the user ran it again.
void DoneInTheEnd(const RoundView& round, Findings& findings)
{
    const Facts& facts = round.facts;
    if (RerunsAlways(round.world.scenario))
        return;
    const bool first = WIFEXITED(facts.scenario) && WEXITSTATUS(facts.scenario) == 10;
    const bool again = facts.rerun != -1 && WIFEXITED(facts.rerun) && WEXITSTATUS(facts.rerun) == 10;
    if (!first && !again)
        findings.push_back("the scenario did not complete when the user ran it again");
}

} // namespace

std::vector<std::string> Check(const Facts& facts)
{
    const RoundView round(facts);
    Findings findings;
    for (const auto invariant :
         {ProcessesEnded, NothingWrittenOutside, LinksStayLinks, NothingLeftBehind, WhatTheHandsNoted,
          EveryByteIsALine, MessagesAreTrue, StepsLinkRefused, EachLineStandsAsOftenAsItShould,
          RecordsStayInTheirFiles, TornLinesAreTold, UsersLinesKeepTheirOrder, RecordsKeepTheirOrder,
          ListedDoneOnlyWhenDone, DoneInTheEnd})
        invariant(round, findings);
    // What the user was told and did as asked, to read the findings by.
    if (!findings.empty()) {
        for (const std::string& message : round.messages)
            findings.push_back("told: " + Shown(message, 300));
        findings.insert(findings.end(), round.deletions.begin(), round.deletions.end());
    }
    return findings;
}

} // namespace explorer
