#pragma once
// Small helpers of the tests that look at files byte by byte.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// The whole file as bytes; empty when it cannot be opened.
inline std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The bytes that pairs of hexadecimal digits spell ("4a00" -> "J\0").
inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A full disc without filling one: while it lives, the process may not write
// a file past bytes, and such a write fails with EFBIG instead of raising
// SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_old;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Ends this process as a kill or the machine going down would: no
// destructor, no exit handler runs.
[[noreturn]] inline void DieAsKilled()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
}

// Runs work in a forked child that ends as a kill would: work may end it
// (DieAsKilled, a hook), and when sizeLimit is set the file size limit's
// signal ends it at that byte of whatever file it writes. A child whose
// work returns exits with 0. The child's wait status, -1 when it could not
// be started.
inline int RunKilledChild(const std::function<void()>& work, rlim_t sizeLimit = RLIM_INFINITY)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        if (sizeLimit != RLIM_INFINITY) {
            struct rlimit limit {sizeLimit, sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        work();
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child ? status : -1;
}

} // namespace testing_support
