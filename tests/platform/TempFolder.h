#pragma once
// A fresh temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testing_support {

class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "t")
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("orvela-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing '/', and as a path without it.
    std::string Folder() const { return m_path.string() + "/"; }
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

    // Writes bytes to name (relative to the folder), creating parent folders.
    std::string Write(const std::string& name, const std::string& bytes = "x") const
    {
        const std::filesystem::path p = m_path / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string MakeFolder(const std::string& name) const
    {
        std::filesystem::create_directories(m_path / name);
        return (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

} // namespace testing_support
