#pragma once
// What the catalogue reader tests share: a settings block over a fresh
// DataFolder, a writer of small files, and the fixture cases of the test-data
// steps ("name set ra dec rasize decsize magmin magmax stars" lines).
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogStarRecord.h"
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

// The case named name among cases; a test failure and an empty case when
// there is none.
inline FixtureCase CaseNamed(const std::vector<FixtureCase>& cases, const std::string& name)
{
    for (const FixtureCase& c : cases)
        if (c.name == name)
            return c;
    ADD_FAILURE() << "no fixture case " << name;
    return {};
}

// The request of a case: its field and magnitudes, with the catalogue code,
// source and disc folder given.
inline catalog::ExtractionRequest FixtureRequest(const FixtureCase& c, int code, int source, const std::string& folder)
{
    catalog::ExtractionRequest r;
    r.Code = code;
    r.RaCenter = c.ra;
    r.DecCenter = c.dec;
    r.RaSize = c.raSize;
    r.DecSize = c.decSize;
    r.MagMin = c.magMin;
    r.MagMax = c.magMax;
    r.Folder = folder;
    r.Source = source;
    return r;
}

// Checks an extract against the expected one byte for byte, naming the first
// record that differs.
inline void ExpectSameRecords(const std::string& got, const std::string& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    const std::size_t size = catalog::kCatalogStarRecordSize;
    for (std::size_t at = 0; at < got.size(); at += size)
        ASSERT_TRUE(got.compare(at, size, want, at, size) == 0) << what << ": record " << at / size << " differs";
}

// Checks the extractor's first-stars arrays against the records of the
// extract it wrote.
inline void ExpectFirstStars(const catalog::CCatalogExtractor& e, const std::string& what)
{
    const auto records = catalog::ReadCatalogExtract(catalog::CatalogExtractPath());
    for (std::size_t i = 0; i < records.size() && i < 1000; ++i) {
        double ra, dec, mag;
        ASSERT_TRUE(e.GetStar(static_cast<int>(i), ra, dec, mag));
        EXPECT_EQ(ra, records[i].RaMinutes) << what;
        EXPECT_EQ(dec, records[i].DecArcmin) << what;
        EXPECT_EQ(mag, records[i].Mag1) << what;
    }
}

} // namespace testing_support
