#include "ops/StepAttempts.h"

#include "platform/File.h"
#include "platform/IoSeam.h"
#include "platform/steps/StepRecord.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ops {

namespace {

constexpr const char* kNoteSuffix = ".cut";

// The name's start that every user's note of what shares.
std::string NoteStem(const std::string& what)
{
    return platform::steps::Hex(platform::AppendChecksum(what));
}

// What tells the file or folder at what from another put later at the same
// path: "-" when nothing is there. A folder is told by itself alone, since
// the work done in it changes its time.
std::string WhatIdentity(const std::string& what)
{
    struct stat st {};
    if (platform::io::Stat(what.c_str(), &st) != 0)
        return "-";
    std::string text = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    if (!S_ISDIR(st.st_mode))
        text += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                std::to_string(st.st_mtim.tv_nsec);
    return text;
}

std::string NoteText(const std::string& what, int attempt)
{
    using platform::steps::Escaped;
    return "what " + Escaped(what) + "\nattempt " + std::to_string(attempt) + "\nfile " +
           Escaped(WhatIdentity(what)) + "\n";
}

// The attempts of what that kills cut in a row, from the note at path; 0
// without one, or when it was written for another file at the same path.
int ReadNote(const std::string& path, const std::string& what)
{
    const int fd = platform::io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st {};
    std::string text(4096, '\0');
    ssize_t got = -1;
    if (platform::io::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        got = platform::io::Read(fd, text.data(), text.size());
    ::close(fd);
    if (got <= 0)
        return 0;
    text.resize(static_cast<std::size_t>(got));
    const std::string head = "what " + platform::steps::Escaped(what) + "\nattempt ";
    if (text.compare(0, head.size(), head) != 0)
        return 0;
    int attempt = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + head.size(), end, attempt);
    if (error != std::errc() || next == end || *next != '\n' || attempt <= 0)
        return 0;
    // Notes written before they named their file count by the path alone.
    const std::string_view rest(next + 1, static_cast<std::size_t>(end - next - 1));
    if (!rest.empty() && rest != "file " + platform::steps::Escaped(WhatIdentity(what)) + "\n")
        return 0;
    return attempt;
}

// Whether a note of another user's for the same work stands in folder;
// member is set to that user's id.
bool OthersNoteStands(const std::string& folder, const std::string& stem, unsigned* member)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    const std::string own = stem + "." + std::to_string(::geteuid()) + kNoteSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(stem + ".") && name.ends_with(kNoteSuffix) && name != own) {
            struct stat st {};
            const std::string path = folder + std::string(name);
            if (!found && platform::io::Lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid != ::geteuid()) {
                found = true;
                if (member)
                    *member = st.st_uid;
            }
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

AttemptNote::AttemptNote(std::string what) : m_what(std::move(what))
{
    errno = 0; // the folder's look alone sets it
    const std::string folder = platform::StepFolderInPlace();
    const int refused = folder.empty() ? errno : 0;
    if (m_what.empty())
        return;
    const std::string stem = NoteStem(m_what);
    const std::string own = stem + "." + std::to_string(::geteuid()) + kNoteSuffix;
    if (folder.empty()) {
        // A folder there whose look was refused may hold the note of earlier
        // attempts that kills cut: named as this attempt's own, though none
        // is written, it goes with the work done, never to be counted after.
        if (refused != 0 && refused != ENOENT && refused != ENOTDIR && !platform::StepFolder().empty())
            m_path = platform::StepFolder() + own;
        return;
    }
    m_path = folder + own;
    // The note the version before wrote for a cut step, by the look.
    const std::string earlier = folder + stem + kNoteSuffix;
    m_earlierCuts = std::max(ReadNote(m_path, m_what), ReadNote(earlier, m_what));
    platform::io::Unlink(earlier.c_str());
    const std::string text = NoteText(m_what, m_earlierCuts + 1);
    const int fd = platform::io::Open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // Made by another program with wider modes, it is narrowed.
    platform::io::ChangeMode(fd, 0600);
    if (platform::io::Write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        platform::io::Truncate(fd, 0); // a torn note counts nothing
    ::close(fd);
}

bool OthersAttemptOpen(const std::string& what, unsigned* member)
{
    const std::string folder = platform::StepFolderInPlace();
    return !what.empty() && !folder.empty() && OthersNoteStands(folder, NoteStem(what), member);
}

AttemptNote::~AttemptNote()
{
    if (!m_path.empty())
        platform::io::Unlink(m_path.c_str());
}

} // namespace ops
