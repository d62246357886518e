// Centroids over a disc and over a box that follows the star.
#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using synthetic::Fill;

// A noiseless Gaussian star of the given sigma at (sx, sy) on a sky of 100,
// in a 100 × 80 frame of doubles.
void Gaussian(CImageFrame& f, double sx, double sy, double sigma, double peak = 5000)
{
    Fill(f, -64, 80, 100, [&](int r, int c) {
        const double d2 = (c - sx) * (c - sx) + (r - sy) * (r - sy);
        return 100 + peak * std::exp(-d2 / (2 * sigma * sigma));
    });
}

// A symmetric star on the start pixel comes out at its centre, and a start
// anywhere in that pixel gives the same answer: the disc is symmetric about
// the pixel and every pixel counts at its own position.
TEST(CentroidInCircle, SymmetricStarOnTheStartPixel)
{
    for (double sigma : {1.5, 2.0, 2.5}) {
        SCOPED_TRACE(sigma);
        CImageFrame f;
        Gaussian(f, 50, 40, sigma);
        double cx = 0, cy = 0, sum = 0;
        ASSERT_EQ(f.CentroidInCircle(50, 40, 3, 100, cx, cy, sum), 1);
        EXPECT_NEAR(cx, 50, 1e-9);
        EXPECT_NEAR(cy, 40, 1e-9);
        for (const auto& [x, y] : {std::pair{50.5, 40.0}, std::pair{50.0, 40.5}, std::pair{50.99, 40.7}}) {
            double ox = 0, oy = 0, osum = 0;
            ASSERT_EQ(f.CentroidInCircle(x, y, 3, 100, ox, oy, osum), 1);
            EXPECT_EQ(ox, cx);
            EXPECT_EQ(oy, cy);
            EXPECT_EQ(osum, sum);
        }
    }
}

// The pixels summed: rows -trunc(r) .. trunc(r), and in each the columns
// -trunc(h) .. trunc(h) with h = sqrt(r² - i²).
TEST(CentroidInCircle, PixelsOfTheDisc)
{
    CImageFrame f;
    Fill(f, 16, 30, 30, [](int, int) { return 1; });
    for (const auto& [r, pixels] : {std::pair{3.0, 29}, std::pair{1.0, 5}, std::pair{2.5, 21}, std::pair{0.0, 1},
                                    std::pair{0.5, 1}, std::pair{5.0, 81}}) {
        double cx = 0, cy = 0, sum = 0;
        ASSERT_EQ(f.CentroidInCircle(15.6, 14.2, r, 0, cx, cy, sum), 1);
        EXPECT_EQ(sum, pixels) << "radius " << r;
        EXPECT_EQ(cx, 15);
        EXPECT_EQ(cy, 14);
    }
    // One bright pixel two columns right of a fractional start: exactly there.
    Fill(f, 16, 30, 30, [](int r, int c) { return r == 12 && c == 17 ? 1000 : 0; });
    double cx = 0, cy = 0, sum = 0;
    ASSERT_EQ(f.CentroidInCircle(15.7, 12.2, 3, 0, cx, cy, sum), 1);
    EXPECT_EQ(cx, 17);
    EXPECT_EQ(cy, 12);
    EXPECT_EQ(sum, 1000);
}

// Circles reaching the outermost row or column, a zero sum and unusable
// arguments leave the outputs untouched.
TEST(CentroidInCircle, Refusals)
{
    CImageFrame f;
    Gaussian(f, 50, 40, 2);
    struct Case {
        double x, y, r, background;
        int result;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {4, 40, 3, 0, 1},      {3.9, 40, 3, 0, 0},   {95.9, 40, 3, 0, 1}, {96, 40, 3, 0, 0},
        {50, 4, 3, 0, 1},      {50, 3.5, 3, 0, 0},   {50, 75.5, 3, 0, 1}, {50, 76, 3, 0, 0},
        {50, 40, 45, 0, 0},    {50, 40, -1, 0, 0},   {50, 40, nan, 0, 0}, {nan, 40, 3, 0, 0},
        {50, 40, 1e300, 0, 0}, {20, 20, 3, 100, 0} /* flat sky: zero sum */,
    };
    for (const Case& c : cases) {
        double cx = -7, cy = -8, sum = -9;
        EXPECT_EQ(f.CentroidInCircle(c.x, c.y, c.r, c.background, cx, cy, sum), c.result)
            << c.x << "," << c.y << " r " << c.r;
        if (!c.result) {
            EXPECT_TRUE(cx == -7 && cy == -8 && sum == -9);
        }
    }
    CImageFrame empty;
    double cx = -7, cy = -8, sum = -9;
    EXPECT_EQ(empty.CentroidInCircle(5, 5, 1, 0, cx, cy, sum), 0);
}

TEST(CentroidInBox, FollowsTheStar)
{
    CImageFrame f;
    Gaussian(f, 50, 40, 1.5);
    double cx = 0, cy = 0;
    f.CentroidInBox(46, 36, 54, 44, cx, cy);
    EXPECT_NEAR(cx, 50, 1e-9);
    EXPECT_NEAR(cy, 40, 1e-9);
    EXPECT_GT(f.m_dSampleSigma, -1) << "the background estimate is made first";
    // A box off the star moves onto it.
    f.CentroidInBox(45, 37, 53, 45, cx, cy);
    EXPECT_NEAR(cx, 50, 0.3);
    EXPECT_NEAR(cy, 40, 0.3);
}

// Without a positive signal sum a pass has no centroid: the centre of the
// last pass stays, the first box's centre when the first pass has none.
TEST(CentroidInBox, NoSignalKeepsTheLastCentre)
{
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        double cx, cy;
    };
    CImageFrame flat;
    Fill(flat, 16, 60, 60, [](int, int) { return 500; });
    const Case flatCases[] = {
        {"flat sky", 10, 12, 20, 22, 15, 17},
        {"box outside the frame", 100, 100, 106, 107, 103, 103.5},
        {"box far outside", -2000000000, 5, -1999999990, 9, -1999999995, 7},
        {"inverted box", 20, 20, 10, 10, 15, 15},
    };
    for (const Case& c : flatCases) {
        double cx = 0, cy = 0;
        flat.CentroidInBox(c.x0, c.y0, c.x1, c.y1, cx, cy);
        EXPECT_EQ(cx, c.cx) << c.name;
        EXPECT_EQ(cy, c.cy) << c.name;
    }

    // A dark hole inside a box on flat sky: the sum is negative.
    CImageFrame hole;
    Fill(hole, -64, 60, 60, [](int r, int c) { return r == 30 && c == 30 ? -5000.0 : 500.0; });
    double cx = 0, cy = 0;
    hole.CentroidInBox(26, 27, 34, 33, cx, cy);
    EXPECT_EQ(cx, 30);
    EXPECT_EQ(cy, 30);

    // The first pass finds the star near the box's right edge; the moved box
    // takes in pixels far below the level, and its sum is negative: the
    // first pass's centroid stays.
    CImageFrame edge;
    Fill(edge, -64, 60, 60, [](int r, int c) {
        if (r == 25 && c == 29)
            return 100000.0;
        if (r > 20 && r < 30 && c > 20 && c < 30)
            return 100.0;
        if (r >= 20 && r <= 30 && c >= 20 && c <= 30)
            return 0.0;
        return -100000.0;
    });
    edge.CentroidInBox(20, 20, 30, 30, cx, cy);
    EXPECT_NEAR(cx, (8100.0 * 25 + 99900.0 * 29) / 108000.0, 1e-9);
    EXPECT_NEAR(cy, 25, 1e-9);
}

} // namespace
