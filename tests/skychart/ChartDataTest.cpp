// Loading the sky-chart tables and building the field-centre files.
#include "ChartFixture.h"
#include "TestFiles.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

using skychart_test::FixtureStar;
using testing_support::ScopedFolders;

namespace {

// Stars near the north pole and about (90 deg, 0): equal magnitudes in
// star order, one empty slot at RA 0 that is brighter than all others.
std::vector<FixtureStar> SmallSky()
{
    // Other tests address these stars by position, so reordering them breaks their indices.
    // Positions are in 0.0001 deg, so 895000 is 89.5 deg, and magnitudes in 0.001 mag, so a
    // smaller number is a brighter star.
    return {
        {900000, 10000, "alp", 1500},   // 0: (90, +1)
        {910000, -5000, "bet", 1200},   // 1
        {0, 0, "   ", -2000},           // 2: empty slot, never a centre star
        {895000, 20000, "gam", 1200},   // 3: ties with 1, later in star order
        {100000, 880000, "del", 3000},  // 4: near the pole
        {2000000, 890000, "   ", 2500}, // 5: near the pole
        {1800000, -300000, "eps", 4000},// 6
        {900000, 0, "zet", 5000},       // 7: exactly on centre (90, 0)
        {920000, 0, "eta", 2000},       // 8: 2 deg east of (90, 0)
    };
}

// The index counts doubles, not bytes, and nothing checks the bounds, so callers confirm the file
// size first. The grid holds its right ascensions first and its declinations after them: with 190
// centres, centre k has its declination at index 190 + k.
double ReadDouble(const std::string& b, std::size_t i) { return platform::ReadLE<double>(b.data() + 8 * i); }

} // namespace

TEST(ChartFieldCentres, FirstChartWritesTheGridAndTheSecondReadsIt)
{
    ScopedFolders f;
    skychart_test::WriteTables(f, SmallSky());
    CConstellationChart chart;
    chart.LoadData(nullptr, nullptr);
    const std::string grid = f.Read("data/cpradc.bin");
    const std::string blocks = f.Read("data/csb5pl.bin");
    // 190 centres x 2 doubles x 8 bytes. A wrong size must end the test here, because the reads
    // below would run past the string.
    ASSERT_EQ(grid.size(), 3040u);
    // 900 bytes per centre is 60 entries of 15 bytes, the size of one star in StarTable (4 + 4 + 3
    // + 2 + 1 + 1).
    ASSERT_EQ(blocks.size(), 190u * 900u);
    EXPECT_EQ(chart.m_nCentres, 190);

    // Rows from north to south, poles at RA 0.
    std::vector<int> rows;
    // No declination equals 1000, so the first centre opens a row. Otherwise the increment below
    // would act on the back of an empty vector.
    double lastDec = 1000;
    for (int k = 0; k < 190; ++k) {
        const double dec = ReadDouble(grid, 190 + k);
        if (dec != lastDec)
            rows.push_back(0);
        ++rows.back();
        lastDec = dec;
    }
    // The rows lie 15 deg apart and their counts fit 24 x cos(dec) rounded up: at 45 deg, 16.97
    // gives 17. At 60 deg the exact product is 12, yet 13 centres are expected, the last of them
    // checked below.
    EXPECT_EQ(rows, (std::vector<int>{1, 7, 13, 17, 21, 24, 24, 24, 21, 17, 13, 7, 1}));
    EXPECT_EQ(ReadDouble(grid, 0), 0.0);
    EXPECT_EQ(ReadDouble(grid, 190), 90.0);
    EXPECT_EQ(ReadDouble(grid, 189), 0.0);
    EXPECT_EQ(ReadDouble(grid, 379), -90.0);
    // The thirteenth centre of the +60 row lies just below 360.
    EXPECT_GT(ReadDouble(grid, 1 + 7 + 12), 359.99);

    // The identities are taken on both sides of the second load. If they are equal, that load left
    // the existing files in place instead of writing new ones.
    platform::FileIdentity before[2], after[2];
    ASSERT_TRUE(platform::IdentifyFile(f.Root() / "data/cpradc.bin", before[0]));
    ASSERT_TRUE(platform::IdentifyFile(f.Root() / "data/csb5pl.bin", before[1]));
    CConstellationChart second;
    second.LoadData(nullptr, nullptr);
    ASSERT_TRUE(platform::IdentifyFile(f.Root() / "data/cpradc.bin", after[0]));
    ASSERT_TRUE(platform::IdentifyFile(f.Root() / "data/csb5pl.bin", after[1]));
    EXPECT_EQ(before[0], after[0]);
    EXPECT_EQ(before[1], after[1]);
    // One chart built its blocks from the star table and the other read them back, so this
    // compares the two paths over all centres.
    EXPECT_EQ(second.m_ppCentreStarRa, chart.m_ppCentreStarRa);
    chart.FreeData();
    second.FreeData();
}

TEST(ChartFieldCentres, BlocksHoldCapStarsByMagnitudeInStarOrderAndZeroBeyond)
{
    ScopedFolders f;
    const auto stars = SmallSky();
    skychart_test::WriteTables(f, stars);
    CConstellationChart chart;
    chart.LoadData(nullptr, nullptr);
    // The centre (90, 0) is the first of the equator row: 1+7+13+17+21+24 = 83, RA index 6 (6 x 15 = 90).
    int centre = -1;
    // Exact comparison of doubles works here because 6 x 15 and 0 have exact representations. If
    // no centre matches, -1 remains and the assertion stops the test before it is used as an
    // index.
    for (int k = 0; k < chart.m_nCentres; ++k)
        if (chart.m_pCentreRa[k] == 90.0 && chart.m_pCentreDec[k] == 0.0)
            centre = k;
    ASSERT_GE(centre, 0);
    const auto& ra = chart.m_ppCentreStarRa[centre];
    const auto& mag = chart.m_ppCentreStarMag[centre];
    // Within 15 deg: stars 0, 1, 3, 7, 8 (not the empty slot 2), by magnitude, 1 before 3.
    const std::vector<std::int32_t> expectRa{910000, 895000, 900000, 920000, 900000};
    // The order is stars 1, 3, 0, 8, 7. RA 900000 occurs twice, for stars 0 and 7, and only the
    // magnitudes 1500 and 5000 tell these two entries apart.
    const std::vector<std::int16_t> expectMag{1200, 1200, 1500, 2000, 5000};
    for (std::size_t i = 0; i < expectRa.size(); ++i) {
        EXPECT_EQ(ra[i], expectRa[i]) << "entry " << i;
        EXPECT_EQ(mag[i], expectMag[i]) << "entry " << i;
    }
    // Codes are packed three characters to an entry with no terminator, hence the explicit length
    // of 6. "bet" before "gam" confirms the order of the tie at magnitude 1200.
    EXPECT_EQ(std::string(chart.m_ppCentreStarBayer[centre].data(), 6), "betgam");
    for (std::size_t i = expectRa.size(); i < 60; ++i) {
        EXPECT_EQ(ra[i], 0) << "entry " << i;
        EXPECT_EQ(chart.m_ppCentreStarDec[centre][i], 0);
        EXPECT_EQ(mag[i], 0);
    }
    // Every block: magnitudes non-decreasing over its stars; no RA-0 star written.
    for (int k = 0; k < chart.m_nCentres; ++k) {
        const auto& r = chart.m_ppCentreStarRa[k];
        const auto& m = chart.m_ppCentreStarMag[k];
        // The walk must stop at the first RA of 0. The unused tail has magnitude 0, so comparing
        // it with a last star of, say, 5000 would look like a break in the order.
        for (std::size_t i = 1; i < 60 && r[i] > 0; ++i)
            EXPECT_LE(m[i - 1], m[i]) << "centre " << k;
        // This runs over the full block, tail included. Only slot 2 has magnitude -2000, and as
        // the brightest value it would sort to the front if it were let in.
        for (std::size_t i = 0; i < 60; ++i)
            EXPECT_NE(m[i], -2000) << "the empty slot reached centre " << k;
    }
    // Standard coordinates: the star on the centre at 0, the one 2 deg east at tan(2 deg).
    EXPECT_NEAR(chart.m_ppCentreStarXi[centre][4], 0.0, 1e-9);
    // Entry 3 is star 8. 206265 is the number of arcseconds in a radian, so the expected value is
    // about 7203 arcsec.
    EXPECT_NEAR(chart.m_ppCentreStarXi[centre][3], std::tan(2.0 * M_PI / 180) * 206265.0, 1e-6);
    EXPECT_NEAR(chart.m_ppCentreStarEta[centre][3], 0.0, 1e-9);
    // Entry 0 is star 1, at RA 91 and Dec -0.5. For a centre on the equator the tangent-plane eta
    // is tan(dec) / cos(RA difference), here about -1800.3 arcsec. The division by cos(1 deg)
    // accounts for the star lying off the centre's meridian.
    EXPECT_NEAR(chart.m_ppCentreStarEta[centre][0], -std::tan(0.5 * M_PI / 180) * 206265.0 / std::cos(M_PI / 180), 1e-3);
    chart.FreeData();
}

TEST(ChartFieldCentres, PoleCentreSeesBothPolarStars)
{
    ScopedFolders f;
    skychart_test::WriteTables(f, SmallSky());
    CConstellationChart chart;
    chart.LoadData(nullptr, nullptr);
    // Centre 0 is the north pole. Star 5 (magnitude 2500) precedes star 4 (3000) although it comes
    // later in the table, and the RA of 0 after them marks the end of the block.
    EXPECT_EQ(chart.m_ppCentreStarRa[0][0], 2000000);
    EXPECT_EQ(chart.m_ppCentreStarRa[0][1], 100000);
    EXPECT_EQ(chart.m_ppCentreStarRa[0][2], 0);
    chart.FreeData();
}

TEST(ChartTables, ReadingRules)
{
    ScopedFolders f;
    const auto stars = SmallSky();
    skychart_test::WriteTables(f, stars);
    CConstellationChart chart;
    chart.LoadData(nullptr, nullptr);
    // The empty slot is counted too, so that indices into the other tables still refer to the same
    // stars.
    ASSERT_EQ(chart.m_nStars, 9);
    // Empty slot: no unit vector.
    EXPECT_EQ(chart.m_pStarVecX[2], 0.0);
    EXPECT_EQ(chart.m_pStarVecZ[2], 0.0);
    // A star at RA 90, Dec 0 points along +Y. By the same convention a real star at RA 0, Dec 0
    // would have X = 1, so the zero X of slot 2 shows that it was left out.
    EXPECT_NEAR(chart.m_pStarVecY[7], 1.0, 1e-15);
    // soz3.bin: one trailing blank dropped, two keep one; abbreviations upper-cased without blanks.
    ASSERT_EQ(chart.m_nConstellations, 2);
    EXPECT_EQ(chart.m_ppConstellationName[0], "Orion");
    // The fixture stores this name as single-byte Cyrillic (Windows-1251) and the chart holds it
    // converted. Each constellation takes three lines: name, second name, abbreviation. The second
    // name is an empty line here.
    EXPECT_EQ(chart.m_ppConstellationName[1], "Близнецы ");
    EXPECT_EQ(chart.m_ppConstellationName2[1], "");
    EXPECT_EQ(chart.m_ppConstellationAbbrev[0], "ORI");
    EXPECT_EQ(chart.m_ppConstellationAbbrev[1], "GEM");
    // ksoz.bin, bonsoz.bin, bsc5db.bin.
    ASSERT_EQ(chart.m_nFigureSegments, 2);
    // Star numbers keep the value they have in the file. They count from 1, as the refusal of star
    // 0 in the next test shows, whereas the constellation number counts from 0.
    EXPECT_EQ(chart.m_pFigureStarB[1], 3);
    EXPECT_EQ(chart.m_pFigureConstellation[1], 1);
    ASSERT_EQ(chart.m_nBoundaryTable, 3);
    EXPECT_EQ(chart.m_pBoundaryDec[2], 100000);
    EXPECT_EQ(chart.m_pBoundaryX.size(), 3u + 2u + 1u);
    // StarDataTable gives star i the values 1000 + i and 10 + i, so 1008 and 18 at index 8 show
    // that each column was split at the right place.
    EXPECT_EQ(chart.m_pStarAbsMag[8], 1008);
    EXPECT_EQ(chart.m_pStarDistance[8], 18);
    // Spectra are 14 characters per star, blank-padded and without terminators, so star 8 begins
    // at offset 112.
    EXPECT_EQ(std::string(&chart.m_pStarSpectrum[14 * 8], 14), "B9V           ");
    // bsc5prim.bin: first wins, out of range skipped, cut at 190; bsc5ref.bin: last wins.
    EXPECT_EQ(chart.m_ppStarName[0], "First");
    EXPECT_EQ(chart.m_ppStarName[1], std::string(190, 'x'));
    EXPECT_EQ(chart.m_ppStarName[2], "Сириус");
    // The fixture has records for index -1 and index 9, just outside the nine stars. An empty name
    // on the last star shows that the second was not moved onto it.
    EXPECT_EQ(chart.m_ppStarName[8], "");
    EXPECT_EQ(chart.m_ppStarLink[0], "http://a/2");
    EXPECT_EQ(chart.m_ppStarLink[1], "http://b/1");
    // grb.txt: the later line of one code wins; no code, no glyph.
    EXPECT_EQ(chart.m_pStarGlyph[0], 'A');
    EXPECT_EQ(chart.m_pStarGlyph[1], 'b');
    // Star 3 has the code "gam", for which the fixture writes no line.
    EXPECT_EQ(chart.m_pStarGlyph[3], 0);
    // mes.txt and mesref.txt.
    ASSERT_EQ(chart.m_nDeepSky, 3);
    // The field holds "   Crab; ;  ", so leading blanks and the trailing run of semicolons and
    // blanks are both removed.
    EXPECT_EQ(chart.m_ppDeepSkyName[0], "Crab");
    EXPECT_EQ(chart.m_ppDeepSkyType[0], "Remnant");
    EXPECT_DOUBLE_EQ(chart.m_pDeepSkyRa[1], 323.4);
    EXPECT_DOUBLE_EQ(chart.m_pDeepSkyDec[1], -0.82);
    EXPECT_DOUBLE_EQ(chart.m_pDeepSkyDistance[1], 37.5);
    EXPECT_DOUBLE_EQ(chart.m_pDeepSkyMag[1], 6.5);
    EXPECT_EQ(chart.m_ppDeepSkyName[2], "");
    // Object numbers count from 1 here, so 001 is index 0, and 000 and 111 match no object. The
    // first link of a number is kept, unlike in bsc5ref.bin, where the last one is.
    EXPECT_EQ(chart.m_ppDeepSkyLink[0], "http://m/1");
    EXPECT_EQ(chart.m_ppDeepSkyLink[1], "");
    EXPECT_EQ(chart.m_ppDeepSkyLink[2], "http://m/3");
    EXPECT_EQ(chart.m_strBodyName[4], "Марс");
    EXPECT_EQ(chart.m_strBodyName[10], "");
    EXPECT_EQ(chart.m_bModelValid, 0);
    chart.FreeData();
    EXPECT_EQ(chart.m_nStars, 0);
    EXPECT_TRUE(chart.m_pStarRa.empty());
    // A second call on an already emptied chart must do no harm.
    chart.FreeData();
}

TEST(ChartTables, MisfittingFilesAreRefusedByName)
{
    const auto stars = SmallSky();
    struct Case {
        const char* file;
        std::string bytes;
    };
    const std::string table = skychart_test::StarTable(stars);
    // The cases cover sizes that are no whole number of records, a star count that differs from
    // csb5.bin (8 against 9), and references out of range: star 10 of 9, star 0, constellation 2
    // where only 0 and 1 exist. A grb.txt line is 22 bytes, so 21 is one short.
    const std::vector<Case> cases{
        {"csb5.bin", table.substr(0, table.size() - 1)},
        {"csb5.bin", ""},
        {"bsc5db.bin", skychart_test::StarDataTable(stars.size() - 1)},
        {"ksoz.bin", skychart_test::FigureTable({{1, 10, "ORI", 0}})},
        {"ksoz.bin", skychart_test::FigureTable({{0, 1, "ORI", 0}})},
        {"ksoz.bin", skychart_test::FigureTable({{1, 2, "ORI", 2}})},
        {"bonsoz.bin", skychart_test::BoundaryTable({{1, 1, 7}})},
        {"bonsoz.bin", std::string(17, '\0')},
        {"soz3.bin", "Orion\r\nOrionis\r\n"},
        {"grb.txt", skychart_test::GreekLine("alp", 'a').substr(0, 21)},
        {"cpradc.bin", std::string(24, '\0')},
        {"csb5pl.bin", std::string(899, '\0')},
    };
    for (const Case& c : cases) {
        ScopedFolders f;
        skychart_test::WriteTables(f, stars);
        // WriteTables supplies no grid, and a load without one builds the centre files itself. A
        // valid grid has to be present for the load to read the blocks from disk.
        if (std::string(c.file) == "csb5pl.bin") {
            // A grid of one centre whose block is a byte short.
            std::string grid;
            platform::AppendLE(grid, 90.0);
            platform::AppendLE(grid, 0.0);
            f.Write("data/cpradc.bin", grid);
        }
        f.Write(std::string("data/") + c.file, c.bytes);
        CConstellationChart chart;
        try {
            chart.LoadData(nullptr, nullptr);
            ADD_FAILURE() << c.file << " of " << c.bytes.size() << " bytes was accepted";
        } catch (const platform::FileError& e) {
            // The path may include folders, so the file name is only searched for within it.
            EXPECT_NE(e.Path().find(c.file), std::string::npos) << c.file << ": " << e.what();
        }
        EXPECT_EQ(chart.m_bModelValid, 0);
        chart.FreeData();
    }
}

TEST(ChartTables, MissingFileEndsTheLoadAndTheChartFreesCleanly)
{
    // cpradc.bin is left out because its absence is no error: the first chart then writes the
    // grid.
    for (const char* missing : {"csb5.bin", "soz3.bin", "ksoz.bin", "bonsoz.bin", "bsc5db.bin", "bsc5prim.bin",
                                "bsc5ref.bin", "mes.txt", "mesref.txt", "grb.txt", "csb5pl.bin"}) {
        ScopedFolders f;
        skychart_test::WriteTables(f, SmallSky());
        if (std::string(missing) == "csb5pl.bin") {
            std::string grid;
            platform::AppendLE(grid, 90.0);
            platform::AppendLE(grid, 0.0);
            f.Write("data/cpradc.bin", grid);
        } else {
            std::filesystem::remove(f.Root() / "data" / missing);
        }
        // Deleting the chart by hand runs the destructor on an object whose load stopped part way
        // and which has already been freed once.
        auto* chart = new CConstellationChart;
        EXPECT_THROW(chart->LoadData(nullptr, nullptr), platform::FileError) << missing;
        EXPECT_EQ(chart->m_bModelValid, 0);
        chart->FreeData();
        delete chart;
    }
}

TEST(ChartTables, ChartWhoseLoadFailedAnswersNoClick)
{
    // The deep-sky table is read before these fail: its count is set, its
    // placement is not.
    struct Case {
        const char* file;
        const char* bytes; // null: the file is missing
    } cases[] = {{"mesref.txt", nullptr}, {"grb.txt", nullptr}, {"grb.txt", "alp a"}};
    for (const Case& c : cases) {
        ScopedFolders f;
        skychart_test::WriteTables(f, SmallSky());
        if (c.bytes)
            f.Write(std::string("data/") + c.file, c.bytes);
        else
            std::filesystem::remove(f.Root() / "data" / c.file);
        CConstellationChart chart;
        EXPECT_THROW(chart.LoadData(nullptr, nullptr), platform::FileError) << c.file;
        // The marker text shows whether a call that returns false has still written to its output.
        std::string text = "unchanged", link;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {5.0, 5.0}, {500.0, 400.0}})
            EXPECT_FALSE(chart.DescribeObjectAt(x, y, text, link)) << c.file << " (" << x << ", " << y << ")";
        EXPECT_EQ(text, "unchanged");
        // The same check for the display path: with no object to show, the earlier info text must
        // survive.
        chart.m_options.m_strInfo = "kept";
        chart.ShowObjectInfo(0, 0);
        EXPECT_EQ(chart.m_options.m_strInfo, "kept") << c.file;
        chart.FreeData();
    }
}
