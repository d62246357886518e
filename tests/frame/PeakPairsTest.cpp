// Peak pairs at a position angle: the peaks of a star field, a flat-topped
// star taken once, the grid that drops points beyond it, partners at 30°
// within the tolerance, one partner against two, and the count kept on
// Abort.
#include "frame/ImageFrame.h"
#include "frame/analysis/PeakPairs.h"
#include "platform/ProgressTracker.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Flat sky with single bright pixels (and their 3 × 3 shoulders) at the
// given places.
void PeakFrame(CImageFrame& f, int side, const std::vector<std::array<int, 2>>& peaks)
{
    synthetic::Fill(f, -64, side, side, [&](int r, int c) {
        double v = 100 + 0.001 * ((r * 31 + c * 17) % 7); // tiny ripple: no flat sky peaks
        for (const auto& p : peaks) {
            const int dx = c - p[0], dy = r - p[1];
            if (dx == 0 && dy == 0)
                v += 500;
            else if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
                v += 200;
        }
        return v;
    });
}

struct Peaks {
    std::vector<double> x, y, value;
    int count = 0;
};

Peaks Find(CImageFrame& f, double r, int wanted)
{
    Peaks p;
    p.x.resize(static_cast<std::size_t>(wanted));
    p.y.resize(p.x.size());
    p.value.resize(p.x.size());
    EXPECT_EQ(f.FindPeaks(p.x.data(), p.y.data(), p.value.data(), p.count, r, wanted, nullptr), 1);
    return p;
}

TEST(FindPeaks, BrightPixelsColumnMajorAndAFlatTopOnce)
{
    CImageFrame f;
    PeakFrame(f, 64, {{40, 10}, {10, 30}, {25, 50}});
    // A flat-topped star: two equal brightest pixels side by side.
    f.m_ppDoubleRows[20][50] = 900;
    f.m_ppDoubleRows[20][51] = 900;
    Peaks p = Find(f, 2, 5000);
    std::vector<std::array<double, 2>> got;
    for (int i = 0; i < p.count; ++i)
        if (p.value[static_cast<std::size_t>(i)] > 150)
            got.push_back({p.x[static_cast<std::size_t>(i)], p.y[static_cast<std::size_t>(i)]});
    const std::vector<std::array<double, 2>> expected = {{10, 30}, {25, 50}, {40, 10}, {50, 20}};
    EXPECT_EQ(got, expected);
}

TEST(FindPeaks, StopsStoringAtTheMaximumAndKeepsTheCountOnAbort)
{
    CImageFrame f;
    PeakFrame(f, 64, {{10, 10}, {20, 20}, {30, 30}, {40, 40}});
    Peaks p = Find(f, 2, 2);
    EXPECT_EQ(p.count, 2);

    platform::ScriptedProgressFace face;
    face.AbortAtStep(25); // before column 27: the peaks at columns 10 and 20 are stored
    platform::CProgressTracker tracker;
    std::vector<double> x(100), y(100), v(100);
    int count = -5;
    EXPECT_EQ(f.FindPeaks(x.data(), y.data(), v.data(), count, 2, 100, &tracker), 0);
    int bright = 0;
    for (int i = 0; i < count; ++i)
        bright += v[static_cast<std::size_t>(i)] > 150 ? 1 : 0;
    EXPECT_EQ(bright, 2);
    EXPECT_GE(count, 2);
}

TEST(BinPointsIntoCells, DropsPointsInFullCellsAndBeyondTheGrid)
{
    frame::PeakCellGrid grid(3, 2, 2, 10.0);
    const double x[] = {1, 2, 3, 25, 35, -4, 29.9, 5};
    const double y[] = {1, 1, 1, 15, 5, 5, 19.9, 20};
    const double v[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(CImageFrame::BinPointsIntoCells(x, y, v, 8, grid), 1);
    EXPECT_EQ(grid.count[grid.Cell(0, 0)], 2); // the third point of cell (0, 0) dropped
    EXPECT_EQ(grid.value[grid.Slot(0, 0, 1)], 2);
    EXPECT_EQ(grid.count[grid.Cell(2, 1)], 2); // 25,15 and 29.9,19.9
    int total = 0;
    for (int c : grid.count)
        total += c;
    EXPECT_EQ(total, 4); // 35,5 (i 3), -4,5 and 5,20 (j 2) lie beyond the grid
}

TEST(FindPeakPairsAtAngle, MarksPeaksWithTwoPartnersInTheWindowOnce)
{
    // Directions from the +y axis toward +x. p1 has partners at 29° and
    // 31.5° (and one at 35°, outside 30 ± 2); p2 has one partner only.
    auto at = [](double x, double y, double deg, double d) {
        return std::array<double, 2>{x + d * std::sin(deg * M_PI / 180), y + d * std::cos(deg * M_PI / 180)};
    };
    std::vector<std::array<double, 2>> pts = {{100, 100}, at(100, 100, 29, 20), at(100, 100, 31.5, 30),
                                              at(100, 100, 35, 25), {300, 100}, at(300, 100, 30, 20)};
    std::vector<double> x, y, v;
    for (const auto& p : pts) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        v.push_back(1);
    }
    frame::PeakCellGrid grid(20, 20, 10, 20.0);
    CImageFrame::BinPointsIntoCells(x.data(), y.data(), v.data(), static_cast<int>(x.size()), grid);
    CImageFrame f;
    EXPECT_EQ(f.FindPeakPairsAtAngle(30, 123, 2, grid, nullptr), 1);
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 100);
    EXPECT_EQ(f.m_MarkedObjects.y[0], 100);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 10);
    ASSERT_EQ(f.m_nOutlinePixels, 1);
    // The second partner met: cell (5, 5) holds the 29° partner, cell (5, 6)
    // the 31.5° one, stored before the 35° one.
    EXPECT_EQ(f.m_OutlinePixels.x[0], static_cast<int>(std::trunc(pts[2][0])));
    EXPECT_EQ(f.m_OutlinePixels.y[0], static_cast<int>(std::trunc(pts[2][1])));
    EXPECT_EQ(grid.partners[grid.Slot(5, 5, 0)], 2);
    EXPECT_EQ(grid.partners[grid.Slot(15, 5, 0)], 1);
}

} // namespace
