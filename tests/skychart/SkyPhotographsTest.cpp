// The sky-pixel model on wide-field photographs rendered without the
// project's code or tables (test-data step 89-sky-photographs.sh): bright
// stars of the Bright Star Catalogue and Tycho-2 stars through an ideal
// gnomonic camera. Two fields show only the brightest 14 and 20 stars, one
// lies under a strong sky gradient, one is rich. The model is measured
// against the true projection on a grid over the whole frame.
#include "ChartFixture.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
constexpr double kArcsec = 180 * 3600 / kPi;

struct GridPoint {
    double x, y, ra, dec; // frame pixel; [deg]
    bool middle;          // inside the middle 70 % of the frame both ways
};

struct Photograph {
    std::string name;
    int cols = 0, rows = 0, stars = 0;
    double ra0 = 0, dec0 = 0, scale = 0; // [deg], ["/px]
    std::vector<GridPoint> grid;
};

std::vector<Photograph> ReadTruth()
{
    std::ifstream in(testing_support::TestDataPath("skyphotos/truth.txt"));
    std::vector<Photograph> out;
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        s >> word;
        if (word == "field") {
            Photograph p;
            s >> p.name >> p.cols >> p.rows >> p.ra0 >> p.dec0 >> p.scale;
            out.push_back(p);
        } else if (word == "stars" && !out.empty()) {
            s >> out.back().stars;
        } else if (word == "point" && !out.empty()) {
            GridPoint q{};
            s >> q.x >> q.y >> q.ra >> q.dec;
            const Photograph& p = out.back();
            const double fx = q.x / (p.cols - 1), fy = q.y / (p.rows - 1);
            q.middle = fx > 0.149 && fx < 0.851 && fy > 0.149 && fy < 0.851;
            out.back().grid.push_back(q);
        }
    }
    return out;
}

// Separation of two sky places [arcsec].
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double a = (ra1 - ra2) * kRad, d1 = dec1 * kRad, d2 = dec2 * kRad;
    const double c = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(a);
    const double s = std::hypot(std::cos(d1) * std::sin(a),
                                std::cos(d2) * std::sin(d1) - std::sin(d2) * std::cos(d1) * std::cos(a));
    return std::atan2(s, c) * kArcsec;
}

struct Errors {
    double middle = 0, whole = 0; // [px], the worse of both directions
};

// The model against the true projection: the pixel it gives the true sky
// of each grid point (where the overlay is drawn) and the sky it gives the
// grid pixel (the status line), the latter in pixels of the centre's scale.
Errors Measure(const CConstellationChart& c, const Photograph& p)
{
    Errors e;
    for (const GridPoint& q : p.grid) {
        double x = 0, y = 0, h = 0, dec = 0;
        c.SkyToPixel(q.ra / 15, q.dec, &x, &y);
        c.PixelToSky(&h, &dec, q.x, q.y);
        const double err = std::max(std::hypot(x - q.x, y - q.y), Separation(h * 15, dec, q.ra, q.dec) / p.scale);
        e.whole = std::max(e.whole, err);
        if (q.middle)
            e.middle = std::max(e.middle, err);
    }
    return e;
}

class SkyPhotographs : public ::testing::Test {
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

TEST_F(SkyPhotographs, ModelHoldsOnSparseFieldsAndUnderAGradient)
{
    const std::vector<Photograph> truth = ReadTruth();
    ASSERT_EQ(truth.size(), 4u) << "run tools/testdata.sh";
    struct Bound {
        const char* name;
        double middle, whole; // [px]
    } bounds[] = {
        {"pup35s", 5, 25}, // sparse
        {"aql35s", 5, 25}, // sparse
        {"aur40g", 5, 25}, // gradient and glow
        {"cas35r", 5, 25}, // rich
    };
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "", truth.size());
    for (std::size_t k = 0; k < truth.size(); ++k) {
        const Photograph& p = truth[k];
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.name, bounds[k].name);
        ASSERT_EQ(p.grid.size(), 144u);
        CImageFrame frame;
        ASSERT_EQ(frame.ReadJpeg(testing_support::TestDataPath("skyphotos/" + p.name + ".jpg")), 0);
        auto* chart = new CConstellationChart;
        frame.m_pSkyChart = chart; // freed with the frame
        chart->LoadData(&frame, nullptr);
        chart->DoModal();
        chart->Solve();
        const std::string said = prompter.Asked().back().text;
        ASSERT_EQ(chart->m_bModelValid, 1) << said;
        const Errors e = Measure(*chart, p);
        std::printf("%s (%d stars): order %d, model within %.1f px over the middle 70 %%, %.1f px over the frame\n",
                    p.name.c_str(), p.stars, chart->m_nPolyOrder, e.middle, e.whole);
        EXPECT_LE(e.middle, bounds[k].middle);
        EXPECT_LE(e.whole, bounds[k].whole);

        // The centre reported is the model's at the middle pixel.
        double h = 0, dec = 0;
        chart->PixelToSky(&h, &dec, p.cols / 2.0, p.rows / 2.0);
        h = std::fmod(h + 24, 24);
        int rh = 0, rm = 0, dm = 0;
        double rs = 0, ds = 0;
        const std::size_t at = said.find("dec.="), g = said.find('g', at);
        ASSERT_EQ(std::sscanf(said.c_str(), "Центр:\r\nr. a.=%dh%dm %lfs", &rh, &rm, &rs), 3) << said;
        ASSERT_TRUE(at != std::string::npos && g != std::string::npos) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + g, "g%d' %lf", &dm, &ds), 2) << said;
        const std::string degrees = said.substr(at + 5, g - at - 5);
        const double ra = rh + rm / 60.0 + rs / 3600.0;
        const double de = (degrees.find('-') != std::string::npos ? -1 : 1) *
                          (std::abs(std::atoi(degrees.c_str())) + dm / 60.0 + ds / 3600.0);
        EXPECT_LT(Separation(ra * 15, de, h * 15, dec), 0.1) << said;
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}
