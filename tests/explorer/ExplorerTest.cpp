// The crash explorer's rounds as tests: a fixed sample of points on every
// run, the whole sweep when asked (tools/explore.sh), and one round replayed
// alone with its files kept.
//
// An unsound round of the sample is a failure; ORVELA_EXPLORER_STRICT=0
// only reports them, for a look at a tree known to have holes.
#include "Explorer.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace explorer;

constexpr bool kStrictByDefault = true;

bool Strict()
{
    const char* strict = std::getenv("ORVELA_EXPLORER_STRICT");
    return strict && *strict ? std::string(strict) == "1" : kStrictByDefault;
}

int EnvNumber(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

// The explorer itself works: a round of each scenario without hand or fault
// is sound, and a kill before the first write of a step is reached.
TEST(Explorer, EveryScenarioRunsAndItsCallsAreCounted)
{
    for (const Scenario scenario : kScenarios) {
        SCOPED_TRACE(ScenarioName(scenario));
        const std::vector<CallSeen> calls = DryRun(scenario, 2, *HandNamed("none"));
        ASSERT_GT(calls.size(), 10u);
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const CallSeen& call) { return call.kind == 'w'; }));
        const Outcome plain = RunRound({scenario, 2, "none", {FaultKind::None}, 0});
        EXPECT_TRUE(plain.sound) << Report(plain);
        // Killed at its last call, the scenario is done again by the rerun.
        const Outcome killed = RunRound({scenario, 2, "none", {FaultKind::Kill}, static_cast<long>(calls.size())});
        EXPECT_TRUE(killed.reached) << Report(killed);
    }
}

// Whatever its count, a sample has a round of every scenario, appends and
// hand it may draw from, and then the same share of each; its seed alone
// decides which.
TEST(Explorer, ASampleHasARoundOfEveryGroup)
{
    const std::string only = "batch-file/1";
    std::set<std::string> groups;
    for (const Hand& hand : Hands())
        if (Chosen(only, Scenario::BatchFile, 1, hand) && !RoundsOf(Scenario::BatchFile, 1, hand).empty())
            groups.insert(hand.name);
    ASSERT_GT(groups.size(), 10u);
    for (const std::size_t count : {std::size_t{1}, 3 * groups.size()}) {
        SCOPED_TRACE(count);
        const std::vector<Round> rounds = SampleRounds(SampleSeed("b7bfe1334a97"), count, only);
        std::map<std::string, std::size_t> drawn;
        for (const Round& round : rounds)
            ++drawn[round.hand];
        EXPECT_EQ(rounds.size(), std::max(count, groups.size()));
        for (const std::string& group : groups)
            EXPECT_EQ(drawn[group], std::max<std::size_t>(count / groups.size(), 1)) << group;
        std::vector<std::string> again, other;
        for (const Round& round : SampleRounds(SampleSeed("b7bfe1334a97"), count, only))
            again.push_back(RoundText(round));
        for (const Round& round : SampleRounds(SampleSeed("20261214"), count, only))
            other.push_back(RoundText(round));
        std::vector<std::string> texts;
        for (const Round& round : rounds)
            texts.push_back(RoundText(round));
        EXPECT_EQ(texts, again);
        EXPECT_NE(texts, other);
    }
}

// A sample of rounds: one of every scenario, appends and hand, and more up
// to ORVELA_EXPLORER_SAMPLE. Its seed is ORVELA_EXPLORER_SEED (the test
// command gives the tree's hash, so that each tree tries other points), or
// a fixed one; the same seed draws the same rounds.
TEST(Explorer, SampleOfPoints)
{
    const auto began = std::chrono::steady_clock::now();
    const int workers = EnvNumber("ORVELA_EXPLORER_WORKERS", 2);
    const char* seedText = std::getenv("ORVELA_EXPLORER_SEED");
    const std::string seed = seedText && *seedText ? seedText : "20261214";
    std::printf("explorer sample: seed %s (ORVELA_EXPLORER_SEED=%s draws it again)\n", seed.c_str(), seed.c_str());
    std::fflush(stdout);
    PrepareDryRuns(workers);
    const char* only = std::getenv("ORVELA_EXPLORER_ONLY");
    const std::vector<Round> rounds = SampleRounds(SampleSeed(seed), static_cast<std::size_t>(EnvNumber("ORVELA_EXPLORER_SAMPLE", 0)),
                                                   only ? only : "");
    ASSERT_FALSE(rounds.empty());
    std::set<std::string> groups;
    for (const Round& round : rounds)
        groups.insert(std::string(ScenarioName(round.scenario)) + "/" + std::to_string(round.appends) + "/" + round.hand);
    std::vector<Outcome> unsound;
    int reached = 0;
    RunRounds(rounds, workers, [&](const Outcome& outcome) {
        reached += outcome.reached ? 1 : 0;
        if (!outcome.sound)
            unsound.push_back(outcome);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("explorer sample: seed %s, %zu rounds over %zu scenario x appends x hand groups, %d reached their "
                "point, %zu unsound, %.0f s\n",
                seed.c_str(), rounds.size(), groups.size(), reached, unsound.size(), seconds);
    for (const Outcome& outcome : unsound)
        std::printf("%s", Report(outcome).c_str());
    EXPECT_GT(reached, static_cast<int>(rounds.size() / 2));
    if (Strict()) {
        EXPECT_TRUE(unsound.empty()) << unsound.size() << " unsound rounds";
    }
}

// The whole sweep (tools/explore.sh): every round of every scenario, appends
// and hand, or of those ORVELA_EXPLORER_ONLY names ("scenario", or
// "scenario/appends", or "scenario/appends/hand").
TEST(Explorer, Sweep)
{
    const char* asked = std::getenv("ORVELA_EXPLORER_SWEEP");
    if (!asked || std::string(asked) != "1")
        GTEST_SKIP() << "the whole sweep runs from tools/explore.sh";
    const std::string only = std::getenv("ORVELA_EXPLORER_ONLY") ? std::getenv("ORVELA_EXPLORER_ONLY") : "";
    const int workers = EnvNumber("ORVELA_EXPLORER_WORKERS", 4);
    if (only.empty())
        PrepareDryRuns(workers);
    std::vector<Round> rounds;
    std::map<std::string, long> points;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands()) {
                if (!Chosen(only, scenario, appends, hand))
                    continue;
                const std::string key = std::string(ScenarioName(scenario)) + "/" + std::to_string(appends) + "/" + hand.name;
                const std::vector<Round> some = RoundsOf(scenario, appends, hand);
                long most = 0;
                for (const Round& round : some)
                    most = std::max(most, round.point);
                if (!some.empty())
                    points[key] = most;
                rounds.insert(rounds.end(), some.begin(), some.end());
            }
    if (std::getenv("ORVELA_EXPLORER_COUNT_ONLY")) {
        for (const auto& [key, most] : points)
            std::printf("%s: %ld points\n", key.c_str(), most);
        std::printf("%zu rounds\n", rounds.size());
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    std::map<std::string, std::pair<long, long>> byScenario, byHand; // rounds, unsound
    long unsound = 0, done = 0;
    const std::string unsoundFile = std::getenv("ORVELA_EXPLORER_UNSOUND") ? std::getenv("ORVELA_EXPLORER_UNSOUND") : "";
    std::ofstream unsoundOut;
    if (!unsoundFile.empty())
        unsoundOut.open(unsoundFile, std::ios::app);
    RunRounds(rounds, workers, [&](const Outcome& outcome) {
        const std::string scenario = ScenarioName(outcome.round.scenario);
        ++byScenario[scenario].first;
        ++byHand[outcome.round.hand].first;
        if (!outcome.sound) {
            ++unsound;
            ++byScenario[scenario].second;
            ++byHand[outcome.round.hand].second;
            if (unsoundOut)
                unsoundOut << Report(outcome) << std::flush;
            else
                std::printf("%s", Report(outcome).c_str());
        }
        if (++done % 1000 == 0)
            std::fprintf(stderr, "explorer: %ld of %zu rounds, %ld unsound\n", done, rounds.size(), unsound);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    long allPoints = 0;
    for (const auto& [key, most] : points)
        allPoints += most;
    std::printf("\nexplorer sweep: %zu scenario x appends x hand runs, %ld points over them, %zu rounds, %.0f s\n",
                points.size(), allPoints, rounds.size(), seconds);
    std::printf("%-22s %10s %10s\n", "scenario", "rounds", "unsound");
    for (const auto& [name, counts] : byScenario)
        std::printf("%-22s %10ld %10ld\n", name.c_str(), counts.first, counts.second);
    std::printf("%-22s %10s %10s\n", "hand", "rounds", "unsound");
    for (const auto& [name, counts] : byHand)
        std::printf("%-22s %10ld %10ld\n", name.c_str(), counts.first, counts.second);
    std::printf("unsound: %ld of %zu\n", unsound, rounds.size());
    EXPECT_EQ(unsound, 0);
}

// One round alone, its files kept: ORVELA_EXPLORER_ROUND as an unsound
// round prints it.
TEST(Explorer, Replay)
{
    const char* text = std::getenv("ORVELA_EXPLORER_ROUND");
    if (!text || !*text)
        GTEST_SKIP() << "set ORVELA_EXPLORER_ROUND to a round to replay";
    Round round;
    ASSERT_TRUE(RoundFromText(text, round)) << text;
    const char* keep = std::getenv("ORVELA_EXPLORER_KEEP");
    const Outcome outcome = RunRound(round, keep && std::string(keep) == "1");
    std::printf("%s", outcome.sound ? ("sound " + RoundText(round) + "\n").c_str() : Report(outcome).c_str());
    for (const std::string& finding : outcome.findings)
        if (finding.rfind("kept: ", 0) == 0)
            std::printf("%s\n", finding.c_str());
    EXPECT_TRUE(outcome.sound);
}

} // namespace

// A round forks several processes of a sanitized program, and every page a
// child writes is copied from its parent: the allocation stacks that the
// sanitizer keeps by default would make it copy much of its stack store at
// every allocation. A report still names where the fault fell; replaying
// the round with ASAN_OPTIONS=malloc_context_size=30 adds where its memory
// came from.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}
