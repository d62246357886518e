#pragma once
// Folders of the measurement tests. Every test of test_measure runs with the
// DataFolder and ResultsFolder set to a fresh temporary folder that holds the
// shipped identity const62.dt and a data/ subfolder (MeasureTestEnvironment.cpp),
// so that a default-constructed CProfileFitter finds its file. Tests that need
// other folders use ScopedFolders.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace measure_test {

// A new empty temporary folder, removed with its contents when destroyed.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvela-measure-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temporary folder";
        m_path = pattern + "/";
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // With a trailing '/'.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The identity const62.dt as shipped in res/data.
inline std::string IdentityConst62()
{
    const char* src = std::getenv("ORVELA_SOURCE_DIR");
    std::string bytes = src ? ReadFile(std::string(src) + "/res/data/const62.dt") : std::string();
    if (bytes.empty())
        ADD_FAILURE() << "res/data/const62.dt not found (ORVELA_SOURCE_DIR)";
    return bytes;
}

// Sets the DataFolder and ResultsFolder to a fresh temporary folder (with
// const62.dt, and data/ when asked) and restores the previous ones.
class ScopedFolders {
public:
    explicit ScopedFolders(bool withDataSubfolder = true)
        : m_oldData(platform::DataFolder()), m_oldResults(platform::ResultsFolder())
    {
        WriteFile(m_folder.Path() + "const62.dt", IdentityConst62());
        if (withDataSubfolder)
            std::filesystem::create_directory(m_folder.Path() + "data");
        platform::SetDataFolder(m_folder.Path());
        platform::SetResultsFolder(m_folder.Path());
    }
    ~ScopedFolders()
    {
        platform::SetDataFolder(m_oldData);
        platform::SetResultsFolder(m_oldResults);
    }
    const std::string& Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
    std::string m_oldData, m_oldResults;
};

} // namespace measure_test
