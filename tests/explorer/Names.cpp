// The names of the explorer's scenarios, hands, faults and rounds, the
// calls a dry run sees and the faults each can take, and what an unsound
// round prints.
#include "World.h"

#include "platform/IoSeam.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace explorer {

// ---- Names -------------------------------------------------------------------

const char* ScenarioName(Scenario scenario)
{
    switch (scenario) {
    case Scenario::BatchFile: return "batch-file";
    case Scenario::RingStage: return "ring-stage";
    case Scenario::FitsBatch: return "fits-batch";
    case Scenario::Sample: return "sample";
    case Scenario::ProfileCut: return "profile-cut";
    }
    return "?";
}

namespace {

constexpr std::pair<Save, const char*> kSaves[] = {{Save::Rename, "rename"}, {Save::InPlace, "inplace"}};
constexpr std::pair<EditOp, const char*> kTwoEdits[] = {
    {EditOp::TypeAround, "around"}, {EditOp::DeleteAround, "delete-around"}, {EditOp::InsideAfter, "inside-after"}};

} // namespace

const std::vector<Hand>& Hands()
{
    static const std::vector<Hand> hands = [] {
        std::vector<Hand> all = {{"none", HandKind::None}};
        const std::pair<EditOp, const char*> edits[] = {
            {EditOp::TypeEnd, "end"},         {EditOp::TypeInside, "inside"},   {EditOp::TypeBefore, "before"},
            {EditOp::DeleteBefore, "delete-before"}, {EditOp::DeleteInside, "delete-inside"},
            {EditOp::Digit, "digit"},         {EditOp::Copy, "copy"},
        };
        for (const auto& [op, name] : edits)
            for (const auto& [save, saved] : kSaves)
                all.push_back({std::string("edit-") + name + "-" + saved, HandKind::Editor, op, save});
        // Two edits in one save, around the step's bytes.
        for (const auto& [op, name] : kTwoEdits)
            for (const auto& [save, saved] : kSaves)
                all.push_back({std::string("edit-") + name + "-" + saved, HandKind::Editor, op, save});
        // After the scenario's process ended: the user, told or not, types
        // at the end or just before the step's bytes, or deletes that line,
        // or makes two edits around them.
        for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"},
                                       std::pair{EditOp::DeleteBefore, "delete-before"},
                                       std::pair{EditOp::TypeAround, "around"},
                                       std::pair{EditOp::DeleteAround, "delete-around"}})
            for (const auto& [save, saved] : kSaves)
                all.push_back({std::string("after-") + name + "-" + saved, HandKind::EditorAfter, op, save});
        // The MPC reports edited, at a call and after the scenario.
        for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"},
                                       std::pair{EditOp::TypeAround, "around"},
                                       std::pair{EditOp::DeleteBefore, "delete-before"}, std::pair{EditOp::Digit, "digit"}})
            for (const auto& [save, saved] : kSaves) {
                Hand hand{std::string("report-edit-") + name + "-" + saved, HandKind::Editor, op, save};
                hand.edited = Edited::Reports;
                all.push_back(hand);
            }
        for (const auto& [save, saved] : kSaves) {
            Hand hand{std::string("report-after-around-") + saved, HandKind::EditorAfter, EditOp::TypeAround, save};
            hand.edited = Edited::Reports;
            all.push_back(hand);
        }
        const std::pair<OtherOp, const char*> others[] = {
            {OtherOp::Append, "append"},     {OtherOp::Abandon, "abandon"}, {OtherOp::Move, "move"},
            {OtherOp::Cut, "cut"},           {OtherOp::TakeBack, "takeback"}, {OtherOp::Killed, "killed"},
            {OtherOp::Reset, "reset"},       {OtherOp::Sample, "sample"},
        };
        for (const auto& [op, name] : others)
            all.push_back({std::string("other-") + name, HandKind::Other, EditOp::TypeEnd, Save::Rename, op});
        for (const auto& [op, name] : others)
            if (op != OtherOp::Abandon && op != OtherOp::Cut)
                all.push_back({std::string("member-") + name, HandKind::Member, EditOp::TypeEnd, Save::Rename, op});
        // The editor while another window's step is live: what a set-aside
        // keeps of that step must meet the user's file. And while another
        // window moves the log, resets or files a sample, once the
        // scenario has ended: the editor acts at a call of that window's.
        for (const auto& [other, work] : {std::pair{OtherOp::Append, ""}, std::pair{OtherOp::Move, "move-"},
                                          std::pair{OtherOp::Reset, "reset-"}, std::pair{OtherOp::Sample, "sample-"}})
            for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"}})
                for (const auto& [save, saved] : kSaves) {
                    Hand hand{std::string("beside-") + work + "edit-" + name + "-" + saved, HandKind::Editor, op, save,
                              other};
                    hand.beside = true;
                    all.push_back(hand);
                }
        // A line the editor deletes in place just as the step's write comes,
        // before the step's bytes or among them, and the write torn after as
        // many bytes as that line: the file as long as before both.
        for (const auto& [op, name] : {std::pair{EditOp::DeleteBefore, "delete-before"},
                                       std::pair{EditOp::DeleteInside, "delete-inside"}}) {
            Hand hand{std::string("edit-") + name + "-tied-inplace", HandKind::Editor, op, Save::InPlace};
            hand.tied = true;
            all.push_back(hand);
        }
        // A file the program does not search for moved bytes.
        all.push_back({"edit-huge-before-inplace", HandKind::Editor, EditOp::HugeBefore, Save::InPlace});
        all.push_back({"steps-link", HandKind::StepsLink});
        // Between runs: the results files renamed or moved, their folder
        // renamed, linked from another disc, given a second name, saved
        // with a byte-order mark, with the other line ends, without the mark
        // they were written with, or without the last line end.
        for (const auto& [op, name] : {std::pair{BetweenOp::Rename, "rename-files"}, std::pair{BetweenOp::Move, "move-files"},
                                       std::pair{BetweenOp::MoveFolder, "move-results-folder"},
                                       std::pair{BetweenOp::SymLink, "link-files"},
                                       std::pair{BetweenOp::SecondName, "second-name"},
                                       std::pair{BetweenOp::AddMark, "add-mark"},
                                       std::pair{BetweenOp::LineEnds, "convert-line-ends"},
                                       std::pair{BetweenOp::StripMark, "strip-mark"},
                                       std::pair{BetweenOp::StripLastEnd, "strip-last-end"}}) {
            Hand hand{name, HandKind::Between};
            hand.between = op;
            all.push_back(hand);
        }
        // A results file the user may not write, told, then mended, and a
        // line typed before the step's bytes or one of them deleted.
        all.push_back({"readonly-then-before", HandKind::ReadOnly, EditOp::TypeBefore, Save::InPlace});
        all.push_back({"readonly-then-delete-before", HandKind::ReadOnly, EditOp::DeleteBefore, Save::InPlace});
        // A work that ended the program twice, passed over by the scenario.
        all.push_back({"cut-twice", HandKind::CutTwice});
        // The work done whole once before, so that the earlier run's
        // records, the same bytes as the step's, stand where a look may
        // take them for the step's.
        Hand doneOnce{"done-once", HandKind::None};
        doneOnce.doneOnce = true;
        all.push_back(doneOnce);
        // After the scenario, an editor that saves in place in two calls
        // (cut, then written) with the next start's look between them: a
        // line typed at the end, or just before the step's bytes.
        for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"}})
            all.push_back({std::string("after-") + name + "-twocall", HandKind::EditorAfter, op, Save::TwoCalls});
        // A digit corrected in place, the file as long as before, on a
        // disc that keeps times to two seconds.
        {
            Hand hand{"coarse-edit-digit-inplace", HandKind::Editor, EditOp::Digit, Save::InPlace};
            hand.coarse = true;
            all.push_back(hand);
        }
        return all;
    }();
    return hands;
}

const Hand* HandNamed(const std::string& name)
{
    for (const Hand& hand : Hands())
        if (hand.name == name)
            return &hand;
    return nullptr;
}

bool HandFits(const Hand& hand, Scenario scenario)
{
    // Rounds of a file of 64 MiB are dear: one scenario that needs no copy
    // of the log shows what the program tells there.
    if (hand.kind == HandKind::Editor && hand.edit == EditOp::HugeBefore)
        return scenario == Scenario::BatchFile;
    // The profile logs stand in the data folder: no results folder of theirs.
    if (hand.kind == HandKind::Between && hand.between == BetweenOp::MoveFolder)
        return scenario != Scenario::ProfileCut;
    // A sample measured again sets its earlier log aside: another hand.
    if (hand.doneOnce)
        return scenario != Scenario::Sample;
    // The FITS batch alone writes the reports.
    if (hand.edited == Edited::Reports)
        return scenario == Scenario::FitsBatch;
    // The folder batch alone counts its works' attempts.
    if (hand.kind == HandKind::CutTwice)
        return scenario == Scenario::BatchFile || scenario == Scenario::RingStage;
    if (hand.kind != HandKind::Other && hand.kind != HandKind::Member && !BesideWork(hand))
        return true;
    switch (hand.other) {
    case OtherOp::Cut: return scenario == Scenario::ProfileCut;
    case OtherOp::Move:
    case OtherOp::Reset:
    case OtherOp::Sample: return scenario != Scenario::ProfileCut;
    default: return true;
    }
}

bool HasOther(const Hand& hand)
{
    return hand.kind == HandKind::Other || hand.kind == HandKind::Member || hand.beside;
}

bool StartsLive(const Hand& hand)
{
    return (hand.beside && !BesideWork(hand)) ||
           ((hand.kind == HandKind::Other || hand.kind == HandKind::Member) &&
            (hand.other == OtherOp::TakeBack || hand.other == OtherOp::Killed));
}

bool ActsBefore(const Hand& hand)
{
    return hand.kind == HandKind::CutTwice;
}

bool BesideWork(const Hand& hand)
{
    return hand.beside &&
           (hand.other == OtherOp::Move || hand.other == OtherOp::Reset || hand.other == OtherOp::Sample);
}

std::string FaultName(const Fault& fault)
{
    switch (fault.kind) {
    case FaultKind::None: return "none";
    case FaultKind::Kill:
        switch (fault.torn) {
        case kTornNone: return "torn-none";
        case kTornOne: return "torn-one";
        case kTornHalf: return "torn-half";
        case kTornAllButOne: return "torn-all-but-one";
        default: return "kill";
        }
    case FaultKind::Fail:
        return fault.error == ENOSPC ? "ENOSPC" : fault.error == EACCES ? "EACCES" : fault.error == EROFS ? "EROFS" : "?";
    case FaultKind::Short: return fault.torn == kTornHalf ? "full-half" : "?";
    }
    return "?";
}

bool FaultNamed(const std::string& name, Fault& fault)
{
    const std::pair<const char*, Fault> names[] = {
        {"none", {FaultKind::None}},
        {"kill", {FaultKind::Kill}},
        {"torn-none", {FaultKind::Kill, kTornNone}},
        {"torn-one", {FaultKind::Kill, kTornOne}},
        {"torn-half", {FaultKind::Kill, kTornHalf}},
        {"torn-all-but-one", {FaultKind::Kill, kTornAllButOne}},
        {"ENOSPC", {FaultKind::Fail, -1, ENOSPC}},
        {"EACCES", {FaultKind::Fail, -1, EACCES}},
        {"EROFS", {FaultKind::Fail, -1, EROFS}},
        {"full-half", {FaultKind::Short, kTornHalf, ENOSPC}},
    };
    for (const auto& [text, value] : names)
        if (name == text) {
            fault = value;
            return true;
        }
    return false;
}

const char* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Scenario: return "scenario";
    case Phase::Other: return "other";
    case Phase::Look: return "look";
    case Phase::Rerun: return "rerun";
    }
    return "?";
}

std::vector<Fall> FallsOf(const Round& round)
{
    std::vector<Fall> falls;
    if (round.point > 0)
        falls.push_back({round.fault, round.phase, round.point});
    if (round.then.point > 0)
        falls.push_back(round.then);
    return falls;
}

namespace {

// "37" for the scenario's 37th call, "look:12" for another process's.
std::string PointText(Phase phase, long point)
{
    return (phase == Phase::Scenario ? std::string() : std::string(PhaseName(phase)) + ":") + std::to_string(point);
}

bool PointFrom(const std::string& text, Phase& phase, long& point)
{
    const std::size_t colon = text.find(':');
    phase = Phase::Scenario;
    if (colon != std::string::npos) {
        bool found = false;
        for (const Phase named : {Phase::Other, Phase::Look, Phase::Rerun})
            if (text.compare(0, colon, PhaseName(named)) == 0 && colon == std::string(PhaseName(named)).size()) {
                phase = named;
                found = true;
            }
        if (!found)
            return false;
    }
    const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return false;
    point = std::stol(digits);
    return true;
}

} // namespace

std::string RoundText(const Round& round)
{
    std::string text = std::string(ScenarioName(round.scenario)) + "/" + std::to_string(round.appends) + "/" +
                       round.hand + "/" + FaultName(round.fault) + "/" + PointText(round.phase, round.point);
    if (round.then.point > 0)
        text += "/" + FaultName(round.then.fault) + "/" + PointText(round.then.phase, round.then.point);
    return text;
}

bool RoundFromText(const std::string& text, Round& round)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '/');)
        parts.push_back(part);
    if (parts.size() != 5 && parts.size() != 7)
        return false;
    round = {};
    bool found = false;
    for (const Scenario scenario : kScenarios)
        if (parts[0] == ScenarioName(scenario)) {
            round.scenario = scenario;
            found = true;
        }
    if (parts[1].size() != 1 || parts[1][0] < '1' || parts[1][0] > '3')
        return false;
    round.appends = parts[1][0] - '0';
    round.hand = parts[2];
    if (!found || !HandNamed(parts[2]) || !FaultNamed(parts[3], round.fault) ||
        !PointFrom(parts[4], round.phase, round.point))
        return false;
    if (parts.size() == 5)
        return true;
    // The second fault falls later than the first: in the same process at
    // a later call, or in a process that follows.
    return round.point > 0 && FaultNamed(parts[5], round.then.fault) &&
           PointFrom(parts[6], round.then.phase, round.then.point) && round.then.point > 0 &&
           (round.then.phase > round.phase || (round.then.phase == round.phase && round.then.point > round.point));
}

std::string ReplayCommand(const Round& round)
{
    return "ORVELA_EXPLORER_ROUND=" + RoundText(round) + " ORVELA_EXPLORER_KEEP=1 build/asan/bin/test_explorer "
           "--gtest_filter=Explorer.Replay";
}

bool MembersAvailable()
{
    return ::geteuid() == 0;
}

// ---- Faults --------------------------------------------------------------------

// The bytes of a write of count that a torn kill writes before the end.
std::size_t TornBytes(int torn, std::size_t count)
{
    switch (torn) {
    case kTornOne: return std::min<std::size_t>(1, count);
    case kTornHalf: return count / 2;
    case kTornAllButOne: return count > 0 ? count - 1 : 0;
    default: return 0;
    }
}

bool CanFail(const CallSeen& call, int error)
{
    return (error == ENOSPC && call.spaceCanFail) || (error == EACCES && call.accessCanFail) ||
           (error == EROFS && call.readOnlyCanFail);
}

CallSeen Seen(const platform::io::Event& event)
{
    using platform::io::Call;
    CallSeen seen;
    switch (event.call) {
    case Call::Open: {
        const int flags = static_cast<int>(event.count);
        const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
        const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        seen = {writes ? 'O' : 'o', 0, creates, true, writes};
        break;
    }
    case Call::Read: seen = {'r', 0, false, false, false}; break;
    case Call::Write: seen = {'w', event.count, true, false, false}; break;
    case Call::Truncate: seen = {'t', 0, false, false, false}; break;
    case Call::Rename: seen = {'n', 0, true, true, true}; break;
    case Call::Unlink: seen = {'u', 0, false, true, true}; break;
    case Call::Link: seen = {'l', 0, true, true, true}; break;
    case Call::MakeFolder: seen = {'m', 0, true, true, true}; break;
    case Call::Lock: seen = {'k', 0, false, false, false}; break;
    case Call::Look: seen = event.path ? CallSeen{'S', 0, false, true, false} : CallSeen{'s', 0, false, false, false}; break;
    case Call::Sync: seen = {'y', 0, true, false, false}; break;
    case Call::Mode: seen = {'c', 0, false, false, true}; break;
    }
    return seen;
}

std::string CallsText(const std::vector<CallSeen>& calls)
{
    std::string text;
    for (const CallSeen& call : calls)
        text += std::string(1, call.kind) + " " + std::to_string(call.bytes) + " " + (call.spaceCanFail ? "1" : "0") +
                (call.accessCanFail ? "1" : "0") + (call.readOnlyCanFail ? "1" : "0") + "\n";
    return text;
}

std::vector<CallSeen> CallsFrom(const std::string& text)
{
    std::vector<CallSeen> calls;
    std::istringstream in(text);
    std::string kind, bytes, can;
    while (in >> kind >> bytes >> can) {
        if (kind.size() != 1 || can.size() != 3)
            break;
        calls.push_back({kind[0], static_cast<std::size_t>(std::stoull(bytes)), can[0] == '1', can[1] == '1',
                         can[2] == '1'});
    }
    return calls;
}

std::vector<CallSeen>& PhaseCalls::Of(Phase phase)
{
    switch (phase) {
    case Phase::Other: return other;
    case Phase::Look: return look;
    case Phase::Rerun: return rerun;
    default: return scenario;
    }
}

const std::vector<CallSeen>& PhaseCalls::Of(Phase phase) const
{
    return const_cast<PhaseCalls*>(this)->Of(phase);
}

PhaseCalls PhaseCallsFrom(const std::string& text)
{
    PhaseCalls calls;
    for (const std::vector<std::string>& note : NotesIn(text)) {
        if (note.size() != 2)
            continue;
        for (const Phase phase : {Phase::Scenario, Phase::Other, Phase::Look, Phase::Rerun})
            if (note[0] == PhaseName(phase)) {
                for (const CallSeen& call : CallsFrom(note[1]))
                    calls.Of(phase).push_back(call);
            }
    }
    return calls;
}

std::vector<Fault> FaultsAt(const CallSeen& call, const Hand& hand)
{
    // A tear tied to the edit: a kill or a full disc in a write, its bytes
    // as many as the edit deleted (the round's hook ties them).
    if (hand.tied)
        return call.kind == 'w' && call.bytes > 1
                   ? std::vector<Fault>{{FaultKind::Kill, kTornHalf}, {FaultKind::Short, kTornHalf, ENOSPC}}
                   : std::vector<Fault>{};
    std::vector<Fault> faults = {{FaultKind::None}};
    const bool all = hand.kind == HandKind::None || hand.kind == HandKind::EditorAfter || ActsBefore(hand);
    if (call.kind != 'w') {
        faults.push_back({FaultKind::Kill});
    } else {
        // Distinct tears only: a write of two bytes has no half apart from
        // its one.
        std::vector<std::size_t> written;
        for (const int torn : all ? std::vector<int>{kTornNone, kTornOne, kTornHalf, kTornAllButOne}
                                  : std::vector<int>{kTornNone, kTornHalf}) {
            const std::size_t bytes = TornBytes(torn, call.bytes);
            if (bytes < std::max<std::size_t>(call.bytes, 1) &&
                std::find(written.begin(), written.end(), bytes) == written.end()) {
                written.push_back(bytes);
                faults.push_back({FaultKind::Kill, torn});
            }
        }
    }
    if (all)
        for (const int error : {ENOSPC, EACCES, EROFS})
            if (CanFail(call, error))
                faults.push_back({FaultKind::Fail, -1, error});
    // A write that fills the disc halfway, with every hand: its holder lives
    // on with its torn bytes in the file, which no kill leaves.
    if (call.kind == 'w' && TornBytes(kTornHalf, call.bytes) > 0)
        faults.push_back({FaultKind::Short, kTornHalf, ENOSPC});
    // The scenario with nobody's hand and no fault is one round, not one a
    // point; so it is with a hand that acts between runs or before the
    // scenario.
    if (hand.kind == HandKind::None || hand.kind == HandKind::Between || ActsBefore(hand))
        faults.erase(faults.begin());
    return faults;
}

namespace {

// What a call of a dry run was, in words.
std::string CallName(const std::string& call)
{
    static const std::pair<char, const char*> names[] = {
        {'o', "an open to read"}, {'O', "an open to write or make"}, {'r', "a read"},     {'w', "a write"},
        {'t', "a cut"},           {'n', "a rename"},                 {'u', "a removal"},  {'l', "a link"},
        {'m', "a folder made"},   {'k', "a lock"},                   {'s', "a look at an open file"},
        {'S', "a look at a path"}, {'y', "a sync"},                  {'c', "a change of mode"},
        {'M', "a message shown"},
    };
    for (const auto& [kind, name] : names)
        if (!call.empty() && call[0] == kind)
            return std::string(name) + (call.size() > 2 ? " of " + call.substr(2) + " bytes" : std::string());
    return call;
}

} // namespace

std::string Report(const Outcome& outcome)
{
    const Round& round = outcome.round;
    std::string text = "UNSOUND " + RoundText(round) + "\n  scenario " + ScenarioName(round.scenario) + ", appends " +
                       std::to_string(round.appends) + ", hand " + round.hand + ", fault " + FaultName(round.fault) +
                       ", point " + PointText(round.phase, round.point) +
                       (!outcome.call.empty() ? " (" + CallName(outcome.call) + ")" : " (not reached)");
    if (round.then.point > 0)
        text += ", then " + FaultName(round.then.fault) + " at " + PointText(round.then.phase, round.then.point) +
                (!outcome.thenCall.empty() ? " (" + CallName(outcome.thenCall) + ")" : " (not reached)");
    text += "\n";
    for (const std::string& finding : outcome.findings)
        text += "  - " + finding + "\n";
    text += "  replay: " + ReplayCommand(round) + "\n";
    return text;
}

} // namespace explorer
