// Image-to-image reduction on hand-built measured lists: the catalogue-star
// matching, the passes with rejection of the affine and polynomial fits
// (against numpy's least squares on the same rows), the per-slot tables and
// their failures.
#include "ops/FrameToFrame.h"

#include "frame/ImageFrame.h"
#include "frame/NumpyOracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One catalogue star seen on both frames: its catalogue place and its
// measured positions on the reference (x, y) and on the other frame (xs, ys).
struct Star {
    double ra, dec, x, y, xs, ys;
};

// The affine map that the hand-built frames follow.
void Known(double x, double y, double& xs, double& ys)
{
    xs = 1.01 * x - 0.02 * y + 5.5;
    ys = 0.03 * x + 0.99 * y - 7.25;
}

// n stars spread over a 1000 px frame, their other positions by Known.
std::vector<Star> Field(int n)
{
    std::vector<Star> stars;
    for (int i = 0; i < n; ++i) {
        Star s{};
        s.ra = 5 + i * 0.001;
        s.dec = 20 + (i % 7) * 0.01;
        s.x = 40 + (i * 137) % 900 + 0.25 * i;
        s.y = 30 + (i * 251) % 940 + 0.5 * (i % 3);
        Known(s.x, s.y, s.xs, s.ys);
        stars.push_back(s);
    }
    return stars;
}

void AddRow(CImageFrame& f, double x, double y, int k)
{
    f.AddMeasuredObject(x, y, 0, 0, 0, 0, 0, 0, k, 0, 0);
}

// The reference lists the stars in order with catalogue rows in the same
// order; the other frame lists them backwards, each preceded by an
// uncatalogued row, with its catalogue columns in yet another order.
void Build(CImageFrame& reference, CImageFrame& frame, const std::vector<Star>& stars)
{
    const int n = static_cast<int>(stars.size());
    for (int i = 0; i < n; ++i) {
        AddRow(reference, stars[i].x, stars[i].y, i);
        reference.m_CatalogStars.Ra.push_back(stars[i].ra);
        reference.m_CatalogStars.Dec.push_back(stars[i].dec);
    }
    frame.m_CatalogStars.Ra.assign(static_cast<std::size_t>(n), 0.0);
    frame.m_CatalogStars.Dec.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = n - 1; i >= 0; --i) {
        const int column = n - 1 - i;
        frame.m_CatalogStars.Ra[static_cast<std::size_t>(column)] = stars[i].ra;
        frame.m_CatalogStars.Dec[static_cast<std::size_t>(column)] = stars[i].dec;
        AddRow(frame, 500, 500, -1);
        AddRow(frame, stars[i].xs, stars[i].ys, column);
    }
}

// numpy's least-squares solution of the rows (terms then right-hand side).
std::vector<double> Lstsq(const std::vector<std::vector<double>>& rows)
{
    const auto dir = std::filesystem::temp_directory_path() / ("orvela_f2f_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> flat;
    for (const auto& r : rows)
        flat.insert(flat.end(), r.begin(), r.end());
    numpy_oracle::WriteDoubles(dir / "in", flat);
    const int n = static_cast<int>(rows.front().size()) - 1;
    const bool ran = numpy_oracle::Run("lstsq " + (dir / "in").string() + " " + (dir / "out").string() + " " +
                                       std::to_string(rows.size()) + " " + std::to_string(n));
    std::vector<double> solution = ran ? numpy_oracle::ReadDoubles(dir / "out") : std::vector<double>{};
    std::filesystem::remove_all(dir);
    return solution;
}

// The terms 1, u, v, u², uv, v², ... of order.
std::vector<double> Terms(int order, double u, double v)
{
    std::vector<double> t;
    for (int d = 0; d <= order; ++d)
        for (int j = 0; j <= d; ++j)
            t.push_back(std::pow(u, d - j) * std::pow(v, j));
    return t;
}

// numpy's four maps of the stars, polynomial of order (affine: the terms
// u, v, 1), in ops::PairMap order.
std::vector<std::vector<double>> NumpyMaps(const std::vector<Star>& stars, int order, bool affine)
{
    std::vector<std::vector<double>> rows[4];
    for (const Star& s : stars) {
        const auto t = affine ? std::vector<double>{s.x, s.y, 1} : Terms(order, s.x, s.y);
        const auto ts = affine ? std::vector<double>{s.xs, s.ys, 1} : Terms(order, s.xs, s.ys);
        const double rhs[4] = {s.xs, s.ys, s.x, s.y};
        for (int m = 0; m < 4; ++m) {
            auto row = m < 2 ? t : ts;
            row.push_back(rhs[m]);
            rows[m].push_back(row);
        }
    }
    std::vector<std::vector<double>> maps;
    for (auto& r : rows)
        maps.push_back(Lstsq(r));
    return maps;
}

void ExpectRelative(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                    const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], tolerance * std::max(1.0, std::fabs(want[k]))) << what << " term " << k;
}

std::vector<double> AsList(const ops::AffineMap& m, bool y)
{
    return y ? std::vector<double>{m[ops::kYx], m[ops::kYy], m[ops::kY0]}
             : std::vector<double>{m[ops::kXx], m[ops::kXy], m[ops::kX0]};
}

// Matching by catalogue place: the 0.05″ edge in declination, right
// ascension counted ×15, the nearest winning and the first on a tie,
// uncatalogued rows and catalogue indices beyond the columns left out.
TEST(FrameToFrame, MatchesByCataloguePlace)
{
    const double edge = ops::kSameStarDistance;
    struct Case {
        const char* what;
        double ra, dec;  // the other frame's star
        int expected;    // matched row of the other frame, -1 none
    } cases[] = {
        {"same place", 0, 0, 0},
        {"0.05″ in Dec", 0, edge, 0},
        {"just over 0.05″ in Dec", 0, std::nextafter(edge, 1.0), -1},
        {"0.0135″ of RA seconds ×15 within", 9e-7, 0, 0},
        {"RA ×15 over the edge", 1e-6, 0, -1},
    };
    for (const Case& c : cases) {
        CImageFrame reference, frame;
        reference.m_CatalogStars.Ra = {0};
        reference.m_CatalogStars.Dec = {0};
        AddRow(reference, 10, 10, 0);
        frame.m_CatalogStars.Ra = {c.ra};
        frame.m_CatalogStars.Dec = {c.dec};
        AddRow(frame, 12, 12, 0);
        const ops::StarMatches m = ops::MatchCatalogueStars(reference, frame);
        EXPECT_EQ(m.row[0], c.expected) << c.what;
        EXPECT_EQ(m.count, c.expected >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(m.catalogued, 1) << c.what;
    }

    CImageFrame reference, frame;
    reference.m_CatalogStars.Ra = {1, 2, 3};
    reference.m_CatalogStars.Dec = {10, 10, 10};
    AddRow(reference, 10, 10, 0);
    AddRow(reference, 20, 20, -1); // not catalogued
    AddRow(reference, 30, 30, 7);  // beyond the columns
    AddRow(reference, 40, 40, 1);
    frame.m_CatalogStars.Ra = {2, 1 + 1e-7, 1 - 1e-7, 1};
    frame.m_CatalogStars.Dec = {10, 10, 10, 10};
    AddRow(frame, 1, 1, 9); // beyond the columns
    AddRow(frame, 1, 1, 1); // 1e-7 h off
    AddRow(frame, 1, 1, 2); // 1e-7 h off the other way: a tie, the first wins
    AddRow(frame, 1, 1, 0);
    AddRow(frame, 1, 1, 3); // the exact place, nearest
    const ops::StarMatches m = ops::MatchCatalogueStars(reference, frame);
    EXPECT_EQ(m.referenceRows, 4);
    EXPECT_EQ(m.catalogued, 2);
    EXPECT_EQ(m.count, 2);
    EXPECT_EQ(m.row[0], 4);
    EXPECT_EQ(m.row[1], -1);
    EXPECT_EQ(m.row[2], -1);
    EXPECT_EQ(m.row[3], 3);

    // Ties: two rows of the same star, the first wins.
    CImageFrame twice;
    twice.m_CatalogStars.Ra = {1};
    twice.m_CatalogStars.Dec = {10};
    AddRow(twice, 5, 5, 0);
    AddRow(twice, 6, 6, 0);
    EXPECT_EQ(ops::MatchCatalogueStars(reference, twice).row[0], 0);
}

// The reference rows beyond 300 take no part, and once a scan of the other
// frame has met more than 300 catalogued rows it looks at the first 300 rows
// only, that scan included. Here the other frame lists 305 stars backwards,
// each after an uncatalogued row: the 301st catalogued row is row 601, so
// the scan for star 0 (row 609) stops before it, and later scans reach the
// stars in rows below 300, stars 155 to 304.
TEST(FrameToFrame, ThreeHundredRowsAtMost)
{
    CImageFrame reference, frame;
    Build(reference, frame, Field(305));
    const ops::StarMatches m = ops::MatchCatalogueStars(reference, frame);
    EXPECT_EQ(m.referenceRows, 300);
    EXPECT_EQ(m.catalogued, 300);
    EXPECT_EQ(m.count, 145);
    EXPECT_EQ(m.row[0], -1);
    EXPECT_EQ(m.row[154], -1);
    EXPECT_EQ(m.row[155], 299);
    EXPECT_EQ(m.row[299], 11);
    EXPECT_EQ(m.row[300], -1);
}

// Per slot: a frame with 4 matches is fitted (the known map), one with 3 is
// not and keeps the marker, and the slots after it are still fitted; empty
// slots and the reference keep the marker.
TEST(FrameToFrame, FourMatchesFittedThreeNotAndTheOthersGoOn)
{
    CImageFrame reference, three, four, five;
    CImageFrame ref3, ref4, ref5;
    const auto stars = Field(5);
    Build(ref3, three, {stars.begin(), stars.begin() + 3});
    Build(ref4, four, {stars.begin(), stars.begin() + 4});
    Build(reference, five, stars);
    std::vector<CImageFrame*> slots = {&three, &reference, nullptr, &four, &five};
    ops::TransformTables forward, inverse;
    ASSERT_EQ(ops::ReduceFrameToFrame(slots, &reference, forward, inverse), 5);
    ASSERT_EQ(forward.size(), 6u);
    for (int s : {0, 1, 2})
        EXPECT_EQ(forward[ops::kXx][static_cast<std::size_t>(s)], ops::kNoFrameTransform) << "slot " << s;
    // The normal equations square the condition of pixel positions up to
    // 1000: exact data come back within 1e-6 px.
    for (int s : {3, 4}) {
        ASSERT_TRUE(ops::HasFrameTransform(forward, inverse, static_cast<std::size_t>(s))) << "slot " << s;
        double xs, ys;
        Known(700, 300, xs, ys);
        const std::size_t i = static_cast<std::size_t>(s);
        EXPECT_NEAR(forward[ops::kXx][i] * 700 + forward[ops::kXy][i] * 300 + forward[ops::kX0][i], xs, 1e-6);
        EXPECT_NEAR(forward[ops::kYx][i] * 700 + forward[ops::kYy][i] * 300 + forward[ops::kY0][i], ys, 1e-6);
        EXPECT_NEAR(inverse[ops::kXx][i] * xs + inverse[ops::kXy][i] * ys + inverse[ops::kX0][i], 700, 1e-6);
        EXPECT_NEAR(inverse[ops::kYx][i] * xs + inverse[ops::kYy][i] * ys + inverse[ops::kY0][i], 300, 1e-6);
    }
    // Without a reference nothing is fitted.
    ASSERT_EQ(ops::ReduceFrameToFrame(slots, nullptr, forward, inverse), 5);
    for (std::size_t s = 0; s < 5; ++s)
        EXPECT_FALSE(ops::HasFrameTransform(forward, inverse, s));
}

// A star whose position on either frame has x or y of 0 or below (a failed
// measurement) takes no part: with it broken the fit is still the known map;
// with two of five broken only 3 equations remain, enough for the affine
// map, and with three broken the pair is not fitted.
TEST(FrameToFrame, FailedMeasurementsTakeNoPart)
{
    struct Case {
        const char* what;
        std::vector<int> broken; // stars given a bad position, each a different way
        bool fitted;
    } cases[] = {
        {"none", {}, true},
        {"one", {2}, true},
        {"two", {0, 3}, true},
        {"three", {0, 1, 4}, false},
    };
    for (const Case& c : cases) {
        auto stars = Field(5);
        int way = 0;
        for (int b : c.broken) {
            Star& s = stars[static_cast<std::size_t>(b)];
            switch (way++ % 4) {
            case 0: s.x = 0; break;
            case 1: s.ys = -1; break;
            case 2: s.y = -5; break;
            default: s.xs = 0; break;
            }
            // Far off the map: it would spoil the fit if it took part.
            s.x += s.x > 0 ? 300 : 0;
        }
        CImageFrame reference, frame;
        Build(reference, frame, stars);
        ops::AffineMap forward{}, inverse{};
        const bool fitted = ops::FitAffinePair(reference, frame, ops::MatchCatalogueStars(reference, frame), forward,
                                               inverse);
        EXPECT_EQ(fitted, c.fitted) << c.what;
        if (!fitted || !c.fitted)
            continue;
        double xs, ys;
        Known(123, 456, xs, ys);
        EXPECT_NEAR(forward[ops::kXx] * 123 + forward[ops::kXy] * 456 + forward[ops::kX0], xs, 1e-6) << c.what;
        EXPECT_NEAR(forward[ops::kYx] * 123 + forward[ops::kYy] * 456 + forward[ops::kY0], ys, 1e-6) << c.what;
    }
}

// One outlier among many good stars: the first pass finds it above 3 px and
// drops it, and the second pass's fit, the known map, is kept.
TEST(FrameToFrame, OneOutlierIsDropped)
{
    auto stars = Field(12);
    stars[5].xs += 25;
    CImageFrame reference, frame;
    Build(reference, frame, stars);
    ops::AffineMap forward{}, inverse{};
    ASSERT_TRUE(ops::FitAffinePair(reference, frame, ops::MatchCatalogueStars(reference, frame), forward, inverse));
    double xs, ys;
    Known(321, 654, xs, ys);
    EXPECT_NEAR(forward[ops::kXx] * 321 + forward[ops::kXy] * 654 + forward[ops::kX0], xs, 1e-6);
    EXPECT_NEAR(forward[ops::kYx] * 321 + forward[ops::kYy] * 654 + forward[ops::kY0], ys, 1e-6);
}

// The pass rule on a polynomial of order 0 (the mean, computed exactly):
// x' of 10, 10, 10, 14 gives residuals 1, 1, 1 and exactly 3.0, so the star
// is dropped but no pass follows and the mean 11 stands; with 14.5 the
// largest is above 3, a second pass runs without it and gives 10. The y
// maps stay exact.
TEST(FrameToFrame, ExactlyThreePixelsEndsThePasses)
{
    for (const auto& [last, expected] : {std::pair{14.0, 11.0}, std::pair{14.5, 10.0}}) {
        std::vector<Star> stars = {{1, 1, 5, 5, 10, 20}, {2, 1, 6, 6, 10, 20}, {3, 1, 7, 7, 10, 20},
                                   {4, 1, 8, 8, last, 20}};
        CImageFrame reference, frame;
        Build(reference, frame, stars);
        ops::PairMaps maps;
        ASSERT_TRUE(ops::FitPolynomialPair(reference, frame, ops::MatchCatalogueStars(reference, frame), 0, maps));
        ASSERT_EQ(maps[ops::kForwardX].size(), 1u);
        EXPECT_EQ(maps[ops::kForwardX][0], expected) << "last x' " << last;
        EXPECT_EQ(maps[ops::kForwardY][0], 20.0) << "last x' " << last;
    }
}

// Five usable stars with a bad one: it is dropped, and the pass with 4
// equations is the last whatever its residuals (one of the four is 6 px
// off the map): the stored maps are numpy's fit of those four rows.
TEST(FrameToFrame, FiveStarsWithABadOneEndWithFourEquations)
{
    auto stars = Field(5);
    stars[2].xs += 80;
    stars[4].ys += 6;
    CImageFrame reference, frame;
    Build(reference, frame, stars);
    ops::AffineMap forward{}, inverse{};
    ASSERT_TRUE(ops::FitAffinePair(reference, frame, ops::MatchCatalogueStars(reference, frame), forward, inverse));
    std::vector<Star> kept = {stars[0], stars[1], stars[3], stars[4]};
    const auto want = NumpyMaps(kept, 1, true);
    ASSERT_EQ(want.size(), 4u);
    ExpectRelative(AsList(forward, false), want[0], 1e-9, "forward x");
    ExpectRelative(AsList(forward, true), want[1], 1e-9, "forward y");
    ExpectRelative(AsList(inverse, false), want[2], 1e-9, "inverse x");
    ExpectRelative(AsList(inverse, true), want[3], 1e-9, "inverse y");
}

// Order 3 needs more usable pairs than its 10 terms: 10 pairs leave the
// slot without registration and the result 0; 11 are fitted, the
// coefficients numpy's least squares on the same rows. Another slot after
// the failed one is registered all the same.
TEST(FrameToFrame, CubicRegistrationNeedsElevenPairs)
{
    // Positions a few pixels apart keep the cubic normal equations well
    // enough conditioned to compare coefficients closely.
    auto field = [](int n) {
        std::vector<Star> stars;
        for (int i = 0; i < n; ++i) {
            Star s{};
            s.ra = 3 + i * 0.001;
            s.dec = -10;
            s.x = 1.5 + (i * 7) % 11 * 0.9;
            s.y = 2.0 + (i * 3) % 11 * 0.8 + 0.1 * i;
            // A mildly curved map with some scatter.
            s.xs = 2 + 1.01 * s.x + 0.002 * s.x * s.x * s.y + 0.01 * std::sin(i);
            s.ys = 1 + 0.98 * s.y - 0.003 * s.x * s.y + 0.01 * std::cos(3 * i);
            stars.push_back(s);
        }
        return stars;
    };
    CImageFrame reference, ten, eleven, ref10;
    Build(ref10, ten, field(10));
    const auto stars = field(11);
    Build(reference, eleven, stars);
    ops::PolynomialTransforms tables;
    std::vector<CImageFrame*> slots = {&reference, &ten, &eleven};
    EXPECT_EQ(ops::ReduceFramesForSearch(slots, &reference, 3, tables), 0);
    ASSERT_EQ(tables.size(), 4u);
    for (const auto& table : tables) {
        ASSERT_EQ(table.size(), 3u);
        EXPECT_TRUE(table[0].empty());
        EXPECT_TRUE(table[1].empty());
        EXPECT_EQ(table[2].size(), 10u);
    }
    const auto want = NumpyMaps(stars, 3, false);
    ASSERT_EQ(want.size(), 4u);
    ExpectRelative(tables[ops::kPolyFwdX][2], want[0], 1e-9, "forward x");
    ExpectRelative(tables[ops::kPolyFwdY][2], want[1], 1e-9, "forward y");
    ExpectRelative(tables[ops::kPolyInvX][2], want[2], 1e-9, "inverse x");
    ExpectRelative(tables[ops::kPolyInvY][2], want[3], 1e-9, "inverse y");

    // With only the fitted frame every pair is handled.
    slots = {&reference, nullptr, &eleven};
    EXPECT_EQ(ops::ReduceFramesForSearch(slots, &reference, 3, tables), 1);
    EXPECT_EQ(tables[ops::kPolyFwdX][2].size(), 10u);
}

// The Julian date of a frame's exposure start from its date and clock time.
TEST(FrameToFrame, FrameJulianDate)
{
    struct Case {
        int year, month, day, hour, minute;
        double second, jd;
    } cases[] = {
        {2000, 1, 1, 12, 0, 0, 2451545.0},
        {2024, 3, 5, 20, 0, 0, 2460375.0 + 1.0 / 3},
        {1999, 12, 31, 23, 59, 30, 2451544.0 + (23 * 3600 + 59 * 60 + 30 - 43200) / 86400.0},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        f.m_nYear = c.year;
        f.m_nMonth = c.month;
        f.m_nDay = c.day;
        f.m_nHour = c.hour;
        f.m_nMinute = c.minute;
        f.m_dSecond = c.second;
        EXPECT_NEAR(ops::FrameJulianDate(f), c.jd, 1e-8) << c.year << "-" << c.month << "-" << c.day;
    }
}

} // namespace
