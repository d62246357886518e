#pragma once
// Data, program and results folders of their own for one test: subfolders
// "data", "program" and "results" of a fresh temporary folder, set as the
// program's folders while the object lives and removed with it.
#include "TestFiles.h"
#include "platform/Folders.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

class ScopedFolders {
public:
    ScopedFolders()
    {
        m_root = fs::temp_directory_path() / ("orvela-folders-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        for (const char* sub : {"data", "program", "results"})
            fs::create_directories(m_root / sub);
        platform::SetDataFolder((m_root / "data").string());
        platform::SetProgramFolder((m_root / "program").string());
        platform::SetResultsFolder((m_root / "results").string());
    }
    ~ScopedFolders()
    {
        platform::SetDataFolder(m_old[0]);
        platform::SetProgramFolder(m_old[1]);
        platform::SetResultsFolder(m_old[2]);
        fs::remove_all(m_root);
    }
    ScopedFolders(const ScopedFolders&) = delete;
    ScopedFolders& operator=(const ScopedFolders&) = delete;

    void Write(const std::string& rel, const std::string& bytes) const
    {
        std::ofstream(m_root / rel, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& rel) const { return Slurp(m_root / rel); }
    bool Exists(const std::string& rel) const { return fs::exists(m_root / rel); }
    // The folder that holds the three.
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
    std::string m_old[3] = {platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()};
};

} // namespace testing_support
