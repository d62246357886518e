#pragma once
// Runs a program of the build (rubifex, orvela) itself, with the test's
// environment or a given one, its output streams caught in files, and a
// bounded wait for its end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// The path of the built program name, in the folder the build puts them.
inline std::string BuiltProgramPath(const std::string& name)
{
    const char* dir = std::getenv("ORVELA_RUNTIME_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

inline std::string RubifexPath()
{
    return BuiltProgramPath("rubifex");
}

// The test's environment ("NAME=value" entries) without the variables named.
inline std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> names)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        bool dropped = false;
        for (const char* name : names)
            dropped = dropped || (std::strncmp(*e, name, std::strlen(name)) == 0 && (*e)[std::strlen(name)] == '=');
        if (!dropped)
            entries.emplace_back(*e);
    }
    return entries;
}

// An X display name (":N") at which no server answers: neither its socket
// in /tmp/.X11-unix nor the abstract one of the same name takes a connection.
inline std::string DisplayWithoutAServer()
{
    for (int n = 99; n < 1000; ++n) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        bool answers = false;
        for (bool abstract : {false, true}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            answers = answers || (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0);
            if (fd >= 0)
                ::close(fd);
        }
        if (!answers && !std::filesystem::exists(path))
            return ":" + std::to_string(n);
    }
    return ":999";
}

// A start where a display is named but cannot be opened: the environment
// (the test's own, with the display variables replaced) and how the program's
// message names the display.
struct DisplayThatDoesNotOpen {
    std::vector<std::string> environment;
    std::string named;
};

// An X display without a server (named alone or with xcb asked for), a
// Wayland socket that no compositor made (asked for or not), and a platform
// plug-in that does not exist. folder holds nothing named "no-compositor".
inline std::vector<DisplayThatDoesNotOpen> DisplaysThatDoNotOpen(const std::string& folder)
{
    const std::string x11 = "DISPLAY=" + DisplayWithoutAServer();
    const std::string wayland = "WAYLAND_DISPLAY=" + folder + "no-compositor";
    const std::vector<std::vector<std::string>> variables = {
        {x11},
        {x11, "QT_QPA_PLATFORM=xcb"},
        {wayland},
        {wayland, "QT_QPA_PLATFORM=wayland"},
        {x11, "QT_QPA_PLATFORM=nosuchplugin"},
    };
    const std::string named[] = {x11, x11, wayland, wayland, "nosuchplugin"};
    std::vector<DisplayThatDoesNotOpen> cases;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        DisplayThatDoesNotOpen start{EnvironmentWithout({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}),
                                     named[i]};
        start.environment.insert(start.environment.end(), variables[i].begin(), variables[i].end());
        cases.push_back(std::move(start));
    }
    return cases;
}

class RunningProgram {
public:
    // Starts rubifex with args; its streams go to outputFolder/out.txt and err.txt.
    RunningProgram(const std::vector<std::string>& args, const std::string& outputFolder)
        : RunningProgram(RubifexPath(), args, outputFolder)
    {
    }
    // Starts program with args, in environment ("NAME=value" entries; the
    // test's own when not given).
    RunningProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outputFolder,
                   std::optional<std::vector<std::string>> environment = std::nullopt)
        : m_out(outputFolder + "out.txt"), m_err(outputFolder + "err.txt")
    {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (environment) {
            for (std::string& e : *environment)
                envp.push_back(e.data());
            envp.push_back(nullptr);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The exit code, or -1 when the program has not ended within timeoutMs
    // (it is then killed) or ended by a signal.
    int Wait(int timeoutMs = 30000)
    {
        if (m_pid <= 0)
            return -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
                break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_done = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_done = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether it still runs after waiting ms.
    bool StillRunsAfter(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

    std::string Out() const { return Slurp(m_out); }
    std::string Err() const { return Slurp(m_err); }

private:
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    bool m_done = false;
};

} // namespace testing_support
