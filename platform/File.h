#pragma once
// A binary file with the framework's open modes and 64-bit positions. Opening
// failures throw FileError (path and cause); short reads at the end of the file
// are not errors and return the count read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileIdentity;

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
    friend class AppendLock;
    friend void AppendWhole(File& file, const std::string& bytes);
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
// until the lock is let go.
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

// Cuts a file of lines that ends inside a line (an append killed midway)
// back to just after its last line end ("\n"), under the file's AppendLock
// (taken here when it is not held), so that the next line does not glue
// onto the torn one. A file that is empty, ends with a line end or holds
// none is left as it is; so is one whose path cannot be opened for reading
// or leads to another file. Returns the file's length after; throws
// FileError when the file cannot be read or cut.
std::int64_t CutTornLine(File& file);

// Appends bytes at the file's end (open with Mode::Append; otherwise at its
// position), all of them or none, under the file's AppendLock: when a
// write fails, the file is cut back to its length before, so that no torn
// record stays for the next append to follow, and only while it still ends
// where the write left it, so that nothing another writer added is cut;
// then the FileError of the write is rethrown. The files appended to are
// files of lines: before bytes (when there are any) are appended to a file
// open with Mode::Append, a torn last line of it is cut (CutTornLine).
void AppendWhole(File& file, const std::string& bytes);
// The same on the file at path, created when missing and closed after.
void AppendWhole(const std::string& path, const std::string& bytes);

// Opens path for reading as a C stream, for the libraries that read through
// one; refused as File::TryOpen refuses. Null (errno set) when it cannot be
// opened.
std::FILE* OpenReadStream(const std::string& path);

// Whether a regular file or folder exists at path.
bool FileExists(const std::string& path);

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

// ---- Taking appends back ---------------------------------------------------

// Appends bytes as AppendWhole does, and tells the thread's AppendJournal,
// when one is open, where they went.
void AppendWholeNoted(File& file, const std::string& bytes);

// Cuts the file at path back to from bytes, under its AppendLock, only while
// it is the file appendedTo names (its device and inode; the length is not
// looked at) and ends at to, where the append to take back left it: bytes
// that another writer added since, and a file put in its place, stay as they
// are. False when it did not cut, also when the file cannot be opened or cut.
bool TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to);

// The appends made through AppendWholeNoted on this thread while the journal
// is open, so that a work that does not finish takes back what it wrote and
// its rerun writes each record once. Journals nest: the one opened last on
// the thread notes, and the appends it holds when it closes go to the one
// before it.
class AppendJournal {
public:
    AppendJournal();
    ~AppendJournal();
    AppendJournal(const AppendJournal&) = delete;
    AppendJournal& operator=(const AppendJournal&) = delete;

    // Notes that bytes [from, to) of the file at path, which appendedTo
    // names, are an append of this thread's work. Nothing without a journal.
    static void Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to);
    // Notes that the file at path that was `before` has been replaced, under
    // its AppendLock, by `after`, which begins with the old file's bytes from
    // dropped on: the appends noted in the old file move to their places in
    // the new one, those in the dropped part go with it. Every open journal
    // of the thread is told.
    static void NoteReplaced(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                             std::int64_t dropped);

    // Takes back the noted appends, the latest first, each by TakeBackAppend.
    // One that cannot be taken back stays noted, and so do the earlier ones
    // in its file, since what follows them is not this work's. Returns the
    // paths of the files that keep appended bytes, each once.
    std::vector<std::string> TakeBack();

private:
    struct Append {
        std::string path;
        FileIdentity file;
        std::int64_t from = 0, to = 0;
    };
    std::vector<Append> m_appends;
    AppendJournal* m_outer = nullptr;
};

} // namespace platform
