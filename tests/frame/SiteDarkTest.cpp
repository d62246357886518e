#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
        record.replace(19, 7, "   1500");
        record.replace(59, 4, "NGTS");
        record[63] = 'A';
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
        f.m_strHeader = std::string(1074, ' ') + "file creation date (YYYY-MM-DDThh:mm:ss UT)";
        f.m_strHeader.resize(2880, ' ');
    }
};

} // namespace

TEST_F(SiteDark, QualifyingFrameGetsScaledNearestDark)
{
    // Name characters 3-6 year, 9-10 month, 11-12 day.
    WriteDark("Drk2008_a0310.fts", 40);
    WriteDark("Drk2008_a0313.fts", 80000);
    CImageFrame f;
    MakeFrame(f, "ngtsa123.fts");
    f.ApplySiteDark();
    EXPECT_EQ(f.m_nExposure, 1500);
    // k = 0.5, nearest dark 2008-03-13: 0.5 × 80000 takes everything to the limit.
    EXPECT_EQ(f.GetRawPixel(5, 6), -32768);
    EXPECT_EQ(f.m_dMinValue, -32768);
    EXPECT_EQ(f.m_strSiteDarkStatus, " Drk2008-03-13   1");
    EXPECT_FALSE(f.m_bPlateSolved); // no sibling file: plate untouched
}

TEST_F(SiteDark, ShortDarkAndOtherFramesAreLeftAlone)
{
    WriteDark("Drk2008_a0312.fts", 40, 8);
    CImageFrame f;
    MakeFrame(f, "ngtsa123.fts");
    f.ApplySiteDark();
    EXPECT_EQ(f.GetRawPixel(5, 6), 100);
    EXPECT_EQ(f.m_strSiteDarkStatus, " Error drk26");
    EXPECT_EQ(f.m_strSiteDarkName, "");

    CImageFrame g;
    MakeFrame(g, "ngtse123.fts");
    g.ApplySiteDark();
    EXPECT_EQ(g.GetRawPixel(5, 6), 100);
    EXPECT_EQ(g.m_strSiteDarkStatus, "");
    EXPECT_EQ(g.m_nExposure, 0);
}
