// The scenarios of the explorer, run as the program runs them: the folder
// batch and the FITS batch through ops::CJobMachine with a scripted host
// whose measurements append through the program's own appenders, the
// filing of a sample's log, the profile log's cut; and the world each
// starts from.
#include "World.h"

#include "BatchTicks.h"
#include "TestFiles.h"

#include "measure/MeasurementRecord.h"
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/steps/ResultsStep.h"
#include "reduction/EarlierResults.h"
#include "reduction/ResultsFiles.h"
#include "reduction/SampleLog.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace explorer {

namespace fs = std::filesystem;

namespace {

std::string Measured(const std::string& what, int n)
{
    return "  1  0 " + what + " " + std::to_string(n) + " " + std::string(40, 'm') + "\r\n";
}

// What the scenario's measurements are of: the files or series folders
// whose records it appends to the solution log.
std::vector<std::string> MeasuredNames(Scenario scenario)
{
    switch (scenario) {
    case Scenario::BatchFile: return {"m12a001.fit"};
    // A night of two series: the log moved twice.
    case Scenario::RingStage: return {"q0003cc3", "q0003dd4"};
    case Scenario::FitsBatch: return {"f0001.fit"};
    case Scenario::Sample: return {"one.vhd"};
    case Scenario::ProfileCut: return {};
    }
    return {};
}

// The records of one measurement of what in the solution log.
std::vector<std::string> LogRecords(const World& world, const std::string& what)
{
    std::vector<std::string> records;
    for (int n = 1; n <= world.appends; ++n)
        records.push_back(Measured(what, n));
    return records;
}

std::string ProfileRecord(int n, const char* log)
{
    return "  1  0 profile record " + std::to_string(n) + " " + log + " " + std::string(30, 'm') + "\r\n";
}

const std::string kSolutionReport = "     f0001.fit solution report line\r\n";
const std::string kSolutionReportOr = "     f0001.fit solution report line or\r\n";

void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The user's lines of a file: written, known and in their order (the
// lines a cut may take have none to keep). A log past the cut's limit has
// thousands: each is copied no more than it must be.
void UserFile(Made& made, const std::string& path, std::vector<std::string> lines, bool trimmable = false)
{
    std::string bytes;
    std::vector<std::string> order;
    made.lines.reserve(made.lines.size() + lines.size());
    for (std::string& line : lines) {
        bytes += line;
        if (!trimmable)
            order.push_back(line);
        made.lines.push_back({Known::Kind::User, std::move(line), 1, 1, trimmable});
    }
    Write(path, bytes);
    if (!trimmable)
        made.orders.push_back(std::move(order));
}

std::string UserLine(const char* what, int n, double value, bool end = true)
{
    return "  0  0 " + std::string(what) + " " + std::to_string(n) + ", " + std::to_string(value).substr(0, 5) +
           (end ? "\r\n" : "");
}

// A host of the batches whose measurements append the scenario's records to
// the solution log through the program's appender, as the view's do.
class ScenarioHost : public ops::JobHost {
public:
    explicit ScenarioHost(const World& world) : m_world(world) {}
    bool timerStopped = false;
    bool allRecorded = true;

    int OpenImageFile(const std::string& path) override
    {
        m_opened = fs::path(path).filename().string();
        return 0;
    }
    int MeasureMarked() override
    {
        if (m_world.crashes)
            testing_support::DieAsKilled();
        return AppendRecords(m_opened) ? 1 : ops::kMeasureNotRecorded;
    }
    int Identify() override { return 1; }
    void MarkExternalEphemerisObjects() override {}
    bool SolveCoordinates() override
    {
        reduction::ResultsAppender report(reduction::kMpcReportFile);
        reduction::ResultsAppender reportOr(reduction::kMpcReportOrFile);
        const bool written = report.Append(kSolutionReport) && reportOr.Append(kSolutionReportOr);
        allRecorded = allRecorded && written;
        return written;
    }
    bool ProcessMfkSeries(const std::string& folder) override
    {
        if (m_world.crashes)
            testing_support::DieAsKilled();
        if (!AppendRecords(fs::path(folder).parent_path().filename().string()))
            return false;
        ops::MoveLogIntoResult(m_world.Night());
        return true;
    }
    int FrameLinkCount() const override { return 0; }
    int FrameMarkCount() const override { return 0; }
    void SetFrameCounts(int, int) override {}
    void KeepPartialFrameMarks() override {}
    void ShowMessageDialog(const std::string& text) override { platform::ShowMessage(text); }
    void StartJobTimer() override {}
    void StopJobTimer() override { timerStopped = true; }
    void CloseMacroFile() override {}
    void Redraw() override {}
    bool WaitingForCatalog() const override { return false; }
    std::uint64_t FinishedCatalogWaits() const override { return 0; }

private:
    bool AppendRecords(const std::string& what)
    {
        reduction::ResultsAppender log(reduction::kSolutionLogFile);
        for (const std::string& record : LogRecords(m_world, what))
            if (!log.Append(record)) {
                allRecorded = false;
                return false;
            }
        return true;
    }
    const World& m_world;
    std::string m_opened;
};

bool RunBatch(const World& world, bool fits)
{
    if (::chdir(world.BatchFolder().c_str()) != 0)
        return false;
    ScenarioHost host(world);
    int state = ops::kJobStop;
    ops::CJobMachine jobs(host, state);
    if (fits)
        jobs.StartFitsBatch();
    else
        jobs.StartFolderBatch();
    testing_support::TickBatch(jobs, state, 400);
    // The folder batch ends its own way; its lists tell what it did.
    return !fits || (host.timerStopped && host.allRecorded);
}

// The sample's measurement and the filing of its log, as the view's
// command does: a measurement not recorded ends it, a filing that fails
// raises its error once the step is abandoned.
bool MeasureSample(const World& world, const std::string& stamp, reduction::SetAsideOutcome& earlier)
{
    platform::ResultsStep step;
    reduction::ResultsAppender log(reduction::kSolutionLogFile);
    for (const std::string& record : LogRecords(world, "one.vhd"))
        if (!log.Append(record))
            return false;
    reduction::FileSampleLog(step, world.Sample(), stamp, earlier);
    return true;
}

bool FileSample(const World& world)
{
    reduction::SetAsideOutcome earlier;
    bool done = false;
    try {
        done = MeasureSample(world, reduction::EarlierStamp(), earlier);
    } catch (...) {
        reduction::TellEarlierSampleLogs(earlier);
        throw;
    }
    reduction::TellEarlierSampleLogs(earlier);
    return done;
}

// Measurements of a batch file by profile: each appends its record to the
// cumulative log, which is past its limit, and to the group's log.
bool CutProfile(const World& world)
{
    platform::ResultsStep step;
    for (int n = 1; n <= world.appends; ++n)
        measure::AppendToLogs({{world.Profile(), ProfileRecord(n, "main"), true},
                               {world.ProfileGroup(), ProfileRecord(n, "group"), false}});
    step.Finish();
    return true;
}

// The records of one whole run of the scenario, each with the file it
// stands in, in the order written.
std::vector<std::pair<std::string, std::string>> RecordsWhere(const World& world)
{
    std::vector<std::pair<std::string, std::string>> records;
    if (world.scenario == Scenario::ProfileCut) {
        for (int n = 1; n <= world.appends; ++n) {
            records.emplace_back(world.Profile(), ProfileRecord(n, "main"));
            records.emplace_back(world.ProfileGroup(), ProfileRecord(n, "group"));
        }
        return records;
    }
    // The ring stage's log moves put them in the night's result.
    const std::string log = world.scenario == Scenario::RingStage ? world.Night() : world.Log();
    for (const std::string& what : MeasuredNames(world.scenario))
        for (const std::string& record : LogRecords(world, what))
            records.emplace_back(log, record);
    if (world.scenario == Scenario::FitsBatch) {
        records.emplace_back(world.Report(), kSolutionReport);
        records.emplace_back(world.ReportOr(), kSolutionReportOr);
    }
    return records;
}

// The files as a whole run of the scenario before the round left them: its
// records after the user's lines, on lines of their own (a last line the
// user left open ended by the program's line start). Its progress lists
// keep no entry: the user runs the work again.
void DoneOnce(const World& world)
{
    for (const auto& [path, record] : RecordsWhere(world)) {
        const std::string bytes = ReadWhole(path);
        std::ofstream(path, std::ios::binary | std::ios::app)
            << (bytes.empty() || bytes.back() == '\n' ? "" : "\r\n") << record;
    }
}

} // namespace

std::string World::BatchFolder() const
{
    return scenario == Scenario::FitsBatch ? work + "fits/" : work;
}

std::vector<World::Done> World::DoneWorks() const
{
    switch (scenario) {
    case Scenario::BatchFile: return {{data + "uge3.txt", "/m12a001.fit\r\n", "m12a001.fit", {}}};
    case Scenario::RingStage:
        return {{data + "uge2.txt", "/q0003cc3\r\n", "q0003cc3", Night()},
                {data + "uge2.txt", "/q0003dd4\r\n", "q0003dd4", Night()}};
    default: return {};
    }
}

std::vector<std::string> World::EditedFiles(Edited edited) const
{
    if (edited == Edited::Reports)
        return {ReportOr(), Report()};
    switch (scenario) {
    case Scenario::RingStage: return {Night(), Log()};
    case Scenario::Sample: return {SampleLog(), Log()};
    case Scenario::ProfileCut: return {Profile()};
    default: return {Log()};
    }
}

Made MakeWorld(World& world)
{
    Made made;
    for (const std::string& folder :
         {world.data, world.data + "data/", world.data + "prf/", world.results, world.work, world.outside})
        fs::create_directories(folder);
    fs::create_directories(world.root + "program/");
    fs::create_directories(world.control);
    ::chmod(world.control.c_str(), 0777);
    for (const std::string& note : {world.Messages(), world.Outside(), world.Ledger(), world.Errors()}) {
        Write(note, "");
        ::chmod(note.c_str(), 0666);
    }
    // A log whose last line the user typed without its line end, for some
    // scenarios: the program's next line starts a line of its own.
    const bool openLast = world.scenario == Scenario::BatchFile || world.scenario == Scenario::Sample;
    UserFile(made, world.Log(),
             {UserLine("user line of the log", 1, 101.5), UserLine("user line of the log", 2, 102.5),
              UserLine("user line of the log", 3, 103.5, !openLast)});
    UserFile(made, world.Report(), {"     user report line 1, 401.5\r\n"});
    UserFile(made, world.ReportOr(), {"     user report line or 1, 501.5\r\n"});
    UserFile(made, world.Night(), {UserLine("night line of 0003", 1, 201.5), UserLine("night line of 0003", 2, 202.5)});
    Write(world.OtherSample(), "20 21 6 two0001.fit\r\n");
    switch (world.scenario) {
    case Scenario::BatchFile: Write(world.work + "Q0001/q0001aa1/m12a001.fit", "x"); break;
    case Scenario::RingStage:
        Write(world.work + "Q0001/q0003cc3/s12a001.fit", "x");
        Write(world.work + "Q0001/q0003dd4/s12a001.fit", "x");
        Write(world.data + "prf/0003.prf", "2\r\n1 2\r\n1001 0 0\r\n");
        break;
    case Scenario::FitsBatch: Write(world.work + "fits/f0001.fit", "x"); break;
    case Scenario::Sample:
        Write(world.Sample(), "20 21 6 one0001.fit\r\n");
        UserFile(made, world.SampleLog(), {UserLine("earlier sample result", 1, 601.5)});
        break;
    case Scenario::ProfileCut: {
        // Past the limit by a little: the first record cuts it. Each line as
        // wide as a star's record (some 300 bytes), so that the log holds
        // some 1,600 lines, not the 12,500 of short ones, each of which every
        // process of a round and the check would read.
        std::vector<std::string> lines;
        std::size_t size = 0;
        for (int n = 1; size <= static_cast<std::size_t>(measure::kProfileLogLimit); ++n) {
            lines.push_back(UserLine("profile line", n, 301.5, false) + " " + std::string(280, 'p') + "\r\n");
            size += lines.back().size();
        }
        UserFile(made, world.Profile(), std::move(lines), true);
        UserFile(made, world.ProfileGroup(), {UserLine("group line", 1, 701.5)});
        break;
    }
    }
    if (world.doneOnce)
        DoneOnce(world);
    if (world.marked)
        for (const std::string& path : world.EditedFiles())
            Write(path, "\xEF\xBB\xBF" + ReadWhole(path));
    if (world.group) {
        // Every folder shared by the group and kept so (setgid), the user's
        // files the first member's, which the group may write.
        for (const std::string& top : {world.data, world.results, world.work}) {
            ::chown(top.c_str(), 0, kGroup);
            ::chmod(top.c_str(), 02775);
            for (const auto& entry : fs::recursive_directory_iterator(top)) {
                if (entry.is_directory()) {
                    ::chown(entry.path().c_str(), 0, kGroup);
                    ::chmod(entry.path().c_str(), 02775);
                } else {
                    ::chown(entry.path().c_str(), kFirstMember, kGroup);
                    ::chmod(entry.path().c_str(), 0664);
                }
            }
        }
        ::chmod(world.root.c_str(), 0755);
    }
    return made;
}

std::vector<Known> ScenarioRecords(const World& world)
{
    auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    // Over work done whole once, each record stands twice: the earlier
    // run's and the step's.
    const int copies = world.doneOnce ? 2 : 1;
    std::vector<Known> records;
    if (world.scenario == Scenario::ProfileCut) {
        for (int n = 1; n <= world.appends; ++n)
            for (const char* log : {"main", "group"})
                records.push_back({Known::Kind::Record, ProfileRecord(n, log), copies, copies, false,
                                   {name(*log == 'm' ? world.Profile() : world.ProfileGroup())}});
        return records;
    }
    // The solution log's records stand in the log, or where a log move, a
    // sample's filing (this one's or another window's) or a reset took it.
    const std::vector<std::string> logs = {name(world.Log()), name(world.Night()), name(world.OtherNight()),
                                           name(world.SampleLog()), fs::path(world.OtherSample()).stem().string() + ".log"};
    for (const std::string& what : MeasuredNames(world.scenario))
        for (const std::string& record : LogRecords(world, what))
            records.push_back({Known::Kind::Record, record, copies, copies, false, logs});
    if (world.scenario == Scenario::FitsBatch) {
        records.push_back({Known::Kind::Record, kSolutionReport, copies, copies, false, {name(world.Report())}});
        records.push_back({Known::Kind::Record, kSolutionReportOr, copies, copies, false, {name(world.ReportOr())}});
    }
    return records;
}

std::string HandRecord(const Hand& hand)
{
    if (!HasOther(hand) || hand.other == OtherOp::Move || hand.other == OtherOp::Reset)
        return {};
    return "  2  0 " + hand.name + " record " + std::string(24, 'h') + "\r\n";
}

bool RunScenario(const World& world)
{
    try {
        switch (world.scenario) {
        case Scenario::BatchFile:
        case Scenario::RingStage: return RunBatch(world, false);
        case Scenario::FitsBatch: return RunBatch(world, true);
        case Scenario::Sample: return FileSample(world);
        case Scenario::ProfileCut: return CutProfile(world);
        }
    } catch (const platform::FileError& error) {
        // As the view tells an error that ends a command.
        platform::ShowFileError(error);
    }
    return false;
}

void BecomeMember(uid_t uid)
{
    const gid_t group = kGroup;
    if (::setgroups(1, &group) != 0 || ::setgid(kGroup) != 0 || ::setuid(uid) != 0)
        ::_exit(9);
    ::umask(002);
}

} // namespace explorer
