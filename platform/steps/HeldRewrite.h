#pragma once
// The one rewrite of a results file: a new file made of pieces of the file
// held at its path (and bytes after them) takes its place. The look's cut of
// a step's bytes from the middle of a file, the cut of the profile log and a
// set-aside's file of the other steps' bytes all go through it. Other
// programs write the same files without the program's lock (an editor that
// saves in place or by a rename): the new file takes the path only while
// the file held stands there as it was read, so that what they wrote is
// never replaced.
#include "platform/File.h"
#include "platform/steps/OtherSteps.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AtomicFileWriter;

namespace steps {

// What became of a new file that was to take the place of the file held:
// it stands at the path (the file held came out, and its name went); it did
// not go, since another program changed the file held or put a file of its
// own at the path; it did not go, since no file was seen at the path (the
// user removed it).
enum class Placed { AtPath, Changed, Missing };

// Whether the file held is no longer as it was read (its length or time):
// another program saved it in place meanwhile.
bool ChangedSince(const File& held, const FileIdentity& read);

// Whether a file time is kept coarsely (to the millisecond or worse: FAT,
// exFAT, ext3, ext4 with small inodes): a save within the same step keeps
// it, and a save that keeps the length too is seen only in the bytes.
bool CoarseTime(std::int64_t nanoseconds);

// Renames the file at name to path only where no file stands at path, never
// over one that appears meanwhile; false when one stands there. Throws
// FileError naming path when the rename fails otherwise.
bool PutWhereNoneIs(const std::string& name, const std::string& path);

// Puts the new file at the path of held (open, its AppendLock the caller's),
// in place of held, only while held stands there as read (read: its
// identity then; the same file, not changed since) and unchanged (when set)
// says that nothing else the caller read has changed: the names are
// exchanged at once where the file system can, and exchanged back when the
// file that came out is not held as read; elsewhere the file at the path
// is looked at just before the rename. The new file is the writer's (its commit), or the file
// named `name` beside the path; with takeWhenMissing, that file takes a path
// where no file stands, but never one that appears meanwhile. Throws
// FileError when a rename fails (the writer's as a failed save).
Placed PutInPlaceOfHeld(AtomicFileWriter& writer, const File& held, const FileIdentity& read,
                        const std::function<bool()>& unchanged = {});
Placed PutInPlaceOfHeld(const std::string& name, const File& held, const FileIdentity& read,
                        const std::function<bool()>& unchanged = {}, bool takeWhenMissing = false);

// A rewrite of the file held at its path (open, its AppendLock the
// caller's) as it was read: the pieces of it that the new file keeps are
// copied to the new file's end, a block at a time through a descriptor of
// their own, then any bytes after them; the records whose bytes it keeps
// are told where they go before the new file takes the path
// (PutInPlaceOfHeld). A file held that no longer holds what was read (an
// editor cut it in place, or put another file at the path before it could
// be read) makes the rewrite Changed: nothing is put in place. Where the
// time of the file held cannot prove it unchanged (CoarseTime), its bytes
// do: the rewrite reads them whole before it copies any, and the new file
// takes the path only while they are the same.
class HeldRewrite {
public:
    // Into a writer's temporary, or into a file of the caller's own beside
    // the path (open to write, at its start).
    HeldRewrite(File& held, const FileIdentity& read, AtomicFileWriter& into);
    HeldRewrite(File& held, const FileIdentity& read, File& into);
    HeldRewrite(const HeldRewrite&) = delete;
    HeldRewrite& operator=(const HeldRewrite&) = delete;

    // The checksum of the bytes of the file held (all read.length of them)
    // as the caller read them when it took read, where the time cannot
    // prove the file unchanged: the new file then takes the path only while
    // they are the same, a save since then seen however its time was kept.
    void ReadAs(std::uint64_t checksum);
    // Copies pieces [from, to) of the file held, in order, one after the
    // other at the new file's end (the `at` of each given is not looked
    // at). Throws FileError when the new file cannot be written.
    void Copy(const std::vector<KeptPiece>& pieces);
    // Writes bytes at the new file's end.
    void Write(std::string_view bytes);
    // The new file's length so far, and its last byte (0 when it is empty).
    std::int64_t Length() const { return m_length; }
    char LastByte() const { return m_last; }
    // The new file written whole: its identity taken, and the other steps'
    // records whose bytes it keeps (others) and this thread's told where
    // they go. Throws FileError. The account of where bytes land.
    const Rewrite& Tell(const std::vector<StepRange>& others);
    const Rewrite& Account() const { return m_rewrite; }
    // Whether the file held was found no longer as it was read.
    bool Changed() const { return m_changed; }
    // The new file takes the path (PutInPlaceOfHeld): the writer's, or the
    // file named `name` (the `into` given).
    Placed Place(const std::function<bool()>& unchanged = {});
    Placed Place(const std::string& name, const std::function<bool()>& unchanged = {}, bool takeWhenMissing = false);

private:
    // Where the time cannot prove it, the checksum of the bytes of the file
    // held as the rewrite first read them, or as the caller did (read), once
    // (m_asRead), through a descriptor of its own; whether they still are
    // those.
    void ReadWhole(const std::uint64_t* read = nullptr);
    bool ReadAsBefore();
    std::function<bool()> AsBefore(const std::function<bool()>& unchanged);

    File& m_held;
    File m_whole;
    bool m_asRead = false;
    std::uint64_t m_checksum = 0;
    AtomicFileWriter* m_writer = nullptr;
    File* m_into = nullptr;
    Rewrite m_rewrite;
    std::int64_t m_length = 0;
    char m_last = 0;
    // The file held no longer holds what was read.
    bool m_changed = false;
};

} // namespace steps
} // namespace platform
