#pragma once
// Replacing a user's file without ever leaving it damaged: the new content is
// written to a temporary file in the same folder, flushed, and renamed over the
// target. Until Commit() the old file stays as it was; a writer that is
// destroyed without Commit() (an exception, an early return) drops its
// temporary and leaves the target untouched. A target that is a symbolic link
// (or a chain of them, a relative one read from the link's own folder) is
// replaced where the link points, and created there when it is not there yet;
// the link stays. When the folder it points into cannot be reached, the
// writer throws a FileError of the link that names where it points, and
// leaves the link as it was.
//
// Where the file system allows it the temporary has no name until Commit(),
// so a program killed midway leaves nothing behind; elsewhere it is named
// "<target>.tmpXXXXXX", and such leftovers of earlier, killed saves of the
// same target are removed when the next save starts. Errors name the target,
// never the temporary.
#include "platform/File.h"
#include "platform/FileError.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

class AtomicFileWriter {
public:
    // Creates the temporary beside target (where its links lead); throws
    // FileError when it cannot (a failed save, see Kept).
    explicit AtomicFileWriter(const std::string& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The temporary file, open for reading and writing at position 0. Its
    // errors name the target.
    File& Stream() { return m_file; }
    // Write, Fill and Commit throw a failure of the temporary as a failed
    // save of the target (see Kept).
    void Write(const void* data, std::size_t count);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    // Lets writer fill the temporary (an exception from it propagates).
    void Fill(const std::function<void(File&)>& writer);

    // Flushes, closes and renames the temporary over the target (keeping the
    // target's permission bits when it existed); throws FileError on failure,
    // in which case the target is unchanged.
    void Commit();
    // Commit() only while the file it replaces is one that accepted takes
    // (RenameOverIf): false, the target untouched and the temporary dropped
    // at the writer's end, when it is not.
    bool CommitIf(const std::function<bool(const FileIdentity&)>& accepted);
    // After a CommitIf that exchanged the files: the temporary's name when
    // it still holds the file that stood at the target (its removal
    // failed), for the caller to remove later; empty otherwise.
    const std::string& LeftBehind() const { return m_leftBehind; }

    // The file that Commit() replaces (symbolic links followed).
    const std::string& Target() const { return m_target; }

    // A failure of the temporary told as a failed save of the target
    // (FileError::SaveFailure), whose cause says that the earlier file was
    // kept when there was one. Other files' errors are returned as they
    // are.
    FileError Kept(const FileError& error) const;

private:
    void NameUnnamedTemporary();
    // Flushes and names the temporary, then lets rename put it over the
    // target; false when rename did not.
    bool CommitBy(const std::function<bool()>& rename);

    std::string m_target;
    std::string m_tempPath; // empty while the temporary has no name
    std::string m_leftBehind;
    File m_file;
    bool m_targetExisted = false;
    bool m_committed = false;
};

// The file that replacing path replaces: a linked file is written where the
// link points, also when it is not there yet (a drive not yet mounted), so
// that the link stays a link; its folder resolved. path when it is no link.
// A link whose target's folder cannot be reached is refused (FileError),
// naming the link: a plain file in the link's place would leave the file it
// points to unused once that folder is back.
std::string FollowLinks(const std::string& path);
// Removes the temporaries "<target>.tmpXXXXXX" that saves killed midway left;
// the one of a save still running (in this or another process) stays.
void RemoveStaleTemporaries(const std::string& target);
// The files that stand under the names of the temporaries "<target>.tmpXXXXXX":
// a save's new file whose rename has not been made (or failed), or the file
// a save replaced, before they go.
std::vector<FileIdentity> TemporariesOf(const std::string& target);
// Whether path names a temporary "<target>.tmpXXXXXX" of some target, as a
// save names it (the file a save replaced, left when its removal failed).
bool IsTemporaryPath(const std::string& path);

// Writes bytes as the whole new content of path through AtomicFileWriter.
void ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Lets writer fill the temporary, then commits; an exception from writer leaves
// the target unchanged and propagates.
void ReplaceFileAtomically(const std::string& path, const std::function<void(File&)>& writer);

// Makes a rename, creation or removal in path's folder durable before what
// follows it (the replace above does so for its own rename); failures only
// weaken durability.
void SyncFolderOf(const std::string& path);

} // namespace platform
