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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Where a round's faults fall: "scenario", "scenario then look", ...
std::string FormOf(const Round& round)
{
    return std::string(PhaseName(round.phase)) +
           (round.then.point > 0 ? std::string(" then ") + PhaseName(round.then.phase) : "");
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
// hand it may draw from, and then the same share of each; its later share
// a round of each process a later fault may fall in; its seed alone decides
// which.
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
    // The later share: a round of each process a later fault falls in.
    const auto laterTexts = [&](const std::string& seed) {
        std::map<Phase, std::vector<std::string>> byPhase;
        for (const Round& round : SampleLaterShare(SampleSeed(seed), only, 2)) {
            EXPECT_TRUE(round.then.point > 0 || round.phase == Phase::Other) << RoundText(round);
            byPhase[LaterPhase(round)].push_back(RoundText(round));
        }
        return byPhase;
    };
    const auto later = laterTexts("b7bfe1334a97");
    for (const Phase phase : {Phase::Look, Phase::Rerun, Phase::Other, Phase::Scenario}) {
        ASSERT_TRUE(later.count(phase)) << PhaseName(phase);
        EXPECT_EQ(later.at(phase).size(), 1u) << PhaseName(phase);
    }
    EXPECT_EQ(later.size(), 4u);
    EXPECT_EQ(later, laterTexts("b7bfe1334a97"));
    EXPECT_NE(later, laterTexts("20261214"));
}

// Every form of a round reads back from its text, and a text that names no
// round (a second fault not after the first among them) is refused.
TEST(Explorer, RoundsReadBackFromTheirText)
{
    const char* rounds[] = {
        "ring-stage/2/edit-end-rename/torn-half/37",
        "batch-file/1/none/none/0",
        "sample/1/none/kill/40/EROFS/look:12",
        "ring-stage/1/none/ENOSPC/20/kill/21",
        "ring-stage/3/none/torn-none/100/torn-half/rerun:7",
        "batch-file/3/other-move/ENOSPC/other:5",
        "batch-file/1/other-move/full-half/23",
        "fits-batch/1/edit-around-inplace/kill/30/none/look:3",
        "sample/2/beside-move-edit-end-rename/kill/other:9",
    };
    for (const char* text : rounds) {
        Round round;
        EXPECT_TRUE(RoundFromText(text, round)) << text;
        EXPECT_EQ(RoundText(round), text);
    }
    const char* notRounds[] = {
        "sample/1/none/kill/40/EROFS/12",      // earlier in the same process
        "sample/1/none/kill/40/EROFS/40",      // at the same call
        "sample/1/none/kill/look:4/kill/30",   // in a process before
        "sample/1/none/kill/0/kill/look:3",    // after no first fault
        "sample/1/none/kill/40/kill/look:0",
        "sample/1/none/kill/40/kill",
        "sample/1/none/kill/lookup:4",
        "sample/1/none/kill/look:",
        "sample/1/none/kill/:4",
        "sample/1/none/kill/-3",
        "sample/4/none/kill/3",
        "sample/1/nobody/kill/3",
        "sample/1/none/slow/3",
    };
    for (const char* text : notRounds) {
        Round round;
        EXPECT_FALSE(RoundFromText(text, round)) << text;
    }
}

// The calls of the processes after the scenario are counted and faulted:
// a kill in a step leaves the next start's look work to do, and a kill
// there, or in the rerun, is followed by another start and rerun that
// leave every record once.
TEST(Explorer, LaterProcessesAreCountedAndFaulted)
{
    const Scenario scenario = Scenario::BatchFile;
    const std::vector<CallSeen> calls = DryRun(scenario, 1, *HandNamed("none"));
    const auto write = std::find_if(calls.begin(), calls.end(), [](const CallSeen& call) {
        return call.kind == 'w' && call.bytes > 20;
    });
    ASSERT_NE(write, calls.end());
    const Round first{scenario, 1, "none", {FaultKind::Kill, kTornHalf}, write - calls.begin() + 1};
    const PhaseCalls idle = DryRunOf({scenario, 1, "none", {FaultKind::None}, 0});
    const PhaseCalls after = DryRunOf(first);
    ASSERT_GT(after.look.size(), idle.look.size());
    ASSERT_FALSE(after.rerun.empty());
    for (const auto& [phase, point] : {std::pair{Phase::Look, after.look.size()}, std::pair{Phase::Rerun, after.rerun.size()}}) {
        Round round = first;
        round.then = {{FaultKind::Kill}, phase, static_cast<long>(point)};
        const Outcome outcome = RunRound(round);
        EXPECT_TRUE(outcome.reached) << Report(outcome);
        EXPECT_TRUE(outcome.sound) << Report(outcome);
    }
    // Another instance's append killed at its record's write.
    const std::vector<CallSeen> other = DryRunOf({scenario, 1, "other-append", {FaultKind::None}, 0}).other;
    const auto record = std::find_if(other.begin(), other.end(), [](const CallSeen& call) { return call.kind == 'w'; });
    ASSERT_NE(record, other.end());
    const Outcome killed =
        RunRound({scenario, 1, "other-append", {FaultKind::Kill, kTornHalf}, record - other.begin() + 1, Phase::Other});
    EXPECT_TRUE(killed.reached) << Report(killed);
    EXPECT_TRUE(killed.sound) << Report(killed);
}

// A message shown is a point: a work that ended the program twice is passed
// over by the scenario's run, and a kill as any message of that run comes
// up (the one that tells of the work among them) leaves every record once
// or the work told, never listed done untold.
TEST(Explorer, AKillAsAMessageComesUpLeavesNothingUntold)
{
    for (const Scenario scenario : {Scenario::BatchFile, Scenario::RingStage}) {
        SCOPED_TRACE(ScenarioName(scenario));
        const std::vector<CallSeen> calls = DryRun(scenario, 1, *HandNamed("cut-twice"));
        int messages = 0;
        for (std::size_t at = 0; at < calls.size(); ++at) {
            if (calls[at].kind != 'M')
                continue;
            ++messages;
            const Outcome outcome = RunRound({scenario, 1, "cut-twice", {FaultKind::Kill}, static_cast<long>(at + 1)});
            EXPECT_TRUE(outcome.reached) << Report(outcome);
            EXPECT_TRUE(outcome.sound) << Report(outcome);
        }
        EXPECT_GT(messages, 0);
    }
}

// A sample killed after its record's write, while the editor adds a line at
// the log's end: the next start cannot prove the record and names it, and
// the rerun's filing leaves the log where it stands and asks the user to
// delete the interrupted work's records there. The user does, runs again,
// and every line stands once; also where the editor acts in the look, and
// the user starts the program once more after it: before that start.
TEST(Explorer, TheUserDeletesTheRecordsAFilingAsksTo)
{
    const Scenario scenario = Scenario::Sample;
    const Hand& hand = *HandNamed("edit-end-rename");
    const std::vector<CallSeen> calls = DryRun(scenario, 1, hand);
    // The step's record in steps/, then the append to the log: the kill
    // falls at the call after it.
    auto longWrite = [](const CallSeen& call) { return call.kind == 'w' && call.bytes > 20; };
    const auto step = std::find_if(calls.begin(), calls.end(), longWrite);
    ASSERT_NE(step, calls.end());
    const auto write = std::find_if(step + 1, calls.end(), longWrite);
    ASSERT_NE(write, calls.end());
    for (const Fall& then : {Fall{}, Fall{{FaultKind::None}, Phase::Look, 1}}) {
        const Outcome outcome =
            RunRound({scenario, 1, hand.name, {FaultKind::Kill}, write - calls.begin() + 2, Phase::Scenario, then}, true);
        std::string root;
        for (const std::string& finding : outcome.findings)
            if (finding.rfind("kept: ", 0) == 0)
                root = finding.substr(6);
        ASSERT_FALSE(root.empty());
        std::ifstream ledger(root + "control/ledger");
        const std::string notes((std::istreambuf_iterator<char>(ledger)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(root);
        EXPECT_NE(notes.find("told-deleted"), std::string::npos) << Report(outcome);
        EXPECT_EQ(outcome.findings.size(), 1u) << Report(outcome);
    }
}

// A record torn before the last byte of its line end, the next write's line
// end after it, is one the user knows by its text: told of it and asked to
// delete the records that stand there, the user deletes it, and the move
// the message promised carries nothing untold.
TEST(Explorer, TheUserDeletesATornRecordWhoseLineEndCameTwice)
{
    Round round;
    ASSERT_TRUE(RoundFromText("sample/2/after-end-rename/torn-all-but-one/22", round));
    const Outcome outcome = RunRound(round, false);
    EXPECT_TRUE(outcome.sound) << Report(outcome);
}

// Another window's look names the torn record a night's batch left in the
// log as it stopped, and that window's filing leaves the log where it
// stands and asks the user to delete the interrupted work's records there:
// the user does so before starting the program again, whose log move then
// carries nothing untold into the night's result.
TEST(Explorer, TheUserDeletesTheRecordsAnotherWindowsFilingAsksTo)
{
    for (const char* text : {"ring-stage/1/other-sample/torn-half/56", "ring-stage/1/other-sample/torn-half/171"}) {
        SCOPED_TRACE(text);
        Round round;
        ASSERT_TRUE(RoundFromText(text, round));
        const Outcome outcome = RunRound(round, false);
        EXPECT_TRUE(outcome.sound) << Report(outcome);
    }
}

// A log move torn inside its copy, the user's lines typed around it: the
// next start's look tells the lines that may be the move's and ends its
// record, kept for them. Killed at any removal there (its kept copy of the
// log among them), the start after it and the rerun leave the user's log
// lines once in the night's result.
TEST(Explorer, ALookKilledAsItEndsARecordKeptForToldLinesLeavesTheLogOnce)
{
    Round first;
    ASSERT_TRUE(RoundFromText("ring-stage/1/after-around-rename/torn-half/87", first));
    const std::vector<CallSeen> look = DryRunOf(first).look;
    int removals = 0;
    for (std::size_t at = 0; at < look.size(); ++at) {
        if (look[at].kind != 'u')
            continue;
        ++removals;
        Round round = first;
        round.then = {{FaultKind::Kill}, Phase::Look, static_cast<long>(at + 1)};
        const Outcome outcome = RunRound(round);
        EXPECT_TRUE(outcome.reached) << Report(outcome);
        EXPECT_TRUE(outcome.sound) << Report(outcome);
    }
    EXPECT_GT(removals, 0);
}

// The file whose lines a refused move left where a start named them: the
// filing names it first, a batch's work says first what was not done. The
// user deletes the records there, whichever way it was said.
TEST(Explorer, TheUserFindsTheFileARefusedMoveNames)
{
    const std::string root = "/r/", log = "/r/results/orvela.log";
    const std::string stay = ": в нём строки 4, о которых программа сообщила, что они могут быть записями прерванной "
                             "обработки; файл не перенесён";
    const struct {
        std::string message, file;
    } cases[] = {
        {log + stay, log},
        {"Серия /r/work/Q0001/q0003cc3 не обработана: не удаётся записать " + log + stay, log},
        {log + ": в нём остались строки, о которых программа сообщила, что они могут быть записями прерванной "
               "обработки",
         log},
        {"Серия /r/work/Q0001/q0003cc3 не обработана: не удаётся записать " + log + ": доступ запрещён", ""},
        {"В файле " + log + " строки 4 могут быть записями прерванной обработки", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOfToldStay(c.message, root), c.file) << c.message;
}

// An unsound round is open only where one open fault explains every
// finding of it with one of its hands; what was told and what the user
// deleted explain nothing and need no explaining.
TEST(Explorer, AnOpenFaultExplainsOnlyItsOwnFindingsWithItsHands)
{
    const std::vector<OpenFault> faults = {
        {"a doubt too wide", {"edit-around-*", "other-sample"}, {"a message named a line that is not doubtful"}},
        {"a told line moved", {"edit-around-*"}, {"the step's record stands * times, told only in "}},
        {"records out of order", {"none"}, {"the step's records stand out of order"}, "ring-stage/*/rerun:"},
    };
    const std::string doubt = "a message named a line that is not doubtful (it stands 1 times, as it should): x";
    const std::string moved = "the step's record stands 2 times, told only in x: y";
    struct Case {
        const char* name;
        const char* hand;
        std::vector<std::string> findings;
        std::size_t open;
        const char* round = "batch-file/1/none/kill/3";
    };
    const Case cases[] = {
        {"its finding with a hand of its prefix", "edit-around-rename", {doubt, "told: start: ...", "the user deleted \"x\""}, 1},
        {"its finding with a hand named", "other-sample", {doubt}, 1},
        {"two faults' findings with a hand of both", "edit-around-inplace", {doubt, moved}, 2},
        {"a finding whose fault has not the hand", "other-sample", {doubt, moved}, 0},
        {"another hand", "edit-end-rename", {doubt}, 0},
        {"another finding beside it", "edit-around-inplace", {doubt, "the step's record is gone: x"}, 0},
        {"a finding that starts otherwise", "edit-around-inplace", {"the step's record stands 2 times and the user was not told"}, 0},
        {"only what was told", "other-sample", {"told: start: ..."}, 0},
        {"its rounds", "none", {"the step's records stand out of order in x"}, 1, "ring-stage/2/none/kill/70/kill/rerun:40"},
        {"not its rounds", "none", {"the step's records stand out of order in x"}, 0, "ring-stage/2/none/kill/70/kill/look:4"},
        {"no finding", "other-sample", {}, 0},
    };
    for (const Case& c : cases) {
        Outcome outcome;
        ASSERT_TRUE(RoundFromText(c.round, outcome.round)) << c.round;
        outcome.round.hand = c.hand;
        outcome.findings = c.findings;
        outcome.sound = false;
        EXPECT_EQ(OpenFaultsOf(outcome, faults).size(), c.open) << c.name;
    }
}

// A sample of rounds: one of every scenario, appends and hand, and more up
// to ORVELA_EXPLORER_SAMPLE; then the later share, a round of every
// scenario, appends and process a later fault falls in (the next start's
// look, the rerun, the other window, the scenario's own after a failed
// write). Its seed is ORVELA_EXPLORER_SEED (the test command gives the
// tree's hash, so that each tree tries other points), or a fixed one; the
// same seed draws the same rounds.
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
    std::vector<Round> rounds = SampleRounds(SampleSeed(seed), static_cast<std::size_t>(EnvNumber("ORVELA_EXPLORER_SAMPLE", 0)),
                                             only ? only : "");
    ASSERT_FALSE(rounds.empty());
    std::set<std::string> groups;
    for (const Round& round : rounds)
        groups.insert(std::string(ScenarioName(round.scenario)) + "/" + std::to_string(round.appends) + "/" + round.hand);
    const std::vector<Round> later = SampleLaterShare(SampleSeed(seed), only ? only : "", workers);
    rounds.insert(rounds.end(), later.begin(), later.end());
    std::vector<Outcome> unsound;
    int reached = 0;
    RunRounds(rounds, workers, [&](const Outcome& outcome) {
        reached += outcome.reached ? 1 : 0;
        if (!outcome.sound)
            unsound.push_back(outcome);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("explorer sample: seed %s, %zu rounds over %zu scenario x appends x hand groups and %zu of later "
                "faults, %d reached their point, %zu unsound, %.0f s\n",
                seed.c_str(), rounds.size(), groups.size(), later.size(), reached, unsound.size(), seconds);
    std::vector<Outcome> failing;
    for (const Outcome& outcome : unsound) {
        const std::vector<const OpenFault*> open = OpenFaultsOf(outcome);
        for (const OpenFault* fault : open)
            std::printf("OPEN: %s\n", fault->what);
        std::printf("%s", Report(outcome).c_str());
        if (open.empty())
            failing.push_back(outcome);
    }
    std::printf("explorer sample: %zu unsound rounds of open faults (tests/explorer/OpenFaults.cpp), %zu of others\n",
                unsound.size() - failing.size(), failing.size());
    EXPECT_GT(reached, static_cast<int>(rounds.size() / 2));
    if (Strict()) {
        EXPECT_TRUE(failing.empty()) << failing.size() << " unsound rounds that no open fault explains";
    }
}

// A sample of the rounds of later processes and two faults
// (ORVELA_EXPLORER_LATER rounds over the groups ORVELA_EXPLORER_ONLY
// names): only the first faults drawn are dry run, so it costs no more than
// its rounds.
TEST(Explorer, SampleOfLaterPoints)
{
    const int count = EnvNumber("ORVELA_EXPLORER_LATER", 0);
    if (count <= 0)
        GTEST_SKIP() << "set ORVELA_EXPLORER_LATER to a number of rounds";
    const int workers = EnvNumber("ORVELA_EXPLORER_WORKERS", 2);
    const char* only = std::getenv("ORVELA_EXPLORER_ONLY");
    const std::vector<Round> rounds = SampleLaterRounds(static_cast<unsigned>(EnvNumber("ORVELA_EXPLORER_SEED", 1)),
                                                        static_cast<std::size_t>(count), only ? only : "", workers);
    ASSERT_FALSE(rounds.empty());
    std::vector<Outcome> unsound;
    int reached = 0;
    RunRounds(rounds, workers, [&](const Outcome& outcome) {
        reached += outcome.reached ? 1 : 0;
        if (!outcome.sound) {
            unsound.push_back(outcome);
        }
    });
    std::printf("explorer sample of later rounds: %zu rounds, %d reached their points, %zu unsound\n", rounds.size(),
                reached, unsound.size());
    for (const Outcome& outcome : unsound)
        std::printf("%s", Report(outcome).c_str());
    EXPECT_GT(reached, static_cast<int>(rounds.size() / 2));
    if (Strict()) {
        EXPECT_TRUE(unsound.empty()) << unsound.size() << " unsound rounds";
    }
}

// The whole sweep (tools/explore.sh): every round of every scenario, appends
// and hand, or of those ORVELA_EXPLORER_ONLY names ("scenario", or
// "scenario/appends", or "scenario/appends/hand"); with
// ORVELA_EXPLORER_FAULT (a fault's name, "full-half"), only the rounds
// where such a fault falls.
TEST(Explorer, Sweep)
{
    const char* asked = std::getenv("ORVELA_EXPLORER_SWEEP");
    if (!asked || std::string(asked) != "1")
        GTEST_SKIP() << "the whole sweep runs from tools/explore.sh";
    const std::string only = std::getenv("ORVELA_EXPLORER_ONLY") ? std::getenv("ORVELA_EXPLORER_ONLY") : "";
    const std::string faultOnly = std::getenv("ORVELA_EXPLORER_FAULT") ? std::getenv("ORVELA_EXPLORER_FAULT") : "";
    Fault onlyFault;
    ASSERT_TRUE(faultOnly.empty() || FaultNamed(faultOnly, onlyFault)) << "no fault is named " << faultOnly;
    const auto falls = [&](const Round& round) {
        if (faultOnly.empty())
            return true;
        const std::vector<Fall> all = FallsOf(round);
        return std::any_of(all.begin(), all.end(), [&](const Fall& fall) { return FaultName(fall.fault) == faultOnly; });
    };
    const int workers = EnvNumber("ORVELA_EXPLORER_WORKERS", 4);
    PrepareLaterDryRuns(only, workers);
    std::vector<Round> rounds;
    std::map<std::string, long> points;
    // Rounds of a group: of one fault in the scenario, and the later ones.
    std::map<std::string, std::pair<std::size_t, std::size_t>> sizes;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands()) {
                if (!Chosen(only, scenario, appends, hand))
                    continue;
                const std::string key = std::string(ScenarioName(scenario)) + "/" + std::to_string(appends) + "/" + hand.name;
                std::vector<Round> some = RoundsOf(scenario, appends, hand);
                std::vector<Round> later = LaterRounds(scenario, appends, hand);
                std::erase_if(some, [&](const Round& round) { return !falls(round); });
                std::erase_if(later, [&](const Round& round) { return !falls(round); });
                some.insert(some.end(), later.begin(), later.end());
                long most = 0;
                for (const Round& round : some)
                    if (round.phase == Phase::Scenario)
                        most = std::max(most, round.point);
                if (!some.empty()) {
                    points[key] = most;
                    sizes[key] = {some.size() - later.size(), later.size()};
                }
                rounds.insert(rounds.end(), some.begin(), some.end());
            }
    if (std::getenv("ORVELA_EXPLORER_COUNT_ONLY")) {
        std::size_t laterRounds = 0;
        for (const auto& [key, most] : points) {
            std::printf("%s: %ld points, %zu rounds, %zu later\n", key.c_str(), most, sizes[key].first,
                        sizes[key].second);
            laterRounds += sizes[key].second;
        }
        std::map<std::string, std::size_t> forms;
        for (const Round& round : rounds)
            ++forms[FormOf(round)];
        for (const auto& [form, count] : forms)
            std::printf("%s: %zu rounds\n", form.c_str(), count);
        std::printf("%zu rounds, of them %zu of a later process or two faults\n", rounds.size(), laterRounds);
        return;
    }
    // A name that chose nothing would pass as a sound sweep.
    ASSERT_FALSE(rounds.empty()) << "no round of \"" << only << "\"" << (faultOnly.empty() ? "" : " with " + faultOnly)
                                 << ": name a scenario, scenario/appends or scenario/appends/hand";
    const auto began = std::chrono::steady_clock::now();
    std::map<std::string, std::pair<long, long>> byScenario, byHand, byForm; // rounds, unsound
    long unsound = 0, done = 0;
    const std::string unsoundFile = std::getenv("ORVELA_EXPLORER_UNSOUND") ? std::getenv("ORVELA_EXPLORER_UNSOUND") : "";
    std::ofstream unsoundOut;
    if (!unsoundFile.empty())
        unsoundOut.open(unsoundFile, std::ios::app);
    RunRounds(rounds, workers, [&](const Outcome& outcome) {
        const std::string scenario = ScenarioName(outcome.round.scenario);
        ++byScenario[scenario].first;
        ++byHand[outcome.round.hand].first;
        ++byForm[FormOf(outcome.round)].first;
        if (!outcome.sound) {
            ++unsound;
            ++byScenario[scenario].second;
            ++byHand[outcome.round.hand].second;
            ++byForm[FormOf(outcome.round)].second;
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
    std::printf("%-34s %10s %10s\n", "scenario", "rounds", "unsound");
    for (const auto& [name, counts] : byScenario)
        std::printf("%-34s %10ld %10ld\n", name.c_str(), counts.first, counts.second);
    std::printf("%-34s %10s %10s\n", "hand", "rounds", "unsound");
    for (const auto& [name, counts] : byHand)
        std::printf("%-34s %10ld %10ld\n", name.c_str(), counts.first, counts.second);
    std::printf("%-34s %10s %10s\n", "faults in", "rounds", "unsound");
    for (const auto& [name, counts] : byForm)
        std::printf("%-34s %10ld %10ld\n", name.c_str(), counts.first, counts.second);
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
