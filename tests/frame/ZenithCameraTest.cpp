/*
 * Checks the correction that CImageFrame applies to zenith camera frames while it reads a FITS
 * file, and its two median levelling methods. The fixture builds a temporary D drive with two
 * profiles and two star table files, and points ORVELA_REGISTRY at an ini file that maps the
 * drive. ReadFits finds the mapping and the files by itself, so both must be in place before it
 * runs. Physical gives the pixels as written and Corrected computes separately what they become,
 * so comparing a frame with one or the other shows whether the correction took place.
 */
#include "frame/ImageFrame.h"

#include "FitsFixtures.h"
#include "SyntheticFrames.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace fits_fixtures;

namespace {

constexpr int kCols = 6;
constexpr int kRows = 4;

double Physical(int r, int c)
{
    if (r == 2 && c == 5)
        return 3; // below 0 after the column stage
    if (r == 3 && c == 0)
        return 65000; // above 65535 after the column stage
    return 20000 + 100 * r + c;
}
// SNAPSHOT 2, RESPONSE 0.5: the column profile counts once, the row profile twice.
double ColumnProfile(int c)
{
    // stlb.bin can hold these values unscaled, as SNAPSHOT × RESPONSE is 2 × 0.5 = 1. Column 5 is
    // set high so that its dim pixel falls below zero.
    return c == 5 ? 20000 : 10.0 * c;
}
double RowProfile(int r)
{
    return 3.0 * r;
}
// The first stage is clamped before the second starts, and the order shows. Pixel (2, 5) is 3 -
// 20000 + 10000 = -9997, held at 0, then 0 - 12 + 1000 = 988; with a single clamp at the end it
// would be 0. Pixel (3, 0) reaches 75000 and is held at 65535 in both stages.
double Corrected(int r, int c)
{
    const double afterColumns = std::clamp(Physical(r, c) - ColumnProfile(c) + 10000, 0.0, 65535.0);
    return std::clamp(afterColumns - 2 * RowProfile(r) + 1000, 0.0, 65535.0);
}

std::string Doubles(int count, double (*value)(int))
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        char b[8];
        platform::WriteLE(b, value(i));
        out.append(b, 8);
    }
    return out;
}

struct ZenithCamera : ::testing::Test {
    fs::path dir;
    std::string oldRegistry;
    bool hadRegistry = false, saved = false;
    void SetUp() override
    {
        // The process id keeps runs going on side by side out of each other's folder.
        dir = fs::temp_directory_path() / ("orvela-zencam-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "d" / "zencam");
        // The table test sets up again inside the test: the first saving holds.
        if (!saved) {
            // MapDriveD overwrites the variable below, so a second saving would take the test's
            // own ini path for the value to restore.
            saved = true;
            if (const char* old = std::getenv("ORVELA_REGISTRY")) {
                hadRegistry = true;
                oldRegistry = old;
            }
        }
        MapDriveD(true);
        // stlb holds p with SNAPSHOT × p × RESPONSE = the column profile.
        WriteFile((dir / "d" / "zencam" / "stlb.bin").string(), Doubles(kCols, [](int c) { return ColumnProfile(c); }));
        WriteFile((dir / "d" / "zencam" / "strk.bin").string(), Doubles(kRows, [](int r) { return RowProfile(r); }));
        // Four tables of 9110 values lie end to end in each file. A value equals its index,
        // negated in bsch.bin, so it tells where it was read from.
        WriteFile((dir / "d" / "zencam" / "bsc.bin").string(), Doubles(4 * 9110, [](int i) { return i * 1.0; }));
        WriteFile((dir / "d" / "zencam" / "bsch.bin").string(), Doubles(4 * 9110, [](int i) { return -i * 1.0; }));
    }
    void TearDown() override
    {
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
        fs::remove_all(dir);
    }
    void MapDriveD(bool mapped)
    {
        const std::string ini = (dir / "registry.ini").string();
        // Without the mapping the section stays but has no D entry. The temporary stream closes at
        // the end of this statement, so the file is complete before anything reads it.
        std::ofstream(ini) << "[Drives]\n" << (mapped ? "D=" + (dir / "d").string() + "\n" : std::string());
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
    }
    // A 16-bit FITS file of the zenith camera, BZERO 32768.
    std::string WriteFrame(const std::string& name, const std::string& extraCard = {})
    {
        std::string header = Header({Primary(16, kCols, kRows), NumberCard("BZERO", "32768"),
                                     NumberCard("BSCALE", "1"), NumberCard("SNAPSHOT", "2"),
                                     NumberCard("RESPONSE", "0.5"), TextCard("INSTRUME", "Zenith camera"),
                                     TextCard("TELESCOP", "26-inch refractor"), Card(extraCard)});
        std::string data;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                char b[2];
                // The file holds the physical value less BZERO, which brings 0..65535 into the
                // signed 16-bit range: 65000 is stored as 32232 and 3 as -32765. FITS data is
                // big-endian.
                platform::WriteBE(b, static_cast<std::int16_t>(Physical(r, c) - 32768));
                data.append(b, 2);
            }
        // The pixels take 6 × 4 × 2 = 48 bytes, and FITS data is filled up to whole blocks of
        // 2880.
        data.resize(2880, '\0');
        const std::string path = (dir / name).string();
        WriteFile(path, header + data);
        return path;
    }
};

void ExpectPhysical(const CImageFrame& f, double (*want)(int, int), const char* what)
{
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            ASSERT_EQ(f.GetPixel(r, c), want(r, c)) << what << " " << r << "," << c;
}

} // namespace

TEST_F(ZenithCamera, CorrectedAtFirstOpenOnlyAndNeverTwiceAfterSave)
{
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(WriteFrame("z.fts")), 0);
    ExpectPhysical(f, Corrected, "first open");
    EXPECT_EQ(f.GetPixel(2, 5), 1000 - 2 * RowProfile(2));
    EXPECT_EQ(f.GetPixel(3, 0), 65535);
    ASSERT_EQ(f.m_zenithStarTables[7].size(), 9110u);
    // Table 1 starts right after the 9110 values of table 0; table 4 is the first of bsch.bin.
    EXPECT_EQ(f.m_zenithStarTables[1][0], 9110);
    EXPECT_EQ(f.m_zenithStarTables[4][1], -1);
    // The maximum is kept in stored units, without BZERO, so a pixel at 65535 gives 32767.
    EXPECT_EQ(f.m_dMaxValue, 65535 - 32768);

    // A second correction would show after reopening: pixel (0, 0) goes from 20000 to 31000 at the
    // first open and would go on to 42000.
    ASSERT_EQ(f.SaveFits(), 0);
    CImageFrame g;
    ASSERT_EQ(g.ReadFits(f.m_strPath), 0);
    ExpectPhysical(g, Corrected, "reopened");
}

TEST_F(ZenithCamera, FramesItDoesNotRecogniseOrCannotCorrectAreLeftAlone)
{
    struct Case {
        const char* what;
        std::function<void(ZenithCamera&)> prepare;
        std::string card;
    };
    // The star tables do not enter the pixel values, yet a missing one must still prevent the
    // whole correction. In the last case the files are all in place and only the COMMENT card
    // holds it back.
    const Case cases[] = {
        {"drive not mapped", [](ZenithCamera& t) { t.MapDriveD(false); }, ""},
        {"row profile short", [](ZenithCamera& t) {
             WriteFile((t.dir / "d" / "zencam" / "strk.bin").string(), Doubles(kRows - 1, [](int r) { return RowProfile(r); }));
         }, ""},
        {"column profile missing", [](ZenithCamera& t) { fs::remove(t.dir / "d" / "zencam" / "stlb.bin"); }, ""},
        {"star table missing", [](ZenithCamera& t) { fs::remove(t.dir / "d" / "zencam" / "bsch.bin"); }, ""},
        {"saved by this program", [](ZenithCamera&) {}, "COMMENT  File was saved by Orvela at 2026-01-01"},
    };
    for (const Case& c : cases) {
        // The cases damage files on disk, so each starts from a fresh folder. GoogleTest still
        // makes its own SetUp and TearDown calls around the loop; remove_all accepts a folder that
        // is already gone.
        SetUp();
        c.prepare(*this);
        CImageFrame f;
        ASSERT_EQ(f.ReadFits(WriteFrame("n.fts", c.card)), 0) << c.what;
        ExpectPhysical(f, Physical, c.what);
        TearDown();
    }
}

TEST(ZenithCameraMedians, ColumnsAndRowsLevelledAboutTheirMedians)
{
    // Physical values of a 4 × 3 frame stored with BZERO 32768. Four rows
    // sorted largest first take element 2 (the lower middle); three columns
    // element 1.
    constexpr double kFrame[4][3] = {{10, 100, 3000}, {40, 65000, 3000}, {20, 200, 3000}, {30, 300, 0}};
    struct Case {
        const char* what;
        void (CImageFrame::*levelling)();
        double want[4][3];
    };
    // Each result is value - median + 1000, clamped to 0..65535: 10 - 20 + 1000 = 990, 65000 - 200
    // + 1000 = 65800 becomes 65535, and 40 - 3000 + 1000 becomes 0.
    const Case cases[] = {
        {"columns (medians 20, 200, 3000)", &CImageFrame::SubtractColumnMedians,
         {{990, 900, 1000}, {1020, 65535, 1000}, {1000, 1000, 1000}, {1010, 1100, 0}}},
        {"rows (medians 100, 3000, 200, 30)", &CImageFrame::SubtractRowMedians,
         {{910, 1000, 3900}, {0, 63000, 1000}, {820, 1000, 3800}, {1000, 1270, 970}}},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        synthetic::Fill(f, 16, 4, 3, [&](int r, int col) { return kFrame[r][col] - 32768; }, 32768);
        (f.*c.levelling)();
        double low = 1e9, high = -1e9;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 3; ++col) {
                EXPECT_EQ(f.GetPixel(r, col), c.want[r][col]) << c.what << " " << r << "," << col;
                // Levelling must also refresh the extremes, in stored units: after the rows the
                // highest is 63000 - 32768 = 30232.
                low = std::min(low, c.want[r][col] - 32768);
                high = std::max(high, c.want[r][col] - 32768);
            }
        EXPECT_EQ(f.m_dMinValue, low) << c.what;
        EXPECT_EQ(f.m_dMaxValue, high) << c.what;
    }

    // This frame has a size but was given no pixels, so levelling must leave it as it is.
    CImageFrame empty;
    empty.m_nRows = 4;
    empty.m_nCols = 3;
    empty.SubtractColumnMedians();
    empty.SubtractRowMedians();
    EXPECT_EQ(empty.m_dMaxValue, 0);
}
