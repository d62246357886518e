// Star candidates of the binned grid and the peak search about a predicted
// position.
#include "frame/ImageFrame.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A flat float frame of cols x rows at 10 with the given peaks; grid factor 1.
struct PeakFrame {
    CImageFrame f;
    PeakFrame(int cols, int rows, std::initializer_list<std::tuple<int, int, double>> peaks)
    {
        EXPECT_TRUE(f.AllocatePixels(-32, rows, cols));
        f.m_dMinValue = -1e30;
        f.m_dMaxValue = 1e30;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                f.SetPixel(y, x, 10);
        for (auto [x, y, v] : peaks)
            f.SetPixel(y, x, v);
        f.BuildBinnedGrid(1);
    }
};

} // namespace

TEST(Detection, CandidatesAreStrictPeaksBrightestFirst)
{
    // Window 100 x 100 from (10, 10): cells of 5 x 5.
    PeakFrame p(200, 200,
                {{12, 12, 50}, {30, 31, 90}, {31, 31, 90},  // a plateau of two: no candidate
                 {60, 60, 70}, {61, 62, 20},                 // a cell's maximum beside a lower neighbour
                 {100, 100, 70},                             // equal to (60, 60): later cell, after it
                 {150, 150, 99}});                           // outside the window
    CConstellationChart c;
    c.m_pFrame = &p.f;
    EXPECT_EQ(c.DetectStars(10, 10, 100, 100), 0);
    ASSERT_EQ(c.m_pCandX.size(), 10000u);
    // Valued above the sky about them (10).
    const std::vector<std::tuple<int, int, double>> expect{{60, 60, 60}, {100, 100, 60}, {12, 12, 40}};
    for (std::size_t k = 0; k < expect.size(); ++k) {
        EXPECT_EQ(c.m_pCandX[k], std::get<0>(expect[k])) << k;
        EXPECT_EQ(c.m_pCandY[k], std::get<1>(expect[k])) << k;
        EXPECT_EQ(c.m_pCandValue[k], std::get<2>(expect[k])) << k;
    }
    EXPECT_EQ(c.m_pCandX[3], -1);
    // A window narrower than 20 cells gives no candidate.
    c.DetectStars(10, 10, 19, 100);
    EXPECT_EQ(c.m_pCandX[0], -1);
}

TEST(Detection, CandidatesAreRankedAboveTheSkyAboutThem)
{
    // A broad glow (200 high, sigma 6 cells) and a faint star (60) on a flat
    // sky of 10: the star stands further out of its surroundings.
    PeakFrame p(200, 200, {{82, 47, 70}});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const double r2 = (x - 31.3) * (x - 31.3) + (y - 28.6) * (y - 28.6);
            p.f.SetPixel(y, x, p.f.GetPixel(y, x) + 200 * std::exp(-r2 / 72));
        }
    p.f.BuildBinnedGrid(1);
    CConstellationChart c;
    c.m_pFrame = &p.f;
    c.DetectStars(10, 10, 100, 100);
    EXPECT_EQ(c.m_pCandX[0], 82);
    EXPECT_EQ(c.m_pCandY[0], 47);
    EXPECT_NEAR(c.m_pCandValue[0], 60, 1e-3);
    EXPECT_EQ(c.m_pCandX[1], 31);
    EXPECT_EQ(c.m_pCandY[1], 29);
    EXPECT_LT(c.m_pCandValue[1], 60);
}

TEST(Detection, PeakSearchBoxAlongTheRadius)
{
    PeakFrame p(64, 64, {{33, 52, 80}, {35, 50, 95}, {44, 44, 60}, {47, 40, 99}});
    CConstellationChart c;
    c.m_pFrame = &p.f;
    struct Row {
        double px, py, length, width;
        int x, y;
    } rows[] = {
        {32, 50, 3, 2, 33, 52},   // straight down from the centre: (35, 50) lies 3 across, outside
        {32, 50, 3, 3.5, 35, 50}, // wider: the brighter one
        {44, 44, 2, 1.5, 44, 44}, // along the diagonal
        {46, 46, 4, 1.5, 44, 44}, // (47, 40) lies across the diagonal by 4.9
        {200, 200, 3, 3, -1, -1}, // nothing of the grid inside
    };
    for (const Row& r : rows) {
        int x = 0, y = 0;
        double v = 0;
        c.FindPeakNear(32, 32, r.px, r.py, r.length, r.width, &x, &y, &v);
        EXPECT_EQ(x, r.x) << "(" << r.px << ", " << r.py << ")";
        EXPECT_EQ(y, r.y) << "(" << r.px << ", " << r.py << ")";
        if (r.x < 0) {
            EXPECT_EQ(v, -1e39);
        }
    }
}

TEST(Detection, SortsKeepTiesInOrder)
{
    double values[5] = {1, 3, 2, 3, 1};
    int xs[5] = {0, 1, 2, 3, 4}, ys[5] = {10, 11, 12, 13, 14};
    SortCandidates(values, xs, ys, 5);
    EXPECT_EQ(std::vector<int>(xs, xs + 5), (std::vector<int>{1, 3, 2, 0, 4}));
    EXPECT_EQ(std::vector<int>(ys, ys + 5), (std::vector<int>{11, 13, 12, 10, 14}));
    double keys[4] = {5, 1, 5, 0};
    int items[4] = {0, 1, 2, 3};
    SortByMagnitude(keys, items, 4);
    EXPECT_EQ(std::vector<int>(items, items + 4), (std::vector<int>{3, 1, 0, 2}));
}
