// The star-group searches on synthetic frames with doubles and triples at
// known separations and position angles.
#include "measure/ProfileFitter.h"

#include "ProfileTestSupport.h"
#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using profile_test::MakeFrame;

namespace {

// Separation and position angle [deg] whose (rho sin theta, rho cos theta)
// is (s, c).
void SeparationOf(double s, double c, double& rho, double& theta)
{
    rho = std::hypot(s, c);
    theta = std::atan2(s, c) * 180.0 / astro::pi;
}

// A round star of peak amplitude centred on pixel (column, row).
void AddStar(CImageFrame& f, int column, int row, double amplitude)
{
    for (int r = row - 4; r <= row + 4; ++r)
        for (int c = column - 4; c <= column + 4; ++c)
            if (r >= 0 && r < f.m_nRows && c >= 0 && c < f.m_nCols)
                f.m_ppDoubleRows[r][c] += amplitude * std::exp(-((c - column) * (c - column) + (r - row) * (r - row)) / 3.0);
}

// The built-in offsets of the search near a mark.
void NearMarkOffset(double rho, double theta, double& dx, double& dy)
{
    const double s = rho * std::sin(theta * astro::pi / 180.0), c = rho * std::cos(theta * astro::pi / 180.0);
    dx = 4.1915745088837 * s - 0.29966371350006 * c;
    dy = 0.30039799287977 * s + 4.1942797303907 * c;
}

} // namespace

TEST(StarGroupSearchTest, OnFrameFindsDoublesAndTriplesThroughTheMatrix)
{
    // (s, c) = M (dx, dy) with M row by row.
    const double M[4] = {0.5, 0.1, -0.1, 0.5};
    CProfileFitter fitter(M);
    const struct {
        const char* what;
        int n;
        double dx[3], dy[3]; // pixel offsets of the companions
    } cases[] = {
        {"double", 2, {12.4, 0, 0}, {7.3, 0, 0}},
        {"triple", 3, {12.4, -9.6, 0}, {7.3, 15.2, 0}},
        {"quadruple", 4, {12.4, -9.6, 3.5}, {7.3, 15.2, -11.7}},
        {"double up and left", 2, {-20.2, 0, 0}, {-5.8, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame f;
        MakeFrame(f, 90, 70, 100.0);
        const int px = 40, py = 28;
        AddStar(f, px, py, 2000);
        // A brighter single star does not outshine the group.
        AddStar(f, 70, 60, 3000);
        double rho[4] = {0, 0, 0, 0}, theta[4] = {0, 0, 0, 0};
        for (int i = 1; i < c.n; ++i) {
            const double dx = c.dx[i - 1], dy = c.dy[i - 1];
            AddStar(f, px + static_cast<int>(std::trunc(dx)), py + static_cast<int>(std::trunc(dy)), 1500);
            SeparationOf(M[0] * dx + M[1] * dy, M[2] * dx + M[3] * dy, rho[i], theta[i]);
        }
        fitter.Attach(&f, nullptr, nullptr);
        double x[4] = {-1, -1, -1, -1}, y[4] = {-1, -1, -1, -1};
        fitter.FindGroupOnFrame(rho, theta, c.n, x, y);
        EXPECT_EQ(x[0], px);
        EXPECT_EQ(y[0], py);
        for (int i = 1; i < c.n; ++i) {
            // Companions keep the fractions of their offsets.
            EXPECT_NEAR(x[i], px + c.dx[i - 1], 1e-9) << i;
            EXPECT_NEAR(y[i], py + c.dy[i - 1], 1e-9) << i;
        }
    }
}

TEST(StarGroupSearchTest, OnFrameCountsOnlyGroupsWhollyOnTheFrame)
{
    const double identity[4] = {1, 0, 0, 1};
    CProfileFitter fitter(identity);
    CImageFrame f;
    MakeFrame(f, 40, 30, 0.0);
    // A bright pixel whose companion would lie beyond the right edge, and
    // whose primary would lie above the top when it is the companion.
    f.m_ppDoubleRows[5][35] = 1500;
    // The group: fainter in sum than that pixel would make it.
    f.m_ppDoubleRows[20][10] = 800;
    f.m_ppDoubleRows[27][22] = 600;
    fitter.Attach(&f, nullptr, nullptr);
    double rho[2] = {0, 0}, theta[2] = {0, 0};
    SeparationOf(12.5, 7.5, rho[1], theta[1]);
    double x[2] = {-1, -1}, y[2] = {-1, -1};
    fitter.FindGroupOnFrame(rho, theta, 2, x, y);
    EXPECT_EQ(x[0], 10);
    EXPECT_EQ(y[0], 20);
    EXPECT_NEAR(x[1], 22.5, 1e-9);
    EXPECT_NEAR(y[1], 27.5, 1e-9);

    // A companion off the frame for every candidate: no winner, (0, 0).
    SeparationOf(45.25, 3.5, rho[1], theta[1]);
    fitter.FindGroupOnFrame(rho, theta, 2, x, y);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(y[0], 0);
    EXPECT_NEAR(x[1], 45.25, 1e-9);
    EXPECT_NEAR(y[1], 3.5, 1e-9);
}

TEST(StarGroupSearchTest, OnFrameSingleStarIsTheFirstBrightestPositivePixel)
{
    const double identity[4] = {1, 0, 0, 1};
    CProfileFitter fitter(identity);
    CImageFrame f;
    MakeFrame(f, 20, 15, -50.0);
    fitter.Attach(&f, nullptr, nullptr);
    double rho[1] = {0}, theta[1] = {0};
    double x[1] = {-1}, y[1] = {-1};
    // Nothing positive: nothing wins.
    fitter.FindGroupOnFrame(rho, theta, 1, x, y);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(y[0], 0);
    // Equal brightest pixels: the first in row-major order.
    f.m_ppDoubleRows[9][3] = 70;
    f.m_ppDoubleRows[4][17] = 70;
    f.m_ppDoubleRows[4][2] = 69;
    fitter.FindGroupOnFrame(rho, theta, 1, x, y);
    EXPECT_EQ(x[0], 17);
    EXPECT_EQ(y[0], 4);
}

TEST(StarGroupSearchTest, NearMarkFindsTheGroupInTheSearchMark)
{
    CProfileFitter fitter(std::array<double, 4>{1, 0, 0, 1}.data());
    const struct {
        const char* what;
        int n;
        double rho[3], theta[3];
    } cases[] = {
        {"double", 2, {5, 0, 0}, {90, 0, 0}},
        {"triple", 3, {5, 4.5, 0}, {90, 200, 0}},
        {"double below", 2, {7.25, 0, 0}, {-30, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame f;
        MakeFrame(f, 400, 360, 50.0);
        const int px = 200, py = 180;
        AddStar(f, px, py, 3000);
        double rho[4] = {0}, theta[4] = {0};
        int cx[4] = {px}, cy[4] = {py};
        for (int i = 1; i < c.n; ++i) {
            rho[i] = c.rho[i - 1];
            theta[i] = c.theta[i - 1];
            double dx = 0, dy = 0;
            NearMarkOffset(rho[i], theta[i], dx, dy);
            cx[i] = static_cast<int>(std::trunc(px + dx));
            cy[i] = static_cast<int>(std::trunc(py + dy));
            AddStar(f, cx[i], cy[i], 2000);
        }
        // A hot pixel alone: its neighbours stay at the background.
        f.m_ppDoubleRows[150][170] = 1e6;
        // Another star brighter than the group, outside the search mark.
        AddStar(f, 380, 20, 9000);
        f.AddMarkedObject(200, 200, 170);
        fitter.Attach(&f, nullptr, nullptr);
        double x[4] = {-1, -1, -1, -1}, y[4] = {-1, -1, -1, -1};
        fitter.FindGroupNearMark(rho, theta, c.n, x, y);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(x[i], cx[i]) << i;
            EXPECT_EQ(y[i], cy[i]) << i;
        }
    }
}

TEST(StarGroupSearchTest, NearMarkChoosesItsMark)
{
    CProfileFitter fitter(std::array<double, 4>{1, 0, 0, 1}.data());
    CImageFrame f;
    MakeFrame(f, 400, 360, 50.0);
    AddStar(f, 200, 180, 3000);
    double rho[2] = {0, 5}, theta[2] = {0, 90};
    double dx = 0, dy = 0;
    NearMarkOffset(rho[1], theta[1], dx, dy);
    AddStar(f, static_cast<int>(200 + dx), static_cast<int>(180 + dy), 2000);
    fitter.Attach(&f, nullptr, nullptr);
    auto search = [&](double* x, double* y) { fitter.FindGroupNearMark(rho, theta, 2, x, y); };

    // No marks, or a single mark too small to search in: untouched.
    double x[2] = {-1, -2}, y[2] = {-3, -4};
    search(x, y);
    f.AddMarkedObject(200, 180, 120);
    search(x, y);
    EXPECT_EQ(x[0], -1);
    EXPECT_EQ(x[1], -2);
    EXPECT_EQ(y[0], -3);
    EXPECT_EQ(y[1], -4);

    // The last mark small (120), the one before large (200): the disc is
    // the second-last; the group lies outside the last one's disc.
    f.m_nMarkedObjects = 0;
    f.AddMarkedObject(220, 170, 200);
    f.AddMarkedObject(20, 20, 120);
    search(x, y);
    EXPECT_EQ(x[0], 200);
    EXPECT_EQ(y[0], 180);
    EXPECT_EQ(x[1], static_cast<int>(200 + dx));

    // A last mark of 150 is itself the search mark: the group is outside it.
    f.m_nMarkedObjects = 1;
    f.AddMarkedObject(100, 30, 150);
    // Every candidate on the flat background scores the same; the first one
    // with all its neighbours on the frame is column 1, row 1.
    x[0] = y[0] = -1;
    search(x, y);
    EXPECT_EQ(x[0], 1);
    EXPECT_EQ(y[0], 1);
}

TEST(StarGroupSearchTest, NearMarkOnAFlatFrameTakesTheFirstCandidateWhenPositive)
{
    CProfileFitter fitter(std::array<double, 4>{1, 0, 0, 1}.data());
    CImageFrame f;
    // Negative values count as 0: every candidate scores 0 and the first
    // of the disc stays. Column Xc - R has h = 0 and no rows; the next
    // column's rows start at trunc(Yc - h).
    MakeFrame(f, 300, 300, -100.0);
    fitter.Attach(&f, nullptr, nullptr);
    double rho[2] = {0, 5}, theta[2] = {0, 90};
    double dx = 0, dy = 0;
    NearMarkOffset(rho[1], theta[1], dx, dy);
    f.AddMarkedObject(200, 180, 160);
    double x[2] = {-1, -1}, y[2] = {-1, -1};
    fitter.FindGroupNearMark(rho, theta, 2, x, y);
    const double h = std::sqrt(160.0 * 160.0 - 159.0 * 159.0);
    EXPECT_EQ(x[0], 41);
    EXPECT_EQ(y[0], std::trunc(180 - h));
    EXPECT_EQ(x[1], std::trunc(41 + dx));
    EXPECT_EQ(y[1], std::trunc(std::trunc(180 - h) + dy));

    // The first candidate at a negative column: nothing is written.
    f.m_nMarkedObjects = 0;
    f.AddMarkedObject(20, 180, 160);
    x[0] = y[0] = x[1] = y[1] = -7;
    fitter.FindGroupNearMark(rho, theta, 2, x, y);
    EXPECT_EQ(x[0], -7);
    EXPECT_EQ(y[1], -7);
}
