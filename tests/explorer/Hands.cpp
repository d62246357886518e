// The hands of the explorer: the user's editor (plain streams and a rename,
// never the program's calls, so that it is not counted), the user's link of
// steps/, and the other processes: another instance's step, log move,
// profile cut, reset or sample, and the same by another member of the
// group. Also the prompter every process of a round tells its messages
// through, which keeps them, and the lines they name, in the round's notes.
#include "World.h"

#include "measure/MeasurementRecord.h"
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepRecord.h"
#include "reduction/EarlierResults.h"
#include "reduction/ResultsFiles.h"
#include "reduction/SampleLog.h"

#include "TestFiles.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace explorer {

namespace fs = std::filesystem;

// ---- Notes -------------------------------------------------------------------

std::string_view BodyView(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string Body(std::string line)
{
    line.resize(BodyView(line).size());
    return line;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

namespace {

std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

} // namespace

std::string NoteLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + Escape(field);
    return line + "\n";
}

std::vector<std::vector<std::string>> NotesIn(const std::string& text)
{
    std::vector<std::vector<std::string>> notes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? tab : tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        notes.push_back(std::move(fields));
    }
    return notes;
}

std::vector<std::vector<std::string>> ReadNotes(const std::string& path)
{
    return NotesIn(ReadWhole(path));
}

void AppendNote(const std::string& path, const std::vector<std::string>& fields)
{
    const std::string line = NoteLine(fields);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        // The check misses this note; nothing better to do from here.
    }
    ::close(fd);
}

// ---- The prompter of every process ---------------------------------------------

namespace {

// What a message that names lines of a file showed the user: for each
// range it names, the range and its lines as they stand while the message
// is up (the file read once, however many ranges; a huge typed line kept
// as its mark).
std::vector<std::string> NamedLines(const std::string& path,
                                    const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges)
{
    const std::string bytes = ReadWhole(path);
    std::vector<std::size_t> starts{0};
    for (std::size_t end = bytes.find('\n'); end != std::string::npos && end + 1 < bytes.size();
         end = bytes.find('\n', end + 1))
        starts.push_back(end + 1);
    std::vector<std::string> named;
    for (const auto& [first, last] : ranges) {
        std::string shown;
        // Lines past the end show as nothing: the check finds the range
        // names no doubtful line.
        if (first >= 1 && first <= last && static_cast<std::size_t>(first) <= starts.size() && !bytes.empty()) {
            const std::size_t begin = starts[static_cast<std::size_t>(first - 1)];
            const std::size_t stop =
                static_cast<std::size_t>(last) < starts.size() ? starts[static_cast<std::size_t>(last)] : bytes.size();
            shown.assign(bytes, begin, stop - begin);
        }
        if (shown.size() > kHugeSize) {
            const std::string& huge = HugeLine();
            for (std::size_t found = shown.find(huge); found != std::string::npos; found = shown.find(huge, found))
                shown.replace(found, huge.size(), HugeMark());
        }
        named.push_back(std::to_string(first) + "-" + std::to_string(last));
        named.push_back(std::move(shown));
    }
    return named;
}

// The word a note gives the kind of what a message names, and back.
constexpr std::pair<platform::MessageFacts::Kind, const char*> kKindWords[] = {
    {platform::MessageFacts::Kind::LinesMayBeRecords, "lines-may-be-records"},
    {platform::MessageFacts::Kind::ResultsFileNotFound, "results-file-not-found"},
};

const char* KindWord(platform::MessageFacts::Kind kind)
{
    for (const auto& [known, word] : kKindWords)
        if (known == kind)
            return word;
    return "";
}

bool KindOfWord(const std::string& word, platform::MessageFacts::Kind& kind)
{
    for (const auto& [known, text] : kKindWords)
        if (word == text) {
            kind = known;
            return true;
        }
    return false;
}

// Whether a step of this process has left its record done for the next
// start to finish (its work standing, its last move refused): a fact of the
// steps' folder, not of a message's words.
bool LeftDoneForTheNextStart()
{
    const std::string folder = platform::StepFolder();
    const std::string own = std::to_string(::getpid()) + "-";
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !folder.empty() && !error && entry != end;
         entry.increment(error)) {
        std::string id;
        platform::steps::StepRecord record;
        if (platform::steps::RecordIdOf(entry->path().filename().string(), id) && id.starts_with(own) &&
            platform::steps::ReadRecord(ReadWhole(entry->path().string()), id, record) && record.done)
            return true;
    }
    return false;
}

class KeepingPrompter : public platform::Prompter {
public:
    std::string notes, ledger, tag;
    platform::MessageAnswer Message(const std::string& text, const std::string& caption,
                                    platform::MessageButtons buttons, platform::MessageIcon icon) override
    {
        return MessageNaming(text, caption, buttons, icon, {});
    }
    platform::MessageAnswer MessageNaming(const std::string& text, const std::string&,
                                          platform::MessageButtons buttons, platform::MessageIcon,
                                          const platform::MessageFacts& facts) override
    {
        AtMessage();
        AppendNote(notes, MessageNote(tag, text, facts));
        // What the message may excuse rests on what stood while it was up.
        if (LeftDoneForTheNextStart())
            AppendNote(ledger, {"left-done", tag});
        switch (buttons) {
        case platform::MessageButtons::YesNo:
        case platform::MessageButtons::YesNoCancel:
        case platform::MessageButtons::YesNoDefaultNo: return platform::MessageAnswer::Yes;
        default: return platform::MessageAnswer::Ok;
        }
    }
    bool RunDialog(const std::string&, platform::PromptData& data) override
    {
        if (auto* prompt = dynamic_cast<ops::FileMaskPrompt*>(&data))
            prompt->mask = "*.fit";
        return true;
    }
};

} // namespace

std::vector<std::string> MessageNote(const std::string& tag, const std::string& text,
                                     const platform::MessageFacts& facts)
{
    std::vector<std::string> note = {tag, text};
    if (facts.kind == platform::MessageFacts::Kind::None)
        return note;
    note.push_back(KindWord(facts.kind));
    note.push_back(facts.file);
    if (facts.kind == platform::MessageFacts::Kind::LinesMayBeRecords)
        for (std::string& field : NamedLines(facts.file, facts.lines))
            note.push_back(std::move(field));
    return note;
}

bool ToldFrom(const std::vector<std::string>& note, Told& told)
{
    // tag, text; then, for a message that names something, the kind and the
    // file, then a range and its lines for each range.
    if (note.size() < 2 || note.size() == 3 || note.size() % 2 != 0)
        return false;
    told = {note[0], note[1], platform::MessageFacts::Kind::None, {}, {}};
    if (note.size() == 2)
        return true;
    if (!KindOfWord(note[2], told.kind))
        return false;
    told.file = note[3];
    for (std::size_t i = 4; i + 1 < note.size(); i += 2) {
        NamedRange range;
        const std::size_t dash = note[i].find('-');
        try {
            range.first = std::stol(note[i].substr(0, dash));
            range.last = dash == std::string::npos ? range.first : std::stol(note[i].substr(dash + 1));
        } catch (const std::exception&) {
            return false;
        }
        range.lines = note[i + 1];
        told.ranges.push_back(std::move(range));
    }
    return told.kind == platform::MessageFacts::Kind::LinesMayBeRecords || told.ranges.empty();
}

void EnterWorld(const World& world, const char* tag)
{
    platform::SetDataFolder(world.data);
    platform::SetResultsFolder(world.results);
    platform::SetProgramFolder(world.root + "program/");
    static KeepingPrompter prompter;
    prompter.notes = world.Messages();
    prompter.ledger = world.Ledger();
    prompter.tag = tag;
    platform::SetPrompter(&prompter);
}

// ---- The editor ------------------------------------------------------------------

namespace {

struct Line {
    std::size_t at = 0;
    std::string text;
};

std::vector<Line> LinesOf(const std::string& bytes)
{
    std::vector<Line> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
        lines.push_back({at, bytes.substr(at, end - at)});
        at = end;
    }
    return lines;
}

// The user's lines by their text (line end aside).
class UsersLines {
public:
    explicit UsersLines(const std::vector<Known>& known)
    {
        for (const Known& line : known)
            if (line.kind == Known::Kind::User || line.kind == Known::Kind::Typed)
                m_lines.emplace(Body(line.text), &line);
    }
    // The user's line that text is, null when none.
    const Known* Find(const std::string& text) const
    {
        const auto found = m_lines.find(Body(text));
        return found == m_lines.end() || found->first.empty() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string, const Known*> m_lines;
};

// Saves the pieces, one after the other, as the file's whole content: over
// it in place, or as a new file renamed over it.
void SaveAs(const std::string& path, const std::vector<std::string_view>& pieces, explorer::Save save)
{
    const std::string target = save == explorer::Save::InPlace ? path : path + ".edit~";
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        for (const std::string_view piece : pieces)
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    if (save == explorer::Save::Rename)
        std::rename(target.c_str(), path.c_str());
}

void SaveAs(const std::string& path, const std::string& bytes, explorer::Save save)
{
    SaveAs(path, std::vector<std::string_view>{bytes}, save);
}

// The first call of a save in two calls: the file cut to nothing in place
// (made where none stands, as a save in place makes it); what it is to
// hold, and which file it is, kept for the second.
void CutForSave(const World& world, const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        AppendNote(world.Ledger(), {"note", "the editor could not cut " + path});
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::close(fd);
    AppendNote(world.HalfSaved(), {path, std::to_string(st.st_dev), std::to_string(st.st_ino), bytes});
}

std::size_t g_deletedByLastEdit = 0;

} // namespace

std::size_t DeletedByLastEdit()
{
    return g_deletedByLastEdit;
}

void FinishHalfSave(const World& world)
{
    for (const std::vector<std::string>& half : ReadNotes(world.HalfSaved())) {
        if (half.size() != 4)
            continue;
        const int fd = ::open(half[0].c_str(), O_WRONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0)
            continue;
        // The editor writes through what it opened to cut: a file put at
        // the path since is not it.
        if (::fstat(fd, &st) == 0 && std::to_string(st.st_dev) == half[1] && std::to_string(st.st_ino) == half[2] &&
            ::pwrite(fd, half[3].data(), half[3].size(), 0) != static_cast<ssize_t>(half[3].size()))
            AppendNote(world.Ledger(), {"note", "the editor could not write " + half[0]});
        ::close(fd);
    }
    ::unlink(world.HalfSaved().c_str());
}

void Edit(const World& world, const Hand& hand, const std::vector<Known>& known)
{
    g_deletedByLastEdit = 0;
    // The file that holds the step's bytes, the one they reach last first;
    // the scenario's first file when none does.
    const std::vector<std::string> files = world.EditedFiles(hand.edited);
    std::vector<std::string> markers;
    for (const Known& record : ScenarioRecords(world))
        markers.push_back(record.text.substr(0, 20));
    std::string path = files.back(), bytes;
    std::vector<Line> lines;
    long first = -1, last = -1;
    for (const std::string& candidate : files) {
        const std::string candidateBytes = ReadWhole(candidate);
        const std::vector<Line> candidateLines = LinesOf(candidateBytes);
        for (long i = 0; i < static_cast<long>(candidateLines.size()); ++i)
            for (const std::string& marker : markers)
                if (candidateLines[i].text.compare(0, marker.size(), marker) == 0 ||
                    (marker.compare(0, candidateLines[i].text.size(), candidateLines[i].text) == 0 &&
                     i + 1 == static_cast<long>(candidateLines.size()))) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
        if (first >= 0 || candidate == files.back()) {
            path = candidate;
            bytes = candidateBytes;
            lines = candidateLines;
            break;
        }
    }
    // The user's lines that stand in another of the files too: copies a
    // move has written and not yet committed, whose originals still stand.
    // An edit of such a copy is an edit of the step's bytes.
    // So too the lines of a log that a move has set aside and not yet ended
    // with: until the move has checked its copy the log may go back, and
    // after that it goes. Such a copy edited may keep its original or not.
    std::set<std::string> inFlight, setAside;
    for (const std::string& other : files) {
        if (other == path)
            continue;
        for (const Line& line : LinesOf(ReadWhole(other)))
            inFlight.insert(Body(line.text));
        const fs::path otherPath(other);
        const std::string aside = otherPath.filename().string() + ".";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(otherPath.parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(aside) && name.ends_with(".moved"))
                for (const Line& line : LinesOf(ReadWhole(entry.path().string())))
                    setAside.insert(Body(line.text));
        }
    }
    for (const std::string& line : inFlight)
        setAside.erase(line);
    inFlight.insert(setAside.begin(), setAside.end());
    auto copyInFlight = [&](const std::string& line) { return inFlight.count(Body(line)) != 0; };
    auto mayGo = [&](const std::string& line) {
        if (setAside.count(Body(line)) != 0)
            AppendNote(world.Ledger(), {"may-go", line});
    };
    const std::string typed = "  1  0 typed by the user, 901.5\r\n";
    // The second line of two edits, another text so that each is counted.
    const std::string typedAfter = "  1  0 typed after it by the user, 902.5\r\n";
    const bool open = !bytes.empty() && bytes.back() != '\n';
    auto atEnd = [&] { return bytes + (open ? "\r\n" : "") + typed; };
    // The line typed just after the step's last line, at the end when there
    // is none; a last line without its end gets one first.
    auto typeAfter = [&](const std::string& text) {
        if (last < 0)
            return text + (!text.empty() && text.back() != '\n' ? "\r\n" : "") + typedAfter;
        const std::size_t end = lines[last].at + lines[last].text.size();
        return text.substr(0, end) + (lines[last].text.back() != '\n' ? "\r\n" : "") + typedAfter + text.substr(end);
    };
    // The user's line just before the step's bytes (the last line when there
    // are none); -1 when there is no such line.
    const long before = first > 0 ? first - 1 : first < 0 ? static_cast<long>(lines.size()) - 1 : -1;
    std::string edited;
    std::vector<std::vector<std::string>> notes;
    auto deleteLine = [&](long gone) {
        g_deletedByLastEdit = lines[gone].text.size();
        if (!copyInFlight(lines[gone].text))
            notes.push_back({"deleted", lines[gone].text});
        mayGo(lines[gone].text);
    };
    switch (hand.edit) {
    case EditOp::TypeEnd:
        edited = atEnd();
        notes = {{"typed", typed}};
        break;
    case EditOp::TypeBefore:
        edited = first < 0 ? atEnd() : bytes.substr(0, lines[first].at) + typed + bytes.substr(lines[first].at);
        notes = {{"typed", typed}};
        break;
    case EditOp::TypeAround:
        // The line after first: its place is past the one before.
        if (first < 0) {
            edited = atEnd() + typedAfter;
        } else {
            edited = typeAfter(bytes);
            edited.insert(lines[first].at, typed);
        }
        notes = {{"typed", typed}, {"typed", typedAfter}};
        break;
    case EditOp::DeleteAround:
        if (before < 0) {
            edited = typeAfter(bytes);
        } else if (first < 0) {
            // Nothing of the step's: the last line goes, one is typed at the
            // end.
            edited = bytes.substr(0, lines[before].at);
            edited += (!edited.empty() && edited.back() != '\n' ? "\r\n" : "") + typedAfter;
            deleteLine(before);
        } else {
            edited = typeAfter(bytes);
            edited.erase(lines[before].at, lines[before].text.size());
            deleteLine(before);
        }
        notes.push_back({"typed", typedAfter});
        break;
    case EditOp::InsideAfter: {
        std::size_t at = 0;
        if (first >= 0 && last > first)
            at = lines[first + 1].at;
        else if (first >= 0)
            at = lines[first].at + lines[first].text.size() / 2;
        else
            at = lines.empty() ? 0 : lines.back().at;
        edited = typeAfter(bytes);
        edited.insert(at, typed);
        notes = {{"typed", typed}, {"typed", typedAfter}};
        break;
    }
    case EditOp::HugeBefore: {
        const std::string huge = HugeLine();
        const std::string_view all(bytes);
        const std::size_t at = first < 0 ? bytes.size() : lines[first].at;
        AppendNote(world.Ledger(), {"typed-huge"});
        SaveAs(path, {all.substr(0, at), first < 0 && open ? "\r\n" : "", huge, all.substr(at)}, hand.save);
        return;
    }
    case EditOp::TypeInside: {
        std::size_t at = 0;
        if (first >= 0 && last > first)
            at = lines[first + 1].at;
        else if (first >= 0)
            at = lines[first].at + lines[first].text.size() / 2;
        else
            at = lines.empty() ? 0 : lines.back().at;
        edited = bytes.substr(0, at) + typed + bytes.substr(at);
        notes = {{"typed", typed}};
        break;
    }
    case EditOp::DeleteBefore:
    case EditOp::DeleteInside: {
        const long gone = hand.edit == EditOp::DeleteInside ? first : before;
        if (gone < 0) {
            edited = bytes;
            break;
        }
        edited = bytes.substr(0, lines[gone].at) + bytes.substr(lines[gone].at + lines[gone].text.size());
        deleteLine(gone);
        break;
    }
    case EditOp::Digit: {
        long at = first < 0 ? static_cast<long>(lines.size()) - 1 : first - 1;
        const UsersLines users(known);
        while (at >= 0 && !users.Find(lines[at].text))
            --at;
        edited = bytes;
        if (at < 0)
            break;
        std::string text = lines[at].text;
        const std::size_t digit = text.find_last_of("0123456789");
        if (digit == std::string::npos)
            break;
        const std::string was = users.Find(text)->text;
        // Whether the line corrected is a copy in flight, told by the line
        // as it stood: the corrected one stands nowhere else.
        const bool inFlight = copyInFlight(text);
        text[digit] = static_cast<char>('0' + (text[digit] - '0' + 1) % 10);
        std::string after = was;
        after[digit] = text[digit];
        edited = bytes.substr(0, lines[at].at) + text + bytes.substr(lines[at].at + lines[at].text.size());
        // A copy in flight corrected: its original stands as it was, and the
        // correction is the user's line.
        notes = {inFlight ? std::vector<std::string>{"typed", after} : std::vector<std::string>{"changed", was, after}};
        mayGo(was);
        break;
    }
    case EditOp::Copy: {
        // The step's first line and the line before it, copied to the end.
        std::string copied;
        if (first >= 0 && lines[first].text.back() == '\n') {
            if (first > 0 && lines[first - 1].text.back() == '\n') {
                copied += lines[first - 1].text;
                AppendNote(world.Ledger(), {"copied", lines[first - 1].text});
            }
            copied += lines[first].text;
            AppendNote(world.Ledger(), {"copied", lines[first].text});
        }
        edited = bytes + (open && !copied.empty() ? "\r\n" : "") + copied;
        break;
    }
    }
    for (const std::vector<std::string>& note : notes)
        AppendNote(world.Ledger(), note);
    // A disc that keeps times to two seconds keeps a save made within the
    // step at the time the file had: so it is here, whenever the step ends.
    struct stat was {};
    const bool keepTime = hand.coarse && hand.save == Save::InPlace && ::stat(path.c_str(), &was) == 0;
    if (hand.save == Save::TwoCalls)
        CutForSave(world, path, edited);
    else
        SaveAs(path, edited, hand.save);
    if (keepTime) {
        const timespec times[2] = {was.st_atim, was.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // The user's lines of the file in the order the user now sees them.
    std::vector<std::string> order = {"order"};
    std::vector<Known> withTyped = known;
    for (const std::vector<std::string>& note : notes)
        if (note[0] == "typed")
            withTyped.push_back({Known::Kind::Typed, note[1], 1, 1, false});
    const UsersLines users(withTyped);
    for (const Line& line : LinesOf(edited))
        if (const Known* user = users.Find(line.text); user && !user->trimmable && !copyInFlight(line.text))
            order.push_back(user->text);
    if (order.size() > 2)
        AppendNote(world.Ledger(), order);
}

const std::string& HugeLine()
{
    static const std::string line =
        "  0  0 a long line the user pasted " + std::string(kHugeSize + 1, 'x') + "\r\n";
    return line;
}

void LinkSteps(const World& world)
{
    const std::string elsewhere = world.outside + "steps";
    struct stat st {};
    if (::lstat(world.Steps().c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return;
    if (::lstat(world.Steps().c_str(), &st) == 0)
        ::rename(world.Steps().c_str(), elsewhere.c_str());
    else
        ::mkdir(elsewhere.c_str(), 0755);
    if (::symlink(elsewhere.c_str(), world.Steps().c_str()) != 0)
        AppendNote(world.Ledger(), {"note", "steps/ could not be linked"});
}

void UnlinkSteps(const World& world)
{
    const std::string elsewhere = world.outside + "steps";
    struct stat st {};
    if (::lstat(world.Steps().c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    if (::unlink(world.Steps().c_str()) != 0 || ::rename(elsewhere.c_str(), world.Steps().c_str()) != 0)
        AppendNote(world.Ledger(), {"note", "steps/ could not be put back"});
}

namespace {

// The UTF-8 byte-order mark some editors put at a file's start.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes with the line ends they do not have: LF for CRLF where any
// line ends so, else CRLF for LF (a lone '\r' stays).
std::string OtherLineEnds(const std::string& bytes)
{
    return testing_support::OtherLineEnds(bytes, bytes.find("\r\n") != std::string::npos);
}

} // namespace

void ActBetween(const World& world, const Hand& hand)
{
    if (hand.between == BetweenOp::MoveFolder) {
        // The night's work kept apart: the results folder renamed, and a
        // new one made where the program keeps its results.
        const std::string folder = world.results.substr(0, world.results.size() - 1),
                          moved = MovedResults(world).substr(0, MovedResults(world).size() - 1);
        if (::rename(folder.c_str(), moved.c_str()) != 0 || ::mkdir(folder.c_str(), 0755) != 0)
            AppendNote(world.Ledger(), {"note", "the results folder could not be moved"});
        else
            AppendNote(world.Ledger(), {"moved-folder", world.results, moved + "/"});
        return;
    }
    for (const std::string& path : world.EditedFiles()) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const fs::path file(path);
        std::string to;
        switch (hand.between) {
        case BetweenOp::Rename:
            to = (file.parent_path() / (file.stem().string() + "-old" + file.extension().string())).string();
            break;
        case BetweenOp::Move:
            ::mkdir((file.parent_path() / "moved").c_str(), 0755);
            to = (file.parent_path() / "moved" / file.filename()).string();
            break;
        case BetweenOp::SymLink:
            ::mkdir(OtherDisc(world).c_str(), 0755);
            to = OtherDisc(world) + file.filename().string();
            break;
        case BetweenOp::SecondName: {
            const std::string backup = path + ".bak";
            if (::link(path.c_str(), backup.c_str()) != 0)
                AppendNote(world.Ledger(), {"note", "no second name for " + path});
            else
                AppendNote(world.Ledger(), {"second-name", path, backup});
            continue;
        }
        case BetweenOp::AddMark: {
            const std::string bytes = ReadWhole(path);
            if (!bytes.starts_with(kByteOrderMark))
                SaveAs(path, {kByteOrderMark, bytes}, explorer::Save::Rename);
            continue;
        }
        case BetweenOp::LineEnds: {
            // The editor's conversion: the judge takes either line end for a
            // line's in a round of it.
            const std::string bytes = ReadWhole(path);
            if (bytes.find('\n') != std::string::npos) {
                SaveAs(path, OtherLineEnds(bytes), explorer::Save::Rename);
                AppendNote(world.Ledger(), {"line-ends", path});
            }
            continue;
        }
        case BetweenOp::StripMark: {
            const std::string bytes = ReadWhole(path);
            if (bytes.starts_with(kByteOrderMark))
                SaveAs(path, bytes.substr(kByteOrderMark.size()), explorer::Save::Rename);
            continue;
        }
        case BetweenOp::StripLastEnd: {
            // The last line, as it stood, is the user's without its end.
            const std::string bytes = ReadWhole(path);
            const std::size_t end = bytes.ends_with("\r\n") ? 2 : bytes.ends_with('\n') ? 1 : 0;
            if (end == 0)
                continue;
            const std::size_t previous = bytes.rfind('\n', bytes.size() - end - 1);
            std::size_t line = previous == std::string::npos ? 0 : previous + 1;
            if (line == 0 && bytes.starts_with(kByteOrderMark))
                line = kByteOrderMark.size();
            SaveAs(path, bytes.substr(0, bytes.size() - end), explorer::Save::Rename);
            AppendNote(world.Ledger(), {"stripped-end", bytes.substr(line)});
            continue;
        }
        case BetweenOp::MoveFolder: continue;
        }
        if (::rename(path.c_str(), to.c_str()) != 0) {
            AppendNote(world.Ledger(), {"note", "could not move " + path});
            continue;
        }
        if (hand.between != BetweenOp::SymLink) {
            AppendNote(world.Ledger(), {"renamed", path, to});
        } else if (::symlink(to.c_str(), path.c_str()) != 0) {
            AppendNote(world.Ledger(), {"note", "could not link " + path});
        } else {
            AppendNote(world.Ledger(), {"linked", path, to});
        }
    }
}

// ---- The other processes -------------------------------------------------------

namespace {

void AppendRecord(const std::string& path, const std::string& record)
{
    platform::File file(path, platform::File::Mode::Append);
    platform::AppendWholeNoted(file, record);
}

// Another instance's sample: its record measured into the solution log,
// then filed beside its sample file.
bool OtherSample(const World& world, const std::string& record)
{
    reduction::SetAsideOutcome earlier;
    platform::ResultsStep step;
    reduction::ResultsAppender log(reduction::kSolutionLogFile);
    if (!log.Append(record))
        return false;
    reduction::FileSampleLog(step, world.OtherSample(), reduction::EarlierStamp(), earlier);
    return true;
}

} // namespace

void OtherProcess(const World& world, const Hand& hand, int ready, int go, int done)
{
    if (hand.kind == HandKind::Member)
        BecomeMember(kSecondMember);
    EnterWorld(world, hand.kind == HandKind::Member ? "member" : "other");
    const std::string record = HandRecord(hand);
    bool completed = true;
    std::optional<platform::ResultsStep> live;
    try {
        if (StartsLive(hand)) {
            live.emplace();
            AppendRecord(world.Primary(), record);
        }
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        completed = false;
    }
    char byte = 'r';
    if (::write(ready, &byte, 1) != 1)
        ::_exit(8);
    // The point, or the scenario's end.
    if (::read(go, &byte, 1) < 0)
        ::_exit(8);
    try {
        if (hand.beside && !BesideWork(hand)) {
            // The window's step ends once the scenario has.
            if (live)
                live->Finish();
        } else switch (hand.other) {
        case OtherOp::Append:
        case OtherOp::Abandon: {
            platform::ResultsStep step;
            AppendRecord(world.Primary(), record);
            if (hand.other == OtherOp::Append)
                step.Finish();
            else
                completed = step.Abandon().empty();
            break;
        }
        case OtherOp::Move: completed = ops::MoveLogToResult(world.OtherNight()); break;
        case OtherOp::Cut: {
            platform::ResultsStep step;
            measure::AppendToLogs({{world.Profile(), record, true}});
            step.Finish();
            break;
        }
        case OtherOp::TakeBack:
            if (live)
                completed = live->Abandon().empty();
            break;
        case OtherOp::Killed: testing_support::DieAsKilled();
        case OtherOp::Reset: {
            const reduction::SetAsideOutcome outcome = reduction::SetAsideOutputFiles(reduction::EarlierStamp());
            const std::string notice = reduction::SetAsideNotice(outcome);
            if (!notice.empty())
                platform::ShowMessage(notice);
            completed = outcome.kept.empty();
            break;
        }
        case OtherOp::Sample: completed = OtherSample(world, record); break;
        }
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        completed = false;
    }
    byte = 'd';
    if (::write(done, &byte, 1) != 1) {
        // The scenario has ended and waits for nobody.
    }
    ::_exit(completed ? 10 : 11);
}

} // namespace explorer
