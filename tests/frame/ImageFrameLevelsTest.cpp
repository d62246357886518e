// Display histogram, auto-contrast styles and histogram noise estimators of
// the frame, on small synthetic frames whose statistics are worked out by
// hand in the comments.
#include "SyntheticFrames.h"

#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

using synthetic::Fill;

std::int64_t HistogramTotal(const CImageFrame& f)
{
    return std::accumulate(f.m_pHistogram.begin(), f.m_pHistogram.end(), std::int64_t{0});
}

TEST(ComputeDisplayLevels, SamplesAbout256By256Pixels)
{
    struct Case {
        int rows, cols;
        std::int64_t counted;
    };
    // Steps rows / 256 and cols / 256, at least 1.
    for (const Case c : {Case{100, 100, 10000}, Case{2048, 4100, 256 * 257}, Case{300, 10, 300 * 10}}) {
        CImageFrame f;
        Fill(f, 16, c.rows, c.cols, [](int r, int col) { return (r + col) % 100; });
        f.ComputeDisplayLevels(0);
        EXPECT_EQ(HistogramTotal(f), c.counted) << c.rows << " x " << c.cols;
    }
}

// 100 × 100 pixels in stored value range 0 .. 1000 (bin = 100 v): 6000 of
// 100 (the mode, bin 10000), 1500 each of 99 and 101, 500 each of 50 and 900.
// 90 % interval: the walk adds bins 10000/10001, ..., reaches 7500 with 9901
// and 10100 and 9000 with 9900 and 10101, so L = 99, H = 101.01. Tails: the
// first bins from either end with 1.25 % of 6000 (75): 900 and 50.
void HandHistogram(CImageFrame& f)
{
    Fill(f, 16, 100, 100, [](int r, int c) {
        const int i = r * 100 + c;
        if (i < 6000) return 100;
        if (i < 7500) return 99;
        if (i < 9000) return 101;
        if (i < 9500) return 50;
        return 900;
    });
    f.m_dMinValue = 0;
    f.m_dMaxValue = 1000;
}

TEST(ComputeDisplayLevels, LevelStatisticsAndTheThreeStyles)
{
    CImageFrame f;
    HandHistogram(f);
    f.ComputeDisplayLevels(0);
    EXPECT_DOUBLE_EQ(f.m_dLevel90Low, 99.0);
    EXPECT_DOUBLE_EQ(f.m_dLevel90High, 101.01);
    EXPECT_DOUBLE_EQ(f.m_dLevelLowTail, 50.0);
    EXPECT_DOUBLE_EQ(f.m_dLevelHighTail, 900.0);
    EXPECT_EQ(f.m_dLowTailBin, 5000.0);
    EXPECT_EQ(f.m_dHighTailBin, 90000.0);

    struct Case {
        int style;
        double background, range;
    };
    const Case cases[] = {
        {0, 50, 850},             // the tails
        {1, 96.99, 10.05},        // 2L - H and 5 (H - L)
        {2, 0, 1000},             // the value range
    };
    for (const Case& c : cases) {
        f.ComputeDisplayLevels(c.style);
        EXPECT_NEAR(f.m_dDisplayBackground, c.background, 1e-9) << "style " << c.style;
        EXPECT_NEAR(f.m_dDisplayRange, c.range, 1e-9) << "style " << c.style;
    }
}

// The statistics as the bin-by-bin walks over all 100001 bins give them,
// from a histogram counted value by value with the bin rule.
struct WalkedLevels {
    std::vector<std::int32_t> counts;
    int low90 = 0, high90 = 0, lowTail = 0, highTail = 0;
};

WalkedLevels WalkAllBins(const CImageFrame& f)
{
    WalkedLevels w;
    w.counts.assign(100001, 0);
    const double min = f.m_dMinValue, max = f.m_dMaxValue;
    const int rowStep = std::max(1, f.m_nRows / 256), colStep = std::max(1, f.m_nCols / 256);
    std::int64_t n = 0;
    for (int r = 0; r < f.m_nRows; r += rowStep)
        for (int c = 0; c < f.m_nCols; c += colStep) {
            const double v = f.GetRawPixel(r, c);
            const double t = max == min ? 0 : 100000 * (v - min) / (max - min);
            if (t > -1 && t < 100001) {
                ++w.counts[static_cast<std::size_t>(t)];
                ++n;
            }
        }
    int mode = 0;
    for (int k = 1; k <= 100000; ++k)
        if (w.counts[k] > w.counts[mode] || (mode == 0 && w.counts[k] > 0))
            mode = k;
    const auto target = static_cast<std::int64_t>(0.9 * static_cast<double>(n));
    std::int64_t sum = 0;
    for (int lower = mode, upper = mode + 1; sum < target && lower > 0 && upper < 100001; --lower, ++upper) {
        w.low90 = lower;
        w.high90 = upper;
        sum += w.counts[lower] + w.counts[upper];
    }
    const double threshold = 0.0125 * w.counts[mode];
    double running = -1e39;
    for (int k = 100000; k >= 1; --k) {
        if (w.counts[k] > running) {
            running = w.counts[k];
            w.highTail = k;
        }
        if (running >= threshold)
            break;
    }
    running = -1e39;
    for (int k = 0; k <= 100000; ++k) {
        if (w.counts[k] > running) {
            running = w.counts[k];
            w.lowTail = k;
        }
        if (running >= threshold)
            break;
    }
    return w;
}

// The histogram is counted by value where the frame's values are whole
// numbers of a range up to 100000, by bin otherwise: both give what the
// walks over every bin give, on frames of every type, of narrow and wide
// ranges, sparse and dense, with outliers and with values outside the
// frame's stated range.
TEST(ComputeDisplayLevels, StatisticsAreThoseOfTheWalksOverEveryBin)
{
    struct Case {
        const char* what;
        int bitpix, rows, cols;
        double centre, spread, outlierChance, outlier;
        double statedMin, statedMax; // NaN: the frame's own range
    };
    const double own = std::nan("");
    const Case cases[] = {
        {"16-bit sky", 16, 300, 300, 1000, 20, 0.001, 30000, own, own},
        {"16-bit full range", 16, 256, 256, 0, 20, 0.01, 32767, -32768, 32767},
        {"unsigned 16-bit, subsampled", 17, 700, 600, 3000, 50, 0.002, 65535, own, own},
        {"8-bit", 8, 40, 50, 100, 30, 0, 0, own, own},
        {"32-bit, range 100000", 32, 200, 200, 50000, 5000, 0.01, 100000, 0, 100000},
        {"32-bit, range 100001", 32, 200, 200, 50000, 5000, 0.01, 100001, 0, 100001},
        {"64-bit, narrow", 64, 64, 64, -5, 2, 0, 0, own, own},
        {"32-bit, values outside the stated range", 32, 100, 100, 500, 300, 0, 0, 100, 900},
        {"float", -32, 100, 100, 10, 3, 0.01, 500, own, own},
        {"double, fractional range", -64, 80, 90, 0.5, 0.1, 0, 0, own, own},
        {"a sky of few values", 16, 256, 256, 7, 0.3, 0.0005, 60000, own, own},
    };
    std::mt19937 random(41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::normal_distribution<double> sky(c.centre, c.spread);
        std::uniform_real_distribution<double> chance(0, 1);
        CImageFrame f;
        Fill(f, c.bitpix, c.rows, c.cols, [&](int, int) {
            const double v = chance(random) < c.outlierChance ? c.outlier : sky(random);
            return c.bitpix < 0 ? v : std::round(v);
        });
        if (!std::isnan(c.statedMin)) {
            f.m_dMinValue = c.statedMin;
            f.m_dMaxValue = c.statedMax;
        }
        const WalkedLevels w = WalkAllBins(f);
        f.ComputeDisplayLevels(0);
        ASSERT_EQ(f.m_pHistogram, w.counts);
        EXPECT_EQ(f.m_dLowTailBin, w.lowTail);
        EXPECT_EQ(f.m_dHighTailBin, w.highTail);
        const double span = f.m_dMaxValue - f.m_dMinValue;
        EXPECT_EQ(f.m_dLevel90Low, f.m_dMinValue + span * w.low90 / 100000);
        EXPECT_EQ(f.m_dLevel90High, f.m_dMinValue + span * w.high90 / 100000);
    }
}

TEST(ApplyAutoContrast, StyleOneAndTheTwoClamps)
{
    struct Case {
        int style;
        double minValue, maxValue;
        double background, range;
    };
    const Case cases[] = {
        {1, 0, 1000, 50, 250},   // L 100, H 150
        {1, 80, 1000, 80, 250},  // background raised to the minimum
        {1, 80, 300, 80, 220},   // 80 + 250 passes 300: the whole range
        {5, 0, 1000, 33, 44},    // other styles keep the levels
        {5, 40, 70, 40, 30},     // ... but the clamps still apply
    };
    for (const Case& c : cases) {
        CImageFrame f;
        f.m_dLevel90Low = 100;
        f.m_dLevel90High = 150;
        f.m_dMinValue = c.minValue;
        f.m_dMaxValue = c.maxValue;
        f.m_dDisplayBackground = 33;
        f.m_dDisplayRange = 44;
        f.ApplyAutoContrast(c.style);
        EXPECT_DOUBLE_EQ(f.m_dDisplayBackground, c.background) << "style " << c.style << " min " << c.minValue;
        EXPECT_DOUBLE_EQ(f.m_dDisplayRange, c.range) << "style " << c.style << " max " << c.maxValue;
    }
}

TEST(ComputeDisplayLevels, PartialFrameCountsEveryPixelButItsBackgroundFill)
{
    auto make = [](CImageFrame& f) {
        Fill(f, 16, 600, 600, [](int r, int c) {
            if (r < 10 && c < 10) return 500;
            if (r >= 590 && c >= 590) return 1700;
            return 1200;
        });
        f.m_dBackground = 1200.7; // truncated to the stored fill 1200
    };
    CImageFrame partial;
    make(partial);
    partial.m_bPartialFrame = 1;
    partial.ComputeDisplayLevels(0);
    EXPECT_EQ(HistogramTotal(partial), 200);

    CImageFrame whole;
    make(whole);
    whole.ComputeDisplayLevels(0);
    EXPECT_EQ(HistogramTotal(whole), 300 * 300) << "every second row and column";
}

// A flat frame (zero value range), a frame without pixels and a value range
// still at the ±1e39 starting values of a scan must give finite levels and
// noise without dividing by zero or sizing a histogram from the range.
TEST(ComputeDisplayLevels, DegenerateFramesGiveFiniteLevelsAndNoise)
{
    CImageFrame flat;
    Fill(flat, 16, 20, 20, [](int, int) { return 7; });
    for (int style : {0, 1, 2}) {
        flat.ComputeDisplayLevels(style);
        EXPECT_EQ(flat.m_dDisplayBackground, 7.0);
        EXPECT_EQ(flat.m_dDisplayRange, 0.0);
    }
    EXPECT_EQ(HistogramTotal(flat), 400) << "every value falls into bin 0";
    EXPECT_EQ(flat.EstimateNoiseBinnedHistogram(flat.m_nRows, flat.m_nCols), 0.0);
    EXPECT_EQ(flat.m_dBackground, 7.0);

    struct Case {
        const char* what;
        int bitpix;
        bool pixels;
        double minValue, maxValue;
    };
    const Case cases[] = {
        {"no pixels", 16, false, 0, 0},
        {"no pixels, type 8", 8, false, 1e39, -1e39},
        {"range never set", 8, true, 1e39, -1e39},
        {"range of the sentinels", 17, true, -1e39, 1e39},
        {"NaN range", 16, true, std::nan(""), 5},
        {"32-bit range", 16, true, -2147483648.0, 2147483647.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame f;
        if (c.pixels)
            Fill(f, c.bitpix, 20, 20, [](int r, int col) { return (r * col) % 9; });
        else {
            f.m_nBitpix = c.bitpix;
            f.m_nRows = 20;
            f.m_nCols = 20;
        }
        f.m_dMinValue = c.minValue;
        f.m_dMaxValue = c.maxValue;
        f.m_dBackground = 123;
        for (int style : {0, 1, 2})
            f.ComputeDisplayLevels(style);
        EXPECT_FALSE(std::isinf(f.m_dDisplayRange));
        const double intNoise = f.EstimateNoiseIntHistogram(20, 20);
        EXPECT_TRUE(std::isfinite(intNoise));
        if (!c.pixels || !(c.maxValue - c.minValue < 70000)) {
            EXPECT_EQ(intNoise, 0.0);
            EXPECT_EQ(f.m_dBackground, 123.0) << "nothing counted: background unchanged";
        }
        f.m_dNoise = -1;
        EXPECT_TRUE(std::isfinite(f.GetNoise()));
    }
}

// Mended: a value range of more than a 100000th of the largest double
// (values near both limits of the type) gave infinite and NaN levels, and a
// flat frame counted its NaN and infinite pixels in bin 0. The oracle is the
// same frame scaled down by 2^1010: a power of two changes no bin, so every
// level is the small frame's scaled back. A range wider than the largest
// double itself stops there.
TEST(ComputeDisplayLevels, RangesNearTheLargestDoubleAndValuesThatAreNotFinite)
{
    constexpr int kShift = 1010;
    const double nan = std::nan(""), inf = HUGE_VAL, largest = std::numeric_limits<double>::max();
    // Values about 0 with the range's ends and three pixels that are not
    // finite.
    auto small = [&](int r, int c) {
        const int i = r * 64 + c;
        const double special[] = {-1, 1, nan, inf, -inf};
        return i < 5 ? special[i] : 0.2 * std::sin(0.37 * i) + 0.05 * std::cos(1.3 * i);
    };
    for (int style : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "style " << style);
        CImageFrame near, wide;
        Fill(near, -64, 64, 64, small);
        Fill(wide, -64, 64, 64, [&](int r, int c) { return std::ldexp(small(r, c), kShift); });
        near.m_dMinValue = -1;
        near.m_dMaxValue = 1;
        wide.m_dMinValue = -std::ldexp(1.0, kShift);
        wide.m_dMaxValue = std::ldexp(1.0, kShift);
        near.ComputeDisplayLevels(style);
        wide.ComputeDisplayLevels(style);
        EXPECT_EQ(HistogramTotal(near), 64 * 64 - 3) << "NaN and infinities are passed over";
        EXPECT_TRUE(wide.m_pHistogram == near.m_pHistogram) << "the bins differ";
        const std::pair<double, double> levels[] = {
            {wide.m_dLevel90Low, near.m_dLevel90Low},
            {wide.m_dLevel90High, near.m_dLevel90High},
            {wide.m_dLevelLowTail, near.m_dLevelLowTail},
            {wide.m_dLevelHighTail, near.m_dLevelHighTail},
            {wide.m_dDisplayBackground, near.m_dDisplayBackground},
            {wide.m_dDisplayRange, near.m_dDisplayRange},
        };
        for (const auto& [got, scaled] : levels)
            EXPECT_EQ(got, std::ldexp(scaled, kShift));

        CImageFrame widest;
        Fill(widest, -64, 64, 64,
             [&](int r, int c) { return r == 0 && c < 2 ? (c ? largest : -largest) : small(r, c); });
        widest.m_dMinValue = -largest;
        widest.m_dMaxValue = largest;
        widest.ComputeDisplayLevels(style);
        EXPECT_TRUE(std::isfinite(widest.m_dDisplayBackground)) << widest.m_dDisplayBackground;
        EXPECT_TRUE(std::isfinite(widest.m_dDisplayRange)) << widest.m_dDisplayRange;
        if (style == 2) {
            EXPECT_EQ(widest.m_dDisplayBackground, -largest);
            EXPECT_EQ(widest.m_dDisplayRange, largest);
        }
    }

    CImageFrame flat;
    Fill(flat, -32, 10, 10, [&](int r, int c) { return r == 0 ? nan : c == 0 ? -inf : 7.0; });
    flat.m_dMinValue = flat.m_dMaxValue = 7;
    flat.ComputeDisplayLevels(0);
    EXPECT_EQ(HistogramTotal(flat), 81) << "only the finite values fall into bin 0";
    EXPECT_EQ(flat.m_dDisplayBackground, 7.0);
    EXPECT_EQ(flat.m_dDisplayRange, 0.0);
}

// Values 90 .. 110 ten times each, 100 five more times and 104 twelve more
// (227 values; mode 104 with 22). Half of 68.268 % is 77: the downward walk
// from 104 reaches 77 at 99, the upward walk (104 counted again) reaches
// 154 at 110. Width 11: the integer estimate halves it to 5, the binned one
// keeps 5.5.
std::vector<int> NoiseValues()
{
    std::vector<int> v;
    for (int x = 90; x <= 110; ++x)
        v.insert(v.end(), 10, x);
    v.insert(v.end(), 5, 100);
    v.insert(v.end(), 12, 104);
    return v;
}

TEST(HistogramNoise, IntegerAndBinnedEstimatesOnKnownCounts)
{
    const std::vector<int> values = NoiseValues();
    auto make = [&values](CImageFrame& f, int bitpix) {
        Fill(f, bitpix, 1, static_cast<int>(values.size()),
             [&](int, int c) { return values[static_cast<std::size_t>(c)]; });
    };
    for (int bitpix : {8, 16, 17}) {
        CImageFrame f;
        make(f, bitpix);
        EXPECT_EQ(f.EstimateNoiseIntHistogram(1, static_cast<int>(values.size())), 5.0) << bitpix;
        EXPECT_EQ(f.m_dBackground, 104.0);
        EXPECT_EQ(f.m_dNoise, 5.0);
    }
    CImageFrame f16;
    make(f16, 16);
    EXPECT_EQ(f16.EstimateNoiseBinnedHistogram(1, static_cast<int>(values.size())), 5.5);
    EXPECT_EQ(f16.m_dBackground, 104.0);

    // GetNoise: the integer estimate for 8 and 17, the binned one otherwise;
    // a positive noise is kept.
    struct Case {
        int bitpix;
        double noise;
    };
    for (const Case c : {Case{8, 5.0}, Case{17, 5.0}, Case{16, 5.5}, Case{32, 5.5}, Case{-32, 5.5}, Case{-64, 5.5}}) {
        CImageFrame f;
        make(f, c.bitpix);
        EXPECT_EQ(f.GetNoise(), c.noise) << c.bitpix;
        f.m_dNoise = 9;
        EXPECT_EQ(f.GetNoise(), 9.0);
    }

    CImageFrame seven;
    Fill(seven, 17, 10, 10, [](int, int) { return 7; });
    EXPECT_EQ(seven.EstimateNoiseIntHistogram(10, 10), 0.0);
    EXPECT_EQ(seven.m_dBackground, 7.0);
    EXPECT_EQ(seven.GetNoise(), 0.0) << "a noise of 0 is computed again";
}

} // namespace
