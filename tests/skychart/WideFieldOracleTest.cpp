// Identification of synthetic wide-field photographs: Tycho-2 stars through a
// rotated tangent projection with a 5th-order radial distortion (one field
// mirrored), read as JPEG with camera data and as FITS with the camera typed
// into the dialog; astrometry.net's solution of two of them is a second
// opinion on the sky of each pixel.
#include "ChartFixture.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "skychart/CameraParameters.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
constexpr double kArcsec = 180 * 3600 / kPi;

struct SkyPoint {
    double x, y, ra, dec; // frame pixel; [deg]
};

struct Photograph {
    std::string name;
    int cols = 0, rows = 0;
    double ra0 = 0, dec0 = 0, scale = 0, rotation = 0; // [deg], ["/px], [deg]
    int parity = 0;
    double focal = 0; // [mm]
    std::vector<SkyPoint> points;
};

std::vector<Photograph> ReadTruth()
{
    std::ifstream in(testing_support::TestDataPath("widefield/truth.txt"));
    std::vector<Photograph> out;
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        s >> word;
        if (word == "field") {
            Photograph p;
            s >> p.name >> p.cols >> p.rows >> p.ra0 >> p.dec0 >> p.scale >> p.rotation >> p.parity >> p.focal;
            out.push_back(p);
        } else if (word == "point" && !out.empty()) {
            SkyPoint q{};
            s >> q.x >> q.y >> q.ra >> q.dec;
            out.back().points.push_back(q);
        }
    }
    return out;
}

std::vector<SkyPoint> ReadPoints(const std::string& relative)
{
    std::ifstream in(testing_support::TestDataPath(relative));
    std::vector<SkyPoint> out;
    std::string word;
    SkyPoint q{};
    while (in >> word >> q.x >> q.y >> q.ra >> q.dec)
        out.push_back(q);
    return out;
}

// Standard coordinates [arcsec] of (ra, dec) [deg] about (ra0, dec0).
void Standard(double ra, double dec, double ra0, double dec0, double& xi, double& eta)
{
    const double a = (ra - ra0) * kRad, d = dec * kRad, d0 = dec0 * kRad;
    const double cz = std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(a);
    xi = std::cos(d) * std::sin(a) / cz * kArcsec;
    eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(a)) / cz * kArcsec;
}

// Separation of two sky places [arcsec].
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    double xi, eta;
    Standard(ra1, dec1, ra2, dec2, xi, eta);
    return std::hypot(xi, eta);
}

// Sky of a frame pixel by the chart's model [deg].
void ChartSky(const CConstellationChart& c, double x, double y, double& ra, double& dec)
{
    double h = 0;
    c.PixelToSky(&h, &dec, x, y);
    ra = h * 15;
}

// The chart's model against the photograph's: centre, scale, position angle
// and parity at the centre pixel, and the sky of the 20 points.
void CheckModel(const CConstellationChart& c, const Photograph& p, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(c.m_bModelValid, 1);
    const double cx = (p.cols - 1) / 2.0, cy = (p.rows - 1) / 2.0;
    double ra, dec;
    ChartSky(c, cx, cy, ra, dec);
    EXPECT_LT(Separation(ra, dec, p.ra0, p.dec0), 0.05 * 3600) << ra << " " << dec;
    EXPECT_LT(Separation(c.m_dCentreRa / kRad, c.m_dCentreDec / kRad, p.ra0, p.dec0), 0.05 * 3600);
    // The Jacobian d(xi, eta)/d(x, y) at the centre, by central differences
    // wide enough to average the model's ripple (a radial distortion keeps
    // their directions).
    const double h = 300;
    double j[2][2];
    for (int axis = 0; axis < 2; ++axis) {
        double r1, d1, r2, d2, x1, e1, x2, e2;
        ChartSky(c, cx + (axis == 0 ? h : 0), cy + (axis == 1 ? h : 0), r1, d1);
        ChartSky(c, cx - (axis == 0 ? h : 0), cy - (axis == 1 ? h : 0), r2, d2);
        Standard(r1, d1, p.ra0, p.dec0, x1, e1);
        Standard(r2, d2, p.ra0, p.dec0, x2, e2);
        j[axis][0] = (x1 - x2) / (2 * h);
        j[axis][1] = (e1 - e2) / (2 * h);
    }
    const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
    const double side = std::max(p.cols, p.rows) * p.scale / 3600;
    EXPECT_NEAR(std::sqrt(std::fabs(det)) / p.scale, 1.0, 0.005);
    EXPECT_NEAR(std::remainder(std::atan2(j[0][1], j[0][0]) / kRad - p.rotation, 360.0), 0.0,
                side > 50 ? 0.3 : 0.2);
    EXPECT_EQ(det > 0 ? 1 : -1, p.parity);
    ASSERT_EQ(p.points.size(), 20u);
    // Pixels at the centre's scale (the distortion changes it by a few %).
    // The model is fitted to at most 100 catalogue stars found as whole
    // 4-pixel cells of the binned grid: within 3 px over the middle of 25- to
    // 40-degree fields. A 12-degree field has too few of them for the
    // fifth-order terms, and in a 60-degree field the search, which widens
    // with the cube of the distance from the centre, takes neighbours in the
    // Milky Way: there the model stays within 12 px.
    const double limit = side < 20 || side > 50 ? 12.0 : 3.0;
    for (const SkyPoint& q : p.points) {
        ChartSky(c, q.x, q.y, ra, dec);
        EXPECT_LT(Separation(ra, dec, q.ra, q.dec) / p.scale, limit) << "pixel " << q.x << " " << q.y;
    }
}

// A chart of the photograph at path: its tables, the camera step (the
// scripted dialog for FITS), the identification.
CConstellationChart& Identify(CImageFrame& frame, const std::string& path, bool jpeg)
{
    if (jpeg)
        EXPECT_EQ(frame.ReadJpeg(path), 0) << path;
    else
        EXPECT_EQ(frame.ReadFits(path), 0) << path;
    auto* chart = new CConstellationChart;
    frame.m_pSkyChart = chart; // freed with the frame
    chart->LoadData(&frame, nullptr);
    chart->DoModal();
    chart->Solve();
    return *chart;
}

// The shipped tables in a test's data folder and a scripted prompter.
class WideFieldOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(skychart_test::CopyShippedTables(folders)) << "run through ctest";
        skychart::InstallFrameHooks();
    }
    testing_support::ScopedFolders folders;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
};

} // namespace

TEST_F(WideFieldOracle, SyntheticPhotographsAreIdentifiedAsJpegAndFits)
{
    const std::vector<Photograph> truth = ReadTruth();
    ASSERT_GE(truth.size(), 5u) << "run tools/testdata.sh";

    // JPEG with camera data: no dialog (no dolg.bin), and each success
    // keeps it so.
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Центр:", truth.size());
    for (const Photograph& p : truth) {
        CImageFrame frame;
        const CConstellationChart& c =
            Identify(frame, testing_support::TestDataPath("widefield/" + p.name + ".jpg"), true);
        EXPECT_EQ(frame.m_bHasExifOptics, 1);
        EXPECT_EQ(frame.m_nYear, 2000);
        CheckModel(c, p, p.name + ".jpg");
        EXPECT_EQ(folders.Read("data/dolg.bin"), std::string(1, '\1'));
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();

    // FITS: the camera typed into the dialog (6-micron pixels, the focal
    // length of the photograph); typed values leave dolg.bin at 0, so the
    // dialog comes every time.
    for (const Photograph& p : truth) {
        prompter.AnswerDialog<skychart::CameraDialogPrompt>(
            skychart::CameraDialogPrompt::kDialogName, [&p](skychart::CameraDialogPrompt& d) {
                d.focal = std::to_string(p.focal);
                d.width = std::to_string(p.cols * 0.006);
                d.height = std::to_string(p.rows * 0.006);
                d.edited = true;
                return true;
            });
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Центр:");
        CImageFrame frame;
        const CConstellationChart& c =
            Identify(frame, testing_support::TestDataPath("widefield/" + p.name + ".fits"), false);
        CheckModel(c, p, p.name + ".fits");
        EXPECT_EQ(folders.Read("data/dolg.bin"), std::string(1, '\0'));
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST_F(WideFieldOracle, AstrometryNetAgreesOnTheSkyOfEachPixel)
{
    const std::vector<Photograph> truth = ReadTruth();
    ASSERT_GE(truth.size(), 2u) << "run tools/testdata.sh";
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Центр:", 2);
    for (const Photograph& p : {truth[0], truth[1]}) {
        SCOPED_TRACE(p.name);
        const std::vector<SkyPoint> solved = ReadPoints("widefield/solved/" + p.name + ".txt");
        ASSERT_EQ(solved.size(), 20u);
        // The oracle itself is near the photograph's own sky.
        for (std::size_t k = 0; k < solved.size(); ++k)
            EXPECT_LT(Separation(solved[k].ra, solved[k].dec, p.points[k].ra, p.points[k].dec) / p.scale, 2.0);
        CImageFrame frame;
        const CConstellationChart& c =
            Identify(frame, testing_support::TestDataPath("widefield/" + p.name + ".jpg"), true);
        ASSERT_EQ(c.m_bModelValid, 1);
        for (const SkyPoint& q : solved) {
            double ra, dec;
            ChartSky(c, q.x, q.y, ra, dec);
            EXPECT_LT(Separation(ra, dec, q.ra, q.dec) / p.scale, 2.0) << "pixel " << q.x << " " << q.y;
        }
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST_F(WideFieldOracle, RealPhotographBelowTenDegreesIsRefusedAndAPaddedCopyIsTried)
{
    // 1024 pixels of 28.44": 8.1 degrees, refused; dolg.bin untouched.
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле зрения слишком маленькое.");
    {
        CImageFrame frame;
        const CConstellationChart& c =
            Identify(frame, testing_support::TestDataPath("widefield/sh2-264-1024.jpg"), true);
        EXPECT_EQ(frame.m_bHasExifOptics, 1);
        EXPECT_EQ(c.m_bModelValid, 0);
        EXPECT_FALSE(folders.Exists("data/dolg.bin"));
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
    }
    // Padded with black to 1300 pixels (10.3 degrees) it passes the rule and
    // is searched; the nebula's photograph has few stars, and the outcome
    // is the search's own: the centre or "Not found".
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "", 1);
    CImageFrame frame;
    const CConstellationChart& c = Identify(frame, testing_support::TestDataPath("widefield/sh2-264-1300.jpg"), true);
    ASSERT_TRUE(prompter.Done()) << prompter.Report();
    const std::string said = prompter.Asked().back().text;
    EXPECT_TRUE(said == "Not found" || said.rfind("Центр:", 0) == 0) << said;
    EXPECT_EQ(c.m_bModelValid != 0, said != "Not found");
    // The search started (0) and only a model found sets it back.
    EXPECT_EQ(folders.Read("data/dolg.bin"), std::string(1, c.m_bModelValid ? '\1' : '\0'));
    std::printf("sh2-264 padded to 1300 px: %s\n", said.c_str());
    if (c.m_bModelValid) {
        // The Lambda Orionis ring lies about (83.8, +9.9).
        double ra, dec;
        ChartSky(c, 649.5, 649.5, ra, dec);
        std::printf("centre pixel: %.4f %.4f\n", ra, dec);
    }
}
