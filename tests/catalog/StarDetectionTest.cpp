// Star detection of the field identifier on small synthetic frames. The sky
// of most frames rises strictly to the right and downwards, so that no cell
// holds a local maximum of its own: every detection is a star painted in.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

using catalog::CFieldIdentifier;

namespace {

double RisingSky(int r, int c) { return 100 + 0.01 * r + 0.013 * c; }

// A type -64 frame of rows x cols from value(row, col).
void Build(CImageFrame& f, int rows, int cols, const std::function<double(int, int)>& value)
{
    ASSERT_TRUE(f.AllocatePixels(-64, rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            f.m_ppDoubleRows[r][c] = value(r, c);
}

// A round star of peak above the sky, sigma 1.2 px, centred at (x, y).
double Gaussian(int r, int c, double x, double y, double peak)
{
    const double d2 = (c - x) * (c - x) + (r - y) * (r - y);
    return d2 < 100 ? peak * std::exp(-d2 / (2 * 1.2 * 1.2)) : 0.0;
}

// A flat top of value over rows top .. bottom and columns left .. right,
// inside a one-pixel skirt of half that value; elsewhere the sky given.
double FlatTop(int r, int c, int top, int bottom, int left, int right, double value, double sky)
{
    if (r >= top && r <= bottom && c >= left && c <= right)
        return value;
    if (r >= top - 1 && r <= bottom + 1 && c >= left - 1 && c <= right + 1)
        return value / 2;
    return sky;
}

struct Detected {
    int col, row;
    double brightness;
};

// The detected stars up to the first column of -1, and a check that every
// entry after them is -1 too.
std::vector<Detected> Stars(const CFieldIdentifier& id)
{
    std::vector<Detected> out;
    EXPECT_EQ(id.m_pDetCol.size(), static_cast<std::size_t>(CFieldIdentifier::kDetectionCapacity));
    std::size_t k = 0;
    for (; k < id.m_pDetCol.size() && id.m_pDetCol[k] != -1; ++k)
        out.push_back({id.m_pDetCol[k], id.m_pDetRow[k], id.m_pDetBrightness[k]});
    for (; k < id.m_pDetCol.size(); ++k) {
        if (id.m_pDetCol[k] != -1 || id.m_pDetRow[k] != -1) {
            ADD_FAILURE() << "entry " << k << " past the last star is " << id.m_pDetCol[k] << ", "
                          << id.m_pDetRow[k];
            break;
        }
    }
    return out;
}

struct DetectionCase {
    CImageFrame frame;
    CProperties settings;
    DetectionCase()
    {
        settings.m_dScaleX = 20;
        settings.m_dScaleY = 20;
        settings.m_bUseOverexposed = 1;
        settings.m_bVeryManyStars = 0;
    }
    std::vector<Detected> Detect()
    {
        CFieldIdentifier id(&frame, &settings);
        EXPECT_EQ(id.DetectStars(nullptr, 1, 1), 0);
        return Stars(id);
    }
};

TEST(StarDetectionTest, FlatTopIsFoundOnceOnlyWithOverexposedStars)
{
    // A 5 x 3 flat top (columns 42 .. 46, rows 43 .. 45) inside one 10 x 10
    // cell of a 200 x 200 frame.
    for (int overexposed : {1, 0}) {
        SCOPED_TRACE(overexposed);
        DetectionCase s;
        s.settings.m_bUseOverexposed = overexposed;
        Build(s.frame, 200, 200, [](int r, int c) { return FlatTop(r, c, 43, 45, 42, 46, 1000, RisingSky(r, c)); });
        const std::vector<Detected> stars = s.Detect();
        if (!overexposed) {
            // No pixel of the top is strictly above all its neighbours.
            EXPECT_TRUE(stars.empty()) << stars.size() << " stars, the first at " << stars[0].col;
            continue;
        }
        ASSERT_EQ(stars.size(), 1u);
        // The walks meet in the middle of the top, (44, 44), with radius 6;
        // the centroid there gives position and brightness.
        double cx = 0, cy = 0, sum = 0;
        ASSERT_EQ(s.frame.CentroidInCircle(44, 44, 6, 0, cx, cy, sum), 1);
        EXPECT_EQ(stars[0].col, static_cast<int>(std::floor(cx + 0.5)));
        EXPECT_EQ(stars[0].row, static_cast<int>(std::floor(cy + 0.5)));
        EXPECT_NEAR(stars[0].col, 44, 1);
        EXPECT_EQ(stars[0].row, 44);
        EXPECT_EQ(stars[0].brightness, sum);
    }
}

// The re-centred plateau lands on the nearest whole pixel. A top of columns
// 42 .. 47 whose column 47 is brighter (the saturated core of the star) has
// its centroid near column 44.7: taken to 45, where cutting gave 44. A top
// of columns 42 .. 46 with a brighter column 42 has it near 43.8: 44, where
// cutting gave 43.
TEST(StarDetectionTest, PlateauCentreRoundsToTheNearestPixel)
{
    struct Row {
        const char* what;
        int right, brightColumn, col;
    } rows[] = {
        {"a brighter right edge", 47, 47, 45},
        {"a brighter left edge", 46, 42, 44},
    };
    for (const Row& r : rows) {
        DetectionCase s;
        s.settings.m_bUseOverexposed = 1;
        Build(s.frame, 200, 200, [&](int row, int c) {
            const double top = FlatTop(row, c, 43, 45, 42, r.right, 1000, 0);
            return top > 0 && c == r.brightColumn ? 1400 : top;
        });
        const std::vector<Detected> stars = s.Detect();
        ASSERT_FALSE(stars.empty()) << r.what;
        EXPECT_EQ(stars[0].col, r.col) << r.what;
        EXPECT_EQ(stars[0].row, 44) << r.what;
    }
}

TEST(StarDetectionTest, FlatTopBrightnessBelowTenArcsecondsPerPixel)
{
    // Below 10 "/px the centred star keeps the centroid sum while its
    // neighbourhood is flat; a top only one pixel high is not flat about
    // its centre, and its smallest neighbour (the skirt) is the brightness.
    struct Case {
        int top, bottom;
        bool flat;
    };
    for (const Case& c : {Case{43, 45, true}, Case{44, 44, false}}) {
        SCOPED_TRACE(c.top);
        DetectionCase s;
        s.settings.m_dScaleX = 5;
        s.settings.m_dScaleY = 5;
        Build(s.frame, 200, 200,
              [&](int r, int col) { return FlatTop(r, col, c.top, c.bottom, 42, 46, 1000, RisingSky(r, col)); });
        const std::vector<Detected> stars = s.Detect();
        ASSERT_EQ(stars.size(), 1u);
        EXPECT_EQ(stars[0].row, 44);
        const int x = stars[0].col, y = stars[0].row;
        double smallest = 1e300;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (dr || dc)
                    smallest = std::min(smallest, s.frame.GetPixel(y + dr, x + dc));
        if (c.flat) {
            EXPECT_EQ(smallest, 1000);
            EXPECT_GT(stars[0].brightness, 10 * 1000); // the centroid sum over the top
        } else {
            EXPECT_EQ(stars[0].brightness, smallest);
            EXPECT_LT(stars[0].brightness, 1000);
        }
    }
}

TEST(StarDetectionTest, TwoCellsSharingOneSaturatedStarKeepTheLaterAsADuplicate)
{
    // A flat top over columns 47 .. 52 crosses the cell boundary at column
    // 50: both cells find it, both centre on the same pixel, and the later
    // one sorts last with -1e39 below an ordinary star.
    DetectionCase s;
    Build(s.frame, 200, 200, [](int r, int c) {
        return FlatTop(r, c, 43, 45, 47, 52, 1000, RisingSky(r, c) + Gaussian(r, c, 125, 125, 300));
    });
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[0].row, 44);
    EXPECT_NEAR(stars[0].col, 49.5, 1);
    EXPECT_GT(stars[0].brightness, 300);
    EXPECT_EQ(stars[1].col, 125);
    EXPECT_EQ(stars[1].row, 125);
    EXPECT_EQ(stars[1].brightness, s.frame.GetPixel(125, 125));
    EXPECT_EQ(stars[2].col, stars[0].col);
    EXPECT_EQ(stars[2].row, stars[0].row);
    EXPECT_EQ(stars[2].brightness, CFieldIdentifier::kDuplicateBrightness);
}

TEST(StarDetectionTest, BrightnessIsTheSmallestNeighbourOnlyWhenBothScalesAreBelowTen)
{
    // A star (peak 500) and a hot pixel (5000 over dark neighbours): by the
    // peak the hot pixel comes first; by the smallest neighbour it sorts low.
    struct Case {
        double scaleX, scaleY;
        bool hotFirst;
    };
    const Case cases[] = {{5, 5, false}, {0, 0, false}, {9.99, 9.99, false}, {10, 10, true},
                          {5, 12, true}, {12, 5, true}, {30, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaleX << " x " << c.scaleY);
        DetectionCase s;
        s.settings.m_dScaleX = c.scaleX;
        s.settings.m_dScaleY = c.scaleY;
        Build(s.frame, 200, 200, [](int r, int col) {
            return RisingSky(r, col) + Gaussian(r, col, 65, 85, 500) + (r == 145 && col == 33 ? 5000 : 0);
        });
        const std::vector<Detected> stars = s.Detect();
        ASSERT_EQ(stars.size(), 2u);
        const Detected& hot = c.hotFirst ? stars[0] : stars[1];
        const Detected& star = c.hotFirst ? stars[1] : stars[0];
        EXPECT_EQ(hot.col, 33);
        EXPECT_EQ(hot.row, 145);
        EXPECT_EQ(star.col, 65);
        EXPECT_EQ(star.row, 85);
        if (c.hotFirst) {
            EXPECT_EQ(hot.brightness, s.frame.GetPixel(145, 33));
            EXPECT_EQ(star.brightness, s.frame.GetPixel(85, 65));
        } else {
            EXPECT_EQ(hot.brightness, RisingSky(144, 32)); // its darkest neighbour
            EXPECT_EQ(star.brightness, s.frame.GetPixel(84, 64));  // a diagonal of the star
        }
    }
}

TEST(StarDetectionTest, TheBorderTestAndTheCellBounds)
{
    // A strict maximum is a star only when 1 < row < rows - 3 and
    // 1 < column < columns - 3; cells run from trunc(k · size / 20) up to,
    // not including, the next band (23 / 20 = 1.15: cells of 1 or 2 pixels).
    struct Case {
        int rows, cols, row, col;
        bool found;
    };
    const Case cases[] = {
        {100, 100, 2, 50, true},  {100, 100, 1, 50, false}, {100, 100, 96, 50, true},
        {100, 100, 97, 50, false}, {100, 100, 50, 2, true},  {100, 100, 50, 1, false},
        {100, 100, 50, 96, true},  {100, 100, 50, 97, false}, {23, 23, 11, 19, true},
        {23, 23, 19, 11, true},   {23, 23, 20, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " at row " << c.row << " column " << c.col);
        DetectionCase s;
        Build(s.frame, c.rows, c.cols, [&](int r, int col) { return RisingSky(r, col) + (r == c.row && col == c.col ? 50 : 0); });
        const std::vector<Detected> stars = s.Detect();
        if (!c.found) {
            EXPECT_TRUE(stars.empty());
            continue;
        }
        ASSERT_EQ(stars.size(), 1u);
        EXPECT_EQ(stars[0].col, c.col);
        EXPECT_EQ(stars[0].row, c.row);
    }
}

TEST(StarDetectionTest, CellBoundsAreExactIntegerFractionsOfTheFrame)
{
    // 164 columns: the 15th column band starts at 15 · 164 / 20 = 123
    // exactly (15 × 8.2 in floating point would give 122.99999999999999).
    // Two peaks at columns 122 and 124 lie in different cells, so both are
    // found.
    DetectionCase s;
    Build(s.frame, 40, 164, [](int r, int c) {
        return RisingSky(r, c) + (r == 20 && c == 122 ? 50 : 0) + (r == 20 && c == 124 ? 60 : 0);
    });
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_EQ(stars[0].col, 124);
    EXPECT_EQ(stars[1].col, 122);
}

TEST(StarDetectionTest, FramesSmallerThanTheGridSkipTheirEmptyCells)
{
    // Fewer than 20 rows or columns leave cells without pixels; they are
    // passed over instead of testing a brightest pixel that was never found.
    struct Case {
        int rows, cols, row, col;
        std::size_t stars;
    };
    const Case cases[] = {
        {10, 30, 5, 15, 1}, {30, 10, 15, 5, 1}, {7, 7, 3, 3, 1}, {5, 5, 2, 2, 0},
        {3, 3, 1, 1, 0},    {1, 1, 0, 0, 0},    {19, 1, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        for (int overexposed : {0, 1}) {
            DetectionCase s;
            s.settings.m_bUseOverexposed = overexposed;
            Build(s.frame, c.rows, c.cols, [&](int r, int col) { return RisingSky(r, col) + (r == c.row && col == c.col ? 50 : 0); });
            const std::vector<Detected> stars = s.Detect();
            ASSERT_EQ(stars.size(), c.stars);
            if (c.stars) {
                EXPECT_EQ(stars[0].col, c.col);
                EXPECT_EQ(stars[0].row, c.row);
            }
        }
    }
    // A frame without pixels finds nothing either.
    DetectionCase empty;
    EXPECT_TRUE(empty.Detect().empty());
}

TEST(StarDetectionTest, PlateauWithoutACentroidKeepsTheWalksMiddleAndTheCellBrightness)
{
    // A flat top against the upper edge (rows 2 .. 4, columns 10 .. 14) of a
    // 40 x 40 frame: the walks meet at (12, 3), but a circle of radius 6
    // there reaches the edge and gives no centroid. Six cells find the top;
    // all end at the middle, the first with the peak as its brightness.
    DetectionCase s;
    Build(s.frame, 40, 40, [](int r, int c) { return FlatTop(r, c, 2, 4, 10, 14, 1000, RisingSky(r, c)); });
    double cx = 0, cy = 0, sum = 0;
    ASSERT_EQ(s.frame.CentroidInCircle(12, 3, 6, 0, cx, cy, sum), 0);
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 6u);
    EXPECT_EQ(stars[0].col, 12);
    EXPECT_EQ(stars[0].row, 3);
    EXPECT_EQ(stars[0].brightness, s.frame.GetPixel(2, 10));
    for (std::size_t k = 1; k < stars.size(); ++k) {
        EXPECT_EQ(stars[k].col, 12) << k;
        EXPECT_EQ(stars[k].row, 3) << k;
        EXPECT_EQ(stars[k].brightness, CFieldIdentifier::kDuplicateBrightness) << k;
    }
}

TEST(StarDetectionTest, GrowPlateauWalksAtMostOneHundredSteps)
{
    // A flat band 300 pixels long: each walk stops after 100 steps, so the
    // second round starts 100 columns on and the radius is 200.
    CImageFrame frame;
    Build(frame, 40, 400, [](int r, int c) { return FlatTop(r, c, 19, 21, 50, 349, 1000, RisingSky(r, c)); });
    CProperties settings;
    CFieldIdentifier id(&frame, &settings);
    int row = 20, col = 60;
    double brightness = 7;
    id.GrowPlateau(row, col, brightness);
    // Round one: columns 49 .. 160 (the left end is the skirt), middle 104;
    // round two: 49 .. 204, middle 126; radius 155 reaches the frame edge,
    // so no centroid: the middle and the old brightness stay.
    EXPECT_EQ(col, 126);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(brightness, 7);
}

TEST(StarDetectionTest, AbortReturns21WithTheStarsFoundSoFarUnsorted)
{
    // Stars of rising brightness in the cells 1, 2 and 3 of the first band
    // and a bright one far later. Step k comes before cell k - 1, so Abort
    // at step 5 stops before cell 4.
    auto paint = [](int r, int c) {
        return RisingSky(r, c) + Gaussian(r, c, 15, 5, 200) + Gaussian(r, c, 25, 5, 300) +
               Gaussian(r, c, 35, 5, 400) + Gaussian(r, c, 155, 155, 1000);
    };
    {
        DetectionCase s;
        Build(s.frame, 200, 200, paint);
        platform::ScriptedProgressFace face;
        face.AbortAtStep(5);
        platform::CProgressTracker tracker;
        CFieldIdentifier id(&s.frame, &s.settings);
        EXPECT_EQ(id.DetectStars(&tracker, 0.5, 2.0), platform::kStoppedByUser);
        EXPECT_EQ(face.Steps(), 5);
        const std::vector<Detected> stars = Stars(id);
        ASSERT_EQ(stars.size(), 3u);
        EXPECT_EQ(stars[0].col, 15);
        EXPECT_EQ(stars[1].col, 25);
        EXPECT_EQ(stars[2].col, 35);
    }
    {
        // Without Abort: one step per cell, then the sorted list.
        DetectionCase s;
        Build(s.frame, 200, 200, paint);
        platform::ScriptedProgressFace face;
        platform::CProgressTracker tracker;
        CFieldIdentifier id(&s.frame, &s.settings);
        EXPECT_EQ(id.DetectStars(&tracker, 0.5, 2.0), 0);
        EXPECT_EQ(face.Steps(), 400);
        const std::vector<Detected> stars = Stars(id);
        ASSERT_EQ(stars.size(), 4u);
        EXPECT_EQ(stars[0].col, 155);
        EXPECT_EQ(stars[1].col, 35);
        EXPECT_EQ(stars[2].col, 25);
        EXPECT_EQ(stars[3].col, 15);
    }
}

TEST(StarDetectionTest, DetectionReplacesTheResultsOfAnEarlierCall)
{
    DetectionCase s;
    Build(s.frame, 200, 200, [](int r, int c) {
        return RisingSky(r, c) + Gaussian(r, c, 65, 85, 500) + Gaussian(r, c, 125, 45, 800);
    });
    CFieldIdentifier id(&s.frame, &s.settings);
    ASSERT_EQ(id.DetectStars(nullptr, 1, 1), 0);
    ASSERT_EQ(Stars(id).size(), 2u);
    for (int r = 80; r <= 90; ++r)
        for (int c = 60; c <= 70; ++c)
            s.frame.m_ppDoubleRows[r][c] = RisingSky(r, c);
    ASSERT_EQ(id.DetectStars(nullptr, 1, 1), 0);
    const std::vector<Detected> stars = Stars(id);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].col, 125);
    EXPECT_EQ(stars[0].row, 45);
}

TEST(StarDetectionTest, DetectionDependsOnlyOnThePhysicalValues)
{
    // Every pixel type and scaling against a type -64 copy holding the
    // physical values GetPixel gives: the same stars, positions and
    // brightness. Stored values of a narrow range make equal maxima,
    // plateaus and ties common; BSCALE 0, a negative BSCALE and a BZERO so
    // large that neighbouring stored values give one physical value test
    // the first-of-equal-maxima rule.
    struct Case {
        int bitpix;
        double bzero, bscale;
        int lo, hi;
    };
    const Case cases[] = {
        {16, 0, 1, -20, 20},      {16, 32768, 1, -32768, -32740}, {16, 10, -2.5, 0, 30},
        {16, 1e17, 1, 0, 40},     {16, 5, 0, 0, 30},              {8, 0, 1, 0, 25},
        {17, 0, 1, 60000, 60030}, {17, 1000, 3, 0, 30},           {32, -1e9, 0.5, 0, 40},
        {32, 0, -1, -30, 0},      {64, 7, 2, 0, 30},              {-32, 0.5, 1, 0, 30},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BITPIX " << c.bitpix << " BZERO " << c.bzero << " BSCALE " << c.bscale);
        // Cells 5 or 6 and 35 columns wide.
        for (const auto& [overexposed, cols] : {std::pair{0, 110}, std::pair{1, 110}, std::pair{0, 700}, std::pair{1, 700}}) {
            DetectionCase typed, reference;
            typed.settings.m_bUseOverexposed = reference.settings.m_bUseOverexposed = overexposed;
            ASSERT_TRUE(typed.frame.AllocatePixels(c.bitpix, 90, cols));
            typed.frame.m_dBZero = c.bzero;
            typed.frame.m_dBScale = c.bscale;
            for (int r = 0; r < 90; ++r)
                for (int col = 0; col < cols; ++col) {
                    const int v = c.lo + static_cast<int>(random() % static_cast<unsigned>(c.hi - c.lo + 1));
                    switch (c.bitpix) {
                    case 8:
                    case 16: typed.frame.m_ppShortRows[r][col] = static_cast<std::int16_t>(v); break;
                    case 17: typed.frame.m_ppUShortRows[r][col] = static_cast<std::uint16_t>(v); break;
                    case 32: typed.frame.m_ppIntRows[r][col] = v; break;
                    case 64: typed.frame.m_ppInt64Rows[r][col] = v; break;
                    case -32: typed.frame.m_ppFloatRows[r][col] = static_cast<float>(v); break;
                    }
                }
            Build(reference.frame, 90, cols, [&](int r, int col) { return typed.frame.GetPixel(r, col); });
            CFieldIdentifier a(&typed.frame, &typed.settings), b(&reference.frame, &reference.settings);
            ASSERT_EQ(a.DetectStars(nullptr, 1, 1), 0);
            ASSERT_EQ(b.DetectStars(nullptr, 1, 1), 0);
            // A constant frame (BSCALE 0) holds no strict maximum.
            if (c.bscale != 0 || overexposed) {
                ASSERT_FALSE(Stars(b).empty());
            }
            EXPECT_EQ(a.m_pDetCol, b.m_pDetCol);
            EXPECT_EQ(a.m_pDetRow, b.m_pDetRow);
            EXPECT_EQ(a.m_pDetBrightness, b.m_pDetBrightness);
        }
    }
}

TEST(StarDetectionTest, PlateauWithABlankPixelInItsCircleKeepsTheWalksMiddle)
{
    // A type -32 frame with a blank (NaN) pixel near a flat top: the circle
    // about the top's middle sums to NaN, which is no centroid.
    DetectionCase s;
    ASSERT_TRUE(s.frame.AllocatePixels(-32, 200, 200));
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 200; ++c)
            s.frame.m_ppFloatRows[r][c] = static_cast<float>(FlatTop(r, c, 43, 45, 42, 46, 1000, RisingSky(r, c)));
    s.frame.m_ppFloatRows[48][44] = std::nanf("");
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].col, 44);
    EXPECT_EQ(stars[0].row, 44);
    EXPECT_EQ(stars[0].brightness, 1000);
}

// The exchange sort as the detection's sort is meant to order: passes
// i = 2 .. K, j from K down to i, entries j - 2 and j - 1 exchanged when the
// first is strictly smaller.
void ExchangeSort(std::vector<int>& col, std::vector<int>& row, std::vector<double>& b)
{
    const int k = static_cast<int>(b.size());
    for (int i = 2; i <= k; ++i)
        for (int j = k; j >= i; --j)
            if (b[static_cast<std::size_t>(j - 2)] < b[static_cast<std::size_t>(j - 1)]) {
                std::swap(b[static_cast<std::size_t>(j - 2)], b[static_cast<std::size_t>(j - 1)]);
                std::swap(col[static_cast<std::size_t>(j - 2)], col[static_cast<std::size_t>(j - 1)]);
                std::swap(row[static_cast<std::size_t>(j - 2)], row[static_cast<std::size_t>(j - 1)]);
            }
}

TEST(StarDetectionTest, SortIsTheStableExchangeSortLargestFirst)
{
    CImageFrame frame;
    CProperties settings;
    CFieldIdentifier id(&frame, &settings);
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 3, 17, 400}) {
        SCOPED_TRACE(count);
        std::vector<int> col(static_cast<std::size_t>(count)), row(static_cast<std::size_t>(count));
        std::vector<double> b(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            col[static_cast<std::size_t>(k)] = k;
            row[static_cast<std::size_t>(k)] = 1000 + k;
            // Few distinct values, so that ties are common; some duplicates.
            const int draw = static_cast<int>(random() % 9);
            b[static_cast<std::size_t>(k)] = draw == 8 ? CFieldIdentifier::kDuplicateBrightness : draw * 0.5 - 1;
        }
        id.m_pDetCol.assign(CFieldIdentifier::kDetectionCapacity, -1);
        id.m_pDetRow.assign(CFieldIdentifier::kDetectionCapacity, -1);
        id.m_pDetBrightness.assign(CFieldIdentifier::kDetectionCapacity, 0.0);
        std::copy(col.begin(), col.end(), id.m_pDetCol.begin());
        std::copy(row.begin(), row.end(), id.m_pDetRow.begin());
        std::copy(b.begin(), b.end(), id.m_pDetBrightness.begin());
        ExchangeSort(col, row, b);
        id.SortDetectedStars(count);
        for (int k = 0; k < count; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            ASSERT_EQ(id.m_pDetCol[i], col[i]) << k;
            ASSERT_EQ(id.m_pDetRow[i], row[i]) << k;
            ASSERT_EQ(id.m_pDetBrightness[i], b[i]) << k;
        }
        EXPECT_EQ(id.m_pDetCol[static_cast<std::size_t>(count)], -1);
    }
}

// ---- Crowded fields: aperture sums ----------------------------------------

// The sum of (pixel - level) over the disc of radius 20 about (x, y):
// columns x - 20 .. x + 20, in each the rows trunc(y - h) .. trunc(y + h)
// with h = sqrt(400 - dx²), which takes one row more above than below
// wherever h is not whole.
double DiscSum(const CImageFrame& f, int x, int y, double level)
{
    double sum = 0;
    for (int dx = -20; dx <= 20; ++dx) {
        const double h = std::sqrt(400.0 - dx * dx);
        const int above = static_cast<int>(std::ceil(h)), below = static_cast<int>(std::floor(h));
        for (int dy = -above; dy <= below; ++dy)
            sum += f.GetPixel(y + dy, x + dx) - level;
    }
    return sum;
}

const Detected* At(const std::vector<Detected>& stars, int col, int row)
{
    for (const Detected& d : stars)
        if (d.col == col && d.row == row)
            return &d;
    return nullptr;
}

TEST(StarDetectionTest, VeryManyStarsSumsTheDiscAndZeroesStarsInThe22PixelBand)
{
    // Stars 0.3 px off whole pixels at the edges of the band where a disc of
    // radius 20 fits (22 .. columns - 23): inside they get their aperture
    // sum over the sky level, outside 0, and sort after every other star.
    struct Star {
        double x, y;
        bool inside;
    };
    const Star stars[] = {{21.3, 100.3, false}, {22.3, 150.3, true}, {177.3, 60.3, true},
                          {178.3, 130.3, false}, {100.3, 21.3, false}, {60.3, 22.3, true},
                          {130.3, 177.3, true},  {70.3, 178.3, false}};
    DetectionCase s;
    s.settings.m_bVeryManyStars = 1;
    s.settings.m_bUseOverexposed = 0; // the flat sky holds no strict maximum
    Build(s.frame, 200, 200, [&](int r, int c) {
        double v = 100;
        for (const Star& st : stars)
            v += Gaussian(r, c, st.x, st.y, 800);
        return v;
    });
    const std::vector<Detected> found = s.Detect();
    ASSERT_EQ(found.size(), 8u);
    for (std::size_t k = 0; k < found.size(); ++k) {
        const Star* match = nullptr;
        for (const Star& st : stars)
            if (found[k].col == static_cast<int>(st.x) && found[k].row == static_cast<int>(st.y))
                match = &st;
        ASSERT_NE(match, nullptr) << found[k].col << ", " << found[k].row;
        SCOPED_TRACE(testing::Message() << match->x << ", " << match->y);
        if (match->inside) {
            EXPECT_LT(k, 4u) << "an inside star sorts before the zeroed ones";
            EXPECT_NEAR(found[k].brightness, DiscSum(s.frame, found[k].col, found[k].row, s.frame.m_dSampleMean),
                        1e-6);
            // About 2 pi sigma² peak = 7238 above the sampled sky level.
            EXPECT_NEAR(found[k].brightness, 2 * M_PI * 1.2 * 1.2 * 800, 1300 * std::fabs(s.frame.m_dSampleMean - 100) + 5);
        } else {
            EXPECT_EQ(found[k].brightness, 0);
        }
    }
}

TEST(StarDetectionTest, VeryManyStarsUsesThePhysicalSkyLevel)
{
    // BITPIX 16 with BZERO 32768: the sky is 2800 physical, -29968 stored.
    // The histogram noise estimate leaves the stored mode in m_dBackground;
    // the aperture sum still subtracts the physical sky.
    DetectionCase s;
    s.settings.m_bVeryManyStars = 1;
    s.settings.m_bUseOverexposed = 0;
    ASSERT_TRUE(s.frame.AllocatePixels(16, 120, 120));
    s.frame.m_dBZero = 32768;
    s.frame.m_dBScale = 1;
    std::mt19937 random(11);
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 120; ++c) {
            const double physical =
                2800 + static_cast<int>(random() % 5) - 2 + std::round(Gaussian(r, c, 60.3, 60.3, 900));
            s.frame.m_ppShortRows[r][c] = static_cast<std::int16_t>(physical - 32768);
        }
    s.frame.m_dMinValue = -32768;
    s.frame.m_dMaxValue = 32767;
    s.frame.GetNoise();
    const std::vector<Detected> stars = s.Detect();
    const Detected* star = At(stars, 60, 60);
    ASSERT_NE(star, nullptr);
    EXPECT_NEAR(s.frame.m_dSampleMean, 2800, 3);
    EXPECT_NEAR(star->brightness, DiscSum(s.frame, 60, 60, s.frame.m_dSampleMean), 1e-6);
    // 2 pi sigma² x 900 = 8143, give or take the sky noise over 1257 pixels
    // and the sampled level.
    EXPECT_NEAR(star->brightness, 2 * M_PI * 1.2 * 1.2 * 900, 1300 * std::fabs(s.frame.m_dSampleMean - 2800) + 200);
}

TEST(StarDetectionTest, VeryManyStarsWithoutPositiveWeightsGivesZero)
{
    // A faint star in a dark hole of a bright frame: every weight of its
    // disc lies below the frame's sky level, so the sum is negative and
    // there is no centroid to divide out.
    DetectionCase s;
    s.settings.m_bVeryManyStars = 1;
    Build(s.frame, 200, 200, [](int r, int c) {
        const bool hole = r >= 70 && r < 130 && c >= 70 && c < 130;
        return hole ? RisingSky(r, c) - 100 + Gaussian(r, c, 100.3, 100.3, 30) : 1000 + 0.01 * r + 0.013 * c;
    });
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].col, 100);
    EXPECT_EQ(stars[0].row, 100);
    EXPECT_EQ(stars[0].brightness, 0);
}

TEST(StarDetectionTest, VeryManyStarsGivesDuplicatesAnOrdinarySumAgain)
{
    DetectionCase s;
    s.settings.m_bVeryManyStars = 1;
    Build(s.frame, 200, 200, [](int r, int c) { return FlatTop(r, c, 95, 97, 97, 102, 1000, RisingSky(r, c)); });
    const std::vector<Detected> stars = s.Detect();
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_EQ(stars[0].col, stars[1].col);
    EXPECT_EQ(stars[0].row, stars[1].row);
    EXPECT_GT(stars[1].brightness, 1000);
    EXPECT_EQ(stars[0].brightness, stars[1].brightness);
}

} // namespace
