/*
 * Lets programs find each other's windows and pass messages through Unix-domain sockets in one
 * folder per user. A ProgramWindowEndpoint first listens on its socket and then writes an entry
 * file; finders read the entries through ReadEntries, newest first, and connect to tell a live
 * window from a stale one. A message goes out as one record through Deliver; Accept takes it in
 * and hands the open connection to an IncomingWindowMessage, on which the result of a sent message
 * travels back. The programs share just these files and sockets, with no server between them.
 */
#include "platform/ProgramWindows.h"

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kMagic[4] = {'O', 'V', 'W', '1'};
// The offsets are 0 magic, 4 message, 8 wParam, 16 lParam, 24 sent flag and 25 payload length, 29
// bytes in all, so a payload of "abc" makes a record of 32 bytes. EncodeRecord and Accept must
// keep to the same layout.
constexpr std::size_t kHeaderSize = 4 + 4 + 8 + 8 + 1 + 4;
constexpr const char* kEntryEnding = ".entry";
constexpr const char* kSocketEnding = ".sock";
// How long a reader waits for the rest of a record that has begun.
constexpr int kRecordWaitMs = 2000;

// Tells apart the endpoints of one process, whose socket names share the process id.
std::atomic<unsigned> g_endpointCounter{0};

bool EndsWith(const std::string& s, const char* ending)
{
    // The size is compared first, since s.size() - n would wrap around for a shorter s.
    const std::size_t n = std::strlen(ending);
    return s.size() >= n && s.compare(s.size() - n, n, ending) == 0;
}

// Nanoseconds of the system-wide clock, so that entries written by different programs can be
// compared: 5 s and 7 ns give 5000000007.
std::uint64_t NowOrder()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for a closing zero, which the memset has already put there; a path
    // that just fills sun_path is refused, not cut.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a connection closed by the other side an error here; without it
        // SIGPIPE would by default end the program. A send may take only part of the data, hence
        // the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the stream, on an error or
// when nothing more comes within waitMs (negative: wait as long as it takes).
bool ReadAll(int fd, char* data, std::size_t size, int waitMs)
{
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Connects to a window's socket: the descriptor, or -1; stale is set when
// the socket exists no more or refuses (its program has gone).
int Connect(const std::string& socketPath, bool& stale)
{
    stale = false;
    sockaddr_un address;
    if (!FillAddress(socketPath, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Only these two errors show that nobody listens. After any other failure the window may
        // still be alive, so its entry must not be removed.
        stale = errno == ECONNREFUSED || errno == ENOENT;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string SocketPathOf(const std::string& entryPath)
{
    // Entry and socket differ only in their ending: "w-12-0.entry" belongs to "w-12-0.sock". The
    // caller makes sure that entryPath has the entry ending.
    return entryPath.substr(0, entryPath.size() - std::strlen(kEntryEnding)) + kSocketEnding;
}

void RemoveEntry(const std::string& socketPath)
{
    const std::string base = socketPath.substr(0, socketPath.size() - std::strlen(kSocketEnding));
    ::unlink((base + kEntryEnding).c_str());
    ::unlink(socketPath.c_str());
}

struct Listed {
    std::uint64_t order = 0;
    std::string name;
    ProgramWindowHandle handle;
};

std::vector<Listed> ReadEntries()
{
    std::vector<Listed> out;
    const std::string folder = ProgramWindowFolder();
    if (folder.empty())
        return out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!EndsWith(name, kEntryEnding))
            continue;
        const std::string entryPath = folder + "/" + name;
        const std::string socketPath = SocketPathOf(entryPath);
        struct stat st {};
        // An endpoint writes its entry only after its socket exists, so an entry without one is a
        // leftover. lstat does not follow links, so a link to a socket does not count either.
        if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            ::unlink(entryPath.c_str());
            continue;
        }
        // Through the file layer, which refuses anything but a regular file
        // at once: a FIFO named like an entry would hold every lookup.
        File f;
        if (!f.TryOpen(entryPath, File::Mode::Read))
            continue;
        std::string text;
        char buffer[4096];
        std::size_t n;
        try {
            // Reading stops once 65536 bytes are held, so that an oversized file cannot fill the
            // memory.
            while ((n = f.Read(buffer, sizeof buffer)) > 0 && text.size() < 65536)
                text.append(buffer, n);
        } catch (const FileError&) {
            continue;
        }
        const std::size_t eol = text.find('\n');
        if (eol == std::string::npos)
            continue;
        Listed item;
        // A first line that is no number gives 0, which sorts the entry last.
        item.order = std::strtoull(text.substr(0, eol).c_str(), nullptr, 10);
        item.name = name;
        // Only the first line break separates, so a title may contain line breaks of its own.
        item.handle.title = text.substr(eol + 1);
        item.handle.socketPath = socketPath;
        out.push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
        // Equal times are settled by file name, which keeps the order the same from one call to
        // the next.
        return a.order != b.order ? a.order > b.order : a.name > b.name;
    });
    return out;
}

// Returns the first matching entry whose socket accepts a connection, which is the newest, as
// ReadEntries sorts them so. Matching comes first, so windows with other titles are not disturbed
// by a connection.
template <class Match>
std::optional<ProgramWindowHandle> FindLive(Match match)
{
    for (const Listed& item : ReadEntries()) {
        if (!match(item.handle.title))
            continue;
        bool stale = false;
        const int fd = Connect(item.handle.socketPath, stale);
        if (fd >= 0) {
            // The window sees a connection that ends without a record and
            // skips it.
            ::close(fd);
            return item.handle;
        }
        if (stale)
            RemoveEntry(item.handle.socketPath);
    }
    return std::nullopt;
}

std::string EncodeRecord(const WindowMessageRecord& r)
{
    std::string out(kMagic, sizeof kMagic);
    AppendLE<std::uint32_t>(out, r.message);
    AppendLE<std::int64_t>(out, r.wParam);
    AppendLE<std::int64_t>(out, r.lParam);
    out.push_back(r.sent ? 1 : 0);
    AppendLE<std::uint32_t>(out, static_cast<std::uint32_t>(r.payload.size()));
    out += r.payload;
    return out;
}

// Delivers a record; the connection (for the reply), or -1.
int Deliver(const ProgramWindowHandle& window, const WindowMessageRecord& record)
{
    // Accept drops a longer record, so it is refused here before anything is sent.
    if (record.payload.size() > kMaxWindowPayload)
        return -1;
    bool stale = false;
    const int fd = Connect(window.socketPath, stale);
    if (fd < 0) {
        if (stale)
            RemoveEntry(window.socketPath);
        return -1;
    }
    const std::string bytes = EncodeRecord(record);
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string ProgramWindowFolder()
{
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        folder = std::string(runtime) + "/orvela-windows";
    else
        folder = "/tmp/orvela-windows-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat st {};
    // Another user's folder (or a link planted in /tmp) is never used.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::string();
    // An existing folder keeps the mode it had and the umask can narrow a new one, so the mode is
    // set once the owner is known to be this user.
    if ((st.st_mode & 0777) != 0700)
        ::chmod(folder.c_str(), 0700);
    return folder;
}

std::vector<ProgramWindowHandle> ListProgramWindows()
{
    std::vector<ProgramWindowHandle> out;
    for (Listed& item : ReadEntries())
        out.push_back(std::move(item.handle));
    return out;
}

std::optional<ProgramWindowHandle> FindProgramWindow(const std::string& title)
{
    if (title.empty())
        return std::nullopt;
    return FindLive([&](const std::string& t) { return t == title; });
}

std::optional<ProgramWindowHandle> FindProgramWindowContaining(const std::string& part)
{
    // An empty part is contained in every title and so finds the newest live window, unlike the
    // empty title in FindProgramWindow.
    return FindLive([&](const std::string& t) { return t.find(part) != std::string::npos; });
}

bool PostProgramMessage(const ProgramWindowHandle& window, std::uint32_t message, std::int64_t wParam,
                        std::int64_t lParam, const std::string& payload)
{
    WindowMessageRecord record{message, wParam, lParam, false, payload};
    // Success means that the whole record was written to the socket, not that a handler has run.
    // The record stays readable for the window after the close below.
    const int fd = Deliver(window, record);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<std::int64_t> SendProgramMessage(const ProgramWindowHandle& window, std::uint32_t message,
                                               std::int64_t wParam, std::int64_t lParam,
                                               const std::string& payload)
{
    WindowMessageRecord record{message, wParam, lParam, true, payload};
    const int fd = Deliver(window, record);
    if (fd < 0)
        return std::nullopt;
    char reply[8];
    // The wait has no limit, since a handler may take long. It also ends when the connection
    // closes, as it does when the receiving program exits.
    const bool ok = ReadAll(fd, reply, sizeof reply, -1);
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return ReadLE<std::int64_t>(reply);
}

IncomingWindowMessage::IncomingWindowMessage(WindowMessageRecord record, int connection)
    : m_record(std::move(record)), m_connection(connection)
{
}

IncomingWindowMessage::IncomingWindowMessage(IncomingWindowMessage&& other) noexcept
    : m_record(std::move(other.m_record)), m_connection(other.m_connection)
{
    // Otherwise the destructor of other would answer 0 and close the connection that now belongs
    // to this object.
    other.m_connection = -1;
}

IncomingWindowMessage& IncomingWindowMessage::operator=(IncomingWindowMessage&& other) noexcept
{
    if (this != &other) {
        // A sender may still be waiting on the message being replaced; it gets 0 before its
        // connection is given up.
        Reply(0);
        m_record = std::move(other.m_record);
        m_connection = other.m_connection;
        other.m_connection = -1;
    }
    return *this;
}

IncomingWindowMessage::~IncomingWindowMessage() { Reply(0); }

void IncomingWindowMessage::Reply(std::int64_t result)
{
    if (m_connection < 0)
        return;
    // A posted message has no reader for a result, so its connection is just closed.
    if (m_record.sent) {
        char bytes[8];
        WriteLE<std::int64_t>(bytes, result);
        WriteAll(m_connection, bytes, sizeof bytes);
    }
    ::close(m_connection);
    m_connection = -1;
}

ProgramWindowEndpoint::ProgramWindowEndpoint(const std::string& title) : m_title(title)
{
    const std::string folder = ProgramWindowFolder();
    if (folder.empty())
        return;
    // The second endpoint made by process 4711 gets the base "w-4711-1", from which the names of
    // its socket, entry and temporary file are formed.
    m_base = folder + "/w-" + std::to_string(::getpid()) + "-" + std::to_string(g_endpointCounter++);
    const std::string socketPath = SocketPath();
    sockaddr_un address;
    if (!FillAddress(socketPath, address))
        return;
    ::unlink(socketPath.c_str());
    // Non-blocking, so that Accept can return false at once when no connection waits.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        ::unlink(socketPath.c_str());
        return;
    }
    // The entry comes after bind and listen: a finder that met it earlier would find no socket, or
    // one that refuses, and would remove it.
    m_listen = fd;
    WriteEntry();
}

ProgramWindowEndpoint::~ProgramWindowEndpoint()
{
    // Without a registration m_base may be empty, and RemoveEntry would then unlink ".entry" and
    // ".sock" in the current folder.
    if (m_listen < 0)
        return;
    ::close(m_listen);
    RemoveEntry(SocketPath());
}

void ProgramWindowEndpoint::WriteEntry()
{
    if (m_listen < 0)
        return;
    // The entry is replaced in one step so that a finder never reads half a
    // title; it lives in a runtime folder, so no sync to disc is needed.
    const std::string entry = m_base + kEntryEnding;
    // ReadEntries passes over this ending, so a half-written file is not taken for an entry.
    const std::string temporary = m_base + ".tmp";
    const std::string text = std::to_string(NowOrder()) + "\n" + m_title;
    // The name is this program's own: whatever is there was left by an
    // earlier program of the same number, and a FIFO would hold the write.
    ::unlink(temporary.c_str());
    File file;
    if (!file.TryOpen(temporary, File::Mode::Create))
        return;
    bool ok = true;
    try {
        file.Write(text);
        file.Close();
    } catch (const FileError&) {
        ok = false;
    }
    // When the write or the rename fails, an earlier entry stays in place with its old title and
    // order.
    if (!ok || ::rename(temporary.c_str(), entry.c_str()) != 0)
        ::unlink(temporary.c_str());
}

std::string ProgramWindowEndpoint::SocketPath() const { return m_base + kSocketEnding; }

void ProgramWindowEndpoint::SetTitle(const std::string& title)
{
    m_title = title;
    WriteEntry();
}

// The title stays the same; the new time in the entry is what moves the window to the front of the
// lookups.
void ProgramWindowEndpoint::Activate() { WriteEntry(); }

bool ProgramWindowEndpoint::Accept(IncomingWindowMessage& message)
{
    if (m_listen < 0)
        return false;
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // EAGAIN, meaning that nothing waits, ends up here, and so do other errors of accept4.
            return false;
        }
        char header[kHeaderSize];
        if (!ReadAll(fd, header, sizeof header, kRecordWaitMs) || std::memcmp(header, kMagic, 4) != 0) {
            ::close(fd);
            continue;
        }
        WindowMessageRecord record;
        record.message = ReadLE<std::uint32_t>(header + 4);
        record.wParam = ReadLE<std::int64_t>(header + 8);
        record.lParam = ReadLE<std::int64_t>(header + 16);
        record.sent = header[24] != 0;
        const std::uint32_t length = ReadLE<std::uint32_t>(header + 25);
        // Checked before the resize, since the 32-bit length from the other side could ask for
        // almost 4 GiB.
        if (length > kMaxWindowPayload) {
            ::close(fd);
            continue;
        }
        record.payload.resize(length);
        if (length > 0 && !ReadAll(fd, record.payload.data(), length, kRecordWaitMs)) {
            ::close(fd);
            continue;
        }
        // From here the message owns the connection and closes it in Reply or its destructor. If
        // the caller passes in a message not yet answered, this assignment answers it with 0.
        message = IncomingWindowMessage(std::move(record), fd);
        return true;
    }
}

} // namespace platform
