// Marking a star list on a plate scan: the reading of konf.txt, the fit of
// the map against numpy.linalg.lstsq, the marks against a numpy
// re-implementation of the centroid on a frame of Gaussian stars (fixture
// step 87-star-list.sh), 6cn.dat's bytes, and what the command refuses.
#include "ops/PlateStarList.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// A mark of the oracle: left at its predicted position (x, y), or the
// centroid's sums over the pixels of at least 1000 ADU.
struct OracleMark {
    // Selects how At reads v: two numbers for a predicted position, six sums for a centroid.
    bool centroid = false;
    // For a centroid: the sums of value times x, value times y and value, then the sums of x and y
    // and the pixel count. Keeping sums instead of a finished centroid lets the background be
    // chosen later.
    double v[6] = {};
    // The mark with background b taken off each counted pixel.
    std::pair<double, double> At(double b) const
    {
        if (!centroid)
            return {v[0], v[1]};
        // Taking b off each pixel turns the sum of value times x into v[0] - b * v[3], and the
        // weight into v[2] - b * v[5]. Values 1000 at x = 3 and 3000 at x = 4 with b = 200 give
        // (15000 - 1400) / (4000 - 400) = 3.78, the same as weighting by 800 and 2800.
        return {(v[0] - b * v[3]) / (v[2] - b * v[5]), (v[1] - b * v[4]) / (v[2] - b * v[5])};
    }
};

// Expected values read from the fixture. The list is in the list's own u, v coordinates, measured
// holds frame positions, and marks5 and marks3 belong to the runs with five and three measured
// objects. The map holds a0, a1, a2, then b0, b1, b2.
struct Oracle {
    std::vector<ops::ListStar> list;
    std::vector<std::pair<double, double>> measured;
    std::vector<OracleMark> marks5, marks3;
    double map[6] = {};
};

// Reads whitespace-separated tokens, each key deciding how many numbers follow it. A file that
// cannot be opened gives an empty Oracle, so the tests check the list before relying on it.
Oracle ReadOracle()
{
    Oracle o;
    std::ifstream in(testing_support::TestDataPath("starlist/expected.txt"));
    std::string key;
    while (in >> key) {
        if (key == "map") {
            for (double& c : o.map)
                in >> c;
            continue;
        }
        if (key == "m5" || key == "m3") {
            std::string kind;
            OracleMark mark;
            in >> kind;
            mark.centroid = kind == "c";
            // The count must match the kind, or the leftover numbers would be taken for the next
            // keys.
            for (int i = 0; i < (mark.centroid ? 6 : 2); ++i)
                in >> mark.v[i];
            (key == "m5" ? o.marks5 : o.marks3).push_back(mark);
            continue;
        }
        double a = 0, b = 0;
        in >> a >> b;
        if (key == "list")
            o.list.push_back({a, b});
        else if (key == "measured")
            o.measured.emplace_back(a, b);
    }
    return o;
}

// The fixture frame (unsigned 16-bit, background 200) and its first
// measured objects.
void LoadFrame(CImageFrame& frame, const Oracle& o, int measured)
{
    constexpr int kW = 320, kH = 260;
    std::ifstream in(testing_support::TestDataPath("starlist/frame.u16"), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ASSERT macros need a void function, so the frame is handed back through the reference. The
    // size check also keeps the indexing below within the buffer.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kW * kH * 2));
    ASSERT_TRUE(frame.AllocatePixels(17, kH, kW));
    frame.m_dMaxValue = 65535;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            frame.SetPixel(r, c, platform::ReadLE<std::uint16_t>(&bytes[2 * static_cast<std::size_t>(r * kW + c)]));
    // A known first pixel catches swapped bytes: 190 read in the wrong order would be 48640.
    ASSERT_EQ(frame.GetPixel(0, 0), 190.0);
    frame.m_bLoaded = 1;
    for (int i = 0; i < measured; ++i)
        frame.AddMeasuredObject(o.measured[static_cast<std::size_t>(i)].first,
                                o.measured[static_cast<std::size_t>(i)].second, 1, 1, 1, 1, 1, 1, -1, 0, 0);
}

std::string KonfText(const std::vector<ops::ListStar>& list)
{
    std::string text;
    // Four decimals are written, so an oracle position with more would come back rounded and miss
    // the 1e-9 comparisons. The first two columns are filler to the reader, which takes u and v
    // from the third and fourth.
    for (std::size_t i = 0; i < list.size(); ++i)
        text += platform::Format("%3zu  12.5 %10.4f %10.4f\r\n", i, list[i].u, list[i].v);
    return text;
}

TEST(PlateStarList, MarksMatchTheOracle)
{
    const Oracle o = ReadOracle();
    ASSERT_EQ(o.list.size(), 9u);
    // Both runs expect the same map, so measured objects after the third must not influence the
    // fit; only the expected marks differ.
    for (const int measured : {5, 3}) {
        SCOPED_TRACE(measured);
        ScopedFolders folders;
        folders.Write("data/konf.txt", KonfText(o.list));
        const std::string data = folders.Root().string() + "/data/";
        const std::vector<ops::ListStar> list = ops::ReadStarList(data + "konf.txt");
        ASSERT_EQ(list.size(), o.list.size());
        CImageFrame frame;
        LoadFrame(frame, o, measured);
        frame.AddMarkedObject(5, 5, 3);
        const ops::StarListResult result = ops::MarkStarList(frame, list, 7, data + "6cn.dat");
        ASSERT_EQ(result.error, "");
        const double got[6] = {result.map.a[0], result.map.a[1], result.map.a[2],
                               result.map.b[0], result.map.b[1], result.map.b[2]};
        // The tolerance is absolute near zero and relative for large coefficients: one of 300 may
        // differ by about 3e-7.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], o.map[i], 1e-9 * (1 + std::fabs(o.map[i]))) << "coefficient " << i;
        const auto& expected = measured == 5 ? o.marks5 : o.marks3;
        ASSERT_EQ(frame.m_nMarkedObjects, static_cast<int>(expected.size())) << "the earlier mark went with the lists";
        EXPECT_EQ(result.marks, frame.m_nMarkedObjects);
        EXPECT_EQ(frame.m_nMeasuredObjects, 0);
        // Every centroid of the run used the background its first one
        // sampled (the frame keeps it once it has a sigma).
        ASSERT_GT(frame.m_dSampleSigma, 0);
        const double background = frame.m_dBackground;
        // The oracle marks are computed with the frame's own background, so a wrong one would
        // shift both sides alike. These bounds tie it to the fixture's level of 200 and keep it
        // well below the 1000 ADU threshold.
        EXPECT_GT(background, 199);
        EXPECT_LT(background, 400);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto at = expected[i].At(background);
            EXPECT_NEAR(frame.m_MarkedObjects.x[i], at.first, 1e-9) << "mark " << i;
            EXPECT_NEAR(frame.m_MarkedObjects.y[i], at.second, 1e-9) << "mark " << i;
            EXPECT_EQ(frame.m_MarkedObjects.radius[i], 7);
        }
        // 6cn.dat: a0, b0, a1, b1, a2, b2, each a double and two zero bytes.
        const std::string bytes = folders.Read("data/6cn.dat");
        ASSERT_EQ(bytes.size(), 60u);
        // got lists all of a before b, while the file alternates them: field 1, at byte 10, is b0,
        // which is got[3].
        const double order[6] = {got[0], got[3], got[1], got[4], got[2], got[5]};
        for (int f = 0; f < 6; ++f) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 10 * f;
            EXPECT_EQ(platform::ReadLE<double>(p), order[f]) << "field " << f;
            EXPECT_EQ(p[8], 0);
            EXPECT_EQ(p[9], 0);
        }
    }
}

// The map passes exactly through stars 0 and 1 and 0.05 px beyond star 2.
TEST(PlateStarList, FitThroughTheReferenceStars)
{
    const ops::ListStar stars[3] = {{-3, 7}, {40, 2}, {11, 55}};
    const double x[3] = {100, 420.5, 180}, y[3] = {80, 95, 400.25};
    ops::ListMap map;
    ASSERT_TRUE(ops::FitListMap(stars, x, y, map));
    for (int i = 0; i < 3; ++i) {
        const double shift = i == 2 ? 0.05 : 0.0;
        EXPECT_NEAR(map.X(stars[i].u, stars[i].v), x[i] + shift, 1e-9) << i;
        EXPECT_NEAR(map.Y(stars[i].u, stars[i].v), y[i] + shift, 1e-9) << i;
    }
    // All three satisfy v = 2u, so the determinant 1 * 4 - 2 * 2 is zero and no unique map exists.
    const ops::ListStar line[3] = {{0, 0}, {1, 2}, {2, 4}};
    EXPECT_FALSE(ops::FitListMap(line, x, y, map)) << "on one line";
    // Two equal stars leave only two distinct points, too few to fix an affine map.
    const ops::ListStar same[3] = {{5, 5}, {5, 5}, {9, 1}};
    EXPECT_FALSE(ops::FitListMap(same, x, y, map));
}

TEST(PlateStarList, ReadingTheList)
{
    ScopedFolders folders;
    const std::string path = folders.Root().string() + "/data/konf.txt";
    const struct {
        const char* name;
        std::string text;
        std::vector<double> u;
    } cases[] = {
        {"four lines", "0 0 1 2\r\n1 0 3 4\r\n2 0 5 6\r\n3 0 7 8\r\n", {1, 3, 5, 7}},
        {"a short last line is read", "0 0 10.5 20.5\r\n1 0 30 40\r\n2 0 5 6\r\n", {10.5, 30, 5}},
        {"a file shorter than 20 bytes with two lines", "0 0 1 2\r\n0 0 3 4\r\n", {1, 3}},
        {"no line end at the end", "0 0 1 2\r\n0 0 3 4", {1, 3}},
        {"blank lines at the end add nothing", "0 0 1 2\r\n\r\n\r\n  \r\n", {1}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        folders.Write("data/konf.txt", c.text);
        const auto stars = ops::ReadStarList(path);
        std::vector<double> u;
        for (const auto& s : stars)
            u.push_back(s.u);
        // Only u is compared, which is the third number of each line, in file order.
        EXPECT_EQ(u, c.u) << c.name;
    }
    std::string many;
    for (int i = 0; i < 1005; ++i)
        many += platform::Format("%d 0 %d 1\r\n", i, i);
    folders.Write("data/konf.txt", many);
    // Reading stops at 1000 stars, without an error for the five lines beyond.
    EXPECT_EQ(ops::ReadStarList(path).size(), 1000u);
    // A missing file throws, whereas an empty one above gives an empty list.
    EXPECT_THROW(ops::ReadStarList(folders.Root().string() + "/data/none.txt"), platform::FileError);
}

// What the command refuses leaves the frame and 6cn.dat as they were.
TEST(PlateStarList, RefusedWithoutReferenceStars)
{
    const Oracle o = ReadOracle();
    ASSERT_FALSE(o.list.empty());
    // The first three stars lie on u = v and the fourth does not. Refusal therefore shows that the
    // fit takes the first three and does not look further for a usable star.
    const std::vector<ops::ListStar> line = {{0, 0}, {1, 1}, {2, 2}, {5, 9}};
    const struct {
        const char* name;
        int measured;
        std::vector<ops::ListStar> list;
    } cases[] = {
        {"two measured objects", 2, o.list},
        {"two list stars", 5, {o.list[0], o.list[1]}},
        {"reference stars on one line", 5, line},
    };
    for (const auto& c : cases) {
        ScopedFolders folders;
        CImageFrame frame;
        LoadFrame(frame, o, c.measured);
        // This mark must survive a refusal, whereas a successful run replaces it, so the command
        // has to check everything before it clears the lists.
        frame.AddMarkedObject(5, 5, 3);
        const std::string map = folders.Root().string() + "/data/6cn.dat";
        const ops::StarListResult result = ops::MarkStarList(frame, c.list, 7, map);
        EXPECT_NE(result.error, "") << c.name;
        EXPECT_EQ(frame.m_nMeasuredObjects, c.measured) << c.name;
        EXPECT_EQ(frame.m_nMarkedObjects, 1) << c.name;
        EXPECT_FALSE(folders.Exists("data/6cn.dat")) << c.name;
    }
}

// A background above the threshold takes pixels between the two out rather
// than giving them negative weight.
TEST(PlateStarList, CentroidWeightsNeverNegative)
{
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(17, 60, 60));
    frame.m_dMaxValue = 65535;
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 60; ++c)
            frame.SetPixel(r, c, 1200);
    frame.SetPixel(30, 33, 5000);
    // With a sigma already set, the given mean of 1500 serves as background instead of one sampled
    // from the pixels at 1200.
    frame.m_dSampleSigma = 5;
    frame.m_dSampleMean = 1500;
    double cx = 0, cy = 0, s = 0;
    ASSERT_TRUE(ops::CentroidAboveThreshold(frame, 30.25, 30.5, 10, cx, cy, s));
    // Pixel (row 30, column 33) counts at (30.25 + 3, 30.5 + 0): the disc
    // position, not the pixel centre.
    EXPECT_DOUBLE_EQ(cx, 33.25);
    EXPECT_DOUBLE_EQ(cy, 30.5);
    // Only the bright pixel counts: 5000 - 1500 = 3500. The others pass the 1000 threshold but lie
    // below the background; at -300 each, the roughly 314 pixels of the disc would swamp it.
    EXPECT_DOUBLE_EQ(s, 3500);
    frame.SetPixel(30, 33, 1200);
    cx = cy = s = -1;
    // With the bright pixel gone no weight is left to divide by, so the call reports failure.
    EXPECT_FALSE(ops::CentroidAboveThreshold(frame, 30.25, 30.5, 10, cx, cy, s));
    EXPECT_EQ(cx, -1) << "outputs untouched";
    // The disc's box must lie inside the border.
    frame.SetPixel(5, 5, 5000);
    EXPECT_FALSE(ops::CentroidAboveThreshold(frame, 10.9, 30, 10, cx, cy, s)) << "trunc(x - r) = 0";
    EXPECT_FALSE(ops::CentroidAboveThreshold(frame, 30, 30, 29.5, cx, cy, s)) << "trunc(x + r) = 59";
}

} // namespace
