// The pixels of discs about stars, the centroid above the disc's median and
// the count of pixels above a level.
#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

using synthetic::Fill;
using Pair = std::pair<int, int>; // column, row

// Each pixel holds column + 100 × row, so every value is distinct and says
// where it lies.
void Ramp(CImageFrame& f, int rows, int cols)
{
    Fill(f, -64, rows, cols, [](int r, int c) { return c + 100.0 * r; });
}

struct DiscList {
    std::vector<Pair> pairs;
    long long counted = 0;
};

DiscList Discs(const CImageFrame& f, std::vector<double> radii, double ratio, std::vector<double>& xs,
               std::vector<double>& ys, int capacity = 1000)
{
    DiscList out;
    std::vector<double> cx = xs, cy = ys;
    out.counted = CImageFrame::CountDiscPixels(radii.data(), ratio, static_cast<int>(radii.size()), cx.data(),
                                               cy.data());
    std::vector<double> cols(static_cast<std::size_t>(capacity)), rows(cols.size());
    int n = -1;
    f.CollectDiscPixels(radii.data(), ratio, static_cast<int>(radii.size()), xs.data(), ys.data(), cols.data(),
                        rows.data(), capacity, n);
    for (int i = 0; i < n; ++i)
        out.pairs.emplace_back(static_cast<int>(cols[i]), static_cast<int>(rows[i]));
    return out;
}

// Rows first .. last of every listed column, as one range per column.
std::map<int, Pair> RowRanges(const std::vector<Pair>& pairs)
{
    std::map<int, Pair> ranges;
    for (const auto& [c, r] : pairs) {
        auto [it, fresh] = ranges.emplace(c, Pair{r, r});
        if (!fresh) {
            EXPECT_EQ(r, it->second.second + 1) << "column " << c << " skips or repeats a row";
            it->second.second = r;
        }
    }
    return ranges;
}

// Radius 3 about (10, 10): the centre moves to (10.5, 10.5); columns 7 .. 13
// are walked, column 7 (3.5 away) holds no row, and the upper row of each
// column is left out, so column 10 holds rows 7 .. 12. A centre anywhere in
// the pixel gives the same disc; the ratio squeezes the columns.
TEST(DiscPixels, ShapeOfADisc)
{
    const std::map<int, Pair> circle = {{8, {8, 11}},  {9, {7, 12}},  {10, {7, 12}},
                                        {11, {7, 12}}, {12, {7, 12}}, {13, {8, 11}}};
    const std::map<int, Pair> squeezed = {{8, {9, 10}},  {9, {9, 10}},  {10, {9, 10}},
                                          {11, {9, 10}}, {12, {9, 10}}, {13, {9, 10}}};
    struct Case {
        double x, y, ratio;
        const std::map<int, Pair>& expected;
    } cases[] = {{10, 10, 1.0, circle}, {10.9, 10.2, 1.0, circle}, {10.5, 10.5, 1.0, circle},
                 {10, 10, 0.5, squeezed}};
    CImageFrame f;
    Ramp(f, 30, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") ratio " << c.ratio);
        std::vector<double> xs{c.x}, ys{c.y};
        const DiscList d = Discs(f, {3.0}, c.ratio, xs, ys);
        EXPECT_EQ(RowRanges(d.pairs), c.expected);
        EXPECT_EQ(d.counted, static_cast<long long>(d.pairs.size()));
        EXPECT_EQ(xs[0], 10.5);
        EXPECT_EQ(ys[0], 10.5);
    }
}

// Only pixels in columns 0 .. m_nCols - 2 and rows 0 .. m_nRows - 2 are
// listed: near the right and bottom edges the last column and row are never
// in the list, while column and row 0 are. The count still takes every pair.
TEST(DiscPixels, EdgesOfTheFrame)
{
    CImageFrame f;
    Ramp(f, 20, 24);
    struct Case {
        double x, y;
        Pair mustHold;
    } cases[] = {{21, 17, {22, 18}}, {22.5, 18.5, {22, 18}}, {23, 19, {22, 18}}, {1, 1, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        std::vector<double> xs{c.x}, ys{c.y};
        const DiscList d = Discs(f, {3.0}, 1.0, xs, ys);
        ASSERT_FALSE(d.pairs.empty());
        for (const auto& [col, row] : d.pairs) {
            EXPECT_TRUE(col >= 0 && col <= 22 && row >= 0 && row <= 18) << col << ", " << row;
        }
        EXPECT_NE(std::find(d.pairs.begin(), d.pairs.end(), c.mustHold), d.pairs.end());
        EXPECT_GT(d.counted, static_cast<long long>(d.pairs.size()));
    }
}

// Two overlapping discs: the shared pixels are listed once, in the order of
// the first disc then the new pixels of the second; the count takes both
// discs whole. Only the first centre is moved.
TEST(DiscPixels, OverlappingDiscsListSharedPixelsOnce)
{
    CImageFrame f;
    Ramp(f, 30, 30);
    std::vector<double> ax{10}, ay{10}, bx{12.5}, by{10.5};
    const DiscList a = Discs(f, {3.0}, 1.0, ax, ay);
    const DiscList b = Discs(f, {3.0}, 1.0, bx, by);

    std::vector<double> xs{10, 12.5}, ys{10, 10.5};
    const DiscList both = Discs(f, {3.0, 3.0}, 1.0, xs, ys);
    std::vector<Pair> expected = a.pairs;
    for (const Pair& p : b.pairs)
        if (std::find(a.pairs.begin(), a.pairs.end(), p) == a.pairs.end())
            expected.push_back(p);
    EXPECT_LT(expected.size(), a.pairs.size() + b.pairs.size());
    EXPECT_EQ(both.pairs, expected);
    EXPECT_EQ(both.counted, a.counted + b.counted);

    std::vector<double> mx{10.2, 12.7}, my{10.9, 10.2};
    Discs(f, {3.0, 3.0}, 1.0, mx, my);
    EXPECT_EQ(mx, (std::vector<double>{10.5, 12.7}));
    EXPECT_EQ(my, (std::vector<double>{10.5, 10.2}));
}

// The list never outgrows its arrays: it stops at the capacity with the
// first pairs of the full list. Discs that no frame could hold list and
// count nothing; a huge radius lists the frame less its last row and
// column, and a frame without pixels lists nothing.
TEST(DiscPixels, BoundsAndBadInput)
{
    CImageFrame f;
    Ramp(f, 30, 30);
    std::vector<double> xs{10}, ys{10};
    const DiscList full = Discs(f, {3.0}, 1.0, xs, ys);
    const DiscList head = Discs(f, {3.0}, 1.0, xs, ys, 5);
    ASSERT_EQ(head.pairs.size(), 5u);
    EXPECT_TRUE(std::equal(head.pairs.begin(), head.pairs.end(), full.pairs.begin()));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Bad {
        double r, ratio, x, y;
    } bad[] = {{nan, 1, 10, 10}, {inf, 1, 10, 10}, {1e12, 1, 10, 10}, {3, nan, 10, 10},
               {3, 1, nan, 10},  {3, 1, 10, inf},  {3, 1e300, 10, 10}, {-3, 1, 10, 10}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << " ratio " << c.ratio << " at " << c.x << ", " << c.y);
        std::vector<double> bx{c.x}, by{c.y};
        const DiscList d = Discs(f, {c.r}, c.ratio, bx, by);
        EXPECT_TRUE(d.pairs.empty());
        EXPECT_EQ(d.counted, 0);
    }

    std::vector<double> wx{15}, wy{15};
    EXPECT_EQ(Discs(f, {1e6}, 1.0, wx, wy, 29 * 29).pairs.size(), 29u * 29u);

    CImageFrame empty;
    empty.m_nRows = empty.m_nCols = 30; // counts without pixels, as a header-only read leaves them
    std::vector<double> ex{10}, ey{10};
    EXPECT_TRUE(Discs(empty, {3.0}, 1.0, ex, ey).pairs.empty());
}

// A noiseless Gaussian star of sigma 1.5 at (sx, sy) on a sky of 100.
void Star(CImageFrame& f, double sx, double sy)
{
    Fill(f, -64, 60, 80, [&](int r, int c) {
        const double d2 = (c - sx) * (c - sx) + (r - sy) * (r - sy);
        return 100 + 5000 * std::exp(-d2 / (2 * 1.5 * 1.5));
    });
}

// The pixels above the disc's median sit about the star, not about the
// disc's own centre, so a star on a pixel or a pixel corner comes out
// exactly there, elsewhere within a hundredth of a pixel; the start may be
// a pixel or two off the star. Noise leaves it within 0.05 px.
TEST(CentroidAboveMedian, FindsTheStarsCentre)
{
    struct Case {
        double sx, sy;
        int col, row, radius;
        double tolerance;
    } cases[] = {{40, 30, 40, 30, 7, 1e-9},    {40, 30, 41, 29, 7, 1e-9},  {40.3, 29.6, 40, 29, 7, 0.01},
                 {40.7, 30.2, 42, 31, 8, 0.01}, {40.5, 30.5, 40, 30, 6, 1e-9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "star (" << c.sx << ", " << c.sy << ") from " << c.col << ", " << c.row);
        CImageFrame f;
        Star(f, c.sx, c.sy);
        double x = 0, y = 0;
        f.CentroidAboveMedian(c.col, c.row, c.radius, x, y);
        EXPECT_NEAR(x, c.sx, c.tolerance);
        EXPECT_NEAR(y, c.sy, c.tolerance);
    }

    CImageFrame noisy;
    synthetic::StarField(noisy, 60, 80, {{30.4, 20.7, 3000}}, 100, 3, 7);
    double x = 0, y = 0;
    noisy.CentroidAboveMedian(30, 21, 6, x, y);
    EXPECT_NEAR(x, 30.4, 0.05);
    EXPECT_NEAR(y, 20.7, 0.05);
}

// (-1, -1) on the first row or column and beyond the frame, for a flat disc
// (no pixel above the median), for a disc without pixels and for a frame
// without pixels. Column and row 1 are inside.
TEST(CentroidAboveMedian, NoCentroid)
{
    CImageFrame star;
    Star(star, 40, 30);
    CImageFrame flat;
    Fill(flat, 16, 60, 80, [](int, int) { return 500; });
    CImageFrame bare;
    bare.m_nRows = 60;
    bare.m_nCols = 80;
    struct Case {
        const CImageFrame& f;
        int col, row, radius;
    } cases[] = {{star, 0, 30, 5},  {star, 40, 0, 5},     {star, -1, 30, 5}, {star, 80, 30, 5},
                 {star, 40, 60, 5}, {star, 40, 30, 0},    {flat, 40, 30, 5}, {flat, 40, 30, 100000},
                 {bare, 40, 30, 5}, {star, 40, 30, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << ", " << c.row << " radius " << c.radius);
        double x = 0, y = 0;
        c.f.CentroidAboveMedian(c.col, c.row, c.radius, x, y);
        EXPECT_EQ(x, -1.0);
        EXPECT_EQ(y, -1.0);
    }

    CImageFrame corner;
    Star(corner, 1, 1);
    double x = -1, y = -1;
    corner.CentroidAboveMedian(1, 1, 4, x, y);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
}

// Radius 3 about (10, 10) on the ramp: 32 pixels from 709 to 1212, all
// distinct. A fraction of 0 counts all but the faintest, 1 counts none, 0.5
// the rows 10 .. 12 (level 960.5). A disc off the frame counts 0; a disc of
// about 20000 pixels is cut at its first 10000 (columns walked first).
TEST(CountPixelsAboveLevel, CountsAboveTheLevel)
{
    CImageFrame f;
    Ramp(f, 200, 200);
    struct Case {
        double x, y, radius, fraction, expected;
    } cases[] = {{10, 10, 3, 0, 31},    {10, 10, 3, 1, 0},     {10, 10, 3, 0.5, 16},
                 {10.8, 10.1, 3, 0, 31}, {-50, -50, 3, 0, 0},   {100, 100, 80, 0, 9999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") r " << c.radius << " f " << c.fraction);
        EXPECT_EQ(f.CountPixelsAboveLevel(c.x, c.y, c.radius, c.fraction), c.expected);
    }
}

} // namespace
