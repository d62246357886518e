// The meteor trail search: the ray table as a golden list, straight trails
// found with their ends on the trail at several angles, bins and both
// switch settings, a frame without a trail, ties won by the later pixel,
// the binned image written back in physical values, the meteor.txt line
// byte for byte, and the refusals (Abort, a frame too small).
#include "frame/ImageFrame.h"
#include "frame/analysis/MeteorTrail.h"
#include "platform/ProgressTracker.h"
#include "settings/Properties.h"
#include "ScopedFolders.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// The 34 directions sweep a half turn from +dy through +dx to -dy. Offsets are truncated, so a
// half-length of 10 reaches 9 at most. The first two directions hold the same pixels, so the
// table's size counts directions, not distinct rays.
TEST(MeteorRayTable, HalfLengthTenGivesTheGoldenRays)
{
    // Worked out independently (python, math.trunc) from the defining rule.
    const char* golden[] = {
        "0,0 0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 0,9",
        "0,0 0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 0,9",
        "0,0 0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 0,9 1,9",
        "0,0 0,1 0,2 0,3 0,4 1,4 1,5 1,6 1,7 1,8 1,9 2,9",
        "0,0 0,1 0,2 0,3 1,3 1,4 1,5 1,6 2,6 2,7 2,8 2,9 3,9",
        "0,0 0,1 0,2 1,2 1,3 1,4 2,4 2,5 2,6 3,6 3,7 3,8 4,9",
        "0,0 0,1 1,2 1,3 1,4 2,4 2,5 2,6 3,6 3,7 3,8 4,8",
        "0,0 0,1 1,1 1,2 1,3 2,3 2,4 2,5 3,5 3,6 4,6 4,7 4,8 5,8",
        "0,0 0,1 1,1 1,2 2,2 2,3 3,3 3,4 3,5 4,5 4,6 5,6 5,7",
        "0,0 1,1 2,2 3,3 4,4 4,5 5,5 5,6 6,6 6,7",
        "0,0 1,0 1,1 2,1 2,2 3,2 3,3 4,3 4,4 5,4 5,5 6,5 6,6 7,6",
        "0,0 1,0 1,1 2,1 2,2 3,2 4,2 4,3 5,3 5,4 6,4 6,5 7,5",
        "0,0 1,0 1,1 2,1 3,1 3,2 4,2 5,2 5,3 6,3 7,4 8,4",
        "0,0 1,0 2,1 3,1 4,1 4,2 5,2 6,2 6,3 7,3 8,3 8,4",
        "0,0 1,0 2,0 2,1 3,1 4,1 4,2 5,2 6,2 6,3 7,3 8,3 9,3",
        "0,0 1,0 2,0 3,0 3,1 4,1 5,1 6,1 6,2 7,2 8,2 9,2",
        "0,0 1,0 2,0 3,0 4,0 4,1 5,1 6,1 7,1 8,1 9,1",
        "0,0 1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 9,0",
        "0,0 1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 9,0 9,-1",
        "0,0 1,0 2,0 3,0 4,0 4,-1 5,-1 6,-1 7,-1 8,-1 9,-1 9,-2",
        "0,0 1,0 2,0 3,0 3,-1 4,-1 5,-1 6,-1 6,-2 7,-2 8,-2 9,-2 9,-3",
        "0,0 1,0 2,0 2,-1 3,-1 4,-1 4,-2 5,-2 6,-2 6,-3 7,-3 8,-3 9,-4",
        "0,0 1,0 2,-1 3,-1 4,-1 4,-2 5,-2 6,-2 6,-3 7,-3 8,-3 8,-4",
        "0,0 1,0 1,-1 2,-1 3,-1 3,-2 4,-2 5,-2 5,-3 6,-3 6,-4 7,-4 8,-4",
        "0,0 1,0 1,-1 2,-1 2,-2 3,-2 3,-3 4,-3 5,-3 5,-4 6,-4 6,-5 7,-5",
        "0,0 1,-1 2,-2 3,-3 4,-4 5,-4 5,-5 6,-5 6,-6 7,-6",
        "0,0 0,-1 1,-1 1,-2 2,-2 2,-3 3,-3 3,-4 4,-4 4,-5 5,-5 5,-6 6,-6 6,-7",
        "0,0 0,-1 1,-1 1,-2 2,-2 2,-3 2,-4 3,-4 3,-5 4,-5 4,-6 5,-6 5,-7",
        "0,0 0,-1 1,-1 1,-2 1,-3 2,-3 2,-4 2,-5 3,-5 3,-6 4,-7 4,-8",
        "0,0 0,-1 0,-2 1,-2 1,-3 1,-4 2,-4 2,-5 2,-6 3,-6 3,-7 3,-8 4,-8",
        "0,0 0,-1 0,-2 1,-2 1,-3 1,-4 2,-4 2,-5 2,-6 3,-7 3,-8 3,-9",
        "0,0 0,-1 0,-2 0,-3 1,-3 1,-4 1,-5 1,-6 2,-6 2,-7 2,-8 2,-9",
        "0,0 0,-1 0,-2 0,-3 0,-4 0,-5 1,-5 1,-6 1,-7 1,-8 1,-9",
        "0,0 0,-1 0,-2 0,-3 0,-4 0,-5 0,-6 0,-7 0,-8 0,-9",
    };
    const auto rays = frame::MeteorRayTable(10.0);
    // The sizes must agree before the loop, since it indexes golden by the ray's number.
    ASSERT_EQ(rays.size(), std::size(golden));
    for (std::size_t i = 0; i < rays.size(); ++i) {
        std::string text;
        for (const frame::RayOffset& o : rays[i])
            text += (text.empty() ? "" : " ") + std::to_string(o.dx) + "," + std::to_string(o.dy);
        EXPECT_EQ(text, golden[i]) << "direction " << i;
    }
    // A zero or NaN half-length gives no directions at all, rather than directions without pixels.
    EXPECT_TRUE(frame::MeteorRayTable(0).empty());
    EXPECT_TRUE(frame::MeteorRayTable(std::nan("")).empty());
}

// A trail of +amplitude through (cx, cy) at angle deg from the x axis,
// half-length half and half-width width [full px], over sky 1000 with noise.
void TrailFrame(CImageFrame& f, int side, double cx, double cy, double deg, double half, double width,
                double amplitude, std::uint64_t seed)
{
    synthetic::Noise noise(seed);
    // The rows serve as y and grow downwards, so a positive angle turns from +x towards higher
    // rows.
    const double ux = std::cos(deg * M_PI / 180), uy = std::sin(deg * M_PI / 180);
    synthetic::Fill(f, -32, side, side, [&](int r, int c) {
        // The pixel's offset from the centre is split into a part along the trail and a part
        // across it; the trail is the rectangle where both stay within their limits.
        const double along = (c - cx) * ux + (r - cy) * uy;
        const double across = -(c - cx) * uy + (r - cy) * ux;
        double v = 1000 + 5 * noise.Next();
        if (std::fabs(along) <= half && std::fabs(across) <= width)
            v += amplitude;
        return v;
    });
    f.m_dMinValue = 0;
    f.m_dMaxValue = 65535;
    f.m_strPath = "C:\\frames\\m1.fit";
}

// The five numbers at the start of a meteor.txt line: the score, then the two ends of the segment
// in pixels of the full frame.
struct Record {
    double score = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Searches append to the file, so the newest result is its last readable line. Without such a line
// the record stays all zero.
Record LastRecord(const ScopedFolders& folders)
{
    std::istringstream in(folders.Read("data/meteor.txt"));
    Record r, last;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        // Extraction stops after the fifth number, so the path behind it may contain blanks.
        // Copying on success alone keeps a line that fails halfway from spoiling the result.
        if (l >> r.score >> r.x1 >> r.y1 >> r.x2 >> r.y2)
            last = r;
    }
    return last;
}

// Distance of (x, y) from the trail's line.
double Across(double x, double y, double cx, double cy, double deg)
{
    // The offset from the centre is projected on the trail's normal; the sign, which tells the
    // side, is dropped.
    const double ux = std::cos(deg * M_PI / 180), uy = std::sin(deg * M_PI / 180);
    return std::fabs(-(x - cx) * uy + (y - cy) * ux);
}

TEST(SearchMeteorTrail, FindsStraightTrailsWithBothEndsOnThem)
{
    struct Case {
        double deg;
        int bin;
        bool local;
    } cases[] = {{0, 1, true}, {30, 1, true}, {90, 1, false}, {0, 4, false}, {30, 4, true}, {90, 4, true},
                 {30, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.deg) + " bin " + std::to_string(c.bin) +
                     (c.local ? " local on" : " local off"));
        ScopedFolders folders;
        CImageFrame f;
        // Side, centre, length and width all grow with the bin, so the binned image is 160 x 160
        // with the same trail whatever the bin. The amplitude stays 80, since averaging does not
        // change it inside the trail.
        const int side = 160 * c.bin;
        const double cx = 77.3 * c.bin, cy = 83.6 * c.bin;
        TrailFrame(f, side, cx, cy, c.deg, 40 * c.bin, 1.0 * c.bin, 80, 5 + c.bin);
        ASSERT_EQ(f.SearchMeteorTrail(10.0, c.bin, 2, c.local ? 1 : 0), 1);
        const Record r = LastRecord(folders);
        // The half-width plus one pixel for whole coordinates: at bin 4 an end may lie 5 pixels
        // from the trail's line.
        EXPECT_LE(Across(r.x1, r.y1, cx, cy, c.deg), 1.0 * c.bin + 1) << r.x1 << ", " << r.y1;
        EXPECT_LE(Across(r.x2, r.y2, cx, cy, c.deg), 1.0 * c.bin + 1) << r.x2 << ", " << r.y2;
        EXPECT_GT(std::hypot(r.x2 - r.x1, r.y2 - r.y1), 14.0 * c.bin);
        // With the switch on the sky scores about 100, with it off it keeps its own level of 1000.
        // The trail adds 80, of which 60 are asked for, leaving room for noise.
        EXPECT_GT(r.score, c.local ? 100 + 60 : 1000 + 60);
        if (c.deg == 0) {
            // A horizontal trail: the ray along the row stops at 9.
            EXPECT_EQ(r.y1, r.y2);
            // Nine binned pixels to either side of the centre, given in full pixels: 18 at bin 1,
            // 72 at bin 4.
            EXPECT_EQ(std::abs(r.x2 - r.x1), 18 * c.bin);
        }
        ASSERT_EQ(f.m_nTrailPoints, 4);
    }
}

TEST(SearchMeteorTrail, AFrameWithoutATrailScoresAtTheSky)
{
    ScopedFolders folders;
    CImageFrame f;
    // With an amplitude of 0 the frame is sky and noise alone, whatever the centre and the angle.
    TrailFrame(f, 160, 80, 80, 0, 0, 0, 0, 3);
    ASSERT_EQ(f.SearchMeteorTrail(10.0, 1, 2, 1), 1);
    const Record r = LastRecord(folders);
    // The score is the best of many segments, so noise lifts it a little above the sky's 100; a
    // trail of the other test would exceed 160.
    EXPECT_LT(r.score, 100 + 10);
    EXPECT_GT(r.score, 100 - 5);
}

TEST(SearchMeteorTrail, EqualTopScoresReportTheLaterPixelAndTheLineByteForByte)
{
    ScopedFolders folders;
    CProperties settings;
    // The aperture has to come back as the radius of each trail point below.
    settings.m_nAperture = 7;
    CImageFrame f;
    // Two equal horizontal streaks without noise; the lower one is later.
    synthetic::Fill(f, 16, 100, 100, [](int r, int c) {
        return ((r == 30 || r == 60) && c >= 20 && c < 80) ? 1200 : 1000;
    });
    f.m_pSettings = &settings;
    f.m_strPath = "D:\\night\\a b.fit";
    // The centre pixel starts both rays and counts twice: at column 79 that makes 9 + 2 = 11
    // streak values of 20, at column 80 only 9. The expected score is the streak's full 1200,
    // where a mean would give 1110. The ends lie 9 pixels either way, at 88 and 70.
    ASSERT_EQ(f.SearchMeteorTrail(10.0, 1, 2, 0), 1);
    // The last pixel of the top score, in row-major order, is column 79 of
    // row 60, the streak's last: 11 of its 20 segment values are streak.
    EXPECT_EQ(folders.Read("data/meteor.txt"),
              "  1.2000000000e+03     88     60     70     60 D:\\night\\a b.fit\r\n");
    ASSERT_EQ(f.m_nTrailPoints, 4);
    // Two pieces, from one end to the centre and from the centre to the other end, so the centre
    // appears twice.
    const double expected[4][2] = {{88, 60}, {79, 60}, {79, 60}, {70, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.m_TrailPoints.x[static_cast<std::size_t>(i)], expected[i][0]);
        EXPECT_EQ(f.m_TrailPoints.y[static_cast<std::size_t>(i)], expected[i][1]);
        EXPECT_EQ(f.m_TrailPoints.radius[static_cast<std::size_t>(i)], 7);
    }
    // A second search appends.
    ASSERT_EQ(f.SearchMeteorTrail(10.0, 1, 2, 0), 1);
    // Comparing sizes shows that a second line of equal length was added; its text is not checked
    // here.
    const std::string twice = folders.Read("data/meteor.txt");
    EXPECT_EQ(twice.size(), 2 * std::string("  1.2000000000e+03     88     60     70     60 D:\\night\\a b.fit\r\n").size());
}

TEST(SearchMeteorTrail, BinnedImageGoesToTheTopLeftInPhysicalValues)
{
    ScopedFolders folders;
    CImageFrame f;
    // BZERO 32768: the stored means must not be taken for physical values.
    synthetic::Fill(
        f, 16, 301, 301, [](int r, int c) { return -31000 + (r * 7 + c * 3) % 50; }, 32768, 1);
    // The search overwrites part of the frame, so the expected means need this copy.
    std::vector<double> before;
    for (int r = 0; r < 301; ++r)
        for (int c = 0; c < 301; ++c)
            before.push_back(f.GetPixel(r, c));
    ASSERT_EQ(f.SearchMeteorTrail(10.0, 2, 2, 1), 1);
    int wrong = 0;
    for (int r = 0; r < 301; ++r)
        for (int c = 0; c < 301; ++c) {
            double want = before[static_cast<std::size_t>(r * 301 + c)];
            // 301 / 2 leaves 150 whole bins a side. The odd last row and column enter no bin, and
            // all pixels outside the 150 x 150 corner keep their values.
            if (r < 150 && c < 150) {
                double sum = 0;
                for (int i = 2 * r; i < 2 * r + 2; ++i)
                    for (int j = 2 * c; j < 2 * c + 2; ++j)
                        sum += before[static_cast<std::size_t>(i * 301 + j)] - 32768;
                // The mean is cut towards zero in stored units, and stored values are negative
                // here. At row 0, column 7 the four pixels sum to -123862, the mean is -30965.5
                // and the stored result -30965, physically 1803; cutting the physical mean 1802.5
                // would give 1802.
                want = 32768 + std::trunc(sum / 4);
            }
            if (f.GetPixel(r, c) != want && ++wrong <= 5)
                ADD_FAILURE() << "row " << r << " column " << c << ": expected " << want << ", got " << f.GetPixel(r, c);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(SearchMeteorTrail, AbortAndTooSmallFramesWriteAndChangeNothing)
{
    // An abort returns 0, while a frame too small to search returns 1 like a finished search.
    // Either way there must be no file, no trail points and no changed pixel.
    struct Case {
        const char* name;
        int side;
        // The step at which the scripted progress face aborts; 0 is used for the case that is to
        // end without an abort.
        int abortAt;
        int result;
    } cases[] = {{"abort", 100, 1, 0}, {"abort later", 100, 50, 0}, {"too small", 22, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFolders folders;
        platform::ScriptedProgressFace face;
        face.AbortAtStep(c.abortAt);
        CImageFrame f;
        TrailFrame(f, c.side, 50, 50, 0, 20, 1, 80, 9);
        std::vector<double> before;
        for (int r = 0; r < c.side; ++r)
            for (int col = 0; col < c.side; ++col)
                before.push_back(f.GetPixel(r, col));
        // Step 50 falls inside a search already under way, so the frame may not be touched before
        // the search can no longer be aborted.
        EXPECT_EQ(f.SearchMeteorTrail(10.0, 1, 2, 1), c.result);
        EXPECT_FALSE(folders.Exists("data/meteor.txt"));
        EXPECT_EQ(f.m_nTrailPoints, 0);
        for (int r = 0; r < c.side; ++r)
            for (int col = 0; col < c.side; ++col)
                ASSERT_EQ(f.GetPixel(r, col), before[static_cast<std::size_t>(r * c.side + col)]);
    }
}

} // namespace
