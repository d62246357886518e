// Bright points of a frame and the shift between two frames: which maxima
// become points, their order, value and refinement, the grid limits, Abort,
// and the shift recovered between two synthetic star fields.
#include "SyntheticFrames.h"

#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using synthetic::Fill;

int PointCount(const CImageFrame& f)
{
    int n = 0;
    while (n < BrightPoints::kCount && !(f.m_BrightPoints.x[static_cast<std::size_t>(n)] == -1.0 &&
                                         f.m_BrightPoints.y[static_cast<std::size_t>(n)] == -1.0))
        ++n;
    return n;
}

// A single peak of 50 over a flat sky of 10 at (row, col) of a 100 × 100
// frame (cells of 5 × 5): only maxima strictly inside rows and columns 2 ..
// size - 4 become points.
TEST(FindBrightPoints, PeaksNearTheEdgeAreNotPoints)
{
    struct Case {
        int row, col;
        bool point;
    };
    const Case cases[] = {{2, 2, true},    {1, 50, false}, {50, 1, false}, {0, 50, false}, {96, 50, true},
                          {97, 50, false}, {50, 97, false}, {50, 96, true}, {99, 99, false}};
    for (const Case& c : cases) {
        CImageFrame f;
        Fill(f, 16, 100, 100, [&](int r, int col) { return (r == c.row && col == c.col) ? 50 : 10; });
        ASSERT_EQ(f.FindBrightPoints(), 0);
        EXPECT_EQ(PointCount(f), c.point ? 1 : 0) << c.row << "," << c.col;
        if (c.point) {
            EXPECT_EQ(f.m_BrightPoints.value[0], 10.0) << "the smallest neighbour, not the peak";
        }
    }
}

TEST(FindBrightPoints, SortedByFloorValueAndRefinedToTheCentroid)
{
    // Three peaks in different cells, with neighbours that set their floor:
    // A floor 30, B floor 70, C floor 50. B's right neighbour is raised so
    // that its centroid leans right.
    CImageFrame f;
    Fill(f, -64, 100, 100, [](int r, int c) {
        auto near = [&](int pr, int pc) { return std::abs(r - pr) <= 1 && std::abs(c - pc) <= 1; };
        if (r == 20 && c == 20) return 200.0;
        if (near(20, 20)) return 30.0;
        if (r == 50 && c == 50) return 300.0;
        if (r == 50 && c == 51) return 170.0;
        if (near(50, 50)) return 70.0;
        if (r == 80 && c == 30) return 250.0;
        if (near(80, 30)) return 50.0;
        return 0.0;
    });
    f.m_dBZero = 0;
    ASSERT_EQ(f.FindBrightPoints(), 0);
    ASSERT_EQ(PointCount(f), 3);
    const BrightPoints& bp = f.m_BrightPoints;
    EXPECT_EQ(bp.value[0], 70.0);
    EXPECT_EQ(bp.value[1], 50.0);
    EXPECT_EQ(bp.value[2], 30.0);
    // B: block sum 300 + 170 + 7 × 70 = 960; columns 49 and 51 weigh 210
    // and 310, so x = 50 + (310 - 210) / 960.
    EXPECT_NEAR(bp.x[0], 50 + 100.0 / 960, 1e-12);
    EXPECT_NEAR(bp.y[0], 50.0, 1e-12);
    EXPECT_NEAR(bp.x[1], 30.0, 1e-12);
    EXPECT_NEAR(bp.y[1], 80.0, 1e-12);
    EXPECT_EQ(bp.x[3], -1.0);
    EXPECT_EQ(bp.y[3], -1.0);
}

TEST(FindBrightPoints, TwinMaximaInACellGiveNoPoint)
{
    CImageFrame f;
    Fill(f, 16, 100, 100, [](int r, int c) { return (r == 50 && (c == 50 || c == 51)) ? 90 : 10; });
    ASSERT_EQ(f.FindBrightPoints(), 0);
    EXPECT_EQ(PointCount(f), 0);
}

// A block whose values sum to 0 (a peak of 8 among eight values of -1) has
// no centroid: the point keeps its pixel position instead of 0 / 0.
TEST(FindBrightPoints, ZeroSumBlockKeepsThePixelPosition)
{
    CImageFrame f;
    Fill(f, -64, 100, 100, [](int r, int c) {
        if (r == 40 && c == 60) return 8.0;
        if (std::abs(r - 40) <= 1 && std::abs(c - 60) <= 1) return -1.0;
        return 0.0;
    });
    ASSERT_EQ(f.FindBrightPoints(), 0);
    ASSERT_EQ(PointCount(f), 1);
    EXPECT_EQ(f.m_BrightPoints.x[0], 60.0);
    EXPECT_EQ(f.m_BrightPoints.y[0], 40.0);
}

TEST(FindBrightPoints, LongSidesUseCellsOf250AndStopAt5000)
{
    // 40 rows (cells of 2) by 6000 columns (cells of 250): columns beyond
    // 5000 are not searched.
    for (const int col : {4900, 5100}) {
        CImageFrame f;
        Fill(f, 16, 40, 6000, [&](int r, int c) { return (r == 20 && c == col) ? 500 : 0; });
        ASSERT_EQ(f.FindBrightPoints(), 0);
        EXPECT_EQ(PointCount(f), col < 5000 ? 1 : 0) << col;
    }
}

TEST(FindBrightPoints, AbortLeavesThePointsFoundSoFar)
{
    CImageFrame f;
    Fill(f, 16, 100, 100, [](int r, int c) { return (r == 2 && c == 2) || (r == 90 && c == 90) ? 50 : 10; });
    platform::ScriptedProgressFace face;
    face.AbortAtStep(200);
    EXPECT_EQ(f.FindBrightPoints(), 21);
    EXPECT_EQ(PointCount(f), 1) << "the first cells only";
    EXPECT_EQ(face.Steps(), 200);
    EXPECT_EQ(f.m_BrightPoints.x[0], 2.0) << "not refined";
}

// Integer frames take a shortcut through each row's largest stored value;
// the points must be those of the same physical values held as doubles,
// also for a negative BSCALE and for a BZERO so large that neighbouring
// stored values round to one physical value.
TEST(FindBrightPoints, IntegerFramesGiveThePointsOfTheirPhysicalValues)
{
    struct Case {
        int bitpix;
        double bzero, bscale;
    };
    const Case cases[] = {{16, 0, 1},   {16, 32768, 1}, {17, 0, 1}, {32, 100, -2},
                          {32, 1e17, 1}, {64, -5, 0.5}, {8, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitpix << " bzero " << c.bzero << " bscale " << c.bscale);
        synthetic::Noise rng(static_cast<std::uint64_t>(c.bitpix + 1000));
        CImageFrame stored;
        Fill(stored, c.bitpix, 120, 140, [&](int, int) { return static_cast<double>(rng.Bits() % 60); }, c.bzero,
             c.bscale);
        CImageFrame physical;
        Fill(physical, -64, 120, 140, [&](int r, int col) { return stored.GetPixel(r, col); });
        ASSERT_EQ(stored.FindBrightPoints(), 0);
        ASSERT_EQ(physical.FindBrightPoints(), 0);
        ASSERT_GT(PointCount(physical) + (c.bscale == 0 ? 1 : 0), 0);
        for (std::size_t i = 0; i < 400; ++i) {
            ASSERT_EQ(stored.m_BrightPoints.x[i], physical.m_BrightPoints.x[i]) << i;
            ASSERT_EQ(stored.m_BrightPoints.y[i], physical.m_BrightPoints.y[i]) << i;
            if (stored.m_BrightPoints.x[i] != -1.0) {
                ASSERT_EQ(stored.m_BrightPoints.value[i], physical.m_BrightPoints.value[i]) << i;
            }
        }
    }
}

std::vector<synthetic::Star> RandomStars(int count, int rows, int cols, std::uint64_t seed)
{
    synthetic::Noise rng(seed);
    std::vector<synthetic::Star> stars;
    for (int i = 0; i < count; ++i) {
        const double x = 20 + static_cast<double>(rng.Bits() % static_cast<std::uint64_t>(cols - 40));
        const double y = 20 + static_cast<double>(rng.Bits() % static_cast<std::uint64_t>(rows - 40));
        const double peak = 200 + static_cast<double>(rng.Bits() % 5000);
        stars.push_back({x + 0.3, y - 0.2, peak});
    }
    return stars;
}

TEST(FindShift, RecoversAKnownIntegerShiftBetweenTwoStarFields)
{
    const int rows = 300, cols = 400;
    const std::vector<synthetic::Star> stars = RandomStars(60, rows, cols, 5);
    struct Case {
        int dx, dy;
    };
    for (const Case c : {Case{7, -3}, Case{-12, 9}, Case{0, 0}}) {
        std::vector<synthetic::Star> moved;
        for (const synthetic::Star& s : stars)
            moved.push_back({s.x + c.dx, s.y + c.dy, s.peak});
        CImageFrame a, b;
        synthetic::StarField(a, rows, cols, stars, 1000, 5, 21);
        synthetic::StarField(b, rows, cols, moved, 1000, 5, 22);
        a.m_strPath = "a.fit";
        b.m_strPath = "b.fit";
        ASSERT_EQ(a.FindBrightPoints(), 0);
        ASSERT_EQ(b.FindBrightPoints(), 0);
        double dx = 99, dy = 99;
        EXPECT_EQ(a.FindShift(&b, &dx, &dy), 1) << c.dx << "," << c.dy;
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
        EXPECT_EQ(b.m_shiftCache.ownPath, "b.fit");
        EXPECT_EQ(b.m_shiftCache.askingPath, "a.fit");
        EXPECT_EQ(a.m_shiftCache.found, 1);

        // The same pair again: answered from the cache, even when the points
        // have changed since.
        b.m_BrightPoints.x.assign(BrightPoints::kCount, -1.0);
        b.m_BrightPoints.y.assign(BrightPoints::kCount, -1.0);
        dx = dy = 99;
        EXPECT_EQ(a.FindShift(&b, &dx, &dy), 1);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
}

TEST(FindShift, RefusalsSamePathAndUnrelatedFields)
{
    CImageFrame a, b;
    synthetic::StarField(a, 200, 200, RandomStars(40, 200, 200, 1), 1000, 5, 1);
    a.m_strPath = "same.fit";
    b.m_strPath = "other.fit";
    double dx = 42, dy = 43;
    EXPECT_EQ(a.FindShift(nullptr, &dx, &dy), 0);
    EXPECT_EQ(a.FindShift(&b, &dx, &dy), 0) << "no bright points yet";
    EXPECT_EQ(dx, 42);
    EXPECT_EQ(dy, 43);

    ASSERT_EQ(a.FindBrightPoints(), 0);
    synthetic::StarField(b, 200, 200, RandomStars(40, 200, 200, 1), 1000, 5, 2);
    ASSERT_EQ(b.FindBrightPoints(), 0);
    b.m_strPath = "same.fit";
    EXPECT_EQ(a.FindShift(&b, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // Two unrelated fields of twenty stars: a poor match is still a shift,
    // but not a found one.
    CImageFrame c, d;
    synthetic::StarField(c, 300, 300, RandomStars(60, 300, 300, 101), 1000, 5, 3);
    synthetic::StarField(d, 300, 300, RandomStars(60, 300, 300, 202), 1000, 5, 4);
    c.m_strPath = "c.fit";
    d.m_strPath = "d.fit";
    ASSERT_EQ(c.FindBrightPoints(), 0);
    ASSERT_EQ(d.FindBrightPoints(), 0);
    EXPECT_EQ(c.FindShift(&d, &dx, &dy), 0);
    EXPECT_EQ(d.m_shiftCache.askingPath, "c.fit") << "the poor shift is kept";
}

// Frames with fewer than 20 bright points: their (-1, -1) rows must not pair
// up and report a "found" shift of 0, 0 between unrelated frames.
TEST(FindShift, PlaceholderRowsAreNotAMatch)
{
    auto threeStars = [](CImageFrame& f, int offset) {
        Fill(f, 16, 200, 200, [&](int r, int c) {
            for (int k = 0; k < 3; ++k)
                if (r == 30 + 50 * k + offset && c == 40 + 45 * k + 2 * offset)
                    return 900;
            return 100;
        });
    };
    CImageFrame a, b;
    threeStars(a, 0);
    threeStars(b, 17);
    a.m_strPath = "a.fit";
    b.m_strPath = "b.fit";
    ASSERT_EQ(a.FindBrightPoints(), 0);
    ASSERT_EQ(b.FindBrightPoints(), 0);
    ASSERT_EQ(PointCount(a), 3);
    double dx = 5, dy = 5;
    EXPECT_EQ(a.FindShift(&b, &dx, &dy), 0);

    // Frames with no point at all: no shift, outputs untouched.
    CImageFrame e, g;
    Fill(e, 16, 100, 100, [](int, int) { return 3; });
    Fill(g, 16, 100, 100, [](int, int) { return 3; });
    e.m_strPath = "e.fit";
    g.m_strPath = "g.fit";
    ASSERT_EQ(e.FindBrightPoints(), 0);
    ASSERT_EQ(g.FindBrightPoints(), 0);
    dx = dy = 5;
    EXPECT_EQ(e.FindShift(&g, &dx, &dy), 0);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, 5);
}

} // namespace
