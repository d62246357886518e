// The frame-archive browser without a view: the zenith distance against
// ERFA, the Sun's altitude from the table against astropy, the DATE card,
// the Sun table, the source base, the walk over a temporary archive mapped as
// drive Y, and the placing of the companion pattern.
#include "ops/ArchiveBrowser.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/FitsFixtures.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementProfile.h"
#include "platform/ByteOrder.h"
#include "platform/Prompter.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fits_fixtures::Card;
using fits_fixtures::TextCard;
using testing_support::ScopedFolders;
using testing_support::Slurp;
using testing_support::TestDataPath;

// The site of the astropy oracle: latitude 48.5 deg, east longitude 2 h.
constexpr double kLatitude = 48.5;
constexpr double kLongitudeHours = 2.0;

// A FITS header block with a DATE card (and CTYPE1 when asked).
std::string Header(const std::string& date, bool ctype1 = false)
{
    const std::string simple = Card("SIMPLE  =                    T"), dated = TextCard("DATE", date);
    return ctype1 ? fits_fixtures::Header({simple, dated, TextCard("CTYPE1", "RA---TAN")})
                  : fits_fixtures::Header({simple, dated});
}

// Messages said, answered OK.
class RecordingPrompter : public platform::Prompter {
public:
    std::vector<std::string> messages;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
};

TEST(ArchiveBrowserTest, ZenithDistanceAgreesWithErfaHd2ae)
{
    // {hour angle, declination, latitude} [deg], away from the zenith and the
    // meridian where acos loses digits.
    const double rows[][3] = {{30, 20, 48.5}, {-75, 10, 48.5}, {150, -30, 48.5}, {-120, 60, 55.75},
                              {10, -70, -33.9}, {-45, 5, -33.9}, {200, 40, 10}, {95, 89, 70}};
    for (const auto& r : rows) {
        double z = 0, A = 0;
        ops::ZenithDistance(r[0], r[1], r[2], z, A);
        double az = 0, el = 0;
        eraHd2ae(r[0] * ERFA_DD2R, r[1] * ERFA_DD2R, r[2] * ERFA_DD2R, &az, &el);
        EXPECT_NEAR(z, 90.0 - el * ERFA_DR2D, 1e-9) << r[0] << " " << r[1] << " " << r[2];
        // Azimuth from the south through the west; ERFA's from the north
        // through the east.
        const double expected = std::fmod(az * ERFA_DR2D + 180.0, 360.0);
        EXPECT_NEAR(A, expected, 1e-9) << r[0] << " " << r[1] << " " << r[2];
    }
    // At the zenith and the pole rounding must not carry acos into NaN.
    for (const auto& r : {std::array<double, 3>{0, 48.5, 48.5}, {0, 90, 90}, {180, 90, 90}, {0, -90, -90}}) {
        double z = -1, A = -1;
        ops::ZenithDistance(r[0], r[1], r[2], z, A);
        EXPECT_NEAR(z, 0.0, 1e-6) << r[1];
        EXPECT_FALSE(std::isnan(A)) << r[1];
    }
}

TEST(ArchiveBrowserTest, SunAltitudeAgreesWithAstropy)
{
    ops::CArchiveBrowser browser;
    browser.SetSite(kLatitude, kLongitudeHours);
    ops::SunTable sunTable;
    ASSERT_TRUE(ops::ReadSunTable(TestDataPath("archive/sun.txt"), sunTable));
    browser.UseSunTable(sunTable);
    std::istringstream cases(Slurp(TestDataPath("archive/cases.txt")));
    std::string value, label;
    double table = 0, sun = 0;
    int n = 0;
    while (cases >> value >> label >> table >> sun) {
        browser.ParseDateCard(Header(value));
        const double a = browser.SunAltitude();
        // Mean sidereal time against astropy's apparent place with UT1: the
        // equation of the equinoxes and UT1 - UTC stay below 0.01 deg.
        EXPECT_NEAR(a, table, 0.01) << value;
        // The table holds the Sun at noon of the day.
        EXPECT_NEAR(a, sun, 1.0) << value;
        ++n;
    }
    EXPECT_EQ(n, 11);
}

TEST(ArchiveBrowserTest, DateCardGivesDateAndTime)
{
    struct Row {
        const char* value;
        int year, month, day, hour, minute, second;
    };
    // The time members start at 1, 2, 3: a value without a time keeps them.
    const Row rows[] = {
        {"2004-07-31T21:15:30.5", 2004, 7, 31, 21, 15, 30},
        {"04-07-31", 2004, 7, 31, 1, 2, 3},
        {"1999-12-01", 1999, 12, 1, 1, 2, 3},
        {"49-01-02", 2049, 1, 2, 1, 2, 3},
        // Fifty is the last century's, as every other reader of short years.
        {"50-01-02", 1950, 1, 2, 1, 2, 3},
        // Without a second ':' the minute is read before the last character.
        {"2010-03-04T05:06", 2010, 3, 4, 5, 0, 0},
        {"2010-03-04T05:06:", 2010, 3, 4, 5, 6, 0},
        {"2010-03-04T", 2010, 3, 4, 0, 0, 0},
        {"-", 2000, 0, 0, 1, 2, 3},
        {"2010-", 2010, 10, 0, 1, 2, 3},
    };
    for (const Row& r : rows) {
        ops::CArchiveBrowser b;
        b.m_nHour = 1, b.m_nMinute = 2, b.m_nSecond = 3;
        b.ParseDateCard(Header(r.value));
        EXPECT_EQ(b.m_nYear, r.year) << r.value;
        EXPECT_EQ(b.m_nMonth, r.month) << r.value;
        EXPECT_EQ(b.m_nDay, r.day) << r.value;
        EXPECT_EQ(b.m_nHour, r.hour) << r.value;
        EXPECT_EQ(b.m_nMinute, r.minute) << r.value;
        EXPECT_EQ(b.m_nSecond, r.second) << r.value;
    }
    // No card, or a value without '-': nothing changes.
    ops::CArchiveBrowser b;
    b.m_nYear = 7;
    b.ParseDateCard(Card("SIMPLE  =                    T") + Card("END"));
    b.ParseDateCard(Header("20040731"));
    EXPECT_EQ(b.m_nYear, 7);
    // A month outside the table is not judged (and not read past the table).
    b.ParseDateCard(Header("2004-45-77"));
    EXPECT_EQ(b.SunAltitude(), 0.0);
}

TEST(ArchiveBrowserTest, SunTableSignsAndLinesOutsideTheTable)
{
    ScopedFolders folders;
    const std::string path = (folders.Root() / "sun.txt").string();
    std::ofstream(path, std::ios::binary) << "2004 7 31 12 0 8 44 7.8 +18 6 39.7\r\n"
                                             "2004 12 15 12 0 17 33 15.7 -23 17 54.7\r\n"
                                             "2004 13 15 12 0 1 0 0 +1 0 0\r\n"
                                             "2004 1 32 12 0 1 0 0 +1 0 0\r\n"
                                             "2004 -3 5 12 0 1 0 0 +1 0 0\r\n"
                                             "2005 7 31 12 0 8 40 0 -18 0 0\r\n";
    ops::SunTable t;
    ASSERT_TRUE(ops::ReadSunTable(path, t));
    // The last line for a day and month stands, whatever its year.
    EXPECT_NEAR(t.ra[31][7], 8 + 40 / 60.0, 1e-12);
    EXPECT_NEAR(t.dec[31][7], -18.0, 1e-12);
    EXPECT_NEAR(t.ra[15][12], 17 + 33 / 60.0 + 15.7 / 3600, 1e-12);
    EXPECT_NEAR(t.dec[15][12], -(23 + 17 / 60.0 + 54.7 / 3600), 1e-12);
    EXPECT_EQ(t.ra[5][0], 0.0);
    EXPECT_FALSE(ops::ReadSunTable((folders.Root() / "none.txt").string(), t));
}

TEST(ArchiveBrowserTest, SourceBaseOfArchivePaths)
{
    const char* rows[][2] = {
        {"/y/usrdnmfk6/mfk/q0412/20040731a/0412c001.mfk", "/y/usrdnmfk6/dat2004/d0731/0412"},
        {"Y:\\usrdnmfk6\\mfk\\q0412\\20040731a\\0412c001.mfk", "Y:\\usrdnmfk6\\dat2004/d0731/0412"},
        {"/y/usrdnmfk6/dat2004/d0731/0412a.cmp", "/y/usrdnmfk6/dat2004/d0731/0412"},
        {"/y/usrdnmfk6/dat2004\\d0731\\0412ppk.cmp", "/y/usrdnmfk6/dat2004\\d0731\\0412"},
        {"/y/other/0412a.cmp", ""},
        // Too short for the fixed offsets.
        {"/y/mfk/q04", ""},
        {"/y/dat2004/d07", ""},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ops::SourceBase(r[0]), r[1]) << r[0];
}

// A temporary archive mapped as drive Y, and the current folder beside it.
class ArchiveWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = folders.Root() / "y" / "usrdnmfk6";
        fs::create_directories(root / "mfk");
        if (const char* old = std::getenv("ORVELA_REGISTRY"))
            oldRegistry = old, hadRegistry = true;
        const std::string ini = (folders.Root() / "registry.ini").string();
        std::ofstream(ini) << "[Drives]\nY=" << (folders.Root() / "y").string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
        oldCwd = fs::current_path();
        fs::current_path(folders.Root());
        previousPrompter = platform::SetPrompter(&prompter);
        browser.SetSite(kLatitude, kLongitudeHours);
        std::istringstream cases(Slurp(TestDataPath("archive/cases.txt")));
        std::string value, label, rest;
        while (cases >> value >> label && std::getline(cases, rest))
            (label == "m5" ? minus5 : label == "m10" ? minus10 : rest) = value;
    }
    void TearDown() override
    {
        platform::SetPrompter(previousPrompter);
        fs::current_path(oldCwd);
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }
    void SunTable() { fs::copy_file(TestDataPath("archive/sun.txt"), folders.Root() / "sun.txt"); }
    // A sub-folder with one partial frame; a source image dated date when
    // date is not empty.
    fs::path SubFolder(const std::string& night, const std::string& name, const std::string& date = "",
                       bool ctype1 = false)
    {
        const fs::path sub = root / "mfk" / ("q" + night) / name;
        fs::create_directories(sub);
        std::ofstream(sub / (night + "c001.mfk")) << "x";
        if (!date.empty()) {
            const fs::path dat = root / ("dat" + name.substr(0, 4)) / ("d" + name.substr(4, 4));
            fs::create_directories(dat);
            std::ofstream(dat / (night + "a.cmp"), std::ios::binary) << Header(date, ctype1);
        }
        return sub / (night + "c001.mfk");
    }
    void SaveNight(int n)
    {
        std::string bytes(4, '\0');
        platform::WriteLE<std::int32_t>(bytes.data(), n);
        std::ofstream("smotrmfk.bin", std::ios::binary) << bytes;
    }
    int SavedNight() { return platform::ReadLE<std::int32_t>(Slurp("smotrmfk.bin").data()); }

    ScopedFolders folders;
    fs::path root, oldCwd;
    std::string oldRegistry, minus5, minus10;
    bool hadRegistry = false;
    RecordingPrompter prompter;
    platform::Prompter* previousPrompter = nullptr;
    ops::CArchiveBrowser browser;
};

TEST_F(ArchiveWalk, NightStepsWrapBothWaysAndAreSaved)
{
    SunTable();
    const std::string a = SubFolder("0411", "20040729x").string();
    fs::create_directories(root / "mfk" / "q0412");
    const std::string c = SubFolder("0413", "20040801z").string();
    // A file beside the nights is not a night.
    std::ofstream(root / "mfk" / "q9999.txt") << "x";

    SaveNight(2);
    EXPECT_EQ(browser.NextNight(false), a);
    EXPECT_TRUE(browser.Loaded());
    EXPECT_EQ(browser.m_nNightCount, 3);
    EXPECT_EQ(SavedNight(), 0);
    EXPECT_EQ(browser.NextNight(true), c);
    EXPECT_EQ(SavedNight(), 2);
    // A night without sub-folders gives nothing.
    EXPECT_EQ(browser.NextNight(true), "");
    EXPECT_EQ(SavedNight(), 1);
    // A saved index the archive no longer has is brought into range.
    ops::CArchiveBrowser other;
    SaveNight(-40);
    EXPECT_EQ(other.NextNight(false), a);
    EXPECT_EQ(other.m_nNight, 0);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ArchiveWalk, NoNightFolderOpensNothingAndSavesNothing)
{
    SunTable();
    EXPECT_EQ(browser.NextNight(false), "");
    EXPECT_EQ(browser.NextNight(true), "");
    EXPECT_EQ(browser.NextSubFolder(), "");
    EXPECT_EQ(browser.m_nNight, 0);
    EXPECT_FALSE(fs::exists("smotrmfk.bin"));
    // An unmapped drive lists nothing either.
    std::ofstream(folders.Root() / "registry.ini") << "[Drives]\n";
    SubFolder("0411", "20040729x");
    ops::CArchiveBrowser unmapped;
    EXPECT_EQ(unmapped.NextNight(false), "");
}

TEST_F(ArchiveWalk, DaylightSubFoldersWithoutSolutionArePassedOver)
{
    SunTable();
    struct Row {
        const char* what;
        bool first5, firstCtype;   // first sub-folder at -5 (else -10), with CTYPE1
        bool second5;              // second sub-folder at -5 (else -10), no CTYPE1
        int chosen;
    };
    const Row rows[] = {
        {"-5 without CTYPE1 is passed over", true, false, false, 1},
        {"-5 with CTYPE1 is taken", true, true, false, 0},
        {"-10 is taken", false, false, true, 0},
        {"every one passed over: the last stands", true, false, true, 1},
    };
    for (const Row& r : rows) {
        fs::remove_all(root);
        fs::create_directories(root / "mfk");
        const std::string first = SubFolder("0412", "20040731a", r.first5 ? minus5 : minus10, r.firstCtype).string();
        const std::string second = SubFolder("0412", "20040801b", r.second5 ? minus5 : minus10).string();
        ops::CArchiveBrowser b;
        b.SetSite(kLatitude, kLongitudeHours);
        EXPECT_EQ(b.NextNight(false), r.chosen ? second : first) << r.what;
        EXPECT_EQ(b.m_nSubFolder, r.chosen) << r.what;
        // The next sub-folder wraps round to the first and chooses again.
        // the second is then taken, or stands as the last one.
        EXPECT_EQ(b.NextSubFolder(), second) << r.what;
    }
}

TEST_F(ArchiveWalk, WithoutSunTableSubFoldersAreTakenAndThatIsSaidOnce)
{
    const std::string first = SubFolder("0412", "20040731a", minus5).string();
    SubFolder("0412", "20040801b", minus10);
    SubFolder("0413", "20040802c", minus5);
    EXPECT_EQ(browser.NextNight(true), root.string() + "/mfk/q0413/20040802c/0413c001.mfk");
    EXPECT_EQ(browser.NextNight(true), first);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], ops::kNoSunTableMessage);
}

TEST_F(ArchiveWalk, ArchivesBeyondTheOldListSizesAreWalkedWhole)
{
    SunTable();
    // More nights than 3000 and more sub-folders than 200: every one listed.
    for (int n = 0; n < 3001; ++n) {
        char night[16];
        std::snprintf(night, sizeof night, "%04d", n);
        fs::create_directories(root / "mfk" / ("q" + std::string(night)));
    }
    std::string last;
    for (int k = 0; k < 205; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "20040731%03d", k);
        last = SubFolder("3000", name).string();
    }
    SaveNight(2999);
    EXPECT_NE(browser.NextNight(false), "");
    EXPECT_EQ(browser.m_nNightCount, 3001);
    EXPECT_EQ(browser.m_nNight, 3000);
    EXPECT_EQ(browser.m_nSubFolderCount, 205);
    std::string path;
    for (int k = 1; k < 205; ++k)
        path = browser.NextSubFolder();
    EXPECT_EQ(path, last);
    EXPECT_EQ(browser.m_nSubFolder, 204);
}

TEST_F(ArchiveWalk, SourceImagesOfAPartialFrame)
{
    const std::string frame = SubFolder("0412", "20040731a").string();
    EXPECT_EQ(browser.SourceImagePath(frame), "");
    const fs::path dat = root / "dat2004" / "d0731";
    fs::create_directories(dat);
    std::ofstream(dat / "0412a001.cmp") << "x";
    EXPECT_EQ(browser.SourceImagePath(frame), (dat / "0412a001.cmp").string());
    std::ofstream(dat / "0412b.cmp") << "x";
    EXPECT_EQ(browser.SourceImagePath(frame), (dat / "0412b.cmp").string());
}

// A frame with a flat floor, a star at (sx, sy) and its companions at the
// pattern's offsets, all 3 × 3 squares; a brighter decoy lies off the pattern.
TEST(ArchiveBrowserPatternTest, PlacePatternFindsTheStarAndItsCompanions)
{
    ScopedFolders folders;
    fs::create_directories(fs::path(platform::DataFolder()) / "prf");
    std::ofstream(fs::path(platform::DataFolder()) / "prf" / "0412.prf") << "3\r\n6 30\r\n9 250\r\n";
    const double rho[] = {0, 6, 9}, theta[] = {0, 30, 250};
    double ox[3] = {0, 0, 0}, oy[3] = {0, 0, 0};
    for (int i = 1; i < 3; ++i)
        SeriesOffsetMatrix::Offset(rho[i], theta[i], 1.0, ox[i], oy[i]);

    const int rows = 400, cols = 420, sx = 205, sy = 190;
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(-32, rows, cols));
    frame.m_bLoaded = 1;
    frame.m_dMaxValue = 1e30;
    frame.m_dMinValue = -1e30;
    auto square = [&](int x, int y, double v) {
        for (int r = y - 1; r <= y + 1; ++r)
            for (int c = x - 1; c <= x + 1; ++c)
                frame.SetPixel(r, c, frame.GetPixel(r, c) + v);
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            frame.SetPixel(r, c, 100.0);
    square(sx, sy, 3000);
    for (int i = 1; i < 3; ++i)
        square(static_cast<int>(std::trunc(sx + ox[i])), static_cast<int>(std::trunc(sy + oy[i])), 2000);
    // The brightest square of the disc, but without the companions.
    square(150, 260, 4000);
    frame.m_strPath = "/y/usrdnmfk6/mfk/q0412/20040731a/0412c001.mfk";

    ops::CArchiveBrowser browser;
    // No mark: nothing; a single small mark: nothing.
    browser.PlacePattern(frame);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    frame.AddMarkedObject(200, 200, 20);
    browser.PlacePattern(frame);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    // The last mark is small: the one before it is the disc.
    frame.ClearLists();
    frame.AddMarkedObject(200, 200, 160);
    frame.AddMarkedObject(10, 10, 5);
    browser.PlacePattern(frame);
    ASSERT_EQ(frame.m_nMeasuredObjects, 3);
    const MeasuredObjectColumns& m = frame.m_MeasuredObjects;
    EXPECT_EQ(m.x[0], sx);
    EXPECT_EQ(m.y[0], sy);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(m.x[i], std::trunc(sx + ox[i])) << i;
        EXPECT_EQ(m.y[i], std::trunc(sy + oy[i])) << i;
    }
    EXPECT_EQ(m.fit1[0], 1.0);
    EXPECT_EQ(m.fit6[2], 1.0);
    EXPECT_EQ(m.catalogIndex[1], -1);
    EXPECT_EQ(m.flux[0], 0.0);
    EXPECT_EQ(m.background[0], 0.0);

    // A disc reaching past the frame still finds the star on it (the search
    // never settles off the frame), and a night without a profile gives
    // nothing.
    frame.ClearLists();
    frame.AddMarkedObject(200, 200, 600);
    browser.PlacePattern(frame);
    ASSERT_EQ(frame.m_nMeasuredObjects, 3);
    EXPECT_EQ(frame.m_MeasuredObjects.x[0], sx);
    EXPECT_EQ(frame.m_MeasuredObjects.y[0], sy);
    frame.ClearLists();
    frame.AddMarkedObject(200, 200, 160);
    frame.m_strPath = "/y/usrdnmfk6/mfk/q0500/20040731a/0500c001.mfk";
    browser.PlacePattern(frame);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    frame.m_strPath = "a.mfk";
    browser.PlacePattern(frame);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
}

} // namespace
