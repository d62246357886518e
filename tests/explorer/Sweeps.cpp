// The dry runs that count a scenario's calls, and the rounds of a sweep or
// of the fixed sample over every point of them.
#include "World.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace explorer {

// ---- Dry runs and sweeps -----------------------------------------------------------

namespace {

// The hands whose worlds make the same calls before the point share a dry
// run: the plain world, another instance's live step, the shared folder,
// and a member's live step in it; the editor beside another instance's
// work, whose points are that work's calls, one a work.
const Hand& DryRunHand(const Hand& hand)
{
    // Coarse times make the look look again where fine ones do not.
    if (hand.coarse)
        return hand;
    if (BesideWork(hand)) {
        for (const Hand& first : Hands())
            if (BesideWork(first) && first.other == hand.other)
                return first;
    }
    if ((hand.kind == HandKind::Other || hand.beside) && StartsLive(hand))
        return *HandNamed("other-takeback");
    if (hand.kind == HandKind::Member)
        return *HandNamed(StartsLive(hand) ? "member-takeback" : "member-append");
    // The runs before the scenario's change its calls, and files that hold
    // the earlier run's records are read longer.
    if (ActsBefore(hand) || hand.doneOnce)
        return hand;
    return *HandNamed("none");
}

std::string DryRunKey(Scenario scenario, int appends, const Hand& hand)
{
    return RoundText({scenario, appends, DryRunHand(hand).name, {FaultKind::None}, 0});
}

std::map<std::string, PhaseCalls>& DryRuns()
{
    static std::map<std::string, PhaseCalls> runs;
    return runs;
}

} // namespace

PhaseCalls DryRunOf(const Round& round)
{
    const std::string key = RoundText(round);
    auto found = DryRuns().find(key);
    if (found != DryRuns().end())
        return found->second;
    PhaseCalls calls;
    RunJobs({"dry " + key}, 1, [&](std::size_t, const std::string& text, bool) { calls = PhaseCallsFrom(text); });
    DryRuns()[key] = calls;
    return calls;
}

std::vector<CallSeen> DryRun(Scenario scenario, int appends, const Hand& hand)
{
    Round key;
    RoundFromText(DryRunKey(scenario, appends, hand), key);
    return DryRunOf(key).scenario;
}

void PrepareDryRunsOf(const std::vector<Round>& rounds, int workers)
{
    std::vector<std::string> keys;
    for (const Round& round : rounds) {
        const std::string key = RoundText(round);
        if (!DryRuns().count(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    std::vector<std::string> requests;
    for (const std::string& key : keys)
        requests.push_back("dry " + key);
    std::size_t done = 0;
    RunJobs(requests, workers, [&](std::size_t job, const std::string& text, bool) {
        DryRuns()[keys[job]] = PhaseCallsFrom(text);
        if (++done % 500 == 0)
            std::fprintf(stderr, "explorer: %zu of %zu dry runs\n", done, keys.size());
    });
}

void PrepareDryRuns(int workers)
{
    std::vector<Round> keys;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands()) {
                if (!HandFits(hand, scenario) || (hand.kind == HandKind::Member && !MembersAvailable()))
                    continue;
                Round key;
                RoundFromText(DryRunKey(scenario, appends, hand), key);
                keys.push_back(key);
            }
    PrepareDryRunsOf(keys, workers);
}

std::vector<Round> RoundsOf(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> rounds;
    if (!HandFits(hand, scenario) || (hand.kind == HandKind::Member && !MembersAvailable()))
        return rounds;
    // What the user does to a file between runs meets a step's appends to
    // it as one: one append shows it, and keeps the CI sample's share of
    // these hands small.
    if (hand.kind == HandKind::Between && appends > 1)
        return rounds;
    if (hand.kind == HandKind::None || hand.kind == HandKind::Between || ActsBefore(hand))
        rounds.push_back({scenario, appends, hand.name, {FaultKind::None}, 0});
    // The editor beside another instance's work acts at that work's calls.
    const Phase phase = BesideWork(hand) ? Phase::Other : Phase::Scenario;
    Round key;
    RoundFromText(DryRunKey(scenario, appends, hand), key);
    const std::vector<CallSeen> calls = DryRunOf(key).Of(phase);
    for (std::size_t i = 0; i < calls.size(); ++i)
        for (const Fault& fault : FaultsAt(calls[i], hand))
            rounds.push_back({scenario, appends, hand.name, fault, static_cast<long>(i + 1), phase});
    return rounds;
}

bool Chosen(const std::string& only, Scenario scenario, int appends, const Hand& hand)
{
    const std::string key = std::string(ScenarioName(scenario)) + "/" + std::to_string(appends) + "/" + hand.name + "/";
    return only.empty() || key.rfind(only + "/", 0) == 0;
}

std::vector<Round> SampleRounds(unsigned seed, std::size_t count, const std::string& only)
{
    std::vector<std::vector<Round>> groups;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands()) {
                if (!Chosen(only, scenario, appends, hand))
                    continue;
                if (std::vector<Round> rounds = RoundsOf(scenario, appends, hand); !rounds.empty())
                    groups.push_back(std::move(rounds));
            }
    // Round by round over the groups, a random round of each: every
    // scenario, appends and hand has one whatever the count, and then the
    // same share of the rest.
    std::mt19937 random(seed);
    std::vector<Round> sample;
    for (bool first = true;; first = false) {
        bool any = false;
        for (std::vector<Round>& group : groups) {
            if (group.empty() || (!first && sample.size() >= count))
                continue;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, group.size() - 1)(random);
            sample.push_back(group[at]);
            group.erase(group.begin() + static_cast<long>(at));
            any = true;
        }
        if (!any || sample.size() >= count)
            break;
    }
    return sample;
}

unsigned SampleSeed(const std::string& text)
{
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 9)
        return static_cast<unsigned>(std::stoul(text));
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace explorer
