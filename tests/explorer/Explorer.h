#pragma once
// The crash explorer of the results steps: a scenario of the program (a
// folder batch's file, a ring stage with its log move, a FITS batch's file,
// a sample's filing, a profile log's cut) run in a child process whose calls
// to the system (platform/IoSeam.h) are counted; just before the Nth call a
// hand acts (the user's editor, another instance's step, a second member of
// the data folder's group), then the call is killed (a write torn) or failed
// as a full disc, a refused access or a read-only disc would. Then the other
// processes end, the next start of the program looks at the steps, the user
// runs the scenario again where the program shows it did not complete, and
// one invariant is checked over every file (Invariant.cpp).
#include <cstddef>
#include <functional>
#include <string>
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
};
enum class EditOp { TypeEnd, TypeInside, TypeBefore, DeleteBefore, DeleteInside, Digit, Copy, HugeBefore };
enum class Save { Rename, InPlace };
enum class OtherOp { Append, Abandon, Move, Cut, TakeBack, Killed, Reset, Sample };

struct Hand {
    std::string name;
    HandKind kind = HandKind::None;
    EditOp edit = EditOp::TypeEnd;
    Save save = Save::Rename;
    OtherOp other = OtherOp::Append;
    // An editor's hand while another instance's step is live beside the
    // scenario's from its start (it finishes once the scenario has ended).
    bool beside = false;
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

enum class FaultKind { None, Kill, Fail };
struct Fault {
    FaultKind kind = FaultKind::None;
    // Kill of a write: which of its bytes are written first (kTorn*); -1
    // for a kill before the call.
    int torn = -1;
    int error = 0; // Fail
};
inline constexpr int kTornNone = 0, kTornOne = 1, kTornHalf = 2, kTornAllButOne = 3;
std::string FaultName(const Fault& fault);
bool FaultNamed(const std::string& name, Fault& fault);

struct Round {
    Scenario scenario = Scenario::BatchFile;
    int appends = 1;
    std::string hand = "none";
    Fault fault;
    // The call before which the hand acts and the fault falls (from 1); 0:
    // never (a dry run, or a hand with no point: it acts after the run).
    long point = 0;
};
// "ring-stage/2/edit-end-rename/torn-half/37" and back.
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
    // Whether the fault fell (the scenario reached the point), and the call
    // there: its kind as CallSeen tells it, and a write's length.
    bool reached = false;
    std::string call;
};

// The calls of the scenario with the hand's world (its other process's
// live step, the shared folder), the hand itself acting after the run; kept
// for the hands whose worlds make the same calls.
std::vector<CallSeen> DryRun(Scenario scenario, int appends, const Hand& hand);
// The dry runs of every scenario, appends and hand, by `workers` processes
// side by side.
void PrepareDryRuns(int workers);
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
// the dry run.
std::vector<Round> RoundsOf(Scenario scenario, int appends, const Hand& hand);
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

// What an unsound round prints.
std::string Report(const Outcome& outcome);

} // namespace explorer
