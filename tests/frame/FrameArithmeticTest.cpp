#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"
#include "astro/Dates.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 16;

// Physical 100 + 16 r + c, stored as unsigned 16-bit FITS does it (BZERO 32768).
void FillRamp(CImageFrame& f)
{
    synthetic::Fill(f, 16, kSize, kSize, [](int r, int c) { return 100 + 16 * r + c - 32768.0; }, 32768, 1);
}

double Ramp(int r, int c)
{
    return 100 + 16 * r + c;
}

// The aligned sum's rule for pixel (r, c), written out directly.
double DirectAlignedPixel(const CImageFrame& f, const CImageFrame& other, double level, double ax, double ay,
                          double a0, double bx, double by, double b0, int r, int c)
{
    const double xr = std::trunc(ax * c + ay * r + a0 + 0.5);
    const double yr = std::trunc(bx * c + by * r + b0 + 0.5);
    const double v = f.GetPixel(r, c);
    if (xr > 0 && xr < other.m_nCols - 1 && yr > 0 && yr < other.m_nRows - 1)
        return v + other.GetPixel(static_cast<int>(yr), static_cast<int>(xr));
    return v + level;
}

// The direct rule over the whole frame: its floats row by row and the range
// of the double sums.
struct DirectSum {
    std::vector<float> pixels;
    double low = 1.7e308, high = -1.7e308;
};

DirectSum DirectAlignedSum(const CImageFrame& f, const CImageFrame& other, double level, double ax, double ay,
                           double a0, double bx, double by, double b0)
{
    DirectSum sum;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            const double v = DirectAlignedPixel(f, other, level, ax, ay, a0, bx, by, b0, r, c);
            sum.low = std::min(sum.low, v);
            sum.high = std::max(sum.high, v);
            sum.pixels.push_back(static_cast<float>(v));
        }
    return sum;
}

} // namespace

TEST(FrameArithmetic, DivideByFlatUsesPhysicalLevelOfBzeroFlat)
{
    CImageFrame f;
    FillRamp(f);
    CImageFrame flat;
    // Physical 1000 everywhere but the corners the background sampling never
    // reaches: one pixel 0 (result 0) and one 2000 (result halved).
    synthetic::Fill(
        flat, 16, kSize, kSize,
        [](int r, int c) {
            if (r == 0 && c == 0)
                return 0 - 32768.0;
            if (r == 1 && c == 1)
                return 2000 - 32768.0;
            return 1000 - 32768.0;
        },
        32768, 1);
    f.DivideByFlat(flat);
    ASSERT_EQ(f.m_nBitpix, -32);
    EXPECT_EQ(f.m_dBZero, 0);
    EXPECT_EQ(f.m_dBScale, 1);
    EXPECT_DOUBLE_EQ(flat.m_dSampleMean, 1000);
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            float want = static_cast<float>(Ramp(r, c));
            if (r == 0 && c == 0)
                want = 0;
            if (r == 1 && c == 1)
                want = static_cast<float>(Ramp(1, 1) / 2);
            ASSERT_EQ(f.m_ppFloatRows[r][c], want) << r << "," << c;
        }
    // The zero pixel takes part in the range.
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, Ramp(kSize - 1, kSize - 1));
}

TEST(FrameArithmetic, SubtractDarkGivesPhysicalDifference)
{
    CImageFrame f;
    FillRamp(f);
    CImageFrame same;
    FillRamp(same);
    f.SubtractDark(same);
    ASSERT_EQ(f.m_nBitpix, -32);
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 0);

    CImageFrame g;
    FillRamp(g);
    CImageFrame dark;
    synthetic::Fill(dark, -32, kSize, kSize, [](int r, int c) { return 0.5 * (r + c); });
    g.SubtractDark(dark);
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c)
            ASSERT_EQ(g.m_ppFloatRows[r][c], static_cast<float>(Ramp(r, c) - 0.5 * (r + c)));
}

TEST(FrameArithmetic, SmallerOperandIsRefusedWithMessage)
{
    for (int which = 0; which < 3; ++which) {
        CImageFrame f;
        FillRamp(f);
        CImageFrame small;
        synthetic::Fill(small, 16, kSize, kSize - 1, [](int, int) { return 5.0; });
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "smaller");
        platform::ScopedPrompter use(script);
        if (which == 0)
            f.DivideByFlat(small);
        else if (which == 1)
            f.SubtractDark(small);
        else {
            platform::CProgressTracker tracker;
            EXPECT_EQ(f.AddAligned(small, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 0);
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(f.m_nBitpix, 16) << which;
        EXPECT_EQ(f.GetPixel(3, 4), Ramp(3, 4)) << which;
    }
}

TEST(FrameArithmetic, AddAlignedUsesOtherBackgroundOnItsBorder)
{
    // Other: physical 50 with a column 2 of 150 (outside the background
    // sampling) and a border of 9999 that must never be added.
    auto fillOther = [](CImageFrame& o) {
        synthetic::Fill(
            o, 16, kSize, kSize,
            [](int r, int c) {
                if (r == 0 || c == 0 || r == kSize - 1 || c == kSize - 1)
                    return 9999 - 32768.0;
                return (c == 2 ? 150 : 50) - 32768.0;
            },
            32768, 1);
    };
    struct Case {
        double a0;
        int litColumn; // column of this frame that meets other's column 2
    };
    for (const Case& k : {Case{0, 2}, Case{1, 1}}) {
        CImageFrame f;
        FillRamp(f);
        f.m_strPath = "C:/img/m1.fts";
        CImageFrame other;
        fillOther(other);
        platform::CProgressTracker tracker;
        ASSERT_EQ(f.AddAligned(other, 1, 0, k.a0, 0, 1, 0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 1);
        ASSERT_EQ(f.m_nBitpix, -32);
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c) {
                const int X = c + static_cast<int>(k.a0);
                const bool inside = X > 0 && X < kSize - 1 && r > 0 && r < kSize - 1;
                const double add = inside && c == k.litColumn ? 150 : 50;
                ASSERT_EQ(f.m_ppFloatRows[r][c], static_cast<float>(Ramp(r, c) + add)) << r << "," << c;
            }
        EXPECT_EQ(f.m_strPath, "C:/img/m1Sum.fts");
    }
}

TEST(FrameArithmetic, AddAlignedStoppedKeepsPixelsRangeAndPath)
{
    CImageFrame f;
    FillRamp(f);
    f.m_strPath = "C:/img/m1.fts";
    const double low = f.m_dMinValue, high = f.m_dMaxValue;
    CImageFrame other;
    synthetic::Fill(other, 16, kSize, kSize, [](int, int) { return 100000.0 - 32768; }, 32768, 1);
    platform::ScriptedProgressFace face;
    face.AbortAtStep(5);
    platform::CProgressTracker tracker;
    EXPECT_EQ(f.AddAligned(other, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 0);
    EXPECT_EQ(f.m_nBitpix, 16);
    EXPECT_EQ(f.m_dMinValue, low);
    EXPECT_EQ(f.m_dMaxValue, high);
    EXPECT_EQ(f.GetPixel(7, 7), Ramp(7, 7));
    EXPECT_EQ(f.m_strPath, "C:/img/m1.fts");
}

// The row loops (columns inside the other frame found by bisection, runs
// read straight through) against the direct per-pixel rule: the other
// frame's physical pixel at (trunc(Y + 0.5), trunc(X + 0.5)) when strictly
// inside it, else its sample mean; the same float pixels and double range
// for every pixel type pair and map: turns, mirrors, a quarter turn, scales,
// half-pixel ties, a map wholly outside, and maps too large or not finite
// for the bisection.
TEST(FrameArithmetic, AddAlignedMatchesTheDirectRule)
{
    struct Map {
        double ax, ay, a0, bx, by, b0;
    };
    const double nan = std::nan("");
    const Map maps[] = {{1, 0, 0, 0, 1, 0},           {0.9998, -0.02, 1.3, 0.02, 0.9998, -0.7},
                        {-1, 0, 30.2, 0, 1, 0.4},     {0, 1, 0.5, 1, 0, -0.5},
                        {0.5, 0.1, 2.5, -0.1, 2.0, 1.5}, {1, 0, 0.5, 0, 1, -0.5},
                        {1, 0, 500, 0, 1, 0},         {1e300, 0, 0, 0, 1, 0},
                        {1, 0, nan, 0, 1, 0},         {1, 0, 0, std::numeric_limits<double>::infinity(), 1, 0}};
    const struct {
        int bitpix;
        double bzero, bscale;
    } types[] = {{16, 32768, 1}, {17, 0, 1}, {32, -5, 0.5}, {-32, 0, 1}, {-64, 10, 2}};
    synthetic::Noise noise(74);
    for (const auto& mine : types)
        for (const auto& theirs : types) {
            CImageFrame base;
            synthetic::Fill(base, mine.bitpix, 21, 27, [&](int, int) { return std::floor(100 + 20 * noise.Next()); },
                            mine.bzero, mine.bscale);
            CImageFrame other;
            synthetic::Fill(other, theirs.bitpix, 23, 31,
                            [&](int, int) { return std::floor(300 + 50 * noise.Next()); }, theirs.bzero,
                            theirs.bscale);
            if (theirs.bitpix == -32)
                other.m_ppFloatRows[5][6] = std::nanf("");
            other.EstimateBackgroundAndNoise();
            const double level = other.m_dSampleMean;
            for (const Map& m : maps) {
                CImageFrame f;
                synthetic::Fill(f, mine.bitpix, 21, 27, [&](int r, int c) { return base.GetRawPixel(r, c); },
                                mine.bzero, mine.bscale);
                const DirectSum direct = DirectAlignedSum(f, other, level, m.ax, m.ay, m.a0, m.bx, m.by, m.b0);
                const std::vector<float>& want = direct.pixels;
                const double low = direct.low, high = direct.high;
                platform::CProgressTracker tracker;
                ASSERT_EQ(f.AddAligned(other, m.ax, m.ay, m.a0, m.bx, m.by, m.b0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 1);
                const std::string what = std::to_string(mine.bitpix) + " + " + std::to_string(theirs.bitpix) +
                                         " map " + std::to_string(&m - maps);
                for (int r = 0; r < 21; ++r)
                    for (int c = 0; c < 27; ++c) {
                        const float got = f.m_ppFloatRows[r][c], expected = want[static_cast<std::size_t>(r * 27 + c)];
                        if (std::isnan(expected))
                            ASSERT_TRUE(std::isnan(got)) << what << " at " << r << ", " << c;
                        else
                            ASSERT_EQ(got, expected) << what << " at " << r << ", " << c;
                    }
                EXPECT_EQ(f.m_dMinValue, low) << what;
                EXPECT_EQ(f.m_dMaxValue, high) << what;
            }
        }
}

TEST(FrameArithmetic, AddAlignedWideRowsAndSpareBlockMatchTheDirectRule)
{
    // Rows much wider than a cache-sized stretch, turned so that each row
    // samples several rows of the other frame; the same series summed again
    // through one spare block must give the same pixels and range.
    constexpr int rows = 20, cols = 2600;
    synthetic::Noise noise(75);
    CImageFrame others[3];
    for (CImageFrame& o : others)
        synthetic::Fill(o, 16, rows, cols, [&](int, int) { return std::floor(300 + 50 * noise.Next()); }, 32768, 1);
    CImageFrame plain, spared;
    for (CImageFrame* f : {&plain, &spared})
        synthetic::Fill(*f, 16, rows, cols, [](int r, int c) { return 100.0 + (7 * r + c) % 50; }, 32768, 1);
    frame::PixelBlock spare;
    for (int i = 0; i < 3; ++i) {
        const double a = 0.001 * (i + 1), ax = std::cos(a), ay = -std::sin(a), a0 = 0.7 * i, bx = std::sin(a),
                     by = std::cos(a), b0 = 1.0 - 0.3 * i;
        CImageFrame& other = others[i];
        other.EstimateBackgroundAndNoise();
        const double level = other.m_dSampleMean;
        const DirectSum direct = DirectAlignedSum(plain, other, level, ax, ay, a0, bx, by, b0);
        const std::vector<float>& want = direct.pixels;
        const double low = direct.low, high = direct.high;
        platform::CProgressTracker tracker;
        ASSERT_EQ(plain.AddAligned(other, ax, ay, a0, bx, by, b0, 0, 0, 0, 0, 0, 0, tracker, 4, i), 1);
        ASSERT_EQ(spared.AddAligned(other, ax, ay, a0, bx, by, b0, 0, 0, 0, 0, 0, 0, tracker, 4, i, &spare), 1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                ASSERT_EQ(plain.m_ppFloatRows[r][c], want[static_cast<std::size_t>(r) * cols + c])
                    << "frame " << i << " at " << r << ", " << c;
                ASSERT_EQ(spared.m_ppFloatRows[r][c], plain.m_ppFloatRows[r][c])
                    << "frame " << i << " at " << r << ", " << c;
            }
        EXPECT_EQ(plain.m_dMinValue, low) << i;
        EXPECT_EQ(plain.m_dMaxValue, high) << i;
        EXPECT_EQ(spared.m_dMinValue, low) << i;
        EXPECT_EQ(spared.m_dMaxValue, high) << i;
        // The 16-bit block replaced first is no use for a float sum; each
        // float block replaced after is kept for the next.
        EXPECT_EQ(spare.Empty(), i == 0) << i;
    }
}

// Rows several cache-sized stretches wide, summed in runs found from the
// line of the map: positions a hair either side of a pixel boundary, rows
// crossed exactly at whole columns, columns that skip or repeat, steep and
// mirrored maps, turns either way, huge terms that cancel, a row crossed
// where the line's rounding moves it many columns, and a stretch whose ends
// sample consecutive columns while rounding takes one column inside it
// across a boundary; each against the direct rule.
TEST(FrameArithmetic, AddAlignedRunsMatchTheDirectRule)
{
    struct Map {
        double ax, ay, a0, bx, by, b0;
    };
    const Map maps[] = {
        {1, 0, 0.5 - 1e-13, 0, 1, 0.25},          {1, 0, 0.5 + 1e-13, 0, 1, 0.25},
        {1, 0, 1.5, 0, 1, -0.5},                  {1, 0, 0.25, 0.015625, 1, 0.5},
        {1, 0, 0.25, 0.015625, 1, 0.5 - 1e-13},   {1.003, 0, 0.3, 0, 1, 0.1},
        {0.9993, -0.004, 2.2, 0.004, 0.9993, 3.1}, {0.99995, 0.01, 1.7, -0.01, 0.99995, 20.3},
        {1, 0, 0.3, 1e-9, 1, 0.5 - 7e-7},         {1, 0, 0.3, -1e-9, 1, 0.5 + 7e-7},
        {0.7071, -0.7071, 10, 0.7071, 0.7071, -5}, {-1, 0, 1398.6, 0, 1, 0.2},
        {-0.9999, 0.01, 1390, -0.01, -1, 60},     {0.1, 0, 3.3, 0.03, 0, 0.2},
        {2, 0, 0.5, 0, 1, 0}, {0.5, 0, 0.5, 0, 0.5, 3},
        {1, 1e9, -5e9 + 0.3, 0, 1, 0},            {1, 0, 0.3, 1e-11, 1e6, -5e6 + 1.5 - 7.2e-9},
        {1 - 60 * 0x1p-52, 0, 1.5 + 238 * 0x1p-45, 0, 1, 0.25}};
    const struct {
        int bitpix;
        double bzero, bscale;
    } pairs[][2] = {{{16, 32768, 1}, {16, 32768, 1}}, {{-64, 10, 2}, {17, 0, 1}}};
    constexpr int rows = 12, cols = 1400, otherRows = 64, otherCols = 1500;
    synthetic::Noise noise(76);
    for (const auto& pair : pairs) {
        CImageFrame other;
        synthetic::Fill(other, pair[1].bitpix, otherRows, otherCols,
                        [&](int, int) { return std::floor(300 + 50 * noise.Next()); }, pair[1].bzero, pair[1].bscale);
        other.EstimateBackgroundAndNoise();
        const double level = other.m_dSampleMean;
        for (const Map& m : maps) {
            CImageFrame f;
            synthetic::Fill(
                f, pair[0].bitpix, rows, cols, [&](int, int) { return std::floor(100 + 20 * noise.Next()); },
                pair[0].bzero, pair[0].bscale);
            const DirectSum direct = DirectAlignedSum(f, other, level, m.ax, m.ay, m.a0, m.bx, m.by, m.b0);
            const std::vector<float>& want = direct.pixels;
            const double low = direct.low, high = direct.high;
            platform::CProgressTracker tracker;
            ASSERT_EQ(f.AddAligned(other, m.ax, m.ay, m.a0, m.bx, m.by, m.b0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 1);
            const std::string what = std::to_string(pair[0].bitpix) + " map " + std::to_string(&m - maps);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    ASSERT_EQ(f.m_ppFloatRows[r][c], want[static_cast<std::size_t>(r) * cols + c])
                        << what << " at " << r << ", " << c;
            EXPECT_EQ(f.m_dMinValue, low) << what;
            EXPECT_EQ(f.m_dMaxValue, high) << what;
        }
    }
}

// A frame of many bands of rows, summed by several threads: the pixels and
// the range as the direct rule has them, with the lowest and the highest sum
// in different bands; stopped in a later band, every row's step up to the
// one answered with Abort has been taken and the frame stays as it was.
TEST(FrameArithmetic, AddAlignedOverBandsOfRowsMatchesTheDirectRuleAndStops)
{
    constexpr int rows = 150, cols = 300;
    synthetic::Noise noise(77);
    CImageFrame other;
    synthetic::Fill(
        other, 16, rows + 10, cols + 10,
        [&](int r, int c) {
            if (r == 70 && c == 200)
                return 30000.0 - 32768;
            if (r == 3 && c == 40)
                return 5.0 - 32768;
            return std::floor(300 + 50 * noise.Next()) - 32768;
        },
        32768, 1);
    other.EstimateBackgroundAndNoise();
    const double level = other.m_dSampleMean;
    const double a = 0.004, ax = std::cos(a), ay = -std::sin(a), a0 = 1.3, bx = std::sin(a), by = std::cos(a),
                 b0 = 0.6;
    auto fill = [](CImageFrame& f) {
        synthetic::Fill(f, 16, rows, cols, [](int r, int c) { return 100.0 + (3 * r + c) % 40 - 32768; }, 32768, 1);
    };
    CImageFrame f;
    fill(f);
    const DirectSum direct = DirectAlignedSum(f, other, level, ax, ay, a0, bx, by, b0);
    platform::CProgressTracker tracker;
    ASSERT_EQ(f.AddAligned(other, ax, ay, a0, bx, by, b0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(f.m_ppFloatRows[r][c], direct.pixels[static_cast<std::size_t>(r) * cols + c]) << r << ", " << c;
    EXPECT_EQ(f.m_dMinValue, direct.low);
    EXPECT_EQ(f.m_dMaxValue, direct.high);
    EXPECT_LT(direct.low, 200);
    EXPECT_GT(direct.high, 30000);

    CImageFrame stopped;
    fill(stopped);
    const double low = stopped.m_dMinValue, high = stopped.m_dMaxValue;
    platform::ScriptedProgressFace face;
    face.AbortAtStep(100);
    platform::CProgressTracker second;
    EXPECT_EQ(stopped.AddAligned(other, ax, ay, a0, bx, by, b0, 0, 0, 0, 0, 0, 0, second, 2, 0), 0);
    EXPECT_EQ(face.Steps(), 100);
    EXPECT_TRUE(std::is_sorted(face.Positions().begin(), face.Positions().end()));
    EXPECT_EQ(stopped.m_nBitpix, 16);
    EXPECT_EQ(stopped.m_dMinValue, low);
    EXPECT_EQ(stopped.m_dMaxValue, high);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(stopped.GetPixel(r, c), 100.0 + (3 * r + c) % 40) << r << ", " << c;
}

TEST(FrameArithmetic, SumNameGoesIntoFileNamePart)
{
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"C:/img/m1.fts", "C:/img/m1Sum.fts"},
        {"C:/img/m1Sum.fts", "C:/img/m1Sum.fts"},
        {"C:/night.2008/m1", "C:/night.2008/m1Sum"},
        {"C:\\night.2008\\m1", "C:\\night.2008\\m1Sum"},
        {"C:/Sums/m1.fts", "C:/Sums/m1Sum.fts"},
        {"m1", "m1Sum"},
    };
    for (const auto& k : cases) {
        CImageFrame f;
        synthetic::Fill(f, 16, 12, 12, [](int, int) { return 1.0; });
        f.m_strPath = k.before;
        CImageFrame other;
        synthetic::Fill(other, 16, 12, 12, [](int, int) { return 1.0; });
        platform::CProgressTracker tracker;
        ASSERT_EQ(f.AddAligned(other, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, tracker, 2, 0), 1);
        EXPECT_EQ(f.m_strPath, k.after) << k.before;
    }
}

TEST(FrameArithmetic, BinnedGridSumsWholeBlocksAndReusesGrid)
{
    CImageFrame f;
    synthetic::Fill(f, 16, 10, 11, [](int r, int c) { return r * 11 + c; });
    f.BuildBinnedGrid(3);
    ASSERT_EQ(f.m_nBinnedRows, 3);
    ASSERT_EQ(f.m_nBinnedCols, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double want = 0;
            for (int r = 3 * i; r < 3 * i + 3; ++r)
                for (int c = 3 * j; c < 3 * j + 3; ++c)
                    want += r * 11 + c;
            EXPECT_EQ(f.GetBinnedValue(i, j), want);
        }
    EXPECT_EQ(f.m_dBinnedMinSum, f.GetBinnedValue(0, 0));
    double** grid = f.m_ppBinnedGrid;
    f.BuildBinnedGrid(3);
    EXPECT_EQ(f.m_ppBinnedGrid, grid);

    f.BuildBinnedGrid(0); // counts as 1
    EXPECT_EQ(f.m_nBinnedFactor, 1);
    EXPECT_EQ(f.m_nBinnedRows, 10);
    EXPECT_EQ(f.GetBinnedValue(9, 10), 9 * 11 + 10);

    f.BuildBinnedGrid(20); // no whole block
    EXPECT_EQ(f.m_ppBinnedGrid, nullptr);
    EXPECT_EQ(f.m_nBinnedRows, 0);
}

TEST(FrameArithmetic, BuildFromPositionsMakesSyntheticFrame)
{
    // F = 2 frames, A = 1, B = 1 objects, S = 2 samples; frame index 1.
    // Entry f + F (s + S o).
    double x[8] = {}, y[8] = {};
    auto set = [&](int o, int s, double xv, double yv) {
        x[1 + 2 * (s + 2 * o)] = xv;
        y[1 + 2 * (s + 2 * o)] = yv;
    };
    set(0, 0, 5, 3);
    set(0, 1, 7, 3);
    set(1, 0, 6, 4);
    set(1, 1, 6, 4);
    CImageFrame f;
    f.m_strHeader = "old";
    EXPECT_EQ(f.BuildFromPositions("C:/pos/a.txt", nullptr, 2, 1, 1, 2, x, y, 1, 9, 3, 8, 21, 4, 7.4), 0);
    EXPECT_EQ(f.m_nBitpix, 8);
    EXPECT_EQ(f.m_nCols, 60);
    EXPECT_EQ(f.m_nRows, 50);
    EXPECT_TRUE(f.m_strHeader.empty());
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    // Group B first.
    EXPECT_EQ(f.m_MeasuredObjects.x[0], 30);
    EXPECT_EQ(f.m_MeasuredObjects.y[0], 30);
    EXPECT_EQ(f.m_MeasuredObjects.x[1], 30);
    EXPECT_EQ(f.m_MeasuredObjects.y[1], 20);
    EXPECT_EQ(f.GetRawPixel(20, 30), 255);
    EXPECT_EQ(f.GetRawPixel(30, 30), 255);
    EXPECT_EQ(f.GetRawPixel(21, 30), 0);
    EXPECT_TRUE(f.m_bLoaded);
    EXPECT_TRUE(f.m_bSynthetic);
    EXPECT_EQ(f.m_dMaxValue, 255);
    EXPECT_EQ(f.m_dDisplayRange, 64);
    EXPECT_EQ(f.m_strDate, "2008-03-09");
    EXPECT_EQ(f.m_strTime, "21:04:07");
    EXPECT_EQ(f.m_dJulianDate, astro::ModifiedJulianDate(9, 3, 2008, 12.0));

    for (auto [given, stored] : {std::pair{3, 2003}, {50, 1950}, {1000, 2900}, {2010, 2010}}) {
        CImageFrame g;
        g.BuildFromPositions("p", nullptr, 2, 1, 1, 2, x, y, 1, 1, 1, given, 0, 0, 0);
        EXPECT_EQ(g.m_nYear, stored) << given;
    }
}

TEST(FrameArithmetic, BuildFromPositionsWithoutSamplesGivesAnEmptyFrame)
{
    // Nothing to average: no object is placed (a mean of no samples has no
    // position), the arrays are never read, and the frame is the margin alone.
    struct Case {
        const char* what;
        int countA, countB, samples;
    };
    const Case cases[] = {
        {"no samples", 1, 2, 0},
        {"no objects", 0, 0, 3},
        {"negative counts", -1, -4, -2},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        f.AddMeasuredObject(1, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(f.BuildFromPositions("p", nullptr, 1, c.countA, c.countB, c.samples, nullptr, nullptr, 0, 9, 3,
                                       8, 21, 4, 7),
                  0)
            << c.what;
        EXPECT_EQ(f.m_nCols, 40) << c.what;
        EXPECT_EQ(f.m_nRows, 40) << c.what;
        EXPECT_EQ(f.m_nMeasuredObjects, 0) << c.what;
        EXPECT_EQ(f.m_dMaxValue, 255) << c.what;
        EXPECT_TRUE(f.m_bLoaded && f.m_bSynthetic) << c.what;
        EXPECT_EQ(f.m_strDate, "2008-03-09") << c.what;
        for (int r = 0; r < 40; ++r)
            for (int col = 0; col < 40; ++col)
                ASSERT_EQ(f.GetRawPixel(r, col), 0) << c.what;
    }
}
