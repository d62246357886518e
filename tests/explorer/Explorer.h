#pragma once
// The crash explorer of the results steps: a scenario of the program (a
// folder batch's file, a ring stage with its log move, a FITS batch's file,
// a sample's filing, a profile log's cut) run in a child process; then the
// other processes end, the next start of the program looks at the steps,
// the user runs the scenario again where the program shows it did not
// complete (and starts and runs it again while a run is cut), and one
// invariant is checked over every file (Invariant.cpp). The calls to the
// system (platform/IoSeam.h) of each process are counted: the scenario's,
// the other hand's (another instance's step, a second member of the data
// folder's group), the next start's look and the rerun's, and each message
// they show among those calls. Just before the Nth call of one of them a
// hand acts (the user's editor, the other instance) and a fault falls
// there: the call killed (a write torn), failed as a full disc, a refused
// access or a read-only disc would, or a write that fills the disc in part
// and fails; a second fault may fall at a later call.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace explorer {

// ---- What a round is ---------------------------------------------------------

enum class Scenario { BatchFile, RingStage, FitsBatch, Sample, ProfileCut };
inline constexpr Scenario kScenarios[] = {Scenario::BatchFile, Scenario::RingStage, Scenario::FitsBatch,
                                          Scenario::Sample, Scenario::ProfileCut};
const char* ScenarioName(Scenario scenario);

enum class HandKind {
    None,
    Editor,      // the user's editor, at the point, in the scenario's process
    EditorAfter, // the user's editor once the scenario's process has ended
    Other,       // another instance of the program, a process of its own
    Member,      // another member of the data folder's group (run as root only)
    // The user makes steps/ a symbolic link to a folder elsewhere while no
    // window runs (after the scenario); the next start refuses it and says
    // so, the user puts the folder back, and the program starts again. A
    // folder moved under a running window is beyond what it can keep.
    StepsLink,
    // The scenario's results files may not be written from the point on,
    // through the next start; then the user mends that and edits (the
    // editor's act, in place), and the program starts again.
    ReadOnly,
    // Once the scenario's process (and the other hand's) has ended, before
    // the next start, the user acts on the scenario's results files (the
    // act a BetweenOp), and the program starts again.
    Between,
    // The program was killed twice in a row in the folder batch's first
    // work (a frame that crashes it as it is measured) before the
    // scenario's run, which passes that work over and tells the user.
    CutTwice,
};
enum class EditOp {
    TypeEnd, TypeInside, TypeBefore, DeleteBefore, DeleteInside, Digit, Copy, HugeBefore,
    // Two edits in one save: a line typed just before the step's bytes and
    // one just after them; the user's line before them deleted and a line
    // typed after them; a line typed among them and one after them.
    TypeAround, DeleteAround, InsideAfter,
};
// TwoCalls: in place in two calls, as some editors save: the file cut to
// nothing, then its bytes written; the program's look runs between them
// (the write lands at a call of the next start's look, or once it ended).
enum class Save { Rename, InPlace, TwoCalls };
// The files the editor edits: the scenario's own (the log, the night's
// result, the sample's log or the profile log), or the MPC reports.
enum class Edited { Own, Reports };
enum class OtherOp { Append, Abandon, Move, Cut, TakeBack, Killed, Reset, Sample };
// What the user does between runs to the scenario's results files: renames
// each within its folder, moves each to a folder beside it, renames the
// results folder (and makes a new one), keeps each on another disc with a
// symbolic link at its path, gives each a second name (a backup made with
// ln), or saves each with a UTF-8 byte-order mark at its start; or saves
// each with the line ends it does not have (CRLF for LF, LF for CRLF), or
// without the byte-order mark it was written with (the files made with one
// for that hand), or without its last line end.
enum class BetweenOp { Rename, Move, MoveFolder, SymLink, SecondName, AddMark, LineEnds, StripMark, StripLastEnd };

struct Hand {
    std::string name;
    HandKind kind = HandKind::None;
    EditOp edit = EditOp::TypeEnd;
    Save save = Save::Rename;
    OtherOp other = OtherOp::Append;
    // An editor's hand beside another instance: its step live beside the
    // scenario's from its start (it finishes once the scenario has ended),
    // or, with an op of Move, Reset or Sample, its log move, reset or
    // sample once the scenario has ended, the editor acting at a call of
    // that.
    bool beside = false;
    Edited edited = Edited::Own;
    // The tear tied to the edit: a write torn at the editor's act lands as
    // many bytes as the line the editor deleted there, so that the file is
    // as long as it was before both.
    bool tied = false;
    BetweenOp between = BetweenOp::Rename;
    // The scenario runs over its work done whole once before: the records
    // of that earlier run stand in the files it appends to, the same bytes
    // as the step's, behind the same bytes (no hand acts otherwise).
    bool doneOnce = false;
    // The files' times as coarse as a FAT disc keeps them (two seconds),
    // in every process of the round: a save in place that keeps a file's
    // length may keep its time too.
    bool coarse = false;
};
// Every hand, "none" first.
const std::vector<Hand>& Hands();
const Hand* HandNamed(const std::string& name);
// Whether the hand means anything in the scenario (another instance's
// profile cut only beside one; a log move or reset only where the scenario
// writes the solution log).
bool HandFits(const Hand& hand, Scenario scenario);
// Whether the hand has a process of another instance or member.
bool HasOther(const Hand& hand);
// Whether the hand's other process starts a step of its own before the
// scenario runs, which it ends at the point (or after the scenario).
bool StartsLive(const Hand& hand);
// Whether the hand is the editor beside another instance's log move, reset
// or sample (its points are that process's calls).
bool BesideWork(const Hand& hand);
// Whether the hand acts only before the scenario's run: its rounds are
// hand none's, every fault at every point and a round without one.
bool ActsBefore(const Hand& hand);

// Short: a write lands in part and then fails, as on a disc that it
// fills: its first bytes (torn) are written and the call fails with ENOSPC,
// its caller alive; the disc stays full for the rest of the process's
// phase: each later write fails so.
enum class FaultKind { None, Kill, Fail, Short };
struct Fault {
    FaultKind kind = FaultKind::None;
    // Kill or Short of a write: which of its bytes are written first
    // (kTorn*); -1 for a kill before the call.
    int torn = -1;
    int error = 0; // Fail
};
inline constexpr int kTornNone = 0, kTornOne = 1, kTornHalf = 2, kTornAllButOne = 3;
std::string FaultName(const Fault& fault);
bool FaultNamed(const std::string& name, Fault& fault);

// The process whose calls a point counts: the scenario's, the other hand's
// (from its start), the look of the next start after the scenario, the
// first rerun.
enum class Phase { Scenario, Other, Look, Rerun };
const char* PhaseName(Phase phase);

// A fault that falls just before the point-th call (from 1) of a process.
struct Fall {
    Fault fault;
    Phase phase = Phase::Scenario;
    long point = 0;
};

struct Round {
    Round() = default;
    Round(Scenario scenario, int appends, std::string hand, Fault fault, long point, Phase phase = Phase::Scenario,
          Fall then = {})
        : scenario(scenario), appends(appends), hand(std::move(hand)), fault(fault), point(point), phase(phase),
          then(then)
    {
    }
    Scenario scenario = Scenario::BatchFile;
    int appends = 1;
    std::string hand = "none";
    // The first fault and the call before which it falls (from 1); 0:
    // never (a dry run, or a hand with no point: it acts after the run).
    Fault fault;
    long point = 0;
    // The process whose calls point counts.
    Phase phase = Phase::Scenario;
    // A second fault, at a later call of the same process or in a process
    // that follows it; none when its point is 0. Its fault may be None: the
    // hand alone acts there.
    Fall then;
};
// The round's faults, in their order.
std::vector<Fall> FallsOf(const Round& round);
// The editor acts at the round's last fault; another instance (other-*,
// member-*) at the first when it falls in the scenario, else once the
// scenario has ended; a hand beside another instance's step or work
// lets it go on once the scenario has ended.
//
// "ring-stage/2/edit-end-rename/torn-half/37",
// "sample/1/none/kill/40/EROFS/look:12" (a kill, then a fault at the
// next start's look's 12th call), and back.
std::string RoundText(const Round& round);
bool RoundFromText(const std::string& text, Round& round);
// The command line that replays the round alone, keeping its files.
std::string ReplayCommand(const Round& round);

// ---- The calls a scenario makes ---------------------------------------------

// One call of a dry run: its kind as the seam tells it, and for a write its
// length; whether a full disc, a refused access or a read-only disc can fail
// it.
struct CallSeen {
    char kind = '?';
    std::size_t bytes = 0;
    bool spaceCanFail = false, accessCanFail = false, readOnlyCanFail = false;
};

// The faults worth trying at a call of the kind seen, for the hand.
std::vector<Fault> FaultsAt(const CallSeen& call, const Hand& hand);

// ---- Running rounds ------------------------------------------------------------

struct Outcome {
    Round round;
    bool sound = true;
    // What the invariant found, one finding a line; empty when sound.
    std::vector<std::string> findings;
    // Whether every fault fell (its process reached its point), and the
    // call where each fell: its kind as CallSeen tells it, and a write's
    // length.
    bool reached = false;
    std::string call, thenCall;
};

// The calls of the scenario with the hand's world (its other process's
// live step, the shared folder), the hand itself acting after the run; kept
// for the hands whose worlds make the same calls.
std::vector<CallSeen> DryRun(Scenario scenario, int appends, const Hand& hand);
// The calls each process of a round makes, by phase: of a round with its
// first fault only (its own process's calls past the point among them),
// or with none.
struct PhaseCalls {
    std::vector<CallSeen> scenario, other, look, rerun;
    std::vector<CallSeen>& Of(Phase phase);
    const std::vector<CallSeen>& Of(Phase phase) const;
};
PhaseCalls DryRunOf(const Round& round);
// The dry runs of every scenario, appends and hand, by `workers` processes
// side by side.
void PrepareDryRuns(int workers);
// The dry runs of the rounds (those not made yet), side by side.
void PrepareDryRunsOf(const std::vector<Round>& rounds, int workers);
// The dry runs that LaterRounds needs for the groups only names (Chosen),
// side by side.
void PrepareLaterDryRuns(const std::string& only, int workers);
// One round in processes of its own; the folder it ran in is removed unless
// keep.
Outcome RunRound(const Round& round, bool keep = false);
// Rounds run by `workers` processes side by side; report(outcome) as each
// ends, in the order they end.
void RunRounds(const std::vector<Round>& rounds, int workers, const std::function<void(const Outcome&)>& report);

// Whether rounds with a second member of the group can run (as root).
bool MembersAvailable();

// ---- Sweeps ----------------------------------------------------------------------

// Every round of the scenario and appends for the hand, over every point of
// the dry run, and the rounds of the processes that follow and of two
// faults (TwoFaultRounds).
std::vector<Round> RoundsOf(Scenario scenario, int appends, const Hand& hand);
// The rounds whose faults fall beyond the scenario's process or two at a
// time, by the rule in Points.cpp; empty for a hand that has none there.
// Their dry runs come first (PrepareLaterDryRuns), else one at a time.
std::vector<Round> LaterRounds(Scenario scenario, int appends, const Hand& hand);
// A sample of count of those rounds over the groups only names, the same
// for the same seed: first faults drawn from each group, then a round after
// each; only the drawn first faults are dry run (side by side).
std::vector<Round> SampleLaterRounds(unsigned seed, std::size_t count, const std::string& only, int workers);
// The later share of the CI sample, the same for the same seed: a round of
// each scenario and appends (of those only names) whose later fault falls
// in the next start's look, in the rerun, in the scenario's own process
// after a failed write, and of a fault in the other window's process; its
// hand and first fault drawn among those that have such rounds. Only the
// first faults it tries are dry run, side by side.
std::vector<Round> SampleLaterShare(unsigned seed, const std::string& only, int workers);
// The process the round's later fault falls in: its second fault's, or the
// first's for a round of one fault in the other window.
Phase LaterPhase(const Round& round);
// Whether the scenario, appends and hand are among those only names
// ("scenario", "scenario/appends", "scenario/appends/hand"; empty: all).
bool Chosen(const std::string& only, Scenario scenario, int appends, const Hand& hand);
// A sample of rounds, the same for the same seed: a round of every
// scenario, appends and fitting hand (of those only names), then more, a
// round of each in turn, up to count rounds.
std::vector<Round> SampleRounds(unsigned seed, std::size_t count, const std::string& only = {});
// The seed of a sample given as text: a number as it is, any other text
// (a tree's hash) folded into one.
unsigned SampleSeed(const std::string& text);

// The file whose lines a message says a move left where a start named
// them as possibly an interrupted work's records ("PATH: в нём строки 4, о
// которых программа сообщила, ..."), the message perhaps saying first what
// was not done; the file is one under root. Empty for any other message.
std::string FileOfToldStay(const std::string& message, const std::string& root);

// What an unsound round prints.
std::string Report(const Outcome& outcome);

// A fault of the program the judge finds and that is not mended yet: what
// it is, the hands it shows with (a name, or a prefix ending with '*'), and
// the starts of the findings it makes ('*' standing for any text).
struct OpenFault {
    const char* what;
    std::vector<std::string_view> hands;
    std::vector<std::string_view> findings;
    // The rounds it shows in, as their text starts ('*' any text); empty:
    // any round of its hands.
    std::string_view rounds = {};
};
const std::vector<OpenFault>& OpenFaults();
// The open faults that explain the findings of an unsound round, each
// finding by one of them with the round's hand; empty where any finding is
// left unexplained.
std::vector<const OpenFault*> OpenFaultsOf(const Outcome& outcome, const std::vector<OpenFault>& faults = OpenFaults());

} // namespace explorer
