#pragma once
// What the catalogue reader tests share: a settings block over a fresh
// DataFolder, a writer of small files, and the fixture cases of the test-data
// steps ("name set ra dec rasize decsize magmin magmax stars" lines).
#include "settings/Properties.h"
#include "platform/Folders.h"

#include "TestData.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// Writes bytes to path, creating its folders.
inline void Spit(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A settings block over a fresh DataFolder.
struct Workspace {
    TempFolder data;
    std::string oldData = platform::DataFolder();
    std::unique_ptr<CProperties> settings;
    Workspace()
    {
        platform::SetDataFolder(data.Path().string());
        settings = std::make_unique<CProperties>();
    }
    ~Workspace() { platform::SetDataFolder(oldData); }
    std::string Data(const std::string& name) const { return data / name; }
};

// One field of a fixture's cases.txt and the number of stars of its extract.
struct FixtureCase {
    std::string name, set;
    double ra, dec, raSize, decSize, magMin, magMax;
    int stars;
};

// The cases of a fixture's cases.txt (relative to the fixture folder); at
// least minimum of them, or a test failure.
inline std::vector<FixtureCase> ReadFixtureCases(const std::string& relative, std::size_t minimum)
{
    std::vector<FixtureCase> cases;
    std::ifstream in(TestDataPath(relative));
    FixtureCase c;
    while (in >> c.name >> c.set >> c.ra >> c.dec >> c.raSize >> c.decSize >> c.magMin >> c.magMax >> c.stars)
        cases.push_back(c);
    EXPECT_GE(cases.size(), minimum) << relative;
    return cases;
}

} // namespace testing_support
