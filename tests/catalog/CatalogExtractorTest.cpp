#include "catalog/CatalogExtractor.h"

#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"

#include "FakeDrives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() /
               ("orvela-catext-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Extractor whose readers are stubs that log their calls and do what a test
// asks: return a code, write records, or throw the file error of a missing
// catalogue file after writing part of the extract.
class StubExtractor : public CCatalogExtractor {
public:
    StubExtractor() : CCatalogExtractor(nullptr) {}

    std::vector<std::pair<int, ExtractionRequest>> calls;
    int result = 1;
    int recordsToWrite = 0;
    std::string missingFile;  // when set, the reader throws for it

    int Run(const ExtractionRequest& request)
    {
        Readers r;
        r.Hipparcos = Stub(1);
        r.Tycho2 = Stub(2);
        r.Usno = Stub(3);
        r.Ucac2 = Stub(4);
        r.Ucac3 = Stub(5);
        r.Ucac4 = Stub(6);
        return ExtractWith(request, r);
    }

private:
    Reader Stub(int code)
    {
        return [this, code](const ExtractionRequest& request) {
            calls.emplace_back(code, request);
            EXPECT_EQ(m_nSource, request.Source);
            EXPECT_EQ(m_nStars, 0);
            platform::File out(CatalogExtractPath(), platform::File::Mode::Create);
            for (int i = 0; i < recordsToWrite; ++i) {
                CatalogStarRecord rec;
                rec.RaMinutes = i;
                WriteCatalogStarRecord(out, rec);
            }
            if (!missingFile.empty())
                platform::File(missingFile, platform::File::Mode::Read);
            m_nStars = recordsToWrite;
            return result;
        };
    }
};

ExtractionRequest Request(int code, int source = SourceHardDisc)
{
    ExtractionRequest r;
    r.Code = code;
    r.RaCenter = 300;
    r.DecCenter = 600;
    r.RaSize = 4;
    r.DecSize = 30;
    r.MagMin = 0;
    r.MagMax = 16;
    r.Folder = "/media/cdrom";
    r.Source = source;
    return r;
}

struct DataFolderScope {
    TempDir dir;
    std::string old = platform::DataFolder();
    DataFolderScope() { platform::SetDataFolder(dir.path.string()); }
    ~DataFolderScope() { platform::SetDataFolder(old); }
};

} // namespace

TEST(CatalogConventions, SecantFactorAndUnitConversions)
{
    // The factor the downloader uses too: 3.1415926535 / 180, not pi / 180.
    EXPECT_EQ(kSecantRadiansPerDegree, 0.017453292519444445);
    EXPECT_NE(kSecantRadiansPerDegree, M_PI / 180.0);
    const struct {
        double decArcmin;
    } decs[] = {{0.0}, {1800.0}, {-3600.0}, {5399.0}, {-2745.5}};
    for (const auto& d : decs) {
        const double sec = 1.0 / std::cos(d.decArcmin / 60.0 * 0.017453292519444445);
        EXPECT_EQ(DeclinationSecant(d.decArcmin), sec) << d.decArcmin;
    }
    const double sec60 = DeclinationSecant(3600.0); // about 2
    EXPECT_EQ(RaErrorToSeconds(30.0, sec60), 30.0 * sec60 / 15000.0);
    EXPECT_EQ(PmRaToMsPerYear(-45.0, sec60), -45.0 * sec60 / 15.0);
    EXPECT_EQ(PmRaTenthsToMsPerYear(-450.0, sec60), -450.0 * sec60 / 150.0);
}

TEST(CatalogConventions, FieldWindowIncludesEveryBound)
{
    const FieldWindow w(Request(CatalogUcac4)); // RA 298..302 min, Dec 585..615', mag 0..16
    EXPECT_EQ(w.Ra1, 298.0);
    EXPECT_EQ(w.Ra2, 302.0);
    EXPECT_EQ(w.Dec1, 585.0);
    EXPECT_EQ(w.Dec2, 615.0);
    const struct {
        double ra, dec, mag;
        bool in;
    } cases[] = {
        {298.0, 585.0, 0.0, true},  {302.0, 615.0, 16.0, true}, {300.0, 600.0, 8.0, true},
        {297.999, 600.0, 8.0, false}, {302.001, 600.0, 8.0, false}, {300.0, 584.999, 8.0, false},
        {300.0, 615.001, 8.0, false}, {300.0, 600.0, -0.001, false}, {300.0, 600.0, 16.001, false},
        {300.0, 600.0, NAN, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w.Accepts(c.ra, c.dec, c.mag), c.in) << c.ra << " " << c.dec << " " << c.mag;
}

TEST(CatalogConventions, SubstringTreatsColumnsBeyondTheLineAsBlanks)
{
    const std::string line = "0123456789";
    const struct {
        std::string_view text;
        int first, last;
        std::string expected;
    } cases[] = {
        {line, 0, 3, "0123"},
        {line, 8, 9, "89"},
        {line, 8, 12, "89   "},     // runs past the end of a short line
        {line, 12, 15, "    "},     // wholly beyond it
        {"", 0, 2, "   "},
        {line, 5, 5, "5"},
        {line, 5, 4, ""},
        {std::string_view("01\0" "345", 6), 0, 5, "01    "}, // a line buffer ends at its NUL
        {line, -2, 1, "  01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Substring(c.text, c.first, c.last), c.expected) << c.first << ".." << c.last;
}

TEST(CatalogExtractor, ConstructionAndFirstStars)
{
    CCatalogExtractor e(nullptr);
    EXPECT_EQ(e.GetStarCount(), 0);
    EXPECT_FALSE(e.m_bScanDrives);
    e.m_dRa[999] = 1;
    e.m_dDec[999] = 2;
    e.m_dMag[999] = 3;
    double ra = -1, dec = -1, mag = -1;
    EXPECT_TRUE(e.GetStar(999, ra, dec, mag));
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(dec, 2);
    EXPECT_EQ(mag, 3);
    EXPECT_FALSE(e.GetStar(1000, ra, dec, mag));
    EXPECT_FALSE(e.GetStar(-1, ra, dec, mag));
    EXPECT_EQ(ra, 1);
}

// Each code reaches its own reader with the request unchanged and Source in
// m_nSource; the reader's result is passed on, except Hipparcos's (always 1).
TEST(CatalogExtractor, DispatchesEachCodeToItsReader)
{
    DataFolderScope data;
    platform::ScriptedPrompter prompter; // no message expected
    platform::ScopedPrompter scope(prompter);
    for (int code = 1; code <= 6; ++code) {
        for (int readerResult : {1, -5, -6}) {
            StubExtractor e;
            e.result = readerResult;
            e.recordsToWrite = 3;
            const int got = e.Run(Request(code, code % 2 ? SourceDisc : SourceHardDisc));
            ASSERT_EQ(e.calls.size(), 1u) << "code " << code;
            EXPECT_EQ(e.calls[0].first, code);
            EXPECT_EQ(e.calls[0].second.Folder, "/media/cdrom");
            EXPECT_EQ(e.calls[0].second.RaSize, 4);
            EXPECT_EQ(e.m_nSource, code % 2 ? SourceDisc : SourceHardDisc);
            EXPECT_EQ(got, code == CatalogHipparcos ? 1 : readerResult) << "code " << code;
            EXPECT_EQ(e.GetStarCount(), 3);
        }
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST(CatalogExtractor, CodesOutsideOneToSixSucceedWithoutTouchingTheExtract)
{
    DataFolderScope data;
    {
        platform::File f(CatalogExtractPath(), platform::File::Mode::Create);
        f.Write("old extract");
    }
    for (int code : {0, 7, 8, 9, -1, 100}) {
        StubExtractor e;
        e.m_nStars = 5;
        EXPECT_EQ(e.Run(Request(code)), 1) << code;
        EXPECT_TRUE(e.calls.empty());
        EXPECT_EQ(e.GetStarCount(), 0);
    }
    EXPECT_EQ(fs::file_size(CatalogExtractPath()), 11u);
}

// A reader's throwing open of a missing catalogue file: the user is told which
// file, the half-written extract is deleted and the result is -6, for
// Hipparcos too.
TEST(CatalogExtractor, FileErrorInAReaderGivesMissingFileAndNoExtract)
{
    DataFolderScope data;
    for (int code : {CatalogHipparcos, CatalogTycho2, CatalogUcac2}) {
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, data.dir / "tabhip.fdb");
        platform::ScopedPrompter scope(prompter);
        StubExtractor e;
        e.recordsToWrite = 2;
        e.missingFile = data.dir / "tabhip.fdb";
        EXPECT_EQ(e.Run(Request(code)), kExtractMissingFile) << code;
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << code;
        EXPECT_EQ(e.GetStarCount(), 0);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 1u);
        EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Stop);
    }
}

// An extract that cannot be written (a folder in its place) is told as the
// list that could not be written, by what it holds, with what to change,
// without the advice to set the catalogue's folder, which is not at fault;
// the result is that of a failed extraction.
TEST(CatalogExtractor, UnwritableExtractIsNotToldAsAMissingCatalogue)
{
    DataFolderScope data;
    fs::create_directory(CatalogExtractPath());
    for (int code : {CatalogHipparcos, CatalogTycho2, CatalogUcac4}) {
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, CatalogExtractPath());
        platform::ScopedPrompter scope(prompter);
        StubExtractor e;
        EXPECT_EQ(e.Run(Request(code)), kExtractMissingFile) << code;
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 1u);
        EXPECT_EQ(prompter.Asked()[0].text, "Не удаётся записать список звёзд каталога для отождествления в файл " +
                                                CatalogExtractPath() + ": это папка, а не файл.\r\nНа месте "
                                                "файла " + CatalogExtractPath() + " стоит папка: переименуйте или "
                                                "перенесите её.")
            << prompter.Asked()[0].text;
        EXPECT_EQ(prompter.Asked()[0].text.find("Папку каталога"), std::string::npos) << code;
        EXPECT_TRUE(fs::is_directory(CatalogExtractPath()));
    }
}

// A field without stars: the extract exists, empty, and the result is 1.
TEST(CatalogExtractor, EmptyFieldGivesEmptyExtractAndOne)
{
    DataFolderScope data;
    for (int code = 1; code <= 6; ++code) {
        StubExtractor e;
        e.result = 1;
        EXPECT_EQ(e.Run(Request(code)), 1);
        ASSERT_TRUE(fs::exists(CatalogExtractPath()));
        EXPECT_EQ(fs::file_size(CatalogExtractPath()), 0u);
        EXPECT_EQ(e.GetStarCount(), 0);
    }
}

// Runs without a user scan the optical discs: the first mount point in the
// platform's order (the lowest drive letter of old) becomes the disc folder;
// fixed and pseudo file systems are no discs.
TEST(CatalogExtractor, DriveScanTakesTheFirstOpticalDisc)
{
    DataFolderScope data;
    const struct {
        std::vector<std::pair<std::string, std::string>> mounts;
        bool scan;
        std::string folder;
    } cases[] = {
        {{{"/media/g", "iso9660"}, {"/media/e", "udf"}, {"/home", "ext4"}}, true, "/media/e/"},
        {{{"/media/g", "iso9660"}, {"/media/e", "udf"}, {"/home", "ext4"}}, false, "/media/cdrom"},
        {{{"/home", "ext4"}, {"/proc", "proc"}, {"/mnt/nas", "nfs"}}, true, "/media/cdrom"},
        {{}, true, "/media/cdrom"},
    };
    for (const auto& c : cases) {
        FakeDrives drives(c.mounts);
        StubExtractor e;
        e.m_bScanDrives = c.scan;
        e.Run(Request(CatalogUcac4, SourceDisc));
        ASSERT_EQ(e.calls.size(), 1u);
        EXPECT_EQ(e.calls[0].second.Folder, c.folder) << c.mounts.size() << " mounts, scan " << c.scan;
    }
}
