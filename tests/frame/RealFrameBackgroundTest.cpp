// The background and noise estimate on a real CCD frame: the EY UMa
// thumbnail (256 x 256, BITPIX 16, BZERO 32768), whose sky has gradients, so
// that only a noise measured against the local level comes out near the
// pixel noise. Reference statistics from numpy (test-data step
// 62-frame-analysis.sh): plain robust sigma about 3 ADU, robust sigma of
// pixel minus its 11 x 11 median 1.48 ADU, median 2773.
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include "ScopedFolders.h"
#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using testing_support::Slurp;

namespace {

std::string TestData(const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    return std::string(root ? root : "") + "/frame-analysis/" + name;
}

std::map<std::string, double> Statistics()
{
    std::map<std::string, double> stats;
    std::ifstream in(TestData("eyuma.txt"));
    std::string key;
    double value = 0;
    while (in >> key >> value)
        stats[key] = value;
    return stats;
}

// The frame from the stored values that astropy read, independently of the
// program's FITS reader.
bool LoadStored(CImageFrame& f)
{
    const std::string bytes = Slurp(TestData("eyuma.raw"));
    platform::ByteReader in(bytes);
    const int rows = in.LE<std::int32_t>();
    const int cols = in.LE<std::int32_t>();
    const double bzero = in.LE<double>();
    const double bscale = in.LE<double>();
    if (in.Overrun() || rows != 256 || cols != 256 || in.Remaining() != 2u * 256 * 256)
        return false;
    if (!f.AllocatePixels(16, rows, cols))
        return false;
    f.m_dBZero = bzero;
    f.m_dBScale = bscale;
    f.m_dMinValue = 1e39;
    f.m_dMaxValue = -1e39;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::int16_t v = in.LE<std::int16_t>();
            f.m_ppShortRows[r][c] = v;
            f.m_dMinValue = std::min<double>(f.m_dMinValue, v);
            f.m_dMaxValue = std::max<double>(f.m_dMaxValue, v);
        }
    return true;
}

void ExpectTheEstimate(CImageFrame& f)
{
    const std::map<std::string, double> stats = Statistics();
    ASSERT_EQ(stats.count("localmad"), 1u) << "test data missing: run tools/testdata.sh";
    platform::ResetRand();
    const double sigma = f.EstimateBackgroundAndNoise(1, 1);
    EXPECT_NEAR(sigma, 1.52, 0.15);
    EXPECT_NEAR(sigma, stats.at("localmad"), 0.15 * stats.at("localmad")) << "robust local sigma";
    EXPECT_GT(stats.at("mad"), 1.5 * sigma) << "the gradients are not noise";
    EXPECT_NEAR(f.m_dBackground, 2774.8, 1.0) << "physical units, not stored";
    EXPECT_EQ(f.m_dSampleMedian, 2773.0);
    EXPECT_EQ(f.m_dSampleMedian, stats.at("median"));
}

TEST(RealFrameBackground, EyUmaThumbnailFromTheStoredValues)
{
    CImageFrame f;
    ASSERT_TRUE(LoadStored(f)) << "test data missing or damaged: " << TestData("eyuma.raw");
    ExpectTheEstimate(f);
}

TEST(RealFrameBackground, EyUmaThumbnailOpenedThroughTheProgram)
{
    // "phw.bin" goes to a data folder removed with the test, failed or not.
    const testing_support::ScopedFolders folders;

    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    CImageFrame f;
    ASSERT_EQ(f.Open(TestData("eyuma.fits"), &settings), 0);
    CImageFrame stored;
    ASSERT_TRUE(LoadStored(stored));
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(f.GetPixel(r, c), stored.GetPixel(r, c)) << r << "," << c;
    EXPECT_EQ(f.m_strDate, "2018-04-17");
    ExpectTheEstimate(f);
    // Display levels of style 0 lie inside the value range, bright points
    // were found on the star field.
    EXPECT_GE(f.m_dDisplayBackground, f.m_dMinValue);
    EXPECT_LE(f.m_dDisplayBackground + f.m_dDisplayRange, f.m_dMaxValue);
    EXPECT_GT(f.m_dDisplayRange, 0.0);
    EXPECT_NE(f.m_BrightPoints.x[19], -1.0) << "at least twenty bright points";
}

} // namespace
