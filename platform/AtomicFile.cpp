#include "platform/AtomicFile.h"

#include "platform/FileError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

AtomicFileWriter::AtomicFileWriter(const std::string& target) : m_target(target)
{
    // mkstemp gives a unique name in the target's folder, so the final rename
    // stays on one file system and is atomic.
    std::string pattern = target + ".tmpXXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError(target, std::strerror(errno));
    ::close(fd);
    m_tempPath = pattern;
    m_file.Open(m_tempPath, File::Mode::CreateReadWrite);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_committed) {
        try {
            m_file.Close();
        } catch (...) {
        }
        ::unlink(m_tempPath.c_str());
    }
}

void AtomicFileWriter::Commit()
{
    if (m_committed)
        return;
    m_file.Flush();
    m_file.Close();
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0)
        ::chmod(m_tempPath.c_str(), st.st_mode & 07777);
    else
        ::chmod(m_tempPath.c_str(), 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
    RenameFile(m_tempPath, m_target);
    m_committed = true;
}

void ReplaceFileAtomically(const std::string& path, const std::string& bytes)
{
    AtomicFileWriter writer(path);
    writer.Write(bytes);
    writer.Commit();
}

void ReplaceFileAtomically(const std::string& path, const std::function<void(File&)>& writer)
{
    AtomicFileWriter w(path);
    writer(w.Stream());
    w.Commit();
}

} // namespace platform
