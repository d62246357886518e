#pragma once
// The files of one round and what the round expects of them: the user's
// lines (with what the editor hand did to them), the scenario's records,
// the other hands' records, and the notes the round's processes leave for
// the check (messages shown, writes outside the folders, the editor's
// acts).
#include "Explorer.h"

#include "platform/Prompter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::io {
struct Event;
}

namespace explorer {

// The group that shares the data folder in rounds with a second member, and
// its two members: the scenario runs as the first.
inline constexpr gid_t kGroup = 4242;
inline constexpr uid_t kFirstMember = 4243, kSecondMember = 4244;

struct World {
    Scenario scenario = Scenario::BatchFile;
    int appends = 1;
    bool group = false;
    // A run before the scenario's of hand cut-twice: the first work's
    // measurement ends the program as a kill does, as a frame that crashes
    // it would.
    bool crashes = false;
    // The scenario's work was done whole once before the round (a hand's
    // doneOnce): its records stand in the files already.
    bool doneOnce = false;
    // The files the user edits written with a byte-order mark at their
    // start, as some editors save them (for the hand that takes it).
    bool marked = false;
    // Folders, each ending with '/'.
    std::string root, data, results, work, outside, control;

    std::string Log() const { return results + "orvela.log"; }
    std::string Night() const { return data + "data/pxkQ0003.res"; }
    std::string OtherNight() const { return data + "data/pxkQ0007.res"; }
    std::string Profile() const { return data + "data/pxkrd.res"; }
    std::string ProfileGroup() const { return data + "data/pxkgrp.res"; }
    std::string Sample() const { return data + "one.vhd"; }
    std::string SampleLog() const { return data + "one.log"; }
    std::string OtherSample() const { return data + "two.vhd"; }
    std::string Report() const { return results + "MpcReport.txt"; }
    std::string ReportOr() const { return results + "MpcReportOr.txt"; }
    std::string Steps() const { return data + "steps"; }
    // The folder the batches run in (the process's current folder).
    std::string BatchFolder() const;
    // A work whose entry in a progress list says it is done: the list, the
    // entry, what its records name, and the file they must stand in (any
    // results file when empty).
    struct Done {
        std::string list, entry, what, home;
    };
    std::vector<Done> DoneWorks() const;
    // The file the scenario appends its records to first.
    std::string Primary() const { return scenario == Scenario::ProfileCut ? Profile() : Log(); }
    // The files where the editor looks for the step's bytes, the one they
    // reach last first.
    std::vector<std::string> EditedFiles(Edited edited = Edited::Own) const;

    // The round's notes.
    std::string Messages() const { return control + "messages"; }
    std::string Outside() const { return control + "outside"; }
    std::string Ledger() const { return control + "ledger"; }
    std::string Reached() const { return control + "reached"; }
    std::string Calls() const { return control + "calls"; }
    std::string Errors() const { return control + "stderr"; }
    // The editor's save in two calls whose second is still to come.
    std::string HalfSaved() const { return control + "half-saved"; }
};

// A line the round knows, and how often it should stand over all results
// files in the end.
struct Known {
    enum class Kind { User, Typed, Record, HandRecord } kind = Kind::User;
    std::string text;
    int least = 1, most = 1;
    // An earlier line of a log that the program cuts to its tail: it may be
    // gone with every line before it.
    bool trimmable = false;
    // The names of the files it may stand in: the one it was written to and
    // those its file is moved or set aside into; empty: any results file.
    std::vector<std::string> homes = {};
};

// The world of the round made on disc under root (which exists); its
// user's lines, in the order they stand, file by file.
struct Made {
    std::vector<Known> lines;
    std::vector<std::vector<std::string>> orders;
};
Made MakeWorld(World& world);
// The records the scenario appends, in their order.
std::vector<Known> ScenarioRecords(const World& world);
// The line a user pastes before the step's bytes that makes the file larger
// than the program searches for moved bytes.
// Past the length up to which the program searches a file for moved bytes.
inline constexpr std::size_t kHugeSize = std::size_t{64} << 20;
const std::string& HugeLine();
// What stands for it in the lines a message named.
inline const char* HugeMark() { return "[the huge line typed]\r\n"; }
// The record an other hand appends (empty for a hand that appends none).
std::string HandRecord(const Hand& hand);

// Runs the scenario in this process (its folders and prompter set); true
// when it completed as the program shows it (no stop, no error told).
bool RunScenario(const World& world);

// The editor's act on the scenario's files; what it did goes to the ledger.
// A save in two calls makes only its first here.
void Edit(const World& world, const Hand& hand, const std::vector<Known>& known);
// The bytes of the line the editor's last act in this process deleted (0:
// none), for a tear tied to it.
std::size_t DeletedByLastEdit();
// The second call of an editor's save in two calls, where one is to come:
// its bytes written from the start of the file it cut (no longer at the
// path: they go nowhere the user sees).
void FinishHalfSave(const World& world);
// The user makes steps/ a link to a folder outside the data folder.
void LinkSteps(const World& world);
// The user puts the folder the link named back as steps/.
void UnlinkSteps(const World& world);
// The user's act between runs (a Between hand) on the scenario's results
// files; what it did goes to the ledger ("renamed", "moved-folder",
// "linked", "second-name").
void ActBetween(const World& world, const Hand& hand);
// The folder the symbolic links of a Between hand name: another disc,
// where the program may write what the links name.
inline std::string OtherDisc(const World& world) { return world.root + "disc/"; }
// The folder the move-results-folder hand renames the results folder to:
// the user's results still, where the next start may finish a set-aside
// that went there with it.
inline std::string MovedResults(const World& world) { return world.root + "results-old/"; }
// The other process of a hand: acts once it reads a byte from go (or at its
// end), tells done; exits 10 when its work completed, 11 when not.
[[noreturn]] void OtherProcess(const World& world, const Hand& hand, int ready, int go, int done);

// Sets the program's folders and a prompter that keeps every message (and
// the lines a message names) in the round's notes, under tag; and in the
// ledger ("left-done", tag) that a step of the process stood done for the
// next start to finish while a message was up.
void EnterWorld(const World& world, const char* tag);
// A message about to be shown: a point of the process's count, as a call
// to the system is ('M'); a kill there ends the process before the user
// sees it.
void AtMessage();
// A message shown, and what it names as the program handed it along (never
// read from its words): the kind and the file; for lines, each range of
// them, its first and last line (from 1) and the lines as they stood while
// the message was up.
struct NamedRange {
    long first = 0, last = 0;
    std::string lines;
};
struct Told {
    std::string tag, text;
    platform::MessageFacts::Kind kind = platform::MessageFacts::Kind::None;
    std::string file; // empty when the message names nothing
    std::vector<NamedRange> ranges;
};
// The note the prompter keeps of a message shown by the process tag, with
// the lines it names read as they stand now; and back.
std::vector<std::string> MessageNote(const std::string& tag, const std::string& text,
                                     const platform::MessageFacts& facts = {});
bool ToldFrom(const std::vector<std::string>& note, Told& told);
// Acts as the user uid of the group that shares the data folder.
void BecomeMember(uid_t uid);

// A line without its line end ("\r\n", "\n").
std::string Body(std::string line);
// The same, a view into line.
std::string_view BodyView(std::string_view line);

// The whole file, read in one piece; empty when it cannot be read.
std::string ReadWhole(const std::string& path);

// One line of the round's notes: fields apart by tabs, escaped.
std::string NoteLine(const std::vector<std::string>& fields);
std::vector<std::vector<std::string>> NotesIn(const std::string& text);
std::vector<std::vector<std::string>> ReadNotes(const std::string& path);
// Appends a note to path in one write (several processes note at once).
void AppendNote(const std::string& path, const std::vector<std::string>& fields);

// Whether the user runs the scenario again whatever it showed (a batch whose
// lists say what is done), rather than only when it did not complete.
bool RerunsAlways(Scenario scenario);

// A call as a dry run keeps it, and back and forth as text.
CallSeen Seen(const platform::io::Event& event);
std::string CallsText(const std::vector<CallSeen>& calls);
std::vector<CallSeen> CallsFrom(const std::string& text);
// The calls a dry run kept, a note (phase, CallsText) a call.
PhaseCalls PhaseCallsFrom(const std::string& text);
// The bytes of a write of count that a torn kill (kTorn*) writes first.
std::size_t TornBytes(int torn, std::size_t count);
// Whether the call can fail with error.
bool CanFail(const CallSeen& call, int error);

// Each request ("round TEXT", "keep TEXT", "dry TEXT": the calls of each
// process of the round, as PhaseCallsFrom reads them) answered by one of
// `workers` processes side by side; answer(index, text, whole) as each
// ends, whole false (text empty) when its worker ended without an answer.
void RunJobs(const std::vector<std::string>& requests, int workers,
             const std::function<void(std::size_t, const std::string&, bool)>& answer);

// What the round's processes came to, for the check.
struct Facts {
    World world;
    Round round;
    const Hand* hand = nullptr;
    Made made;
    std::vector<Known> records;
    // Wait statuses; -1 when the process did not run. A process a fault of
    // the round killed exited as one that did not complete.
    int scenario = -1, other = -1, rerun = -1;
    // The other hand's process was killed by a fault of the round: its work
    // may stand or not, but not in part.
    bool otherCut = false;
    std::vector<int> starts;
    bool reached = false;
    // The files whose writes a kill or a full disc of the round tore.
    std::vector<std::string> tornFiles;
    // The files a failure of the round (a full disc, a refused access, a
    // read-only disc) fell on a call to.
    std::vector<std::string> failedFiles;
    std::vector<std::string> hung;
};
// The invariant over the round's files; empty when the round is sound.
std::vector<std::string> Check(const Facts& facts);

} // namespace explorer
