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

#include <algorithm>
#include <cstring>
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

std::vector<FixtureCase> Cases()
{
    return testing_support::ReadFixtureCases("usno-ucac2/cases.txt", 12);
}

FixtureCase CaseNamed(const std::string& name)
{
    return testing_support::CaseNamed(Cases(), name);
}

ExtractionRequest RequestFor(const FixtureCase& c, int source = SourceHardDisc, const std::string& folder = "")
{
    return testing_support::FixtureRequest(c, c.set == "usno" ? CatalogUsnoA : CatalogUcac2, source, folder);
}

std::string Fixture(const std::string& rel)
{
    return TestDataPath("usno-ucac2/" + rel);
}

// The settings' folders at the fixture's USNO-A folder and UCAC2 discs.
void UseFixtureFolders(CProperties& s)
{
    s.m_strUsnoFolder = Fixture("usno");
    s.m_strUcac2Folder1 = Fixture("ucac2/1cd");
    s.m_strUcac2Folder2 = Fixture("ucac2/2cd");
    s.m_strUcac2Folder3 = Fixture("ucac2/3cd");
}

// The compact form of the fixture in the DataFolder.
void CopyCompactForm()
{
    for (const char* name : {"ucac2.dat", "ucac2sd.bin", "ucac2us.bin"})
        fs::copy_file(Fixture(std::string("compact/") + name), platform::DataFolder() + name);
}

// A disc folder holding every fixture zone file of UCAC2 in its u2 folder.
void LinkUcac2Disc(const fs::path& disc, const std::vector<int>& skip = {})
{
    fs::create_directories(disc / "u2");
    for (int z = 1; z <= 288; ++z) {
        if (std::find(skip.begin(), skip.end(), z) != skip.end())
            continue;
        const std::string name = platform::Format("z%03d", z);
        const int cd = z <= 106 ? 1 : z <= 182 ? 2 : 3;
        fs::create_symlink(Fixture(platform::Format("ucac2/%dcd/u2/", cd) + name), disc / "u2" / name);
    }
}

// Runs a request and checks the extract byte for byte against the records
// computed by the test-data step, and the first stars' arrays against it.
void ExpectExtract(Workspace& w, const FixtureCase& c, const ExtractionRequest& request, const std::string& what,
                   platform::ScriptedPrompter& prompter)
{
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(w.settings.get());
    ASSERT_EQ(e.Extract(request), 1) << what;
    const std::string got = Slurp(CatalogExtractPath());
    const std::string want = Slurp(Fixture("expect/" + c.name + ".bin"));
    testing_support::ExpectSameRecords(got, want, what);
    EXPECT_EQ(e.GetStarCount(), c.stars) << what;
    testing_support::ExpectFirstStars(e, what);
    EXPECT_TRUE(prompter.Done()) << what << ": " << prompter.Report();
}

void ExpectExtract(Workspace& w, const FixtureCase& c, const ExtractionRequest& request, const std::string& what)
{
    platform::ScriptedPrompter none;
    ExpectExtract(w, c, request, what, none);
}

} // namespace

// Every fixture field from the settings' folders: USNO-A zones by their
// overlap with the field, UCAC2 from its discs alone and with the compact
// form of zones 108 to 288 (a field reaching zone 289 ends at 288).
TEST(UsnoUcac2, FixtureFieldsAreExtractedByteForByte)
{
    FakeDrives noDrives({});
    for (const FixtureCase& c : Cases()) {
        Workspace w;
        UseFixtureFolders(*w.settings);
        if (c.set == "compact")
            CopyCompactForm();
        Spit(CatalogExtractPath(), std::string(1000, 'o')); // an older, longer extract
        ExpectExtract(w, c, RequestFor(c), c.name);
    }
}

// The compact form and the discs give the same stars for zones 100 to 110;
// only the discs' records carry the 14 label bytes.
TEST(UsnoUcac2, CompactFormAndDiscsGiveTheSameStars)
{
    FakeDrives noDrives({});
    const std::string disc = Slurp(Fixture("expect/u2south.bin"));
    const std::string compact = Slurp(Fixture("expect/u2southc.bin"));
    ASSERT_EQ(disc.size(), compact.size());
    ASSERT_GT(disc.size(), 0u);
    int fromCompact = 0;
    for (std::size_t at = 0; at < disc.size(); at += kCatalogStarRecordSize) {
        const auto* d = reinterpret_cast<const unsigned char*>(disc.data() + at);
        const auto* c = reinterpret_cast<const unsigned char*>(compact.data() + at);
        EXPECT_EQ(std::memcmp(d, c, 80), 0) << "record " << at / kCatalogStarRecordSize;
        const bool compacted = DecodeCatalogStarRecord(d).DecArcmin >= (-90 + 107 * 0.5) * 60;
        fromCompact += compacted;
        const std::string zeros(kStarLabelSize, '\0');
        EXPECT_EQ(std::memcmp(c + 80, compacted ? zeros.data() : reinterpret_cast<const char*>(d + 80), 80), 0);
    }
    EXPECT_GT(fromCompact, 0);
    EXPECT_LT(fromCompact, static_cast<int>(disc.size() / kCatalogStarRecordSize));
}

// The disc source: one notice per change of disc (USNO-A: disc 10 for the
// zone south of the equator, then 9), none for identifications without a
// user; a disc given as a folder without a trailing separator is joined with
// one.
TEST(UsnoUcac2, DiscNoticesPerChangeOfDisc)
{
    FakeDrives noDrives({});
    struct Row {
        const char* caseName;
        std::string folder;
        std::vector<std::string> notices;
    } rows[] = {
        {"usnoequator", Fixture("usno"), {"Insert CD N 10", "Insert CD N 9"}},
        {"usnonorth", Fixture("usno") + "/", {"Insert CD N 11"}},
        {"u2ra02", Fixture("ucac2/3cd"), {"Insert CD with original UCAC2 N 3"}},
    };
    for (const Row& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        for (const bool scan : {false, true}) {
            Workspace w;
            platform::ScriptedPrompter prompter;
            if (!scan)
                for (const std::string& n : row.notices)
                    prompter.AnswerMessage(platform::MessageAnswer::Ok, n);
            platform::ScopedPrompter scope(prompter);
            CCatalogExtractor e(w.settings.get());
            e.m_bScanDrives = scan;
            ASSERT_EQ(e.Extract(RequestFor(c, SourceDisc, row.folder)), 1) << row.caseName;
            EXPECT_TRUE(Slurp(CatalogExtractPath()) == Slurp(Fixture("expect/" + c.name + ".bin"))) << row.caseName;
            EXPECT_TRUE(prompter.Done()) << row.caseName << ": " << prompter.Report();
            ASSERT_EQ(prompter.Asked().size(), scan ? 0u : row.notices.size());
            for (std::size_t i = 0; i < prompter.Asked().size(); ++i)
                EXPECT_EQ(prompter.Asked()[i].text, row.notices[i]);
        }
    }
}

// Missing files: one discovery with the hard disc, then the message naming
// the file, -6 and no extract; never a file error leaving the call.
TEST(UsnoUcac2, MissingFilesGiveAMessageAndMinusSix)
{
    FakeDrives noDrives({});
    struct Row {
        const char* what;
        const char* caseName;
        std::function<void(Workspace&, TempFolder&)> setUp;
        std::string expectedFile; // relative to the temporary folder
        bool discovery;
    } rows[] = {
        {"USNO-A folder wrong", "usnoequator",
         [](Workspace& w, TempFolder& t) { w.settings->m_strUsnoFolder = t.Path().string(); }, "zone0825.cat", true},
        {"USNO-A accelerator missing", "usnoequator",
         [](Workspace& w, TempFolder& t) {
             for (const char* f : {"zone0825.cat", "zone0900.cat", "zone0900.acc"})
                 fs::create_symlink(Fixture(std::string("usno/") + f), t / f);
             w.settings->m_strUsnoFolder = t.Path().string();
         },
         "zone0825.cat", true},
        {"UCAC2 zone missing", "u2south",
         [](Workspace& w, TempFolder& t) {
             LinkUcac2Disc(t.Path(), {104});
             w.settings->m_strUcac2Folder1 = w.settings->m_strUcac2Folder2 = t.Path().string();
         },
         "u2/z104", true},
        {"UCAC2 start table missing", "u2southc",
         [](Workspace&, TempFolder&) { fs::remove(platform::DataFolder() + "ucac2sd.bin"); },
         "", false},
    };
    for (const Row& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        Workspace w;
        UseFixtureFolders(*w.settings);
        if (c.set == "compact")
            CopyCompactForm();
        TempFolder t;
        row.setUp(w, t);
        const std::string expected = row.expectedFile.empty() ? platform::DataFolder() + "ucac2sd.bin"
                                                               : t / row.expectedFile;
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Name of file is " + expected);
        platform::ScopedPrompter scope(prompter);
        CCatalogExtractor e(w.settings.get());
        int clock = 0;
        e.m_secondsClock = [&clock] { return std::int64_t{++clock}; };
        EXPECT_EQ(e.Extract(RequestFor(c)), kExtractMissingFile) << row.what;
        EXPECT_TRUE(prompter.Done()) << row.what << ": " << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 1u) << row.what;
        EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Stop);
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << row.what;
        EXPECT_EQ(e.GetStarCount(), 0);
        EXPECT_EQ(clock > 0, row.discovery) << row.what;
    }
}

// UCAC2 ends with zone 288: a field from +53.5° on is not covered (-5, a
// notice and no extract; without a user neither notice nor deletion); one
// from +50° to +56° read from the discs reaches zone 289 and ends with the
// missing-file result.
TEST(UsnoUcac2, Ucac2NorthOfItsCoverage)
{
    FakeDrives noDrives({});
    FixtureCase c = CaseNamed("u2north");
    c.dec = 53.6 * 60 + 30;
    c.decSize = 60;
    for (const bool scan : {false, true}) {
        Workspace w;
        UseFixtureFolders(*w.settings);
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedPrompter prompter;
        if (!scan)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "UCAC2 not cover this zone (declination=  54).");
        platform::ScopedPrompter scope(prompter);
        CCatalogExtractor e(w.settings.get());
        e.m_bScanDrives = scan;
        EXPECT_EQ(e.Extract(RequestFor(c)), kExtractNotCovered);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(fs::exists(CatalogExtractPath()), scan);
    }
    Workspace w;
    TempFolder disc;
    LinkUcac2Disc(disc.Path());
    const FixtureCase wide = CaseNamed("u2north56c");
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Insert CD with original UCAC2 N 3")
        .AnswerMessage(platform::MessageAnswer::Ok, "Insert CD with original UCAC2 N 4")
        .AnswerMessage(platform::MessageAnswer::Ok, "Name of file is " + disc / "u2/z289");
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(w.settings.get());
    EXPECT_EQ(e.Extract(RequestFor(wide, SourceDisc, disc.Path().string())), kExtractMissingFile);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    EXPECT_FALSE(fs::exists(CatalogExtractPath()));
}

// The compaction of the discs in the DataFolder gives the compact form the
// test-data step computed, and the reader takes fields from it.
TEST(UsnoUcac2, CompactionBuildsTheCompactForm)
{
    Workspace w;
    fs::create_directories(w.Data("ucac2"));
    for (const char* cd : {"1cd", "2cd", "3cd"})
        fs::create_directory_symlink(Fixture(std::string("ucac2/") + cd), w.Data(std::string("ucac2/") + cd));
    platform::ScriptedPrompter prompter; // no notice with the hard disc
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(w.settings.get());
    e.m_nSource = SourceHardDisc;
    e.m_nStars = 5;
    e.CompactUcac2(ExtractionRequest{});
    EXPECT_EQ(e.GetStarCount(), 0);
    for (const char* name : {"ucac2.dat", "ucac2sd.bin", "ucac2us.bin", "ucac2/us/108", "ucac2/us/200", "ucac2/us/288"})
        EXPECT_TRUE(Slurp(w.Data(name)) == Slurp(Fixture(std::string("compact/") + (name[5] == '/' ? name + 6 : name))))
            << name;
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    UseFixtureFolders(*w.settings);
    for (const char* name : {"u2southc", "u2ra02c", "u2ra12c", "u2north56c"})
        ExpectExtract(w, CaseNamed(name), RequestFor(CaseNamed(name)), name);
}

// From a disc: a notice before disc 2 (zone 108) and disc 3 (zone 183) only,
// none without a user.
TEST(UsnoUcac2, CompactionNoticesPerDisc)
{
    for (const bool scan : {false, true}) {
        Workspace w;
        TempFolder disc;
        LinkUcac2Disc(disc.Path());
        platform::ScriptedPrompter prompter;
        if (!scan)
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "Insert CD N 2")
                .AnswerMessage(platform::MessageAnswer::Ok, "Insert CD N 3");
        platform::ScopedPrompter scope(prompter);
        CCatalogExtractor e(w.settings.get());
        e.m_nSource = SourceDisc;
        e.m_bScanDrives = scan;
        ExtractionRequest r;
        r.Folder = disc.Path().string();
        e.CompactUcac2(r);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(prompter.Asked().size(), scan ? 0u : 2u);
        EXPECT_TRUE(Slurp(w.Data("ucac2.dat")) == Slurp(Fixture("compact/ucac2.dat")));
    }
}

// A compaction that fails midway names the file and leaves no compact form
// that a later extraction would trust.
TEST(UsnoUcac2, FailedCompactionLeavesNoCompactForm)
{
    Workspace w;
    TempFolder disc;
    LinkUcac2Disc(disc.Path(), {200});
    for (const char* name : {"ucac2.dat", "ucac2sd.bin", "ucac2us.bin"})
        Spit(w.Data(name), "an older compact form");
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, disc / "u2/z200");
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(w.settings.get());
    e.m_nSource = SourceDisc;
    e.m_bScanDrives = true;
    ExtractionRequest r;
    r.Folder = disc.Path().string();
    e.CompactUcac2(r);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    for (const char* name : {"ucac2.dat", "ucac2sd.bin", "ucac2us.bin"})
        EXPECT_FALSE(fs::exists(w.Data(name))) << name;
    EXPECT_TRUE(fs::exists(w.Data("ucac2/us/199"))) << "the folder of the zones' own index files is made";
}

namespace {

// A USNO-A record at raUnits and south pole distance spdUnits (0.01") with
// photometry word w.
std::string UsnoRecord(std::uint32_t raUnits, std::uint32_t spdUnits, std::int32_t word)
{
    std::string r(12, '\0');
    platform::WriteBE<std::uint32_t>(r.data(), raUnits);
    platform::WriteBE<std::uint32_t>(r.data() + 4, spdUnits);
    platform::WriteBE<std::int32_t>(r.data() + 8, word);
    return r;
}

// An accelerator whose quarter hours start at record start(q) (1-based).
std::string Accelerator(const std::function<std::int64_t(int)>& start, int lines = 96)
{
    std::string acc;
    for (int q = 0; q < lines; ++q)
        acc += platform::Format("%7.2f %9lld%12d\n", q / 4.0, static_cast<long long>(start(q)), 0);
    return acc;
}

} // namespace

// USNO-A photometry words and files that lie: magnitudes from the digit
// groups (above 25 stored as 0), accelerator entries beyond or before the
// file and missing lines, a record cut short; reading stays within the file.
TEST(UsnoUcac2, UsnoWordsAndLyingFiles)
{
    FakeDrives noDrives({});
    // Five stars at RA 1 minute onwards, Dec +0.5 degree.
    const std::int32_t words[] = {130151146, -130151146, 17251252, 250249, -999250};
    const double blue[] = {15.1, 15.1, 0, 25.0, 0}, red[] = {14.6, 14.6, 0, 24.9, 25.0};
    std::string records;
    for (int i = 0; i < 5; ++i)
        records += UsnoRecord(90000u * static_cast<std::uint32_t>(i + 1), 32580000u, words[i]);
    struct Row {
        const char* what;
        std::string acc;
        std::string tail;
        int stars;
    } rows[] = {
        {"honest", Accelerator([](int q) { return q == 0 ? 1 : 6; }), "", 5},
        {"entries before the file", Accelerator([](int) { return -50; }), "", 5},
        {"entries beyond the file", Accelerator([](int) { return 1000000; }), "", 0},
        {"a short accelerator", Accelerator([](int) { return 1; }, 0).substr(0, 10), "", 5},
        {"a record cut short", Accelerator([](int) { return 1; }), std::string(7, 'x'), 5},
    };
    for (const Row& row : rows) {
        Workspace w;
        TempFolder usno;
        for (int i = 0; i < 24; ++i) {
            const std::string base = usno / platform::Format("zone%04d", i * 75);
            Spit(base + ".cat", i == 12 ? records + row.tail : std::string());
            Spit(base + ".acc", i == 12 ? row.acc : Accelerator([](int) { return 1; }));
        }
        w.settings->m_strUsnoFolder = usno.Path().string();
        ExtractionRequest r;
        r.Code = CatalogUsnoA;
        r.RaCenter = 5;
        r.RaSize = 10;
        r.DecCenter = 30;
        r.DecSize = 40;
        r.MagMin = 0;
        r.MagMax = 30;
        r.Source = SourceHardDisc;
        CCatalogExtractor e(w.settings.get());
        ASSERT_EQ(e.Extract(r), 1) << row.what;
        const auto stars = ReadCatalogExtract(CatalogExtractPath());
        ASSERT_EQ(static_cast<int>(stars.size()), row.stars) << row.what;
        for (int i = 0; i < row.stars; ++i) {
            EXPECT_EQ(stars[i].RaMinutes, i + 1.0) << row.what;
            EXPECT_EQ(stars[i].DecArcmin, 32580000 / 6000.0 - 5400.0) << row.what;
            EXPECT_EQ(stars[i].Mag1, blue[i]) << row.what << " word " << words[i];
            EXPECT_EQ(stars[i].Mag2, red[i]) << row.what << " word " << words[i];
            EXPECT_EQ(stars[i].PmRa, 0.0);
            EXPECT_EQ(stars[i].ErrRa, 1.0);
            EXPECT_EQ(stars[i].ErrPmDec, 1.0);
        }
    }
}

// A compact form whose tables lie: starts beyond the data file, index
// entries below 0 or beyond the zone; reading stays within the zone.
TEST(UsnoUcac2, LyingCompactTablesAreReadWithinTheZone)
{
    FakeDrives noDrives({});
    const FixtureCase c = CaseNamed("u2ra12c"); // from index entry 1
    const std::string sd = Slurp(Fixture("compact/ucac2sd.bin"));
    const std::string us = Slurp(Fixture("compact/ucac2us.bin"));
    struct Row {
        const char* what;
        std::function<void(std::string& sd, std::string& us)> lie;
        bool sameStars;
    } rows[] = {
        {"index entries below 0", [](std::string&, std::string& u) {
             for (std::size_t at = 0; at + 4 <= u.size(); at += 4)
                 platform::WriteLE<std::int32_t>(u.data() + at, -7);
         }, true},
        {"a short index", [](std::string&, std::string& u) { u.resize(100); }, true},
        {"index entries beyond every zone", [](std::string&, std::string& u) {
             for (std::size_t at = 0; at + 4 <= u.size(); at += 4)
                 platform::WriteLE<std::int32_t>(u.data() + at, 100000000);
         }, false},
        {"starts beyond the data file", [](std::string& s, std::string&) {
             for (std::size_t at = 4; at + 4 <= s.size(); at += 8)
                 platform::WriteLE<std::int32_t>(s.data() + at, 2000000000);
         }, false},
    };
    for (const Row& row : rows) {
        Workspace w;
        UseFixtureFolders(*w.settings);
        CopyCompactForm();
        std::string lyingSd = sd, lyingUs = us;
        row.lie(lyingSd, lyingUs);
        Spit(w.Data("ucac2sd.bin"), lyingSd);
        Spit(w.Data("ucac2us.bin"), lyingUs);
        CCatalogExtractor e(w.settings.get());
        ASSERT_EQ(e.Extract(RequestFor(c)), 1) << row.what;
        const std::string got = Slurp(CatalogExtractPath());
        if (row.sameStars)
            EXPECT_TRUE(got == Slurp(Fixture("expect/" + c.name + ".bin"))) << row.what;
        else
            EXPECT_TRUE(got.empty()) << row.what;
    }
}

namespace {

// A UCAC2 distribution record at RA raMas and Dec decMas (mas), magnitude
// 10.00, the other bytes from seed.
std::string Ucac2Record(std::int32_t raMas, std::int32_t decMas, unsigned char seed)
{
    std::string r(44, static_cast<char>(seed));
    platform::WriteLE<std::int32_t>(r.data(), raMas);
    platform::WriteLE<std::int32_t>(r.data() + 4, decMas);
    platform::WriteLE<std::uint16_t>(r.data() + 8, 1000);
    return r;
}

} // namespace

// Zone files cut inside a record keep their whole records: the compaction
// copies them with their half-degree entries (a zone whose last star lies at
// 10 degrees gets entries 0 to 18 from its stars and the last record after),
// an empty zone points at its start; the reader ignores the cut record.
TEST(UsnoUcac2, ZoneFilesCutInsideARecord)
{
    Workspace w;
    TempFolder disc;
    LinkUcac2Disc(disc.Path(), {108, 109, 104});
    const std::int32_t dec108 = static_cast<std::int32_t>((-90 + 107 * 0.5 + 0.25) * 3600000);
    Spit(disc / "u2/z108", Ucac2Record(1080000, dec108, 1) + Ucac2Record(15120000, dec108, 2) +
                               Ucac2Record(36000000, dec108, 3) + "x");
    Spit(disc / "u2/z109", "");
    Spit(disc / "u2/z104", Slurp(Fixture("ucac2/1cd/u2/z104")) + std::string(20, 'y'));
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    CCatalogExtractor e(w.settings.get());
    e.m_nSource = SourceDisc;
    e.m_bScanDrives = true;
    ExtractionRequest r;
    r.Folder = disc.Path().string();
    e.CompactUcac2(r);
    ASSERT_TRUE(prompter.Done()) << prompter.Report();
    const std::string data = Slurp(w.Data("ucac2.dat"));
    ASSERT_GE(data.size(), 66u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(data[static_cast<std::size_t>(22 * i + 12)], static_cast<char>(i + 1)) << "record " << i;
    const std::string z108 = Slurp(w.Data("ucac2/us/108")), z109 = Slurp(w.Data("ucac2/us/109"));
    ASSERT_EQ(z108.size(), 2876u);
    ASSERT_EQ(z109.size(), 2876u);
    for (int j = 0; j < 719; ++j) {
        // Boundaries 0.5 to 4.0 degrees: the star at 4.2; 4.5 to 9.5: the one
        // at 10; beyond: the last record.
        const std::int32_t want = j <= 7 ? 1 : 2;
        EXPECT_EQ(platform::ReadLE<std::int32_t>(z108.data() + 4 * j), want) << "entry " << j;
        EXPECT_EQ(platform::ReadLE<std::int32_t>(z109.data() + 4 * j), 0) << "entry " << j;
    }
    const std::string starts = Slurp(w.Data("ucac2sd.bin"));
    ASSERT_GE(starts.size(), 24u);
    EXPECT_EQ(platform::ReadLE<std::int32_t>(starts.data() + 8), 109);
    EXPECT_EQ(platform::ReadLE<std::int32_t>(starts.data() + 12), 3);
    EXPECT_EQ(platform::ReadLE<std::int32_t>(starts.data() + 20), 3);
    // The reader from the disc: the cut record of zone 104 is left out.
    const FixtureCase c = CaseNamed("u2south");
    CCatalogExtractor reader(w.settings.get());
    reader.m_bScanDrives = true;
    ExtractionRequest field = RequestFor(c, SourceDisc, disc.Path().string());
    field.DecCenter = (-90 + 103.5 * 0.5) * 60; // zone 104 alone
    field.DecSize = 20;
    ASSERT_EQ(reader.Extract(field), 1);
    std::string want;
    for (const CatalogStarRecord& star : ReadCatalogExtract(Fixture("expect/u2south.bin")))
        if (star.DecArcmin >= field.DecCenter - 10 && star.DecArcmin <= field.DecCenter + 10) {
            const auto bytes = EncodeCatalogStarRecord(star);
            want.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    EXPECT_FALSE(want.empty());
    testing_support::ExpectSameRecords(Slurp(CatalogExtractPath()), want, "zone 104 with a cut record");
}
