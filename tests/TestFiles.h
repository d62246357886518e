#pragma once
// Small helpers of the tests that look at files byte by byte.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// The bytes as an editor that converts line ends saves them: every "\r\n"
// to "\n" (crlf), else every "\n" to "\r\n".
inline std::string OtherLineEnds(const std::string& bytes, bool crlf)
{
    std::string converted;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (crlf && bytes.compare(at, 2, "\r\n") == 0) {
            converted += '\n';
            ++at;
        } else if (!crlf && bytes[at] == '\n') {
            converted += "\r\n";
        } else {
            converted += bytes[at];
        }
    }
    return converted;
}

// The whole file as bytes; empty when it cannot be opened.
inline std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often line (or any bytes) stands in bytes, copies not overlapping.
inline long CountOf(const std::string& bytes, const std::string& line)
{
    long count = 0;
    for (std::size_t at = bytes.find(line); at != std::string::npos; at = bytes.find(line, at + line.size()))
        ++count;
    return count;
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

// What work, run in a forked child after setup, returns; nothing when setup
// could not be done there (it returned false) or the child did not end on
// its own. The child shares no memory with the test: work reports what the
// test asserts on.
inline std::optional<std::string> ReportOfChild(const std::function<bool()>& setup,
                                                const std::function<std::string()>& work)
{
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(report[0]);
        if (!setup())
            ::_exit(2);
        const std::string text = work();
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(report[1], text.data() + at, text.size() - at);
            if (n <= 0)
                ::_exit(3);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// In a child of ReportOfChild's: makes folder a small disc of the child's own
// (a tmpfs in a mount namespace nobody else sees), lets prepare write what it
// holds and fills the rest, so that the next file or append that needs room
// finds none, as on a full disc. False where that cannot be done (mounting
// needs root, which CI is).
inline bool MountFullDisc(const std::string& folder, const std::function<void()>& prepare)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") != 0)
        return false;
    prepare();
    const int fd = ::open((folder + "/.filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return true;
}

// In a child of ReportOfChild's: file under root gets the permissions mode,
// and the child becomes a user for whom they bind (nobody, when it runs as
// root) while everything else under root stays open to it. False when the
// child cannot change its user.
inline bool BecomeUserBoundBy(const std::filesystem::path& root, const std::filesystem::path& file,
                              std::filesystem::perms mode)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(root, fs::perms::all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(root, ec))
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add, ec);
    fs::permissions(file, mode, ec);
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// BecomeUserBoundBy with file read-only.
inline bool BecomeUserWhoMayNotWrite(const std::filesystem::path& root, const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    return BecomeUserBoundBy(root, file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

} // namespace testing_support
