// What the block finds at construction: the ephemeris and orbit files and the
// field-correction grid.
#include "settings/Properties.h"

#include "SettingsFixture.h"

using namespace settings_test;

// Puts files into the fixture's temporary data, program and results folders, builds a CProperties
// and reads the public fields its constructor filled. Order matters: the files must be in place
// before the object is built, so the tables build a fresh one for each row. One test leaves the
// disk alone and passes values through the setter, the getter and the encoded image.
TEST_F(SettingsTest, EphemerisProbeLooksInTheThreeFolders)
{
    struct Case {
        const char* what;
        // A letter other than 'd' or 'p' ends up in the results folder, because the conditional
        // that picks the folder has no check for unknown letters.
        std::vector<std::pair<char, std::string>> files;  // 'd' data, 'p' program, 'r' results
        int expected;
    };
    // The flag needs both DE files, each in whichever folder, plus one orbit file. The orbit texts
    // (.dat) count from the other folders too, while a .bin counts only from the data folder,
    // which is why astorb.bin gives 1 under 'd' and 0 under 'p'.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"both DE files, no orbits", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}}, 0},
        {"one DE file and orbits", {{'d', "unxp2000.405"}, {'d', "mpcorb.dat"}}, 0},
        {"all in the data folder", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'d', "mpcorb.dat"}}, 1},
        {"spread over the three folders",
         {{'p', "unxp1950.405"}, {'r', "unxp2000.405"}, {'r', "comet.dat"}}, 1},
        {"astorb.dat in the program folder", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'p', "astorb.dat"}}, 1},
        {"astorb.bin in the data folder", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'d', "astorb.bin"}}, 1},
        {"astorb.bin only in the program folder",
         {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'p', "astorb.bin"}}, 0},
        {"comet.bin only in the results folder",
         {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'r', "comet.bin"}}, 0},
        {"comet.bin in the data folder", {{'r', "unxp1950.405"}, {'p', "unxp2000.405"}, {'d', "comet.bin"}}, 1},
        // Texts and DE files are found whatever the case of their names.
        {"MPCORB.DAT", {{'d', "UNXP1950.405"}, {'p', "Unxp2000.405"}, {'d', "MPCORB.DAT"}}, 1},
        {"Mpcorb.dat in the results folder", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'r', "Mpcorb.dat"}}, 1},
        {"ASTORB.DAT", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'p', "ASTORB.DAT"}}, 1},
        {"Comet.dat", {{'d', "unxp1950.405"}, {'d', "unxp2000.405"}, {'d', "Comet.dat"}}, 1},
    };
    for (const Case& c : cases) {
        // Emptying the folders keeps rows independent: a DE file left by an earlier row would
        // otherwise complete a later one that expects 0.
        for (const fs::path& folder : {data, program, results}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        for (const auto& [where, name] : c.files)
            WriteBytes((where == 'd' ? data : where == 'p' ? program : results) / name, "x");
        CProperties p;
        EXPECT_EQ(p.m_bEphemerisAvailable, c.expected) << c.what;
    }
}

TEST_F(SettingsTest, EphemerisFileThatCannotBeOpenedDoesNotCount)
{
    // A folder under the name of a file does not open as a file.
    fs::create_directories(data / "unxp1950.405");
    // The other two files are good, so the folder posing as the first DE file is the sole reason
    // for the 0.
    WriteBytes(data / "unxp2000.405", "x");
    WriteBytes(data / "mpcorb.dat", "x");
    EXPECT_EQ(CProperties().m_bEphemerisAvailable, 0);
}

TEST_F(SettingsTest, FieldCorrectionGridIsReadInFileOrder)
{
    // header 7, Nx 2, Ny 3, then X[i][j], Y[i][j] for i, then j.
    std::string grid = I32(7) + I32(2) + I32(3);
    // Each node gets its own values, so swapped indices or swapped X and Y show up. Node i = 1, j
    // = 2 holds X = 121 and Y = -122; the negative Y also checks that values are read as signed.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            grid += I32(100 * i + 10 * j + 1) + I32(-(100 * i + 10 * j + 2));
    // Checks the fixture itself: three 4-byte counts, then 8 bytes for each of the 2 x 3 nodes, 60
    // in all.
    ASSERT_EQ(grid.size(), 12u + 8u * 6u);
    WriteBytes(data / "corrfld.bin", grid);

    CProperties p;
    EXPECT_EQ(p.m_bFieldCorrectionLoaded, 1);
    EXPECT_EQ(p.m_nFieldCorrHeader, 7);
    EXPECT_EQ(p.m_nFieldCorrNx, 2);
    EXPECT_EQ(p.m_nFieldCorrNy, 3);
    // ASSERT, not EXPECT, since the loops below index these vectors and a short one would be read
    // out of bounds.
    ASSERT_EQ(p.m_ppFieldCorrX.size(), 2u);
    ASSERT_EQ(p.m_ppFieldCorrY.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p.m_ppFieldCorrX[i].size(), 3u);
        ASSERT_EQ(p.m_ppFieldCorrY[i].size(), 3u);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(p.m_ppFieldCorrX[i][j], 100 * i + 10 * j + 1) << i << "," << j;
            EXPECT_EQ(p.m_ppFieldCorrY[i][j], -(100 * i + 10 * j + 2)) << i << "," << j;
        }
    }
}

// Counts that cannot fit the file leave no grid, as if the file were missing;
// nothing is allocated from them.
TEST_F(SettingsTest, FieldCorrectionGridThatDoesNotFitCountsAsMissing)
{
    const std::string pairs = I32(1) + I32(2) + I32(3) + I32(4);  // two nodes
    const struct {
        const char* what;
        // Several rows defeat a check on the product alone. 65536 x 65536 is 2^32, which wraps to
        // 0 in 32 bits; 0x7FFFFFFF squared wraps to 1; -2 x -1 is 2, just the number of nodes
        // present. The cut row has 12 + 14 = 26 of the 28 bytes it needs.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header cut short", I32(7) + I32(1)},
        {"one node too few", I32(7) + I32(1) + I32(3) + pairs},
        {"huge counts", I32(7) + I32(0x7FFFFFFF) + I32(0x7FFFFFFF) + pairs},
        {"product beyond 32 bits", I32(7) + I32(65536) + I32(65536) + pairs},
        {"negative count", I32(7) + I32(-2) + I32(-1) + pairs},
        {"no nodes", I32(7) + I32(0) + I32(5)},
        {"last value cut", I32(7) + I32(1) + I32(2) + pairs.substr(0, 14)},
    };
    for (const auto& c : cases) {
        WriteBytes(data / "corrfld.bin", c.bytes);
        CProperties p;
        EXPECT_EQ(p.m_bFieldCorrectionLoaded, 0) << c.what;
        // The header goes back to 1 even where the file holds a readable 7, so a refused file
        // leaves no partly read state.
        EXPECT_EQ(p.m_nFieldCorrHeader, 1) << c.what;
        EXPECT_EQ(p.m_nFieldCorrNx, 0) << c.what;
        EXPECT_EQ(p.m_nFieldCorrNy, 0) << c.what;
        EXPECT_TRUE(p.m_ppFieldCorrX.empty()) << c.what;
        EXPECT_TRUE(p.m_ppFieldCorrY.empty()) << c.what;
    }
    // The same two nodes with right counts are read.
    WriteBytes(data / "corrfld.bin", I32(7) + I32(1) + I32(2) + pairs);
    // Guards the table above: a loader that refused every file would pass all its rows.
    EXPECT_EQ(CProperties().m_bFieldCorrectionLoaded, 1);
}

TEST_F(SettingsTest, LoadLatestValuesGoInAndOut)
{
    CProperties p;
    p.SetLoadLatest(1, 15, "/watch");
    // The three variables start with values unlike the expected ones, so a getter that left one
    // unwritten would be caught.
    std::uint8_t on = 0;
    int seconds = 0;
    std::string folder;
    p.GetLoadLatest(&on, &seconds, &folder);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(seconds, 15);
    EXPECT_EQ(folder, "/watch");
    // The image opens with the seconds, ahead of the flag, although the setter takes the flag
    // first. The text follows its length, with no terminator counted: 4 + 1 + 4 + 6 = 15 bytes,
    // which only happens to equal the seconds.
    EXPECT_EQ(p.EncodeFileImage().substr(0, 15), I32(15) + Flag(1) + I32(6) + "/watch");
}
