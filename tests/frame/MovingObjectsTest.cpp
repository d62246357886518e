// The moving-object search on two synthetic 512² frames of one star list,
// the second through a known cubic registration: the mover gives one pair
// with the right ends, a static field and shifts outside the window give
// none; fixed-count mode, the mended refusals and edge cases; the threshold
// and polynomial helpers against direct computations.
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/MovingObjects.h"
#include "platform/ProgressTracker.h"
#include "settings/Properties.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Side of both frames in pixels; FitTables also divides by it to bring coordinates near the range
// 0 to 1.
constexpr int kSide = 512;

// First frame to second: a small rotation, shift and cubic terms.
void Forward(double x, double y, double& X, double& Y)
{
    // The higher terms stay small: at x = y = 512 the xy term adds 0.524 px and the x³ term takes
    // off 0.134 px, giving X of about 509.64. Most of the displacement comes from the shift and
    // the rotation.
    X = 3.5 + 0.9998 * x - 0.012 * y + 2e-6 * x * y - 1e-9 * x * x * x;
    Y = -4.25 + 0.012 * x + 0.9998 * y + 1.5e-6 * y * y + 1e-9 * x * y * y;
}

// Cubic tables of the ten terms 1; x, y; x², xy, y²; x³, x²y, xy², y³.
std::vector<double> Terms(double x, double y)
{
    // This order is shared with the degree table in FitTables and with the coefficients
    // MapPositionByPolynomial reads. Reordering it in one place would pair coefficients with the
    // wrong powers.
    return {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y};
}

// Fits the cubic tables of a mapping from a 21 × 21 grid over the frame.
void FitTables(bool inverse, std::vector<double>& tx, std::vector<double>& ty)
{
    // The two output coordinates are independent fits over the same samples: pass 0 solves for x,
    // pass 1 for y.
    for (int axis = 0; axis < 2; ++axis) {
        astro::CLeastSquares ls;
        ls.Allocate(441, 10);
        int m = 0;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                // Grid step 512 / 20 = 25.6 px, so both edges are sampled and 21 × 21 = 441 rows
                // fill the allocation exactly.
                double x = i * kSide / 20.0, y = j * kSide / 20.0, X = 0, Y = 0;
                Forward(x, y, X, Y);
                // Forward has no closed inverse here, so the inverse table is fitted by swapping
                // roles: the samples sit at the mapped positions and the targets are the original
                // ones. It is a cubic approximation of the true inverse.
                const double fromX = inverse ? X : x, fromY = inverse ? Y : y;
                const double toV = inverse ? (axis ? y : x) : (axis ? Y : X);
                // Scaled terms keep the normal equations well conditioned.
                const std::vector<double> t = Terms(fromX / kSide, fromY / kSide);
                for (int k = 0; k < 10; ++k)
                    ls.m_ppRows[m][k] = t[static_cast<std::size_t>(k)];
                // Column 10, just after the ten term columns, holds the value to be fitted.
                ls.m_ppRows[m][10] = toV;
                ++m;
            }
        const double* sol = ls.Solve(m, 10);
        std::vector<double>& out = axis ? ty : tx;
        out.assign(sol, sol + 10);
        // Undo the scaling: term x^(i-j) y^j was divided by side^i.
        const int degree[10] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3};
        // With u = x / 512, a fitted c·u² equals (c / 262144)·x², so a second-degree coefficient
        // is divided by 512². The constant has degree 0 and stays as it is.
        for (int k = 0; k < 10; ++k)
            out[static_cast<std::size_t>(k)] /= std::pow(static_cast<double>(kSide), degree[k]);
    }
}

// The frames point at settings and reg points at the four tables of the same object, so a Field
// must stay where MakeField filled it: a copy would still refer to the original's members.
struct Field {
    CImageFrame one, two;
    CProperties settings;
    frame::PolynomialTables toX, toY, fromX, fromY;
    frame::FrameRegistration reg;
};

// Stars of one list on both frames (the second through Forward); the mover
// at (mx, my) on the first and at Forward(mx + dx, my + dy) on the second.
void MakeField(Field& f, int stars, double mx, double my, double dx, double dy, bool mover = true)
{
    // The fixed seed gives the same stars on each run, which the pinned hashes below rely on.
    std::mt19937_64 engine(4242);
    // The 20 px margin keeps the stars on the second frame too: (20, 20) maps to about (23.3,
    // 16.0) and (492, 492) to about (489.9, 494.0).
    std::uniform_real_distribution<double> pos(20, kSide - 20), amp(600, 4000);
    std::vector<synthetic::Star> s1, s2;
    for (int i = 0; i < stars; ++i) {
        // All three values are drawn before the star may be skipped, so moving the gap does not
        // shift the random sequence of the stars after it.
        const double x = pos(engine), y = pos(engine), a = amp(engine);
        // Clears 40 px, twice the 20 px search reach, around both ends of the mover, so no listed
        // star can compete for its pair. The field therefore may hold fewer stars than asked for.
        if (std::hypot(x - mx, y - my) < 40 || std::hypot(x - mx - dx, y - my - dy) < 40)
            continue;
        double X = 0, Y = 0;
        Forward(x, y, X, Y);
        s1.push_back({x, y, a});
        s2.push_back({X, Y, a});
    }
    if (mover) {
        double X = 0, Y = 0;
        // The shift is added in first-frame coordinates and then mapped. A mover at (200, 250)
        // with dx = 10 is drawn at Forward(210, 250), about (210.55, 248.33), and registration
        // brings it back to a shift of 10 px.
        Forward(mx + dx, my + dy, X, Y);
        s1.push_back({mx, my, 2500});
        s2.push_back({X, Y, 2500});
    }
    synthetic::StarField(f.one, kSide, kSide, s1, 1000, 5, 1);
    synthetic::StarField(f.two, kSide, kSide, s2, 1000, 5, 2);
    f.settings.m_dScaleX = 2; // 40" = 20 px
    f.one.m_pSettings = &f.settings;
    f.two.m_pSettings = &f.settings;
    std::vector<double> tx, ty, bx, by;
    FitTables(false, tx, ty);
    FitTables(true, bx, by);
    // Slot 0 is left empty and the fit goes into slot 1, the slot that the mapping test below
    // reads as well.
    f.toX = {{}, tx};
    f.toY = {{}, ty};
    f.fromX = {{}, bx};
    f.fromY = {{}, by};
    f.reg = {3, &f.toX, &f.toY, &f.fromX, &f.fromY};
    // Both star lists must exist before a search, which pairs their entries. ASSERT_EQ returns
    // from the function it stands in, so MakeField has to be void and fills its Field by
    // reference.
    ASSERT_EQ(f.one.FindStars(2, 5, 1, 10, nullptr, 0, 1), 1);
    ASSERT_EQ(f.two.FindStars(2, 5, 1, 10, nullptr, 0, 1), 1);
}

// Searches from the first frame against the second frame's own star list. A successful search
// replaces both lists by the pairs, entry i of one belonging to entry i of the other, so each case
// builds a new Field.
int Search(Field& f, double& l1, double& l2, double minShift, double maxShiftArcsec, bool fixed, int n,
           double sig1 = 200, double sig2 = 200)
{
    return f.one.SearchMovingObjects(l1, l2, f.two.m_FoundStars.x, f.two.m_FoundStars.y,
                                     f.two.m_FoundStars.peak, f.two.m_nFoundStars, &f.two, 1, f.reg, minShift,
                                     maxShiftArcsec, fixed, n, sig1, sig2, nullptr, 0, 1);
}

TEST(MapPositionByPolynomial, CubicTermsInTheirOrderAndMissingTables)
{
    const frame::PolynomialTables tx = {{}, {1.5, 0.5, -0.25, 1e-3, 2e-3, -3e-3, 1e-6, -2e-6, 3e-6, -4e-6}};
    const frame::PolynomialTables ty = {{}, {-2, 0.1, 0.9, -1e-3, 0, 5e-4, 0, 1e-7, 0, 2e-7}};
    // At the origin only the constants remain, X = 1.5 and Y = -2; the other points bring in all
    // the powers, with a negative y to show the signs of the odd ones.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{100.5, -20.25}, std::pair{511.0, 3.0}}) {
        double X = 0, Y = 0;
        ASSERT_EQ(CImageFrame::MapPositionByPolynomial(1, x, y, X, Y, &tx, &ty, 3), 1);
        const auto& a = tx[1];
        const auto& b = ty[1];
        EXPECT_NEAR(X, a[0] + a[1] * x + a[2] * y + a[3] * x * x + a[4] * x * y + a[5] * y * y + a[6] * x * x * x +
                           a[7] * x * x * y + a[8] * x * y * y + a[9] * y * y * y, 1e-9);
        EXPECT_NEAR(Y, b[0] + b[1] * x + b[2] * y + b[3] * x * x + b[4] * x * y + b[5] * y * y + b[6] * x * x * x +
                           b[7] * x * x * y + b[8] * x * y * y + b[9] * y * y * y, 1e-9);
    }
    // The values 7 and 8 are markers: the refused calls below must leave the outputs untouched. A
    // fourth-order polynomial would need 15 terms, and these tables hold ten.
    double X = 7, Y = 8;
    EXPECT_EQ(CImageFrame::MapPositionByPolynomial(0, 1, 1, X, Y, &tx, &ty, 3), 0); // empty table
    EXPECT_EQ(CImageFrame::MapPositionByPolynomial(2, 1, 1, X, Y, &tx, &ty, 3), 0); // no such slot
    EXPECT_EQ(CImageFrame::MapPositionByPolynomial(1, 1, 1, X, Y, nullptr, &ty, 3), 0);
    EXPECT_EQ(CImageFrame::MapPositionByPolynomial(1, 1, 1, X, Y, &tx, &ty, 4), 0); // too few terms
    EXPECT_EQ(X, 7);
    EXPECT_EQ(Y, 8);
}

TEST(ThresholdForCount, LeavesExactlyNValuesAbove)
{
    std::mt19937_64 engine(5);
    std::uniform_real_distribution<double> u(-50, 5000);
    std::vector<double> v(5000);
    for (double& x : v)
        x = u(engine);
    for (int n : {0, 1, 2, 10, 999, 2500, 4999}) {
        const double t = CImageFrame::ThresholdForCount(v.data(), 5000, n);
        EXPECT_EQ(std::count_if(v.begin(), v.end(), [t](double x) { return x > t; }), n) << n;
    }
    // The count is of values strictly above the level, so the minimum itself would leave one value
    // out; one below it lets all 5000 through.
    EXPECT_EQ(CImageFrame::ThresholdForCount(v.data(), 5000, 5000), *std::min_element(v.begin(), v.end()) - 1);
}

// The bisection as first written: every probe counts all the values.
double ThresholdByFullCounts(const std::vector<double>& v, int n)
{
    double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    const int count = static_cast<int>(v.size());
    if (n >= count)
        return lo - 1;
    // Nothing lies above the maximum, and the lower end is taken to have all values above it. The
    // start of -1 can equal no wanted count, so the loop also runs for n = 0.
    int aboveHi = 0, aboveLo = count, last = -1;
    double t = (lo + hi) / 2;
    // Ties can make n unreachable: for {1, 2, 2, 3} and n = 2 the count jumps from 3 to 1 at level
    // 2. The bracket then closes in on 2 without a match, and the pass limit ends the loop.
    for (int pass = 0; aboveHi != aboveLo && pass < 10000 && last != n && lo != hi; ++pass) {
        last = static_cast<int>(std::count_if(v.begin(), v.end(), [t](double x) { return x > t; }));
        if (last == n)
            break;
        (last < n ? hi : lo) = t;
        (last < n ? aboveHi : aboveLo) = last;
        // For {1, 2, 3, 4} and n = 1 the first probe 2.5 leaves two values above, so the lower end
        // moves there and the next probe 3.25 leaves one and is returned.
        t = (lo + hi) / 2;
    }
    return t;
}

TEST(ThresholdForCount, SameLevelAsCountingEveryValueOnEveryProbe)
{
    // Wide and tied values, small and large n: the counts it skips must
    // never change a probe.
    std::mt19937_64 engine(17);
    std::exponential_distribution<double> tail(0.05);
    std::uniform_int_distribution<int> small(0, 40);
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<double> v(20000);
        // Kind 0 is continuous with a long tail, kind 1 has about 488 copies of each integer from
        // 0 to 40, and kind 2 has ties, a long tail and values down to -3.
        for (double& x : v)
            x = kind == 0 ? tail(engine) : kind == 1 ? small(engine) : std::floor(tail(engine)) - 3;
        for (int n : {0, 1, 10, 100, 1000, 2400, 2600, 10000, 19999}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", n " << n);
            // Compared exactly, not within a tolerance: the same probes in the same order must end
            // on the same double.
            EXPECT_EQ(CImageFrame::ThresholdForCount(v.data(), 20000, n), ThresholdByFullCounts(v, n));
        }
    }
}

TEST(SearchMovingObjects, TheMoverBecomesOnePairWithItsEnds)
{
    Field f;
    MakeField(f, 300, 200, 250, 10, 0);
    double l1 = -7, l2 = -7;
    ASSERT_EQ(Search(f, l1, l2, 2, 40, false, 0), 1);
    ASSERT_EQ(f.one.m_nFoundStars, 1);
    ASSERT_EQ(f.two.m_nFoundStars, 1);
    EXPECT_NEAR(f.one.m_FoundStars.x[0], 200, 1);
    EXPECT_NEAR(f.one.m_FoundStars.y[0], 250, 1);
    double X = 0, Y = 0;
    Forward(210, 250, X, Y);
    EXPECT_NEAR(f.two.m_FoundStars.x[0], X, 1.5);
    EXPECT_NEAR(f.two.m_FoundStars.y[0], Y, 1.5);
    EXPECT_EQ(f.one.m_FoundStars.selected[0], 1);
    EXPECT_EQ(f.one.m_FoundStars.size[0], 1.0);
    EXPECT_GT(f.one.m_FoundStars.peak[0], 1000);
    // Free mode: level2 from the minimal signal of image 2.
    EXPECT_NEAR(l2, 200, 1e-9);
}

TEST(SearchMovingObjects, NoPairOutsideTheWindowOrOnAStaticField)
{
    // The window runs from 2 px to 40" / 2 = 20 px. The last case has differences of 15 px each
    // but a distance of about 21.2 px, so it fails unless the limit is tested on the distance.
    struct Case {
        const char* name;
        double dx, dy;
        bool mover;
    } cases[] = {{"static field", 0, 0, false},
                 {"shift below the minimal shift", 1, 0, true},
                 {"shift at D along x", 20, 0, true},
                 {"distance beyond D with both differences below", 15, 15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field f;
        MakeField(f, 300, 200, 250, c.dx, c.dy, c.mover);
        double l1 = 0, l2 = 0;
        // Finding nothing is still a success: the return value is 1 and only the empty lists tell
        // it apart from a hit.
        ASSERT_EQ(Search(f, l1, l2, 2, 40, false, 0), 1);
        EXPECT_EQ(f.one.m_nFoundStars, 0);
        EXPECT_EQ(f.two.m_nFoundStars, 0);
    }
}

TEST(SearchMovingObjects, FixedCountStepsDownToOnePair)
{
    Field f;
    MakeField(f, 300, 200, 250, 10, 0);
    double l1 = -7, l2 = -7;
    ASSERT_EQ(Search(f, l1, l2, 2, 40, true, 1), 1);
    ASSERT_EQ(f.one.m_nFoundStars, 1);
    EXPECT_NEAR(f.one.m_FoundStars.x[0], 200, 1);
    EXPECT_NEAR(f.one.m_FoundStars.y[0], 250, 1);
    // The levels depend on where the stepping stops, so they are only required to be usable
    // numbers, unlike free mode, where level2 is known beforehand.
    EXPECT_TRUE(std::isfinite(l1));
    EXPECT_GE(l2, 0);
}

TEST(SearchMovingObjects, RefusalsAndMendedCases)
{
    {
        SCOPED_TRACE("no scale: nothing changes");
        Field f;
        MakeField(f, 60, 200, 250, 10, 0);
        // Cleared after MakeField, which sets it to 2. Without a scale the limit in arcseconds
        // cannot be turned into pixels.
        f.settings.m_dScaleX = 0;
        const int before1 = f.one.m_nFoundStars, before2 = f.two.m_nFoundStars;
        double l1 = -7, l2 = -7;
        EXPECT_EQ(Search(f, l1, l2, 2, 40, false, 0), 0);
        EXPECT_EQ(f.one.m_nFoundStars, before1);
        EXPECT_EQ(f.two.m_nFoundStars, before2);
        EXPECT_EQ(l1, -7);
    }
    {
        SCOPED_TRACE("abort: lists unchanged, levels unwritten");
        Field f;
        MakeField(f, 60, 200, 250, 10, 0);
        const int before1 = f.one.m_nFoundStars;
        // Created after the field is built, so its abort can only hit the search and not the star
        // finding.
        platform::ScriptedProgressFace face;
        face.AbortAtStep(3);
        double l1 = -7, l2 = -7;
        EXPECT_EQ(Search(f, l1, l2, 2, 40, false, 0), 0);
        EXPECT_EQ(f.one.m_nFoundStars, before1);
        EXPECT_EQ(l2, -7);
    }
    {
        SCOPED_TRACE("fixed count above the stars selected: no pairs, levels 0");
        Field f;
        MakeField(f, 60, 200, 250, 10, 0);
        double l1 = -7, l2 = -7;
        // Unlike a refusal, this returns 1, empties both lists and overwrites the -7 markers with
        // 0.
        EXPECT_EQ(Search(f, l1, l2, 2, 40, true, 1000000), 1);
        EXPECT_EQ(f.one.m_nFoundStars, 0);
        EXPECT_EQ(f.two.m_nFoundStars, 0);
        EXPECT_EQ(l1, 0);
        EXPECT_EQ(l2, 0);
    }
    {
        SCOPED_TRACE("few stars: no brightness fit, the pair still forms");
        Field f;
        MakeField(f, 40, 200, 250, 10, 0);
        double l1 = 0, l2 = 0;
        EXPECT_EQ(Search(f, l1, l2, 2, 40, false, 0, 500, 500), 1);
        EXPECT_EQ(f.one.m_nFoundStars, 1);
    }
    {
        SCOPED_TRACE("minimal signal of image 2 at 0: no pass");
        Field f;
        MakeField(f, 60, 200, 250, 10, 0);
        double l1 = 0, l2 = 0;
        EXPECT_EQ(Search(f, l1, l2, 2, 40, false, 0, 200, 0), 1);
        EXPECT_EQ(f.one.m_nFoundStars, 0);
    }
}

// FNV-1a over the pairs (x, y, peak of both lists) and the two levels.
std::uint32_t ResultHash(const Field& f, double l1, double l2)
{
    std::uint32_t h = 2166136261u;
    auto add = [&h](double v) {
        unsigned char bytes[sizeof v];
        // Hashes the bit pattern, so a change in the last bit of a coordinate or level changes the
        // result. The order of the values counts too: the first list, the second, then the levels.
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes)
            h = (h ^ b) * 16777619u;
    };
    for (const CImageFrame* frame : {&f.one, &f.two})
        for (int i = 0; i < frame->m_nFoundStars; ++i) {
            const auto k = static_cast<std::size_t>(i);
            add(frame->m_FoundStars.x[k]);
            add(frame->m_FoundStars.y[k]);
            add(frame->m_FoundStars.peak[k]);
        }
    add(l1);
    add(l2);
    return h;
}

// Low minimal signals let the noise peaks in: hundreds of candidates, pairs
// chosen among several within reach, and in fixed-count mode many level
// steps. The pins are the search's results as first built; a faster search
// must give them bit for bit.
TEST(SearchMovingObjects, ManyCandidatesKeepTheirPairsAndLevels)
{
    // In each case signal is passed as the minimal signal of both images, and pairs is the count
    // expected in both lists.
    struct Case {
        const char* name;
        bool fixed;
        int n;
        double signal;
        bool tables;
        int pairs;
        std::uint32_t hash;
    } cases[] = {{"free mode", false, 0, 12, true, 60, 2041812055u},
                 {"free mode, positions unmapped", false, 0, 12, false, 234, 3247854133u},
                 {"fixed count 10", true, 10, 0, true, 10, 3926180594u},
                 {"fixed count 40", true, 40, 0, true, 40, 1279885887u},
                 {"fixed count 40, positions unmapped", true, 40, 0, false, 40, 3170494863u}};
    // With the reach lists and, with no room for them, scanning the cells.
    for (const std::size_t cap : {std::size_t{1} << 24, std::size_t{0}}) {
        // The cap outlives a single search, so the old value is kept and put back. Both caps are
        // held to the same hashes, which ties the two ways of finding neighbours to identical
        // results.
        const std::size_t old = frame::SetMovingObjectReachCap(cap);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", reach cap " << cap);
            Field f;
            MakeField(f, 300, 200, 250, 10, 0);
            // With an empty registration, positions are compared as measured, so fixed stars seem
            // to move: one at (100, 100) lies near (102.3, 96.9) on the second frame, a shift of
            // about 3.8 px and inside the window.
            if (!c.tables)
                f.reg = {};
            double l1 = 0, l2 = 0;
            ASSERT_EQ(Search(f, l1, l2, 2, 40, c.fixed, c.n, c.signal, c.signal), 1);
            EXPECT_EQ(f.one.m_nFoundStars, c.pairs);
            EXPECT_EQ(f.two.m_nFoundStars, c.pairs);
            EXPECT_EQ(ResultHash(f, l1, l2), c.hash);
        }
        frame::SetMovingObjectReachCap(old);
    }
}

} // namespace
