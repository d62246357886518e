#include "catalog/CatalogExtractor.h"

#include "settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include "CatalogWorkspace.h"
#include "FakeDrives.h"
#include "TestData.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace catalog;
namespace fs = std::filesystem;
using testing_support::FixtureCase;
using testing_support::Slurp;
using testing_support::Spit;
using testing_support::TempFolder;
using testing_support::TestDataPath;
using testing_support::Workspace;

namespace {

// The UCAC readers behind the extraction dispatch; the other catalogues are
// not asked for here. Counts the clock's readings, which only the folder
// discovery takes.
class UcacReaders : public CCatalogExtractor {
public:
    explicit UcacReaders(CProperties* settings) : CCatalogExtractor(settings)
    {
        m_secondsClock = [this] {
            ++clockReadings;
            return std::int64_t{1000};
        };
    }
    int Run(const ExtractionRequest& request)
    {
        Readers r;
        r.Ucac3 = [this](const ExtractionRequest& q) { return ReadUcac3(q); };
        r.Ucac4 = [this](const ExtractionRequest& q) { return ReadUcac4(q); };
        r.Hipparcos = r.Tycho2 = r.Usno = r.Ucac2 = [](const ExtractionRequest&) {
            ADD_FAILURE() << "another catalogue's reader was called";
            return 0;
        };
        return ExtractWith(request, r);
    }
    int clockReadings = 0;
};

std::vector<FixtureCase> Cases()
{
    return testing_support::ReadFixtureCases("ucac/cases.txt", 19);
}

FixtureCase CaseNamed(const std::string& name)
{
    return testing_support::CaseNamed(Cases(), name);
}

ExtractionRequest RequestFor(const FixtureCase& c, int source = SourceHardDisc, const std::string& folder = "")
{
    return testing_support::FixtureRequest(c, c.set == "u3" ? CatalogUcac3 : CatalogUcac4, source, folder);
}

// The folder the readers are pointed at for a fixture set: the zone files'
// folder of UCAC4 (its index lies in the sibling u4i), UCAC3's first half.
std::string FixtureFolder(const std::string& set)
{
    return TestDataPath(set == "u3" ? "ucac/u3" : "ucac/u4/u4b");
}

void UseFolders(CProperties& s, const std::string& set, const std::string& first, const std::string& second)
{
    if (set == "u3") {
        s.m_strUcac3Folder1 = first;
        s.m_strUcac3Folder2 = second;
    } else {
        s.m_strUcac4Folder1 = first;
        s.m_strUcac4Folder2 = second;
    }
}

// The clock readings of one discovery that finds nothing, under the drives
// in force.
int ReadingsOfOneDiscovery(CProperties& settings, const std::string& set)
{
    UcacReaders probe(&settings);
    if (set == "u3")
        probe.FindUcac3Folders();
    else
        probe.FindUcac4Folders();
    EXPECT_GT(probe.clockReadings, 0);
    return probe.clockReadings;
}

// A copy of a fixture tree made of links to its files, to be changed by a
// test without touching the fixture: every file but those skip names.
void LinkTree(const fs::path& from, const fs::path& to, const std::vector<std::string>& skip = {})
{
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path rel = fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(to / rel);
            continue;
        }
        bool skipped = false;
        for (const std::string& s : skip)
            skipped |= rel.generic_string() == s;
        if (!skipped) {
            fs::create_directories((to / rel).parent_path());
            fs::create_symlink(entry.path(), to / rel);
        }
    }
}

// Runs a request and checks the extract byte for byte against the records
// computed independently by the test-data step; no prompt is expected.
void ExpectExtract(Workspace& w, const FixtureCase& c, const ExtractionRequest& request, const std::string& what,
                   bool discovery = false)
{
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    UcacReaders e(w.settings.get());
    ASSERT_EQ(e.Run(request), 1) << what;
    const std::string got = Slurp(CatalogExtractPath());
    const std::string want = Slurp(TestDataPath("ucac/expect/" + c.name + ".bin"));
    testing_support::ExpectSameRecords(got, want, what);
    EXPECT_EQ(e.GetStarCount(), c.stars) << what;
    EXPECT_EQ(e.clockReadings > 0, discovery) << what << ": discovery";
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

} // namespace

// Every fixture field, from the settings' folders and from a disc: across
// 0 h in two passes (the part east of 0 h first), centres beyond 0 h and
// 24 h, the poles, a field wider than 24 h, zones on both discs, stars on
// each limit, an empty field.
TEST(Ucac34, FixtureFieldsAreExtractedByteForByte)
{
    for (const FixtureCase& c : Cases()) {
        Workspace w;
        UseFolders(*w.settings, c.set, FixtureFolder(c.set), "/nowhere");
        Spit(CatalogExtractPath(), std::string(1000, 'o')); // an older, longer extract
        ExpectExtract(w, c, RequestFor(c), c.name + " from the hard disc");
        ExpectExtract(w, c, RequestFor(c, SourceDisc, FixtureFolder(c.set) + "/"), c.name + " from a disc");
    }
}

// A centre given beyond 24 h or below 0 h is the same field as its
// equivalent in [0, 1440) minutes.
TEST(Ucac34, CentresOutsideTheDayAreBroughtIntoIt)
{
    Workspace w;
    UseFolders(*w.settings, "u4", FixtureFolder("u4"), "");
    UseFolders(*w.settings, "u3", FixtureFolder("u3"), "");
    const auto extractAt = [&](FixtureCase c, double ra) {
        c.ra = ra;
        UcacReaders e(w.settings.get());
        EXPECT_EQ(e.Run(RequestFor(c)), 1);
        return Slurp(CatalogExtractPath());
    };
    for (const char* name : {"wrap", "u3wrap"}) {
        const FixtureCase c = CaseNamed(name);
        EXPECT_TRUE(extractAt(c, 1442.0) == extractAt(c, 2.0)) << name;
        EXPECT_TRUE(extractAt(c, -2.0) == extractAt(c, 1438.0)) << name;
        EXPECT_TRUE(extractAt(c, 1438.0 + 3 * 1440.0) == extractAt(c, 1438.0)) << name;
        EXPECT_FALSE(extractAt(c, 2.0).empty()) << name;
    }
}

// The disc source: one prompt for a missing file, then the message naming
// it, -6 and no extract; never a discovery.
TEST(Ucac34, DiscPromptsOnceThenReportsTheMissingFile)
{
    struct Row {
        const char* caseName;
        std::vector<std::string> missing; // fixture files not on the disc
        const char* prompt;
        const char* missingFile; // relative to the disc folder given
    } rows[] = {
        {"taurus", {"u4i/u4index.unf"}, "Insert DVD with catalog UCAC4.", "u4index.unf"},
        {"disc", {"u4b/z398"}, "Insert DVD N1 with catalog UCAC4.", "z398"},
        {"taurus", {"u4b/z551"}, "Insert DVD N2 with catalog UCAC4.", "z551"},
        {"u3taurus", {"UCAC3B/u3index.unf"}, "Insert DVD with catalog UCAC3.", "u3index.unf"},
        {"u3disc", {"z144"}, "Insert DVD N1 with catalog UCAC3.", "z144"},
        {"u3disc", {"UCAC3B/z145"}, "Insert DVD N2 with catalog UCAC3.", "UCAC3B/z145"},
    };
    for (const Row& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        Workspace w;
        TempFolder disc;
        LinkTree(TestDataPath(c.set == "u3" ? "ucac/u3" : "ucac/u4"), disc.Path(), row.missing);
        const std::string folder = c.set == "u3" ? disc.Folder() : disc / "u4b";
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, row.prompt)
            .AnswerMessage(platform::MessageAnswer::Ok, "Error! Not found file with catalog UCAC");
        platform::ScopedPrompter scope(prompter);
        UcacReaders e(w.settings.get());
        EXPECT_EQ(e.Run(RequestFor(c, SourceDisc, folder)), kExtractMissingFile) << row.prompt;
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 2u);
        EXPECT_EQ(prompter.Asked()[0].text, row.prompt);
        EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Information);
        const std::string name = c.set == "u3" ? "UCAC3" : "UCAC4";
        EXPECT_EQ(prompter.Asked()[1].text, "Error! Not found file with catalog " + name + ". Name of file is " +
                                                (fs::path(folder) / row.missingFile).string());
        EXPECT_EQ(prompter.Asked()[1].icon, platform::MessageIcon::Stop);
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << row.prompt;
        EXPECT_EQ(e.GetStarCount(), 0);
        EXPECT_EQ(e.clockReadings, 0) << "no discovery with the disc source";
    }
}

// The hard disc: the second folder is tried, then one discovery and a full
// restart, then the message naming the second folder's index, or the folder
// of the zone's disc for a zone file.
TEST(Ucac34, HardDiscDiscoversOnceThenReportsTheMissingFile)
{
    FakeDrives noDrives({}); // the discovery finds nothing
    struct Row {
        const char* caseName;
        std::vector<std::string> missing;
        const char* expected; // "1" or "2" for the folder, then the file
    } rows[] = {
        {"taurus", {"u4i/u4index.unf"}, "2/u4index.unf"},
        {"disc", {"u4b/z398"}, "1/z398"},
        {"taurus", {"u4b/z551"}, "2/z551"},
        {"u3taurus", {"UCAC3B/u3index.unf"}, "2/u3index.unf"},
        {"u3disc", {"z144"}, "1/z144"},
        {"u3disc", {"UCAC3B/z145"}, "2/UCAC3B/z145"},
    };
    for (const Row& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        Workspace w;
        TempFolder one, two;
        LinkTree(TestDataPath(c.set == "u3" ? "ucac/u3" : "ucac/u4"), one.Path(), row.missing);
        const std::string first = c.set == "u3" ? one.Path().string() : one / "u4b";
        const std::string second = two.Path().string();
        UseFolders(*w.settings, c.set, first, second);
        const int perDiscovery = ReadingsOfOneDiscovery(*w.settings, c.set);
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Error! Not found file with catalog UCAC");
        platform::ScopedPrompter scope(prompter);
        UcacReaders e(w.settings.get());
        EXPECT_EQ(e.Run(RequestFor(c)), kExtractMissingFile) << row.expected;
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 1u);
        const std::string folder = row.expected[0] == '1' ? first : second;
        EXPECT_NE(prompter.Asked()[0].text.find("Name of file is " + folder + (row.expected + 1)), std::string::npos)
            << prompter.Asked()[0].text;
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << row.expected;
        EXPECT_EQ(e.clockReadings, perDiscovery) << row.expected << ": one discovery";
    }
}

// A catalogue spread over the two folders of the settings (the files of one
// disc in each) is read without a prompt or a discovery.
TEST(Ucac34, HardDiscReadsZonesFromTheSecondFolder)
{
    FakeDrives noDrives({});
    for (const char* name : {"disc", "u3disc"}) {
        const FixtureCase c = CaseNamed(name);
        const bool u3 = c.set == "u3";
        std::vector<std::string> firstDisc, secondDisc;
        for (int z = 1; z <= (u3 ? 360 : 900); ++z) {
            const std::string zone = platform::Format("z%03d", z);
            if (z <= (u3 ? 144 : 398))
                firstDisc.push_back(u3 ? zone : "u4b/" + zone);
            else
                secondDisc.push_back(u3 ? "UCAC3B/" + zone : "u4b/" + zone);
        }
        Workspace w;
        TempFolder one, two;
        const fs::path root = TestDataPath(u3 ? "ucac/u3" : "ucac/u4");
        LinkTree(root, one.Path(), secondDisc);
        LinkTree(root, two.Path(), firstDisc);
        UseFolders(*w.settings, c.set, u3 ? one.Path().string() : one / "u4b", u3 ? two.Path().string() : two / "u4b");
        ExpectExtract(w, c, RequestFor(c), name);
    }
}

// The discovery finds the catalogue by its marker files; the restarted
// extraction reads it and the folders are kept in the settings.
TEST(Ucac34, DiscoveryFindsTheCatalogueAndTheExtractionRestarts)
{
    const FixtureCase c = CaseNamed("taurus");
    TempFolder drive;
    const fs::path tree = drive.Path() / "data" / "ucac4";
    LinkTree(TestDataPath("ucac/u4"), tree, {"u4b/z001", "u4b/z380"});
    // The markers of the distribution, of their published sizes (zeros: stars
    // at the south pole of magnitude 0, outside the field).
    for (const auto& [name, size] : {std::pair<const char*, int>{"z001", 16068}, {"z380", 13189566}}) {
        Spit((tree / "u4b" / name).string(), "");
        fs::resize_file(tree / "u4b" / name, static_cast<std::uintmax_t>(size));
    }
    FakeDrives drives({{drive.Path().string(), "ext4"}});
    Workspace w;
    UseFolders(*w.settings, "u4", "/nowhere/one", "/nowhere/two");
    ExpectExtract(w, c, RequestFor(c), "after the discovery", true);
    EXPECT_EQ(w.settings->m_strUcac4Folder1, (tree / "u4b").string());
    EXPECT_EQ(w.settings->m_strUcac4Folder2, (tree / "u4b").string());
}

namespace {

// A UCAC4 zone record at raMas and south pole distance spdMas (mas) of
// magnitude mmag (millimagnitudes); errors 0, no proper motion.
std::string Ucac4Record(std::uint32_t raMas, std::uint32_t spdMas, std::uint16_t mmag)
{
    std::string r(78, '\0');
    platform::WriteLE<std::uint32_t>(r.data(), raMas);
    platform::WriteLE<std::uint32_t>(r.data() + 4, spdMas);
    platform::WriteLE<std::uint16_t>(r.data() + 8, mmag);
    for (int at : {15, 16, 28, 29})
        r[static_cast<std::size_t>(at)] = static_cast<char>(0x80);
    return r;
}

// A UCAC4 index of the start numbers entry(bin, zone), bytes long (the
// start numbers alone when 5,184,000).
std::string Ucac4Index(const std::function<std::int32_t(int bin, int zone)>& entry, std::size_t bytes)
{
    std::string index(bytes, '\0');
    for (int b = 0; b < 1440; ++b)
        for (int z = 1; z <= 900; ++z) {
            const std::size_t at = 4 * (static_cast<std::size_t>(b) * 900 + static_cast<std::size_t>(z - 1));
            if (at + 4 <= bytes)
                platform::WriteLE<std::int32_t>(index.data() + at, entry(b, z));
        }
    return index;
}

} // namespace

// Zone files and index entries that lie: reading stays within the file (a
// range promised beyond it is read up to its end, a record cut short is left
// out), an index too short to hold its start numbers counts as missing.
TEST(Ucac34, LyingAndTruncatedFilesAreReadWithinThem)
{
    FakeDrives noDrives({});
    constexpr int kStars = 10;
    std::string zone451;
    for (int i = 0; i < kStars; ++i) // RA 4.0 to 4.36 minutes, Dec +0.1 degree
        zone451 += Ucac4Record(3600000u + 36000u * static_cast<std::uint32_t>(i), 324360000u, 11000);
    const auto honest = [](int b, int z) { return z == 451 && b >= 5 ? kStars : 0; };
    struct Row {
        const char* what;
        std::function<std::int32_t(int, int)> entry;
        std::size_t indexBytes;
        std::string zoneTail; // bytes after the zone's records
        int result, stars;
    } rows[] = {
        {"honest, with the counts after the start numbers", honest, 10368000, "", 1, kStars},
        {"the start numbers alone", honest, 5184000, "", 1, kStars},
        {"starts below 0 and ends beyond the file",
         [](int b, int z) { return z == 451 ? (b <= 3 ? -1000 : 2147483647) : 0; }, 5184000, "", 1, kStars},
        {"every start beyond the file", [](int, int) { return 1000000; }, 5184000, "", 1, 0},
        {"the end before the start", [](int b, int z) { return z == 451 && b <= 3 ? 8 : 2; }, 5184000, "", 1, 0},
        {"a record cut short at the end",
         [](int b, int z) { return z == 451 && b >= 5 ? kStars + 1 : 0; }, 5184000, std::string(40, 'x'), 1, kStars},
        {"an index four bytes short", honest, 5183996, "", kExtractMissingFile, 0},
        {"an empty index", honest, 0, "", kExtractMissingFile, 0},
    };
    for (const Row& row : rows) {
        Workspace w;
        TempFolder cat;
        for (int z = 1; z <= 900; ++z)
            Spit(cat / platform::Format("u4b/z%03d", z), z == 451 ? zone451 + row.zoneTail : std::string());
        Spit(cat / "u4i/u4index.unf", Ucac4Index(row.entry, row.indexBytes));
        UseFolders(*w.settings, "u4", cat / "u4b", cat / "u4b");
        ExtractionRequest r;
        r.Code = CatalogUcac4;
        r.RaCenter = 5;
        r.RaSize = 4;
        r.DecCenter = 0;
        r.DecSize = 60;
        r.MagMin = 0;
        r.MagMax = 20;
        r.Source = SourceHardDisc;
        platform::ScriptedPrompter prompter;
        if (row.result != 1)
            prompter.AnswerMessage(platform::MessageAnswer::Ok,
                                   "Error! Not found file with catalog UCAC4. Name of file is " + cat / "u4b/u4index.unf");
        platform::ScopedPrompter scope(prompter);
        UcacReaders e(w.settings.get());
        EXPECT_EQ(e.Run(r), row.result) << row.what;
        EXPECT_TRUE(prompter.Done()) << row.what << ": " << prompter.Report();
        EXPECT_EQ(e.GetStarCount(), row.stars) << row.what;
        if (row.result == 1)
            EXPECT_EQ(Slurp(CatalogExtractPath()).size(), kCatalogStarRecordSize * static_cast<std::size_t>(row.stars))
                << row.what;
        else
            EXPECT_FALSE(fs::exists(CatalogExtractPath())) << row.what;
    }
}

// A UCAC3 index too short for its 240 x 360 start numbers counts as missing.
TEST(Ucac34, ShortUcac3IndexCountsAsMissing)
{
    FakeDrives noDrives({});
    const FixtureCase c = CaseNamed("u3taurus");
    Workspace w;
    TempFolder cat;
    LinkTree(TestDataPath("ucac/u3"), cat.Path(), {"UCAC3B/u3index.unf"});
    Spit(cat / "UCAC3B/u3index.unf", Slurp(TestDataPath("ucac/u3/UCAC3B/u3index.unf")).substr(0, 345596));
    UseFolders(*w.settings, "u3", cat.Path().string(), cat.Path().string());
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Name of file is " + cat / "u3index.unf");
    platform::ScopedPrompter scope(prompter);
    UcacReaders e(w.settings.get());
    EXPECT_EQ(e.Run(RequestFor(c)), kExtractMissingFile);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    // Exactly the start numbers are enough.
    Spit(cat / "UCAC3B/u3index.unf", Slurp(TestDataPath("ucac/u3/UCAC3B/u3index.unf")).substr(0, 345600));
    ExpectExtract(w, c, RequestFor(c), "start numbers alone");
}
