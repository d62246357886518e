// Affine resampling against a numpy nearest-pixel re-implementation for every
// pixel type, the fill value in stored units, the object lists that move and
// those that stay, the plate taken over by name, and the window maximum.
#include "frame/ImageFrame.h"
#include "NumpyOracle.h"
#include "SyntheticFrames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Keeps the background estimate from drawing: B is then exactly mean.
void PresetBackground(CImageFrame& f, double mean)
{
    // Every test here that resamples calls this between filling the frame and ResampleAffine,
    // since the fill value for pixels with no source comes from this mean.
    f.m_dSampleSigma = 2;
    f.m_dSampleMean = mean;
}

// One pixel type with its scaling. The expected fill is (background - bzero) / bscale, cut toward
// zero for the integer types, held to the type's range, and kept fractional for the float types.
struct TypeCase {
    const char* name;
    int bitpix;
    double bzero, bscale;
    double background;    // physical sample mean
    double expectedFill;  // stored
};

// Each case resamples a frame in place and gives the numpy side the same stored pixels, map and
// fill value through files. The two results must then agree exactly, pixel by pixel.
TEST(ResampleAffine, MatchesNumpyNearestPixelForEveryType)
{
    // The int32 row, for example: (1010.75 - 10) / 0.5 = 2001.5, stored as 2001. The int64 row
    // tells truncation from flooring: -77.9 must give -77, not -78.
    const TypeCase cases[] = {
        {"int16 bzero 32768", 16, 32768, 1, 33000, 232},
        {"int8 code", 8, 0, 1, 120.7, 120},
        {"uint16", 17, 0, 1, 2500.9, 2500},
        {"int32 scaled", 32, 10, 0.5, 1010.75, 2001},
        {"int64", 64, 0, 1, -77.9, -77},
        {"float", -32, 0, 2, 101, 50.5},
        {"double", -64, 1, 1, 12.25, 11.25},
        {"int16 fill beyond the type", 16, 0, 1, 40000, 32767},
        {"int16 fill below the type", 16, 0, 1, -40000, -32768},
    };
    // 0.96² + 0.28² = 1, so the linear part is a pure rotation and pixels are neither stretched
    // nor shrunk.
    const double map[6] = {0.96, -0.28, 12.3, 0.28, 0.96, -7.9}; // a, b, c, d, e, f
    // The sides differ so that a mix-up of rows and columns shows.
    const int rows = 128, cols = 144;
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("orvela_resample_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFrame f;
        synthetic::Noise noise(7);
        synthetic::Fill(
            f, c.bitpix, rows, cols, [&](int r, int col) { return std::round(50 + r + 0.5 * col + 20 * noise.Next()); },
            c.bzero, c.bscale);
        PresetBackground(f, c.background);
        // Read back from the frame, not computed again, so whatever conversion Fill made to the
        // pixel type is in the oracle's input too. This has to come before ResampleAffine, which
        // overwrites the pixels.
        std::vector<double> stored;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col)
                stored.push_back(f.GetRawPixel(r, col));
        // The arguments are six terms of the pixel map, six of the map for object positions
        // (identity here), twelve plate terms and the two centre coordinates.
        f.ResampleAffine(map[0], map[1], map[2], map[3], map[4], map[5], 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0);
        ASSERT_EQ(f.m_nRows, rows);
        ASSERT_EQ(f.m_nCols, cols);
        ASSERT_EQ(f.m_nBitpix, c.bitpix);
        numpy_oracle::WriteDoubles(dir / "in", stored);
        std::string args = "resample " + (dir / "in").string() + " " + (dir / "out").string() + " " +
                           std::to_string(rows) + " " + std::to_string(cols) + " " +
                           numpy_oracle::Exact(c.expectedFill);
        for (double v : map)
            args += " " + numpy_oracle::Exact(v);
        // The cases share the same two file names, so a failed run has to stop the test here, or
        // the previous case's output could be compared.
        ASSERT_TRUE(numpy_oracle::Run(args));
        const std::vector<double> expected = numpy_oracle::ReadDoubles(dir / "out");
        ASSERT_EQ(expected.size(), stored.size());
        int wrong = 0;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col) {
                const double want = expected[static_cast<std::size_t>(r * cols + col)];
                // The count goes up for each mismatch, but only the first five are printed, which
                // keeps a wholly wrong frame from flooding the log.
                if (f.GetRawPixel(r, col) != want && ++wrong <= 5)
                    ADD_FAILURE() << "row " << r << " column " << col << ": expected " << want << ", got "
                                  << f.GetRawPixel(r, col);
            }
        EXPECT_EQ(wrong, 0);
        // The map leaves the top-left corner outside the old frame.
        EXPECT_EQ(f.GetRawPixel(0, 0), c.expectedFill);
    }
    std::filesystem::remove_all(dir);
}

// Pixels in row 0 or column 0 count as outside even under the identity map and take the fill,
// 33000 - 32768 = 232. The pixel at row 1, column 1 keeps its 3 + 1 - 200 = -196.
TEST(ResampleAffine, IdentityKeepsPixelsButColumnAndRowZero)
{
    CImageFrame f;
    synthetic::Fill(f, 16, 130, 128, [](int r, int c) { return r * 3 + c - 200; }, 32768, 1);
    PresetBackground(f, 33000);
    f.ResampleAffine(1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int r = 0; r < 130; ++r)
        for (int c = 0; c < 128; ++c) {
            const double want = (r == 0 || c == 0) ? 232 : r * 3 + c - 200;
            ASSERT_EQ(f.GetRawPixel(r, c), want) << "row " << r << " column " << c;
        }
}

// The pixel map is the identity here and only the second six arguments move anything, so the lists
// are seen to follow their own map.
TEST(ResampleAffine, MovesTheStatedListsAndLeavesTheOthers)
{
    CImageFrame f;
    synthetic::Fill(f, -32, 128, 128, [](int, int) { return 10; });
    PresetBackground(f, 10);
    f.AddMarkedObject(10.5, 20.25, 4);
    f.AddMeasuredObject(30, 40, 1, 2, 3, 4, 5, 6, -1, 100, 10);
    f.AddSolvedObject(50, 60, 0, 1.5, 2.5);
    f.AddReferenceStar(70, 80, 0, 0.1, 0.2);
    f.AddOutlinePixel(5, 6);
    f.AddObjectLabel(7, 8, "MP - Ceres");
    f.AddFoundStar(11, 12, 3, 10, 0, 0, 0, 1, 0, 9, 5);
    f.AddTrailPoint(13, 14, 2);
    f.m_bPlateSolved = 1;
    // x' = -3.2 + 0.5 x - 2 y, y' = 1.1 + 0.25 x + 1 y
    f.ResampleAffine(1, 0, 0, 0, 1, 0, 0.5, -2, -3.2, 0.25, 1, 1.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The comparisons below are exact, so the order of the terms matters: regrouping them could
    // change the last bit. For (10.5, 20.25) the results are about -38.45 and 23.975.
    auto nx = [](double x, double y) { return -3.2 + 0.5 * x + -2 * y; };
    auto ny = [](double x, double y) { return 1.1 + 0.25 * x + 1 * y; };
    EXPECT_EQ(f.m_MarkedObjects.x[0], nx(10.5, 20.25));
    EXPECT_EQ(f.m_MarkedObjects.y[0], ny(10.5, 20.25));
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4);
    EXPECT_EQ(f.m_MeasuredObjects.x[0], nx(30, 40));
    EXPECT_EQ(f.m_MeasuredObjects.y[0], ny(30, 40));
    EXPECT_EQ(f.m_SolvedObjects.x[0], nx(50, 60));
    EXPECT_EQ(f.m_SolvedObjects.y[0], ny(50, 60));
    EXPECT_EQ(f.m_ReferenceStars.x[0], nx(70, 80));
    EXPECT_EQ(f.m_ReferenceStars.y[0], ny(70, 80));
    // Int lists truncate toward zero: -12.7 gives -12, 8.35 gives 8.
    EXPECT_EQ(f.m_OutlinePixels.x[0], -12);
    EXPECT_EQ(f.m_OutlinePixels.y[0], 8);
    // The label at (7, 8) goes to about (-15.7, 10.85) and so to (-15, 10); rounding would give
    // (-16, 11).
    EXPECT_EQ(f.m_ObjectLabels.x[0], static_cast<int>(std::trunc(nx(7, 8))));
    EXPECT_EQ(f.m_ObjectLabels.y[0], static_cast<int>(std::trunc(ny(7, 8))));
    EXPECT_EQ(f.m_FoundStars.x[0], 11);
    EXPECT_EQ(f.m_FoundStars.y[0], 12);
    EXPECT_EQ(f.m_TrailPoints.x[0], 13);
    EXPECT_EQ(f.m_TrailPoints.y[0], 14);
    EXPECT_EQ(f.m_bPlateSolved, 1);
}

TEST(ResampleAffine, TakesOverThePlateByNameSoSkyToPixelAnswersInTheNewGeometry)
{
    CImageFrame f;
    synthetic::Fill(f, -64, 128, 128, [](int, int) { return 0; });
    PresetBackground(f, 0);
    f.m_bPlateSolved = 1;
    // Forward plate xi = 2x + 0.1y - 100, eta = -0.2x + 3y + 50 (arcsec) and
    // its exact inverse; the twelve arguments in their call order.
    const double xi_x = 2, xi_y = 0.1, xi_0 = -100, eta_x = -0.2, eta_y = 3, eta_0 = 50;
    // The determinant is 2 * 3 - 0.1 * (-0.2) = 6.02; being nonzero, it lets the plate be
    // inverted.
    const double det = xi_x * eta_y - xi_y * eta_x;
    const double x_xi = eta_y / det, x_eta = -xi_y / det, y_xi = -eta_x / det, y_eta = xi_x / det;
    // The inverse's offsets are its linear part applied to the forward offsets, negated: about
    // 50.66 and -13.29, the pixel where xi and eta are both zero.
    const double x_0 = -(x_xi * xi_0 + x_eta * eta_0), y_0 = -(y_xi * xi_0 + y_eta * eta_0);
    // The inverse plate goes in before the forward one. All the values differ, so two swapped
    // arguments would fail one of the exact checks below.
    f.ResampleAffine(1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, x_xi, x_eta, x_0, y_xi, y_eta, y_0, xi_x, xi_y, xi_0,
                     eta_x, eta_y, eta_0, 5.5, 41.25);
    EXPECT_EQ(f.m_inversePlate.x_xi, x_xi);
    EXPECT_EQ(f.m_inversePlate.x_eta, x_eta);
    EXPECT_EQ(f.m_inversePlate.x_0, x_0);
    EXPECT_EQ(f.m_inversePlate.y_xi, y_xi);
    EXPECT_EQ(f.m_inversePlate.y_eta, y_eta);
    EXPECT_EQ(f.m_inversePlate.y_0, y_0);
    EXPECT_EQ(f.m_plate.xi_x, xi_x);
    EXPECT_EQ(f.m_plate.xi_y, xi_y);
    EXPECT_EQ(f.m_plate.xi_0, xi_0);
    EXPECT_EQ(f.m_plate.eta_x, eta_x);
    EXPECT_EQ(f.m_plate.eta_y, eta_y);
    EXPECT_EQ(f.m_plate.eta_0, eta_0);
    EXPECT_EQ(f.m_dCentreRa, 5.5);
    EXPECT_EQ(f.m_dCentreDec, 41.25);
    // The trip to the sky and back adds rounding, hence a tolerance of a millionth of a pixel
    // where the stored terms are compared exactly.
    for (const auto& [x, y] : {std::pair{10.0, 20.0}, std::pair{100.5, 3.25}, std::pair{64.0, 64.0}}) {
        double ra = 0, dec = 0, bx = 0, by = 0;
        f.PixelToSky(ra, dec, x, y);
        f.SkyToPixel(ra, dec, bx, by);
        EXPECT_NEAR(bx, x, 1e-6);
        EXPECT_NEAR(by, y, 1e-6);
    }
}

TEST(WindowMaximum, BrightestPixelOfTheCircleAndIntMinWithoutOne)
{
    CImageFrame f;
    // The generator takes row before column, while WindowMaximum takes x before y: the 900 pixel
    // is at x 52, y 40, two pixels from the centre (50, 40).
    synthetic::Fill(f, 16, 128, 128, [](int r, int c) { return (r == 40 && c == 52) ? 900 : (r == 60 && c == 60 ? 2000 : 100); });
    // In the last row the circle of radius 1 around (0, 0) reaches only pixels in row 0 or column
    // 0, as (1, 1) is about 1.41 away, so no pixel counts and INT_MIN comes back.
    struct Row {
        double x, y, r;
        int expected;
    } rows[] = {
        {50, 40, 5, 900},       // the 900 pixel lies inside
        {50, 40, 1.5, 100},     // not inside
        {60.9, 60.9, 3, 2000},  // centre truncated to (60, 60)
        {-50, -50, 5, INT_MIN}, // off the frame
        {0, 0, 1, INT_MIN},     // column 0 and row 0 count as outside
    };
    for (const Row& r : rows)
        EXPECT_EQ(f.WindowMaximum(r.x, r.y, r.r), r.expected) << r.x << ", " << r.y << " radius " << r.r;
}

} // namespace
