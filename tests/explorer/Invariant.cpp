// The one invariant of a round, over every results file once the round's
// processes have ended: every byte the user typed stands once and in order
// (in whichever results file it may legitimately be); every record of a
// step stands once, or, where it stands more than once or torn, nothing of
// it was cut and the user was told the lines that hold it; no record, note
// or temporary is left behind; nothing is listed done that is not; nothing
// was written outside the data and results folders; no process crashed or
// hung.
#include "World.h"


#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>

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

bool IsLitter(const std::string& name)
{
    return name.ends_with(".step") || name.ends_with(".cut") || name.find(".tmp") != std::string::npos ||
           name.ends_with(".kept") || name.ends_with(".moved") || name.ends_with(".sample") || name.ends_with(".edit~");
}

// Where a known line stands: file and offset.
struct Place {
    std::string file;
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

std::string Status(int status)
{
    if (status == -1)
        return "did not end";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited " + std::to_string(WEXITSTATUS(status));
}

} // namespace

std::vector<std::string> Check(const Facts& facts)
{
    const World& world = facts.world;
    const Hand& hand = *facts.hand;
    std::vector<std::string> findings;

    // ---- The processes.
    for (const std::string& hung : facts.hung)
        findings.push_back(hung + " hung (killed after waiting)");
    auto normal = [](int status) {
        return status == -1 || (WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11));
    };
    const bool killedByFault = facts.round.fault.kind == FaultKind::Kill && facts.reached;
    if (!(normal(facts.scenario) || (killedByFault && WIFSIGNALED(facts.scenario) && WTERMSIG(facts.scenario) == SIGKILL)))
        findings.push_back("the scenario's process " + Status(facts.scenario));
    const bool otherKilled = !hand.beside && hand.other == OtherOp::Killed &&
                             (hand.kind == HandKind::Other || hand.kind == HandKind::Member);
    if (!(normal(facts.other) || (otherKilled && WIFSIGNALED(facts.other) && WTERMSIG(facts.other) == SIGKILL)))
        findings.push_back("the other hand's process " + Status(facts.other));
    for (const int start : facts.starts)
        if (!normal(start))
            findings.push_back("the next start " + Status(start));
    if (!normal(facts.rerun))
        findings.push_back("the rerun " + Status(facts.rerun));
    if (!findings.empty()) {
        const std::string errors = ReadWhole(world.Errors());
        if (!errors.empty())
            findings.push_back("its errors: " + Shown(errors, 600));
    }

    // ---- Writes outside the folders.
    {
        // One finding a process and file, with the calls that wrote it.
        std::vector<std::pair<std::string, std::string>> outside;
        for (const auto& note : ReadNotes(world.Outside())) {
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

    // ---- Litter.
    for (const std::string& top : {world.data, world.results}) {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(top, error); entry != fs::recursive_directory_iterator();
             entry.increment(error))
            if (IsLitter(entry->path().filename().string()))
                findings.push_back("left behind: " + entry->path().string());
    }
    {
        // steps/ through the link the user made of it.
        std::error_code error;
        if (fs::is_symlink(world.Steps(), error))
            for (const auto& entry : fs::directory_iterator(world.Steps(), error))
                if (IsLitter(entry.path().filename().string()))
                    findings.push_back("left behind (through the link steps/): " + entry.path().string());
    }

    // ---- What should stand, and how often.
    std::vector<Known> known = facts.made.lines;
    known.insert(known.end(), facts.records.begin(), facts.records.end());
    const std::string handRecord = HandRecord(hand);
    if (!handRecord.empty()) {
        const bool completed = WIFEXITED(facts.other) && WEXITSTATUS(facts.other) == 10;
        const bool itsWork = hand.beside || hand.other == OtherOp::Append || hand.other == OtherOp::Cut ||
                             hand.other == OtherOp::Sample;
        // Work that a fault of the round killed may have stood before it.
        const bool stands = completed && itsWork, mayStand = (completed || facts.otherCut) && itsWork;
        known.push_back({Known::Kind::HandRecord, handRecord, stands ? 1 : 0, mayStand ? 1 : 0, false});
    }
    std::vector<std::vector<std::string>> orders = facts.made.orders;
    auto find = [&](const std::string& text) -> Known* {
        for (Known& line : known)
            if (line.text == text || (line.kind == Known::Kind::User && Body(line.text) == Body(text)))
                return &line;
        return nullptr;
    };
    for (const auto& note : ReadNotes(world.Ledger())) {
        if (note[0] == "typed" && note.size() == 2) {
            known.push_back({Known::Kind::Typed, note[1], 1, 1, false});
        } else if (note[0] == "typed-huge") {
            known.push_back({Known::Kind::Typed, HugeLine(), 1, 1, false});
        } else if (note[0] == "deleted" && note.size() == 2) {
            if (Known* line = find(note[1])) {
                line->least = 0;
                if (line->kind == Known::Kind::User || line->kind == Known::Kind::Typed)
                    line->most = 0;
            }
        } else if (note[0] == "changed" && note.size() == 3) {
            // The line is the user's as corrected, where the old one stood;
            // the old one stands no more.
            if (Known* line = find(note[1])) {
                Known corrected = *line;
                corrected.text = note[2];
                line->least = line->most = 0;
                known.insert(known.begin() + (line - known.data()) + 1, corrected);
            }
        } else if (note[0] == "may-go" && note.size() == 2) {
            // A copy in flight edited whose original the move may yet take
            // with it.
            if (Known* line = find(note[1]))
                line->least = 0;
        } else if (note[0] == "copied" && note.size() == 2) {
            if (Known* line = find(note[1])) {
                ++line->least;
                ++line->most;
            }
        } else if (note[0] == "order") {
            orders.emplace_back(note.begin() + 1, note.end());
        } else if (note[0] == "note" && note.size() == 2) {
            findings.push_back("the hand: " + note[1]);
        }
    }

    // ---- What the user was told: the lines the messages named, as they
    // stood then.
    std::vector<std::string> told;
    std::vector<std::string> messages;
    for (const auto& note : ReadNotes(world.Messages())) {
        if (note.size() == 3 && !note[2].empty())
            told.push_back(note[2]);
        if (note.size() >= 2)
            messages.push_back(note[0] + ": " + note[1]);
    }
    if (hand.kind == HandKind::StepsLink &&
        std::none_of(messages.begin(), messages.end(), [](const std::string& message) {
            return message.find("символическая ссылка") != std::string::npos;
        }))
        findings.push_back("the start with steps/ a link did not refuse it and say so");
    // A line typed inside a step's bytes stood within the lines told: what
    // the user typed is no part of the step's.
    for (std::string& lines : told)
        for (const Known& line : known) {
            if (line.kind != Known::Kind::Typed)
                continue;
            const std::string typedText = line.text.size() > kHugeSize ? std::string(HugeMark()) : line.text;
            for (std::size_t at = lines.find(typedText); at != std::string::npos; at = lines.find(typedText, at))
                lines.erase(at, typedText.size());
        }
    auto wasTold = [&](const std::string& text) {
        return std::any_of(told.begin(), told.end(), [&](const std::string& lines) {
            return lines.find(Body(text)) != std::string::npos;
        });
    };

    // ---- The files.
    std::map<const Known*, Tally> tallies;
    std::map<std::string, const Known*> exact, byBody;
    std::vector<const Known*> typed;
    for (const Known& line : known) {
        if (line.kind == Known::Kind::Typed)
            typed.push_back(&line);
        else if (line.kind == Known::Kind::User)
            byBody.emplace(Body(line.text), &line);
        else
            exact.emplace(line.text, &line);
    }
    std::vector<Piece> torn;
    std::vector<std::string> files;
    for (const std::string& top : {world.data, world.results}) {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(top, error); entry != fs::recursive_directory_iterator();
             entry.increment(error))
            if (entry->is_regular_file() && HoldsResults(entry->path(), world) &&
                !IsLitter(entry->path().filename().string()))
                files.push_back(entry->path().string());
    }
    std::sort(files.begin(), files.end());
    const bool sampleAgain = world.scenario == Scenario::Sample && facts.rerun != -1;
    for (const std::string& file : files) {
        const bool earlierSampleLog =
            file.starts_with(world.results + "earlier/") && fs::path(file).filename() == fs::path(world.SampleLog()).filename();
        std::set<const Known*> setAsideOnce;
        const std::string bytes = ReadWhole(file);
        // Typed lines may stand inside another line: taken out first, the
        // places of the rest kept (pieces of the rest, each at its place).
        std::vector<std::pair<std::size_t, std::size_t>> typedAt;
        for (const Known* line : typed)
            for (std::size_t at = bytes.find(line->text); at != std::string::npos;
                 at = bytes.find(line->text, at + line->text.size())) {
                tallies[line].places.push_back({file, at});
                typedAt.emplace_back(at, at + line->text.size());
            }
        std::sort(typedAt.begin(), typedAt.end());
        std::string rest;
        std::vector<std::pair<std::size_t, std::size_t>> pieces; // (offset in rest, offset in bytes)
        std::size_t next = 0;
        for (const auto& [from, to] : typedAt) {
            if (from > next) {
                pieces.emplace_back(rest.size(), next);
                rest.append(bytes, next, from - next);
            }
            next = std::max(next, to);
        }
        if (typedAt.empty()) {
            pieces.emplace_back(0, 0);
            rest = bytes;
        } else if (next < bytes.size()) {
            pieces.emplace_back(rest.size(), next);
            rest.append(bytes, next);
        }
        auto origin = [&](std::size_t at) {
            auto piece = std::upper_bound(pieces.begin(), pieces.end(), std::make_pair(at, SIZE_MAX)) - 1;
            return piece->second + (at - piece->first);
        };
        for (std::size_t at = 0; at < rest.size();) {
            const std::size_t end = std::min(rest.find('\n', at), rest.size() - 1) + 1;
            const std::string line = rest.substr(at, end - at);
            const std::size_t from = origin(at);
            at = end;
            if (const auto found = exact.find(line); found != exact.end()) {
                // A sample measured again sets the log of the measurement
                // before aside, which may hold the same records, once each:
                // a second one there is the user's copy.
                if (!(sampleAgain && found->second->kind == Known::Kind::Record && earlierSampleLog &&
                      setAsideOnce.insert(found->second).second))
                    tallies[found->second].places.push_back({file, from});
                continue;
            }
            const std::string body = Body(line);
            if (const auto found = byBody.find(body); found != byBody.end() && !body.empty()) {
                tallies[found->second].places.push_back({file, from});
                continue;
            }
            // A blank line: the line end that began an append taken back.
            if (body.empty())
                continue;
            // The first line of a log cut to its tail: the end of an earlier
            // line, as the cut keeps a number of bytes.
            if (from == 0 && std::any_of(known.begin(), known.end(), [&](const Known& k) {
                    return k.trimmable && Body(k.text).ends_with(body);
                }))
                continue;
            const long number = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(from), '\n');
            const bool start = std::any_of(known.begin(), known.end(), [&](const Known& k) {
                return !k.trimmable && k.text.size() > body.size() && k.text.compare(0, body.size(), body) == 0;
            });
            if (start)
                torn.push_back({file, body, number});
            else
                findings.push_back("bytes that are no line of anyone's (a line cut or mangled) in " + file +
                                   " line " + std::to_string(number) + ": " + Shown(line));
        }
    }

    // ---- Each known line.
    auto where = [](const Tally& tally) {
        std::string text;
        for (const Place& place : tally.places)
            text += (text.empty() ? "" : ", ") + place.file;
        return text;
    };
    // The earlier lines of a log cut to its tail may go, but only with every
    // line before them.
    bool trimmedSeen = false;
    for (const Known& line : known) {
        const Tally& tally = tallies[&line];
        const int count = static_cast<int>(tally.places.size());
        const bool users = line.kind == Known::Kind::User || line.kind == Known::Kind::Typed;
        if (line.trimmable) {
            if (count == 0 && trimmedSeen && line.least > 0)
                findings.push_back("an earlier line of the cut log is gone while lines before it stand: " +
                                   Shown(line.text));
            trimmedSeen = trimmedSeen || count > 0;
            if (count > line.most && (line.most == 0 || !wasTold(line.text)))
                findings.push_back("the user's line stands " + std::to_string(count) + " times" +
                                   (line.most == 0 ? " as it was before the user changed or deleted it: "
                                                   : ", untold: ") +
                                   Shown(line.text) + " in " + where(tally));
            continue;
        }
        if (count < line.least) {
            findings.push_back(std::string(users ? "the user's line " : line.kind == Known::Kind::Record
                                                                             ? "the step's record "
                                                                             : "the other hand's record ") +
                               (count == 0 ? "is gone: " : "stands only " + std::to_string(count) + " times: ") +
                               Shown(line.text));
        } else if (count > line.most && users && line.most == 0) {
            findings.push_back("the user's line stands " + std::to_string(count) +
                               " times as it was before the user changed or deleted it: " + Shown(line.text) + " in " +
                               where(tally));
        } else if (count > line.most && !wasTold(line.text)) {
            findings.push_back(std::string(users ? "the user's line " : line.kind == Known::Kind::Record
                                                                             ? "the step's record "
                                                                             : "the other hand's record ") +
                               "stands " + std::to_string(count) + " times and the user was not told: " +
                               Shown(line.text) + " in " + where(tally));
        }
    }
    for (const Piece& piece : torn)
        if (!wasTold(piece.text))
            findings.push_back("a torn line stands and the user was not told: " + piece.file + " line " +
                               std::to_string(piece.line) + ": " + Shown(piece.text));

    // ---- Order: the user's lines that stood in one file stand in the same
    // order wherever they stand together.
    for (const std::vector<std::string>& order : orders)
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            const Known* a = find(order[i]);
            const Known* b = find(order[i + 1]);
            if (!a || !b || a->trimmable || b->trimmable)
                continue;
            const Tally& first = tallies[a];
            const Tally& second = tallies[b];
            if (first.places.size() == 1 && second.places.size() == 1 &&
                first.places[0].file == second.places[0].file && first.places[0].at > second.places[0].at)
                findings.push_back("the user's lines stand out of order in " + first.places[0].file + ": " +
                                   Shown(b->text) + " before " + Shown(a->text));
        }

    // ---- Listed done only when done.
    for (const World::Done& work : world.DoneWorks()) {
        if (ReadWhole(work.list).find(work.entry) == std::string::npos)
            continue;
        for (const Known& record : facts.records) {
            if (record.text.find(" " + work.what + " ") == std::string::npos)
                continue;
            const Known* line = find(record.text);
            // A record the user deleted is the user's to miss.
            if (line->least == 0)
                continue;
            const Tally& tally = tallies[line];
            const bool home = std::any_of(tally.places.begin(), tally.places.end(), [&](const Place& place) {
                return work.home.empty() || place.file == work.home;
            });
            if (!home)
                findings.push_back("listed done in " + work.list + " but its record is not in " +
                                   (work.home.empty() ? std::string("the results") : work.home) + ": " +
                                   Shown(record.text));
        }
    }

    // ---- Done in the end.
    if (!RerunsAlways(world.scenario)) {
        const bool first = WIFEXITED(facts.scenario) && WEXITSTATUS(facts.scenario) == 10;
        const bool again = facts.rerun != -1 && WIFEXITED(facts.rerun) && WEXITSTATUS(facts.rerun) == 10;
        if (!first && !again)
            findings.push_back("the scenario did not complete when the user ran it again");
    }

    if (!findings.empty())
        for (const std::string& message : messages)
            findings.push_back("told: " + Shown(message, 300));
    return findings;
}

} // namespace explorer
