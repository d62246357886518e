// A round in processes of its own: a supervisor makes the world, starts the
// other hand's process and the scenario's, whose hook counts the calls to
// the system, acts with the hand and falls the fault at the point; then the
// next starts and the rerun; then the check. Also the names of rounds, the
// dry runs and the sweeps.
#include "World.h"

#include "platform/IoSeam.h"
#include "platform/steps/StepLook.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace explorer {

namespace fs = std::filesystem;

// ---- Names -------------------------------------------------------------------

const char* ScenarioName(Scenario scenario)
{
    switch (scenario) {
    case Scenario::BatchFile: return "batch-file";
    case Scenario::RingStage: return "ring-stage";
    case Scenario::FitsBatch: return "fits-batch";
    case Scenario::Sample: return "sample";
    case Scenario::ProfileCut: return "profile-cut";
    }
    return "?";
}

const std::vector<Hand>& Hands()
{
    static const std::vector<Hand> hands = [] {
        std::vector<Hand> all = {{"none", HandKind::None}};
        const std::pair<EditOp, const char*> edits[] = {
            {EditOp::TypeEnd, "end"},         {EditOp::TypeInside, "inside"},   {EditOp::TypeBefore, "before"},
            {EditOp::DeleteBefore, "delete-before"}, {EditOp::DeleteInside, "delete-inside"},
            {EditOp::Digit, "digit"},         {EditOp::Copy, "copy"},
        };
        for (const auto& [op, name] : edits)
            for (const auto& [save, saved] : {std::pair{Save::Rename, "rename"}, std::pair{Save::InPlace, "inplace"}})
                all.push_back({std::string("edit-") + name + "-" + saved, HandKind::Editor, op, save});
        // After the scenario's process ended: the user, told or not, types
        // at the end or just before the step's bytes, or deletes that line.
        for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"},
                                       std::pair{EditOp::DeleteBefore, "delete-before"}})
            for (const auto& [save, saved] : {std::pair{Save::Rename, "rename"}, std::pair{Save::InPlace, "inplace"}})
                all.push_back({std::string("after-") + name + "-" + saved, HandKind::EditorAfter, op, save});
        const std::pair<OtherOp, const char*> others[] = {
            {OtherOp::Append, "append"},     {OtherOp::Abandon, "abandon"}, {OtherOp::Move, "move"},
            {OtherOp::Cut, "cut"},           {OtherOp::TakeBack, "takeback"}, {OtherOp::Killed, "killed"},
            {OtherOp::Reset, "reset"},       {OtherOp::Sample, "sample"},
        };
        for (const auto& [op, name] : others)
            all.push_back({std::string("other-") + name, HandKind::Other, EditOp::TypeEnd, Save::Rename, op});
        for (const auto& [op, name] : others)
            if (op != OtherOp::Abandon && op != OtherOp::Cut)
                all.push_back({std::string("member-") + name, HandKind::Member, EditOp::TypeEnd, Save::Rename, op});
        // The editor while another window's step is live: what a set-aside
        // keeps of that step must meet the user's file.
        for (const auto& [op, name] : {std::pair{EditOp::TypeEnd, "end"}, std::pair{EditOp::TypeBefore, "before"}})
            for (const auto& [save, saved] : {std::pair{Save::Rename, "rename"}, std::pair{Save::InPlace, "inplace"}}) {
                Hand hand{std::string("beside-edit-") + name + "-" + saved, HandKind::Editor, op, save};
                hand.beside = true;
                all.push_back(hand);
            }
        // A file the program does not search for moved bytes.
        all.push_back({"edit-huge-before-inplace", HandKind::Editor, EditOp::HugeBefore, Save::InPlace});
        all.push_back({"steps-link", HandKind::StepsLink});
        return all;
    }();
    return hands;
}

const Hand* HandNamed(const std::string& name)
{
    for (const Hand& hand : Hands())
        if (hand.name == name)
            return &hand;
    return nullptr;
}

bool HandFits(const Hand& hand, Scenario scenario)
{
    // Rounds of a file of 64 MiB are dear: one scenario that needs no copy
    // of the log shows what the program tells there.
    if (hand.kind == HandKind::Editor && hand.edit == EditOp::HugeBefore)
        return scenario == Scenario::BatchFile;
    if (hand.kind != HandKind::Other && hand.kind != HandKind::Member)
        return true;
    switch (hand.other) {
    case OtherOp::Cut: return scenario == Scenario::ProfileCut;
    case OtherOp::Move:
    case OtherOp::Reset:
    case OtherOp::Sample: return scenario != Scenario::ProfileCut;
    default: return true;
    }
}

bool HasOther(const Hand& hand)
{
    return hand.kind == HandKind::Other || hand.kind == HandKind::Member || hand.beside;
}

bool StartsLive(const Hand& hand)
{
    return hand.beside || ((hand.kind == HandKind::Other || hand.kind == HandKind::Member) &&
                           (hand.other == OtherOp::TakeBack || hand.other == OtherOp::Killed));
}

std::string FaultName(const Fault& fault)
{
    switch (fault.kind) {
    case FaultKind::None: return "none";
    case FaultKind::Kill:
        switch (fault.torn) {
        case kTornNone: return "torn-none";
        case kTornOne: return "torn-one";
        case kTornHalf: return "torn-half";
        case kTornAllButOne: return "torn-all-but-one";
        default: return "kill";
        }
    case FaultKind::Fail:
        return fault.error == ENOSPC ? "ENOSPC" : fault.error == EACCES ? "EACCES" : fault.error == EROFS ? "EROFS" : "?";
    }
    return "?";
}

bool FaultNamed(const std::string& name, Fault& fault)
{
    const std::pair<const char*, Fault> names[] = {
        {"none", {FaultKind::None}},
        {"kill", {FaultKind::Kill}},
        {"torn-none", {FaultKind::Kill, kTornNone}},
        {"torn-one", {FaultKind::Kill, kTornOne}},
        {"torn-half", {FaultKind::Kill, kTornHalf}},
        {"torn-all-but-one", {FaultKind::Kill, kTornAllButOne}},
        {"ENOSPC", {FaultKind::Fail, -1, ENOSPC}},
        {"EACCES", {FaultKind::Fail, -1, EACCES}},
        {"EROFS", {FaultKind::Fail, -1, EROFS}},
    };
    for (const auto& [text, value] : names)
        if (name == text) {
            fault = value;
            return true;
        }
    return false;
}

std::string RoundText(const Round& round)
{
    return std::string(ScenarioName(round.scenario)) + "/" + std::to_string(round.appends) + "/" + round.hand + "/" +
           FaultName(round.fault) + "/" + std::to_string(round.point);
}

bool RoundFromText(const std::string& text, Round& round)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '/');)
        parts.push_back(part);
    if (parts.size() != 5)
        return false;
    bool found = false;
    for (const Scenario scenario : kScenarios)
        if (parts[0] == ScenarioName(scenario)) {
            round.scenario = scenario;
            found = true;
        }
    try {
        round.appends = std::stoi(parts[1]);
        round.point = std::stol(parts[4]);
    } catch (const std::exception&) {
        return false;
    }
    round.hand = parts[2];
    return found && round.appends >= 1 && round.appends <= 3 && HandNamed(parts[2]) &&
           FaultNamed(parts[3], round.fault) && round.point >= 0;
}

std::string ReplayCommand(const Round& round)
{
    return "ORVELA_EXPLORER_ROUND=" + RoundText(round) + " ORVELA_EXPLORER_KEEP=1 build/asan/bin/test_explorer "
           "--gtest_filter=Explorer.Replay";
}

bool MembersAvailable()
{
    return ::geteuid() == 0;
}

// ---- Faults --------------------------------------------------------------------

namespace {

// The bytes of a write of count that a torn kill writes before the end.
std::size_t TornBytes(int torn, std::size_t count)
{
    switch (torn) {
    case kTornOne: return std::min<std::size_t>(1, count);
    case kTornHalf: return count / 2;
    case kTornAllButOne: return count > 0 ? count - 1 : 0;
    default: return 0;
    }
}

bool CanFail(const CallSeen& call, int error)
{
    return (error == ENOSPC && call.spaceCanFail) || (error == EACCES && call.accessCanFail) ||
           (error == EROFS && call.readOnlyCanFail);
}

CallSeen Seen(const platform::io::Event& event)
{
    using platform::io::Call;
    CallSeen seen;
    switch (event.call) {
    case Call::Open: {
        const int flags = static_cast<int>(event.count);
        const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
        const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        seen = {writes ? 'O' : 'o', 0, creates, true, writes};
        break;
    }
    case Call::Read: seen = {'r', 0, false, false, false}; break;
    case Call::Write: seen = {'w', event.count, true, false, false}; break;
    case Call::Truncate: seen = {'t', 0, false, false, false}; break;
    case Call::Rename: seen = {'n', 0, true, true, true}; break;
    case Call::Unlink: seen = {'u', 0, false, true, true}; break;
    case Call::Link: seen = {'l', 0, true, true, true}; break;
    case Call::MakeFolder: seen = {'m', 0, true, true, true}; break;
    case Call::Lock: seen = {'k', 0, false, false, false}; break;
    case Call::Look: seen = event.path ? CallSeen{'S', 0, false, true, false} : CallSeen{'s', 0, false, false, false}; break;
    case Call::Sync: seen = {'y', 0, true, false, false}; break;
    case Call::Mode: seen = {'c', 0, false, false, true}; break;
    }
    return seen;
}

std::string CallsText(const std::vector<CallSeen>& calls)
{
    std::string text;
    for (const CallSeen& call : calls)
        text += std::string(1, call.kind) + " " + std::to_string(call.bytes) + " " + (call.spaceCanFail ? "1" : "0") +
                (call.accessCanFail ? "1" : "0") + (call.readOnlyCanFail ? "1" : "0") + "\n";
    return text;
}

std::vector<CallSeen> CallsFrom(const std::string& text)
{
    std::vector<CallSeen> calls;
    std::istringstream in(text);
    std::string kind, bytes, can;
    while (in >> kind >> bytes >> can) {
        if (kind.size() != 1 || can.size() != 3)
            break;
        calls.push_back({kind[0], static_cast<std::size_t>(std::stoull(bytes)), can[0] == '1', can[1] == '1',
                         can[2] == '1'});
    }
    return calls;
}

} // namespace

std::vector<Fault> FaultsAt(const CallSeen& call, const Hand& hand)
{
    std::vector<Fault> faults = {{FaultKind::None}};
    const bool all = hand.kind == HandKind::None || hand.kind == HandKind::EditorAfter;
    if (call.kind != 'w') {
        faults.push_back({FaultKind::Kill});
    } else {
        // Distinct tears only: a write of two bytes has no half apart from
        // its one.
        std::vector<std::size_t> written;
        for (const int torn : all ? std::vector<int>{kTornNone, kTornOne, kTornHalf, kTornAllButOne}
                                  : std::vector<int>{kTornNone, kTornHalf}) {
            const std::size_t bytes = TornBytes(torn, call.bytes);
            if (bytes < std::max<std::size_t>(call.bytes, 1) &&
                std::find(written.begin(), written.end(), bytes) == written.end()) {
                written.push_back(bytes);
                faults.push_back({FaultKind::Kill, torn});
            }
        }
    }
    if (all)
        for (const int error : {ENOSPC, EACCES, EROFS})
            if (CanFail(call, error))
                faults.push_back({FaultKind::Fail, -1, error});
    // The scenario with nobody's hand and no fault is one round, not one a
    // point.
    if (hand.kind == HandKind::None)
        faults.erase(faults.begin());
    return faults;
}

// ---- The hook ------------------------------------------------------------------

namespace {

struct Watch {
    const World* world = nullptr;
    const Hand* hand = nullptr;
    const std::vector<Known>* known = nullptr;
    const char* tag = "";
    // The folders a process of the program may write in, resolved.
    std::string data, results;
    // The scenario's process: calls counted, the hand and the fault at the
    // point; a dry run keeps the calls.
    bool counting = false;
    long calls = 0, point = 0;
    Fault fault;
    int go = -1, done = -1;
    pid_t other = -1;
    std::vector<CallSeen>* seen = nullptr;
    bool acting = false;
};
Watch g_watch;

std::string Resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return buffer;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && ::realpath(path.substr(0, slash).c_str(), buffer))
        return buffer + path.substr(slash);
    return path;
}

std::string FolderOf(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string PathOf(int fd, const char* path)
{
    if (path && path[0] == '/')
        return Resolved(path);
    const std::string folder = FolderOf(fd < 0 ? AT_FDCWD : fd);
    return Resolved(path && path[0] ? folder + "/" + path : folder);
}

std::string OpenFileOf(int fd)
{
    std::string path = FolderOf(fd);
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

bool InFolders(const std::string& path)
{
    auto within = [&](const std::string& folder) {
        return !folder.empty() && (path == folder.substr(0, folder.size() - 1) || path.starts_with(folder));
    };
    return within(g_watch.data) || within(g_watch.results);
}

// Every writing call's file must be in the data or the results folder.
void WatchWrite(const platform::io::Event& event)
{
    using platform::io::Call;
    std::vector<std::string> paths;
    switch (event.call) {
    case Call::Open:
        if ((static_cast<int>(event.count) & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0)
            paths.push_back(PathOf(event.fd, event.path));
        break;
    case Call::Write:
    case Call::Truncate: paths.push_back(OpenFileOf(event.fd)); break;
    case Call::Rename:
        paths.push_back(PathOf(-1, event.path));
        paths.push_back(PathOf(-1, event.to));
        break;
    case Call::Unlink:
    case Call::MakeFolder: paths.push_back(PathOf(-1, event.path)); break;
    case Call::Link: paths.push_back(PathOf(-1, event.to)); break;
    case Call::Mode: paths.push_back(event.path ? PathOf(-1, event.path) : OpenFileOf(event.fd)); break;
    default: break;
    }
    for (const std::string& path : paths)
        if (!InFolders(path))
            AppendNote(g_watch.world->Outside(), {g_watch.tag, std::string(1, Seen(event).kind), path});
}

// Until the other hand's process has done its work or waits for a lock
// (the system's list of locks names it as a waiter).
void AwaitOther()
{
    const std::string pid = std::to_string(g_watch.other);
    for (int waited = 0; waited < 60000; ++waited) {
        pollfd done{g_watch.done, POLLIN, 0};
        if (::poll(&done, 1, 1) > 0)
            return;
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, arrow, type, advisory, mode, holder;
            if (fields >> number >> arrow >> type >> advisory >> mode >> holder && arrow == "->" && holder == pid)
                return;
        }
    }
}

platform::io::Verdict Hook(const platform::io::Event& event)
{
    using platform::io::Verdict;
    WatchWrite(event);
    if (!g_watch.counting || g_watch.acting)
        return {};
    ++g_watch.calls;
    const CallSeen seen = Seen(event);
    if (g_watch.seen)
        g_watch.seen->push_back(seen);
    if (g_watch.calls != g_watch.point)
        return {};
    g_watch.acting = true;
    const World& world = *g_watch.world;
    AppendNote(world.Reached(), {std::string(1, seen.kind), std::to_string(seen.bytes)});
    switch (g_watch.hand->kind) {
    case HandKind::Editor: Edit(world, *g_watch.hand, *g_watch.known); break;
    case HandKind::StepsLink: LinkSteps(world); break;
    case HandKind::Other:
    case HandKind::Member: {
        const char go = 'g';
        if (::write(g_watch.go, &go, 1) == 1)
            AwaitOther();
        break;
    }
    default: break;
    }
    g_watch.acting = false;
    const Fault& fault = g_watch.fault;
    if (fault.kind == FaultKind::Kill)
        return {Verdict::Kind::Kill, 0, TornBytes(fault.torn, event.count)};
    if (fault.kind == FaultKind::Fail && CanFail(seen, fault.error))
        return {Verdict::Kind::Fail, fault.error, 0};
    return {};
}

// The hook of a process of the round: its writes watched, and when it is
// the scenario's, its calls counted.
void Watched(const World& world, const char* tag)
{
    g_watch.world = &world;
    g_watch.tag = tag;
    g_watch.data = Resolved(world.data) + "/";
    g_watch.results = Resolved(world.results) + "/";
    platform::io::g_hook = Hook;
}

} // namespace

bool RerunsAlways(Scenario scenario)
{
    return scenario == Scenario::BatchFile || scenario == Scenario::RingStage;
}

// ---- Processes ------------------------------------------------------------------

namespace {

// A child of the supervisor that runs body and ends with its exit code; its
// errors go to the round's notes.
// The descriptors of the process that runs rounds, which no process of a
// round keeps open.
std::vector<int> g_workersOwn;

pid_t Start(const World& world, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (const int fd : g_workersOwn)
        ::close(fd);
    const int errors = ::open(world.Errors().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (errors >= 0)
        ::dup2(errors, STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0)
        ::dup2(nothing, STDOUT_FILENO);
    ::_exit(body());
}

// Waits for pid at most seconds; its wait status, or -1 after it was
// killed for not ending.
int Await(pid_t pid, int seconds, bool& hung)
{
    hung = false;
    if (pid <= 0)
        return -1;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        int polled = 0;
        while ((polled = ::poll(&ended, 1, seconds * 1000)) < 0 && errno == EINTR) {
        }
        ::close(fd);
        if (polled == 0) {
            hung = true;
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return hung ? -1 : status;
}

constexpr int kCompleted = 10, kNotCompleted = 11;
constexpr int kHangSeconds = 30;

constexpr int kNoRerun = 12;
// The wait status of a start that ended well.
constexpr int kStarted = kCompleted << 8;

int ScenarioBody(const World& world, const Round& round, const Hand& hand, const std::vector<Known>& known,
                 int go, int done, pid_t other, std::vector<CallSeen>* seen)
{
    if (world.group)
        BecomeMember(kFirstMember);
    EnterWorld(world, "scenario");
    Watched(world, "scenario");
    g_watch.hand = &hand;
    g_watch.known = &known;
    g_watch.counting = true;
    g_watch.point = round.point;
    g_watch.fault = round.fault;
    g_watch.go = go;
    g_watch.done = done;
    g_watch.other = other;
    g_watch.seen = seen;
    const bool completed = RunScenario(world);
    platform::io::g_hook = nullptr;
    if (seen)
        std::ofstream(world.Calls(), std::ios::binary) << CallsText(*seen);
    return completed ? kCompleted : kNotCompleted;
}

// The next start of the program as user uid, then, when asked, the
// scenario again as the user runs it.
int StartBody(const World& world, uid_t uid, bool rerun)
{
    if (world.group)
        BecomeMember(uid);
    EnterWorld(world, "start");
    Watched(world, "start");
    platform::RecoverCutSteps();
    if (!rerun)
        return kNoRerun;
    EnterWorld(world, "rerun");
    Watched(world, "rerun");
    return RunScenario(world) ? kCompleted : kNotCompleted;
}

// The folder of the rounds' folders, made by the test's process before it
// starts any other and removed at its end (unless rounds are kept).
struct BaseFolderOwner {
    std::string folder;
    pid_t owner = ::getpid();
    ~BaseFolderOwner()
    {
        const char* keep = std::getenv("ORVELA_EXPLORER_KEEP");
        std::error_code error;
        if (::getpid() == owner && !(keep && std::string(keep) == "1"))
            fs::remove_all(folder, error);
    }
};

std::string MakeBaseFolder()
{
    std::string parent;
    if (const char* chosen = std::getenv("ORVELA_EXPLORER_ROOT"); chosen && *chosen)
        parent = chosen;
    else if (::access("/dev/shm", W_OK) == 0)
        parent = "/dev/shm"; // no disc: a sync costs nothing
    else
        parent = fs::temp_directory_path().string();
    const std::string folder = parent + "/orvela-explorer-" + std::to_string(::getpid()) + "/";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    return folder;
}

const std::string& BaseFolder()
{
    static const BaseFolderOwner base{MakeBaseFolder()};
    return base.folder;
}

World WorldOf(const Round& round, const Hand& hand)
{
    World world;
    world.scenario = round.scenario;
    world.appends = round.appends;
    world.group = hand.kind == HandKind::Member;
    world.root = BaseFolder() + "r" + std::to_string(::getpid()) + "/";
    world.data = world.root + "data/";
    world.results = world.root + "results/";
    world.work = world.root + "work/";
    world.outside = world.root + "outside/";
    world.control = world.root + "control/";
    return world;
}

// The round, supervised in this process (a child of the test's).
Outcome Supervise(const Round& round, bool keep, std::vector<CallSeen>* seen)
{
    Outcome outcome;
    outcome.round = round;
    const Hand& hand = *HandNamed(round.hand);
    Facts facts;
    facts.round = round;
    facts.hand = &hand;
    facts.world = WorldOf(round, hand);
    World& world = facts.world;
    fs::remove_all(world.root);
    fs::create_directories(world.root);
    facts.made = MakeWorld(world);
    facts.records = ScenarioRecords(world);
    std::vector<Known> known = facts.made.lines;
    known.insert(known.end(), facts.records.begin(), facts.records.end());

    int ready[2] = {-1, -1}, go[2] = {-1, -1}, done[2] = {-1, -1};
    pid_t other = -1;
    const bool hasOther = HasOther(hand);
    if (hasOther) {
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0)
            ::_exit(7);
        other = Start(world, [&]() -> int {
            ::close(ready[0]);
            ::close(go[1]);
            ::close(done[0]);
            OtherProcess(world, hand, ready[1], go[0], done[1]);
        });
        ::close(ready[1]);
        ::close(go[0]);
        ::close(done[1]);
        // A live step of the other instance stands before the scenario runs.
        char byte = 0;
        pollfd started{ready[0], POLLIN, 0};
        if (::poll(&started, 1, kHangSeconds * 1000) > 0 && ::read(ready[0], &byte, 1) != 1)
            byte = 0;
        ::close(ready[0]);
    }
    const pid_t scenario = Start(world, [&] {
        return ScenarioBody(world, round, hand, known, go[1], done[0], other, seen);
    });
    if (hasOther) {
        ::close(go[1]);
        ::close(done[0]);
    }
    bool hung = false;
    facts.scenario = Await(scenario, kHangSeconds, hung);
    if (hung)
        facts.hung.push_back("the scenario's process");
    if (hasOther) {
        facts.other = Await(other, kHangSeconds, hung);
        if (hung)
            facts.hung.push_back("the other hand's process");
    }
    if (hand.kind == HandKind::EditorAfter)
        Edit(world, hand, known);
    // A replay may stop here, to look at what the scenario left.
    if (const char* stop = std::getenv("ORVELA_EXPLORER_UNTIL"); keep && stop && std::string(stop) == "scenario") {
        outcome.findings = {"kept: " + world.root + " (as the scenario left it)"};
        return outcome;
    }
    // The next start of the program (of the second member first, where two
    // share the folder), then the user runs the scenario again: a batch
    // always, a FITS batch, a sample or a cut only when the program showed
    // it did not complete.
    if (world.group) {
        const pid_t start = Start(world, [&] { return StartBody(world, kSecondMember, false); });
        const int status = Await(start, kHangSeconds, hung);
        facts.starts.push_back(WIFEXITED(status) && WEXITSTATUS(status) == kNoRerun ? kStarted : status);
        if (hung)
            facts.hung.push_back("the second member's next start");
    }
    const bool completed = WIFEXITED(facts.scenario) && WEXITSTATUS(facts.scenario) == kCompleted;
    const char* until = std::getenv("ORVELA_EXPLORER_UNTIL");
    const bool rerun = (RerunsAlways(round.scenario) || !completed) && !(keep && until && std::string(until) == "start");
    const pid_t start = Start(world, [&] { return StartBody(world, world.group ? kFirstMember : ::geteuid(), rerun); });
    const int status = Await(start, kHangSeconds, hung);
    if (hung)
        facts.hung.push_back(rerun ? "the next start or the rerun" : "the next start");
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoRerun) {
        facts.starts.push_back(kStarted);
    } else {
        facts.starts.push_back(WIFEXITED(status) ? kStarted : status);
        facts.rerun = status;
    }
    struct stat reached {};
    facts.reached = ::stat(world.Reached().c_str(), &reached) == 0;
    outcome.reached = facts.reached;
    outcome.findings = Check(facts);
    outcome.sound = outcome.findings.empty();
    if (seen) {
        std::ifstream calls(world.Calls(), std::ios::binary);
        *seen = CallsFrom(std::string(std::istreambuf_iterator<char>(calls), {}));
    }
    if (!keep)
        fs::remove_all(world.root);
    else
        outcome.findings.push_back("kept: " + world.root);
    return outcome;
}

} // namespace

// ---- Rounds from the test's process ------------------------------------------------

namespace {

std::string OutcomeText(const Outcome& outcome)
{
    std::string text = NoteLine({"round", RoundText(outcome.round), outcome.sound ? "1" : "0", outcome.reached ? "1" : "0"});
    for (const std::string& finding : outcome.findings)
        text += NoteLine({"finding", finding});
    return text;
}

bool OutcomeFrom(const std::string& text, Outcome& outcome)
{
    bool found = false;
    for (const std::vector<std::string>& fields : NotesIn(text)) {
        if (fields[0] == "round" && fields.size() == 4) {
            found = RoundFromText(fields[1], outcome.round);
            outcome.sound = fields[2] == "1";
            outcome.reached = fields[3] == "1";
        } else if (fields[0] == "finding" && fields.size() == 2) {
            outcome.findings.push_back(fields[1]);
        }
    }
    return found;
}

// A process that runs rounds one after another as the test's process sends
// them, a line each ("round TEXT", "keep TEXT" to keep its files, "dry TEXT"
// for the calls of a dry run), and answers each with a text that ends with
// kAnswerEnd; it ends after a number of rounds (its memory stays small,
// and so do its forks) or when the requests end.
constexpr int kRoundsPerWorker = 64;
const std::string kAnswerEnd = "<<end of answer>>\n";

void WriteAll(int fd, const std::string& text)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::string Answer(const std::string& request)
{
    const std::size_t space = request.find(' ');
    const std::string kind = request.substr(0, space), text = space == std::string::npos ? "" : request.substr(space + 1);
    Round round;
    if (!RoundFromText(text, round)) {
        Outcome outcome;
        outcome.sound = false;
        outcome.findings = {"no such round: " + text};
        return OutcomeText(outcome);
    }
    if (kind == "dry") {
        std::vector<CallSeen> seen;
        Supervise(round, false, &seen);
        return CallsText(seen);
    }
    return OutcomeText(Supervise(round, kind == "keep", nullptr));
}

[[noreturn]] void Worker(int requests, int results)
{
    g_workersOwn = {requests, results};
    for (int rounds = 0; rounds < kRoundsPerWorker; ++rounds) {
        std::string line;
        char c = 0;
        for (ssize_t n; (n = ::read(requests, &c, 1)) != 0 && c != '\n';) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ::_exit(0);
            line += c;
        }
        if (line.empty())
            ::_exit(0);
        WriteAll(results, Answer(line) + kAnswerEnd);
    }
    ::_exit(0);
}

struct Running {
    pid_t pid = -1;
    int requests = -1, results = -1;
    bool busy = false;
    int rounds = 0;
    std::size_t job = 0;
    std::string text;
};

// A worker, which keeps none of the other workers' pipes open: each ends
// when its own pipe of requests does.
Running StartWorker(const std::vector<Running>& pool)
{
    Running worker;
    int requests[2], results[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(results, O_CLOEXEC) != 0)
        return worker;
    worker.pid = ::fork();
    if (worker.pid == 0) {
        for (const Running& other : pool)
            if (other.pid >= 0) {
                ::close(other.requests);
                ::close(other.results);
            }
        ::close(requests[1]);
        ::close(results[0]);
        Worker(requests[0], results[1]);
    }
    ::close(requests[0]);
    ::close(results[1]);
    worker.requests = requests[1];
    worker.results = results[0];
    return worker;
}

void StopWorker(Running& worker)
{
    ::close(worker.requests);
    ::close(worker.results);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
}

// Each request answered by one of `workers` processes side by side;
// answer(index, text) as each ends, the text without its end, or empty with
// whole false when the worker ended without one.
void RunJobs(const std::vector<std::string>& requests, int workers,
             const std::function<void(std::size_t, const std::string&, bool)>& answer)
{
    ::signal(SIGPIPE, SIG_IGN);
    BaseFolder();
    std::vector<Running> pool(static_cast<std::size_t>(std::max(workers, 1)));
    std::size_t next = 0, ended = 0;
    while (ended < requests.size()) {
        for (Running& worker : pool) {
            if (worker.busy || next >= requests.size())
                continue;
            if (worker.pid >= 0 && worker.rounds == kRoundsPerWorker)
                StopWorker(worker);
            if (worker.pid < 0)
                worker = StartWorker(pool);
            ++worker.rounds;
            worker.job = next++;
            worker.busy = true;
            worker.text.clear();
            WriteAll(worker.requests, requests[worker.job] + "\n");
        }
        std::vector<pollfd> fds;
        for (const Running& worker : pool)
            fds.push_back({worker.busy ? worker.results : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            Running& worker = pool[i];
            if (!worker.busy || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(worker.results, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                worker.text.append(buffer, static_cast<std::size_t>(n));
            const bool whole = worker.text.ends_with(kAnswerEnd);
            if (n > 0 && !whole)
                continue;
            worker.busy = false;
            ++ended;
            answer(worker.job, whole ? worker.text.substr(0, worker.text.size() - kAnswerEnd.size()) : std::string(),
                   whole);
            if (!whole)
                StopWorker(worker);
        }
    }
    for (Running& worker : pool)
        if (worker.pid >= 0)
            StopWorker(worker);
}

void RunAll(const std::vector<Round>& rounds, int workers, bool keep, const std::function<void(const Outcome&)>& report)
{
    std::vector<std::string> requests;
    for (const Round& round : rounds)
        requests.push_back((keep ? "keep " : "round ") + RoundText(round));
    RunJobs(requests, workers, [&](std::size_t job, const std::string& text, bool whole) {
        Outcome outcome;
        outcome.round = rounds[job];
        if (!whole || !OutcomeFrom(text, outcome)) {
            outcome.sound = false;
            outcome.findings = {"the round's supervisor ended without a result"};
        }
        report(outcome);
    });
}

} // namespace

Outcome RunRound(const Round& round, bool keep)
{
    Outcome outcome;
    RunAll({round}, 1, keep, [&](const Outcome& one) { outcome = one; });
    return outcome;
}

void RunRounds(const std::vector<Round>& rounds, int workers, const std::function<void(const Outcome&)>& report)
{
    RunAll(rounds, workers, false, report);
}

// ---- Dry runs and sweeps -----------------------------------------------------------

namespace {

// The hands whose worlds make the same calls before the point share a dry
// run: the plain world, another instance's live step, the shared folder,
// and a member's live step in it.
const Hand& DryRunHand(const Hand& hand)
{
    if ((hand.kind == HandKind::Other || hand.beside) && StartsLive(hand))
        return *HandNamed("other-takeback");
    if (hand.kind == HandKind::Member)
        return *HandNamed(StartsLive(hand) ? "member-takeback" : "member-append");
    return *HandNamed("none");
}

std::string DryRunKey(Scenario scenario, int appends, const Hand& hand)
{
    return RoundText({scenario, appends, DryRunHand(hand).name, {FaultKind::None}, 0});
}

std::map<std::string, std::vector<CallSeen>>& DryRuns()
{
    static std::map<std::string, std::vector<CallSeen>> runs;
    return runs;
}

} // namespace

std::vector<CallSeen> DryRun(Scenario scenario, int appends, const Hand& hand)
{
    const std::string key = DryRunKey(scenario, appends, hand);
    auto found = DryRuns().find(key);
    if (found != DryRuns().end())
        return found->second;
    std::vector<CallSeen> calls;
    RunJobs({"dry " + key}, 1, [&](std::size_t, const std::string& text, bool) { calls = CallsFrom(text); });
    DryRuns()[key] = calls;
    return calls;
}

void PrepareDryRuns(int workers)
{
    std::vector<std::string> keys;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands()) {
                if (!HandFits(hand, scenario) || (hand.kind == HandKind::Member && !MembersAvailable()))
                    continue;
                const std::string key = DryRunKey(scenario, appends, hand);
                if (!DryRuns().count(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
                    keys.push_back(key);
            }
    std::vector<std::string> requests;
    for (const std::string& key : keys)
        requests.push_back("dry " + key);
    RunJobs(requests, workers, [&](std::size_t job, const std::string& text, bool) {
        DryRuns()[keys[job]] = CallsFrom(text);
    });
}

std::vector<Round> RoundsOf(Scenario scenario, int appends, const Hand& hand)
{
    std::vector<Round> rounds;
    if (!HandFits(hand, scenario) || (hand.kind == HandKind::Member && !MembersAvailable()))
        return rounds;
    const std::vector<CallSeen> calls = DryRun(scenario, appends, hand);
    if (hand.kind == HandKind::None)
        rounds.push_back({scenario, appends, hand.name, {FaultKind::None}, 0});
    for (std::size_t i = 0; i < calls.size(); ++i)
        for (const Fault& fault : FaultsAt(calls[i], hand))
            rounds.push_back({scenario, appends, hand.name, fault, static_cast<long>(i + 1)});
    return rounds;
}

std::vector<Round> SampleRounds(unsigned seed, std::size_t count)
{
    std::vector<std::vector<Round>> groups;
    for (const Scenario scenario : kScenarios)
        for (int appends = 1; appends <= 3; ++appends)
            for (const Hand& hand : Hands())
                if (std::vector<Round> rounds = RoundsOf(scenario, appends, hand); !rounds.empty())
                    groups.push_back(std::move(rounds));
    // Round by round over the groups, a random round of each, so that every
    // scenario, appends and hand has its share.
    std::mt19937 random(seed);
    std::vector<Round> sample;
    while (sample.size() < count) {
        bool any = false;
        for (std::vector<Round>& group : groups) {
            if (group.empty() || sample.size() >= count)
                continue;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, group.size() - 1)(random);
            sample.push_back(group[at]);
            group.erase(group.begin() + static_cast<long>(at));
            any = true;
        }
        if (!any)
            break;
    }
    return sample;
}

std::string Report(const Outcome& outcome)
{
    const Round& round = outcome.round;
    std::string text = "UNSOUND " + RoundText(round) + "\n  scenario " + ScenarioName(round.scenario) + ", appends " +
                       std::to_string(round.appends) + ", hand " + round.hand + ", fault " + FaultName(round.fault) +
                       ", point " + std::to_string(round.point) + (outcome.reached ? "" : " (not reached)") + "\n";
    for (const std::string& finding : outcome.findings)
        text += "  - " + finding + "\n";
    text += "  replay: " + ReplayCommand(round) + "\n";
    return text;
}

} // namespace explorer
