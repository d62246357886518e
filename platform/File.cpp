#include "platform/File.h"
#include "platform/IoSeam.h"

#include "platform/FileError.h"
#include "platform/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Faults of the program's own, not of the file: told all the same.
constexpr const char* kNotOpen = "файл не открыт";
constexpr const char* kNothingWritten = "ничего не записано";

// Why the file open at fd is not taken, 0 when it is: only regular files are
// the user's files, since a FIFO, socket or device would keep a reader
// waiting or feed it without end. EISDIR for a folder, ENXIO for the others.
// A regular file is made to block again.
int RefusalOf(int fd)
{
    struct stat st {};
    if (io::Fstat(fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return ENXIO;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

} // namespace

File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
    delete[] m_buf;
}

File::File(File&& other) noexcept
{
    *this = std::move(other);
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        delete[] m_buf;
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_mode = other.m_mode;
        m_appendLocked = std::exchange(other.m_appendLocked, false);
        m_lockedKnown = std::exchange(other.m_lockedKnown, false);
        m_locked = other.m_locked;
        m_readsBack = other.m_readsBack;
        m_lineEndAt = other.m_lineEndAt;
        m_pos = other.m_pos;
        m_buf = std::exchange(other.m_buf, nullptr);
        m_bufPos = other.m_bufPos;
        m_bufEnd = other.m_bufEnd;
        m_bufFileOffset = other.m_bufFileOffset;
        other.m_bufPos = other.m_bufEnd = 0;
    }
    return *this;
}

bool File::TryOpen(const std::string& path, Mode mode)
{
    m_lockedKnown = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // A FIFO opens at once instead of waiting for its other end, so that it
    // can be refused below.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::Write: flags |= O_WRONLY; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    // An append opens for reading too where it may, so that the last byte
    // before it can be seen without another open.
    bool readsBack = false;
    int fd = -1;
    if (mode == Mode::Append) {
        flags = (flags & ~O_WRONLY) | O_RDWR;
        fd = io::Open(path.c_str(), flags, 0666);
        readsBack = fd >= 0;
        if (fd < 0 && errno == EACCES) {
            flags = (flags & ~O_RDWR) | O_WRONLY;
            fd = io::Open(path.c_str(), flags, 0666);
        }
    } else {
        fd = io::Open(path.c_str(), flags, 0666);
    }
    // A regular file that another program holds under a lease (a file
    // server does) answers at once instead of waiting for the lease to be
    // let go: it is opened again, waiting as any open of a file does.
    if (fd < 0 && errno == EWOULDBLOCK) {
        struct stat st {};
        if (io::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            errno = EWOULDBLOCK;
            return false;
        }
        // In the mode the first open asked for: an append that reads back
        // reads through this descriptor, not through a new open each time.
        do
            fd = io::Open(path.c_str(), flags & ~O_NONBLOCK, 0666);
        while (fd < 0 && errno == EINTR);
        readsBack = mode == Mode::Append && fd >= 0 && (flags & O_ACCMODE) == O_RDWR;
    }
    if (fd < 0)
        return false;
    if (const int refusal = RefusalOf(fd); refusal != 0) {
        ::close(fd);
        errno = refusal;
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_mode = mode;
    m_readsBack = readsBack;
    m_lineEndAt = -1;
    m_pos = 0;
    m_bufPos = m_bufEnd = 0;
    m_bufFileOffset = 0;
    if (mode == Mode::Append)
        SeekToEnd();
    return true;
}

void File::Adopt(int fd, const std::string& path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_path = path;
    m_mode = Mode::ReadWrite;
    m_readsBack = false;
    m_lineEndAt = -1;
    m_pos = 0;
    m_bufPos = m_bufEnd = 0;
    m_bufFileOffset = 0;
}

void File::Open(const std::string& path, Mode mode)
{
    if (!TryOpen(path, mode)) {
        const int error = errno;
        throw mode == Mode::Read ? FileError(path, error, FileError::Act::Read) : FileError(path, error);
    }
}

void File::Close()
{
    m_lockedKnown = false;
    if (m_fd < 0)
        return;
    int fd = std::exchange(m_fd, -1);
    m_bufPos = m_bufEnd = 0;
    if (::close(fd) != 0)
        throw FileError(m_path, errno);
}

void File::DropReadBuffer()
{
    m_bufPos = m_bufEnd = 0;
}

void File::FillBuffer()
{
    if (!m_buf)
        m_buf = new unsigned char[kBufferSize];
    m_bufFileOffset = m_pos;
    m_bufPos = 0;
    m_bufEnd = 0;
    for (;;) {
        ssize_t n = io::PRead(m_fd, m_buf, kBufferSize, m_pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(m_path, errno, FileError::Act::Read);
        m_bufEnd = static_cast<std::size_t>(n);
        return;
    }
}

std::size_t File::Read(void* buffer, std::size_t count)
{
    if (m_fd < 0)
        throw FileError(m_path, kNotOpen);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (m_bufPos < m_bufEnd) {
            std::size_t n = std::min(count - done, m_bufEnd - m_bufPos);
            std::memcpy(out + done, m_buf + m_bufPos, n);
            m_bufPos += n;
            m_pos += static_cast<std::int64_t>(n);
            done += n;
            continue;
        }
        if (count - done >= kBufferSize) {
            // Large reads bypass the buffer; what is left is read in full or
            // up to the end of the file.
            const std::size_t n = ReadAt(m_pos, out + done, count - done);
            m_pos += static_cast<std::int64_t>(n);
            done += n;
            break;
        }
        FillBuffer();
        if (m_bufEnd == 0)
            break;
    }
    return done;
}

std::size_t File::ReadAt(std::int64_t position, void* buffer, std::size_t count)
{
    if (m_fd < 0)
        throw FileError(m_path, kNotOpen);
    if (position < 0)
        throw FileError(m_path, "чтение до начала файла");
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = io::PRead(m_fd, out + done, count - done, position + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(m_path, errno, FileError::Act::Read);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool File::ReadByte(unsigned char& byte)
{
    if (m_bufPos < m_bufEnd) {
        byte = m_buf[m_bufPos++];
        ++m_pos;
        return true;
    }
    return Read(&byte, 1) == 1;
}

void File::Advance(std::size_t n)
{
    // An append lands at the end as it is at that moment, wherever others
    // wrote meanwhile: the descriptor's offset says where it ended. Under the
    // appenders' lock nobody else writes, and the end is the position.
    if (m_mode == Mode::Append && !m_endHeld) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        if (end >= 0) {
            m_pos = end;
            return;
        }
    }
    m_pos += static_cast<std::int64_t>(n);
}

void File::Write(const void* buffer, std::size_t count)
{
    m_lockedKnown = false;
    if (m_fd < 0)
        throw FileError(m_path, kNotOpen);
    DropReadBuffer();
    auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // The system ignores pwrite's position on a file opened to append.
        ssize_t n = m_mode == Mode::Append ? io::Write(m_fd, in + done, count - done)
                                           : io::PWrite(m_fd, in + done, count - done, m_pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw n < 0 ? FileError(m_path, errno) : FileError(m_path, kNothingWritten);
        Advance(static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
}

void File::WriteBlocks(const std::string_view* blocks, std::size_t count)
{
    m_lockedKnown = false;
    if (m_fd < 0)
        throw FileError(m_path, kNotOpen);
    DropReadBuffer();
    std::vector<iovec> pieces;
    std::size_t next = 0, at = 0; // the first byte not written: blocks[next][at]
    for (;;) {
        while (next < count && at == blocks[next].size()) {
            ++next;
            at = 0;
        }
        if (next == count)
            return;
        pieces.clear();
        for (std::size_t i = next; i < count && pieces.size() < IOV_MAX; ++i) {
            const std::size_t from = i == next ? at : 0;
            if (blocks[i].size() > from)
                pieces.push_back({const_cast<char*>(blocks[i].data() + from), blocks[i].size() - from});
        }
        const int pieceCount = static_cast<int>(pieces.size());
        const ssize_t n = m_mode == Mode::Append ? io::WriteV(m_fd, pieces.data(), pieceCount)
                                                 : io::PWriteV(m_fd, pieces.data(), pieceCount, m_pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw n < 0 ? FileError(m_path, errno) : FileError(m_path, kNothingWritten);
        Advance(static_cast<std::size_t>(n));
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t step = std::min(left, blocks[next].size() - at);
            at += step;
            left -= step;
            if (at == blocks[next].size()) {
                ++next;
                at = 0;
            }
        }
    }
}

void File::Seek(std::int64_t position)
{
    if (position < 0)
        throw FileError(m_path, "переход до начала файла");
    if (m_bufPos < m_bufEnd || m_bufEnd > 0) {
        std::int64_t start = m_bufFileOffset;
        std::int64_t end = m_bufFileOffset + static_cast<std::int64_t>(m_bufEnd);
        if (position >= start && position <= end)
            m_bufPos = static_cast<std::size_t>(position - start);
        else
            DropReadBuffer();
    }
    m_pos = position;
}

void File::SeekToEnd()
{
    Seek(Length());
}

std::int64_t File::Length() const
{
    struct stat st {};
    if (m_fd < 0 || io::Fstat(m_fd, &st) != 0)
        throw m_fd < 0 ? FileError(m_path, kNotOpen) : FileError(m_path, errno);
    return st.st_size;
}

void File::SetLength(std::int64_t length)
{
    m_lockedKnown = false;
    if (m_fd < 0)
        throw FileError(m_path, kNotOpen);
    DropReadBuffer();
    m_lineEndAt = -1;
    while (io::Truncate(m_fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            throw FileError(m_path, errno);
    }
}

void File::Flush()
{
    if (m_fd < 0)
        return;
    // A failed sync means the bytes may never reach the disc: report it, so
    // that an atomic replace does not put a damaged file in place. Files that
    // cannot be synced at all (pipes, some devices) are not an error.
    if (io::SyncData(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        throw FileError(m_path, errno);
}

namespace {

void IdentityOfStat(const struct stat& st, FileIdentity& identity)
{
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.length = static_cast<std::int64_t>(st.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
}

} // namespace

namespace {

// Whether the file opened (as a look at its descriptor found it) is the one
// at the path; errno 0 when the path was looked at.
bool OpenedIsAtPath(const FileIdentity& opened, const std::string& path, bool followLinks)
{
    struct stat named {};
    const int looked = followLinks ? io::Stat(path.c_str(), &named) : io::Lstat(path.c_str(), &named);
    if (looked != 0)
        return false;
    // Both looked at: what is at the path, whatever errno another call left.
    errno = 0;
    return opened.device == static_cast<std::uint64_t>(named.st_dev) &&
           opened.inode == static_cast<std::uint64_t>(named.st_ino);
}

} // namespace

bool DescriptorIsAtPath(int fd, const std::string& path, bool followLinks, FileIdentity* seen)
{
    struct stat st {};
    if (io::Fstat(fd, &st) != 0)
        return false;
    FileIdentity opened;
    IdentityOfStat(st, opened);
    if (seen)
        *seen = opened;
    return OpenedIsAtPath(opened, path, followLinks);
}

bool IsAtItsPath(const File& file, FileIdentity* seen)
{
    return file.m_fd >= 0 && DescriptorIsAtPath(file.m_fd, file.m_path, true, seen);
}

bool IsAtItsPath(const File& file, const FileIdentity& opened)
{
    return file.m_fd >= 0 && OpenedIsAtPath(opened, file.m_path, true);
}

bool HasSecondName(const File& file)
{
    struct stat st {};
    return file.Descriptor() >= 0 && io::Fstat(file.Descriptor(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool OpenReaderOf(const std::string& path, const FileIdentity& file, File& reader)
{
    FileIdentity read;
    if (reader.TryOpen(path, File::Mode::Read) && IdentifyOpenFile(reader, read) && read.device == file.device &&
        read.inode == file.inode)
        return true;
    reader.Close();
    return false;
}

namespace {

// The AppendLocks this thread holds, and the files they hold.
thread_local int t_appendLocksHeld = 0;
thread_local std::vector<File*> t_heldFiles;

} // namespace

bool HoldsAppendLock()
{
    return t_appendLocksHeld > 0;
}

File* HeldAppendLockOn(const FileIdentity& file)
{
    for (File* held : t_heldFiles) {
        FileIdentity identity;
        if (IdentifyOpenFile(*held, identity) && identity.device == file.device && identity.inode == file.inode)
            return held;
    }
    return nullptr;
}

AppendLock::AppendLock(File& file) : m_file(file)
{
    if (file.m_appendLocked)
        return;
    const bool reopens = file.m_mode != File::Mode::Create && file.m_mode != File::Mode::CreateReadWrite;
    for (;;) {
        if (file.m_fd < 0)
            throw FileError(file.m_path, kNotOpen);
        // A file system that keeps no locks still takes the whole appends
        // of one instance.
        while (io::Flock(file.m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!reopens)
            break;
        if (DescriptorIsAtPath(file.m_fd, file.m_path, true, &file.m_locked)) {
            file.m_lockedKnown = true;
            break;
        }
        // Replaced or removed while this one waited: what is added belongs in
        // the file at the path now, not in the one that left it.
        file.Open(std::string(file.m_path), file.m_mode);
    }
    file.m_appendLocked = true;
    m_taken = true;
    ++t_appendLocksHeld;
    t_heldFiles.push_back(&file);
}

ExclusiveUse::Take ExclusiveUse::TryTake(const std::string& path)
{
    if (m_fd >= 0 && path == m_path)
        return Take::Taken;
    Release();
    for (;;) {
        int fd = io::Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        // Another user's lock file (a data folder that a group shares) is
        // locked through a reading descriptor: it is never written.
        if (fd < 0 && errno == EACCES)
            fd = io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return Take::NoLock;
        int locked = 0;
        while ((locked = io::Flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Take::HeldElsewhere : Take::NoLock;
        }
        // A file removed or replaced since it was opened stands for nothing:
        // a holder that comes next takes the one at the path.
        if (DescriptorIsAtPath(fd, path)) {
            m_fd = fd;
            m_path = path;
            return Take::Taken;
        }
        ::close(fd);
    }
}

void ExclusiveUse::Release()
{
    if (m_fd < 0)
        return;
    ::close(std::exchange(m_fd, -1));
    m_path.clear();
}

AppendLock::~AppendLock()
{
    if (!m_taken)
        return;
    --t_appendLocksHeld;
    t_heldFiles.erase(std::remove(t_heldFiles.begin(), t_heldFiles.end(), &m_file), t_heldFiles.end());
    m_file.m_appendLocked = false;
    m_file.m_lockedKnown = false;
    if (m_file.m_fd >= 0)
        io::Flock(m_file.m_fd, LOCK_UN);
}

std::uint64_t AppendChecksumOn(std::uint64_t hash, std::string_view more)
{
    for (const char c : more) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint64_t AppendChecksum(std::string_view first, std::string_view second)
{
    return AppendChecksumOn(AppendChecksumOn(14695981039346656037ull, first), second);
}

std::string_view LineStartAfter(char last)
{
    if (last == '\n')
        return {};
    return last == '\r' ? std::string_view("\n") : std::string_view("\r\n");
}

namespace {

// What must come before an append to the file, length bytes long, so that
// the append starts a line of its own. The caller holds the AppendLock.
std::string_view LineStartBefore(const File& file, int fd, bool readsBack, std::int64_t length,
                                 std::int64_t lineEndAt)
{
    if (length == 0 || length == lineEndAt)
        return {};
    char last = 0;
    bool read = false;
    if (readsBack) {
        read = io::PRead(fd, &last, 1, static_cast<off_t>(length - 1)) == 1;
    } else {
        // A descriptor open only for appending cannot read the tail: the same
        // file is read through its path.
        File source;
        FileIdentity opened;
        read = IdentifyOpenFile(file, opened) && OpenReaderOf(file.Path(), opened, source) &&
               source.ReadAt(length - 1, &last, 1) == 1;
    }
    // Unread, the tail is taken for a line's end: nothing is added that
    // the file may not need.
    if (!read)
        return {};
    // A file that holds only a byte-order mark has no line yet to end.
    if (length == static_cast<std::int64_t>(kByteOrderMark.size()) && last == kByteOrderMark.back()) {
        char head[3] = {};
        File source;
        FileIdentity opened;
        const bool whole = readsBack ? io::PRead(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)
                                     : IdentifyOpenFile(file, opened) && OpenReaderOf(file.Path(), opened, source) &&
                                           source.ReadAt(0, head, sizeof head) == sizeof head;
        if (whole && std::string_view(head, sizeof head) == kByteOrderMark)
            return {};
    }
    return LineStartAfter(last);
}

} // namespace

// Writes the blocks of an append planned at place, under its lock; returns
// where they landed. The first write of a file open to append lands where
// the file ends then, which another program (an editor saving in place
// since the lock was taken) may have moved: the place says so. A later
// write that does not land right after the one before leaves the append
// in pieces: it fails. A failed write cuts back what the append wrote
// while the file still ends with it, and rethrows.
class AppendBlockWriter {
public:
    AppendBlockWriter(File& file, AppendPlace& place) : m_file(file), m_place(place), m_at(place.from)
    {
        file.m_endHeld = true;
    }
    ~AppendBlockWriter() { m_file.m_endHeld = false; }

    void Write(const std::string_view* blocks, std::size_t count)
    {
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i)
            total += blocks[i].size();
        if (total == 0)
            return;
        m_file.m_pos = m_at;
        try {
            m_file.WriteBlocks(blocks, count);
        } catch (const FileError&) {
            CutBack(m_file.m_pos - m_at);
            throw;
        }
        const std::int64_t end = EndOfLastWrite(m_file, m_file.m_fd);
        const std::int64_t landed = end < 0 ? m_at : end - static_cast<std::int64_t>(total);
        if (!m_written) {
            m_place.from = landed;
            m_at = landed;
        } else if (landed != m_at) {
            CutBack(static_cast<std::int64_t>(total));
            throw FileError(m_file.m_path, "другая программа изменила файл, пока в него дописывались записи");
        }
        m_written = true;
        m_at += static_cast<std::int64_t>(total);
        m_file.m_pos = m_at;
    }
    // The end of what the append wrote.
    std::int64_t End() const { return m_at; }

    // Where the next append to the file (locked) goes and the line start it
    // needs: the place with its file and from set.
    static AppendPlace PlannedPlace(File& file, bool hasBytes, std::string_view& start)
    {
        AppendPlace place;
        if (!file.m_lockedKnown && !IdentifyOpenFile(file, place.file))
            throw FileError(file.m_path, errno);
        if (file.m_lockedKnown)
            place.file = file.m_locked;
        start = {};
        if (file.m_mode == File::Mode::Append) {
            file.Seek(place.file.length);
            if (hasBytes)
                start = LineStartBefore(file, file.m_fd, file.m_readsBack, place.file.length, file.m_lineEndAt);
        }
        place.from = file.Position();
        return place;
    }

    // Where the bytes of the last write ended: a descriptor open to append
    // is left by the system where the file ended then, wherever another
    // program had put that end; any other, at its position. -1 when it
    // cannot tell.
    static std::int64_t EndOfLastWrite(const File& file, int fd)
    {
        if (file.m_mode != File::Mode::Append)
            return file.m_pos;
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        return end < 0 ? -1 : static_cast<std::int64_t>(end);
    }

private:
    // Cuts back what the append wrote, wroteNow bytes of them by the last
    // call, while the file still ends with them: never another's bytes.
    void CutBack(std::int64_t wroteNow)
    {
        try {
            const std::int64_t end = EndOfLastWrite(m_file, m_file.m_fd);
            if (end < 0 || m_file.Length() != end)
                return;
            const std::int64_t landed = end - wroteNow;
            const std::int64_t from = !m_written ? landed : landed == m_at ? m_place.from : landed;
            m_file.SetLength(from);
            m_file.Seek(from);
        } catch (const FileError&) {
            // The write's own error is the one to report.
        }
    }

    File& m_file;
    AppendPlace& m_place;
    std::int64_t m_at = 0;
    bool m_written = false;
};

AppendPlace AppendWholeAt(File& file, const std::string& bytes,
                          const std::function<void(const AppendPlace&)>& beforeWrite)
{
    AppendLock lock(file);
    std::string_view start;
    AppendPlace place = AppendBlockWriter::PlannedPlace(file, !bytes.empty(), start);
    place.to = place.from + static_cast<std::int64_t>(start.size() + bytes.size());
    place.checksum = AppendChecksum(start, bytes);
    if (beforeWrite)
        beforeWrite(place);
    {
        AppendBlockWriter writer(file, place);
        const std::string_view blocks[2] = {start, bytes};
        writer.Write(blocks, 2);
        place.to = writer.End();
    }
    file.m_lineEndAt = place.to > place.from && (bytes.empty() ? start.back() : bytes.back()) == '\n' ? place.to : -1;
    return place;
}

AppendPlace AppendStreamAt(File& file, std::int64_t length, const AppendFill& fill, std::size_t blockSize,
                           const std::function<void(const AppendPlace&)>& beforeWrite,
                           const std::function<void(std::string_view block)>& beforeBlock)
{
    AppendLock lock(file);
    std::string_view start;
    AppendPlace place = AppendBlockWriter::PlannedPlace(file, length > 0, start);
    place.to = place.from + static_cast<std::int64_t>(start.size()) + length;
    place.checksum = 0;
    if (beforeWrite)
        beforeWrite(place);
    blockSize = std::max<std::size_t>(blockSize, 64);
    std::string block;
    block.reserve(blockSize);
    block.assign(start);
    std::uint64_t checksum = AppendChecksum({});
    std::int64_t left = length;
    char last = start.empty() ? '\0' : start.back();
    AppendBlockWriter writer(file, place);
    for (;;) {
        while (block.size() < blockSize && left > 0) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(blockSize - block.size()), left));
            const std::size_t at = block.size();
            block.resize(at + want);
            const std::size_t got = fill(block.data() + at, want);
            block.resize(at + got);
            if (got == 0)
                break;
            left -= static_cast<std::int64_t>(got);
        }
        if (block.empty())
            break;
        if (beforeBlock)
            beforeBlock(block);
        const std::string_view piece(block);
        writer.Write(&piece, 1);
        checksum = AppendChecksumOn(checksum, block);
        last = block.back();
        block.clear();
        if (left == 0)
            break;
    }
    if (left != 0)
        throw FileError(file.m_path, "дописываемые данные изменились, пока их читали");
    place.to = writer.End();
    place.checksum = checksum;
    file.m_lineEndAt = place.to > place.from && last == '\n' ? place.to : -1;
    return place;
}

void AppendWhole(File& file, const std::string& bytes)
{
    AppendWholeAt(file, bytes, nullptr);
}

void AppendWhole(const std::string& path, const std::string& bytes)
{
    File file(path, File::Mode::Append);
    AppendWhole(file, bytes);
    file.Close();
}

std::FILE* OpenReadStream(const std::string& path)
{
    File file;
    if (!file.TryOpen(path, File::Mode::Read))
        return nullptr;
    std::FILE* stream = ::fdopen(file.m_fd, "rb");
    if (stream)
        file.m_fd = -1; // the stream closes it
    return stream;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return io::Stat(path.c_str(), &st) == 0;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (io::Stat(path.c_str(), &st) != 0)
        return false;
    IdentityOfStat(st, identity);
    return true;
}

bool IdentifyOpenFile(const File& file, FileIdentity& identity)
{
    struct stat st {};
    if (file.m_fd < 0 || io::Fstat(file.m_fd, &st) != 0)
        return false;
    IdentityOfStat(st, identity);
    return true;
}

bool RemoveFile(const std::string& path)
{
    return io::Unlink(path.c_str()) == 0;
}

void RemoveFileIfPresent(const std::string& path)
{
    if (io::Unlink(path.c_str()) == 0)
        return;
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
        throw FileError(path, error);
}

void RenameFile(const std::string& from, const std::string& to)
{
    if (io::Rename(from.c_str(), to.c_str()) != 0)
        throw FileError(from, errno);
}

bool RenameOverIf(const std::string& from, const std::string& to,
                  const std::function<bool(const FileIdentity&)>& accepted)
{
    FileIdentity there;
    if (io::RenameExchange(from.c_str(), to.c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw FileError(to, errno);
        if (!IdentifyFile(to, there) || !accepted(there))
            return false;
        if (io::Rename(from.c_str(), to.c_str()) != 0)
            throw FileError(to, errno);
        return true;
    }
    // The file that stood at to stands at from now, still named, so that it
    // can go back.
    if (IdentifyFile(from, there) && accepted(there)) {
        io::Unlink(from.c_str());
        return true;
    }
    if (io::RenameExchange(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        throw FileError(to, SystemErrorText(error) + "; файл, что был на его месте, оставлен как " + from, error);
    }
    return false;
}

} // namespace platform
