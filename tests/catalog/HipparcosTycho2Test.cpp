#include "catalog/CatalogExtractor.h"
#include "catalog/TextCatalogues.h"

#include "settings/Properties.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include "CatalogWorkspace.h"
#include "FakeDrives.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;
using testing_support::TestDataPath;

using testing_support::FixtureCase;
using testing_support::Slurp;
using testing_support::Spit;
using testing_support::Workspace;
using testing_support::TempFolder;

namespace {

// The file with "\r\n" line ends turned into "\n", as the data centres ship it.
std::string LfOnly(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            out += bytes[i];
    return out;
}

// The Hipparcos and Tycho-2 readers behind the extraction dispatch; the
// other catalogues are not asked for here.
class TextReaders : public CCatalogExtractor {
public:
    explicit TextReaders(CProperties* settings) : CCatalogExtractor(settings) {}
    int Run(const ExtractionRequest& request)
    {
        Readers r;
        r.Hipparcos = [this](const ExtractionRequest& q) { return ReadHipparcos(q); };
        r.Tycho2 = [this](const ExtractionRequest& q) { return ReadTycho2(q); };
        r.Usno = r.Ucac2 = r.Ucac3 = r.Ucac4 = [](const ExtractionRequest&) {
            ADD_FAILURE() << "another catalogue's reader was called";
            return 0;
        };
        return ExtractWith(request, r);
    }
};

std::vector<FixtureCase> Cases()
{
    return testing_support::ReadFixtureCases("tycho/cases.txt", 15);
}

FixtureCase CaseNamed(const std::string& name)
{
    return testing_support::CaseNamed(Cases(), name);
}

ExtractionRequest RequestFor(const FixtureCase& c, int source = SourceHardDisc, const std::string& folder = "")
{
    return testing_support::FixtureRequest(c, c.set == "hip" ? CatalogHipparcos : CatalogTycho2, source, folder);
}

// The index file a case's catalogue comes with in the fixture.
std::string FixtureIndexOf(const FixtureCase& c)
{
    if (c.set == "hip")
        return TestDataPath("tycho/tabhip.fdb");
    return TestDataPath(c.set == "split" ? "tycho/tabtyco2-split.fdb" : "tycho/tabtyco2.fdb");
}

std::string IndexNameOf(const FixtureCase& c)
{
    return c.set == "hip" ? kHipparcosIndexName : kTycho2IndexName;
}

// Points the settings at the fixture folder of a case.
void UseFixtureFolders(CProperties& s, const FixtureCase& c)
{
    s.m_strHipparcosFolder = TestDataPath("tycho/hip");
    s.m_strTycho2Folder = TestDataPath(c.set == "split" ? "tycho/split" : "tycho/cat");
}

// Runs a case and checks the extract byte for byte against the records
// computed independently by the test-data step.
void ExpectExtract(Workspace& w, const FixtureCase& c, const ExtractionRequest& request, const std::string& what)
{
    platform::ScriptedPrompter prompter; // no message expected
    platform::ScopedPrompter scope(prompter);
    TextReaders e(w.settings.get());
    ASSERT_EQ(e.Run(request), 1) << what;
    const std::string got = Slurp(CatalogExtractPath());
    const std::string want = Slurp(TestDataPath("tycho/expect/" + c.name + ".bin"));
    testing_support::ExpectSameRecords(got, want, what);
    EXPECT_EQ(e.GetStarCount(), c.stars) << what;
    // The first stars' arrays follow the records.
    testing_support::ExpectFirstStars(e, what);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

// The corner test of the index regions of the first design: a corner of
// either rectangle inside the other, right and bottom edges excluded.
bool CornerTest(const Tycho2Index& index, int i, double ra1, double dec1, double ra2, double dec2)
{
    const double l = std::trunc(ra1), t = std::trunc(dec1), r = std::trunc(ra2), b = std::trunc(dec2);
    const double rl = index.RaMin[i], rt = index.DecMin[i], rr = index.RaMax[i], rb = index.DecMax[i];
    auto in = [](double x, double y, double l0, double t0, double r0, double b0) {
        return l0 <= x && x < r0 && t0 <= y && y < b0;
    };
    return in(l, t, rl, rt, rr, rb) || in(r, t, rl, rt, rr, rb) || in(l, b, rl, rt, rr, rb) ||
           in(r, b, rl, rt, rr, rb) || in(rl, rt, l, t, r, b) || in(rr, rt, l, t, r, b) ||
           in(rl, rb, l, t, r, b) || in(rr, rb, l, t, r, b);
}

// Random texts of a fixed-point form of IntChars characters, the point and
// FracDigits digits (FracDigits 0: an integer field without a point), and
// numbers printed in it: where the fixed-point reader takes the field, its
// value is exactly the run-time conversion's, sign of zero included. Returns
// how many fields the reader took.
template <int IntChars, int FracDigits>
int FixedFormAgrees(std::mt19937& rng)
{
    const std::string alphabet = "   0123456789012345678901234567890123456789-+.e";
    const int width = FracDigits > 0 ? IntChars + 1 + FracDigits : IntChars;
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string field(static_cast<std::size_t>(width), ' ');
        for (int k = 0; k < width; ++k)
            field[static_cast<std::size_t>(k)] =
                k == IntChars && rng() % 8 != 0 ? '.' : alphabet[rng() % alphabet.size()];
        if (rng() % 2) {
            // Sign and IntChars - 1 digits before the point fit the field.
            std::int64_t limit = 1;
            for (int k = 0; k < IntChars - 1 + FracDigits; ++k)
                limit *= 10;
            const auto mantissa = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limit)) *
                                  (rng() % 2 ? -1 : 1);
            field = platform::Format("%*.*f", width, FracDigits,
                                     static_cast<double>(mantissa) / std::pow(10.0, FracDigits));
        }
        const std::string line = "xx" + field + "|";
        double v = -1;
        bool took;
        if constexpr (FracDigits > 0)
            took = ColumnFixed<IntChars, FracDigits>(line, 2, v);
        else
            took = ColumnInteger<IntChars>(line, 2, v);
        if (!took)
            continue;
        ++taken;
        const double a = platform::CrtAtof(field);
        if (!(a == v && std::signbit(a) == std::signbit(v))) {
            ADD_FAILURE() << "'" << field << "' read as " << v << ", not " << a;
            break;
        }
    }
    return taken;
}

} // namespace

// Every fixture field, from the settings' folders with the fixture's own
// index files: the reader's edge cases (a field reaching 24 h, '+' in RAdeg,
// a field inside a region and a region inside a field, a region crossing the
// field without a corner inside, stars without mean position, the split
// region going on from file 03 into file 04, a blank VT, the star without
// astrometry) are rows of this table.
TEST(HipparcosTycho2, FixtureFieldsMatchTheIndependentExtracts)
{
    // Tycho-2 lines are read in tasks at once: the extract is the same
    // whatever the number of tasks (one, as many as the reader chooses, and
    // so many that some hold a few lines only).
    for (int tasks : {0, 1, 3, 8}) {
        SetTycho2ReaderTasks(tasks);
        for (const FixtureCase& c : Cases()) {
            Workspace w;
            fs::copy_file(FixtureIndexOf(c), w.Data(IndexNameOf(c)));
            UseFixtureFolders(*w.settings, c);
            ExpectExtract(w, c, RequestFor(c), c.name + " in " + std::to_string(tasks) + " tasks");
        }
    }
    SetTycho2ReaderTasks(0);
}

// The crosswise region holds the only stars of its field: a corner test would
// have read none of them.
TEST(HipparcosTycho2, RegionCrossingTheFieldIsRead)
{
    const FixtureCase c = CaseNamed("cross");
    ASSERT_GT(c.stars, 0);
    Tycho2Index index;
    ASSERT_TRUE(DecodeTycho2Index(Slurp(FixtureIndexOf(c)), index));
    const FieldWindow win(RequestFor(c));
    int overlapping = 0, cornered = 0;
    for (int i = 0; i < kTycho2Regions; ++i) {
        if (index.FirstLine[i] == index.FirstLine[i + 1])
            continue;
        overlapping += RegionOverlapsField(index, i, win.Ra1, win.Dec1, win.Ra2, win.Dec2);
        cornered += CornerTest(index, i, win.Ra1, win.Dec1, win.Ra2, win.Dec2);
    }
    EXPECT_EQ(overlapping, 1);
    EXPECT_EQ(cornered, 0);
}

// The overlap test reads every region the corner test reads.
TEST(HipparcosTycho2, OverlapTestReadsEveryRegionTheCornerTestReads)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ra(-20, 1460), dec(-5500, 5500), size(0, 400);
    Tycho2Index index;
    for (int i = 0; i < kTycho2Regions; ++i) {
        index.RaMin[i] = static_cast<std::int16_t>(ra(rng));
        index.RaMax[i] = static_cast<std::int16_t>(index.RaMin[i] + size(rng));
        index.DecMin[i] = static_cast<std::int16_t>(dec(rng));
        index.DecMax[i] = static_cast<std::int16_t>(index.DecMin[i] + size(rng));
    }
    std::uniform_real_distribution<double> fra(-30, 1470), fdec(-5500, 5500), fsize(0, 600);
    int both = 0;
    for (int f = 0; f < 200; ++f) {
        const double ra1 = fra(rng), dec1 = fdec(rng);
        const double ra2 = ra1 + fsize(rng), dec2 = dec1 + fsize(rng);
        for (int i = 0; i < kTycho2Regions; ++i) {
            if (CornerTest(index, i, ra1, dec1, ra2, dec2)) {
                ++both;
                ASSERT_TRUE(RegionOverlapsField(index, i, ra1, dec1, ra2, dec2)) << f << " " << i;
            }
        }
    }
    EXPECT_GT(both, 100);
    // The empty box of a region without stars overlaps nothing.
    index.RaMin[0] = index.DecMin[0] = kEmptyBoxMin;
    index.RaMax[0] = index.DecMax[0] = kEmptyBoxMax;
    EXPECT_FALSE(RegionOverlapsField(index, 0, -100, -5400, 1500, 5400));
}

// The disc layouts (CATS/HIP_main.dat, DATA/catalog.dat) are found whatever
// the case of their names; copies whose lines end with LF alone read the same.
TEST(HipparcosTycho2, DiscLayoutsAndLfOnlyCopies)
{
    for (bool lfOnly : {false, true}) {
        for (const char* name : {"taurus", "cross", "hipfield", "hip24h", "hipzero"}) {
            const FixtureCase c = CaseNamed(name);
            Workspace w;
            fs::copy_file(FixtureIndexOf(c), w.Data(IndexNameOf(c)));
            TempFolder disc;
            std::string hip = Slurp(TestDataPath("tycho/hip/hip_main.dat"));
            std::string cat = Slurp(TestDataPath("tycho/cat/catalog.dat"));
            if (lfOnly) {
                hip = LfOnly(hip);
                cat = LfOnly(cat);
                ASSERT_EQ(hip.find('\n'), 450u);
                ASSERT_EQ(cat.find('\n'), 206u);
            }
            Spit(disc / "cats/hip_main.DAT", hip);
            Spit(disc / "Data/CATALOG.dat", cat);
            ExpectExtract(w, c, RequestFor(c, SourceDisc, disc.Path().string()),
                          std::string(name) + (lfOnly ? " LF" : " CRLF"));
        }
    }
}

// A missing index file is built once from the catalogue, stored (the same
// bytes as the index built independently by the test-data step) and used.
TEST(HipparcosTycho2, MissingIndexIsBuiltFromTheCatalogue)
{
    struct {
        const char* caseName;
        const char* copy;      // catalogue file copied into a folder of its own, or none
        bool lfOnly;
        const char* expected;  // the independently built index
    } rows[] = {
        {"hipfield", nullptr, false, "tycho/tabhip.fdb"},
        {"hip24h", "hip_main.dat", true, "tycho/tabhip.fdb"},
        {"taurus", nullptr, false, "tycho/tabtyco2.fdb"},              // from index.dat
        {"regioninside", "catalog.dat", false, "tycho/tabtyco2-tyc1.fdb"}, // no index.dat: TYC1 blocks
        {"cross", "catalog.dat", true, "tycho/tabtyco2-tyc1.fdb"},
        {"split", nullptr, false, "tycho/tabtyco2-split.fdb"},
    };
    for (const auto& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        Workspace w;
        UseFixtureFolders(*w.settings, c);
        TempFolder copy;
        if (row.copy) {
            const std::string from =
                TestDataPath(std::string(c.set == "hip" ? "tycho/hip/" : "tycho/cat/") + row.copy);
            std::string bytes = Slurp(from);
            Spit(copy / row.copy, row.lfOnly ? LfOnly(bytes) : bytes);
            (c.set == "hip" ? w.settings->m_strHipparcosFolder : w.settings->m_strTycho2Folder) =
                copy.Path().string();
        }
        ASSERT_FALSE(fs::exists(w.Data(IndexNameOf(c))));
        ExpectExtract(w, c, RequestFor(c), row.caseName);
        EXPECT_TRUE(Slurp(w.Data(IndexNameOf(c))) == Slurp(TestDataPath(row.expected))) << row.caseName;
        // The stored index serves the next extraction as it is.
        const auto stamp = fs::last_write_time(w.Data(IndexNameOf(c)));
        ExpectExtract(w, c, RequestFor(c), std::string(row.caseName) + " again");
        EXPECT_EQ(fs::last_write_time(w.Data(IndexNameOf(c))), stamp);
    }
}

// The index belongs to the catalogue files it was built from: pointing the
// settings at another copy of Tycho-2 builds it anew instead of reading the
// new files through the old regions, and an unchanged folder keeps it.
TEST(HipparcosTycho2, AnIndexOfOtherCatalogueFilesIsRebuilt)
{
    Workspace w;
    const FixtureCase first = CaseNamed("taurus");
    UseFixtureFolders(*w.settings, first);
    ExpectExtract(w, first, RequestFor(first), "first folder");
    const std::string note = w.Data("tabtyco2.src");
    ASSERT_TRUE(fs::exists(note));
    EXPECT_EQ(Slurp(note), IndexSourceKey({TestDataPath("tycho/cat/catalog.dat")}));

    const FixtureCase other = CaseNamed("split");
    UseFixtureFolders(*w.settings, other);
    ExpectExtract(w, other, RequestFor(other), "another folder");
    EXPECT_TRUE(Slurp(w.Data(kTycho2IndexName)) == Slurp(TestDataPath("tycho/tabtyco2-split.fdb")))
        << "the index of the first folder was kept";

    // Back to the first copy: rebuilt once more, then kept.
    UseFixtureFolders(*w.settings, first);
    ExpectExtract(w, first, RequestFor(first), "first folder again");
    EXPECT_TRUE(Slurp(w.Data(kTycho2IndexName)) == Slurp(TestDataPath("tycho/tabtyco2.fdb")));
    const auto stamp = fs::last_write_time(w.Data(kTycho2IndexName));
    ExpectExtract(w, first, RequestFor(first), "unchanged folder");
    EXPECT_EQ(fs::last_write_time(w.Data(kTycho2IndexName)), stamp);
}

// An index file of the wrong size (cut short) is not read as regions: it is
// rebuilt.
TEST(HipparcosTycho2, IndexOfTheWrongSizeIsRebuilt)
{
    for (const char* name : {"hipfield", "taurus"}) {
        const FixtureCase c = CaseNamed(name);
        Workspace w;
        UseFixtureFolders(*w.settings, c);
        Spit(w.Data(IndexNameOf(c)), Slurp(FixtureIndexOf(c)).substr(0, 1000));
        ExpectExtract(w, c, RequestFor(c), name);
        EXPECT_TRUE(Slurp(w.Data(IndexNameOf(c))) == Slurp(FixtureIndexOf(c))) << name;
    }
}

// The reading itself stops at Abort too, at its first step and with lines
// still being read: no extract, result 21.
TEST(HipparcosTycho2, AbortDuringTheReading)
{
    SetTycho2ReaderTasks(3); // several tasks at work when the stop comes
    for (int abortAt : {1, 3}) {
        for (const char* name : {"hipwhole", "wholesky", "split"}) {
            const FixtureCase c = CaseNamed(name);
            Workspace w;
            fs::copy_file(FixtureIndexOf(c), w.Data(IndexNameOf(c)));
            UseFixtureFolders(*w.settings, c);
            platform::ScriptedProgressFace face;
            face.AbortAtStep(abortAt);
            TextReaders e(w.settings.get());
            EXPECT_EQ(e.Run(RequestFor(c)), platform::kStoppedByUser) << name << " at step " << abortAt;
            EXPECT_FALSE(fs::exists(CatalogExtractPath())) << name;
            EXPECT_EQ(e.GetStarCount(), 0);
            // The index stays as it was.
            EXPECT_TRUE(Slurp(w.Data(IndexNameOf(c))) == Slurp(FixtureIndexOf(c))) << name;
        }
    }
    SetTycho2ReaderTasks(0);
}

// The index build shows progress and stops at Abort: no index, no extract,
// result 21.
TEST(HipparcosTycho2, AbortDuringTheIndexBuild)
{
    for (const char* name : {"hipfield", "regioninside"}) {
        const FixtureCase c = CaseNamed(name);
        Workspace w;
        UseFixtureFolders(*w.settings, c);
        TempFolder copy; // catalog.dat without index.dat: the build reads the catalogue
        if (c.set != "hip") {
            fs::copy_file(TestDataPath("tycho/cat/catalog.dat"), copy / "catalog.dat");
            w.settings->m_strTycho2Folder = copy.Path().string();
        }
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedProgressFace face;
        face.AbortAtStep(1);
        TextReaders e(w.settings.get());
        EXPECT_EQ(e.Run(RequestFor(c)), platform::kStoppedByUser) << name;
        EXPECT_GE(face.Steps(), 1);
        EXPECT_FALSE(fs::exists(w.Data(IndexNameOf(c)))) << name;
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << name;
        EXPECT_EQ(e.GetStarCount(), 0);
    }
}

// Missing files do not escape as file errors: the user is told which file,
// the extract is deleted and the result is -6 (for Hipparcos too).
TEST(HipparcosTycho2, MissingFilesGiveAMessageAndMinusSix)
{
    FakeDrives noDrives({}); // the Tycho-2 folder discovery finds nothing at once
    struct {
        const char* caseName;
        std::function<void(Workspace&, TempFolder&)> setUp;
        std::string expectedInMessage;
    } rows[] = {
        {"hipfield", [](Workspace& w, TempFolder& t) { w.settings->m_strHipparcosFolder = t / "nowhere"; },
         "hip_main.dat"},
        {"taurus", [](Workspace& w, TempFolder& t) { w.settings->m_strTycho2Folder = t / "nowhere"; },
         "catalog.dat"},
        // A region of the index needs split file 03, which is missing.
        {"split",
         [](Workspace& w, TempFolder& t) {
             fs::copy_file(TestDataPath("tycho/tabtyco2-split.fdb"), w.Data(kTycho2IndexName));
             for (const char* f : {"tyc2.dat.00", "tyc2.dat.01", "tyc2.dat.02"})
                 fs::create_symlink(TestDataPath(std::string("tycho/split/") + f), t / f);
             w.settings->m_strTycho2Folder = t.Path().string();
         },
         "tyc2.dat.03"},
        // The region of file 03 goes on into file 04, which is missing.
        {"splitwest",
         [](Workspace& w, TempFolder& t) {
             fs::copy_file(TestDataPath("tycho/tabtyco2-split.fdb"), w.Data(kTycho2IndexName));
             for (const char* f : {"tyc2.dat.00", "tyc2.dat.03"})
                 fs::create_symlink(TestDataPath(std::string("tycho/split/") + f), t / f);
             w.settings->m_strTycho2Folder = t.Path().string();
         },
         "tyc2.dat.04"},
        // Lines of neither catalogue length.
        {"hipfield",
         [](Workspace& w, TempFolder& t) {
             Spit(t / "hip_main.dat", std::string(300, 'x') + "\r\n" + std::string(300, 'x') + "\r\n");
             w.settings->m_strHipparcosFolder = t.Path().string();
         },
         "hip_main.dat"},
        {"taurus",
         [](Workspace& w, TempFolder& t) {
             Spit(t / "catalog.dat", std::string(5000, 'x'));
             w.settings->m_strTycho2Folder = t.Path().string();
         },
         "catalog.dat"},
    };
    for (auto& row : rows) {
        const FixtureCase c = CaseNamed(row.caseName);
        Workspace w;
        TempFolder t;
        row.setUp(w, t);
        Spit(CatalogExtractPath(), "old extract");
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, row.expectedInMessage);
        platform::ScopedPrompter scope(prompter);
        TextReaders e(w.settings.get());
        EXPECT_EQ(e.Run(RequestFor(c)), kExtractMissingFile) << row.expectedInMessage;
        EXPECT_FALSE(fs::exists(CatalogExtractPath())) << row.expectedInMessage;
        EXPECT_EQ(e.GetStarCount(), 0);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        ASSERT_EQ(prompter.Asked().size(), 1u);
        EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Stop);
        // The message names the catalogue and where its folder is set.
        const std::string& text = prompter.Asked()[0].text;
        EXPECT_NE(text.find(std::string("Каталог ") + (c.set == "hip" ? "Hipparcos" : "Tycho-2")),
                  std::string::npos) << text;
        EXPECT_NE(text.find("\"Папки каталогов\""), std::string::npos) << text;
    }
}

// The catalogue file found in a folder is looked for anew when it has moved
// or gone, whatever was found there the time before.
TEST(HipparcosTycho2, CatalogueLookedForAnewWhenItMoves)
{
    FakeDrives noDrives({}); // the Tycho-2 folder discovery finds nothing at once
    const FixtureCase c = CaseNamed("taurus");
    Workspace w;
    fs::copy_file(FixtureIndexOf(c), w.Data(IndexNameOf(c)));
    TempFolder t;
    fs::copy_file(TestDataPath("tycho/cat/catalog.dat"), t / "catalog.dat");
    w.settings->m_strTycho2Folder = t.Path().string();
    ExpectExtract(w, c, RequestFor(c), "catalog.dat");
    fs::create_directories(t / "Data");
    fs::rename(t / "catalog.dat", t / "Data/CATALOG.DAT");
    ExpectExtract(w, c, RequestFor(c), "moved into Data");
    ExpectExtract(w, c, RequestFor(c), "found in Data before");
    fs::remove(t / "Data/CATALOG.DAT"); // the folder itself stays as it was
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "catalog.dat");
    platform::ScopedPrompter scope(prompter);
    TextReaders e(w.settings.get());
    EXPECT_EQ(e.Run(RequestFor(c)), kExtractMissingFile);
    EXPECT_FALSE(fs::exists(CatalogExtractPath()));
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

// A Hipparcos position must hold a number: blank RAdeg or DEdeg (stars
// without astrometry) is not the position 0, 0; '+' is allowed in DEdeg only.
TEST(HipparcosTycho2, HipparcosPositionValidity)
{
    const struct {
        const char* ra;
        const char* dec;
        bool valid;
    } cases[] = {
        {" 75.12345678", "+16.50000000", true},  {" 75.12345678", "-16.50000000", true},
        {"            ", "+16.50000000", false}, {" 75.12345678", "            ", false},
        {"            ", "            ", false}, {"+75.12345678", "+16.50000000", false},
        {"     -      ", "+16.50000000", false}, {" 75.12345678", "     .      ", false},
        {" 75.1234x678", "+16.50000000", false}, {"  0.00000000", " +0.00000000", true},
    };
    for (const auto& c : cases) {
        std::string line(450, ' ');
        line.replace(51, 12, c.ra);
        line.replace(64, 12, c.dec);
        EXPECT_EQ(HipparcosPositionValid(line), c.valid) << "'" << c.ra << "' '" << c.dec << "'";
    }
    // A line cut short before DEdeg has no position.
    EXPECT_FALSE(HipparcosPositionValid(std::string(60, ' ').replace(51, 9, "75.123456")));
}

// The column reader gives exactly the run-time conversion of the column text.
TEST(HipparcosTycho2, ColumnRealIsTheRunTimeConversionOfTheColumn)
{
    const struct {
        const char* line;
        int first, last;
    } table[] = {
        {"  123.45678901 ", 0, 14}, {"-12.34567890", 0, 11}, {"   -0.000", 0, 8}, {"  +5.5", 0, 5},
        {"1e5", 0, 2},              {"1e", 0, 1},            {"- 5", 0, 2},       {"-.5", 0, 2},
        {"5.", 0, 1},               {".", 0, 0},             {"1.2.3", 0, 4},     {"12345678901234567890", 0, 19},
        {"0.1234567890123456789012345", 0, 26}, {"  7.5", 3, 9}, {"abc", 0, 2}, {"\t4.25", 0, 4},
    };
    for (const auto& t : table)
        EXPECT_EQ(platform::CrtAtof(Substring(t.line, t.first, t.last)), ColumnReal(t.line, t.first, t.last))
            << t.line;
    std::mt19937 rng(11);
    const std::string alphabet = "  0123456789..--+eE\t";
    for (int i = 0; i < 20000; ++i) {
        std::string line(static_cast<std::size_t>(rng() % 24), ' ');
        for (char& ch : line)
            ch = alphabet[rng() % alphabet.size()];
        const int first = static_cast<int>(rng() % 12), last = first + static_cast<int>(rng() % 16);
        const double a = platform::CrtAtof(Substring(line, first, last));
        const double b = ColumnReal(line, first, last);
        ASSERT_TRUE(a == b && std::signbit(a) == std::signbit(b)) << "'" << line << "' " << first << ".." << last;
    }
    // The fixed-point and integer readers of the hot loops: the same value
    // where they take the field, in every form the readers use.
    EXPECT_GT((FixedFormAgrees<3, 8>(rng)), 5000); // positions
    EXPECT_GT((FixedFormAgrees<2, 3>(rng)), 5000); // magnitudes
    EXPECT_GT((FixedFormAgrees<5, 1>(rng)), 5000); // Tycho-2 proper motions
    EXPECT_GT((FixedFormAgrees<2, 1>(rng)), 5000); // Tycho-2 motion errors
    EXPECT_GT((FixedFormAgrees<5, 2>(rng)), 5000); // Hipparcos proper motions
    EXPECT_GT((FixedFormAgrees<3, 2>(rng)), 5000); // Hipparcos errors
    EXPECT_GT((FixedFormAgrees<3, 0>(rng)), 5000); // Tycho-2 position errors, integers
    double v = 0;
    EXPECT_TRUE((ColumnFixed<2, 3>(" 9.123", 0, v)));
    EXPECT_EQ(v, 9.123);
    EXPECT_TRUE((ColumnFixed<3, 8>("-12.34567890", 0, v)));
    EXPECT_EQ(v, -12.3456789);
    EXPECT_FALSE((ColumnFixed<3, 8>("   .12345678", 0, v))); // no integer digit: left to ColumnReal
    EXPECT_FALSE((ColumnFixed<3, 8>(" 12.3456789", 0, v)));  // runs past the line
    EXPECT_TRUE((ColumnInteger<3>(" -7", 0, v)));
    EXPECT_EQ(v, -7.0);
    for (const char* text : {"   ", " - ", "7  ", "- 7", " 7-", "+-7"})
        EXPECT_FALSE((ColumnInteger<3>(text, 0, v))) << "'" << text << "'";
}

namespace {
// The integer part of a fixed-point field as a plain loop reads it: blanks,
// an optional sign, at least one digit.
bool IntegerPartByLoop(std::string_view f, std::uint64_t& value, bool& negative)
{
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    negative = i < f.size() && f[i] == '-';
    if (i < f.size() && (f[i] == '-' || f[i] == '+'))
        ++i;
    if (i == f.size())
        return false;
    value = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(f[i] - '0');
    }
    return true;
}

// Compares the reader of a field of IntChars characters before the point
// and FracDigits digits after it (FracDigits 0: the integer part alone)
// with the plain loops on a text; the text lies in a buffer of exactly its
// size, so that a read past it is caught.
template <int IntChars, int FracDigits = 0>
bool FixedFieldAgrees(const std::string& text)
{
    const std::size_t width = FracDigits > 0 ? IntChars + 1 + FracDigits : IntChars;
    const auto buffer = std::make_unique<char[]>(width);
    std::memcpy(buffer.get(), text.data(), width);
    std::uint64_t want = 0, got = 0;
    bool wantNegative = false, gotNegative = false;
    bool wantTaken = IntegerPartByLoop(text.substr(0, IntChars), want, wantNegative);
    bool taken;
    if constexpr (FracDigits > 0) {
        wantTaken = wantTaken && text[IntChars] == '.';
        for (std::size_t k = IntChars + 1; k < width; ++k) {
            wantTaken = wantTaken && text[k] >= '0' && text[k] <= '9';
            want = want * 10 + static_cast<std::uint64_t>(text[k] - '0');
        }
        taken = ColumnFixedMantissa<IntChars, FracDigits>(std::string_view(buffer.get(), width), 0, got, gotNegative);
    } else {
        taken = detail::FixedIntegerPart<IntChars>(buffer.get(), got, gotNegative);
    }
    if (taken == wantTaken && (!taken || (got == want && gotNegative == wantNegative)))
        return true;
    std::string shown;
    for (const char ch : text)
        shown += ch >= ' ' && ch < 127 ? std::string(1, ch) : platform::Format("\\x%02x", ch & 0xFF);
    ADD_FAILURE() << IntChars << "." << FracDigits << " '" << shown << "': " << (taken ? "taken as " : "refused ")
                  << (gotNegative ? "-" : "") << got << ", the loops " << (wantTaken ? "take " : "refuse ")
                  << (wantNegative ? "-" : "") << want;
    return false;
}

// Every text of the field's width over the alphabet.
template <int IntChars, int FracDigits = 0>
void EveryFixedFieldAgrees(const std::string& alphabet)
{
    const int width = FracDigits > 0 ? IntChars + 1 + FracDigits : IntChars;
    std::string text(static_cast<std::size_t>(width), ' ');
    std::size_t count = 1;
    for (int k = 0; k < width; ++k)
        count *= alphabet.size();
    for (std::size_t n = 0; n < count; ++n) {
        std::size_t rest = n;
        for (int k = 0; k < width; ++k, rest /= alphabet.size())
            text[static_cast<std::size_t>(k)] = alphabet[rest % alphabet.size()];
        if (!FixedFieldAgrees<IntChars, FracDigits>(text))
            return;
    }
}

// Random texts of Chars characters, mostly of the readers' own form.
template <int Chars>
void RandomIntegerPartsAgree(std::mt19937& rng, const std::string& alphabet)
{
    for (int i = 0; i < 50000; ++i) {
        std::string text(Chars, ' ');
        const int blanks = static_cast<int>(rng() % (Chars + 1));
        for (int k = blanks; k < Chars; ++k)
            text[static_cast<std::size_t>(k)] =
                rng() % 4 ? static_cast<char>('0' + rng() % 10) : alphabet[rng() % alphabet.size()];
        if (blanks > 0 && rng() % 2)
            text[static_cast<std::size_t>(blanks - 1)] = rng() % 2 ? '-' : '+';
        if (!FixedFieldAgrees<Chars>(text))
            return;
    }
}
} // namespace

// The integer part of the fixed-point and integer readers, and the short
// fixed-point fields as a whole, take exactly the texts the plain loops
// take, with their value and sign ("-0" negative, a lone sign, a blank or
// NUL among the digits, a missing point, bytes next to the digits' and the
// blank's codes and above 127 included).
TEST(HipparcosTycho2, FixedFieldReadersTakeWhatTheLoopsTake)
{
    const std::string alphabet(" +-0123456789.xN\0/:\x10\xb0\xff\xa0*,", 25);
    ASSERT_EQ(alphabet.size(), 25u);
    EveryFixedFieldAgrees<1>(alphabet);
    EveryFixedFieldAgrees<2>(alphabet);
    EveryFixedFieldAgrees<3>(alphabet);
    EveryFixedFieldAgrees<4>(alphabet);
    const std::string fewer(" +-09.x\0", 8);
    EveryFixedFieldAgrees<5>(fewer);
    // Whole fixed-point fields of the widths the readers use.
    EveryFixedFieldAgrees<2, 1>(fewer);
    EveryFixedFieldAgrees<1, 3>(fewer);
    EveryFixedFieldAgrees<2, 3>(fewer);
    EveryFixedFieldAgrees<3, 2>(fewer);
    std::mt19937 rng(13);
    RandomIntegerPartsAgree<2>(rng, alphabet);
    RandomIntegerPartsAgree<5>(rng, alphabet);
    RandomIntegerPartsAgree<6>(rng, alphabet);
    RandomIntegerPartsAgree<7>(rng, alphabet);
    RandomIntegerPartsAgree<8>(rng, alphabet);
    RandomIntegerPartsAgree<9>(rng, alphabet);
}

namespace {
double RaMinutesOf(double degrees)
{
    return degrees * 60.0 / 15.0;
}
} // namespace

// The window test made on a field's digits decides as the test on its
// converted value, and a line that passes gets that value: at the window's
// very edges, for negative zero, for an empty or NaN window and for fields
// left to ColumnReal.
TEST(HipparcosTycho2, WindowTestOnTheDigitsDecidesAsOnTheValue)
{
    using RaTest = FieldRangeTest<Tycho2Columns::Ra, RaMinutesOf>;
    std::mt19937 rng(5);
    std::vector<std::string> fields = {"  0.00000000", " -0.00000000", "            ", "  1.5e1     ",
                                       " 12.3456789 ", "999.99999999", "-99.99999999", "  +.5       "};
    // Neighbouring mantissas, so that each edge below has its nearest
    // outsiders among the fields.
    for (int i = 0; i < 150; ++i) {
        const auto m = static_cast<std::int64_t>(rng() % 36000000000u) - 500000000;
        for (std::int64_t n : {m - 1, m, m + 1})
            fields.push_back(platform::Format("%12.8f", static_cast<double>(n) / 1e8));
    }
    const auto valueOf = [](const std::string& line) {
        return RaMinutesOf(ColumnReal(line, Tycho2Columns::RaFirst, Tycho2Columns::RaLast));
    };
    const auto lineOf = [](const std::string& field) { return std::string(15, ' ') + field + std::string(20, ' '); };
    // Windows whose edges are values of the fields themselves, and others.
    std::vector<std::pair<double, double>> windows = {{0.0, 0.0}, {-0.0, 0.0}, {10, 5}, {-1e9, 1e9},
                                                      {std::nan(""), 100}, {100, std::nan("")}};
    for (int i = 0; i < 60; ++i) {
        const double a = valueOf(lineOf(fields[rng() % fields.size()]));
        const double b = valueOf(lineOf(fields[rng() % fields.size()]));
        windows.emplace_back(std::min(a, b), std::max(a, b));
        windows.emplace_back(a, std::nextafter(a, 1e9));
        windows.emplace_back(std::nextafter(a, -1e9), a);
    }
    for (const auto& [low, high] : windows) {
        const RaTest test(low, high);
        for (const std::string& field : fields) {
            const std::string line = lineOf(field);
            const double want = valueOf(line);
            RaTest::Reading reading;
            const bool passes = test.Passes(line, reading);
            ASSERT_EQ(passes, !(want < low || want > high)) << "'" << field << "' in " << low << ".." << high;
            if (passes) {
                const double got = RaTest::Value(reading);
                ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << "'" << field << "'";
            }
        }
    }
}

// An extraction writes over the extract of the one before and cuts it to its
// own length: nothing of a longer extract outlives it.
TEST(HipparcosTycho2, ExtractTakesThePlaceOfALongerOne)
{
    Workspace w;
    fs::copy_file(TestDataPath("tycho/tabtyco2.fdb"), w.Data(kTycho2IndexName));
    fs::copy_file(TestDataPath("tycho/tabhip.fdb"), w.Data(kHipparcosIndexName));
    for (const char* name : {"wholesky", "taurus", "empty", "hipwhole", "hipfield", "taurusmag"}) {
        const FixtureCase c = CaseNamed(name);
        UseFixtureFolders(*w.settings, c);
        ExpectExtract(w, c, RequestFor(c), std::string("after a longer extract: ") + name);
    }
}

namespace {

// The first `count` lines of the fixture catalogue that have a mean position.
std::vector<std::string> MeanPositionLines(std::size_t count)
{
    std::vector<std::string> lines;
    const std::string cat = Slurp(TestDataPath("tycho/cat/catalog.dat"));
    for (std::size_t at = 0; at + kTycho2LineLength <= cat.size() && lines.size() < count; at += kTycho2LineLength)
        if (Tycho2HasMeanPosition(std::string_view(cat).substr(at, kTycho2LineLength)))
            lines.push_back(cat.substr(at, kTycho2LineLength));
    return lines;
}

// An index whose regions r < firstLines.size() start at firstLines[r] and
// cover the whole sky; the others are empty and start at `end`.
Tycho2Index WholeSkyRegions(const std::vector<std::int32_t>& firstLines, std::int32_t end)
{
    Tycho2Index index;
    index.RaMin.fill(kEmptyBoxMin);
    index.DecMin.fill(kEmptyBoxMin);
    index.RaMax.fill(kEmptyBoxMax);
    index.DecMax.fill(kEmptyBoxMax);
    index.FirstLine.fill(end);
    for (std::size_t r = 0; r < firstLines.size(); ++r) {
        index.FirstLine[r] = firstLines[r];
        index.RaMin[r] = 0;
        index.RaMax[r] = 1440;
        index.DecMin[r] = -5400;
        index.DecMax[r] = 5400;
    }
    return index;
}

// Every Tycho-2 star of the sky, of any magnitude.
ExtractionRequest WholeSkyTycho2Request()
{
    ExtractionRequest request;
    request.Code = CatalogTycho2;
    request.RaCenter = 720;
    request.RaSize = 1440;
    request.DecSize = 10800;
    request.MagMin = -5;
    request.MagMax = 30;
    request.Source = SourceHardDisc;
    return request;
}

} // namespace

// Split files number their lines 127,000 to a file, whatever a damaged copy
// holds: a region runs on into the next file at that file's first line, and
// a file cut short does not shift the regions after it.
TEST(HipparcosTycho2, ShortSplitFileKeepsTheLineNumbering)
{
    std::vector<std::string> lines = MeanPositionLines(6);
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].replace(0, 4, i < 4 ? "0001" : "0002"); // TYC1: the regions of the index below
    Workspace w;
    TempFolder t;
    Spit(t / "tyc2.dat.00", lines[0] + lines[1] + lines[2]);  // 126,997 lines short
    Spit(t / "tyc2.dat.01", lines[3] + lines[4] + lines[5]);  // lines 127,001 to 127,003
    // Region 0: file 00 and the first line of file 01; region 1: the other
    // two lines of file 01.
    const Tycho2Index index = WholeSkyRegions({1, 127002}, 127004);
    Spit(w.Data(kTycho2IndexName), EncodeTycho2Index(index));
    w.settings->m_strTycho2Folder = t.Path().string();
    const ExtractionRequest request = WholeSkyTycho2Request();
    TextReaders e(w.settings.get());
    ASSERT_EQ(e.Run(request), 1);
    const auto records = ReadCatalogExtract(CatalogExtractPath());
    ASSERT_EQ(records.size(), lines.size()); // each line once
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(records[i].RaMinutes,
                  ColumnReal(lines[i], Tycho2Columns::RaFirst, Tycho2Columns::RaLast) * 60.0 / 15.0)
            << i;

    // An index built from these files numbers their lines the same way.
    Tycho2Index built;
    ASSERT_TRUE(BuildTycho2Index({t / "tyc2.dat.00", t / "tyc2.dat.01"}, "", built, {}));
    for (int r : {0, 1, 2, kTycho2Regions})
        EXPECT_EQ(built.FirstLine[r], index.FirstLine[r]) << "region " << r;
}

// index.dat bounds in degrees become minutes of time and arcminutes exactly:
// minima floored, maxima ceiled, also where the product in binary would land
// beside the integer.
TEST(HipparcosTycho2, IndexDatBoundsAreConvertedExactly)
{
    std::string text;
    for (int i = 0; i < kTycho2IndexEntries; ++i) {
        if (i == 0)
            text += "      1|     1|  1.87|  2.25|  0.10| 0.70\r\n";
        else if (i == 1)
            text += "     10|     1|359.99|360.00|-89.99|-0.10\r\n";
        else if (i == kTycho2Regions)
            text += "     20|    30\r\n";
        else
            text += "     20|     1|  0.00|  0.00|  0.00|  0.00\r\n";
    }
    Tycho2Index index;
    ASSERT_TRUE(ParseTycho2IndexDat(text, index));
    EXPECT_EQ(index.FirstLine[0], 1);
    EXPECT_EQ(index.FirstLine[1], 10);
    EXPECT_EQ(index.FirstLine[kTycho2Regions], 20);
    EXPECT_EQ(index.RaMin[0], 7);      // 7.48
    EXPECT_EQ(index.RaMax[0], 9);      // 9 exactly
    EXPECT_EQ(index.DecMin[0], 6);     // 0.1 x 60 is 6, not 6.000000000000001
    EXPECT_EQ(index.DecMax[0], 42);
    EXPECT_EQ(index.RaMin[1], 1439);   // 1439.96
    EXPECT_EQ(index.RaMax[1], 1440);
    EXPECT_EQ(index.DecMin[1], -5400); // -5399.4
    EXPECT_EQ(index.DecMax[1], -6);
    // Too few lines, or a line without its numbers, is not an index.
    EXPECT_FALSE(ParseTycho2IndexDat(text.substr(0, text.size() / 2), index));
    std::string bad = text;
    bad.replace(bad.find("  1.87"), 6, "  x.87");
    EXPECT_FALSE(ParseTycho2IndexDat(bad, index));
}

// A NUL ends a catalogue line's text: a line with one extracts exactly as the
// line with blanks from the NUL on, wherever the NUL stands (in or before the
// position fields, at the Dec point, in a field of an accepted star, in the
// blanks before the magnitudes, past every field), and the extractor's table
// of first stars holds the records' values.
TEST(HipparcosTycho2, NulInALineCountsAsBlanksFromThereOn)
{
    const std::vector<std::string> lines = MeanPositionLines(40);
    ASSERT_EQ(lines.size(), 40u);
    const int nulAt[] = {-1, 3, 16, 18, 25, 30, 31, 32, 35, 39, 40, 44, 50, 60, 66, 72, 100, 112, 120, 126, 150, 205};
    std::string withNul, blanked;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        line.replace(0, 4, "0001"); // TYC1: region 0 of the index below
        const int at = nulAt[i % std::size(nulAt)];
        std::string cut = line;
        if (at >= 0) {
            line[static_cast<std::size_t>(at)] = '\0';
            for (std::size_t k = static_cast<std::size_t>(at); k + 2 < cut.size(); ++k)
                cut[k] = ' ';
        }
        withNul += line;
        blanked += cut;
    }
    const Tycho2Index index = WholeSkyRegions({1}, static_cast<std::int32_t>(lines.size()) + 1);
    const ExtractionRequest request = WholeSkyTycho2Request();
    std::string extracts[2];
    int counts[2] = {0, 0};
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "with NULs" : "blanked");
        Workspace w;
        TempFolder t;
        Spit(t / "catalog.dat", form == 0 ? withNul : blanked);
        Spit(w.Data(kTycho2IndexName), EncodeTycho2Index(index));
        w.settings->m_strTycho2Folder = t.Path().string();
        TextReaders e(w.settings.get());
        ASSERT_EQ(e.Run(request), 1);
        extracts[form] = Slurp(CatalogExtractPath());
        counts[form] = e.GetStarCount();
        const auto records = ReadCatalogExtract(CatalogExtractPath());
        ASSERT_EQ(records.size(), static_cast<std::size_t>(counts[form]));
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(e.m_dRa[k], records[k].RaMinutes) << k;
            EXPECT_EQ(e.m_dDec[k], records[k].DecArcmin) << k;
            EXPECT_EQ(e.m_dMag[k], records[k].Mag1) << k;
        }
    }
    EXPECT_EQ(extracts[0], extracts[1]);
    // Lines cut before the Dec point drop out; the others stay.
    EXPECT_GT(counts[0], 20);
    EXPECT_LT(counts[0], 40);
}

namespace {

// A face whose first look at Abort after the start cuts the catalogue at
// path short to lines lines, while the extraction has it open and mapped.
class CatalogueCutter final : public platform::ProgressFace {
public:
    CatalogueCutter(std::string path, std::int64_t lines) : m_path(std::move(path)), m_lines(lines) {}
    void ShowCentred() override {}
    void SetPos(int) override {}
    bool PollAbort(bool) override
    {
        if (++m_polls == 2) {
            platform::File file(m_path, platform::File::Mode::ReadWrite);
            file.SetLength(m_lines * kTycho2LineLength);
        }
        return false;
    }
    void Close() override {}

private:
    std::string m_path;
    std::int64_t m_lines;
    int m_polls = 0;
};

} // namespace

// The catalogue is looked at where the system maps it, kept from one
// extraction to the next. Changed in place, it is taken as it is now; cut
// short while its lines are being sifted, the lines it still holds are read
// instead, and the extract is that of the shorter catalogue.
TEST(HipparcosTycho2, CatalogueChangedUnderItsMappingIsTakenAsItIsNow)
{
    std::vector<std::string> sample = MeanPositionLines(50);
    ASSERT_EQ(sample.size(), 50u);
    // Two blocks of lines, so that the second is sifted after the first
    // block's progress step.
    constexpr std::int32_t kLines = 6000, kKept = 5200;
    std::string catalogue;
    for (std::int32_t i = 0; i < kLines; ++i) {
        std::string line = sample[static_cast<std::size_t>(i) % sample.size()];
        line.replace(0, 4, "0001");
        line.replace(5, 5, platform::Format("%5d", i % 100000));
        catalogue += line;
    }
    Workspace w;
    TempFolder t;
    const std::string path = t / "catalog.dat";
    Spit(path, catalogue);
    Spit(w.Data(kTycho2IndexName), EncodeTycho2Index(WholeSkyRegions({1}, kLines + 1)));
    w.settings->m_strTycho2Folder = t.Path().string();
    const ExtractionRequest request = WholeSkyTycho2Request();
    SetTycho2ReaderTasks(1);
    const auto extract = [&] {
        TextReaders e(w.settings.get());
        EXPECT_EQ(e.Run(request), 1);
        return Slurp(CatalogExtractPath());
    };
    const std::string whole = extract();
    ASSERT_EQ(whole.size(), kLines * kCatalogStarRecordSize);

    // Written over in place: the lines in the other order.
    std::string reversed;
    for (std::int32_t i = kLines - 1; i >= 0; --i)
        reversed += catalogue.substr(static_cast<std::size_t>(i) * kTycho2LineLength, kTycho2LineLength);
    {
        platform::File file(path, platform::File::Mode::Write);
        file.Write(reversed);
    }
    std::string expected;
    for (std::int32_t i = kLines - 1; i >= 0; --i)
        expected += whole.substr(static_cast<std::size_t>(i) * kCatalogStarRecordSize, kCatalogStarRecordSize);
    EXPECT_TRUE(extract() == expected);

    // Cut short during the extraction, after its first block.
    Spit(path, catalogue);
    std::string cut;
    {
        platform::SetProgressFaceFactory([&] { return std::make_unique<CatalogueCutter>(path, kKept); });
        cut = extract();
        platform::SetProgressFaceFactory({});
    }
    EXPECT_TRUE(cut == whole.substr(0, kKept * kCatalogStarRecordSize)) << cut.size() / kCatalogStarRecordSize;
    SetTycho2ReaderTasks(0);
}

// A catalogue deleted after an extraction is let go (its blocks freed on the
// disc) once another catalogue is mapped: no mapping of it is left.
TEST(HipparcosTycho2, DeletedCatalogueIsLetGo)
{
    std::vector<std::string> lines = MeanPositionLines(3);
    ASSERT_EQ(lines.size(), 3u);
    std::string catalogue;
    for (std::string& line : lines)
        catalogue += line.replace(0, 4, "0001");
    Workspace w;
    Spit(w.Data(kTycho2IndexName), EncodeTycho2Index(WholeSkyRegions({1}, 4)));
    TempFolder first, second;
    Spit(first / "catalog.dat", catalogue);
    Spit(second / "catalog.dat", catalogue);
    const auto mapsOf = [](const std::string& path) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find(path) != std::string::npos)
                return true;
        return false;
    };
    TextReaders e(w.settings.get());
    w.settings->m_strTycho2Folder = first.Path().string();
    ASSERT_EQ(e.Run(WholeSkyTycho2Request()), 1);
    EXPECT_TRUE(mapsOf(first / "catalog.dat")); // kept for the next extraction
    fs::remove(first / "catalog.dat");
    w.settings->m_strTycho2Folder = second.Path().string();
    ASSERT_EQ(e.Run(WholeSkyTycho2Request()), 1);
    EXPECT_EQ(e.GetStarCount(), 3);
    EXPECT_FALSE(mapsOf(first / "catalog.dat"));
}
