// The rounds whose faults fall beyond the scenario's own process, or two in
// one round, and the rule that keeps a whole sweep of them within about
// three hours on eight cores of an optimised build.
//
// A kill just before a call that changes nothing on disc (a read, a look at
// a file, a lock, a sync) leaves the files as a kill just before the next
// call that does: a first kill, and a second one after which only the
// files pass on, falls only before calls that change something (a write
// before its first byte and halfway through it). Of these first kills,
// those that leave the next start's look work to do (its look makes more
// calls than one with nothing to do) start the rounds of a fault in the
// look, since a fault in a look with nothing to do finds nothing. Then:
//
// - hand none, every scenario and appends: after each such kill, a kill at
//   each changing call of the look, a full disc, a refused access and a
//   read-only disc at each call of it where they can fail; after every
//   first kill, a kill at each changing call of the rerun (which then needs
//   another start and rerun);
// - hand none: a failed write (each error, at each changing call where it
//   can fail), then a kill at each changing call after it in the scenario;
// - the editor at a call (edit-*, report-edit-*): after each kill that
//   leaves the look work, the editor at every call of the look (what it
//   reads before the edit and what after differ at every call);
// - the editor after the scenario (after-*, report-after-*): after each
//   kill that leaves the look work, a kill at each changing call of the
//   look;
// - another instance or member (other-*, member-*): every fault at every
//   call of its process, its work done once the scenario has ended.
//
// The calls of each process after a first fault come from a dry run of the
// round with that fault alone (the hand's own where the hand acts before
// the look, hand none's where it acts in it), so every round is replayable
// by its text.
#include "World.h"

#include <cerrno>
#include <functional>

namespace explorer {

namespace {

// Whether a call can change what is on disc.
bool Changes(const CallSeen& call)
{
    switch (call.kind) {
    case 'O':
    case 'w':
    case 't':
    case 'n':
    case 'u':
    case 'l':
    case 'm':
    case 'c': return true;
    default: return false;
    }
}

// The kills that leave different files at the call: before it, and for a
// write halfway through it too.
std::vector<Fault> KillsAt(const CallSeen& call)
{
    if (!Changes(call))
        return {};
    if (call.kind != 'w')
        return {{FaultKind::Kill}};
    std::vector<Fault> kills = {{FaultKind::Kill, kTornNone}};
    if (TornBytes(kTornHalf, call.bytes) > 0)
        kills.push_back({FaultKind::Kill, kTornHalf});
    return kills;
}

std::vector<Fault> FailsAt(const CallSeen& call)
{
    std::vector<Fault> fails;
    for (const int error : {ENOSPC, EACCES, EROFS})
        if (CanFail(call, error))
            fails.push_back({FaultKind::Fail, -1, error});
    return fails;
}

bool EditsAtCall(const Hand& hand)
{
    return hand.kind == HandKind::Editor && !hand.beside && hand.edit != EditOp::HugeBefore;
}

// The hand whose dry run of a first fault a hand shares: the editor at a
// call acts only at the second, so its files are hand none's until then.
const Hand& FirstFaultHand(const Hand& hand)
{
    return EditsAtCall(hand) ? *HandNamed("none") : hand;
}

// Whether the rule has rounds of two faults, or of the other process, for
// the hand.
bool HasLaterRounds(const Hand& hand)
{
    return hand.kind == HandKind::None || EditsAtCall(hand) || hand.kind == HandKind::EditorAfter ||
           ((hand.kind == HandKind::Other || hand.kind == HandKind::Member) && hand.other != OtherOp::Killed);
}

// The first kills of the scenario's calls, as rounds of the hand.
std::vector<Round> FirstKills(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> firsts;
    const std::vector<CallSeen> calls = DryRun(scenario, appends, hand);
    for (std::size_t i = 0; i < calls.size(); ++i)
        for (const Fault& kill : KillsAt(calls[i]))
            firsts.push_back({scenario, appends, hand.name, kill, static_cast<long>(i + 1)});
    return firsts;
}

// The failed writes of the scenario's calls, hand none's.
std::vector<Round> FirstFails(Scenario scenario, int appends)
{
    std::vector<Round> firsts;
    const std::vector<CallSeen> calls = DryRun(scenario, appends, *HandNamed("none"));
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (Changes(calls[i]))
            for (const Fault& fail : FailsAt(calls[i]))
                firsts.push_back({scenario, appends, "none", fail, static_cast<long>(i + 1)});
    return firsts;
}

// The dry runs the hand's rounds start from.
std::vector<Round> FirstFaults(Scenario scenario, int appends, const Hand& hand)
{
    if (!HandFits(hand, scenario) || !HasLaterRounds(hand) || (hand.kind == HandKind::Member && !MembersAvailable()))
        return {};
    if (hand.kind == HandKind::Other || hand.kind == HandKind::Member)
        return {{scenario, appends, hand.name, {FaultKind::None}, 0}};
    std::vector<Round> firsts = FirstKills(scenario, appends, FirstFaultHand(hand));
    if (hand.kind == HandKind::None) {
        const std::vector<Round> fails = FirstFails(scenario, appends);
        firsts.insert(firsts.end(), fails.begin(), fails.end());
    }
    // Where the look has nothing to do: the plain world's.
    firsts.push_back({scenario, appends, "none", {FaultKind::None}, 0});
    return firsts;
}

// The second faults after first: at its own process's later calls or at
// the look's or the rerun's, each fault of faults(call) at call.
void Then(const Round& first, Phase phase, const std::vector<CallSeen>& calls, std::size_t from,
          const std::function<std::vector<Fault>(const CallSeen&)>& faults, const std::string& hand,
          std::vector<Round>& rounds)
{
    for (std::size_t i = from; i < calls.size(); ++i)
        for (const Fault& fault : faults(calls[i])) {
            Round round = first;
            round.hand = hand;
            round.then = {fault, phase, static_cast<long>(i + 1)};
            rounds.push_back(round);
        }
}

} // namespace

std::vector<Round> LaterRounds(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> rounds;
    const std::vector<Round> firsts = FirstFaults(scenario, appends, hand);
    if (firsts.empty())
        return rounds;
    if (hand.kind == HandKind::Other || hand.kind == HandKind::Member) {
        const std::vector<CallSeen> calls = DryRunOf(firsts.front()).other;
        const Hand& all = *HandNamed("none");
        for (std::size_t i = 0; i < calls.size(); ++i)
            for (const Fault& fault : FaultsAt(calls[i], all))
                rounds.push_back({scenario, appends, hand.name, fault, static_cast<long>(i + 1), Phase::Other});
        return rounds;
    }
    const std::size_t idle = DryRunOf(firsts.back()).look.size();
    const auto none = [](const CallSeen&) { return std::vector<Fault>{{FaultKind::None}}; };
    const auto killsOrFails = [](const CallSeen& call) {
        std::vector<Fault> faults = KillsAt(call);
        const std::vector<Fault> fails = FailsAt(call);
        faults.insert(faults.end(), fails.begin(), fails.end());
        return faults;
    };
    for (std::size_t i = 0; i + 1 < firsts.size(); ++i) {
        const Round& first = firsts[i];
        const PhaseCalls calls = DryRunOf(first);
        if (first.fault.kind == FaultKind::Fail) {
            Then(first, Phase::Scenario, calls.scenario, static_cast<std::size_t>(first.point), KillsAt, hand.name,
                 rounds);
            continue;
        }
        const bool lookWorks = calls.look.size() > idle;
        if (hand.kind == HandKind::None) {
            if (lookWorks)
                Then(first, Phase::Look, calls.look, 0, killsOrFails, hand.name, rounds);
            Then(first, Phase::Rerun, calls.rerun, 0, KillsAt, hand.name, rounds);
        } else if (EditsAtCall(hand)) {
            if (lookWorks)
                Then(first, Phase::Look, calls.look, 0, none, hand.name, rounds);
        } else if (lookWorks) {
            Then(first, Phase::Look, calls.look, 0, KillsAt, hand.name, rounds);
        }
    }
    return rounds;
}

void PrepareLaterDryRuns(const std::string& only, int workers)
{
    PrepareDryRuns(workers);
    std::vector<Round> firsts;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands())
                if (Chosen(only, scenario, appends, hand)) {
                    const std::vector<Round> some = FirstFaults(scenario, appends, hand);
                    firsts.insert(firsts.end(), some.begin(), some.end());
                }
    PrepareDryRunsOf(firsts, workers);
}

} // namespace explorer
