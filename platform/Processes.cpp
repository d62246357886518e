/*
 * Starts outside programs with posix_spawn and keeps a list of those still running. Nothing is
 * told when a child ends: the calls that ask about children first run ReapLocked, which takes the
 * finished ones out of g_children and puts their exit codes into g_finished, where
 * FinishedProgramStatus picks them up. StartProgram settles the program file itself before it
 * calls Spawn, while StartDesktopOpener leaves a bare name to the search of PATH.
 */
#include "platform/Processes.h"

#include "platform/ProgramWindows.h"

#include "platform/FileFinder.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

struct Child {
    pid_t pid;
    std::string title;
};

// Guards g_children, g_finished and g_opener. It is not recursive, so it must be free when Spawn
// is called, which locks it itself.
std::mutex g_mutex;
std::vector<Child> g_children;
// Exit codes of reaped children not asked for yet, oldest first.
std::vector<std::pair<pid_t, int>> g_finished;
constexpr std::size_t kFinishedKept = 64;
std::string g_opener;

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reaps finished children; g_mutex held.
void ReapLocked()
{
    std::erase_if(g_children, [](const Child& c) {
        int status = 0;
        const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            // A child that exits with 3 gives 3; one ended by SIGTERM (15) gives 128 + 15 = 143.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (g_finished.size() >= kFinishedKept)
                g_finished.erase(g_finished.begin());
            g_finished.emplace_back(c.pid, code);
        }
        // ECHILD means that the child was already waited for elsewhere: it is dropped without a
        // code, or it would count as running for good.
        return r == c.pid || (r < 0 && errno == ECHILD);
    });
}

pid_t Spawn(const std::string& file, bool searchPath, const std::vector<std::string>& args,
            const std::string& workingFolder, const std::string& title)
{
    std::vector<std::string> argvText;
    argvText.push_back(file);
    argvText.insert(argvText.end(), args.begin(), args.end());
    // The pointers are taken only once argvText is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder changes in the child alone; the current folder of this program, shared by its
    // threads, stays as it is.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child of its own process group: a Ctrl+C in the terminal of the
    // program does not reach the companion programs it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for the child's own process id.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int rc = searchPath ? ::posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                              : ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    std::lock_guard lock(g_mutex);
    // Reaping at each start keeps finished children from piling up when nobody asks about them.
    ReapLocked();
    g_children.push_back(Child{pid, title});
    return pid;
}

} // namespace

std::string ResolveProgramPath(const std::string& path)
{
    std::string found = ResolveNoCase(path);
    if (IsFile(found))
        return found;
    if (path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".exe")) {
        found = ResolveNoCase(path.substr(0, path.size() - 4));
        if (IsFile(found))
            return found;
    }
    return path;
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder, const std::string& windowTitle)
{
    std::string file = ResolveProgramPath(program);
    // A bare name would be looked up relative to the child's new folder:
    // anchor it where the caller stands.
    if (file.find('/') == std::string::npos && IsFile(file))
        file = "./" + file;
    // A name that is still bare here is no file in the current folder; it fails rather than being
    // searched for in PATH.
    if (file.find('/') == std::string::npos || !IsFile(file))
        return -1;
    // The child changes its folder before the file is run, so a relative path must be made
    // absolute first: "./tool" started from /home/obs becomes "/home/obs/./tool".
    if (file[0] != '/' && !workingFolder.empty()) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return -1;
        file = std::string(cwd) + "/" + file;
    }
    return Spawn(file, false, args, workingFolder, windowTitle);
}

bool IsProgramRunning(pid_t pid)
{
    std::lock_guard lock(g_mutex);
    ReapLocked();
    for (const auto& c : g_children) {
        if (c.pid == pid)
            return true;
    }
    return false;
}

bool ProgramWindowExists(const std::string& windowTitle)
{
    {
        // The lock ends with this block, so that other threads need not wait while
        // FindProgramWindow below reads files and connects to sockets.
        std::lock_guard lock(g_mutex);
        ReapLocked();
        for (const auto& c : g_children) {
            if (!c.title.empty() && c.title == windowTitle)
                return true;
        }
    }
    return FindProgramWindow(windowTitle).has_value();
}

std::size_t ReapChildren()
{
    std::lock_guard lock(g_mutex);
    ReapLocked();
    return g_children.size();
}

bool FinishedProgramStatus(pid_t pid, int& code)
{
    std::lock_guard lock(g_mutex);
    ReapLocked();
    for (auto it = g_finished.begin(); it != g_finished.end(); ++it) {
        if (it->first == pid) {
            code = it->second;
            g_finished.erase(it);
            return true;
        }
    }
    return false;
}

pid_t StartDesktopOpener(const std::string& target, const std::string& workingFolder)
{
    std::string opener;
    {
        // The name is copied under the lock and the lock given up before Spawn takes it again.
        std::lock_guard lock(g_mutex);
        opener = g_opener.empty() ? std::string("xdg-open") : g_opener;
    }
    const bool searchPath = opener.find('/') == std::string::npos;
    return Spawn(opener, searchPath, {target}, workingFolder, std::string());
}

bool OpenWithDesktop(const std::string& target, const std::string& workingFolder)
{
    return StartDesktopOpener(target, workingFolder) > 0;
}

void SetDesktopOpener(const std::string& program)
{
    std::lock_guard lock(g_mutex);
    g_opener = program;
}

} // namespace platform
