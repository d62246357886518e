// The explorer's invariant on files made by hand, without the program: what
// each kind of loss leaves is found, and what the program may leave (a
// record doubled but told, a batch done) is not. A check that missed a loss
// would pass every round of the sweep.
#include "World.h"

#include "TestFiles.h"
#include "measure/MeasurementRecord.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/StepRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace explorer;

// A world of two records of the scenario in a new folder of the temporary
// folder named by prefix and this process.
void PlaceWorld(World& world, const std::string& prefix, Scenario scenario)
{
    const std::string root = (fs::temp_directory_path() / (prefix + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(root);
    fs::create_directories(root);
    world.scenario = scenario;
    world.appends = 2;
    world.root = root;
    world.data = root + "data/";
    world.results = root + "results/";
    world.work = root + "work/";
    world.outside = root + "outside/";
    world.control = root + "control/";
}

// The world of a folder batch's file with two records, as a round that
// completed leaves it: its records at the end of the log, the file listed.
struct DoneBatch {
    Facts facts;
    World& world = facts.world;
    DoneBatch()
    {
        PlaceWorld(world, "orvela-invariant-", Scenario::BatchFile);
        facts.round = {Scenario::BatchFile, 2, "none", {FaultKind::Kill}, 40};
        facts.hand = HandNamed("none");
        facts.made = MakeWorld(world);
        facts.records = ScenarioRecords(world);
        facts.scenario = 9; // killed (SIGKILL) at its point
        facts.reached = true;
        facts.rerun = 10 << 8;
        facts.starts = {10 << 8};
        Append(world.Log(), "\r\n" + Records());
        Append(world.data + "uge3.txt", world.work + "Q0001/q0001aa1/m12a001.fit\r\n");
    }
    ~DoneBatch() { fs::remove_all(world.root); }
    std::string Records() const
    {
        std::string records;
        for (const Known& record : facts.records)
            records += record.text;
        return records;
    }
    static void Append(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
    static void Replace(const std::string& path, const std::string& from, const std::string& to)
    {
        std::string bytes = testing_support::Slurp(path);
        bytes.replace(bytes.find(from), from.size(), to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The next start shows a message, and what it names; its note as the
    // prompter keeps it, with the lines it names as the files stand now.
    void Tell(const std::string& text, const platform::MessageFacts& named = {}) const
    {
        AppendNote(world.Messages(), MessageNote("start", text, named));
    }
    // The look's message that lines first..last (last 0: first alone) of
    // the log may be a cut step's.
    void TellDoubt(std::int64_t first, std::int64_t last = 0) const
    {
        const platform::MessageFacts named{
            platform::MessageFacts::Kind::LinesMayBeRecords, world.Log(), {{first, last ? last : first}}};
        Tell("В файле " + world.Log() + " строки " + platform::steps::LinesText(named.lines) +
                 " могут быть записями прерванной обработки, но доказать это нельзя: файл менялся после неё.",
             named);
    }
    // A cut step's record kept for the first line of path, told doubtful.
    void KeepToldRecord(const std::string& path) const
    {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string bytes = testing_support::Slurp(path);
        fs::create_directories(world.data + "steps");
        std::ofstream(world.data + "steps/1-1-0.step", std::ios::binary)
            << "orvela step 3\nt d " << path << "\nt s " << st.st_dev << " " << st.st_ino << " 0 "
            << bytes.find('\n') + 1 << " "
            << platform::steps::Hex(platform::AppendChecksum(std::string_view(bytes).substr(0, bytes.find('\n') + 1)))
            << " " << path << "\n";
    }
    std::string DamagedText() const
    {
        return "Запись прерванной обработки " + world.data +
               "steps/1-1-0.step повреждена и прочитана не вся: программа убрала только то, что доказывают её "
               "целые строки.";
    }
};

bool Finds(const std::vector<std::string>& findings, const std::string& part)
{
    for (const std::string& finding : findings)
        if (finding.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(ExplorerInvariant, EachKindOfLossIsFoundAndWhatMayStandIsNot)
{
    // The log of the batch done: the user's lines 1-3, the records on 4 and 5.
    const std::string first = "  1  0 m12a001.fit 1 " + std::string(40, 'm') + "\r\n";
    const std::string second = "  1  0 m12a001.fit 2 " + std::string(40, 'm') + "\r\n";
    const std::string typed = "  1  0 typed by the user, 901.5\r\n";
    const struct {
        const char* what;
        std::function<void(DoneBatch&)> make;
        const char* found; // empty: the round is sound
    } cases[] = {
        {"the batch done", [](DoneBatch&) {}, ""},
        {"a record twice, untold", [&](DoneBatch& b) { b.Append(b.world.Log(), first); }, "stands 2 times"},
        {"a record twice, its lines told",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first);
             b.TellDoubt(6);
         },
         ""},
        // A message excuses one copy more of what it names, in the file it
        // names, and nothing else.
        {"a record three times, its lines told",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first + first);
             b.TellDoubt(6, 7);
         },
         "stands 3 times"},
        // Two tears told apart (the look's, then the rerun's) each leave a
        // copy: each message excuses the one it names.
        {"a record three times, its two copies told apart",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first + first);
             b.TellDoubt(6);
             b.TellDoubt(7);
         },
         ""},
        {"a record three times, one copy told twice",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first + first);
             b.TellDoubt(6);
             b.TellDoubt(6);
         },
         "stands 3 times"},
        {"a record told in the log, doubled in another file",
         [&](DoneBatch& b) {
             b.TellDoubt(4);
             b.Replace(b.world.Log(), first, "");
             b.Append(b.world.Night(), first + first);
         },
         "stands 2 times"},
        {"a torn start beside a told record it is a start of",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first + "  1  0 m12a0");
             b.TellDoubt(6);
         },
         "torn line stands"},
        {"a torn record told", [&](DoneBatch& b) {
             b.Append(b.world.Log(), "  1  0 m12a001.fit 2 mm");
             b.TellDoubt(6);
         }, ""},
        // The line start the next writer puts after a torn record ends it.
        {"a torn record told, then ended by a line start",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), "  1  0 m12a001.fit 2 mm");
             b.TellDoubt(6);
             b.Append(b.world.Log(), "\r\n");
         },
         ""},
        {"a torn record told, then made whole by a line start, and written again",
         [&](DoneBatch& b) {
             b.Replace(b.world.Log(), second, second.substr(0, second.size() - 1));
             b.TellDoubt(5);
             b.Append(b.world.Log(), "\n" + second);
         },
         ""},
        {"a record told where it stands, its other copy in another file",
         [&](DoneBatch& b) {
             b.TellDoubt(4);
             b.Append(b.world.Night(), first);
         },
         ""},
        {"a record with a line typed inside it, twice, its lines told",
         [&](DoneBatch& b) {
             AppendNote(b.world.Ledger(), {"typed", typed});
             b.Append(b.world.Log(), first.substr(0, 12) + typed + first.substr(12));
             b.TellDoubt(6, 7);
         },
         ""},
        // What a message says must be so.
        {"a doubt on the user's own line", [&](DoneBatch& b) { b.TellDoubt(2); }, "not doubtful"},
        {"a doubt on a record that stands once and whole", [&](DoneBatch& b) { b.TellDoubt(4); }, "not doubtful"},
        {"a doubt wider than the doubtful lines",
         [&](DoneBatch& b) {
             b.Append(b.world.Log(), first);
             b.TellDoubt(5, 6);
         },
         "not doubtful"},
        {"a doubt on a line the user typed",
         [&](DoneBatch& b) {
             AppendNote(b.world.Ledger(), {"typed", typed});
             b.Append(b.world.Log(), typed);
             b.TellDoubt(6);
         },
         "not doubtful"},
        // A record the user deleted where a filing's message asked to, and
        // the rerun wrote again: it stood twice while the doubt was up.
        {"a record told, deleted by the user as asked, written again",
         [&](DoneBatch& b) {
             b.TellDoubt(4);
             AppendNote(b.world.Ledger(), {"told-deleted", first, "в нём строки 4, о которых программа сообщила"});
         },
         ""},
        {"a record told, deleted by the user as asked, not written again",
         [&](DoneBatch& b) {
             b.TellDoubt(4);
             AppendNote(b.world.Ledger(), {"told-deleted", first, "в нём строки 4, о которых программа сообщила"});
             b.Replace(b.world.Log(), first, "");
         },
         "record is gone"},
        {"a doubt on a line the user typed, the record beside it deleted as asked",
         [&](DoneBatch& b) {
             AppendNote(b.world.Ledger(), {"typed", typed});
             b.Replace(b.world.Log(), first, typed + first);
             b.TellDoubt(4, 5);
             AppendNote(b.world.Ledger(), {"told-deleted", first, "в нём строки 4–5, о которых программа сообщила"});
         },
         "not doubtful"},
        {"a damaged record told where none was", [&](DoneBatch& b) { b.Tell(b.DamagedText()); }, "damaged"},
        // steps/ made a link: the start says so, whatever its words are.
        {"steps/ a link, told in other words",
         [&](DoneBatch& b) {
             b.facts.hand = HandNamed("steps-link");
             b.Tell("Папка " + b.world.Steps() + " ведёт в другое место; программа в неё не заглядывает.");
         },
         ""},
        {"steps/ a link, not told", [&](DoneBatch& b) { b.facts.hand = HandNamed("steps-link"); }, "did not refuse"},
        // The same in other words: no check rests on a message's wording.
        {"a damaged record told in other words where none was",
         [&](DoneBatch& b) { b.Tell("Не удалось прочитать " + b.world.data + "steps/1-1-0.step целиком."); },
         "damaged"},
        {"a damaged record told after a write of it was torn",
         [&](DoneBatch& b) {
             b.facts.round.fault = {FaultKind::Kill, kTornHalf};
             b.facts.tornFiles = {b.world.data + "steps/1-1-0.step"};
             b.Tell(b.DamagedText());
         },
         ""},
        // Bytes keep their order and line ends.
        {"the step's records out of order", [&](DoneBatch& b) { b.Replace(b.world.Log(), first + second, second + first); },
         "out of order"},
        {"a user's line ending turned from CR LF into LF",
         [](DoneBatch& b) { b.Replace(b.world.Log(), "101.5\r\n", "101.5\n"); }, "no line of anyone's"},
        {"a user's line ending turned from LF into CR LF",
         [](DoneBatch& b) {
             // The night's file as a user wrote it, with LF alone.
             std::string bytes;
             for (Known& line : b.facts.made.lines)
                 if (line.text.find("night line") != std::string::npos) {
                     line.text = Body(line.text) + "\n";
                     bytes += line.text;
                 }
             bytes.replace(bytes.find('\n'), 1, "\r\n");
             std::ofstream(b.world.Night(), std::ios::binary | std::ios::trunc) << bytes;
         },
         "the user's line is gone"},
        {"a blank line inserted",
         [](DoneBatch& b) { b.Replace(b.world.Night(), "201.5\r\n", "201.5\r\n\r\n"); }, "blank line"},
        {"a record gone", [&](DoneBatch& b) { b.Replace(b.world.Log(), first, ""); }, "record is gone"},
        {"the listed file's record gone", [&](DoneBatch& b) { b.Replace(b.world.Log(), first, ""); }, "listed done"},
        {"a user's line loses its start",
         [](DoneBatch& b) { b.Replace(b.world.Log(), "  0  0 user line of the log 2", "user line of the log 2"); },
         "no line of anyone's"},
        {"a user's line twice", [](DoneBatch& b) { b.Append(b.world.Night(), "  0  0 night line of 0003 1, 201.5\r\n"); },
         "the user's line stands 2 times"},
        {"the user's lines out of order",
         [](DoneBatch& b) {
             std::ofstream(b.world.Night(), std::ios::binary | std::ios::trunc)
                 << "  0  0 night line of 0003 2, 202.5\r\n  0  0 night line of 0003 1, 201.5\r\n";
         },
         "out of order"},
        {"a torn record, untold", [](DoneBatch& b) { b.Append(b.world.Log(), "  1  0 m12a001.fit 2 mm"); },
         "torn line stands"},
        {"a record left in steps/",
         [](DoneBatch& b) {
             fs::create_directories(b.world.data + "steps");
             std::ofstream(b.world.data + "steps/1-1-0.step") << "orvela step 2\n";
         },
         "left behind"},
        // A cut step's record that the look keeps for lines it told
        // doubtful stays while the file it told of still holds them there.
        {"a record kept for told lines of the file at the path",
         [](DoneBatch& b) { b.KeepToldRecord(b.world.Log()); }, ""},
        {"a record kept for told lines of a file no longer at the path",
         [](DoneBatch& b) {
             b.KeepToldRecord(b.world.Log());
             const std::string bytes = testing_support::Slurp(b.world.Log());
             // Saved by rename: another file, the same bytes.
             std::ofstream(b.world.Log() + ".new", std::ios::binary) << bytes;
             fs::rename(b.world.Log() + ".new", b.world.Log());
         },
         "left behind"},
        // Changed in place, as long as they were: the same file, other
        // bytes there, which the record's checksum tells.
        {"a record kept for told lines the user changed in place",
         [](DoneBatch& b) {
             b.KeepToldRecord(b.world.Log());
             const std::string was = "  0  0 user line of the log 1, 101.5\r\n";
             const std::string corrected = "  0  0 user line of the log 1, 101.6\r\n";
             AppendNote(b.world.Ledger(), {"changed", was, corrected});
             std::string bytes = testing_support::Slurp(b.world.Log());
             bytes.replace(0, was.size(), corrected);
             std::fstream(b.world.Log(), std::ios::binary | std::ios::in | std::ios::out) << bytes;
         },
         "left behind"},
        // Each record once, but one of them carried from the log into the
        // MPC report: lost from where it was written.
        {"a record moved from the log into the MPC report",
         [&](DoneBatch& b) {
             b.Replace(b.world.Log(), first, "");
             b.Append(b.world.Report(), first);
         },
         "not written to"},
        {"an aside left", [](DoneBatch& b) { std::ofstream(b.world.Log() + ".pxkQ0003.res.1-1-0.moved") << "x"; },
         "left behind"},
        {"a write outside", [](DoneBatch& b) { AppendNote(b.world.Outside(), {"scenario", "w", "/elsewhere/x.step"}); },
         "outside the data and results folders"},
        {"a typed line kept", [](DoneBatch& b) {
             const std::string typed = "  1  0 typed by the user, 901.5\r\n";
             AppendNote(b.world.Ledger(), {"typed", typed});
             b.Append(b.world.Log(), typed);
         }, ""},
        {"a typed line lost", [](DoneBatch& b) { AppendNote(b.world.Ledger(), {"typed", "  1  0 typed by the user, 901.5\r\n"}); },
         "the user's line is gone"},
        // A copy the user edited while the move that made it could still
        // take its log back: the original may go with the move, not stand
        // twice.
        {"a line that may go, gone", [](DoneBatch& b) {
             const std::string line = "  0  0 user line of the log 2, 102.5\r\n";
             AppendNote(b.world.Ledger(), {"may-go", line});
             b.Replace(b.world.Log(), line, "");
         }, ""},
        {"a line that may go, twice", [](DoneBatch& b) {
             const std::string line = "  0  0 user line of the log 2, 102.5\r\n";
             AppendNote(b.world.Ledger(), {"may-go", line});
             b.Append(b.world.Log(), line);
         }, "stands 2 times"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoneBatch batch;
        c.make(batch);
        const std::vector<std::string> findings = Check(batch.facts);
        if (*c.found == '\0')
            EXPECT_TRUE(findings.empty()) << findings.front();
        else
            EXPECT_TRUE(Finds(findings, c.found)) << (findings.empty() ? "sound" : findings.front());
    }
}

// What a message excuses or claims is what the program handed along with it
// (the lines of a file that may be a cut step's, a results file not found),
// never its words: the same message in other words, shown through the
// prompter every process of a round tells through, gets the same verdict.
TEST(ExplorerInvariant, AMessageInOtherWordsGetsTheSameVerdict)
{
    using Kind = platform::MessageFacts::Kind;
    const std::string first = "  1  0 m12a001.fit 1 " + std::string(40, 'm') + "\r\n";
    const struct {
        const char* what;
        bool doubled; // the first record written again at the log's end (line 6)
        Kind kind;
        std::int64_t line; // the line named, for Kind::LinesMayBeRecords
        std::function<std::string(const std::string& log)> words, otherWords;
        const char* found; // empty: sound
    } cases[] = {
        {"a record twice, its line told", true, Kind::LinesMayBeRecords, 6,
         [](const std::string& log) {
             return "В файле " + log + " строки 6 могут быть записями прерванной обработки, но доказать это нельзя: "
                    "файл менялся после неё. Программа их оставила.\r\nПроверьте эти строки и удалите те, что стоят "
                    "дважды.";
         },
         [](const std::string& log) { return "Проверьте строку 6 файла " + log + ": её могла записать прерванная обработка."; },
         ""},
        {"a doubt on the user's own line", false, Kind::LinesMayBeRecords, 2,
         [](const std::string& log) {
             return "В файле " + log + " строки 2 могут быть записями прерванной обработки, но доказать это нельзя: "
                    "файл менялся после неё.";
         },
         [](const std::string& log) { return "Строка 2 файла " + log + " может быть записью прерванной обработки."; },
         "not doubtful"},
        {"a results file not found that nobody moved", false, Kind::ResultsFileNotFound, 0,
         [](const std::string& log) {
             return "Файл " + log + ", в который писала прерванная обработка, не найден: он переименован, перенесён "
                    "или удалён.";
         },
         [](const std::string& log) { return "Прерванная обработка писала в " + log + ", но этого файла больше нет."; },
         "not found, which nobody moved"},
    };
    for (const auto& c : cases) {
        for (const bool reworded : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reworded ? ", in other words" : ", in the program's words"));
            DoneBatch batch;
            if (c.doubled)
                batch.Append(batch.world.Log(), first);
            platform::MessageFacts named{c.kind, batch.world.Log(), {}};
            if (c.kind == Kind::LinesMayBeRecords)
                named.lines = {{c.line, c.line}};
            const std::string log = batch.world.Log();
            {
                platform::Prompter* before = platform::SetPrompter(nullptr);
                const std::string data = platform::DataFolder(), results = platform::ResultsFolder(),
                                  program = platform::ProgramFolder();
                EnterWorld(batch.world, "start");
                platform::ShowMessage(reworded ? c.otherWords(log) : c.words(log), named,
                                      platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
                platform::SetPrompter(before);
                platform::SetDataFolder(data);
                platform::SetResultsFolder(results);
                platform::SetProgramFolder(program);
            }
            const std::vector<std::string> findings = Check(batch.facts);
            if (*c.found == '\0')
                EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
            else
                EXPECT_TRUE(Finds(findings, c.found)) << ::testing::PrintToString(findings);
        }
    }
}

// Another window's sample whose filing failed (or another member's of the
// group): its record stands in the sample's log only where the window's
// step stood done for the next start to finish while its failure was told
// (its last move refused, its work standing), whatever the failure's words;
// a failure of a step taken back leaves none, whatever they say.
TEST(ExplorerInvariant, AFailedWindowsRecordMayStandWhereItsStepWasLeftForTheNextStartToFinish)
{
    constexpr const char* kFinished =
        ": нет места на диске; работа сделана не до конца, и программа закончит её при следующем запуске: устраните "
        "причину до него";
    constexpr const char* kFinishedInOtherWords = ": нет места на диске; остаток работы будет выполнен позже";
    constexpr const char* kFailed = ": нет места на диске";
    const struct {
        const char* what;
        const char* hand;
        const char* teller;
        const char* told;
        bool leftDone;
        const char* found;
    } cases[] = {
        {"left done, told the next start finishes it", "other-sample", "other", kFinished, true, ""},
        {"left done, told so in other words", "other-sample", "other", kFinishedInOtherWords, true, ""},
        {"left done, told only that it failed", "other-sample", "other", kFailed, true, ""},
        {"taken back, told only that it failed", "other-sample", "other", kFailed, false, "the user was not told"},
        {"taken back, told the next start finishes it", "other-sample", "other", kFinished, false,
         "the user was not told"},
        {"a member's left done, told the next start finishes it", "member-sample", "member", kFinished, true, ""},
        {"a member's taken back, told only that it failed", "member-sample", "member", kFailed, false,
         "the user was not told"},
        // Another process's step left done excuses nothing of the window's.
        {"the scenario's step left done", "other-sample", "other", kFinished, false, "the user was not told"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoneBatch batch;
        batch.facts.hand = HandNamed(c.hand);
        batch.facts.other = 11 << 8;
        const std::string sampleLog = batch.world.data + "two.log";
        AppendNote(batch.world.Messages(), MessageNote(c.teller, sampleLog + c.told));
        // As the prompter notes it, of the teller's own step.
        if (c.leftDone)
            AppendNote(batch.world.Ledger(), {"left-done", c.teller});
        else if (std::string(c.what).find("scenario") != std::string::npos)
            AppendNote(batch.world.Ledger(), {"left-done", "scenario"});
        batch.Append(sampleLog, HandRecord(*batch.facts.hand));
        const std::vector<std::string> findings = Check(batch.facts);
        if (*c.found == '\0')
            EXPECT_TRUE(findings.empty()) << findings.front();
        else
            EXPECT_TRUE(Finds(findings, c.found)) << (findings.empty() ? "sound" : findings.front());
    }
}

// A work the batch passed over (cut twice in a row), done again once the user
// deleted its line from the list as told: its records come after those of
// the works done meanwhile, and only its own may.
TEST(ExplorerInvariant, AWorkDoneAgainAtTheUsersWordMayStandAfterTheWorksDoneMeanwhile)
{
    const struct {
        const char* what;
        const char* doneAgain; // empty: none
        bool outOfOrder;
    } cases[] = {
        {"none done again", "", true},
        {"the first series done again", "q0003cc3", false},
        {"the other series done again", "q0003dd4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Facts facts;
        World& world = facts.world;
        PlaceWorld(world, "orvela-invariant-again-", Scenario::RingStage);
        facts.round = {Scenario::RingStage, 2, "none", {FaultKind::Kill}, 40};
        facts.hand = HandNamed("none");
        facts.made = MakeWorld(world);
        facts.records = ScenarioRecords(world);
        facts.scenario = 9;
        facts.reached = true;
        facts.rerun = 10 << 8;
        facts.starts = {10 << 8};
        std::string first, next;
        for (const Known& record : facts.records)
            (record.text.find(" q0003cc3 ") != std::string::npos ? first : next) += record.text;
        ASSERT_FALSE(first.empty() || next.empty());
        std::ofstream(world.Night(), std::ios::binary | std::ios::app) << next + first;
        if (*c.doneAgain != '\0')
            AppendNote(world.Ledger(), {"done-again", c.doneAgain});
        const std::vector<std::string> findings = Check(facts);
        EXPECT_EQ(Finds(findings, "the step's records stand out of order"), c.outOfOrder)
            << (findings.empty() ? "sound" : findings.front());
        fs::remove_all(world.root);
    }
}

// Another window's record told doubtful where it stands once: so when a
// fault cut that window's work (it may stand or not, and nobody runs it
// again); not so when the work ended whole.
TEST(ExplorerInvariant, AToldRecordOfAWindowsCutWorkIsDoubtful)
{
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut" : "ended whole");
        DoneBatch batch;
        batch.facts.hand = HandNamed("other-append");
        batch.facts.other = (cut ? 11 : 10) << 8; // exited as not completed, or completed
        batch.facts.otherCut = cut;
        std::ifstream in(batch.world.Log(), std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        batch.Append(batch.world.Log(), HandRecord(*batch.facts.hand));
        batch.TellDoubt(std::count(before.begin(), before.end(), '\n') + 1);
        const std::vector<std::string> findings = Check(batch.facts);
        if (cut)
            EXPECT_TRUE(findings.empty()) << findings.front();
        else
            EXPECT_TRUE(Finds(findings, "not doubtful")) << (findings.empty() ? "sound" : findings.front());
    }
}

// The world of a profile cut with two records, done: the log past its
// limit cut to the tail it keeps, which starts inside a line, then each
// record appended to it and to the group's log.
struct DoneCut {
    Facts facts;
    World& world = facts.world;
    DoneCut()
    {
        PlaceWorld(world, "orvela-invariant-cut-", Scenario::ProfileCut);
        facts.round = {Scenario::ProfileCut, 2, "none", {FaultKind::None}, 0};
        facts.hand = HandNamed("none");
        facts.made = MakeWorld(world);
        facts.records = ScenarioRecords(world);
        facts.scenario = 10 << 8;
        facts.starts = {10 << 8};
        const std::string log = testing_support::Slurp(world.Profile());
        std::string tail = log.substr(log.size() - static_cast<std::size_t>(measure::kProfileLogKeep));
        std::string group;
        for (std::size_t i = 0; i < facts.records.size(); i += 2) {
            tail += facts.records[i].text;
            group += facts.records[i + 1].text;
        }
        std::ofstream(world.Profile(), std::ios::binary | std::ios::trunc) << tail;
        std::ofstream(world.ProfileGroup(), std::ios::binary | std::ios::app) << group;
    }
    ~DoneCut() { fs::remove_all(world.root); }
    // The whole line of the kept tail that holds offset at of the tail.
    std::string LineAt(std::size_t at) const
    {
        const std::string bytes = testing_support::Slurp(world.Profile());
        const std::size_t from = bytes.rfind('\n', at) + 1;
        return bytes.substr(from, bytes.find('\n', at) + 1 - from);
    }
    void Rewrite(const std::function<void(std::string&)>& change) const
    {
        std::string bytes = testing_support::Slurp(world.Profile());
        change(bytes);
        std::ofstream(world.Profile(), std::ios::binary | std::ios::trunc) << bytes;
    }
};

// The earlier lines of a log the program cuts to its tail may go, with
// every line before them; those it keeps stand whole and in order.
TEST(ExplorerInvariant, ALogCutToItsTailKeepsWhatItKeepsInOrder)
{
    const struct {
        const char* what;
        std::function<void(DoneCut&)> make;
        const char* found;
    } cases[] = {
        {"the tail kept", [](DoneCut&) {}, ""},
        {"the tail kept from a line's last byte",
         [](DoneCut& c) {
             // Cut again where the first line kept is a line end alone.
             c.Rewrite([](std::string& bytes) { bytes.erase(0, bytes.find('\n')); });
         },
         ""},
        {"a line of the tail gone",
         [](DoneCut& c) {
             const std::string line = c.LineAt(200000);
             c.Rewrite([&](std::string& bytes) { bytes.erase(bytes.find(line), line.size()); });
         },
         "gone while lines before it stand"},
        {"two lines of the tail swapped",
         [](DoneCut& c) {
             const std::string first = c.LineAt(200000);
             const std::string second = c.LineAt(200000 + first.size() + 1);
             c.Rewrite([&](std::string& bytes) { bytes.replace(bytes.find(first + second), first.size() + second.size(), second + first); });
         },
         "out of order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoneCut cut;
        c.make(cut);
        const std::vector<std::string> findings = Check(cut.facts);
        if (*c.found == '\0')
            EXPECT_TRUE(findings.empty()) << findings.front();
        else
            EXPECT_TRUE(Finds(findings, c.found)) << (findings.empty() ? "sound" : findings.front());
    }
}

} // namespace

// What the user did to the results files between runs: a byte-order mark
// stands at a file's start only; a link the user made stays a link; a file
// the program says it did not find is one the user moved; a file moved with
// its folder is counted where it now is, a second name once. Line ends the
// user converted, or a last one taken, are the user's: the lines stand with
// them, each once; a record doubled there is still found.
TEST(ExplorerInvariant, WhatTheUserDidBetweenRunsIsCheckedAsItWas)
{
    const std::string mark = "\xEF\xBB\xBF";
    auto toLf = [](DoneBatch& done, bool noted) {
        std::string bytes = testing_support::Slurp(done.world.Log());
        for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at))
            bytes.erase(at, 1);
        std::ofstream(done.world.Log(), std::ios::binary | std::ios::trunc) << bytes;
        if (noted)
            AppendNote(done.world.Ledger(), {"line-ends", done.world.Log()});
    };
    auto lastEndTaken = [](DoneBatch& done, bool noted) {
        const std::string bytes = testing_support::Slurp(done.world.Log());
        ASSERT_TRUE(bytes.ends_with("\r\n"));
        std::ofstream(done.world.Log(), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 2);
        if (noted)
            AppendNote(done.world.Ledger(), {"stripped-end", bytes.substr(bytes.rfind('\n', bytes.size() - 3) + 1)});
    };
    struct Case {
        const char* name;
        std::function<void(DoneBatch&)> make;
        const char* finding; // empty: sound
    };
    const Case cases[] = {
        {"a mark at the log's start", [&](DoneBatch& done) { DoneBatch::Replace(done.world.Log(), "  0", mark + "  0"); }, ""},
        {"a mark inside the log",
         [&](DoneBatch& done) { DoneBatch::Replace(done.world.Log(), "  0  0 user line of the log 2", mark + "  0  0 user line of the log 2"); },
         "a byte-order mark inside"},
        {"the link the user made replaced by a file",
         [](DoneBatch& done) { AppendNote(done.world.Ledger(), {"linked", done.world.Log(), done.world.root + "disc/orvela.log"}); },
         "no longer one"},
        {"a file not found that the user never moved",
         [](DoneBatch& done) {
             done.Tell("Файл " + done.world.Log() + ", в который писала прерванная обработка, не найден: он переименован, "
                       "перенесён или удалён.",
                       {platform::MessageFacts::Kind::ResultsFileNotFound, done.world.Log(), {}});
         },
         "not found, which nobody moved"},
        {"the results folder moved, its log counted there",
         [](DoneBatch& done) {
             const std::string moved = done.world.root + "results-old/";
             fs::rename(done.world.results, moved);
             fs::create_directories(done.world.results);
             AppendNote(done.world.Ledger(), {"moved-folder", done.world.results, moved});
         },
         ""},
        {"a second name of the log, counted once",
         [](DoneBatch& done) {
             ASSERT_EQ(::link(done.world.Log().c_str(), (done.world.Log() + ".old").c_str()), 0);
         },
         ""},
        {"the log's line ends converted", [&](DoneBatch& done) { toLf(done, true); }, ""},
        {"the log's line ends converted, its records then written again",
         [&](DoneBatch& done) {
             toLf(done, true);
             DoneBatch::Append(done.world.Log(), done.Records());
         },
         "stands 2 times and the user was not told"},
        {"the log's line ends changed, not by the user", [&](DoneBatch& done) { toLf(done, false); },
         "its line end changed"},
        {"the log's last line end taken", [&](DoneBatch& done) { lastEndTaken(done, true); }, ""},
        {"the log's last line end gone, not by the user", [&](DoneBatch& done) { lastEndTaken(done, false); },
         "a torn line stands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoneBatch done;
        c.make(done);
        const std::vector<std::string> findings = Check(done.facts);
        if (*c.finding) {
            EXPECT_TRUE(Finds(findings, c.finding)) << ::testing::PrintToString(findings);
        } else {
            EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
        }
    }
}
