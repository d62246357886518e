// The measurement driver on synthetic frames: what one measurement leaves on
// the frame and in the logs for each region kind, the aspect rule, marks that
// cannot be measured, the floating aperture, the segment centroid, and the
// aperture sums against the analytic integral of the profile.
#include "MeasureTestSupport.h"
#include "ProfileTestSupport.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementRecord.h"
#include "measure/ProfileFitter.h"
#include "measure/ProfileGraphTarget.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

using profile_test::MakeParameters;

// Records what the measurement sends to the profile window.
struct GraphSpy : ProfileGraphTarget {
    int calls = 0;
    std::vector<double> x, y, modelX, modelY;
    void SetData(const double* px, const double* py, int n, const double* mx, const double* my, int m) override
    {
        ++calls;
        x.assign(px, px + n);
        y.assign(py, py + n);
        modelX.assign(mx, mx + m);
        modelY.assign(my, my + m);
    }
};

// A -64 frame of cols × rows with the level bg plus the given stars (each a
// one-star parameter vector rendered in the given form).
void MakeStarFrame(CImageFrame& f, int cols, int rows, double bg, const std::vector<ProfileParameters>& stars,
                   bool power = true)
{
    profile_test::MakeFrame(f, cols, rows, bg);
    ProfileWork w;
    w.Resize(1);
    for (const ProfileParameters& p : stars)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                f.m_ppDoubleRows[r][c] += CProfileFitter::EvaluateModel(c, r, p, 1.0, w, power) - p.bg;
    f.m_strPath = "/obs/night1/img001.fit";
    f.m_nYear = 2018, f.m_nMonth = 4, f.m_nDay = 17, f.m_nHour = 3, f.m_nMinute = 35, f.m_dSecond = 22.7;
    f.m_nExposure = 9000;
}

ProfileParameters Star(double x0, double y0, double A2 = 5000.0, double a = 0.35, double b = 2.5, double e = 1.04,
                       double k = 0.03)
{
    return MakeParameters(1, {a}, {e}, {std::sqrt(A2)}, 0.0, k, x0, y0, {0}, {0}, b);
}

// The arguments of one measurement, with the view's defaults for a click.
struct Call {
    double exponent = 2.5;
    std::uint8_t variableExponent = 0, elliptic = 0, commonAB = 0, floating = 0, power = 1;
    int kind = 0;
    std::vector<double> x, y, r;
    int n = 1;
    std::vector<double> rho = std::vector<double>(4, 0.0), theta = std::vector<double>(4, 0.0);
    std::vector<int> catalog = std::vector<int>(4, -1);
    int recordType = 1;
    std::uint8_t minusSecond = 0;

    int Run(CProfileFitter& fitter)
    {
        return fitter.Measure(&exponent, variableExponent, elliptic, commonAB, floating, power, kind, x.data(),
                              y.data(), r.data(), n, rho.data(), theta.data(), catalog.data(), recordType,
                              minusSecond);
    }
};

struct Bench {
    measure_test::ScopedFolders folders;
    CProperties settings;
    CImageFrame frame;
    CProfileFitter fitter;
    Bench() { settings.m_nAperture = 3; }
    void Attach(ProfileGraphTarget* graph = nullptr) { fitter.Attach(&frame, graph, &settings); }
    std::string Log(const std::string& name) const { return measure_test::ReadFile(folders.Path() + name); }
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The numbers of a measured line after the fixed head, read back.
struct ParsedLine {
    int year, month, day, hour, minute, exposure;
    double second, x, y, s1, s2, su;
    int component, n, count, flags[5];
    double b, a, e, A, bg, k, sb, sa, se, sA, sbg, sk, ax, ay, ar;
    int off;
    std::string path;
};

bool Parse(const std::string& line, ParsedLine& p)
{
    std::istringstream in(line);
    int one, zero;
    in >> one >> zero >> p.year >> p.month >> p.day >> p.hour >> p.minute >> p.second >> p.exposure >> p.x >>
        p.y >> p.s1 >> p.s2 >> p.su >> p.component >> p.n >> p.count;
    for (int& f : p.flags)
        in >> f;
    in >> p.b >> p.a >> p.e >> p.A >> p.bg >> p.k >> p.sb >> p.sa >> p.se >> p.sA >> p.sbg >> p.sk >> p.ax >> p.ay >>
        p.ar >> p.off >> p.path;
    return !in.fail() && one == 1 && zero == 0;
}

// Pixels of the circle region of one star.
int CirclePixels(CImageFrame& frame, double radius, double x, double y, double aspect = 1.0)
{
    CProfileFitter regions;
    regions.m_pFrame = &frame;
    double r[1] = {radius}, xs[1] = {x}, ys[1] = {y};
    std::vector<double> rx, ry;
    int count = 0;
    regions.CollectCirclePixels(r, aspect, 1, xs, ys, rx, ry, count);
    return count;
}

// Width of a measured line up to its path: the fixed formats add up to 393
// characters for a primary (the companion's head differs in the seconds and
// component fields, not in width).
constexpr std::size_t kMeasuredHead = 7 + 16 + 3 + 7 + 22 + 33 + 13 + 10 + 134 + 134 + 34;

} // namespace

// A click on a star with the floating aperture off: one region and fit, one
// record line, one measured-object row, one aperture sum, a pixel mark for
// every region pixel, the profile window's points and curve.
TEST(MeasureDriver, ClickOnAStar)
{
    for (bool withWindow : {true, false}) {
        Bench t;
        MakeStarFrame(t.frame, 80, 70, 1000.0, {Star(40.3, 35.6)});
        GraphSpy graph;
        t.Attach(withWindow ? &graph : nullptr);
        Call c;
        c.x = {40.7}, c.y = {35.2}, c.r = {8}, c.catalog = {17, 0, 0, 0};
        EXPECT_EQ(c.Run(t.fitter), 1);

        ASSERT_EQ(t.frame.m_nMeasuredObjects, 1);
        const auto& m = t.frame.m_MeasuredObjects;
        // The fit stops at its convergence tests (0.001 px in position).
        EXPECT_NEAR(m.x[0], 40.3, 1e-4);
        EXPECT_NEAR(m.y[0], 35.6, 1e-4);
        EXPECT_NEAR(m.fit1[0], 0.35, 1e-5);   // a
        EXPECT_NEAR(m.fit2[0], 1.04, 1e-5);   // e
        EXPECT_NEAR(m.fit3[0] * m.fit3[0], 5000.0, 0.05); // A²
        EXPECT_NEAR(m.fit4[0], 1000.0, 1e-2); // bg
        EXPECT_NEAR(m.fit5[0], 0.03, 1e-5);   // k
        EXPECT_EQ(m.fit6[0], 2.5);            // b held fixed
        EXPECT_EQ(m.catalogIndex[0], 17);
        // The local level is the sky of the 4 × 3-pixel box about the star
        // (its wings lift it a little); the flux is the region's light above it.
        EXPECT_NEAR(m.background[0], 1000.0, 10.0);
        EXPECT_GT(m.flux[0], 0.0);

        const int marks = t.frame.m_nDataAboveModelPixels + t.frame.m_nModelAboveDataPixels;
        EXPECT_EQ(marks, CirclePixels(t.frame, 8, 40.7, 35.2));
        ASSERT_EQ(t.frame.m_nApertureSums, 1);
        EXPECT_GT(t.frame.m_ApertureSums.sum[0], 0.0);
        EXPECT_GT(t.frame.m_ApertureSums.pixelCount[0], 0);

        const auto lines = Lines(t.Log("orvela.log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].size(), kMeasuredHead + t.frame.m_strPath.size());
        ParsedLine p{};
        ASSERT_TRUE(Parse(lines[0], p)) << lines[0];
        EXPECT_EQ(p.year, 2018);
        EXPECT_EQ(p.second, 22); // whole seconds of the primary
        EXPECT_EQ(p.exposure, 9000);
        EXPECT_NEAR(p.x, 40.3, 1e-5);
        EXPECT_EQ(p.component, 0);
        EXPECT_EQ(p.n, 1);
        EXPECT_EQ(p.count, 1);
        const int flags[5] = {0, 0, 0, 0, 1};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(p.flags[i], flags[i]) << i;
        EXPECT_EQ(p.sb, 0.0); // a fixed exponent has no sigma
        EXPECT_EQ(p.ax, 40.0); // the aperture as the region builder left it
        EXPECT_EQ(p.ay, 35.0);
        EXPECT_EQ(p.ar, 8.0);
        EXPECT_EQ(p.off, 0);
        EXPECT_EQ(p.path, t.frame.m_strPath);

        if (withWindow) {
            ASSERT_EQ(graph.calls, 1);
            EXPECT_EQ(static_cast<int>(graph.x.size()), marks);
            ASSERT_EQ(graph.modelX.size(), 301u);
            EXPECT_EQ(graph.modelX.front(), *std::min_element(graph.x.begin(), graph.x.end()));
            // The curve is the background plus star 0's profile at |R|.
            const double a = m.fit1[0], A = m.fit3[0];
            for (int k : {0, 150, 300})
                EXPECT_NEAR(graph.modelY[k], m.fit4[0] + A * A * std::pow(a * a * std::fabs(graph.modelX[k]) + 1.0, -2.5),
                            1e-9 * graph.modelY[k]);
            EXPECT_NEAR(graph.modelX.back(), *std::max_element(graph.x.begin(), graph.x.end()), 1e-9);
        }
    }
}

// Each region kind and profile form leaves its lines in the log, in the
// fixed layout, with the values of its measured-object rows.
TEST(MeasureDriver, RecordLinesPerKindAndForm)
{
    struct Case {
        const char* what;
        int kind, n;
        bool power;
        std::vector<double> x, y, r;
        int lines, elliptic;
    };
    const Case cases[] = {
        {"one star, power form", 0, 1, true, {40.7}, {35.2}, {8}, 1, 0},
        {"one star, rational form", 0, 1, false, {40.7}, {35.2}, {8}, 1, 0},
        {"star with a companion", 0, 2, true, {30.2, 45.1}, {35.3, 38.8}, {7, 6}, 2, 0},
        {"trail from one point", 1, 1, true, {40.2}, {35.4}, {5}, 1, 1},
        {"segment between two ends", 2, 1, true, {34.0, 46.0}, {35.0, 36.0}, {6}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        std::vector<ProfileParameters> stars;
        if (c.n == 2) {
            stars = {Star(30.4, 35.6), Star(45.2, 38.9, 3000.0)};
        } else if (c.kind == 0) {
            stars = {Star(40.3, 35.6, 5000.0, c.power ? 0.35 : 0.2, c.power ? 2.5 : 1.6)};
        } else {
            // An elongated image: a row of faint stars along x.
            for (double sx = 34.0; sx <= 46.0; sx += 1.0)
                stars.push_back(Star(sx, 35.5, 800.0, 0.6, 2.5, 1.0, 0.0));
        }
        MakeStarFrame(t.frame, 80, 70, 1000.0, stars, c.power);
        t.Attach();
        Call call;
        call.kind = c.kind, call.n = c.n, call.power = c.power;
        call.exponent = c.kind == 0 && !c.power ? 1.6 : 2.5;
        call.x = c.x, call.y = c.y, call.r = c.r;
        call.x.resize(4), call.y.resize(4), call.r.resize(4);
        call.Run(t.fitter);

        const auto lines = Lines(t.Log("orvela.log"));
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
        ASSERT_EQ(t.frame.m_nMeasuredObjects, c.lines);
        for (int j = 0; j < c.lines; ++j) {
            ParsedLine p{};
            ASSERT_TRUE(Parse(lines[j], p)) << lines[j];
            EXPECT_EQ(lines[j].size(), kMeasuredHead + t.frame.m_strPath.size()) << lines[j];
            EXPECT_EQ(p.component, j);
            EXPECT_EQ(p.n, c.n);
            EXPECT_EQ(p.count, j + 1);
            EXPECT_EQ(p.second, j == 0 ? 22 : 23); // whole seconds, or rounded by %2.0f
            EXPECT_EQ(p.flags[1], c.elliptic);
            EXPECT_EQ(p.flags[4], c.power ? 1 : 0);
            EXPECT_NEAR(p.x, t.frame.m_MeasuredObjects.x[j], 5e-6);
            EXPECT_NEAR(p.y, t.frame.m_MeasuredObjects.y[j], 5e-6);
            EXPECT_NEAR(p.a, t.frame.m_MeasuredObjects.fit1[j], std::fabs(p.a) * 1e-14);
        }
        EXPECT_EQ(t.frame.m_nApertureSums, c.n);
        if (c.n == 2) {
            // The companion sits at rho, theta from the primary.
            EXPECT_NEAR(t.frame.m_MeasuredObjects.x[1], 45.2, 1e-4);
            EXPECT_NEAR(t.frame.m_MeasuredObjects.y[1], 38.9, 1e-4);
            EXPECT_NEAR(call.rho[1], std::hypot(45.2 - 30.4, 38.9 - 35.6), 1e-4);
            EXPECT_NEAR(call.theta[1], std::atan2(45.2 - 30.4, 38.9 - 35.6), 1e-5);
        }
        if (c.kind == 1)
            EXPECT_GT(t.frame.m_nOutlinePixels, 0);
        else
            EXPECT_EQ(t.frame.m_nOutlinePixels, 0);
        if (c.kind == 2) {
            // The segment's position is the centroid of the light above the
            // sky: the middle of the row of stars.
            EXPECT_NEAR(t.frame.m_MeasuredObjects.x[0], 40.0, 0.05);
            EXPECT_NEAR(t.frame.m_MeasuredObjects.y[0], 35.5, 0.05);
        }
    }
}

// Type 0 goes into data/pxkrd.res and the group's pxk<name>.res; the
// millimetre line follows the primary in the cumulative log only. An object
// that could not be measured writes no line (a record at (-1, -1) would read
// back as a mark in the frame's corner); its row stays.
TEST(MeasureDriver, ProfileLogsAndMillimetreLines)
{
    Bench t;
    MakeStarFrame(t.frame, 80, 70, 1000.0, {Star(40.3, 35.6)});
    t.frame.m_bHasXyPosition = 1;
    t.frame.m_dXPosition = 12.5, t.frame.m_dYPosition = -3.25;
    t.Attach();
    Call c;
    c.recordType = 0;
    c.x = {40.7}, c.y = {35.2}, c.r = {8};
    c.Run(t.fitter);
    c.x = {80.0}, c.y = {35.2}; // first star at column m_nCols: not measurable
    c.Run(t.fitter);

    const auto main = Lines(t.Log("data/pxkrd.res"));
    const auto group = Lines(t.Log("data/pxkobs.res"));
    ASSERT_EQ(main.size(), 2u);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(main[0], group[0]);
    EXPECT_EQ(main[1] + "\r\n", measure::FormatMillimetreRecord(12.5, -3.25, t.frame.m_MeasuredObjects.x[0],
                                                                t.frame.m_MeasuredObjects.y[0]));
    ASSERT_EQ(t.frame.m_nMeasuredObjects, 2);
    EXPECT_EQ(t.frame.m_MeasuredObjects.x[1], -1.0);
    EXPECT_FALSE(std::filesystem::exists(t.folders.Path() + "orvela.log"));

    // Type 3 writes no file.
    c.recordType = 3;
    c.x = {40.7}, c.y = {35.2};
    c.Run(t.fitter);
    EXPECT_EQ(Lines(t.Log("data/pxkrd.res")).size(), 2u);
    EXPECT_EQ(t.frame.m_nMeasuredObjects, 3);
}

// A cumulative log one byte over the limit is cut to its last 450000 bytes
// before the new lines; one at the limit is not. The log holds no line end:
// the new lines start a line of their own.
TEST(MeasureDriver, CumulativeLogCutOnMeasurement)
{
    for (std::size_t size : {std::size_t{500000}, std::size_t{500001}}) {
        Bench t;
        MakeStarFrame(t.frame, 80, 70, 1000.0, {Star(40.3, 35.6)});
        t.Attach();
        std::string old(size, 'x');
        old[size - 450000] = 'K'; // the first byte kept by a cut
        measure_test::WriteFile(t.folders.Path() + "data/pxkrd.res", old);
        Call c;
        c.recordType = 0;
        c.x = {40.7}, c.y = {35.2}, c.r = {8};
        c.Run(t.fitter);
        const std::string now = t.Log("data/pxkrd.res");
        const std::string kept = size > 500000 ? old.substr(size - 450000) : old;
        ASSERT_GT(now.size(), kept.size());
        EXPECT_EQ(now.substr(0, kept.size()), kept);
        EXPECT_EQ(now.substr(kept.size()), "\r\n" + t.Log("data/pxkobs.res"));
    }
}

// Without data/ the profile logs cannot be created: a file error, and the
// frame keeps no trace of the measurement.
TEST(MeasureDriver, UnwritableLogRecordsNothing)
{
    measure_test::ScopedFolders folders(false);
    CProperties settings;
    CImageFrame frame;
    MakeStarFrame(frame, 80, 70, 1000.0, {Star(40.3, 35.6)});
    CProfileFitter fitter;
    fitter.Attach(&frame, nullptr, &settings);
    Call c;
    c.recordType = 0;
    c.kind = 1;
    c.x = {40.2}, c.y = {35.4}, c.r = {5};
    EXPECT_THROW(c.Run(fitter), platform::FileError);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    EXPECT_EQ(frame.m_nApertureSums, 0);
    EXPECT_EQ(frame.m_nOutlinePixels, 0);
    EXPECT_EQ(frame.m_nDataAboveModelPixels + frame.m_nModelAboveDataPixels, 0);
}

// Marks that cannot be measured: the object's row is (-1, -1) with zero fit
// values, catalogue index 0 and flux 0, every star gets the aperture sum
// -1, no pixel is marked and no record line is written. A radius from a profile file
// beyond the settings' 0..100 is refused before any region is sized.
TEST(MeasureDriver, NotMeasurableMarks)
{
    struct Case {
        const char* what;
        int n;
        std::vector<double> x, y, r;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"first star at column m_nCols", 1, {60.0}, {30.0}, {5}},
        {"first star beyond the last row", 2, {30.0, 35.0}, {50.0, 30.0}, {5, 5}},
        {"wholly off the frame", 1, {-30.0}, {-30.0}, {5}},
        {"radius of a million pixels", 1, {30.0}, {30.0}, {1e6}},
        {"negative radius", 1, {30.0}, {30.0}, {-1}},
        {"radius not a number", 1, {30.0}, {30.0}, {nan}},
        {"companion radius beyond 100", 2, {30.0, 35.0}, {30.0, 30.0}, {5, 150}},
        {"position not a number", 1, {nan}, {30.0}, {5}},
        {"five stars", 5, {30, 32, 34, 36, 38}, {30, 30, 30, 30, 30}, {3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        MakeStarFrame(t.frame, 60, 50, 1000.0, {Star(30.3, 30.6)});
        t.Attach();
        Call call;
        call.n = c.n;
        call.x = c.x, call.y = c.y, call.r = c.r;
        call.catalog.assign(8, 9);
        call.rho.assign(8, 0), call.theta.assign(8, 0);
        EXPECT_EQ(call.Run(t.fitter), 1);
        ASSERT_EQ(t.frame.m_nMeasuredObjects, c.n);
        const auto& m = t.frame.m_MeasuredObjects;
        EXPECT_EQ(m.x[0], -1.0);
        EXPECT_EQ(m.y[0], -1.0);
        for (double v : {m.fit1[0], m.fit2[0], m.fit3[0], m.fit4[0], m.fit5[0], m.fit6[0], m.flux[0]})
            EXPECT_EQ(v, 0.0);
        EXPECT_EQ(m.catalogIndex[0], 0);
        EXPECT_EQ(m.background[0], t.frame.m_dSampleMean); // no box about (-1, -1)
        ASSERT_EQ(t.frame.m_nApertureSums, c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(t.frame.m_ApertureSums.sum[i], -1.0);
            EXPECT_EQ(t.frame.m_ApertureSums.pixelCount[i], 0);
        }
        EXPECT_EQ(t.frame.m_nDataAboveModelPixels + t.frame.m_nModelAboveDataPixels, 0);
        EXPECT_TRUE(Lines(t.Log("orvela.log")).empty());
    }
}

// A star whose truncated column is the last one is measured (its circle
// lacks that column); one at column m_nCols is not.
TEST(MeasureDriver, StarInTheLastColumnIsMeasured)
{
    Bench t;
    MakeStarFrame(t.frame, 60, 50, 1000.0, {Star(59.2, 25.4)});
    t.Attach();
    Call c;
    c.x = {59.2}, c.y = {25.4}, c.r = {6};
    c.Run(t.fitter);
    // The circle about (59, 25) without its last column.
    EXPECT_EQ(t.frame.m_nDataAboveModelPixels + t.frame.m_nModelAboveDataPixels, CirclePixels(t.frame, 6, 59.2, 25.4));
    EXPECT_EQ(t.frame.m_nApertureSums, 1);
}

// The aspect factor: width / height within 1:3, 1 for JPEG frames and beyond
// the limits. It shapes the circle (half-height r·s), so the marked region
// shows it.
TEST(MeasureDriver, AspectRule)
{
    struct Case {
        const char* what;
        double width, height;
        std::uint8_t jpeg;
        double s;
    };
    const Case cases[] = {
        {"no pixel size", 0, 0, 0, 1.0},
        {"0.007 by 0.005", 0.007, 0.005, 0, 1.4},
        {"JPEG with 0.005 by 0.007", 0.005, 0.007, 1, 1.0},
        {"ratio 4", 0.02, 0.005, 0, 1.0},
        {"ratio 1/4", 0.005, 0.02, 0, 1.0},
        {"height below 1e-7", 0.005, 1e-8, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench t;
        MakeStarFrame(t.frame, 60, 60, 1000.0, {Star(30.3, 30.6)});
        t.frame.m_dPixelWidth = c.width, t.frame.m_dPixelHeight = c.height, t.frame.m_bFromJpeg = c.jpeg;
        t.Attach();
        Call call;
        call.x = {30.3}, call.y = {30.6}, call.r = {6};
        call.recordType = 3;
        call.Run(t.fitter);

        EXPECT_EQ(t.frame.m_nDataAboveModelPixels + t.frame.m_nModelAboveDataPixels,
                  CirclePixels(t.frame, 6, 30.3, 30.6, c.s));
    }
}

// With the floating aperture the marks follow the fit: a mark three pixels
// off the star is moved, the circle rebuilt about it and the fit goes on;
// without it the mark stays where the region builder left it.
TEST(MeasureDriver, FloatingApertureFollowsTheStar)
{
    for (std::uint8_t floating : {0, 1}) {
        SCOPED_TRACE(floating ? "floating" : "fixed");
        Bench t;
        MakeStarFrame(t.frame, 80, 70, 1000.0, {Star(40.3, 35.6)});
        t.Attach();
        Call c;
        c.floating = floating;
        c.x = {38.9}, c.y = {36.9}, c.r = {6};
        c.Run(t.fitter);
        ASSERT_EQ(t.frame.m_nMeasuredObjects, 1);
        EXPECT_NEAR(t.frame.m_MeasuredObjects.x[0], 40.3, 1e-5);
        EXPECT_NEAR(t.frame.m_MeasuredObjects.y[0], 35.6, 1e-5);
        const int marks = t.frame.m_nDataAboveModelPixels + t.frame.m_nModelAboveDataPixels;
        if (floating) {
            EXPECT_NEAR(c.x[0], 40.3, 1e-5);
            EXPECT_NEAR(c.y[0], 35.6, 1e-5);
            EXPECT_EQ(marks, CirclePixels(t.frame, 6, 40.3, 35.6)); // rebuilt about the star
        } else {
            EXPECT_EQ(c.x[0], 38.0);
            EXPECT_EQ(c.y[0], 36.0);
        }
        const auto lines = Lines(t.Log("orvela.log"));
        ASSERT_EQ(lines.size(), 1u);
        ParsedLine p{};
        ASSERT_TRUE(Parse(lines[0], p));
        EXPECT_EQ(p.flags[3], floating);
        EXPECT_NEAR(p.ax, floating ? 40.3 : 38.0, 1e-9);
    }
}

// A fitted centre that leaves the frame while the floating aperture follows
// it stops the measurement: the object is not measured, its aperture sum is
// -1, and the mark is not moved off the frame.
TEST(MeasureDriver, FloatingApertureStopsWhenTheCentreLeavesTheFrame)
{
    Bench t;
    // A bright star beyond the right edge whose wing reaches into the frame.
    MakeStarFrame(t.frame, 60, 50, 1000.0, {Star(63.0, 25.0, 40000.0, 0.25, 1.5, 1.0, 0.0)});
    t.Attach();
    Call c;
    c.floating = 1;
    c.x = {56.5}, c.y = {25.2}, c.r = {4};
    c.Run(t.fitter);
    ASSERT_EQ(t.frame.m_nMeasuredObjects, 1);
    EXPECT_EQ(t.frame.m_MeasuredObjects.x[0], -1.0);
    ASSERT_EQ(t.frame.m_nApertureSums, 1);
    EXPECT_EQ(t.frame.m_ApertureSums.sum[0], -1.0);
    EXPECT_LT(c.x[0], 60.0);
}

// On a frame stored with BZERO 32768 the segment's centroid and the record's
// local level work in physical values: the centroid finds the light, not
// the middle of the band, and the level is the sky, also when the noise
// histogram has left its stored mode in m_dBackground.
TEST(MeasureDriver, SegmentCentroidAndLevelOnAnOffsetFrame)
{
    Bench t;
    t.settings.m_nAperture = 2;
    const int cols = 80, rows = 60;
    ASSERT_TRUE(t.frame.AllocatePixels(16, rows, cols));
    t.frame.m_dBZero = 32768, t.frame.m_dBScale = 1;
    t.frame.m_dMinValue = -32768, t.frame.m_dMaxValue = 32767;
    // Light only on the right part of the segment, above one side of it.
    ProfileWork w;
    w.Resize(1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double v = 1000.0;
            for (double sx = 38.0; sx <= 48.0; sx += 1.0)
                v += CProfileFitter::EvaluateModel(c, r, Star(sx, 31.0, 800.0, 0.6, 2.5, 1.0, 0.0), 1.0, w, true);
            t.frame.SetPixel(r, c, std::round(v));
        }
    t.frame.m_strPath = "/obs/night1/img001.fit";
    t.frame.GetNoise();
    t.Attach();
    Call c;
    c.kind = 2;
    c.x = {30.0, 50.0}, c.y = {30.0, 30.0}, c.r = {5};
    c.Run(t.fitter);
    ASSERT_EQ(t.frame.m_nMeasuredObjects, 1);
    const auto& m = t.frame.m_MeasuredObjects;
    ASSERT_GT(m.x[0], 0.0) << "the fit should succeed";
    EXPECT_NEAR(m.x[0], 43.0, 0.3);
    EXPECT_NEAR(m.y[0], 31.0, 0.3);
    // The sky of the box about the centroid, with some of the trail's light.
    EXPECT_NEAR(m.background[0], 1000.0, 20.0);
}

// The aperture sum of a noise-free star: 100 sample points per pixel, so a
// hundredth of the sum less the background is the star's integral,
// pi A² / (a² (b - 1) sqrt(e² - k²/4)) over the plane for the power form,
// within 1 % (the aperture of 12 pixels holds all but 0.2 % of it).
TEST(MeasureDriver, ApertureSumIsTheProfileIntegral)
{
    struct Case {
        double A2, a, b, e, k, x, y, R;
    };
    const Case cases[] = {
        {1000.0, 0.4, 3.0, 1.05, 0.02, 40.0, 35.0, 12},
        {5000.0, 0.5, 2.6, 0.95, -0.04, 40.45, 35.7, 14},
    };
    for (const Case& c : cases) {
        Bench t;
        MakeStarFrame(t.frame, 80, 70, 200.0, {Star(c.x, c.y, c.A2, c.a, c.b, c.e, c.k)});
        t.Attach();
        Call call;
        call.exponent = c.b;
        call.x = {c.x}, call.y = {c.y}, call.r = {c.R};
        call.recordType = 3;
        call.Run(t.fitter);
        ASSERT_EQ(t.frame.m_nApertureSums, 1);
        ASSERT_GT(t.frame.m_MeasuredObjects.x[0], 0.0);
        const double bg = t.frame.m_MeasuredObjects.fit4[0];
        const double sum = t.frame.m_ApertureSums.sum[0];
        const int points = t.frame.m_ApertureSums.pixelCount[0];
        const double integral = M_PI * c.A2 / (c.a * c.a * (c.b - 1.0) * std::sqrt(c.e * c.e - c.k * c.k / 4.0));
        EXPECT_NEAR((sum - bg * points) / 100.0, integral, 0.01 * integral);
        // The points cover the aperture: about 100 per pixel of a disc of
        // radius R + 0.5.
        EXPECT_NEAR(points / 100.0, M_PI * (c.R + 0.5) * (c.R + 0.5), 0.08 * M_PI * (c.R + 0.5) * (c.R + 0.5));
    }
}

// The sample points advance by repeated addition of 0.1, so their number
// depends on where the steps start: from 29.5 the tenth addition passes 30.5
// (Python's float loop gives the same), so a radius of 0 about (30, 25)
// takes 10 × 10 points. The fit of a one-pixel region fails; its sum is made
// from the starting values, which lie inside the frame.
TEST(MeasureDriver, ApertureSumPointCountOfRadiusZero)
{
    Bench t;
    MakeStarFrame(t.frame, 60, 50, 1000.0, {Star(30.3, 25.6)});
    t.Attach();
    Call c;
    c.x = {30.3}, c.y = {25.6}, c.r = {0};
    c.recordType = 3;
    c.Run(t.fitter);
    ASSERT_EQ(t.frame.m_nApertureSums, 1);
    EXPECT_EQ(t.frame.m_MeasuredObjects.x[0], -1.0);
    EXPECT_EQ(t.frame.m_ApertureSums.pixelCount[0], 100);
    EXPECT_EQ(t.frame.m_ApertureSums.starValue[0], 0.0);
}

// Each measurement records the off-frame count of its own region: the same
// segment measured twice records the same count.
TEST(MeasureDriver, SegmentOffFrameCountIsPerMeasurement)
{
    Bench t;
    std::vector<ProfileParameters> stars;
    for (double sx = 4.0; sx <= 16.0; sx += 1.0)
        stars.push_back(Star(sx, 25.5, 800.0, 0.6, 2.5, 1.0, 0.0));
    MakeStarFrame(t.frame, 60, 50, 1000.0, stars);
    t.Attach();
    for (int k = 0; k < 2; ++k) {
        Call c;
        c.kind = 2;
        c.x = {4.0, 16.0}, c.y = {25.0, 26.0}, c.r = {6};
        c.Run(t.fitter);
    }
    const auto lines = Lines(t.Log("orvela.log"));
    ASSERT_EQ(lines.size(), 2u);
    ParsedLine first{}, second{};
    ASSERT_TRUE(Parse(lines[0], first)) << lines[0];
    ASSERT_TRUE(Parse(lines[1], second)) << lines[1];
    EXPECT_GT(first.off, 0);
    EXPECT_EQ(second.off, first.off);
}
