// The running-median levelling against numpy's sliding median, exact on
// integer frames of every path (the histogram of 16-bit stored values and
// the selection of the other types), the outer band at B included.
#include "frame/ImageFrame.h"
#include "NumpyOracle.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// One frame to level: bitpix, size and the n handed to LevelBackground, with bzero and bscale as
// the linear scaling from stored to physical values.
struct LevelCase {
    const char* name;
    int bitpix;
    int rows, cols;
    int n;
    double bzero, bscale;
    // Kept in stored units so that it fits the pixel type: with bzero 32768 and scale 1, -31000
    // stands for a physical 1768.
    double sky; // stored
};

// The physical value a result takes once SetPixel has stored it, through a
// one-pixel frame of the same type, scale and value range.
double AsStored(CImageFrame& one, const CImageFrame& like, double value)
{
    // The caller reuses one frame for a whole case, so the allocation happens at its first pixel
    // and not again while the type stays the same.
    if (one.m_nBitpix != like.m_nBitpix || one.m_nRows != 1) {
        EXPECT_TRUE(one.AllocatePixels(like.m_nBitpix, 1, 1));
    }
    one.m_dBZero = like.m_dBZero;
    one.m_dBScale = like.m_dBScale;
    // Scale and range have to be in place before SetPixel, so that the oracle's value is stored
    // under the same settings as the levelled frame's.
    one.m_dMinValue = like.m_dMinValue;
    one.m_dMaxValue = like.m_dMaxValue;
    one.SetPixel(0, 0, value);
    return one.GetPixel(0, 0);
}

TEST(LevelBackground, MatchesNumpySlidingMedianOnEveryPixel)
{
    const LevelCase cases[] = {
        {"int16 bzero 32768 n5", 16, 128, 140, 5, 32768, 1, -31000},
        {"int16 n2", 16, 130, 128, 2, 0, 1, 1500},
        {"uint16 n3", 17, 128, 128, 3, 0, 1, 2500},
        {"int16 scale 2 n4", 16, 128, 128, 4, 100, 2, 700},
        {"int16 negative scale n3", 16, 128, 128, 3, 0, -1, -900},
        {"int32 n5", 32, 128, 128, 5, 0, 1, 12000},
        {"float n3", -32, 128, 128, 3, 0, 1, 300},
        {"double n1", -64, 128, 128, 1, 0, 1, 300},
        {"100x100 n5", 16, 100, 100, 5, 0, 1, 1000},
        {"window larger than frame", 16, 20, 20, 12, 0, 1, 1000},
    };
    // The process id keeps the exchange files of test processes running at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("orvela_level_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        // Seeded anew in each case, so a case gives the same frame whatever ran before it.
        synthetic::Noise noise(42);
        synthetic::Fill(
            f, c.bitpix, c.rows, c.cols,
            [&](int r, int col) {
                double v = c.sky + 3 * noise.Next() + 0.2 * col;
                const double dx = col - 60.0, dy = r - 50.0;
                v += 400 * std::exp(-(dx * dx + dy * dy) / 8.0);
                // Whole numbers also in the float and double frames, which is what allows an exact
                // comparison with the oracle later.
                return std::round(v);
            },
            c.bzero, c.bscale);
        // Levelling changes the frame in place, so the oracle's input must be copied out first.
        std::vector<double> before;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col)
                before.push_back(f.GetPixel(r, col));
        ASSERT_EQ(f.LevelBackground(c.n), 1);
        // Read after levelling and handed to the oracle: the level itself is taken from the frame,
        // not checked independently.
        const double B = f.m_dSampleMean;
        numpy_oracle::WriteDoubles(dir / "in", before);
        ASSERT_TRUE(numpy_oracle::Run("median " + (dir / "in").string() + " " + (dir / "out").string() + " " +
                                      std::to_string(c.rows) + " " + std::to_string(c.cols) + " " +
                                      std::to_string(c.n) + " " + numpy_oracle::Exact(B)));
        const std::vector<double> expected = numpy_oracle::ReadDoubles(dir / "out");
        ASSERT_EQ(expected.size(), before.size());
        int wrong = 0;
        CImageFrame one;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                const double want = AsStored(one, f, expected[static_cast<std::size_t>(r * c.cols + col)]);
                // Every mismatch is counted, but only the first five are printed; the order of the
                // && operands matters for that.
                if (f.GetPixel(r, col) != want && ++wrong <= 5)
                    ADD_FAILURE() << "row " << r << " column " << col << ": expected " << want << ", got "
                                  << f.GetPixel(r, col);
            }
        EXPECT_EQ(wrong, 0);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
