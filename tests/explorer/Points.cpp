// The rounds whose faults fall beyond the scenario's own process, or two in
// one round, and the rule that keeps a whole sweep of them within about
// three hours on eight cores of an optimised build.
//
// A kill just before a call that changes nothing on disc (a read, a look at
// a file, a lock, a sync) leaves the files as a kill just before the next
// call that does: a first kill, and a second one after which only the
// files pass on, falls only before calls that change something (a write
// before its first byte and halfway through it), or what the user has seen
// (a message shown). Of these first kills, those that leave the next
// start's look work to do (its look makes more calls than one with nothing
// to do) start the rounds of a fault in the look, since a fault in a look
// with nothing to do finds nothing. Then:
//
// - hand none, every scenario and appends: after each such kill, a kill at
//   each changing call of the look, and a full disc, a refused access and
//   a read-only disc at each call of it where they can fail; after every
//   first kill, a kill at each changing call of the rerun (which then needs
//   another start and rerun); a failed write (each error, at each changing
//   call where it can fail), then a kill at each changing call after it in
//   the scenario;
// - the editor at a call (edit-*, report-edit-*), one append: after each
//   kill that leaves the look work, the editor at every call of the look
//   (what the look read before the edit and what after differ at every
//   call, not only at changing ones);
// - the editor after the scenario (after-*, report-after-*), one append:
//   after each kill that leaves the look work, a kill at each changing call
//   of the look; for a save in two calls (after-*-twocall), its second call
//   at every call of the look instead;
// - a disc with coarse times (coarse-*): none (its calls are not those of
//   the dry runs the rule shares);
// - another instance or member (other-*, member-*), every scenario and
//   appends: every fault at every call of its process, its work done once
//   the scenario has ended.
//
// The editor's rounds of two faults take one append: what the look does
// with a step's appends is the same for one as for three, and with all
// three they would be most of the sweep. The calls of each process after a
// first fault come from a dry run of the round with that fault alone (the
// hand's own where the hand acts before the look, hand none's where it acts
// in it), so every round is replayable by its text.
#include "World.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <random>
#include <utility>

namespace explorer {

namespace {

// Whether a call can change what is on disc, or what the user has seen (a
// message shown).
bool Changes(const CallSeen& call)
{
    switch (call.kind) {
    case 'M':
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

// Whether the hand's editor acts at a call of the look: at a call, or the
// second call of a save in two calls.
bool ActsInTheLook(const Hand& hand)
{
    return EditsAtCall(hand) || hand.save == Save::TwoCalls;
}

// The hand whose dry run of a first fault a hand shares: the editor at a
// call acts only at the second, so its files are hand none's until then.
const Hand& FirstFaultHand(const Hand& hand)
{
    return EditsAtCall(hand) ? *HandNamed("none") : hand;
}

// Whether the rule has rounds of two faults, or of the other process, for
// the hand and appends.
bool HasLaterRounds(const Hand& hand, int appends)
{
    if (hand.kind == HandKind::None)
        return true;
    // Coarse times make other calls than the dry runs that the rule shares
    // count: their rounds are those of the scenario's calls.
    if (hand.coarse)
        return false;
    if (EditsAtCall(hand) || hand.kind == HandKind::EditorAfter)
        return appends == 1;
    return (hand.kind == HandKind::Other || hand.kind == HandKind::Member) && hand.other != OtherOp::Killed;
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

// The failed writes of the scenario's calls, of a hand that acts nowhere
// (none, or the work done once before).
std::vector<Round> FirstFails(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> firsts;
    const std::vector<CallSeen> calls = DryRun(scenario, appends, hand);
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (Changes(calls[i]))
            for (const Fault& fail : FailsAt(calls[i]))
                firsts.push_back({scenario, appends, hand.name, fail, static_cast<long>(i + 1)});
    return firsts;
}

// The round of the scenario without fault, whose look has nothing to do.
Round Idle(Scenario scenario, int appends)
{
    return {scenario, appends, "none", {FaultKind::None}, 0};
}

// The dry runs the hand's rounds start from: its first faults, or the
// plain round of another instance's or member's hand.
std::vector<Round> FirstFaults(Scenario scenario, int appends, const Hand& hand)
{
    if (!HandFits(hand, scenario) || !HasLaterRounds(hand, appends) ||
        (hand.kind == HandKind::Member && !MembersAvailable()))
        return {};
    if (hand.kind == HandKind::Other || hand.kind == HandKind::Member)
        return {{scenario, appends, hand.name, {FaultKind::None}, 0}};
    std::vector<Round> firsts = FirstKills(scenario, appends, FirstFaultHand(hand));
    if (hand.kind == HandKind::None) {
        const std::vector<Round> fails = FirstFails(scenario, appends, hand);
        firsts.insert(firsts.end(), fails.begin(), fails.end());
    }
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

// The hand's rounds that start from first (one of FirstFaults).
std::vector<Round> RoundsAfter(const Round& first, const Hand& hand)
{
    std::vector<Round> rounds;
    const PhaseCalls calls = DryRunOf(first);
    if (hand.kind == HandKind::Other || hand.kind == HandKind::Member) {
        const Hand& all = *HandNamed("none");
        for (std::size_t i = 0; i < calls.other.size(); ++i)
            for (const Fault& fault : FaultsAt(calls.other[i], all))
                rounds.push_back(
                    {first.scenario, first.appends, hand.name, fault, static_cast<long>(i + 1), Phase::Other});
        return rounds;
    }
    if (first.fault.kind == FaultKind::Fail) {
        Then(first, Phase::Scenario, calls.scenario, static_cast<std::size_t>(first.point), KillsAt, hand.name,
             rounds);
        return rounds;
    }
    const bool lookWorks = calls.look.size() > DryRunOf(Idle(first.scenario, first.appends)).look.size();
    if (hand.kind == HandKind::None) {
        if (lookWorks)
            Then(first, Phase::Look, calls.look, 0,
                 [](const CallSeen& call) {
                     std::vector<Fault> faults = KillsAt(call);
                     const std::vector<Fault> fails = FailsAt(call);
                     faults.insert(faults.end(), fails.begin(), fails.end());
                     return faults;
                 },
                 hand.name, rounds);
        Then(first, Phase::Rerun, calls.rerun, 0, KillsAt, hand.name, rounds);
    } else if (lookWorks) {
        // The editor at a call acts there alone; after the scenario, it
        // acted before the look, or a save in two calls ends at the call.
        if (ActsInTheLook(hand))
            Then(first, Phase::Look, calls.look, 0,
                 [](const CallSeen&) { return std::vector<Fault>{{FaultKind::None}}; }, hand.name, rounds);
        else
            Then(first, Phase::Look, calls.look, 0, KillsAt, hand.name, rounds);
    }
    return rounds;
}

// The first faults (as choose keeps them) of the groups only names, each
// with its group's hand, their dry runs made side by side.
std::vector<std::pair<Round, const Hand*>> PrepareFirstFaults(
    const std::string& only, int workers, const std::function<std::vector<Round>(std::vector<Round>)>& choose)
{
    PrepareDryRuns(workers);
    std::vector<std::pair<Round, const Hand*>> firsts;
    std::vector<Round> runs;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands())
                if (Chosen(only, scenario, appends, hand)) {
                    const std::vector<Round> some = choose(FirstFaults(scenario, appends, hand));
                    for (const Round& first : some)
                        firsts.emplace_back(first, &hand);
                    runs.insert(runs.end(), some.begin(), some.end());
                    if (!some.empty())
                        runs.push_back(Idle(scenario, appends));
                }
    PrepareDryRunsOf(runs, workers);
    return firsts;
}

// Whether the hand has rounds after a first fault whose later fault falls
// in the phase, by the rule above.
bool HasLaterIn(const Hand& hand, Phase phase)
{
    switch (phase) {
    case Phase::Look: return hand.kind == HandKind::None || EditsAtCall(hand) || hand.kind == HandKind::EditorAfter;
    case Phase::Rerun:
    case Phase::Scenario: return hand.kind == HandKind::None;
    case Phase::Other: return hand.kind == HandKind::Other || hand.kind == HandKind::Member;
    }
    return false;
}

} // namespace

Phase LaterPhase(const Round& round)
{
    return round.then.point > 0 ? round.then.phase : round.phase;
}

std::vector<Round> LaterRounds(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> rounds;
    for (const Round& first : FirstFaults(scenario, appends, hand)) {
        const std::vector<Round> some = RoundsAfter(first, hand);
        rounds.insert(rounds.end(), some.begin(), some.end());
    }
    return rounds;
}

void PrepareLaterDryRuns(const std::string& only, int workers)
{
    PrepareFirstFaults(only, workers, [](std::vector<Round> firsts) { return firsts; });
}

std::vector<Round> SampleLaterRounds(unsigned seed, std::size_t count, const std::string& only, int workers)
{
    std::mt19937 random(seed);
    std::size_t groups = 0;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands())
                groups += Chosen(only, scenario, appends, hand) && HandFits(hand, scenario) &&
                          HasLaterRounds(hand, appends);
    // As many first faults of each group, drawn before their dry runs, then
    // one round after each.
    const std::size_t each = std::max<std::size_t>(1, (count + groups - 1) / std::max<std::size_t>(groups, 1));
    const auto firsts = PrepareFirstFaults(only, workers, [&](std::vector<Round> all) {
        std::shuffle(all.begin(), all.end(), random);
        all.resize(std::min(all.size(), each));
        return all;
    });
    std::vector<Round> sample;
    for (const auto& [first, hand] : firsts) {
        const std::vector<Round> some = RoundsAfter(first, *hand);
        if (!some.empty() && sample.size() < count)
            sample.push_back(some[std::uniform_int_distribution<std::size_t>(0, some.size() - 1)(random)]);
    }
    return sample;
}

std::vector<Round> SampleLaterShare(unsigned seed, const std::string& only, int workers)
{
    constexpr Phase kLaterPhases[] = {Phase::Look, Phase::Rerun, Phase::Other, Phase::Scenario};
    // A failed write is followed by a kill in its own process; a kill by
    // a fault in the look or the rerun.
    const auto fits = [](const Round& first, Phase phase) {
        return phase == Phase::Other || (phase == Phase::Scenario) == (first.fault.kind == FaultKind::Fail);
    };
    struct Group {
        Phase phase = Phase::Scenario;
        std::vector<std::pair<Round, const Hand*>> candidates;
        std::size_t tried = 0;
        Round drawn;
        bool found = false;
    };
    std::mt19937 random(seed);
    std::vector<Group> groups;
    std::vector<Round> idle;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Phase phase : kLaterPhases) {
                Group group;
                group.phase = phase;
                for (const Hand& hand : Hands())
                    if (Chosen(only, scenario, appends, hand) && HasLaterIn(hand, phase))
                        for (const Round& first : FirstFaults(scenario, appends, hand))
                            if (fits(first, phase))
                                group.candidates.emplace_back(first, &hand);
                if (group.candidates.empty())
                    continue;
                std::shuffle(group.candidates.begin(), group.candidates.end(), random);
                groups.push_back(std::move(group));
                idle.push_back(Idle(scenario, appends));
            }
    PrepareDryRunsOf(idle, workers);
    // The first faults are dry run a few at a time, side by side, until each
    // group has one with rounds after it in its phase: a kill that leaves
    // the look nothing to do has none there.
    constexpr std::size_t kAtATime = 2;
    for (bool any = true; any;) {
        any = false;
        std::vector<Round> runs;
        for (Group& group : groups)
            for (std::size_t i = group.tried; !group.found && i < std::min(group.tried + kAtATime, group.candidates.size());
                 ++i)
                runs.push_back(group.candidates[i].first);
        PrepareDryRunsOf(runs, workers);
        for (Group& group : groups) {
            const std::size_t end = std::min(group.tried + kAtATime, group.candidates.size());
            for (; !group.found && group.tried < end; ++group.tried) {
                const auto& [first, hand] = group.candidates[group.tried];
                std::vector<Round> some = RoundsAfter(first, *hand);
                some.erase(std::remove_if(some.begin(), some.end(),
                                          [&](const Round& round) { return LaterPhase(round) != group.phase; }),
                           some.end());
                if (!some.empty()) {
                    group.drawn = some[std::uniform_int_distribution<std::size_t>(0, some.size() - 1)(random)];
                    group.found = true;
                }
            }
            any = any || (!group.found && group.tried < group.candidates.size());
        }
    }
    std::vector<Round> sample;
    for (const Group& group : groups)
        if (group.found)
            sample.push_back(group.drawn);
    return sample;
}

} // namespace explorer
