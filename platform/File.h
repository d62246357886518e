#pragma once
// A binary file with the framework's open modes and 64-bit positions. Opening
// failures throw FileError (path and cause); short reads at the end of the file
// are not errors and return the count read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What tells one state of a file from another: the file itself (device and
// inode), its length and its last modification to the nanosecond. Two looks
// that give the same identity saw the same contents, unless something wrote
// the file and set its time back.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t length = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
struct AppendPlace;

class File {
public:
    enum class Mode {
        Read,       // existing file, read only
        Create,     // create or truncate, write only
        Write,      // existing file, write only, no truncation, position 0
        Append,     // create when missing, no truncation, position at the end;
                    // each write lands at the end as it is then (others may
                    // append meanwhile)
        ReadWrite,  // existing file, read and write, position 0
        CreateReadWrite, // create or truncate, read and write
    };

    File() = default;
    File(const std::string& path, Mode mode) { Open(path, mode); }
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens the file; throws FileError when it cannot be opened.
    void Open(const std::string& path, Mode mode);
    // Opens the file; returns false (and stays closed) instead of throwing.
    // Anything but a regular file is refused at once: a folder with EISDIR,
    // a FIFO, socket or device with ENXIO. A regular file that another
    // program holds under a lease opens once the holder lets it go.
    bool TryOpen(const std::string& path, Mode mode);
    // Closes the file; throws FileError when a buffered write fails.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Whether an AppendLock holds the file.
    bool AppendLocked() const { return m_appendLocked; }
    // The system's descriptor of the open file; -1 when closed.
    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    // Reads up to count bytes; returns the number read (0 at the end).
    std::size_t Read(void* buffer, std::size_t count);
    // Reads up to count bytes at position straight into buffer, past the read
    // buffer and without moving the file's position: for readers that take
    // whole blocks at known offsets. Returns the number read, short only at
    // the end of the file.
    std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count);
    // Reads one byte into byte; false at the end of the file.
    bool ReadByte(unsigned char& byte);
    // Writes all count bytes or throws FileError.
    void Write(const void* buffer, std::size_t count);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    // Writes the blocks one after the other, all of them or throws FileError:
    // many blocks in few calls to the system and without copying them.
    void WriteBlocks(const std::string_view* blocks, std::size_t count);

    // Positions are in bytes from the start of the file.
    std::int64_t Position() const { return m_pos; }
    void Seek(std::int64_t position);
    void SeekToEnd();
    std::int64_t Length() const;
    // Cuts the file to length bytes (or extends it with zeros); throws
    // FileError when the system refuses.
    void SetLength(std::int64_t length);
    // Asks the system to put the written bytes on the disc; throws FileError
    // when it reports that it could not.
    void Flush();

private:
    // They work on the system's descriptor of the open file.
    friend class MappedFile;
    friend class AtomicFileWriter;
    friend bool IdentifyOpenFile(const File& file, FileIdentity& identity);
    friend bool IsAtItsPath(const File& file, FileIdentity* seen);
    friend bool IsAtItsPath(const File& file, const FileIdentity& opened);
    friend class AppendLock;
    friend class AppendBlockWriter;
    friend AppendPlace AppendWholeAt(File& file, const std::string& bytes,
                                     const std::function<void(const AppendPlace&)>& beforeWrite);
    friend AppendPlace AppendStreamAt(File& file, std::int64_t length,
                                      const std::function<std::size_t(char*, std::size_t)>& fill,
                                      std::size_t blockSize,
                                      const std::function<void(const AppendPlace&)>& beforeWrite,
                                      const std::function<void(std::string_view block)>& beforeBlock);
    friend std::FILE* OpenReadStream(const std::string& path);

    void FillBuffer();
    void DropReadBuffer();
    // Moves the position past n bytes just written.
    void Advance(std::size_t n);
    // Takes over fd, open for reading and writing at position 0; errors name
    // path.
    void Adopt(int fd, const std::string& path);

    int m_fd = -1;
    std::string m_path;
    Mode m_mode = Mode::Read;
    bool m_appendLocked = false;   // an AppendLock holds the file
    bool m_readsBack = false;      // open to append and to read
    // A length at which this descriptor's last append left the file ending
    // with a line end; -1 when none is known.
    std::int64_t m_lineEndAt = -1;
    bool m_endHeld = false;        // an append under the lock knows its end
    // The file as its AppendLock found it when it was taken, until this
    // descriptor writes, cuts or closes it: the append that follows needs
    // not ask again.
    bool m_lockedKnown = false;
    FileIdentity m_locked;
    std::int64_t m_pos = 0;        // logical position
    // Read buffer: bytes [m_bufPos, m_bufEnd) of m_buf stand at file offset
    // m_bufFileOffset + m_bufPos. Byte-at-a-time readers rely on it.
    static constexpr std::size_t kBufferSize = 65536;
    unsigned char* m_buf = nullptr;
    std::size_t m_bufPos = 0;
    std::size_t m_bufEnd = 0;
    std::int64_t m_bufFileOffset = 0;
};

// The lock that the appenders of a file take, in this process and in others
// (an exclusive flock of the file): while it is held nobody else appends to
// the file or cuts it back, and the holder may replace the file or remove it.
// It is taken on the file that is at file's path by then: when that is
// another file or none (replaced or removed while this one waited), file is
// opened there again in its mode first (Mode::Append creates it; a mode that
// truncates is not opened again, the lock stays on the file open). Waits for
// the lock (on a file system without locks, goes on without); throws
// FileError when the file cannot be opened again.
// Taking it again on a file that holds it does nothing. The file stays open
// until the lock is let go. It is the lock alone: a writer of results files
// takes ResultsLock (platform/steps/ResultsStep.h), which first takes back
// what steps cut short left.
class AppendLock {
public:
    explicit AppendLock(File& file);
    ~AppendLock();
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    File& m_file;
    bool m_taken = false;
};

// One holder at a time, in this process and in others, of a work that the
// file at path stands for (the folder batch on a data folder): an exclusive
// lock of that file, which is created when missing and never written. It
// is let go by Release, the destructor or the end of the holder's process,
// a kill too.
class ExclusiveUse {
public:
    enum class Take { Taken, HeldElsewhere, NoLock };
    ExclusiveUse() = default;
    ~ExclusiveUse() { Release(); }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

    // Takes it without waiting: Taken, also when this one already holds it
    // on path (one held on another path is let go first); HeldElsewhere
    // while another holder has it; NoLock when the file cannot be opened or
    // created, or its file system keeps no locks.
    Take TryTake(const std::string& path);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_path;
};

// Appends bytes at the file's end (open with Mode::Append; otherwise at its
// position), all of them or none, under the file's AppendLock: when a
// write fails, the file is cut back to its length before, so that no torn
// record stays for the next append to follow, and only while it still ends
// where the write left it, so that nothing another writer added is cut;
// then the FileError of the write is rethrown. The files appended to are
// files of lines: bytes appended to a file open with Mode::Append that does
// not end with a line end (a line typed without one, a record another
// program tore) start on a line of their own ("\r\n" first, or "\n" after
// a lone "\r"); what the file holds is never cut.
void AppendWhole(File& file, const std::string& bytes);
// The same on the file at path, created when missing and closed after.
void AppendWhole(const std::string& path, const std::string& bytes);

// Opens path for reading as a C stream, for the libraries that read through
// one; refused as File::TryOpen refuses. Null (errno set) when it cannot be
// opened.
std::FILE* OpenReadStream(const std::string& path);

// Whether the file open as fd is the one at path now: the same device and
// inode (symbolic links followed unless followLinks is false). seen, when
// given, receives the open file's identity. False with errno 0 when another
// file stands at the path; with the look's errno when the open file or the
// path could not be looked at (ENOENT: nothing there).
bool DescriptorIsAtPath(int fd, const std::string& path, bool followLinks = true, FileIdentity* seen = nullptr);
// Whether the open file is the one at its own path now.
bool IsAtItsPath(const File& file, FileIdentity* seen = nullptr);
// The same where the caller looked at the file's descriptor already while it
// held it as it holds it now (its identity opened): the path alone is looked
// at.
bool IsAtItsPath(const File& file, const FileIdentity& opened);
// Whether the open file has a second name beside its path: a log set aside
// by a step that was cut before the file of other steps' bytes replaced it
// at the path, whose finish (FinishStanding) comes first.
bool HasSecondName(const File& file);
// Opens path for reading through a descriptor of its own, only while the
// file there is the one that `file` names (device and inode): a reader
// beside a descriptor that may only append, or that another lock holds.
// False, reader closed, otherwise.
bool OpenReaderOf(const std::string& path, const FileIdentity& file, File& reader);

// Whether a regular file or folder exists at path.
bool FileExists(const std::string& path);

// The identity of the file at path; false when there is none.
bool IdentifyFile(const std::string& path, FileIdentity& identity);
// The identity of an open file; false when the system cannot tell it.
bool IdentifyOpenFile(const File& file, FileIdentity& identity);
// Removes a file; false when it did not exist or could not be removed.
bool RemoveFile(const std::string& path);
// Removes the file at path when there is one: none there (nor the folder
// it would be in) is no failure. Throws FileError when what is there cannot
// be removed, so that a caller never takes it for gone.
void RemoveFileIfPresent(const std::string& path);
// Renames a file, replacing the target; throws FileError on failure.
void RenameFile(const std::string& from, const std::string& to);
// Renames from over to only while the file at to is one that accepted takes
// (given its identity), so that a file another program put there or changed
// meanwhile is never replaced: the two are exchanged at once where the file
// system can, and exchanged back when the one that was at to is not taken;
// elsewhere it is looked at just before the rename. False, from left as it
// is, when it is not taken (or none is at to); throws FileError naming to
// when a rename fails.
bool RenameOverIf(const std::string& from, const std::string& to,
                  const std::function<bool(const FileIdentity&)>& accepted);

// Where an append went: the file, the bytes [from, to) it added (the line
// end that started it on a line of its own included) and their checksum.
struct AppendPlace {
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
};

// The checksum of an append's bytes (64-bit FNV-1a over first, then second).
std::uint64_t AppendChecksum(std::string_view first, std::string_view second = {});
// The checksum so far, hash, carried on over more bytes.
std::uint64_t AppendChecksumOn(std::uint64_t hash, std::string_view more);

// What must come before a line appended after a file whose last byte is
// last, so that it starts a line of its own: nothing after a line end, "\n"
// after a lone "\r", else "\r\n".
std::string_view LineStartAfter(char last);

// The UTF-8 byte-order mark some editors put at a text file's start (and
// others take from it): it marks the file, and is no line's.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// AppendWhole, telling beforeWrite (when set) where the bytes will go once
// the place is known and before any of them is written, under the lock; an
// exception from it writes nothing. Returns where they went: another
// program that writes without the lock (an editor saving in place) may
// have moved the file's end since the place was told, and the bytes are
// then whole where it ended.
AppendPlace AppendWholeAt(File& file, const std::string& bytes,
                          const std::function<void(const AppendPlace&)>& beforeWrite);

// Fills buffer with up to size of the next bytes to append; 0 at the end.
using AppendFill = std::function<std::size_t(char* buffer, std::size_t size)>;
// AppendWholeAt for length bytes that fill gives, held in memory one block
// of blockSize bytes at a time: beforeWrite is told the place (its
// checksum 0, the bytes not read yet) and beforeBlock each block (the line
// start first in the first) before it is written. The place returned has
// the checksum of all the bytes. Throws FileError when fill gives other
// than length bytes (what was written is cut back), or when a block does
// not land right after the one before (another program wrote between).
AppendPlace AppendStreamAt(File& file, std::int64_t length, const AppendFill& fill, std::size_t blockSize,
                           const std::function<void(const AppendPlace&)>& beforeWrite,
                           const std::function<void(std::string_view block)>& beforeBlock);

// Whether this thread holds an AppendLock.
bool HoldsAppendLock();
// The file open with an AppendLock of this thread on the file that file
// names (device and inode); null when there is none. Another descriptor of
// the same file would wait for that lock for ever.
File* HeldAppendLockOn(const FileIdentity& file);

} // namespace platform
