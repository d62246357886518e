#include "platform/AtomicFile.h"

#include "platform/FileError.h"
#include "platform/SystemErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file a symbolic link finally names, so that replacing a linked file
// writes through the link instead of replacing the link itself.
std::string FollowLinks(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path; // a dangling link: replaced like a missing file
    std::string out = real;
    std::free(real);
    return out;
}

// Makes the rename itself durable; failures only weaken durability.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0              ? std::string("/")
                                                         : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& target) : m_target(FollowLinks(target))
{
    // mkstemp gives a unique name in the target's folder, so the final rename
    // stays on one file system and is atomic.
    std::string pattern = m_target + ".tmpXXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError(m_target, SystemErrorText(errno));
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
    SyncFolderOf(m_target);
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
