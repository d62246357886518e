// Aperture photometry records byte for byte (worked out independently in
// python: ring growth, aperture rows, magnitudes and the table's pieces),
// the ring background's edge cases, and the star-pattern placement.
#include "frame/ImageFrame.h"
#include "ScopedFolders.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// Sky 1000 with a ripple of 0..16, a one-pixel star at (30, 30) and a
// 3 × 3 star at (50, 40); 72 columns by 64 rows, type -64.
void RippleFrame(CImageFrame& f)
{
    synthetic::Fill(f, -64, 64, 72, [](int r, int c) {
        double v = 1000 + (r * 37 + c * 11) % 17;
        if (r == 30 && c == 30)
            v += 5000;
        if (std::abs(r - 40) <= 1 && std::abs(c - 50) <= 1)
            v += 800;
        return v;
    });
    f.m_nYear = 2024;
    f.m_nMonth = 3;
    f.m_nDay = 7;
    f.m_nHour = 21;
    f.m_nMinute = 5;
    f.m_dSecond = 9.7;
    f.m_nExposure = 3000;
    f.m_dSampleSigma = 2.5; // the noise printed
    f.m_strPath = "C:\\obs\\f 1.fit";
}

TEST(WriteAperturePhotometry, LinesByteForByteForEveryFilterForm)
{
    // Star blocks: a bright star with a profile row; one whose row gives
    // sum - count × B of exactly 0 and a star value above 100000; a corner
    // star without a row and with negative flux; radius 1 (ring from 3).
    const char* blocks[] = {
        " 10  0 2024  3  7 21  5  9   3000   1 7    30    30  14.37551  18.65456   4    55     0   1008.0     2.5    12.5   1.50000  99.99999  99.99999  12.25000 ",
        " 10  0 2024  3  7 21  5  9   3000   2 2    50    40  13.97373 -99.99999   3    33     0   1008.0     2.5    -1.0   0.00010  -3.00000   2.00000  99.99999 ",
        " 10  0 2024  3  7 21  5  9   3000   3 0     0     0 -99.99999 -99.99999   5    26    55   1009.0     2.5    -1.0  99.99999  99.99999  99.99999  99.99999 ",
        " 10  0 2024  3  7 21  5  9   3000   4 0    10    60  22.11392 -99.99999   1     5     0   1007.0     2.5    -1.0   9.99000   8.88000   7.77000   6.66000 ",
    };
    struct Filter {
        const char* filter;
        int tag;
        const char* piece;
    } filters[] = {{"", 3, "       3 "}, {"  V", 12, "V     12 "}, {"Luminance", -1, "Lumin -1 "}};
    const int xs[] = {30, 50, 0, 10}, ys[] = {30, 40, 0, 60}, radii[] = {4, 3, 5, 1};
    const std::uint8_t kinds[] = {0, 7, 2};
    const double c1[] = {1.5, 0.0001, 0, 9.99}, c2[] = {0, -3, 0, 8.88}, c3[] = {-0.00005, 2, 0, 7.77},
                 c4[] = {12.25, 1e-5, 0, 6.66};
    for (const Filter& fl : filters) {
        SCOPED_TRACE(fl.filter);
        ScopedFolders folders;
        CImageFrame f;
        RippleFrame(f);
        f.m_strFilter = fl.filter;
        f.AddApertureSum(50000, 40, 12.5);
        f.AddApertureSum(20160, 20, 150000);
        f.WriteAperturePhotometry(xs, ys, radii, 4, kinds, 2, c1, c2, c3, c4, fl.tag);
        std::string expected;
        for (const char* b : blocks)
            expected += std::string(b) + fl.piece + "C:\\obs\\f 1.fit\r\n";
        EXPECT_EQ(folders.Read("results/fotom.txt"), expected);
        // Appended, never rewritten.
        f.WriteAperturePhotometry(xs, ys, radii, 1, kinds, 2, c1, c2, c3, c4, fl.tag);
        EXPECT_EQ(folders.Read("results/fotom.txt"), expected + blocks[0] + fl.piece + "C:\\obs\\f 1.fit\r\n");
    }
}

TEST(RingBackground, EdgeCases)
{
    CImageFrame f;
    RippleFrame(f);
    struct Row {
        const char* name;
        int x, y, radius;
        double expected;
    } rows[] = {
        {"radius 1 is taken as 3", 30, 30, 1, 1008},
        {"radius 2 is taken as 3", 30, 30, 2, 1008},
        {"corner: the edge stops the growth at once", 0, 0, 5, 1009},
        {"beside the 3 × 3 star", 50, 40, 3, 1008},
    };
    for (const Row& r : rows)
        EXPECT_EQ(f.RingBackground(r.x, r.y, r.radius), r.expected) << r.name;
    // A centre far off the frame: no ring has a pixel; the sample mean serves.
    f.m_dSampleMean = 1003.5;
    EXPECT_EQ(f.RingBackground(-500, -500, 3), 1003.5);
}

// 20 Gaussian stars on sky 1000 with noise, 256 × 256, binned by 4.
struct Pattern {
    std::vector<int> x, y, r;
};

Pattern StarFieldWithPattern(CImageFrame& f, int shiftX, int shiftY)
{
    Pattern p;
    std::vector<synthetic::Star> stars;
    synthetic::Noise pos(99);
    for (int i = 0; i < 20; ++i) {
        const int x = 30 + static_cast<int>((pos.Bits() % 190));
        const int y = 30 + static_cast<int>((pos.Bits() % 190));
        stars.push_back({static_cast<double>(x), static_cast<double>(y), 3000.0 + 200 * i});
        p.x.push_back(x - shiftX);
        p.y.push_back(y - shiftY);
        p.r.push_back(4);
    }
    synthetic::StarField(f, 256, 256, stars, 1000, 5, 17);
    f.BuildBinnedGrid(4);
    return p;
}

TEST(PlaceStarPattern, ShiftedPatternIsPlacedExactlyAndEveryStarMarked)
{
    for (const std::uint8_t centre : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(centre ? "centred" : "not centred");
        CImageFrame f;
        const Pattern p = StarFieldWithPattern(f, -13, 9);
        f.AddMarkedObject(1, 1, 1);
        const int primaries[] = {0, 3}, companions[] = {1, 4};
        f.PlaceStarPattern(p.x.data(), p.y.data(), p.r.data(), 20, centre, primaries, companions, 2);
        ASSERT_EQ(f.m_nMarkedObjects, 20);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(f.m_MarkedObjects.x[static_cast<std::size_t>(i)], p.x[static_cast<std::size_t>(i)] - 13) << i;
            EXPECT_EQ(f.m_MarkedObjects.y[static_cast<std::size_t>(i)], p.y[static_cast<std::size_t>(i)] + 9) << i;
            EXPECT_EQ(f.m_MarkedObjects.radius[static_cast<std::size_t>(i)], 4);
        }
        ASSERT_EQ(f.m_nCompanionLinks, 2);
        EXPECT_EQ(f.m_CompanionLinks.primary[1], 3);
        EXPECT_EQ(f.m_CompanionLinks.companion[1], 4);
    }
}

TEST(PlaceStarPattern, FailedCentringKeepsThePlacedPosition)
{
    CImageFrame f;
    Pattern p = StarFieldWithPattern(f, -13, 9);
    // Two more stars, beyond the 15 that search: one placed on column 0 and
    // one off the frame, where centring fails.
    p.x.push_back(13);
    p.y.push_back(100);
    p.r.push_back(4);
    p.x.push_back(300);
    p.y.push_back(-40);
    p.r.push_back(4);
    f.PlaceStarPattern(p.x.data(), p.y.data(), p.r.data(), 22, 1, nullptr, nullptr, 0);
    ASSERT_EQ(f.m_nMarkedObjects, 22);
    EXPECT_EQ(f.m_MarkedObjects.x[20], 0);
    EXPECT_EQ(f.m_MarkedObjects.y[20], 109);
    EXPECT_EQ(f.m_MarkedObjects.x[21], 287);
    EXPECT_EQ(f.m_MarkedObjects.y[21], -31);
}

TEST(PlaceStarPattern, WithoutABinnedGridNothingChanges)
{
    CImageFrame f;
    synthetic::Fill(f, 16, 64, 64, [](int r, int c) { return 500 + (r * 3 + c) % 11; });
    const int xs[] = {20, 40}, ys[] = {30, 10}, radii[] = {3, 5}, primaries[] = {0}, companions[] = {1};
    f.AddMarkedObject(7, 7, 2);
    f.PlaceStarPattern(xs, ys, radii, 2, 1, primaries, companions, 1);
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 7);
    EXPECT_EQ(f.m_nCompanionLinks, 0);
}

} // namespace
