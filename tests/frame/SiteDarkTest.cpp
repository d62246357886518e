/*
 * Checks that a frame of the site camera gets the right dark subtracted, and that a missing plate
 * solution is taken from a sibling file of the same night. The fixture builds both drives in a
 * temporary folder and points ORVELA_REGISTRY at them before a frame looks for its dark. Tests
 * then write darks and journals, make a frame in memory or as a FITS file, and call ApplySiteDark,
 * ReadFitsWcs or the whole Open. The exposure found for the frame gives the scale k = exposure /
 * 3000.
 */
#include "frame/ImageFrame.h"

#include "FitsFixtures.h"
#include "SyntheticFrames.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drive D holds the journals and drive E the darks. ORVELA_REGISTRY belongs to the whole process,
// so TearDown puts it back as it was, unset included.
struct SiteDark : ::testing::Test {
    fs::path dir;
    std::string oldRegistry;
    bool hadRegistry = false;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvela-sitedark-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "d" / "journal" / "ser");
        fs::create_directories(dir / "e" / "drk");
        fs::create_directories(dir / "obs" / "2008" / "d0312");
        if (const char* old = std::getenv("ORVELA_REGISTRY")) {
            hadRegistry = true;
            oldRegistry = old;
        }
        const std::string ini = (dir / "registry.ini").string();
        std::ofstream(ini) << "[Drives]\nD=" << (dir / "d").string() << "\nE=" << (dir / "e").string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
        // Journal: the record of "ngts" gives 1500 (15 s).
        std::string record(66, ' ');
        // A record is 66 characters without a line end: the exposure in hundredths of a second in
        // seven characters from offset 19, the name from 59 and a letter at 63. The upper-case
        // NGTS has to match a file named ngts.
        record.replace(19, 7, "   1500");
        record.replace(59, 4, "NGTS");
        record[63] = 'A';
        // A foreign record comes first in the file, so that simply taking the first one would give
        // 9900 and not 1500.
        std::string other(66, ' ');
        other.replace(19, 7, "   9900");
        other.replace(59, 4, "xxxx");
        other[63] = 'a';
        std::ofstream(dir / "d" / "journal" / "ser" / "s20080312.txt", std::ios::binary) << other << record;
    }
    void TearDown() override
    {
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
        fs::remove_all(dir);
    }
    // A dark of constant value; short drops that many bytes from its end.
    void WriteDark(const std::string& name, double value, std::size_t shortBy = 0)
    {
        // One FITS block of blanks, then 3056 × 3056 big-endian doubles, about 75 MB. The header
        // has no cards to give the size, so these dimensions must be the ones the reader expects.
        std::string bytes(2880, ' ');
        std::string row(3056 * 8, '\0');
        for (int c = 0; c < 3056; ++c)
            platform::WriteBE(row.data() + 8 * c, value);
        bytes.reserve(2880 + row.size() * 3056);
        for (int r = 0; r < 3056; ++r)
            bytes += row;
        bytes.resize(bytes.size() - shortBy);
        std::ofstream(dir / "e" / "drk" / name, std::ios::binary) << bytes;
    }
    void MakeFrame(CImageFrame& f, const std::string& name)
    {
        synthetic::Fill(f, 16, 1529, 1529, [](int r, int c) { return (r == 5 && c == 6) ? 100.0 : 1000.0 + (r + c) % 7; });
        f.m_strPath = (dir / "obs" / "2008" / "d0312" / name).string();
        // The comment starts at 1074 = 13 × 80 + 34, inside the fourteenth card, where
        // SiteCameraFits puts it too. The folders 2008 and d0312 in the path match the journal
        // s20080312.txt.
        f.m_strHeader = std::string(1074, ' ') + "file creation date (YYYY-MM-DDThh:mm:ss UT)";
        f.m_strHeader.resize(2880, ' ');
    }
};

} // namespace

TEST_F(SiteDark, QualifyingFrameGetsScaledNearestDark)
{
    // Name characters 3-6 year, 9-10 month, 11-12 day.
    WriteDark("Drk2008_a0310.fts", 40);
    // One day from the frame's night, against two for the dark of the 10th. The values lie far
    // apart so that a wrong choice shows: 40 would leave 100 - 20 = 80.
    WriteDark("Drk2008_a0313.fts", 80000);
    CImageFrame f;
    MakeFrame(f, "ngtsa123.fts");
    f.ApplySiteDark();
    EXPECT_EQ(f.m_nExposure, 1500);
    // k = 0.5, nearest dark 2008-03-13: 0.5 × 80000 takes everything to the limit.
    EXPECT_EQ(f.GetRawPixel(5, 6), -32768);
    EXPECT_EQ(f.m_dMinValue, -32768);
    // The status ends with the distance in days between night and dark, 1 from the 12th to the
    // 13th.
    EXPECT_EQ(f.m_strSiteDarkStatus, " Drk2008-03-13   1");
    EXPECT_FALSE(f.m_bPlateSolved); // no sibling file: plate untouched
}

TEST_F(SiteDark, ShortDarkAndOtherFramesAreLeftAlone)
{
    // Eight missing bytes are a single double, yet the dark is refused as a whole: the pixel keeps
    // its 100 and no dark name is left behind.
    WriteDark("Drk2008_a0312.fts", 40, 8);
    CImageFrame f;
    MakeFrame(f, "ngtsa123.fts");
    f.ApplySiteDark();
    EXPECT_EQ(f.GetRawPixel(5, 6), 100);
    EXPECT_EQ(f.m_strSiteDarkStatus, " Error drk26");
    EXPECT_EQ(f.m_strSiteDarkName, "");

    // The fifth character is e and not a, so the frame does not qualify. This is no error: the
    // status stays empty and the exposure 0, although the journal has a record for ngts.
    CImageFrame g;
    MakeFrame(g, "ngtse123.fts");
    g.ApplySiteDark();
    EXPECT_EQ(g.GetRawPixel(5, 6), 100);
    EXPECT_EQ(g.m_strSiteDarkStatus, "");
    EXPECT_EQ(g.m_nExposure, 0);
}

namespace {

// A header of a 306 × 306 frame (the site frame binned 5 × 5) solved at
// 1.2 arc seconds per pixel about (raDegrees, 40), or without a WCS.
std::string SiblingHeader(double raDegrees)
{
    using namespace fits_fixtures;
    if (raDegrees <= 0)
        return Header({Primary(16, 306, 306)});
    return Header({Primary(16, 306, 306), TextCard("CTYPE1", "RA---TAN"), TextCard("CTYPE2", "DEC--TAN"),
                   NumberCard("CRVAL1", std::to_string(raDegrees)), NumberCard("CRVAL2", "40.0"),
                   NumberCard("CRPIX1", "153.0"), NumberCard("CRPIX2", "150.0"),
                   NumberCard("CD1_1", "-3.3333333333333E-04"), NumberCard("CD1_2", "0.0"),
                   NumberCard("CD2_1", "0.0"), NumberCard("CD2_2", "3.3333333333333E-04")});
}

} // namespace

// The mark is the fifth character of the name; the first four must agree with the frame's. W
// counts as solved, as do i and z, but not h, b or H, and the largest character code among them
// wins. The choice comes before the look at the WCS: z without one gives the default plate,
// although W has a solution.
TEST_F(SiteDark, ReadFitsWcsTakesTheSolvedSiblingWithTheLargestMark)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, double>> siblings; // name, CRVAL1 (0 = no WCS)
        double centreRa;                                      // hours; -1 = the fixed default plate
    };
    const Case cases[] = {
        {"upper-case mark above a lower-case one not above h", {{"ngtsW123.fts", 150}, {"ngtsh123.fts", 165}}, 10},
        {"lower-case mark above the upper-case one", {{"ngtsW123.fts", 150}, {"ngtsi123.fts", 165}}, 11},
        {"chosen sibling without a WCS", {{"ngtsW123.fts", 150}, {"ngtsz123.fts", 0}}, -1},
        {"other first characters", {{"ngtxz123.fts", 150}}, -2},
        {"no solved mark", {{"ngtsH123.fts", 150}, {"ngtsb123.fts", 165}}, -2},
    };
    const fs::path folder = dir / "obs" / "2008" / "d0312";
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, ra] : c.siblings)
            fits_fixtures::WriteFile((folder / name).string(), SiblingHeader(ra));
        CImageFrame f;
        MakeFrame(f, "ngtsa123.fts");
        // The frame's own file has no WCS, so a solution has to come from elsewhere. The centre
        // set below shows whether it was replaced: 7 stays with the default plate and becomes 10
        // or 11 with a sibling's.
        fits_fixtures::WriteFile(f.m_strPath, SiblingHeader(0));
        f.m_dCentreRa = 7;
        f.m_dCentreDec = 33;
        f.ReadFitsWcs();
        if (c.centreRa == -2) {
            EXPECT_FALSE(f.m_bPlateSolved) << c.what;
            EXPECT_EQ(f.m_plate.xi_x, 0) << c.what;
            continue;
        }
        ASSERT_TRUE(f.m_bPlateSolved) << c.what;
        if (c.centreRa == -1) {
            EXPECT_TRUE(f.m_bDefaultPlate) << c.what;
            EXPECT_EQ(f.m_dCentreRa, 7) << c.what;
            EXPECT_EQ(f.m_plate.xi_x, 0.2373584837554) << c.what;
            EXPECT_EQ(f.m_inversePlate.y_0, 1564.542735) << c.what;
            continue;
        }
        EXPECT_FALSE(f.m_bDefaultPlate) << c.what;
        EXPECT_NEAR(f.m_dCentreRa, c.centreRa, 1e-12) << c.what;
        EXPECT_NEAR(f.m_dCentreDec, 40, 1e-12) << c.what;
        // 1.2"/px on the sibling is 0.24"/px here; the zero point stays the
        // sibling's: xi = -1.2 (x + 1 - 153), eta = 1.2 (y + 1 - 150).
        const FramePlateConstants& p = f.m_plate;
        EXPECT_NEAR(p.xi_x, -0.24, 1e-9) << c.what;
        EXPECT_NEAR(p.eta_y, 0.24, 1e-9) << c.what;
        EXPECT_NEAR(p.xi_y, 0, 1e-12) << c.what;
        EXPECT_NEAR(p.eta_x, 0, 1e-12) << c.what;
        // At x = 0 and y = 0: -1.2 × (1 - 153) = 182.4 and 1.2 × (1 - 150) = -178.8, neither
        // divided by 5.
        EXPECT_NEAR(p.xi_0, 182.4, 1e-6) << c.what;
        EXPECT_NEAR(p.eta_0, -178.8, 1e-6) << c.what;
        // The inverse belongs to the divided plate, over this frame's size.
        for (auto [x, y] : {std::pair{0.0, 0.0}, {1528.0, 0.0}, {700.5, 1528.0}}) {
            // There and back: x = 1528 gives xi = -0.24 × 1528 + 182.4 = -184.32, which must lead
            // to 1528 again. An inverse taken before the division would give 305.6.
            const double xi = p.xi_x * x + p.xi_y * y + p.xi_0, eta = p.eta_x * x + p.eta_y * y + p.eta_0;
            const InversePlateConstants& q = f.m_inversePlate;
            EXPECT_NEAR(q.x_xi * xi + q.x_eta * eta + q.x_0, x, 1e-6) << c.what;
            EXPECT_NEAR(q.y_xi * xi + q.y_eta * eta + q.y_0, y, 1e-6) << c.what;
        }
    }
}

TEST_F(SiteDark, ExposureWithoutTheNightsJournal)
{
    // A dark of 40: k × 40 = 20 at 15 s, 8 at 6 s.
    WriteDark("Drk2008_a0312.fts", 40);
    struct Case {
        const char* name;
        bool journal;
        int exposure;
        double pixel;
        const char* status;
    };
    // Without a journal the first four characters decide, in upper or lower case: lr01 gives 1500
    // and lr02 600, hence 100 - 0.2 × 40 = 92. ngts gets -100 and no subtraction. A journal that
    // exists but lacks the record gives -100 too, with no fallback to the name.
    const Case cases[] = {
        {"lr01a123.fts", false, 1500, 80, " Drk2008-03-12   0"},
        {"lr02a123.fts", false, 600, 92, " Drk2008-03-12   0"},
        {"LR02a123.fts", false, 600, 92, " Drk2008-03-12   0"},
        {"ngtsa123.fts", false, -100, 100, " Error drk26"},
        {"lr01a123.fts", true, -100, 100, " Error drk26"}, // a journal without its record
    };
    const fs::path journal = dir / "d" / "journal" / "ser" / "s20080312.txt";
    const std::string kept = (dir / "journal.txt").string();
    fs::copy_file(journal, kept);
    for (const Case& c : cases) {
        fs::remove(journal);
        if (c.journal)
            fs::copy_file(kept, journal);
        CImageFrame f;
        MakeFrame(f, c.name);
        f.ApplySiteDark();
        EXPECT_EQ(f.m_nExposure, c.exposure) << c.name << " " << c.journal;
        EXPECT_EQ(f.GetRawPixel(5, 6), c.pixel) << c.name << " " << c.journal;
        EXPECT_EQ(f.m_strSiteDarkStatus, c.status) << c.name << " " << c.journal;
    }
}

namespace {

// A 1529² 16-bit FITS file of the site camera: its fourteenth card carries
// the creation-date comment where the camera writes it, and a DATE-OBS.
std::string SiteCameraFits(std::int16_t value)
{
    using namespace fits_fixtures;
    std::string cards = Primary(16, 1529, 1529) + TextCard("DATE-OBS", "2008-03-12T20:00:00");
    // Seven fillers bring DATE to the fourteenth card; 34 characters stand before its comment,
    // which so starts at byte 1074 as in MakeFrame.
    for (int i = 6; i < 13; ++i)
        cards += Card("COMMENT filler " + std::to_string(i));
    cards += Card("DATE    = '2008-03-12T20:00:00' / file creation date (YYYY-MM-DDThh:mm:ss UT)");
    std::string h = cards + Card("END");
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    std::string data(std::size_t{1529} * 1529 * 2, '\0');
    for (std::size_t i = 0; i < std::size_t{1529} * 1529; ++i)
        platform::WriteBE(data.data() + 2 * i, value);
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return h + data;
}

} // namespace

TEST_F(SiteDark, FurtherImagesOfTheNightReuseTheDarkAlreadyRead)
{
    const fs::path night = dir / "obs" / "2008" / "d0312";
    fits_fixtures::WriteFile((night / "ngtsa123.fts").string(), SiteCameraFits(1000));
    fits_fixtures::WriteFile((night / "ngtsa124.fts").string(), SiteCameraFits(1000));
    WriteDark("Drk2008_a0312.fts", 40);
    CImageFrame f;
    ASSERT_EQ(f.Open((night / "ngtsa123.fts").string(), nullptr), 0);
    const std::string dark = f.m_strSiteDarkName;
    ASSERT_FALSE(dark.empty());
    EXPECT_EQ(f.GetRawPixel(5, 6), 1000 - 20); // k = 1500 / 3000

    // The dark on disk changes; the frame keeps the one it read, across a
    // failed open as well.
    WriteDark("Drk2008_a0312.fts", 400);
    fits_fixtures::WriteFile((night / "broken.fts").string(), "SIMPLE  = garbage");
    EXPECT_NE(f.Open((night / "broken.fts").string(), nullptr), 0);
    EXPECT_EQ(f.m_strSiteDarkName, dark);
    ASSERT_EQ(f.Open((night / "ngtsa124.fts").string(), nullptr), 0);
    EXPECT_EQ(f.m_strSiteDarkName, dark);
    // A second read would subtract 0.5 × 400 and leave 800.
    EXPECT_EQ(f.GetRawPixel(5, 6), 1000 - 20) << "the dark was read again";
    EXPECT_NE(f.m_strPath.find("ngtsa124"), std::string::npos);
}

// The next image of the night taken with another exposure subtracts the dark
// at its own scale, whether the products make whole steps (k = 0.5, 0.2 on
// 90) or not (k = 0.7: 62.99999999999999), and the one after it at its own
// again.
TEST_F(SiteDark, FurtherImagesWithAnotherExposureTakeTheirOwnScale)
{
    const fs::path night = dir / "obs" / "2008" / "d0312";
    std::string journal;
    for (const auto& [name, exposure] : {std::pair{"ngts", "   1500"}, {"ngtt", "    600"}, {"ngtu", "   2100"}}) {
        std::string record(66, ' ');
        record.replace(19, 7, exposure);
        record.replace(59, 4, name);
        record[63] = 'a';
        journal += record;
    }
    std::ofstream(dir / "d" / "journal" / "ser" / "s20080312.txt", std::ios::binary) << journal;
    WriteDark("Drk2008_a0312.fts", 90);
    // The last entry returns to k = 0.5, so a scale left over from 0.7 would show. With 0.7, 1000
    // - 62.99999999999999 lies just above 937 and truncates to it; cutting the product to 62 first
    // would give 938.
    const struct {
        const char* name;
        int pixel; // 1000 - k × 90, truncated toward zero
        int low;   // 100 - k × 90
    } opens[] = {
        {"ngtsa123.fts", 955, 55}, {"ngtta124.fts", 982, 82}, {"ngtua125.fts", 937, 37}, {"ngtsa126.fts", 955, 55},
    };
    CImageFrame f;
    for (const auto& o : opens) {
        std::string frame = SiteCameraFits(1000);
        // One darker value: the low extreme.
        platform::WriteBE(frame.data() + 2880 + 2 * (5 * 1529 + 6), std::int16_t{100});
        fits_fixtures::WriteFile((night / o.name).string(), frame);
        ASSERT_EQ(f.Open((night / o.name).string(), nullptr), 0) << o.name;
        EXPECT_EQ(f.GetRawPixel(0, 0), o.pixel) << o.name;
        EXPECT_EQ(f.GetRawPixel(5, 6), o.low) << o.name;
        EXPECT_EQ(f.m_dMinValue, o.low) << o.name;
        EXPECT_EQ(f.m_dMaxValue, o.pixel) << o.name;
    }
}
