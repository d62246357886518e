#include "platform/AtomicFile.h"
#include "platform/IoSeam.h"

#include "platform/FileError.h"
#include "platform/SystemErrors.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char kTemporaryMark[] = ".tmp";
constexpr std::size_t kSuffixLength = 6; // as mkstemp's XXXXXX
constexpr const char kSuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kMostLinks = 40; // as many as the system follows on open

// The path a chain of symbolic links ends at, each relative link read from
// its own folder, whether or not a file is there yet; path when it is no link.
std::string LastOfLinks(const std::string& path)
{
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (io::Lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        if (links == kMostLinks)
            throw FileError(path, ELOOP);
        std::string next(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), next.data(), next.size());
        if (length < 0)
            throw FileError(path, errno);
        if (static_cast<std::size_t>(length) == next.size())
            throw FileError(path, ENAMETOOLONG);
        next.resize(static_cast<std::size_t>(length));
        if (next.empty() || next[0] != '/') {
            const std::string folder = FolderOf(at);
            next = (folder == "/" ? std::string() : folder) + "/" + next;
        }
        at = std::move(next);
    }
}

} // namespace

std::string FollowLinks(const std::string& path)
{
    const std::string last = LastOfLinks(path);
    if (last == path)
        return path;
    const std::string folder = FolderOf(last);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) {
        const int error = errno;
        throw FileError(path, "ссылка ведёт на " + last + ", папка " + folder + ": " + SystemErrorText(error), error);
    }
    std::string out = real;
    std::free(real);
    return (out == "/" ? std::string() : out) + "/" + NameOf(last);
}

namespace {

bool IsTemporaryOf(const std::string& entry, const std::string& stem)
{
    if (entry.size() != stem.size() + kSuffixLength || entry.compare(0, stem.size(), stem) != 0)
        return false;
    for (std::size_t i = stem.size(); i < entry.size(); ++i) {
        if (!std::strchr(kSuffixAlphabet, entry[i]) || entry[i] == '\0')
            return false;
    }
    return true;
}

// Six characters of the temporary's name; a name taken already is simply
// drawn again.
std::string RandomSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 29;
        suffix += kSuffixAlphabet[x % (sizeof kSuffixAlphabet - 1)];
    }
    return suffix;
}

mode_t NewFileMode(const std::string& target)
{
    struct stat st {};
    if (io::Stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

// Removes the temporaries "<target>.tmpXXXXXX" that saves killed midway left.
// A writer holds a lock on its temporary while it works, so the one of a save
// still running in this or another process is left alone.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string stem = NameOf(target) + kTemporaryMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOf(name, stem))
            continue;
        const std::string path = folder + "/" + name;
        const int fd = io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (io::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && io::Flock(fd, LOCK_EX | LOCK_NB) == 0)
            io::Unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

std::vector<FileIdentity> TemporariesOf(const std::string& target)
{
    std::vector<FileIdentity> files;
    const std::string folder = FolderOf(target);
    const std::string stem = NameOf(target) + kTemporaryMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        FileIdentity file;
        if (IsTemporaryOf(entry->d_name, stem) && IdentifyFile(folder + "/" + entry->d_name, file))
            files.push_back(file);
    }
    ::closedir(dir);
    return files;
}

bool IsTemporaryPath(const std::string& path)
{
    const std::string name = NameOf(path);
    const std::size_t mark = sizeof kTemporaryMark - 1;
    if (name.size() <= mark + kSuffixLength)
        return false;
    const std::size_t stem = name.size() - kSuffixLength;
    return name.compare(stem - mark, mark, kTemporaryMark) == 0 && IsTemporaryOf(name, name.substr(0, stem));
}

AtomicFileWriter::AtomicFileWriter(const std::string& target) : m_target(FollowLinks(target))
{
    struct stat st {};
    m_targetExisted = io::Stat(m_target.c_str(), &st) == 0;
    RemoveStaleTemporaries(m_target);
    // The temporary stays in the target's folder, so the final rename stays
    // on one file system and is atomic.
    int fd = io::Open(FolderOf(m_target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = m_target + kTemporaryMark + "XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw Kept(FileError(m_target, errno));
        m_tempPath = pattern;
    }
    io::Flock(fd, LOCK_EX | LOCK_NB);
    m_file.Adopt(fd, m_target);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_committed) {
        try {
            m_file.Close();
        } catch (...) {
        }
        if (!m_tempPath.empty())
            io::Unlink(m_tempPath.c_str());
    }
}

FileError AtomicFileWriter::Kept(const FileError& error) const
{
    if (error.Path() != m_target)
        return error;
    return FileError(m_target, error.Reason(), error.Error(),
                     m_targetExisted ? FileError::Save::EarlierKept : FileError::Save::NothingBefore);
}

void AtomicFileWriter::Write(const void* data, std::size_t count)
{
    try {
        m_file.Write(data, count);
    } catch (const FileError& error) {
        throw Kept(error);
    }
}

void AtomicFileWriter::Fill(const std::function<void(File&)>& writer)
{
    try {
        writer(m_file);
    } catch (const FileError& error) {
        throw Kept(error);
    }
}

// Gives the unnamed temporary a fresh name beside the target: linking it onto
// an existing name is refused, so the target itself is replaced by a rename.
void AtomicFileWriter::NameUnnamedTemporary()
{
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(m_file.m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = m_target + kTemporaryMark + RandomSuffix();
        int linked = io::LinkAt(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno != EEXIST) // without /proc
            linked = io::LinkAt(m_file.m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            m_tempPath = name;
            return;
        }
        if (errno != EEXIST)
            throw FileError(m_target, errno);
    }
    throw FileError(m_target, EEXIST);
}

void AtomicFileWriter::Commit()
{
    CommitBy([&] {
        if (io::Rename(m_tempPath.c_str(), m_target.c_str()) != 0)
            throw FileError(m_target, errno);
        return true;
    });
}

bool AtomicFileWriter::CommitIf(const std::function<bool(const FileIdentity&)>& accepted)
{
    return CommitBy([&] {
        try {
            if (!RenameOverIf(m_tempPath, m_target, accepted))
                return false;
            struct stat st {};
            if (io::Lstat(m_tempPath.c_str(), &st) == 0)
                m_leftBehind = m_tempPath;
            return true;
        } catch (const FileError&) {
            // The name may hold the file that stood at the target now (the
            // error says so): it is not the writer's to remove.
            if (!DescriptorIsAtPath(m_file.m_fd, m_tempPath, false))
                m_tempPath.clear();
            throw;
        }
    });
}

bool AtomicFileWriter::CommitBy(const std::function<bool()>& rename)
{
    if (m_committed)
        return true;
    try {
        m_file.Flush();
        // Some file systems keep no permission bits: not a reason to fail.
        io::ChangeMode(m_file.m_fd, NewFileMode(m_target));
        if (m_tempPath.empty())
            NameUnnamedTemporary();
        // Renamed while its lock is held: another save of the same target
        // takes a named temporary without a lock for a leftover and removes it.
        if (!rename())
            return false;
    } catch (const FileError& error) {
        throw Kept(error);
    }
    m_committed = true;
    try {
        m_file.Close();
    } catch (const FileError&) {
        // The bytes were synced before the rename: the new file is in place.
    }
    SyncFolderOf(m_target);
    return true;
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
    w.Fill(writer);
    w.Commit();
}

void SyncFolderOf(const std::string& path)
{
    const int fd = io::Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        io::Sync(fd);
        ::close(fd);
    }
}

} // namespace platform
