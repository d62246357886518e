// The star search, the found-star list's filters and the local-maximum test
// on small hand-built and synthetic frames.
#include "frame/ImageFrame.h"
#include "frame/analysis/StarFinding.h"
#include "platform/ProgressTracker.h"
#include "platform/WorkerPool.h"

#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include <sched.h>

namespace {

using synthetic::Fill;

// A flat 16-bit frame of the given sky with single pixels set on it.
struct Pixel {
    int row, col;
    double value;
};
void FlatWith(CImageFrame& f, int rows, int cols, double sky, const std::vector<Pixel>& pixels, double bzero = 0,
              double bscale = 1)
{
    Fill(f, 16, rows, cols, [&](int r, int c) {
        for (const Pixel& p : pixels)
            if (p.row == r && p.col == c)
                return p.value;
        return sky;
    }, bzero, bscale);
}

struct Row {
    double x, y, size, background, centroidX, centroidY, flux;
    int selected;
    double value;
    int count;
    double peak;
    bool operator==(const Row&) const = default;
};

Row RowOf(const CImageFrame& f, int i)
{
    const FoundStarColumns& l = f.m_FoundStars;
    const auto k = static_cast<std::size_t>(i);
    return {l.x[k],        l.y[k],    l.size[k],     l.background[k], l.centroidX[k], l.centroidY[k],
            l.flux[k],     l.selected[k], l.value[k], l.count[k],      l.peak[k]};
}

std::vector<Row> Rows(const CImageFrame& f)
{
    std::vector<Row> rows;
    for (int i = 0; i < f.m_nFoundStars; ++i)
        rows.push_back(RowOf(f, i));
    return rows;
}

void AddRow(CImageFrame& f, const Row& r)
{
    f.AddFoundStar(r.x, r.y, r.size, r.background, r.centroidX, r.centroidY, r.flux, r.selected, r.value, r.count,
                   r.peak);
}

// ---- The box level of the search ----------------------------------------

// The search's own box level must be LocalBackground's, bit for bit, on
// every kind of box: integral values of each type (with and without a star
// in the box), wide ranges that fall back, and non-integral values.
TEST(StarSearchBoxLevel, EqualsLocalBackgroundBitForBit)
{
    struct Case {
        const char* name;
        int bitpix;
        double bzero, bscale;
        double sky, sigma;
        bool round;
    };
    const Case cases[] = {
        {"int16 noise", 16, 32768, 1, 1000, 10, true},
        {"int16 faint noise", 16, 0, 1, 200, 0.7, true},
        {"int16 nearly flat (windows down to the smallest value)", 16, 0, 1, 200, 0.35, true},
        {"uint16", 17, 0, 1, 3000, 25, true},
        {"int32 wide", 32, 0, 1, 100000, 3000, true},
        {"double integral", -64, 0, 1, 500, 8, true},
        {"double fractional", -64, 0, 1, 500, 8, false},
        {"float fractional", -32, 0, 1, 50, 0.3, false},
        {"int16 scaled", 16, 10, 2.5, 400, 12, true},
        {"int16 at its lowest values", 16, 0, 1, -32750, 20, true},
        {"int16 at its highest values", 16, 0, 1, 32740, 20, true},
        {"uint16 at its highest values", 17, 0, 1, 65510, 20, true},
        {"uint16 about 32768", 17, 0, 1, 32768, 15, true},
        // Boxes of sky that span about 256 values, on either side of it.
        {"int16 wide noise", 16, 0, 1, 2000, 45, true},
        {"uint16 wide noise", 17, 0, 1, 40000, 45, true},
        {"type 8", 8, 0, 1, 120, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        synthetic::Noise noise(7);
        const std::vector<synthetic::Star> stars = {{20, 20, 30000}, {41.3, 33.6, 800}, {60, 12, 90}};
        Fill(f, c.bitpix, 50, 80, [&](int r, int col) {
            double v = c.sky + c.sigma * noise.Next();
            for (const auto& s : stars) {
                const double d2 = (col - s.x) * (col - s.x) + (r - s.y) * (r - s.y);
                v += s.peak * std::exp(-d2 / 3.0);
            }
            if (c.bitpix == 16)
                v = std::clamp(v, -32768.0, 32767.0);
            if (c.bitpix == 17)
                v = std::clamp(v, 0.0, 65535.0);
            return c.round ? std::round(v) : v;
        }, c.bzero, c.bscale);
        // On the processor's widest vectors and on the 128-bit ones.
        for (const bool wide : {true, false}) {
            frame::SetStarSearchWideVectors(wide);
            for (const auto& [w, h] :
                 {std::pair{5, 5}, std::pair{2, 3}, std::pair{0, 0}, std::pair{7, 1}, std::pair{6, 6}})
                for (int y = 0; y < 50; ++y)
                    for (int x = 0; x < 80; ++x) {
                        const double expected = f.LocalBackground(x, y, w, h);
                        const double got = frame::StarSearchBoxLevel(f, x, y, w, h);
                        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0)
                            << x << "," << y << " box " << w << "x" << h << (wide ? " wide" : " narrow") << ": "
                            << expected << " vs " << got;
                    }
            // A row's boxes at once, in runs of every length up to the
            // row's and past it, columns outside the frame among them.
            for (const int run : {1, 3, 4, 5, 9, 90})
                for (int y = 0; y < 50; y += 7) {
                    std::vector<int> xs;
                    for (int x = -3; x < 83; ++x)
                        xs.push_back(x);
                    std::vector<double> got(xs.size());
                    for (std::size_t first = 0; first < xs.size(); first += static_cast<std::size_t>(run)) {
                        const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(run), xs.size() - first));
                        frame::StarSearchBoxLevels(f, xs.data() + first, k, y, 5, 5, got.data() + first);
                    }
                    for (std::size_t i = 0; i < xs.size(); ++i) {
                        const double expected = f.LocalBackground(xs[i], y, 5, 5);
                        ASSERT_EQ(std::memcmp(&expected, &got[i], sizeof expected), 0)
                            << xs[i] << "," << y << " in runs of " << run << ": " << expected << " vs " << got[i];
                    }
                }
        }
        frame::SetStarSearchWideVectors(true);
    }
}

// ---- FindStars ------------------------------------------------------------

// The columns of a found star, the rank n, the threshold and the margin.
TEST(FindStars, RowsOfAStarAndTheRankOfItsSignal)
{
    CImageFrame f;
    // One star: peak 500 over a sky of 100, its block values 500, 300 (×2),
    // 200 (×2), 150 (×4); BZERO 7, BSCALE 2 make them physical.
    const std::vector<Pixel> star = {{20, 30, 250}, {19, 30, 150}, {21, 30, 150}, {20, 29, 100}, {20, 31, 100},
                                     {19, 29, 75},  {19, 31, 75},  {21, 29, 75},  {21, 31, 75}};
    FlatWith(f, 40, 60, 50, star, 7, 2);
    const double sky = 7 + 2 * f.LocalBackground(30, 20, 5, 5);
    ASSERT_EQ(sky, 107.0);
    struct RankCase {
        double n;
        int rank;
        double nth; // physical n-th brightest of the block
    };
    const RankCase ranks[] = {{1, 1, 507},  {0.5, 1, 507}, {-3, 1, 507}, {std::nan(""), 1, 507}, {2, 2, 307},
                              {3.7, 3, 307}, {5, 5, 207},   {9, 9, 157},  {12, 9, 157}};
    for (const RankCase& rc : ranks) {
        SCOPED_TRACE(rc.n);
        ASSERT_EQ(f.FindStars(2, 5, rc.n, 10, nullptr, 0, 1), 1);
        ASSERT_EQ(f.m_nFoundStars, 1);
        EXPECT_EQ(RowOf(f, 0), (Row{30, 20, 2, sky, 0, 0, 0, 1, 507, rc.rank, rc.nth - sky}));
    }

    // ln(signal + 1) >= threshold: 400 passes ln(401) and fails just above it.
    f.m_dStarThreshold = std::log(401.0);
    f.FindStars(3, 5, 1, 10, nullptr, 0, 1);
    EXPECT_EQ(f.m_nFoundStars, 1);
    f.m_dStarThreshold = std::nextafter(std::log(401.0), 1e9);
    f.FindStars(3, 5, 1, 10, nullptr, 0, 1);
    EXPECT_EQ(f.m_nFoundStars, 0);
    f.m_dStarThreshold = -1e39;

    // The star at column 30 lies margin + 1 pixels inside for margins up to
    // 18 (rows: 20 >= margin + 1, 20 < 40 - margin - 1).
    for (const auto& [margin, found] : {std::pair{18, 1}, std::pair{19, 0}, std::pair{28, 0}, std::pair{-5, 1}}) {
        SCOPED_TRACE(margin);
        f.FindStars(2, 5, 1, margin, nullptr, 0, 1);
        EXPECT_EQ(f.m_nFoundStars, found);
    }
}

// Plateaus, equal neighbours and the blocking by earlier stars, on one table
// of small frames (sky 100, background half size 2, margin 2).
TEST(FindStars, PlateausAndAdjacentPeaks)
{
    struct Case {
        const char* name;
        std::vector<Pixel> pixels;
        std::vector<std::pair<int, int>> found; // (x, y) in list order
    };
    const Case cases[] = {
        {"two equal pixels side by side: the left one", {{8, 8, 500}, {8, 9, 500}}, {{8, 8}}},
        {"two equal pixels one above the other: the upper one", {{8, 8, 500}, {9, 8, 500}}, {{8, 8}}},
        {"diagonal pair: the upper one", {{8, 9, 500}, {9, 8, 500}}, {{9, 8}}},
        {"the first star of the scan is blocked too", {{3, 3, 500}, {3, 4, 500}}, {{3, 3}}},
        {"a plus of five equal pixels: top and bottom", {{8, 8, 500}, {8, 9, 500}, {8, 7, 500}, {7, 8, 500}, {9, 8, 500}},
         {{8, 7}, {8, 9}}}, // and its bottom one: only stars block, not blocked candidates
        // The corners of the centre's block equal it, and each has a brighter
        // pixel outside the block: five equal pixels keep the centre a
        // candidate, six do not.
        {"five equal in the block: a candidate",
         {{8, 8, 500}, {7, 7, 500}, {7, 9, 500}, {9, 7, 500}, {9, 9, 500},
          {6, 6, 600}, {6, 10, 600}, {10, 6, 600}, {10, 10, 600}},
         {{6, 6}, {10, 6}, {8, 8}, {6, 10}, {10, 10}}},
        {"six equal in the block: none",
         {{8, 8, 500}, {7, 7, 500}, {7, 9, 500}, {9, 7, 500}, {9, 9, 500}, {9, 8, 500},
          {6, 6, 600}, {6, 10, 600}, {10, 6, 600}, {10, 10, 600}, {10, 8, 600}},
         {{6, 6}, {10, 6}, {6, 10}, {8, 10}, {10, 10}}},
        {"a row of three: both ends, the middle is blocked", {{8, 7, 500}, {8, 8, 500}, {8, 9, 500}},
         {{7, 8}, {9, 8}}},
        {"a brighter neighbour wins", {{8, 8, 500}, {8, 9, 501}}, {{9, 8}}},
        {"a dip below the sky is no star", {{8, 8, 50}}, {}},
        {"two separate stars in scan order", {{12, 4, 300}, {5, 13, 400}}, {{13, 5}, {4, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        FlatWith(f, 18, 18, 100, c.pixels);
        ASSERT_EQ(f.FindStars(2, 2, 1, 2, nullptr, 0, 1), 1);
        std::vector<std::pair<int, int>> found;
        for (const Row& r : Rows(f))
            found.emplace_back(static_cast<int>(r.x), static_cast<int>(r.y));
        EXPECT_EQ(found, c.found);
    }
}

// On pure noise nearly every local maximum stands above the local level;
// the search keeps one star per maximum and none where its level is absent.
TEST(FindStars, NoiseMaximaAndSmallFrames)
{
    CImageFrame f;
    synthetic::Noise noise(11);
    Fill(f, 16, 120, 140, [&](int, int) { return std::round(1000 + 10 * noise.Next()); });
    ASSERT_EQ(f.FindStars(2, 5, 1, 10, nullptr, 0, 1), 1);
    int maxima = 0;
    for (int y = 11; y < 120 - 11; ++y)
        for (int x = 11; x < 140 - 11; ++x) {
            double v = 0;
            maxima += f.IsLocalMaximum(y, x, v);
        }
    EXPECT_GT(f.m_nFoundStars, 0.8 * maxima);
    EXPECT_LE(f.m_nFoundStars, maxima + maxima / 5) << "plateaus of equal values add a few";
    for (const Row& r : Rows(f)) {
        ASSERT_GT(r.peak, 0);
        ASSERT_EQ(r.background, f.LocalBackground(static_cast<int>(r.x), static_cast<int>(r.y), 5, 5));
    }

    // A background box larger than the margin leaves the frame near the
    // edge: no level there, so no star (margin 0, h 5).
    f.FindStars(2, 5, 1, 0, nullptr, 0, 1);
    for (const Row& r : Rows(f)) {
        ASSERT_GE(r.x, 5);
        ASSERT_GE(r.y, 5);
        ASSERT_LT(r.x, 140 - 5);
        ASSERT_LT(r.y, 120 - 5);
    }

    // Frames too small for any 3 × 3 block inside the margin, and no pixels.
    for (const auto& [rows, cols] : {std::pair{1, 1}, std::pair{2, 9}, std::pair{3, 3}, std::pair{12, 12}}) {
        CImageFrame small;
        Fill(small, 16, rows, cols, [](int r, int c) { return r * 7 + c * 3; });
        small.AddFoundStar(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        EXPECT_EQ(small.FindStars(2, 1, 1, 1, nullptr, 0, 1), 1);
        EXPECT_EQ(small.m_nFoundStars, 0);
        EXPECT_EQ(small.FindStars(2, 1, 1, -100, nullptr, 0, 1), 1);
    }
    CImageFrame empty;
    EXPECT_EQ(empty.FindStars(2, 5, 1, 10, nullptr, 0, 1), 1);
    EXPECT_EQ(empty.m_nFoundStars, 0);
}

// The same values held as 16-bit integers (compared as stored) and as
// doubles (compared as physical values) give the same rows: plateaus of equal
// values, rows whose width is no multiple of 8, values at either end of the
// types' ranges.
TEST(FindStars, StoredIntegersAndDoublesGiveTheSameRows)
{
    struct Case {
        const char* name;
        int bitpix;
        double bzero, sky, sigma;
    };
    const Case cases[] = {
        {"int16", 16, 0, 1000, 10},
        {"int16 with few values (plateaus)", 16, 0, 300, 0.8},
        {"int16 moved by a whole number", 16, 32768, 900, 12},
        {"int16 at its lowest values", 16, 0, -32700, 15},
        {"uint16 above 32767", 17, 0, 50000, 20},
        {"type 8", 8, -128, 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synthetic::Noise noise(17);
        const std::vector<synthetic::Star> stars = {{30, 20, 9000}, {51.4, 44.2, 300}, {12, 60, 60}, {70, 8, 25000}};
        std::vector<double> stored;
        const int rows = 73, cols = 83;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col) {
                double v = c.sky + c.sigma * noise.Next();
                for (const auto& s : stars)
                    v += s.peak * std::exp(-((col - s.x) * (col - s.x) + (r - s.y) * (r - s.y)) / 4.0);
                const double top = c.bitpix == 17 ? 65535 : c.bitpix == 8 ? 255 : 32767;
                const double bottom = c.bitpix == 16 ? -32768 : 0;
                stored.push_back(std::clamp(std::round(v), bottom, top));
            }
        const auto at = [&](int r, int col) { return stored[static_cast<std::size_t>(r * cols + col)]; };
        CImageFrame integers, doubles;
        Fill(integers, c.bitpix, rows, cols, at, c.bzero, 1);
        // Levels are taken on stored values: the doubles keep the integers'
        // BZERO.
        Fill(doubles, -64, rows, cols, at, c.bzero, 1);
        for (const int rank : {1, 3}) {
            ASSERT_EQ(integers.FindStars(2, 5, rank, 6, nullptr, 0, 1), 1);
            ASSERT_EQ(doubles.FindStars(2, 5, rank, 6, nullptr, 0, 1), 1);
            EXPECT_GT(integers.m_nFoundStars, 50);
            EXPECT_EQ(Rows(integers), Rows(doubles)) << "rank " << rank;
        }
    }
}

// Worker threads compute the candidates only: the rows are the same for
// every thread count, also on a frame of several bands.
TEST(FindStars, ThreadsLeaveTheRowsUnchanged)
{
    CImageFrame f;
    std::vector<synthetic::Star> stars;
    synthetic::Noise place(3);
    for (int i = 0; i < 60; ++i)
        stars.push_back({10 + (place.Bits() % 280) * 1.0, 10 + (place.Bits() % 330) * 1.0, 50.0 + place.Bits() % 5000});
    synthetic::StarField(f, 350, 300, stars, 800, 9, 5);
    frame::SetStarSearchThreads(1);
    ASSERT_EQ(f.FindStars(2, 5, 2, 10, nullptr, 0, 1), 1);
    const std::vector<Row> single = Rows(f);
    EXPECT_GT(single.size(), 1000u);
    for (int threads : {2, 3, 8, 0}) {
        frame::SetStarSearchThreads(threads);
        ASSERT_EQ(f.FindStars(2, 5, 2, 10, nullptr, 0, 1), 1);
        EXPECT_EQ(Rows(f), single) << threads << " threads";
    }
    frame::SetStarSearchThreads(0);
}

// With no count set, the search plans its bands for the threads the shared
// pool has, and the pool follows the processors the process may run on (a
// taskset or a container), not the machine's count. Run in a fresh process
// so that the pool is made under the narrowed processor set.
TEST(FindStarsDeathTest, ThreadsFollowTheProcessorSet)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one processor only: nothing to narrow";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &one);
                    break;
                }
            if (::sched_setaffinity(0, sizeof one, &one) != 0)
                std::_Exit(2);
            frame::SetStarSearchThreads(0);
            std::_Exit(frame::StarSearchThreads() == 1 && platform::WorkerPool::Shared().Threads() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The search appends a band's rows at once; the list must end as appends of
// the same rows one by one leave it: count, multiplier, capacity, and every
// row up to the capacity (rows of a former search past the new count kept,
// rows of new blocks zero), for lists that were empty, partly full or longer.
TEST(FindStars, ListEndsAsAppendsOneByOneLeaveIt)
{
    std::vector<synthetic::Star> stars;
    synthetic::Noise place(5);
    for (int i = 0; i < 40; ++i)
        stars.push_back({10 + (place.Bits() % 280) * 1.0, 10 + (place.Bits() % 230) * 1.0, 50.0 + place.Bits() % 5000});
    const auto columnsEqual = [](const FoundStarColumns& a, const FoundStarColumns& b) {
        // Every element bit for bit, whatever form each column is stored in.
        const auto same = [](const auto& x, const auto& y) {
            if (x.size() != y.size())
                return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const auto a = x[i], b = y[i];
                if (std::memcmp(&a, &b, sizeof a) != 0)
                    return false;
            }
            return true;
        };
        return same(a.x, b.x) && same(a.y, b.y) && same(a.size, b.size) && same(a.background, b.background) &&
               same(a.centroidX, b.centroidX) && same(a.centroidY, b.centroidY) && same(a.flux, b.flux) &&
               same(a.selected, b.selected) && same(a.value, b.value) && same(a.count, b.count) &&
               same(a.peak, b.peak);
    };
    for (const int threads : {1, 3}) {
        for (const int former : {0, 249, 250, 700, 20000}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << former << " former rows");
            frame::SetStarSearchThreads(threads);
            CImageFrame f;
            synthetic::StarField(f, 250, 300, stars, 800, 9, 5);
            CImageFrame appended;
            for (int i = 0; i < former; ++i) {
                const Row r{-1.0 * i, 2, 3, 4, 5, 6, 7, i % 3, 9, i, 11.5};
                AddRow(f, r);
                AddRow(appended, r);
            }
            ASSERT_EQ(f.FindStars(2, 5, 1, 2, nullptr, 0, 1), 1);
            const std::vector<Row> rows = Rows(f);
            ASSERT_GT(rows.size(), 1000u);
            appended.m_nFoundStars = 0;
            for (const Row& r : rows)
                AddRow(appended, r);
            EXPECT_EQ(f.m_nFoundStars, appended.m_nFoundStars);
            EXPECT_EQ(f.m_FoundStars.multiplier, appended.m_FoundStars.multiplier);
            EXPECT_EQ(f.m_FoundStars.Capacity(), appended.m_FoundStars.Capacity());
            EXPECT_TRUE(columnsEqual(f.m_FoundStars, appended.m_FoundStars));
        }
    }
    frame::SetStarSearchThreads(0);
}

// One step per row scanned, through the caller's tracker; Abort ends the
// scan with 0 and keeps the rows of the rows scanned before it.
TEST(FindStars, ProgressAndAbort)
{
    CImageFrame f;
    synthetic::Noise noise(5);
    Fill(f, 16, 100, 60, [&](int, int) { return std::round(500 + 10 * noise.Next()); });
    {
        platform::ScriptedProgressFace face;
        platform::CProgressTracker tracker;
        ASSERT_EQ(f.FindStars(2, 5, 1, 10, &tracker, 0.25, 0.5), 1);
        EXPECT_EQ(face.Trackers(), 1) << "the caller's tracker only";
        EXPECT_EQ(face.Steps(), 100 - 22);
    }
    const std::vector<Row> all = Rows(f);
    for (int threads : {1, 4}) {
        frame::SetStarSearchThreads(threads);
        platform::ScriptedProgressFace face;
        face.AbortAtStep(40); // the step of row 11 + 39 = 50
        ASSERT_EQ(f.FindStars(2, 5, 1, 10, nullptr, 0, 1), 0);
        EXPECT_EQ(face.Trackers(), 1) << "a tracker of its own without the caller's";
        std::vector<Row> before;
        for (const Row& r : all)
            if (r.y < 50)
                before.push_back(r);
        EXPECT_EQ(Rows(f), before);
        EXPECT_FALSE(before.empty());
    }
    frame::SetStarSearchThreads(0);
}

// ---- The list and its filters --------------------------------------------

TEST(FoundStarList, SignalRange)
{
    CImageFrame f;
    double lo = 0, hi = 0;
    f.GetFoundStarSignalRange(lo, hi);
    EXPECT_EQ(lo, 1e39);
    EXPECT_EQ(hi, -1e39);
    for (double p : {5.0, -2.5, 17.25, 3.0})
        f.AddFoundStar(0, 0, 0, 0, 0, 0, 0, 1, 0, 0, p);
    f.GetFoundStarSignalRange(lo, hi);
    EXPECT_EQ(lo, -2.5);
    EXPECT_EQ(hi, 17.25);
}

TEST(FoundStarList, ThresholdCountsTheBlockAboveTheBackground)
{
    CImageFrame f;
    // Background 100 at the star; its block: 160 (centre), 130, 125, 110 and
    // the sky elsewhere.
    FlatWith(f, 20, 20, 100, {{10, 10, 160}, {9, 10, 130}, {10, 11, 125}, {11, 9, 110}});
    f.AddFoundStar(10, 10, 2, 100, 0, 0, 0, 0, 160, 99, 60);  // above 20: three pixels
    f.AddFoundStar(10.7, 9.9, 2, 100, 0, 0, 0, 0, 160, 99, 20); // not above 20: deselected, count kept
    f.AddFoundStar(0, 19, 2, 0, 0, 0, 0, 1, 0, 99, 50);       // a corner: only pixels inside count
    f.AddFoundStar(-40, 3e9, 2, 0, 0, 0, 0, 1, 0, 99, 50);    // wholly outside: none
    f.FlagFoundStarsAboveThreshold(20);
    EXPECT_EQ(f.m_FoundStars.selected[0], 1);
    EXPECT_EQ(f.m_FoundStars.count[0], 3);
    EXPECT_EQ(f.m_FoundStars.selected[1], 0);
    EXPECT_EQ(f.m_FoundStars.count[1], 99);
    EXPECT_EQ(f.m_FoundStars.selected[2], 1);
    EXPECT_EQ(f.m_FoundStars.count[2], 4) << "the 2 × 2 pixels inside, each 100 above 0";
    EXPECT_EQ(f.m_FoundStars.selected[3], 1);
    EXPECT_EQ(f.m_FoundStars.count[3], 0);
}

TEST(FoundStarList, CompactAndTruncate)
{
    struct Case {
        std::vector<int> selected;
        std::vector<int> order; // former row indexes in list order after compaction
        int nSelected;
        int countAfterTruncate;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 1, 2, 3}, 1, 1},
        {{0, 1, 0, 1, 1}, {1, 3, 4, 0, 2}, 3, 3},
        {{1, 1, 1}, {0, 1, 2}, 3, 3},
        {{0, 0}, {0, 1}, 0, 0},
        {{}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        for (std::size_t i = 0; i < c.selected.size(); ++i)
            f.AddFoundStar(i, 10.0 * i, 1, 2, 3, 4, 5, c.selected[i], 6, static_cast<int>(i), 7.5 * i);
        f.CompactFoundStars();
        EXPECT_EQ(f.m_nSelectedFoundStars, c.nSelected);
        ASSERT_EQ(f.m_nFoundStars, static_cast<int>(c.selected.size()));
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            const std::size_t was = static_cast<std::size_t>(c.order[k]);
            EXPECT_EQ(RowOf(f, static_cast<int>(k)),
                      (Row{double(was), 10.0 * was, 1, 2, 3, 4, 5, c.selected[was], 6, int(was), 7.5 * was}));
        }
        f.TruncateFoundStars();
        EXPECT_EQ(f.m_nFoundStars, c.countAfterTruncate);
    }
}

// The exchange sort of adjacent rows, as a reference.
void BubbleByPeak(std::vector<Row>& rows, int count)
{
    for (int i = 2; i <= count; ++i)
        for (int j = count; j >= i; --j)
            if (rows[static_cast<std::size_t>(j - 2)].peak < rows[static_cast<std::size_t>(j - 1)].peak)
                std::swap(rows[static_cast<std::size_t>(j - 2)], rows[static_cast<std::size_t>(j - 1)]);
}

TEST(FoundStarList, SortsLikeTheExchangeSort)
{
    synthetic::Noise random(9);
    CImageFrame f;
    std::vector<Row> rows;
    for (int i = 0; i < 700; ++i) {
        // Few distinct peaks, so that ties are everywhere.
        const Row r{double(i), 1.0 * (random.Bits() % 100), 2, 3, 4, 5, 6, int(random.Bits() % 2), 7, i,
                    double(random.Bits() % 13)};
        rows.push_back(r);
        AddRow(f, r);
    }
    f.m_nSelectedFoundStars = 600; // the last hundred rows stay where they are
    f.SortFoundStarsBySignal();
    BubbleByPeak(rows, 600);
    EXPECT_EQ(Rows(f), rows);

    // The weakest k: all rows sorted, every peak 0, the last k selected.
    for (int k : {700, 900, 250, 0, -3}) {
        SCOPED_TRACE(k);
        CImageFrame g;
        std::vector<Row> expected = rows;
        for (const Row& r : rows)
            AddRow(g, r);
        g.m_nSelectedFoundStars = 17;
        g.FlagWeakestFoundStars(k);
        if (k < 700) {
            BubbleByPeak(expected, 700);
            for (int i = 0; i < 700; ++i) {
                expected[static_cast<std::size_t>(i)].peak = 0;
                expected[static_cast<std::size_t>(i)].selected = i >= 700 - std::max(k, 0);
            }
        }
        EXPECT_EQ(Rows(g), expected);
        EXPECT_EQ(g.m_nSelectedFoundStars, 17);
    }
}

TEST(LocalMaximum, StrictlyAboveAllEightNeighbours)
{
    CImageFrame f;
    FlatWith(f, 10, 12, 100, {{4, 5, 300}, {6, 8, 300}, {6, 9, 300}, {0, 3, 900}}, 10, 2);
    double v = -1;
    EXPECT_TRUE(f.IsLocalMaximum(4, 5, v));
    EXPECT_EQ(v, 610);
    EXPECT_FALSE(f.IsLocalMaximum(6, 8, v)) << "an equal neighbour";
    EXPECT_EQ(v, 610);
    EXPECT_FALSE(f.IsLocalMaximum(3, 5, v));
    EXPECT_FALSE(f.IsLocalMaximum(0, 3, v)) << "the border has neighbours outside";
    EXPECT_EQ(v, 1810);
    v = -1;
    EXPECT_FALSE(f.IsLocalMaximum(-1, 3, v));
    EXPECT_FALSE(f.IsLocalMaximum(5, 12, v));
    EXPECT_EQ(v, -1);
}

// ---- Region-growing search ------------------------------------------------

// Pixels at least minimum connected (8 neighbours) to the peak.
int ConnectedAbove(const CImageFrame& f, int x, int y, double minimum)
{
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(f.m_nRows) * f.m_nCols, 0);
    std::vector<std::pair<int, int>> stack{{x, y}};
    seen[static_cast<std::size_t>(y) * f.m_nCols + x] = 1;
    int count = 0;
    while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++count;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = cx + dx, ny = cy + dy;
                const std::size_t k = static_cast<std::size_t>(ny) * f.m_nCols + nx;
                if (!seen[k] && f.GetPixel(ny, nx) >= minimum) {
                    seen[k] = 1;
                    stack.emplace_back(nx, ny);
                }
            }
    }
    return count;
}

// A compact star is kept; a blob larger than the largest region, a single
// hot pixel below the smallest, and the fainter peak of a pair whose region
// holds the brighter one are not.
TEST(FindStarsByRegion, KeepsCompactRegionsUnderTheirPeak)
{
    CImageFrame f;
    synthetic::Noise noise(21);
    struct Blob {
        double x, y, peak, sigma;
    };
    const Blob blobs[] = {{20, 20, 1000, 1.2}, {55, 25, 1000, 4}, {30, 55, 600, 1.2}, {33, 57, 900, 1.2}};
    Fill(f, -64, 80, 80, [&](int r, int c) {
        double v = 100 + noise.Next();
        for (const Blob& b : blobs)
            v += b.peak * std::exp(-((c - b.x) * (c - b.x) + (r - b.y) * (r - b.y)) / (2 * b.sigma * b.sigma));
        if (r == 60 && c == 62)
            v += 300;
        return std::round(v);
    });
    f.AddFoundStar(1, 2, 3, 4, 5, 6, 7, 1, 8, 9, 10); // appended to, not emptied
    // The blob's box lies inside it, so its level is high and its region
    // (49 pixels) only just too large; the pair's region is 43 pixels.
    ASSERT_EQ(f.FindStarsByRegion(3, 5, 50, 3, 45, 12), 1);
    ASSERT_EQ(f.m_nFoundStars, 3);
    const std::pair<int, int> expected[] = {{20, 20}, {33, 57}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto [x, y] = expected[i];
        const double b = f.HistogramBoxBackground(x, y, 5, 5);
        double cx = 0, cy = 0, sum = 0;
        ASSERT_EQ(f.CentroidInCircle(x, y, 3, b, cx, cy, sum), 1);
        const int pixels = ConnectedAbove(f, x, y, b + 50);
        EXPECT_EQ(RowOf(f, i + 1), (Row{double(x), double(y), 3, b, cx, cy, sum, 1, f.GetPixel(y, x), pixels, 0}));
        EXPECT_GT(pixels, 3);
    }

    platform::ScriptedProgressFace face;
    face.AbortAtStep(5);
    EXPECT_EQ(f.FindStarsByRegion(3, 5, 50, 3, 45, 12), 0);
}

} // namespace
