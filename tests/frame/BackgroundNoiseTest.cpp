// Background and noise of a frame: the sampled estimate (known answers on
// noisy synthetic frames, its cache and its physical units, the frames too
// small to sample), the clipped noise, the two box levels and the levelling
// by local background.
#include "SyntheticFrames.h"

#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using synthetic::Fill;

// Whether the program's generator has made exactly `draws` draws since its
// reset: the next value must be the (draws + 1)-th of a fresh sequence. The
// check itself makes one more draw.
::testing::AssertionResult GeneratorAt(int draws)
{
    platform::CrtRandom fresh;
    for (int i = 0; i < draws; ++i)
        fresh.Next();
    const int expected = fresh.Next();
    const int got = platform::Rand();
    if (got == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the generator is not at draw " << draws;
}

// A 200 × 200 BITPIX 16 frame with BZERO 32768: physical sky 2800 with a
// gradient of 0.05 per column and Gaussian noise of sigma 8, rounded.
void NoisySky(CImageFrame& f)
{
    synthetic::Noise noise(7);
    Fill(f, 16, 200, 200, [&](int, int c) { return std::round(2800 + 0.05 * c + 8 * noise.Next()) - 32768; },
         32768, 1);
}

TEST(EstimateBackgroundAndNoise, NoisySkyGivesSigmaBackgroundAndMedianInPhysicalUnits)
{
    CImageFrame f;
    NoisySky(f);
    platform::ResetRand();
    const double sigma = f.EstimateBackgroundAndNoise(1, 1);
    // The residual against the 11 × 11 box level carries the level's own
    // noise too (about sigma / 7): 8.08 expected; 1000 samples give about 4 %.
    EXPECT_NEAR(sigma, 8.08, 0.65);
    EXPECT_EQ(f.m_dSampleSigma, sigma);
    // Samples lie in columns 5 .. 194: mean sky 2800 + 0.05 × 99.5.
    EXPECT_NEAR(f.m_dBackground, 2805.0, 1.0);
    EXPECT_EQ(f.m_dSampleMean, f.m_dBackground);
    EXPECT_NEAR(f.m_dSampleMedian, 2805.0, 1.0);
    EXPECT_EQ(f.m_dSampleMedian, std::round(f.m_dSampleMedian * 2) / 2) << "mean of two integer values";
}

TEST(EstimateBackgroundAndNoise, DrawsTwoThousandNumbersOnceAndKeepsTheEstimate)
{
    CImageFrame f;
    NoisySky(f);
    platform::ResetRand();
    const double first = f.EstimateBackgroundAndNoise(1, 1);
    EXPECT_TRUE(GeneratorAt(2000));

    platform::ResetRand();
    EXPECT_EQ(f.EstimateBackgroundAndNoise(1, 1), first);
    EXPECT_TRUE(GeneratorAt(0)) << "a kept estimate draws nothing";

    // A cleared frame samples again, at other positions since the sequence
    // has moved on.
    f.ClearLists();
    platform::ResetRand();
    platform::Rand();
    const double again = f.EstimateBackgroundAndNoise(1, 1);
    EXPECT_TRUE(GeneratorAt(2001));
    EXPECT_NE(again, first);
    EXPECT_NEAR(again, 8.08, 0.65);
}

// Blank (NaN) and infinite pixels of a float frame are left out of the
// samples: the estimate stays that of the sky around them and is kept, so a
// second call answers the same without drawing.
TEST(EstimateBackgroundAndNoise, BlankAndInfinitePixelsAreLeftOut)
{
    CImageFrame f;
    synthetic::Noise noise(7);
    Fill(f, -32, 200, 200, [&](int r, int c) {
        if (r < 40 && c < 40)
            return std::nan(""); // a blank corner, as a resampled frame has
        if ((r * 200 + c) % 997 == 0)
            return HUGE_VAL;
        return std::round(2800 + 0.05 * c + 8 * noise.Next());
    }, 0, 1);
    platform::ResetRand();
    const double sigma = f.EstimateBackgroundAndNoise(1, 1);
    EXPECT_NEAR(sigma, 8.08, 1.0);
    EXPECT_NEAR(f.m_dBackground, 2805.0, 1.5);
    EXPECT_TRUE(std::isfinite(f.m_dSampleMedian));
    platform::ResetRand();
    EXPECT_EQ(f.EstimateBackgroundAndNoise(1, 1), sigma);
    EXPECT_TRUE(GeneratorAt(0)) << "the estimate is kept";
}

// The histogram noise estimate writes its stored-unit mode into
// m_dBackground; callers of the sampled estimate must still find the
// physical level there when it answers from its cache.
TEST(EstimateBackgroundAndNoise, KeptEstimatePutsThePhysicalBackgroundBack)
{
    CImageFrame f;
    NoisySky(f);
    platform::ResetRand();
    f.EstimateBackgroundAndNoise(1, 1);
    const double physical = f.m_dBackground;
    ASSERT_NEAR(physical, 2805.0, 1.0);

    f.GetNoise();
    ASSERT_NEAR(f.m_dBackground, 2805.0 - 32768, 5.0) << "histogram mode in stored units";

    f.EstimateBackgroundAndNoise(1, 1);
    EXPECT_EQ(f.m_dBackground, physical);
    EXPECT_EQ(f.m_dSampleMean, physical);
}

TEST(EstimateBackgroundAndNoise, FlatFrameGivesSigmaZeroThatIsNotKept)
{
    CImageFrame f;
    Fill(f, 16, 50, 60, [](int, int) { return 1234 - 1000; }, 1000, 1);
    platform::ResetRand();
    EXPECT_EQ(f.EstimateBackgroundAndNoise(1, 1), 0.0);
    EXPECT_EQ(f.m_dBackground, 1234.0);
    EXPECT_EQ(f.m_dSampleMedian, 1234.0);
    EXPECT_EQ(f.EstimateBackgroundAndNoise(1, 1), 0.0);
    EXPECT_TRUE(GeneratorAt(4000)) << "sigma 0 is sampled again at every call";
}

// Frames narrower or lower than 11 pixels have no sample position whose box
// fits: they are described by all their pixels (values 0 .. n-1 + BZERO,
// whose mean and median are both (n - 1) / 2 + BZERO), sigma 0, not kept.
TEST(EstimateBackgroundAndNoise, FramesTooSmallToSampleUseAllTheirPixels)
{
    struct Case {
        int rows, cols;
    };
    for (const Case c : {Case{10, 30}, Case{30, 10}, Case{1, 1}, Case{5, 5}, Case{10, 10}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        CImageFrame f;
        Fill(f, 16, c.rows, c.cols, [&](int r, int col) { return r * c.cols + col; }, 100, 1);
        f.m_dBackground = -5;
        platform::ResetRand();
        EXPECT_EQ(f.EstimateBackgroundAndNoise(1, 1), 0.0);
        const double expected = (c.rows * c.cols - 1) / 2.0 + 100;
        EXPECT_DOUBLE_EQ(f.m_dBackground, expected);
        EXPECT_DOUBLE_EQ(f.m_dSampleMean, expected);
        EXPECT_DOUBLE_EQ(f.m_dSampleMedian, expected);
        EXPECT_FALSE(f.m_dSampleSigma > 0) << "not kept";
    }

    CImageFrame empty;
    empty.m_nRows = 50; // counts without pixels, as after a header-only read
    empty.m_nCols = 50;
    empty.m_nBitpix = 16;
    empty.m_dBackground = 77;
    EXPECT_EQ(empty.EstimateBackgroundAndNoise(1, 1), 0.0);
    EXPECT_EQ(empty.m_dBackground, 0.0);
    EXPECT_EQ(empty.m_dSampleMedian, 0.0);
}

TEST(LocalBackground, BoxMustLieInsideTheFrame)
{
    CImageFrame f;
    Fill(f, 16, 40, 30, [](int, int) { return 50; }, 1000, 2);
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {{4, 20, false}, {30 - 5, 20, false}, {5, 20, true}, {30 - 6, 20, true},
                          {15, 4, false}, {15, 40 - 5, false}, {15, 5, true}, {15, 40 - 6, true}};
    for (const Case& c : cases) {
        const double level = f.LocalBackground(c.x, c.y, 5, 5);
        if (c.inside)
            EXPECT_EQ(level, 50.0) << "stored units at " << c.x << "," << c.y;
        else
            EXPECT_EQ(level, 1e39) << c.x << "," << c.y;
    }
    EXPECT_EQ(f.LocalBackground(15, 20, -1, 5), 1e39);
    EXPECT_EQ(f.HistogramBoxBackground(4, 20, 5, 5), 1e39);
    EXPECT_EQ(f.HistogramBoxBackground(5, 20, 5, 5), 50.0);
}

TEST(LocalBackground, BrightStarDoesNotMoveTheSkyLevel)
{
    CImageFrame f;
    synthetic::Noise noise(3);
    Fill(f, -64, 21, 21, [&](int r, int c) {
        double v = 100;
        if (std::abs(r - 10) <= 1 && std::abs(c - 10) <= 1)
            v = 5000;
        return v + std::round(2 * noise.Next());
    });
    EXPECT_NEAR(f.LocalBackground(10, 10, 5, 5), 100.0, 1.0);
    // The histogram level is the mean of the fullest bins of 121 noisy
    // values: within one noise sigma of the sky.
    EXPECT_NEAR(f.HistogramBoxBackground(10, 10, 5, 5), 100.0, 2.0);

    CImageFrame flat;
    Fill(flat, 32, 11, 11, [](int, int) { return 7; });
    EXPECT_EQ(flat.LocalBackground(5, 5, 5, 5), 7.0);
    EXPECT_EQ(flat.HistogramBoxBackground(5, 5, 5, 5), 7.0);
}

// Widely spread values (61 zeros and 60 values of 1e35) leave the bisection
// windows at their 100-pass limits, and the final window around the median
// holds no value: the last window known to hold enough values serves
// instead of a mean over nothing.
TEST(LocalBackground, EmptyFinalWindowFallsBackToTheLastFullWindow)
{
    CImageFrame f;
    Fill(f, -64, 11, 11, [](int r, int c) { return r * 11 + c < 61 ? 0.0 : 1e35; });
    const double level = f.LocalBackground(5, 5, 5, 5);
    EXPECT_TRUE(std::isfinite(level));
    EXPECT_EQ(level, 0.0);
}

TEST(EstimateClippedNoise, HotPixelsAreClippedAway)
{
    CImageFrame f;
    synthetic::Noise noise(11);
    // A flat sky with 2 % isolated hot pixels: plain RMS about 1400.
    Fill(f, -64, 200, 200, [&](int, int) { return (noise.Bits() % 50 == 0) ? 10000.0 : 100.0; });
    platform::ResetRand();
    EXPECT_EQ(f.EstimateClippedNoise(), 0.0);
    EXPECT_TRUE(GeneratorAt(2000));

    CImageFrame noisy;
    synthetic::Noise n2(12);
    Fill(noisy, -64, 200, 200,
         [&](int, int) { return 100 + 5 * n2.Next() + ((n2.Bits() % 50 == 0) ? 10000.0 : 0.0); });
    const double sigma = noisy.EstimateClippedNoise();
    // Clipping one residual at a time at twice the RMS also trims the
    // Gaussian tails: it settles near 0.74 of the noise (5).
    EXPECT_GT(sigma, 0.6 * 5);
    EXPECT_LT(sigma, 0.95 * 5);
    EXPECT_EQ(noisy.m_dSampleSigma, -1) << "changes nothing in the frame";

    CImageFrame tiny;
    Fill(tiny, 16, 5, 5, [](int, int) { return 1; });
    EXPECT_EQ(tiny.EstimateClippedNoise(), 0.0);
}

TEST(LevelByLocalBackground, GradientBecomesFlatAndEdgesTakeTheBackground)
{
    CImageFrame f;
    Fill(f, -64, 40, 60, [](int, int c) { return 100.0 + 5.0 * c; });
    platform::ResetRand();
    ASSERT_EQ(f.LevelByLocalBackground(3), 1);
    const double bg = f.m_dBackground;
    EXPECT_NEAR(bg, 100 + 5 * 29.5, 20) << "mean of the sampled values";
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c) {
            const bool edge = r < 3 || c < 3 || r >= 37 || c >= 57;
            if (edge)
                ASSERT_EQ(f.GetPixel(r, c), bg) << r << "," << c;
            else
                ASSERT_NEAR(f.GetPixel(r, c), bg, 3.0) << r << "," << c;
        }

    CImageFrame g;
    Fill(g, -64, 40, 60, [](int, int c) { return 100.0 + 5.0 * c; });
    platform::ScriptedProgressFace face;
    face.AbortAtStep(3);
    EXPECT_EQ(g.LevelByLocalBackground(3), 0);
    EXPECT_EQ(g.GetPixel(20, 30), 250.0) << "stopped before any pixel was written";
}

TEST(SortDescending, StableDescendingOrder)
{
    std::vector<double> v = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
    CImageFrame::SortDescending(v.data(), static_cast<int>(v.size()));
    EXPECT_EQ(v, (std::vector<double>{9, 6, 5, 5, 5, 4, 3, 3, 2, 1, 1}));
    std::vector<double> big(1000);
    for (int i = 0; i < 1000; ++i)
        big[static_cast<std::size_t>(i)] = (i * 7919) % 1000;
    CImageFrame::SortDescending(big.data(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(big[static_cast<std::size_t>(i)], 999 - i);
}

} // namespace
