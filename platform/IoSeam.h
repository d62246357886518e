#pragma once
// The calls to the system through which the layer reads, writes, locks,
// renames, cuts and removes the user's files and the steps' records. Each
// is the system's call and nothing more, unless a test has set a hook: the
// hook then sees every call before it is made, and may fail it with an
// error of its choosing (a write after some of its bytes landed) or end
// the process there (a write torn after some of its bytes first), as a
// full disc, a read-only file or a kill would.
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace platform::io {

enum class Call {
    Open,      // path; count: the open's flags
    Read,      // fd; count: the bytes asked
    Write,     // fd; count: the bytes to write (a torn write may stop short)
    Truncate,  // fd; count: the new length
    Rename,    // path, to
    Unlink,    // path
    Link,      // path, to (a file descriptor's file given a name)
    MakeFolder, // path
    Lock,      // fd; count: the flock operation
    Look,      // fd or path: a look at a file's state (fstat, stat, lstat)
    Sync,      // fd
    Mode,      // fd or path: a change of the permission bits
};

struct Event {
    Call call;
    int fd = -1;
    const char* path = nullptr;
    const char* to = nullptr;
    std::size_t count = 0;
};

// What a hook makes of a call.
struct Verdict {
    // Short: a write lands its first torn bytes and then fails with error,
    // telling nothing of them, as a disc filled in the middle of a write can
    // (a network or user-space file system).
    enum class Kind { Proceed, Fail, Kill, Short } kind = Kind::Proceed;
    int error = 0;        // Fail, Short: the errno the call returns with
    std::size_t torn = 0; // Kill or Short of a write: the bytes written first
};

// Null but in tests that explore the calls. Called on the thread that makes
// the call, with no lock of its own held.
using Hook = Verdict (*)(const Event&);
extern Hook g_hook;

// The step, in nanoseconds, to which a look at a file's state (Fstat, Stat,
// Lstat) rounds its times down, as a disc that keeps them coarsely does (two
// seconds on FAT); 0, as the file system keeps them. Set by tests only.
extern long g_timeStep;

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int folder, const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t PRead(int fd, void* buffer, std::size_t count, off_t at);
ssize_t Write(int fd, const void* buffer, std::size_t count);
ssize_t PWrite(int fd, const void* buffer, std::size_t count, off_t at);
ssize_t WriteV(int fd, const iovec* pieces, int count);
ssize_t PWriteV(int fd, const iovec* pieces, int count, off_t at);
int Truncate(int fd, off_t length);
int Rename(const char* from, const char* to);
// A rename that fails with EEXIST when to is there, never replacing it.
int RenameNoReplace(const char* from, const char* to);
// The files at from and to change names, both there before and after; fails
// with EINVAL where the file system cannot do that.
int RenameExchange(const char* from, const char* to);
int Unlink(const char* path);
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int MakeFolder(const char* path, mode_t mode);
// Removes an empty folder; seen by the hook as an unlink of its path.
int RemoveFolder(const char* path);
int Flock(int fd, int operation);
int Fstat(int fd, struct stat* st);
int Stat(const char* path, struct stat* st);
int Lstat(const char* path, struct stat* st);
int SyncData(int fd);
int Sync(int fd);
int ChangeMode(int fd, mode_t mode);
int ChangeModeOf(const char* path, mode_t mode);

} // namespace platform::io
