#pragma once
// Replacing a user's file without ever leaving it damaged: the new content is
// written to a temporary file in the same folder, flushed, and renamed over the
// target. Until Commit() the old file stays as it was; a writer that is
// destroyed without Commit() (an exception, an early return) removes its
// temporary and leaves the target untouched. A target that is a symbolic link
// is replaced where the link points; the link stays.
#include "platform/File.h"

#include <functional>
#include <string>

namespace platform {

class AtomicFileWriter {
public:
    // Creates the temporary beside target; throws FileError when it cannot.
    explicit AtomicFileWriter(const std::string& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The temporary file, open for reading and writing at position 0.
    File& Stream() { return m_file; }
    void Write(const void* data, std::size_t count) { m_file.Write(data, count); }
    void Write(const std::string& bytes) { m_file.Write(bytes); }

    // Flushes, closes and renames the temporary over the target (keeping the
    // target's permission bits when it existed); throws FileError on failure,
    // in which case the target is unchanged.
    void Commit();

    // The file that Commit() replaces (symbolic links followed).
    const std::string& Target() const { return m_target; }
    const std::string& TemporaryPath() const { return m_tempPath; }

private:
    std::string m_target;
    std::string m_tempPath;
    File m_file;
    bool m_committed = false;
};

// Writes bytes as the whole new content of path through AtomicFileWriter.
void ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Lets writer fill the temporary, then commits; an exception from writer leaves
// the target unchanged and propagates.
void ReplaceFileAtomically(const std::string& path, const std::function<void(File&)>& writer);

} // namespace platform
