// Identification against fixed star lists: star lists written through a
// known affine map onto a frame of rendered stars, checked mark by mark; the
// centroid above the fixed level; the guards of a missing or short list and
// of too few measured stars; the reduced detection and the ascending sort.
#include "catalog/StarListIdentifier.h"

#include "CatalogWorkspace.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using catalog::CStarListIdentifier;

namespace {

// The map of the tests from list coordinates to pixels, x = kA · (X, Y, 1)
// and y = kB · (X, Y, 1), and its inverse.
constexpr double kA[3] = {1.2, -0.3, 30}, kB[3] = {0.25, 1.1, 20};

void PixelsToList(double x, double y, double& X, double& Y)
{
    const double det = kA[0] * kB[1] - kA[1] * kB[0];
    const double u = x - kA[2], v = y - kB[2];
    X = (kB[1] * u - kA[1] * v) / det;
    Y = (-kB[0] * u + kA[0] * v) / det;
}

struct Point {
    double x, y;
};

// A 16-bit frame of the given sky with round Gaussian stars (peak 1000,
// sigma 1.5 px) at whole-pixel positions.
void RenderFrame(CImageFrame& f, int cols, int rows, double sky, const std::vector<Point>& stars)
{
    ASSERT_TRUE(f.AllocatePixels(16, rows, cols));
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double v = sky;
            for (const Point& s : stars) {
                const double d2 = (c - s.x) * (c - s.x) + (r - s.y) * (r - s.y);
                if (d2 < 100)
                    v += 1000 * std::exp(-d2 / (2 * 1.5 * 1.5));
            }
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(std::lround(v));
        }
}

// Writes `lines` list lines: the given predictions at their list lines, the
// rest far off the frame. Predictions of stars to be centred lie half a
// pixel off the whole pixels: the centroid weighs each pixel at the
// unrounded prediction plus its offset, so a prediction a rounding error
// below a whole pixel would move the result by one pixel.
std::string ListText(int lines, const std::vector<std::pair<int, Point>>& stars)
{
    std::vector<Point> at(static_cast<std::size_t>(lines), Point{-5000, -5000});
    for (const auto& [line, p] : stars)
        at[static_cast<std::size_t>(line)] = p;
    std::string text;
    for (const Point& p : at) {
        double X = 0, Y = 0;
        PixelsToList(p.x, p.y, X, Y);
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.9f %.9f\r\n", X, Y);
        text += buf;
    }
    return text;
}

class StarListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.settings->m_nFrameStars = 30;
        ws.settings->m_dIdentMaxResidual = 1.0;
        frame.m_strPath = ws.Data("list0001.fit");
    }
    // The measured objects: the basis stars, as the measurement leaves them
    // (an unmeasured row first, skipped).
    void Measure(const std::vector<Point>& basis)
    {
        frame.AddMeasuredObject(-1, -1, 0, 0, 0, 0, 0, 0, -1, 0, 0);
        for (const Point& p : basis)
            frame.AddMeasuredObject(p.x, p.y, 0, 0, 0, 0, 0, 0, -1, 0, 0);
    }
    std::vector<Point> Marks() const
    {
        std::vector<Point> out;
        for (int k = 0; k < frame.m_nMarkedObjects; ++k)
            out.push_back({frame.m_MarkedObjects.x[k], frame.m_MarkedObjects.y[k]});
        return out;
    }
    bool PartialFrameWritten() const { return std::filesystem::exists(ws.Data("list0001.mfk")); }

    testing_support::Workspace ws;
    CImageFrame frame;
};

void ExpectMarks(const std::vector<Point>& got, const std::vector<Point>& expected, double tolerance)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].x, expected[k].x, tolerance) << "mark " << k;
        EXPECT_NEAR(got[k].y, expected[k].y, tolerance) << "mark " << k;
    }
}

} // namespace

TEST_F(StarListTest, ListStarsAreCentredAndMarkedInListOrder)
{
    // Basis stars at lines 0, 1, 2; a star predicted 2 px right and 1 px up
    // of its image; a prediction on the frame whose disc reaches the edge
    // and one on empty sky (both marked where predicted); lines off the
    // frame give nothing.
    const std::vector<Point> stars = {{100, 80}, {300, 90}, {180, 260}, {400, 200}};
    RenderFrame(frame, 500, 340, 50, stars);
    // The centroid of a star from a prediction at a half pixel lies half a
    // pixel from its image.
    const std::vector<Point> basis = {{100.5, 80.5}, {300.5, 90.5}, {180.5, 260.5}};
    const Point star{400.5, 200.5};
    Measure(basis);
    frame.AddMarkedObject(10, 10, 5); // replaced
    ws.settings->m_nAperture = 7;
    testing_support::Spit(ws.Data("bhabl3a.txt"), ListText(264, {{0, basis[0]},
                                                                  {1, basis[1]},
                                                                  {2, basis[2]},
                                                                  {17, {402.5, 199.5}},
                                                                  {40, {30.5, 150.25}},
                                                                  {41, {250, 200}},
                                                                  {263, {600, 100}}}));
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "3 звезд отождествлено.");
    platform::ScopedPrompter use(script);

    CStarListIdentifier id(&frame, ws.settings.get());
    id.TakeMeasuredStars();
    EXPECT_EQ(id.m_nImageStars, 30); // n stays
    EXPECT_EQ(id.m_pDetCol.size(), 100u);
    id.IdentifyByList(0.5, 0.5, ws.settings->m_nAperture, 0);

    ExpectMarks(Marks(), {basis[0], basis[1], basis[2], star, {30.5, 150.25}, {250, 200}}, 1e-6);
    EXPECT_EQ(frame.m_MarkedObjects.radius[0], 7);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    EXPECT_TRUE(PartialFrameWritten());
    ASSERT_EQ(script.Asked().size(), 1u) << script.Report();
    EXPECT_EQ(script.Asked()[0].text,
              "3 звезд отождествлено.\r\nMx=   0.00000 My=   0.00000\r\nGamma= 3.487 deg.\r\nTheta=-15.255 deg.\r\n");
    EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Information);
    EXPECT_TRUE(id.m_catalog.Ra.empty());
    EXPECT_EQ(id.m_pXi.size(), 264u);
}

TEST_F(StarListTest, ReportFollowsTheResidualLimitAndTheQuietFlag)
{
    RenderFrame(frame, 500, 340, 50, {{100, 80}, {300, 90}, {180, 260}});
    const std::vector<Point> basis = {{100.5, 80.5}, {300.5, 90.5}, {180.5, 260.5}};
    testing_support::Spit(ws.Data("bhabl3a.txt"), ListText(264, {{0, basis[0]}, {1, basis[1]}, {2, basis[2]}}));
    struct Case {
        double limit;
        std::uint8_t quiet;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        {1.0, 1, nullptr},
        {0.0, 0, "Звездное поле не отождествлено."},
        {-1.0, 1, "Звездное поле не отождествлено."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " quiet " << int(c.quiet));
        std::filesystem::remove(ws.Data("list0001.mfk"));
        frame.m_nMeasuredObjects = 0;
        Measure(basis);
        ws.settings->m_dIdentMaxResidual = c.limit;
        platform::ScriptedPrompter script;
        if (c.message)
            script.AnswerMessage(platform::MessageAnswer::Ok, c.message);
        platform::ScopedPrompter use(script);
        CStarListIdentifier id(&frame, ws.settings.get());
        id.TakeMeasuredStars();
        id.IdentifyByList(0, 0, 5, c.quiet);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(script.Asked().size(), c.message ? 1u : 0u);
        EXPECT_EQ(frame.m_nMarkedObjects, 3);
        EXPECT_TRUE(PartialFrameWritten());
    }
}

TEST_F(StarListTest, ThreeStarsListUsesItsBasisLinesAndMarksCentroidsOnTheFrame)
{
    RenderFrame(frame, 500, 340, 50, {{100, 80}, {300, 90}, {180, 260}, {400, 200}});
    const std::vector<Point> basis = {{100.5, 80.5}, {300.5, 90.5}, {180.5, 260.5}};
    const Point star{400.5, 200.5};
    Measure(basis);
    testing_support::Spit(ws.Data("z09653.con"), ListText(805, {{563, basis[0]},
                                                                 {53, basis[1]},
                                                                 {88, basis[2]},
                                                                 {0, {398.5, 201.5}},
                                                                 {1, {-20, 100}},
                                                                 {700, {470, 320}}}));
    platform::ScriptedPrompter script; // no message on success, quiet or not
    platform::ScopedPrompter use(script);
    CStarListIdentifier id(&frame, ws.settings.get());
    id.TakeMeasuredStars();
    id.IdentifyByThreeStars(0, 0, 6, 0);
    EXPECT_TRUE(script.Asked().empty()) << script.Report();
    // In list order: line 0 on its star, line 53 (basis 1), line 88 (basis
    // 2), line 563 (basis 0), line 700 at its prediction (its disc reaches
    // the edge); line 1 is off the frame.
    ExpectMarks(Marks(), {star, basis[1], basis[2], basis[0], {470, 320}}, 1e-6);
    EXPECT_FALSE(PartialFrameWritten());
    EXPECT_TRUE(id.m_catalog.Ra.empty());
}

TEST_F(StarListTest, MissingShortListOrTooFewStarsChangeNothing)
{
    const std::vector<Point> basis = {{100, 80}, {300, 90}, {180, 260}};
    RenderFrame(frame, 500, 340, 50, basis);
    struct Case {
        const char* what;
        int lines;          // list lines written, -1 none
        int measured;       // basis stars measured
        bool threeStars;
    };
    const Case cases[] = {
        {"no list", -1, 3, false},
        {"list one line short", 263, 3, false},
        {"two measured stars", 264, 2, false},
        {"no three-star list", -1, 3, true},
        {"three-star list short", 804, 3, true},
        {"three-star list, one measured star", 805, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.threeStars ? "z09653.con" : "bhabl3a.txt";
        std::filesystem::remove(ws.Data("bhabl3a.txt"));
        std::filesystem::remove(ws.Data("z09653.con"));
        if (c.lines >= 0) {
            const int b0 = c.threeStars ? 563 : 0, b1 = c.threeStars ? 53 : 1, b2 = c.threeStars ? 88 : 2;
            std::string text = ListText(std::max(c.lines, 564), {{b0, basis[0]}, {b1, basis[1]}, {b2, basis[2]}});
            // Keep the first c.lines lines.
            std::size_t end = 0;
            for (int k = 0; k < c.lines; ++k)
                end = text.find('\n', end) + 1;
            testing_support::Spit(ws.Data(name), text.substr(0, end));
        }
        frame.m_nMeasuredObjects = 0;
        frame.m_nMarkedObjects = 0;
        Measure(std::vector<Point>(basis.begin(), basis.begin() + c.measured));
        frame.AddMarkedObject(10, 10, 5);
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "Звездное поле не отождествлено.");
        platform::ScopedPrompter use(script);
        CStarListIdentifier id(&frame, ws.settings.get());
        id.TakeMeasuredStars();
        if (c.threeStars)
            id.IdentifyByThreeStars(0, 0, 5, 1);
        else
            id.IdentifyByList(0, 0, 5, 1);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(frame.m_nMeasuredObjects, c.measured + 1);
        ASSERT_EQ(frame.m_nMarkedObjects, 1);
        EXPECT_EQ(frame.m_MarkedObjects.x[0], 10);
        EXPECT_FALSE(PartialFrameWritten());
    }
}

TEST_F(StarListTest, CentroidAboveLevel)
{
    const Point star{200, 150};
    struct Case {
        const char* what;
        double sky, x, y;
        int result;
        double cx, cy, tolerance; // expected centroid
    };
    const Case cases[] = {
        {"on the star", 50, 200, 150, 1, 200, 150, 1e-9},
        {"off by whole pixels: the star alone counts", 50, 203, 148, 1, 200, 150, 1e-9},
        // Weights at the unrounded positions: the fraction carries over.
        {"half a pixel off", 50, 200.5, 150.25, 1, 200.5, 150.25, 1e-9},
        {"empty sky below the level", 50, 400, 150, 0, 0, 0, 0},
        // A sky above the level, so that only the edge rule can fail them.
        {"at the left edge", 120, 50.9, 150, 0, 0, 0, 0},
        {"just inside the left edge", 120, 51, 150, 1, 0, 0, -1},
        {"at the bottom edge", 120, 200, 249, 0, 0, 0, 0},
        {"just inside the bottom edge", 120, 200, 248.9, 1, 0, 0, -1},
        {"not a number", 50, std::nan(""), 150, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame f;
        RenderFrame(f, 400, 300, c.sky, {star});
        CProperties settings;
        CStarListIdentifier id(&f, &settings);
        double cx = -7, cy = -7, sum = -7;
        EXPECT_EQ(id.CentroidAboveLevel(c.x, c.y, 50, cx, cy, sum), c.result);
        if (c.result == 0) {
            EXPECT_EQ(cx, -7);
            EXPECT_EQ(sum, -7);
        } else if (c.tolerance >= 0) {
            EXPECT_NEAR(cx, c.cx, c.tolerance);
            EXPECT_NEAR(cy, c.cy, c.tolerance);
            EXPECT_GT(sum, 1000);
        }
    }

    // A sky above the level counts everywhere in the disc: the centroid is
    // pulled from the star toward the disc's centre.
    CImageFrame f;
    RenderFrame(f, 400, 300, 120, {star});
    CProperties settings;
    CStarListIdentifier id(&f, &settings);
    double cx = 0, cy = 0, sum = 0;
    ASSERT_EQ(id.CentroidAboveLevel(210, 150, 50, cx, cy, sum), 1);
    EXPECT_GT(cx, 208.0);
    EXPECT_LT(cx, 210.0);
    EXPECT_GT(sum, 120 * 7000.0);
}

TEST(StarListDetection, CellPeaksSortedByDistanceFromTheCentre)
{
    CImageFrame f;
    CProperties settings;
    // Peaks in three cells of a 200 x 100 frame (cells 20 x 10 px); one on
    // the frame's border rows is not kept.
    RenderFrame(f, 200, 100, 10, {{105, 55}, {15, 15}, {165, 75}, {45, 1}});
    CStarListIdentifier id(&f, &settings);
    id.DetectStarsFromCentre();
    EXPECT_EQ(id.m_dCellWidth, 20);
    EXPECT_EQ(id.m_dCellHeight, 10);
    ASSERT_EQ(id.m_pDetCol.size(), 100u);
    const int cols[] = {15, 165, 105}, rows[] = {15, 75, 55};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(id.m_pDetCol[k], cols[k]) << k;
        EXPECT_EQ(id.m_pDetRow[k], rows[k]) << k;
        EXPECT_DOUBLE_EQ(id.m_pDetBrightness[k], std::hypot(cols[k] - 100.0, rows[k] - 50.0)) << k;
    }
    EXPECT_EQ(id.m_pDetCol[3], -1);
}

TEST(StarListDetection, SortAscendingKeepsEqualKeysInOrder)
{
    for (int count : {5, 60}) {
        SCOPED_TRACE(count);
        std::vector<double> key(count), doubles(count);
        std::vector<int> a(count), b(count);
        for (int k = 0; k < count; ++k) {
            key[k] = (k * 7) % 5;
            a[k] = k;
            b[k] = -k;
            doubles[k] = k * 0.5;
        }
        CStarListIdentifier::SortAscending(key.data(), a.data(), b.data(), doubles.data(), count);
        for (int k = 1; k < count; ++k) {
            ASSERT_LE(key[k - 1], key[k]);
            if (key[k - 1] == key[k]) {
                EXPECT_LT(a[k - 1], a[k]); // stable
            }
        }
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(key[k], (a[k] * 7) % 5);
            EXPECT_EQ(b[k], -a[k]);
            EXPECT_EQ(doubles[k], a[k] * 0.5);
        }
    }
}
