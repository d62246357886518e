// A round in processes of its own: a supervisor makes the world, starts the
// other hand's process and the scenario's, then the next starts and the
// reruns while a run is cut, then the check. The hook of each process
// counts its calls to the system, acts with the hand and falls the faults
// at their points. Rounds run in worker processes side by side, which the
// test's process feeds.
#include "World.h"

#include "platform/IoSeam.h"
#include "platform/steps/StepLook.h"

#include "TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace explorer {

namespace fs = std::filesystem;

// ---- The hook ------------------------------------------------------------------

namespace {

struct Watch {
    const World* world = nullptr;
    const Hand* hand = nullptr;
    const std::vector<Known>* known = nullptr;
    const char* tag = "";
    // The folders a process of the program may write in, resolved.
    std::string data, results, disc, moved;
    // The round's faults; the phase whose calls this process now counts
    // (none while counting is off), and its calls so far.
    std::vector<Fall> falls;
    bool counting = false;
    Phase phase = Phase::Scenario;
    long calls = 0;
    // The scenario's process: the other hand's pipes and process.
    int go = -1, done = -1;
    pid_t other = -1;
    // A dry run keeps each call of each phase in the round's notes.
    bool keepCalls = false;
    bool acting = false;
    // The scenario's results files may not be written (resolved paths).
    bool readOnly = false;
    std::vector<std::string> unwritable;
    // A write that filled the disc: it stays full for the rest of the phase
    // (the user frees room before the next start).
    bool full = false;
    // ORVELA_EXPLORER_TRACE: each counted call to stderr, to find a point.
    bool trace = std::getenv("ORVELA_EXPLORER_TRACE") != nullptr;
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
    // The other disc that the user's links name holds files the program
    // writes through them.
    const bool linked = g_watch.hand && g_watch.hand->kind == HandKind::Between &&
                        g_watch.hand->between == BetweenOp::SymLink;
    // The folder the user renamed the results folder to holds results too,
    // and a set-aside that went there with them is finished there.
    const bool moved = g_watch.hand && g_watch.hand->kind == HandKind::Between &&
                       g_watch.hand->between == BetweenOp::MoveFolder;
    return within(g_watch.data) || within(g_watch.results) || (linked && within(g_watch.disc)) ||
           (moved && within(g_watch.moved));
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

// Whether the call opens one of the files that may not be written to write.
bool OpensUnwritable(const platform::io::Event& event)
{
    if (!g_watch.readOnly || event.call != platform::io::Call::Open ||
        (static_cast<int>(event.count) & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) == 0)
        return false;
    const std::string path = PathOf(event.fd, event.path);
    return std::find(g_watch.unwritable.begin(), g_watch.unwritable.end(), path) != g_watch.unwritable.end();
}

void MakeUnwritable(const World& world)
{
    g_watch.readOnly = true;
    for (const std::string& file : world.EditedFiles())
        g_watch.unwritable.push_back(Resolved(file));
}

// The hand's act at a fault: the editor at the round's last; a read-only
// disc from the first on; another instance's work at the first when it
// falls in the scenario (the beside hands' window goes on once the
// scenario has ended).
void Act(std::size_t fall)
{
    const World& world = *g_watch.world;
    const Hand& hand = *g_watch.hand;
    const bool first = fall == 0, last = fall + 1 == g_watch.falls.size();
    if (hand.kind == HandKind::Editor && last)
        Edit(world, hand, *g_watch.known);
    // The second call of a save in two calls at a call of the look.
    if (hand.save == Save::TwoCalls && g_watch.phase == Phase::Look)
        FinishHalfSave(world);
    if (hand.kind == HandKind::ReadOnly && first)
        MakeUnwritable(world);
    if ((hand.kind == HandKind::Other || hand.kind == HandKind::Member) && first &&
        g_watch.phase == Phase::Scenario) {
        const char go = 'g';
        if (::write(g_watch.go, &go, 1) == 1)
            AwaitOther();
    }
}

// A call where no fault falls: refused where its file may not be written;
// a write failed once a write has filled the disc (names still fit in their
// folders' blocks: a rename, a link or a new file's open goes on).
platform::io::Verdict Otherwise(const platform::io::Event& event, const CallSeen& seen)
{
    using platform::io::Verdict;
    if (OpensUnwritable(event))
        return {Verdict::Kind::Fail, EACCES, 0};
    if (g_watch.full && seen.kind == 'w')
        return {Verdict::Kind::Fail, ENOSPC, 0};
    return {};
}

// Counts a point of the phase (a call, or a message shown) and, where a
// fault falls there, notes it and lets the hand act; the fall's index, or
// the count of falls where none falls.
std::size_t CountPoint(const CallSeen& seen, const std::function<std::string()>& file)
{
    ++g_watch.calls;
    if (g_watch.trace)
        std::fprintf(stderr, "call %s %ld %c %s\n", PhaseName(g_watch.phase), g_watch.calls, seen.kind,
                     file().c_str());
    if (g_watch.keepCalls)
        AppendNote(g_watch.world->Calls(), {PhaseName(g_watch.phase), CallsText({seen})});
    std::size_t fall = 0;
    while (fall < g_watch.falls.size() &&
           (g_watch.falls[fall].phase != g_watch.phase || g_watch.falls[fall].point != g_watch.calls))
        ++fall;
    if (fall == g_watch.falls.size())
        return fall;
    g_watch.acting = true;
    AppendNote(g_watch.world->Reached(),
               {PhaseName(g_watch.phase), std::to_string(g_watch.calls), std::string(1, seen.kind),
                std::to_string(seen.bytes), file()});
    Act(fall);
    g_watch.acting = false;
    return fall;
}

platform::io::Verdict Hook(const platform::io::Event& event)
{
    using platform::io::Verdict;
    WatchWrite(event);
    const bool refused = OpensUnwritable(event);
    if (!g_watch.counting || g_watch.acting)
        return refused ? Verdict{Verdict::Kind::Fail, EACCES, 0} : Verdict{};
    const CallSeen seen = Seen(event);
    const std::size_t fall =
        CountPoint(seen, [&] { return event.path ? PathOf(event.fd, event.path) : OpenFileOf(event.fd); });
    if (fall == g_watch.falls.size())
        return Otherwise(event, seen);
    const Fault& fault = g_watch.falls[fall].fault;
    // A tear tied to the editor's act lands as many bytes as it deleted.
    std::size_t torn = TornBytes(fault.torn, event.count);
    if (g_watch.hand->tied && DeletedByLastEdit() > 0 && event.count > 1)
        torn = std::min(DeletedByLastEdit(), event.count - 1);
    if (fault.kind == FaultKind::Kill)
        return {Verdict::Kind::Kill, 0, torn};
    if (fault.kind == FaultKind::Fail && CanFail(seen, fault.error))
        return {Verdict::Kind::Fail, fault.error, 0};
    if (fault.kind == FaultKind::Short && seen.kind == 'w' && torn > 0) {
        g_watch.full = true;
        return {Verdict::Kind::Short, ENOSPC, torn};
    }
    return Otherwise(event, seen);
}

} // namespace

void AtMessage()
{
    if (!g_watch.counting || g_watch.acting)
        return;
    const std::size_t fall = CountPoint({'M', 0, false, false, false}, [] { return std::string("(a message)"); });
    // Killed as it comes up, the message is never seen.
    if (fall < g_watch.falls.size() && g_watch.falls[fall].fault.kind == FaultKind::Kill)
        testing_support::DieAsKilled();
}

namespace {

// The hook of a process of the round: its writes watched, and its calls
// counted from phase on (Count).
void Watched(const World& world, const char* tag, const Round& round, const Hand& hand,
             const std::vector<Known>& known, bool keepCalls)
{
    g_watch.world = &world;
    g_watch.tag = tag;
    g_watch.hand = &hand;
    g_watch.known = &known;
    g_watch.falls = FallsOf(round);
    g_watch.keepCalls = keepCalls;
    g_watch.data = Resolved(world.data) + "/";
    g_watch.results = Resolved(world.results) + "/";
    g_watch.disc = Resolved(OtherDisc(world)) + "/";
    const std::string moved = MovedResults(world);
    g_watch.moved = Resolved(moved.substr(0, moved.size() - 1)) + "/";
    platform::io::g_hook = Hook;
    // As a FAT disc keeps them.
    if (hand.coarse)
        platform::io::g_timeStep = 2000000000;
}

// Counts the calls of phase from here on, from 1.
void Count(Phase phase)
{
    g_watch.full = false;
    g_watch.counting = true;
    g_watch.phase = phase;
    g_watch.calls = 0;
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
// Long enough for a sanitized look through a 64 MiB file on a machine that
// runs every core's worth of rounds, short of a lock that is never let go.
constexpr int kHangSeconds = 120;

constexpr int kNoRerun = 12;
// The wait status of a start that ended well.
constexpr int kStarted = kCompleted << 8;

// What every process of a round shares: the round, its world and hand,
// the lines it knows, and whether it keeps its calls (a dry run).
struct RoundSetting {
    const Round& round;
    const World& world;
    const Hand& hand;
    const std::vector<Known>& known;
    bool keepCalls = false;
};

int ScenarioBody(const RoundSetting& setting, int go, int done, pid_t other)
{
    const World& world = setting.world;
    if (world.group)
        BecomeMember(kFirstMember);
    EnterWorld(world, "scenario");
    Watched(world, "scenario", setting.round, setting.hand, setting.known, setting.keepCalls);
    g_watch.go = go;
    g_watch.done = done;
    g_watch.other = other;
    Count(Phase::Scenario);
    const bool completed = RunScenario(world);
    platform::io::g_hook = nullptr;
    return completed ? kCompleted : kNotCompleted;
}

// The other hand's process, its calls counted from its start.
[[noreturn]] void OtherBody(const RoundSetting& setting, int ready, int go, int done)
{
    Watched(setting.world, setting.hand.kind == HandKind::Member ? "member" : "other", setting.round, setting.hand,
            setting.known, setting.keepCalls);
    Count(Phase::Other);
    OtherProcess(setting.world, setting.hand, ready, go, done);
}

// A run before the scenario's (ActsBefore): the user's start and batch,
// which its first work's measurement ends as a kill does; none of its
// calls is a point.
int CrashingBody(const RoundSetting& setting)
{
    World crashing = setting.world;
    crashing.crashes = true;
    EnterWorld(crashing, "before");
    Watched(crashing, "before", setting.round, setting.hand, setting.known, false);
    platform::RecoverCutSteps();
    return RunScenario(crashing) ? kCompleted : kNotCompleted;
}

// A start of the program as user uid, then, when asked, the scenario again
// as the user runs it; the look's calls and the rerun's counted when asked.
struct StartAs {
    uid_t uid = 0;
    bool rerun = false, unwritable = false, countLook = false, countRerun = false;
};

int StartBody(const RoundSetting& setting, const StartAs& as)
{
    const World& world = setting.world;
    if (world.group)
        BecomeMember(as.uid);
    EnterWorld(world, "start");
    Watched(world, "start", setting.round, setting.hand, setting.known, setting.keepCalls);
    if (as.unwritable)
        MakeUnwritable(world);
    if (as.countLook)
        Count(Phase::Look);
    platform::RecoverCutSteps();
    g_watch.counting = false;
    // An editor's save in two calls that the look ran between ends now.
    FinishHalfSave(world);
    if (!as.rerun)
        return kNoRerun;
    EnterWorld(world, "rerun");
    g_watch.tag = "rerun";
    if (as.countRerun)
        Count(Phase::Rerun);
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
    // In memory where there is room for the rounds' files (a few large
    // ones among them): a sync there costs nothing.
    struct statvfs shm {};
    const bool roomInMemory = ::access("/dev/shm", W_OK) == 0 && ::statvfs("/dev/shm", &shm) == 0 &&
                              static_cast<double>(shm.f_bavail) * static_cast<double>(shm.f_frsize) > 4e9;
    if (const char* chosen = std::getenv("ORVELA_EXPLORER_ROOT"); chosen && *chosen)
        parent = chosen;
    else if (roomInMemory)
        parent = "/dev/shm";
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
    world.doneOnce = hand.doneOnce;
    world.root = BaseFolder() + "r" + std::to_string(::getpid()) + "/";
    world.data = world.root + "data/";
    world.results = world.root + "results/";
    world.work = world.root + "work/";
    world.outside = world.root + "outside/";
    world.control = world.root + "control/";
    return world;
}

// Whether a process of the round reached a point.
bool ReachedPoint(const World& world)
{
    struct stat st {};
    return ::stat(world.Reached().c_str(), &st) == 0;
}

// The faults that fell, as their processes noted them (phase, point, the
// call's kind, a write's length and the file it fell on).
std::vector<std::vector<std::string>> FallsReached(const World& world)
{
    std::vector<std::vector<std::string>> reached;
    for (std::vector<std::string>& note : ReadNotes(world.Reached()))
        if (note.size() == 5)
            reached.push_back(std::move(note));
    return reached;
}

// Whether the fall is among those noted.
const std::vector<std::string>* NotedFall(const std::vector<std::vector<std::string>>& reached, const Fall& fall)
{
    for (const std::vector<std::string>& note : reached)
        if (note[0] == PhaseName(fall.phase) && note[1] == std::to_string(fall.point))
            return &note;
    return nullptr;
}

// Whether a process ended by a kill of the round that fell in it (among
// reached, which only its phases' falls have joined since it started).
bool KilledByFall(int status, const Round& round, const std::vector<std::vector<std::string>>& reached,
                  std::initializer_list<Phase> phases)
{
    if (status == -1 || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return false;
    for (const Fall& fall : FallsOf(round))
        if (fall.fault.kind == FaultKind::Kill && NotedFall(reached, fall) &&
            std::find(phases.begin(), phases.end(), fall.phase) != phases.end())
            return true;
    return false;
}

// Deletes the line of each work that a message says the batch passed over
// from the list it names; whether there was any.
bool ListAgain(const World& world)
{
    const std::string head = "Обработка ", cut = " дважды подряд прервана", list = "в список обработанного ",
                      tail = ". Проверьте";
    bool any = false;
    for (const std::vector<std::string>& note : ReadNotes(world.Messages())) {
        if (note.size() < 2 || note[1].rfind(head, 0) != 0)
            continue;
        const std::string& text = note[1];
        const std::size_t pathEnd = text.find(cut), listAt = text.find(list), listEnd = text.find(tail);
        if (pathEnd == std::string::npos || listAt == std::string::npos || listEnd == std::string::npos ||
            listEnd < listAt)
            continue;
        const std::string path = text.substr(head.size(), pathEnd - head.size());
        const std::string listPath = text.substr(listAt + list.size(), listEnd - listAt - list.size());
        std::string kept;
        std::istringstream lines(ReadWhole(listPath));
        bool deleted = false;
        for (std::string line; std::getline(lines, line);) {
            if (Body(line) == path)
                deleted = true;
            else
                kept += line + "\n";
        }
        std::ofstream(listPath, std::ios::binary | std::ios::trunc) << kept;
        // Done by the next run, after the works done since it was passed over.
        if (deleted)
            AppendNote(world.Ledger(), {"done-again", fs::path(path).filename().string()});
        any = any || deleted;
    }
    return any;
}

} // namespace

std::string FileOfToldStay(const std::string& message, const std::string& root)
{
    const std::string stay = ": в нём ",
                      end = ", о которых программа сообщила, что они могут быть записями прерванной обработки";
    const std::size_t at = message.find(stay), to = message.find(end);
    if (at == std::string::npos || to == std::string::npos || at > to)
        return std::string();
    // The message may say first what was not done (a series, a frame): the
    // file is the last of the round's paths before the lines.
    const std::size_t path = message.rfind(root, at);
    return path == std::string::npos ? std::string() : message.substr(path, at - path);
}

namespace {

// The lines a filing's message says it left where a start named them as
// possibly an interrupted work's records, and asks the user to look at and
// delete those that are: the user deletes each that is a record of the
// round's (whole or its torn start; the user knows their text), never a line
// the user typed (one typed inside a record stays, the record's pieces
// around it go), and notes in the ledger what went by which message.
// Whether there was such a message: the user then runs the work again,
// whatever went, as the message says the next run moves the file with what
// is left. The user acts on the messages of each run before the next one
// (seen: the messages already acted on, counted on); the last such message
// of a file counts: its line numbers are those of the file as it stands.
bool DeleteToldRecords(const World& world, const std::vector<Known>& known, std::size_t& seen)
{
    // "PATH: в нём строки 4, 7–9, о которых ..." (or "в нём остались
    // строки, о которых ...", naming none).
    const std::string stay = ": в нём ", numbered = "строки ",
                      end = ", о которых программа сообщила, что они могут быть записями прерванной обработки";
    std::map<std::string, std::string> last; // file: message
    const std::vector<std::vector<std::string>> notes = ReadNotes(world.Messages());
    for (std::size_t at = std::min(seen, notes.size()); at < notes.size(); ++at) {
        const std::vector<std::string>& note = notes[at];
        if (note.size() < 2)
            continue;
        const std::string file = FileOfToldStay(note[1], world.root);
        if (!file.empty())
            last[file] = note[1];
    }
    std::set<std::string> users, records;
    std::vector<std::string> typed;
    for (const Known& line : known)
        (line.kind == Known::Kind::Record ? records : users).insert(Body(line.text));
    // A record the user copied: the user keeps as many copies of it as
    // were made, the last ones standing.
    std::map<std::string, long> copies;
    for (const std::vector<std::string>& note : ReadNotes(world.Ledger())) {
        if (note[0] == "typed" && note.size() == 2) {
            users.insert(Body(note[1]));
            typed.push_back(note[1]);
        }
        if (note[0] == "copied" && note.size() == 2)
            ++copies[Body(note[1])];
    }
    auto isRecord = [&](std::string body) {
        // A record torn before its last byte and ended by the next write
        // ends in "\r\r\n": the user sees the record's text all the same.
        while (!body.empty() && body.back() == '\r')
            body.pop_back();
        if (body.empty() || users.count(body))
            return false;
        return std::any_of(records.begin(), records.end(),
                           [&](const std::string& record) { return record.compare(0, body.size(), body) == 0; });
    };
    for (const auto& [file, text] : last) {
        std::vector<std::pair<long, long>> ranges;
        const std::size_t from = text.find(stay) + stay.size() + numbered.size();
        std::istringstream numbers(text.compare(from - numbered.size(), numbered.size(), numbered) == 0
                                       ? text.substr(from, text.find(end) - from)
                                       : std::string());
        for (std::string range; std::getline(numbers, range, ',');) {
            const std::size_t dash = range.find("\xE2\x80\x93");
            const long first = std::strtol(range.c_str(), nullptr, 10);
            ranges.emplace_back(first, dash == std::string::npos ? first : std::strtol(range.c_str() + dash + 3, nullptr, 10));
        }
        const std::string bytes = ReadWhole(file);
        // The bytes of the lines named, and where each starts in the file.
        std::vector<bool> gone(bytes.size(), false);
        long number = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t next = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
            ++number;
            const auto range = std::find_if(ranges.begin(), ranges.end(),
                                            [&](const auto& range) { return number == range.first; });
            if (range == ranges.end()) {
                at = next;
                continue;
            }
            // The range's bytes: a line the user typed inside a record stays,
            // and the record's pieces around it join.
            std::size_t stop = at;
            for (long line = range->first; line <= range->second && stop < bytes.size(); ++line)
                stop = std::min(bytes.find('\n', stop), bytes.size() - 1) + 1;
            number = range->second;
            std::vector<bool> typedHere(stop - at, false);
            for (const std::string& line : typed)
                for (std::size_t found = bytes.find(line, at); found != std::string::npos && found + line.size() <= stop;
                     found = bytes.find(line, found + line.size()))
                    std::fill(typedHere.begin() + static_cast<long>(found - at),
                              typedHere.begin() + static_cast<long>(found - at + line.size()), true);
            std::string rest;
            std::vector<std::size_t> origin;
            for (std::size_t i = at; i < stop; ++i)
                if (!typedHere[i - at]) {
                    rest += bytes[i];
                    origin.push_back(i);
                }
            for (std::size_t i = 0; i < rest.size();) {
                const std::size_t lineEnd = std::min(rest.find('\n', i), rest.size() - 1) + 1;
                const std::string line = rest.substr(i, lineEnd - i);
                const long copied = copies[Body(line)];
                long later = 0;
                for (std::size_t found = bytes.find(line, origin[i]); copied > 0 && found != std::string::npos;
                     found = bytes.find(line, found + line.size()))
                    ++later;
                if (isRecord(Body(line)) && (copied == 0 || later > copied)) {
                    AppendNote(world.Ledger(), {"told-deleted", line, text});
                    for (std::size_t j = i; j < lineEnd; ++j)
                        gone[origin[j]] = true;
                }
                i = lineEnd;
            }
            at = stop;
        }
        std::string kept;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!gone[i])
                kept += bytes[i];
        if (kept.size() != bytes.size())
            std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
    }
    seen = notes.size();
    return !last.empty();
}

// The lines a start said an interrupted work may have left in a file it
// did not find at its path ("Файл PATH, в который писала прерванная
// обработка, не найден ...: LINES Удалите их там ..."): the user, who
// renamed or moved that file, finds it where it now is and deletes them
// there, as much of them as stands at its end (a kill may have torn the
// last), or their last whole copy, noting in the ledger what went.
void DeleteRecordsOfLostFiles(const World& world)
{
    const std::string head = "Файл ", lost = ", в который писала прерванная обработка, не найден",
                      lines = "её строки:\r\n", tail = "Удалите их там";
    std::vector<std::vector<std::string>> moves;
    for (const std::vector<std::string>& note : ReadNotes(world.Ledger()))
        if ((note[0] == "renamed" || note[0] == "moved-folder") && note.size() == 3)
            moves.push_back(note);
    for (const std::vector<std::string>& note : ReadNotes(world.Messages())) {
        if (note.size() < 2 || note[1].rfind(head, 0) != 0)
            continue;
        const std::string& text = note[1];
        const std::size_t pathEnd = text.find(lost), from = text.find(lines), to = text.find(tail);
        if (pathEnd == std::string::npos || from == std::string::npos || to == std::string::npos || to < from)
            continue;
        const std::string path = text.substr(head.size(), pathEnd - head.size());
        const std::string named = text.substr(from + lines.size(), to - from - lines.size());
        std::string now;
        for (const std::vector<std::string>& move : moves)
            if (move[0] == "renamed" ? move[1] == path : path.starts_with(move[1]))
                now = move[0] == "renamed" ? move[2] : move[2] + path.substr(move[1].size());
        std::string bytes = ReadWhole(now);
        if (now.empty() || bytes.empty() || named.empty())
            continue;
        std::size_t at = bytes.rfind(named), length = named.size();
        if (at == std::string::npos)
            for (length = named.size() - 1; length > 0; --length)
                if (bytes.ends_with(std::string_view(named).substr(0, length))) {
                    at = bytes.size() - length;
                    break;
                }
        if (at == std::string::npos)
            continue;
        for (std::size_t line = at; line < at + length;) {
            const std::size_t newline = bytes.find('\n', line);
            const std::size_t end = newline == std::string::npos ? at + length : std::min(newline + 1, at + length);
            AppendNote(world.Ledger(), {"told-deleted", bytes.substr(line, end - line), text});
            line = end;
        }
        bytes.erase(at, length);
        std::ofstream(now, std::ios::binary | std::ios::trunc) << bytes;
    }
}

// Removes the second names the user gave results files (a second-name
// hand) once a message said one keeps the program from its work; whether
// any went.
bool DropSecondNamesIfTold(const World& world)
{
    const std::vector<std::vector<std::string>> messages = ReadNotes(world.Messages());
    if (std::none_of(messages.begin(), messages.end(), [](const std::vector<std::string>& note) {
            return note.size() > 1 && note[1].find("второе имя") != std::string::npos;
        }))
        return false;
    bool dropped = false;
    for (const std::vector<std::string>& note : ReadNotes(world.Ledger()))
        if (note[0] == "second-name" && note.size() == 3 && ::unlink(note[2].c_str()) == 0)
            dropped = true;
    return dropped;
}

// The wait status of a process that a fault of the round killed, as the
// check takes it: it did not complete.
constexpr int kCut = kNotCompleted << 8;

// The round, supervised in this process (a child of the test's); with
// calls, a dry run that keeps each process's calls there (as notes of
// phase and CallsText).
Outcome Supervise(const Round& round, bool keep, std::string* calls)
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
    const RoundSetting setting{round, world, hand, known, calls != nullptr};
    // The work ended the program twice before the scenario's run.
    for (int run = 0; ActsBefore(hand) && run < 2; ++run) {
        bool cut = false;
        Await(Start(world, [&] { return CrashingBody(setting); }), kHangSeconds, cut);
        if (cut)
            facts.hung.push_back("a run before the scenario's");
    }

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
            OtherBody(setting, ready[1], go[0], done[1]);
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
    const pid_t scenario = Start(world, [&] { return ScenarioBody(setting, go[1], done[0], other); });
    if (hasOther) {
        ::close(go[1]);
        ::close(done[0]);
    }
    bool hung = false;
    facts.scenario = Await(scenario, kHangSeconds, hung);
    if (hung)
        facts.hung.push_back("the scenario's process");
    const bool completed = WIFEXITED(facts.scenario) && WEXITSTATUS(facts.scenario) == kCompleted;
    if (KilledByFall(facts.scenario, round, FallsReached(world), {Phase::Scenario}))
        facts.scenario = kCut;
    if (hasOther) {
        facts.other = Await(other, kHangSeconds, hung);
        if (hung)
            facts.hung.push_back("the other hand's process");
        if (KilledByFall(facts.other, round, FallsReached(world), {Phase::Other})) {
            facts.other = kCut;
            facts.otherCut = true;
        }
    }
    if (hand.kind == HandKind::EditorAfter)
        Edit(world, hand, known);
    if (hand.kind == HandKind::Between)
        ActBetween(world, hand);
    // A start while the files still may not be written; then the user
    // mends that and edits.
    if (hand.kind == HandKind::ReadOnly && ReachedPoint(world)) {
        const pid_t start = Start(world, [&] { return StartBody(setting, {::geteuid(), false, true}); });
        const int status = Await(start, kHangSeconds, hung);
        facts.starts.push_back(WIFEXITED(status) && WEXITSTATUS(status) == kNoRerun ? kStarted : status);
        if (hung)
            facts.hung.push_back("the start while the files may not be written");
        Edit(world, hand, known);
    }
    // steps/ made a link: the user starts the program and runs the
    // scenario, which refuses it and says so; then the user mends it.
    if (hand.kind == HandKind::StepsLink) {
        LinkSteps(world);
        const pid_t start = Start(world, [&] { return StartBody(setting, {::geteuid(), true}); });
        const int status = Await(start, kHangSeconds, hung);
        facts.starts.push_back(WIFEXITED(status) ? kStarted : status);
        if (hung)
            facts.hung.push_back("the start with steps/ a link");
        UnlinkSteps(world);
    }
    // A replay may stop here, to look at what the scenario left.
    if (const char* stop = std::getenv("ORVELA_EXPLORER_UNTIL"); keep && stop && std::string(stop) == "scenario") {
        outcome.findings = {"kept: " + world.root + " (as the scenario left it)"};
        return outcome;
    }
    const char* until = std::getenv("ORVELA_EXPLORER_UNTIL");
    const bool untilStart = keep && until && std::string(until) == "start";
    // A refused move's message is acted on before the user starts again,
    // the one the scenario's run or another window showed too.
    std::size_t messagesSeen = 0;
    if (!untilStart)
        DeleteToldRecords(world, known, messagesSeen);
    // The next start of the program (of the second member first, where two
    // share the folder), then the user runs the scenario again: a batch
    // always, a FITS batch, a sample or a cut only when the program showed
    // it did not complete.
    if (world.group) {
        const pid_t start = Start(world, [&] { return StartBody(setting, {kSecondMember}); });
        const int status = Await(start, kHangSeconds, hung);
        facts.starts.push_back(WIFEXITED(status) && WEXITSTATUS(status) == kNoRerun ? kStarted : status);
        if (hung)
            facts.hung.push_back("the second member's next start");
    }
    // The first of these starts counts its look's calls, the first rerun
    // its calls. A start or rerun that a fault fell in is followed by the
    // user's next start, and rerun where needed, until one runs unfaulted:
    // each fault falls once, so three starts are the most.
    bool ranWhole = completed, lookCounted = false, rerunCounted = false;
    // Whether a fault fell in the start.
    auto nextStart = [&] {
        StartAs as{world.group ? kFirstMember : ::geteuid()};
        as.rerun = (RerunsAlways(round.scenario) || !ranWhole) && !untilStart;
        as.countLook = !lookCounted;
        as.countRerun = as.rerun && !rerunCounted;
        lookCounted = true;
        rerunCounted = rerunCounted || as.rerun;
        const std::size_t before = FallsReached(world).size();
        const pid_t start = Start(world, [&] { return StartBody(setting, as); });
        const int status = Await(start, kHangSeconds, hung);
        if (hung)
            facts.hung.push_back(as.rerun ? "the next start or the rerun" : "the next start");
        std::vector<std::vector<std::string>> fell = FallsReached(world);
        fell.erase(fell.begin(), fell.begin() + static_cast<long>(std::min(before, fell.size())));
        if (KilledByFall(status, round, fell, {Phase::Look, Phase::Rerun})) {
            facts.starts.push_back(kStarted);
            if (as.rerun)
                facts.rerun = kCut;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoRerun) {
            facts.starts.push_back(kStarted);
        } else {
            facts.starts.push_back(WIFEXITED(status) ? kStarted : status);
            facts.rerun = status;
            ranWhole = ranWhole || (WIFEXITED(status) && WEXITSTATUS(status) == kCompleted);
        }
        return !fell.empty();
    };
    // Then after each start; what the user deleted after the last start is
    // run again below.
    bool deletedSinceStart = false;
    for (int starts = 0; starts < 3; ++starts) {
        const bool fell = nextStart();
        deletedSinceStart = false;
        if (!fell)
            break;
        if (!untilStart)
            deletedSinceStart = DeleteToldRecords(world, known, messagesSeen);
    }
    // A work of a batch cut twice in a row is passed over, listed done, and
    // the user told to look at it and delete its line from the list to have
    // it done: the user does so and runs the batch again.
    if (!untilStart && ListAgain(world)) {
        nextStart();
        deletedSinceStart = false;
    }
    // A filing that left lines a start named as possibly an interrupted
    // work's records where they stand asks the user to delete those that
    // are and run again: the user does so.
    if (!untilStart && (DeleteToldRecords(world, known, messagesSeen) || deletedSinceStart))
        nextStart();
    FinishHalfSave(world);
    // A message that said a file's second name keeps the program from its
    // work asks the user to remove it: the user does, and starts again.
    if (!untilStart && DropSecondNamesIfTold(world))
        nextStart();
    if (!untilStart)
        DeleteRecordsOfLostFiles(world);
    const std::vector<std::vector<std::string>> reached = FallsReached(world);
    const std::vector<Fall> falls = FallsOf(round);
    facts.reached = !falls.empty() && std::all_of(falls.begin(), falls.end(), [&](const Fall& fall) {
        return NotedFall(reached, fall) != nullptr;
    });
    outcome.reached = facts.reached;
    auto callOf = [&](std::size_t fall) {
        const std::vector<std::string>* note = fall < falls.size() ? NotedFall(reached, falls[fall]) : nullptr;
        return !note ? std::string() : (*note)[2] + ((*note)[2] == "w" ? " " + (*note)[3] : std::string());
    };
    outcome.call = callOf(0);
    outcome.thenCall = callOf(1);
    for (const Fall& fall : falls) {
        const std::vector<std::string>* note = NotedFall(reached, fall);
        if (note && note->size() == 5 && (fall.fault.kind == FaultKind::Kill || fall.fault.kind == FaultKind::Short) &&
            (*note)[2] == "w" &&
            TornBytes(fall.fault.torn, std::strtoull((*note)[3].c_str(), nullptr, 10)) > 0)
            facts.tornFiles.push_back((*note)[4]);
        if (note && note->size() == 5 && fall.fault.kind == FaultKind::Fail)
            facts.failedFiles.push_back((*note)[4]);
    }
    outcome.findings = Check(facts);
    outcome.sound = outcome.findings.empty();
    if (calls)
        *calls = ReadWhole(world.Calls());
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
    std::string text =
        NoteLine({"round", RoundText(outcome.round), outcome.sound ? "1" : "0", outcome.reached ? "1" : "0", outcome.call,
                  outcome.thenCall});
    for (const std::string& finding : outcome.findings)
        text += NoteLine({"finding", finding});
    return text;
}

bool OutcomeFrom(const std::string& text, Outcome& outcome)
{
    bool found = false;
    for (const std::vector<std::string>& fields : NotesIn(text)) {
        if (fields[0] == "round" && fields.size() == 6) {
            found = RoundFromText(fields[1], outcome.round);
            outcome.sound = fields[2] == "1";
            outcome.reached = fields[3] == "1";
            outcome.call = fields[4];
            outcome.thenCall = fields[5];
        } else if (fields[0] == "finding" && fields.size() == 2) {
            outcome.findings.push_back(fields[1]);
        }
    }
    return found;
}

// Gives the memory this process has freed back to the system before it
// forks, where the sanitizer's allocator offers that: it keeps what is freed
// aside (to find a use after the free) and so grows by all a process ever
// freed, and every fork copies the page tables of it, and every page of it
// that either process writes afterwards costs a fault. What a round's
// processes free themselves is kept aside as before.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
void ReleaseFreedMemory()
{
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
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
        std::string calls;
        Supervise(round, false, &calls);
        return calls;
    }
    return OutcomeText(Supervise(round, kind == "keep", nullptr));
}

[[noreturn]] void Worker(int requests, int results)
{
    g_workersOwn = {requests, results};
    for (int rounds = 0; rounds < kRoundsPerWorker; ++rounds) {
        ReleaseFreedMemory();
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
    ReleaseFreedMemory();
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

} // namespace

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

namespace {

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

} // namespace explorer
