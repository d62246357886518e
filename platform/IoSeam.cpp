/*
 * Wraps system calls on files so that a hook can let them through, fail them or end the process at
 * them. Each wrapper describes its call in an Event and asks for a verdict first; without a hook
 * the call goes straight on. Calls that are not writes ask Allowed, while the four writes ask
 * WriteAllowed and go through WriteTorn when only part of the data is to land. Failures chosen by
 * the hook look like the system's own, with -1 and errno set. The stat wrappers also pass their
 * times through Looked, which can make them coarser.
 */
#include "platform/IoSeam.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::io {

Hook g_hook = nullptr;
long g_timeStep = 0;

namespace {

// Needs g_timeStep above 0, as it divides by it; Looked sees to that. With a step of 2000000000, a
// time of 5 s and 300 ns becomes 4 s and 0 ns.
void RoundDown(timespec& time)
{
    const std::int64_t nanoseconds = static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    const std::int64_t rounded = nanoseconds - nanoseconds % g_timeStep;
    time.tv_sec = static_cast<time_t>(rounded / 1000000000);
    time.tv_nsec = static_cast<long>(rounded % 1000000000);
}

// A look's result with its times as coarse as g_timeStep makes them.
int Looked(int result, struct stat* st)
{
    // Only a successful call has filled st, so its times are left alone otherwise.
    if (result == 0 && g_timeStep > 0) {
        RoundDown(st->st_atim);
        RoundDown(st->st_mtim);
        RoundDown(st->st_ctim);
    }
    return result;
}

// Ends the process as a kill does: no destructor, no buffer flushed.
[[noreturn]] void DieHere()
{
    ::kill(::getpid(), SIGKILL);
    // Keeps the function from ever returning, as its declaration promises, should the signal not
    // take effect at once.
    for (;;)
        ::pause();
}

// The hook's verdict on a call: true to make it; false with errno set to
// fail it. A kill ends the process here.
bool Allowed(const Event& event)
{
    if (!g_hook)
        return true;
    const Verdict verdict = g_hook(event);
    if (verdict.kind == Verdict::Kind::Kill)
        DieHere();
    // A Short verdict has no meaning for these calls and lets them proceed.
    if (verdict.kind == Verdict::Kind::Fail) {
        errno = verdict.error;
        return false;
    }
    return true;
}

// A write's verdict: the bytes of it to write first (SIZE_MAX: all of it),
// and what follows them: the end of the process (dies), or the call failed
// with error (non-zero); false with errno set to fail it at once.
bool WriteAllowed(const Event& event, std::size_t& torn, bool& dies, int& error)
{
    // The results are set before the hook is looked at, so callers can read them whenever true
    // comes back.
    torn = SIZE_MAX;
    dies = false;
    error = 0;
    if (!g_hook)
        return true;
    const Verdict verdict = g_hook(event);
    if (verdict.kind == Verdict::Kind::Fail) {
        errno = verdict.error;
        return false;
    }
    if (verdict.kind == Verdict::Kind::Kill || verdict.kind == Verdict::Kind::Short) {
        // Never more than the call itself asked for: with a count of 100, a torn of 30 stays 30
        // and one of 500 becomes 100. A Kill is only noted here, because the bytes have to land
        // before the process ends.
        torn = std::min(verdict.torn, event.count);
        dies = verdict.kind == Verdict::Kind::Kill;
        error = verdict.kind == Verdict::Kind::Short ? verdict.error : 0;
    }
    return true;
}

// The hook sees a write of several pieces as one call, so it is given their combined length.
std::size_t Total(const iovec* pieces, int count)
{
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += pieces[i].iov_len;
    return total;
}

// The first torn bytes of pieces written at at (or at the end with -1),
// then the end of the process (dies), or the call failed with error.
ssize_t WriteTorn(int fd, const iovec* pieces, int count, std::size_t torn, bool dies, int error, off_t at)
{
    for (int i = 0; i < count && torn > 0; ++i) {
        // Cuts the piece in which the limit falls: with pieces of 10 and 20 bytes and a torn of
        // 15, 10 bytes are written and then 5.
        const std::size_t n = std::min(torn, pieces[i].iov_len);
        const ssize_t written = at < 0 ? ::write(fd, pieces[i].iov_base, n) : ::pwrite(fd, pieces[i].iov_base, n, at);
        if (written <= 0)
            break;
        torn -= static_cast<std::size_t>(written);
        // pwrite does not move the file's own position, so the offset is carried along by hand;
        // plain write moves it itself.
        if (at >= 0)
            at += written;
    }
    if (dies)
        DieHere();
    // Set last, since the writes above may have changed errno. The caller gets -1 and learns
    // nothing of the bytes that landed.
    errno = error;
    return -1;
}

} // namespace

int Open(const char* path, int flags, mode_t mode)
{
    if (!Allowed({Call::Open, -1, path, nullptr, static_cast<std::size_t>(flags)}))
        return -1;
    return ::open(path, flags, mode);
}

int OpenAt(int folder, const char* path, int flags, mode_t mode)
{
    // The folder's descriptor travels in the event's fd, where Open has -1; a relative path is to
    // be read against it.
    if (!Allowed({Call::Open, folder, path, nullptr, static_cast<std::size_t>(flags)}))
        return -1;
    return ::openat(folder, path, flags, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    if (!Allowed({Call::Read, fd, nullptr, nullptr, count}))
        return -1;
    return ::read(fd, buffer, count);
}

ssize_t PRead(int fd, void* buffer, std::size_t count, off_t at)
{
    // The offset is not part of the event, so a hook cannot tell this from Read.
    if (!Allowed({Call::Read, fd, nullptr, nullptr, count}))
        return -1;
    return ::pread(fd, buffer, count, at);
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    std::size_t torn = 0;
    bool dies = false;
    int error = 0;
    if (!WriteAllowed({Call::Write, fd, nullptr, nullptr, count}, torn, dies, error))
        return -1;
    if (torn != SIZE_MAX) {
        // iovec has no const form; the cast is harmless because the buffer is only read from.
        const iovec piece{const_cast<void*>(buffer), count};
        return WriteTorn(fd, &piece, 1, torn, dies, error, -1);
    }
    return ::write(fd, buffer, count);
}

ssize_t PWrite(int fd, const void* buffer, std::size_t count, off_t at)
{
    std::size_t torn = 0;
    bool dies = false;
    int error = 0;
    if (!WriteAllowed({Call::Write, fd, nullptr, nullptr, count}, torn, dies, error))
        return -1;
    if (torn != SIZE_MAX) {
        const iovec piece{const_cast<void*>(buffer), count};
        // Passing at on makes WriteTorn use pwrite, so the descriptor's position stays where it
        // was, as with the whole write.
        return WriteTorn(fd, &piece, 1, torn, dies, error, at);
    }
    return ::pwrite(fd, buffer, count, at);
}

ssize_t WriteV(int fd, const iovec* pieces, int count)
{
    std::size_t torn = 0;
    bool dies = false;
    int error = 0;
    if (!WriteAllowed({Call::Write, fd, nullptr, nullptr, Total(pieces, count)}, torn, dies, error))
        return -1;
    if (torn != SIZE_MAX)
        return WriteTorn(fd, pieces, count, torn, dies, error, -1);
    return ::writev(fd, pieces, count);
}

ssize_t PWriteV(int fd, const iovec* pieces, int count, off_t at)
{
    std::size_t torn = 0;
    bool dies = false;
    int error = 0;
    if (!WriteAllowed({Call::Write, fd, nullptr, nullptr, Total(pieces, count)}, torn, dies, error))
        return -1;
    if (torn != SIZE_MAX)
        return WriteTorn(fd, pieces, count, torn, dies, error, at);
    return ::pwritev(fd, pieces, count, at);
}

int Truncate(int fd, off_t length)
{
    if (!Allowed({Call::Truncate, fd, nullptr, nullptr, static_cast<std::size_t>(length)}))
        return -1;
    return ::ftruncate(fd, length);
}

int Rename(const char* from, const char* to)
{
    // All three renames send the same event, so a hook cannot tell a plain one from a no-replace
    // or an exchange.
    if (!Allowed({Call::Rename, -1, from, to, 0}))
        return -1;
    return ::rename(from, to);
}

int RenameNoReplace(const char* from, const char* to)
{
    if (!Allowed({Call::Rename, -1, from, to, 0}))
        return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int RenameExchange(const char* from, const char* to)
{
    if (!Allowed({Call::Rename, -1, from, to, 0}))
        return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

int Unlink(const char* path)
{
    if (!Allowed({Call::Unlink, -1, path, nullptr, 0}))
        return -1;
    return ::unlink(path);
}

int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    // Only the source folder's descriptor is reported; toFolder and flags are not.
    if (!Allowed({Call::Link, fromFolder, from, to, 0}))
        return -1;
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

int MakeFolder(const char* path, mode_t mode)
{
    if (!Allowed({Call::MakeFolder, -1, path, nullptr, 0}))
        return -1;
    return ::mkdir(path, mode);
}

int RemoveFolder(const char* path)
{
    if (!Allowed({Call::Unlink, -1, path, nullptr, 0}))
        return -1;
    return ::rmdir(path);
}

int Flock(int fd, int operation)
{
    if (!Allowed({Call::Lock, fd, nullptr, nullptr, static_cast<std::size_t>(operation)}))
        return -1;
    return ::flock(fd, operation);
}

int Fstat(int fd, struct stat* st)
{
    if (!Allowed({Call::Look, fd, nullptr, nullptr, 0}))
        return -1;
    return Looked(::fstat(fd, st), st);
}

int Stat(const char* path, struct stat* st)
{
    if (!Allowed({Call::Look, -1, path, nullptr, 0}))
        return -1;
    return Looked(::stat(path, st), st);
}

int Lstat(const char* path, struct stat* st)
{
    if (!Allowed({Call::Look, -1, path, nullptr, 0}))
        return -1;
    return Looked(::lstat(path, st), st);
}

int SyncData(int fd)
{
    // The hook sees the same event as for Sync, though fdatasync may leave out metadata that is
    // not needed to read the data back.
    if (!Allowed({Call::Sync, fd, nullptr, nullptr, 0}))
        return -1;
    return ::fdatasync(fd);
}

int Sync(int fd)
{
    if (!Allowed({Call::Sync, fd, nullptr, nullptr, 0}))
        return -1;
    return ::fsync(fd);
}

int ChangeMode(int fd, mode_t mode)
{
    // The permission bits travel in the event's count.
    if (!Allowed({Call::Mode, fd, nullptr, nullptr, mode}))
        return -1;
    return ::fchmod(fd, mode);
}

int ChangeModeOf(const char* path, mode_t mode)
{
    if (!Allowed({Call::Mode, -1, path, nullptr, mode}))
        return -1;
    return ::chmod(path, mode);
}

} // namespace platform::io
