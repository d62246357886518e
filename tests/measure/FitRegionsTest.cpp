// Fit regions: circles and their union, circle minus second, segment bands,
// the trail search and the outline marks, with the off-frame counts.
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixels = std::vector<std::pair<int, int>>;

Pixels AsPixels(const std::vector<double>& x, const std::vector<double>& y)
{
    Pixels out;
    for (std::size_t m = 0; m < x.size(); ++m)
        out.emplace_back(static_cast<int>(x[m]), static_cast<int>(y[m]));
    return out;
}

// The circle union built the plain way: search the list for every pixel.
Pixels CircleUnionByListSearch(const double* r, double aspect, int n, const double* xs, const double* ys, int cols,
                               int rows, int& off)
{
    Pixels list;
    off = 0;
    for (int j = 0; j < n; ++j) {
        const double x = std::trunc(xs[j]), y = std::trunc(ys[j]);
        for (int i = static_cast<int>(x - r[j]); i <= static_cast<int>(x + r[j]); ++i) {
            const double h = std::sqrt(std::max(0.0, r[j] * r[j] - (x - i) * (x - i))) * aspect;
            for (int k = static_cast<int>(y - h); k <= static_cast<int>(y + h); ++k) {
                if (std::find(list.begin(), list.end(), std::make_pair(i, k)) != list.end())
                    continue;
                if (i >= 0 && i <= cols - 2 && k >= 0 && k <= rows - 2)
                    list.emplace_back(i, k);
                else
                    ++off;
            }
        }
    }
    return list;
}

} // namespace

TEST(FitRegions, CircleUnionInFirstOccurrenceOrder)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 40, 30);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    struct Case {
        const char* name;
        int n;
        double r[3], x[3], y[3], aspect;
    };
    const Case cases[] = {
        {"one star", 1, {4.5}, {10.7, 0, 0}, {12.2, 0, 0}, 1.0},
        {"two overlapping", 2, {5, 4}, {15.2, 19.9, 0}, {14.8, 16.1, 0}, 1.0},
        {"three with aspect", 3, {4, 3.5, 5}, {12, 17, 14}, {12, 13, 18}, 1.4},
        {"half off the left edge", 2, {6, 5}, {2.3, 5.6}, {10, 12}, 1.0},
        {"at the last column and row", 1, {3}, {39.4}, {29.9}, 1.0},
        {"wholly off the frame", 1, {3}, {-20}, {-20}, 1.0},
    };
    for (const Case& c : cases) {
        double x[3], y[3];
        std::copy(c.x, c.x + 3, x);
        std::copy(c.y, c.y + 3, y);
        std::vector<double> rx, ry;
        int count = -1;
        fitter.m_nPixelsOffFrame = 999;
        fitter.CollectCirclePixels(c.r, c.aspect, c.n, x, y, rx, ry, count);
        int off = 0;
        const Pixels expected = CircleUnionByListSearch(c.r, c.aspect, c.n, c.x, c.y, 40, 30, off);
        EXPECT_EQ(AsPixels(rx, ry), expected) << c.name;
        EXPECT_EQ(count, static_cast<int>(expected.size())) << c.name;
        EXPECT_EQ(fitter.m_nPixelsOffFrame, off) << c.name;
        for (int j = 0; j < c.n; ++j) {
            EXPECT_EQ(x[j], std::trunc(c.x[j])) << c.name;
            EXPECT_EQ(y[j], std::trunc(c.y[j])) << c.name;
        }
    }
}

TEST(FitRegions, CircleEdgeCases)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 20, 20);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    std::vector<double> rx, ry;
    int count = 0;

    // A star at x = 10.7 starts from column 10.
    double r[2] = {1, 1}, x[2] = {10.7, 0}, y[2] = {5.2, 0};
    fitter.CollectCirclePixels(r, 1.0, 1, x, y, rx, ry, count);
    EXPECT_EQ(x[0], 10.0);
    EXPECT_EQ(y[0], 5.0);
    EXPECT_EQ(AsPixels(rx, ry), (Pixels{{9, 5}, {10, 4}, {10, 5}, {10, 6}, {11, 5}}));

    // The last column and row (19) are not usable: a star there keeps only
    // the columns and rows up to 18, the others count off the frame.
    x[0] = 19, y[0] = 10;
    fitter.CollectCirclePixels(r, 1.0, 1, x, y, rx, ry, count);
    EXPECT_EQ(AsPixels(rx, ry), (Pixels{{18, 10}}));
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 4);

    // Two identical apertures half off the frame: each off pixel counts
    // twice, every usable one is listed once.
    double r2[2] = {2, 2}, x2[2] = {0, 0}, y2[2] = {5, 5};
    fitter.CollectCirclePixels(r2, 1.0, 2, x2, y2, rx, ry, count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 2 * 5);

    // Radius 0: the centre pixel alone. A position that is not a number
    // gives no region.
    double r0[1] = {0}, x0[1] = {7.5}, y0[1] = {8.5};
    fitter.CollectCirclePixels(r0, 1.0, 1, x0, y0, rx, ry, count);
    EXPECT_EQ(AsPixels(rx, ry), (Pixels{{7, 8}}));
    x0[0] = std::nan("");
    fitter.CollectCirclePixels(r0, 1.0, 1, x0, y0, rx, ry, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(rx.empty());
}

TEST(FitRegions, CircleMinusSecond)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 40, 40);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    std::vector<double> rx, ry;
    int count = 0;
    double r[2] = {3, 2}, x[2] = {10.8, 12.6}, y[2] = {10.1, 10.4};
    fitter.CollectCircleMinusSecondPixels(r, 1.0, 2, x, y, rx, ry, count);
    EXPECT_EQ(x[0], 10.5);
    EXPECT_EQ(y[0], 10.5);
    EXPECT_EQ(x[1], 12.6); // the second centre is not changed
    // Expected: first aperture rows trunc(y - h) .. trunc(y + h) - 1, minus
    // the second aperture's pixels by the same rule.
    const auto aperture = [](double cx, double cy, double rr) {
        Pixels out;
        for (int i = static_cast<int>(cx - rr); i <= static_cast<int>(cx + rr); ++i) {
            const double h = std::sqrt(std::max(0.0, rr * rr - (cx - i) * (cx - i)));
            for (int k = static_cast<int>(cy - h); k <= static_cast<int>(cy + h) - 1; ++k)
                out.emplace_back(i, k);
        }
        return out;
    };
    const Pixels first = aperture(10.5, 10.5, 3), second = aperture(12.6, 10.4, 2);
    Pixels expected;
    for (const auto& px : first)
        if (std::find(second.begin(), second.end(), px) == second.end())
            expected.push_back(px);
    EXPECT_EQ(AsPixels(rx, ry), expected);
    EXPECT_LT(expected.size(), first.size());
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 0);

    // One star: the first aperture whole.
    double x1[1] = {10.8}, y1[1] = {10.1};
    fitter.CollectCircleMinusSecondPixels(r, 1.0, 1, x1, y1, rx, ry, count);
    EXPECT_EQ(AsPixels(rx, ry), first);
}

TEST(FitRegions, SegmentBand)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 60, 60);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    std::vector<double> rx, ry, rx2, ry2;
    int count = 0, count2 = 0;
    double r[1] = {2.5};

    // Vertical and horizontal segments give the same set in either order.
    const double ends[][4] = {{20, 10, 20, 30}, {10, 25, 40, 25}, {12, 14, 35, 40}};
    for (const auto& e : ends) {
        double xa[2] = {e[0], e[2]}, ya[2] = {e[1], e[3]};
        double xb[2] = {e[2], e[0]}, yb[2] = {e[3], e[1]};
        fitter.CollectSegmentPixels(r, 1.0, 1, xa, ya, rx, ry, count);
        fitter.CollectSegmentPixels(r, 1.0, 1, xb, yb, rx2, ry2, count2);
        EXPECT_EQ(AsPixels(rx, ry), AsPixels(rx2, ry2)) << e[0] << "," << e[1] << " - " << e[2] << "," << e[3];
        EXPECT_LE(count, fitter.CountSegmentPixels(r, xa, ya));
        // Every pixel of the band is within r of the segment, and every
        // pixel within r - 0.5 of it is in the band.
        const Pixels listed = AsPixels(rx, ry);
        const std::set<std::pair<int, int>> got(listed.begin(), listed.end());
        for (int px = 0; px < 60; ++px)
            for (int py = 0; py < 60; ++py) {
                const double vx = e[2] - e[0], vy = e[3] - e[1];
                double t = ((px - e[0]) * vx + (py - e[1]) * vy) / (vx * vx + vy * vy);
                t = std::clamp(t, 0.0, 1.0);
                const double d = std::hypot(px - (e[0] + t * vx), py - (e[1] + t * vy));
                if (d <= r[0] - 0.5) {
                    EXPECT_TRUE(got.count({px, py})) << px << "," << py;
                }
                if (d > r[0] + 1e-9) {
                    EXPECT_FALSE(got.count({px, py})) << px << "," << py;
                }
            }
    }
    // Both ends in one pixel: the disc of radius r around it.
    double xs[2] = {30.2, 30.9}, ys[2] = {30.5, 30.1};
    fitter.CollectSegmentPixels(r, 1.0, 1, xs, ys, rx, ry, count);
    Pixels disc;
    for (int px = 27; px <= 33; ++px)
        for (int py = 27; py <= 33; ++py)
            if ((px - 30) * (px - 30) + (py - 30) * (py - 30) <= 6.25)
                disc.emplace_back(px, py);
    EXPECT_EQ(AsPixels(rx, ry), disc);
}

// The segment region keeps the last column and row; its off-frame count is
// its own (reset, and the dropped pixels counted), not the previous region's.
TEST(FitRegions, SegmentAtTheEdgeCountsItsOwnOffFramePixels)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 30, 30);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    std::vector<double> rx, ry;
    int count = 0;
    double r[1] = {1};
    double xc[1] = {0}, yc[1] = {0};
    fitter.CollectCirclePixels(r, 1.0, 1, xc, yc, rx, ry, count);
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 2);

    double x[2] = {29, 29}, y[2] = {10, 12};
    fitter.CollectSegmentPixels(r, 1.0, 1, x, y, rx, ry, count);
    const Pixels got = AsPixels(rx, ry);
    EXPECT_TRUE(std::find(got.begin(), got.end(), std::make_pair(29, 11)) != got.end());
    EXPECT_EQ(got, (Pixels{{28, 10}, {28, 11}, {28, 12}, {29, 9}, {29, 10}, {29, 11}, {29, 12}, {29, 13}}));
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 3); // column 30, rows 10..12

    double inside[2] = {10, 12};
    fitter.CollectSegmentPixels(r, 1.0, 1, inside, y, rx, ry, count);
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 0);
}

// The bound covers the columns and rows the collector walks, also when the
// untruncated distance between the ends is shorter than the truncated one.
TEST(FitRegions, SegmentBoundCoversTheRegion)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 60, 60);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    std::vector<double> rx, ry;
    int count = 0;
    double r[1] = {1};
    double x[2] = {10.9, 12.0}, y[2] = {20.9, 22.0};
    fitter.CollectSegmentPixels(r, 1.0, 1, x, y, rx, ry, count);
    const int bound = fitter.CountSegmentPixels(r, x, y);
    EXPECT_GE(bound, count);
    EXPECT_EQ(bound, 5 * 5); // columns 9..13, rows 19..23
    double far[2] = {10, 50}, fy[2] = {10, 10};
    EXPECT_EQ(fitter.CountSegmentPixels(r, far, fy), 43 * 3);
}

namespace {

// A frame of background 100 with a bright line through (cx, cy) at angle
// `deg` (from +row towards +column), half-width 1.2 px, from t0 to t1.
void DrawTrail(CImageFrame& frame, double cx, double cy, double deg, double t0, double t1, double peak)
{
    const double sa = std::sin(deg * M_PI / 180), ca = std::cos(deg * M_PI / 180);
    for (int r = 0; r < frame.m_nRows; ++r)
        for (int c = 0; c < frame.m_nCols; ++c) {
            const double u = (c - cx) * sa + (r - cy) * ca;  // along the line
            const double v = (c - cx) * ca - (r - cy) * sa;  // across it
            const double along = std::clamp(u, t0, t1);
            const double d2 = (u - along) * (u - along) + v * v;
            frame.m_ppDoubleRows[r][c] = 100 + peak * std::exp(-d2 / (2 * 1.2 * 1.2));
        }
}

} // namespace

TEST(FitRegions, TrailFollowsTheBrightLine)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 120, 100);
    DrawTrail(frame, 60, 50, 30, -25, 25, 500);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    double r[1] = {3}, x[1] = {60}, y[1] = {50};
    std::vector<double> rx, ry;
    int count = 0, counted = 0;
    EXPECT_EQ(fitter.CountTrailPixels(r, 1.0, 1, x, y, counted), counted);
    fitter.CollectTrailPixels(r, 1.0, 1, x, y, rx, ry, count);
    EXPECT_EQ(count, counted);
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 0);
    // The region holds the line's points and its ends, and nothing far off it.
    const Pixels listed = AsPixels(rx, ry);
    const std::set<std::pair<int, int>> got(listed.begin(), listed.end());
    const double sa = std::sin(M_PI / 6), ca = std::cos(M_PI / 6);
    for (int t = -24; t <= 24; ++t)
        EXPECT_TRUE(got.count({static_cast<int>(60 + t * sa), static_cast<int>(50 + t * ca)})) << t;
    for (const auto& [px, py] : got) {
        const double v = (px - 60) * ca - (py - 50) * sa;
        const double u = (px - 60) * sa + (py - 50) * ca;
        EXPECT_LE(std::fabs(v), 3.0 + 1e-9) << px << "," << py;
        EXPECT_LE(std::fabs(u), 34.0) << px << "," << py;
    }
}

TEST(FitRegions, TrailRunsToTheFrameEdgeAndAtMost100Pixels)
{
    // A vertical trail through the whole frame: the walk ends at the usable
    // area's edge, and the centre line is cut at 100 px from the point.
    CImageFrame frame;
    profile_test::MakeFrame(frame, 40, 300);
    DrawTrail(frame, 20, 150, 0, -1000, 1000, 400);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    double r[1] = {2}, x[1] = {20}, y[1] = {150};
    std::vector<double> rx, ry;
    int count = 0;
    fitter.CollectTrailPixels(r, 1.0, 1, x, y, rx, ry, count);
    const auto [lo, hi] = std::minmax_element(ry.begin(), ry.end());
    EXPECT_EQ(*lo, 150 - 100 - 2);
    EXPECT_EQ(*hi, 150 + 100 + 2);

    // Near the top edge: the search reads no pixel off the frame, and the
    // walk stops at the usable area's edge.
    fitter.m_nPixelsOffFrame = 0;
    double xe[1] = {20}, ye[1] = {3};
    fitter.CollectTrailPixels(r, 1.0, 1, xe, ye, rx, ry, count);
    EXPECT_GT(count, 0);
    EXPECT_GT(fitter.m_nPixelsOffFrame, 0);
    EXPECT_EQ(*std::min_element(ry.begin(), ry.end()), 0);
}

// A faint line (-100) on a background of -500: the threshold lies below the
// -1 that an off-frame sample counts, so only the frame edge can end the walk
// along the line.
TEST(FitRegions, TrailWalkEndsAtTheEdgeWithAThresholdBelowMinusOne)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 30, 30, -500.0);
    for (int r = 0; r < 30; ++r)
        frame.m_ppDoubleRows[r][15] = -100.0;
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    double r[1] = {2}, x[1] = {15}, y[1] = {15};
    std::vector<double> rx, ry;
    int count = 0;
    fitter.CollectTrailPixels(r, 1.0, 1, x, y, rx, ry, count);
    ASSERT_GT(count, 0);
    EXPECT_EQ(*std::min_element(ry.begin(), ry.end()), 0);
    EXPECT_EQ(*std::max_element(ry.begin(), ry.end()), 28);
    EXPECT_GT(fitter.m_nPixelsOffFrame, 0);
}

TEST(FitRegions, TrailRadiusBelowOneGivesAnEmptyRegion)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 30, 30, 10.0);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    fitter.m_nPixelsOffFrame = 5;
    double r[1] = {0.9}, x[1] = {15}, y[1] = {15};
    std::vector<double> rx{1.0}, ry{1.0};
    int count = -1;
    fitter.CollectTrailPixels(r, 1.0, 1, x, y, rx, ry, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(rx.empty());
    EXPECT_EQ(fitter.m_nPixelsOffFrame, 0);
    int counted = -1;
    EXPECT_EQ(fitter.CountTrailPixels(r, 1.0, 1, x, y, counted), 0);
}

TEST(FitRegions, OutlineMarksColumnsThenRows)
{
    CImageFrame frame;
    profile_test::MakeFrame(frame, 30, 30);
    CProfileFitter fitter;
    fitter.m_pFrame = &frame;
    // An L-shaped region: column 5 rows 2..4, row 4 columns 5..7.
    const std::vector<double> x{5, 5, 5, 6, 7}, y{2, 3, 4, 4, 4};
    fitter.MarkRegionOutline(x.data(), y.data(), 5);
    Pixels marks;
    for (int m = 0; m < frame.m_nOutlinePixels; ++m)
        marks.emplace_back(frame.m_OutlinePixels.x[m], frame.m_OutlinePixels.y[m]);
    const Pixels expected{// columns 5..7: (x, greatest y), (x, least y)
                          {5, 4}, {5, 2}, {6, 4}, {6, 4}, {7, 4}, {7, 4},
                          // rows 2..4: (least x, y), (greatest x, y)
                          {5, 2}, {5, 2}, {5, 3}, {5, 3}, {5, 4}, {7, 4}};
    EXPECT_EQ(marks, expected);
}
