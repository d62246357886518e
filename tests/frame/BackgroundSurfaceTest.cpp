// The background surface fits on synthetic frames: a glow from a point
// outside the frame is taken out to the noise, saturated pixels and cells
// without a fit end at B or lean on their neighbours, and the rectangle fit
// is the same for its corners in any order and refuses rectangles without a
// whole cell.
#include "frame/ImageFrame.h"
#include "frame/analysis/BackgroundSurface.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kSky = 1000;
constexpr double kNoise = 3;

// Sky plus 1/d glow from (-90, -60), plus fixed-seed noise; type -64.
void GlowFrame(CImageFrame& f, int size, std::uint64_t seed = 11)
{
    synthetic::Noise noise(seed);
    synthetic::Fill(f, -64, size, size, [&](int r, int c) {
        const double d = std::hypot(c + 90.0, r + 60.0);
        return kSky + 60000.0 / d + kNoise * noise.Next();
    });
    // SetPixel limits to the value range: leave room below the glow's floor.
    f.m_dMinValue = 0;
    // B exactly: the estimate keeps a preset sigma and mean.
    f.m_dSampleSigma = kNoise;
    f.m_dSampleMean = kSky;
}

struct Stats {
    double mean = 0, rms = 0;
};

Stats Region(const CImageFrame& f, int r0, int r1, int c0, int c1)
{
    double s = 0, s2 = 0;
    int n = 0;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            s += f.GetPixel(r, c);
            s2 += f.GetPixel(r, c) * f.GetPixel(r, c);
            ++n;
        }
    Stats st;
    st.mean = s / n;
    st.rms = std::sqrt(std::max(0.0, s2 / n - st.mean * st.mean));
    return st;
}

TEST(FitBackgroundSurface, TakesAGlowFromOutsideTheFrameOutToTheNoise)
{
    CImageFrame f;
    GlowFrame(f, 256);
    const Stats nearCorner = Region(f, 0, 64, 0, 64), farCorner = Region(f, 192, 256, 192, 256);
    ASSERT_GT(nearCorner.mean - farCorner.mean, 100) << "the glow must be a real gradient";
    const frame::SurfaceFitCounts counts = frame::FitSurface(f, frame::SurfaceRegion::WholeFrame);
    EXPECT_EQ(counts.cells, 6400);
    EXPECT_EQ(counts.validCells, 6400);
    EXPECT_GT(counts.solves, 6400LL * 25);
    // Every quarter of the frame ends at B within the noise. The cells are
    // 3.2 px on this frame, so a trial source inside a box can fit the noise
    // and swing beside it: a few pixels stray, the bulk does not.
    for (int qr = 0; qr < 4; ++qr)
        for (int qc = 0; qc < 4; ++qc) {
            std::vector<double> dev;
            for (int r = qr * 64; r < qr * 64 + 64; ++r)
                for (int c = qc * 64; c < qc * 64 + 64; ++c)
                    dev.push_back(f.GetPixel(r, c) - kSky);
            std::sort(dev.begin(), dev.end());
            const double median = dev[dev.size() / 2];
            std::vector<double> absDev;
            for (double d : dev)
                absDev.push_back(std::fabs(d));
            std::sort(absDev.begin(), absDev.end());
            EXPECT_NEAR(median, 0, 0.5) << "quarter " << qr << ", " << qc;
            EXPECT_LT(absDev[absDev.size() * 95 / 100], 2 * kNoise) << "quarter " << qr << ", " << qc;
            EXPECT_LT(absDev[absDev.size() * 99 / 100], 4 * kNoise) << "quarter " << qr << ", " << qc;
        }
}

TEST(FitBackgroundSurface, SaturatedDiscEndsAtBAndMarkedRegionLeansOnNeighbours)
{
    CImageFrame f;
    GlowFrame(f, 256);
    // A saturated disc; a marked object whose radius covers whole boxes.
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            if (std::hypot(c - 60.0, r - 200.0) < 6)
                f.m_ppDoubleRows[r][c] = 20000;
    f.m_dMaxValue = 20000;
    f.AddMarkedObject(150, 100, 25);
    const frame::SurfaceFitCounts counts = frame::FitSurface(f, frame::SurfaceRegion::WholeFrame);
    EXPECT_LT(counts.validCells, counts.cells);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            if (std::hypot(c - 60.0, r - 200.0) < 6) {
                ASSERT_EQ(f.GetPixel(r, c), kSky) << "saturated pixel " << r << ", " << c;
            }
    // The centre of the mark has no fitted cell about it: B.
    EXPECT_EQ(f.GetPixel(100, 150), kSky);
    // Inside the rim of the mark the neighbours' models serve.
    const Stats rim = Region(f, 96, 104, 128, 134);
    EXPECT_NEAR(rim.mean, kSky, 3 * kNoise);
    // The mark stays on the whole-frame fit.
    EXPECT_EQ(f.m_nMarkedObjects, 1);
}

TEST(FitBackgroundSurfaceInRectangle, CornersInAnyOrderGiveTheSameRectangle)
{
    struct Corners {
        double x0, y0, x1, y1;
    } orders[] = {{40.3, 30.6, 170.9, 125.2}, {170.9, 125.2, 40.3, 30.6}, {40.3, 125.2, 170.9, 30.6},
                  {170.9, 30.6, 40.3, 125.2}};
    std::vector<double> first;
    for (const Corners& o : orders) {
        CImageFrame f;
        GlowFrame(f, 200);
        std::vector<double> before;
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c)
                before.push_back(f.GetPixel(r, c));
        f.AddMarkedObject(o.x0, o.y0, 5);
        f.AddMarkedObject(o.x1, o.y1, 5);
        f.FitBackgroundSurfaceInRectangle();
        EXPECT_EQ(f.m_nMarkedObjects, 0);
        std::vector<double> after;
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c) {
                after.push_back(f.GetPixel(r, c));
                // Rectangle: columns 40 .. 169, rows 30 .. 123 (width 130, height 94).
                const bool inside = c >= 40 && c < 170 && r >= 30 && r < 124;
                if (!inside) {
                    ASSERT_EQ(after.back(), before[static_cast<std::size_t>(r * 200 + c)]) << r << ", " << c;
                }
            }
        const Stats s = Region(f, 30, 124, 40, 170);
        EXPECT_NEAR(s.mean, kSky, 1.0);
        if (first.empty())
            first = after;
        else
            EXPECT_EQ(after, first);
    }
}

TEST(FitBackgroundSurfaceInRectangle, RefusesWhatHasNoCellAndKeepsTheMarks)
{
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> marks; // x, y, radius
    } cases[] = {
        {"one mark", {{50, 50, 5}}},
        {"narrower than a 60 px cell", {{20, 20, 5}, {75, 150, 5}}},
        {"lower than a 30 px cell with a third mark", {{20, 20, 5}, {150, 45, 5}, {100, 30, 3}}},
        {"lower than twice the largest radius", {{20, 20, 5}, {150, 70, 5}, {100, 30, 3}, {90, 40, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        GlowFrame(f, 200);
        for (const auto& m : c.marks)
            f.AddMarkedObject(m[0], m[1], m[2]);
        const double probe = f.GetPixel(40, 60);
        f.FitBackgroundSurfaceInRectangle();
        EXPECT_EQ(f.m_nMarkedObjects, static_cast<int>(c.marks.size()));
        EXPECT_EQ(f.GetPixel(40, 60), probe);
    }
}

} // namespace
