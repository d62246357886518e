// Identification of a synthetic wide-field photograph made from the shipped
// bright-star table through a known tangent projection.
#include "ChartFixture.h"
#include "ScopedFolders.h"
#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;

struct Field {
    double ra0, dec0;   // [deg]
    double scale;       // [arcsec/px]
    double rotation;    // [deg]
    bool mirrored;
    int cols, rows;
    // Pixel of (ra, dec) [deg]; false behind the tangent plane.
    bool Pixel(double ra, double dec, double& x, double& y) const
    {
        const double a = (ra - ra0) * kRad, d = dec * kRad, d0 = dec0 * kRad;
        const double cosz = std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(a);
        if (cosz < 0.2)
            return false;
        double xi = std::cos(d) * std::sin(a) / cosz * 206264.806 / scale;
        const double eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(a)) / cosz * 206264.806 / scale;
        if (mirrored)
            xi = -xi;
        const double r = rotation * kRad;
        // East to the left and north up, as a photograph shows the sky.
        x = cols / 2.0 - (std::cos(r) * xi - std::sin(r) * eta);
        y = rows / 2.0 - (std::sin(r) * xi + std::cos(r) * eta);
        return true;
    }
};

// The frame: a flat background with a Gaussian star for each bright star.
void Paint(CImageFrame& f, const CConstellationChart& c, const Field& field)
{
    ASSERT_TRUE(f.AllocatePixels(-32, field.rows, field.cols));
    f.m_dMinValue = -1e30; // SetPixel keeps values within the frame's range
    f.m_dMaxValue = 1e30;
    for (int y = 0; y < field.rows; ++y)
        for (int x = 0; x < field.cols; ++x)
            f.SetPixel(y, x, 100.0);
    for (int s = 0; s < c.m_nStars; ++s) {
        double x, y;
        if (c.m_pStarRa[s] <= 0 || !field.Pixel(c.m_pStarRa[s] * 1e-4, c.m_pStarDec[s] * 1e-4, x, y))
            continue;
        if (x < 0 || y < 0 || x >= field.cols || y >= field.rows)
            continue;
        const double peak = 20000.0 * std::pow(10.0, -0.4 * (c.m_pStarMag[s] / 1000.0 - 1.0));
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
                if (px < 0 || py < 0 || px >= field.cols || py >= field.rows)
                    continue;
                const double r2 = (px + 0.5 - x) * (px + 0.5 - x) + (py + 0.5 - y) * (py + 0.5 - y);
                f.SetPixel(py, px, f.GetPixel(py, px) + peak * std::exp(-r2 / (2 * 1.5 * 1.5)));
            }
    }
}

} // namespace

TEST(Solve, SyntheticWideFieldsAreIdentified)
{
    testing_support::ScopedFolders folders;
    ASSERT_TRUE(skychart_test::CopyShippedTables(folders)) << "run through ctest";
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Центр:", 2);
    platform::ScopedPrompter scoped(prompter);

    const Field fields[] = {
        {83.8, 0.0, 48.0, 20.0, false, 3000, 2000},   // Orion, 40 x 27 deg
        {210.0, 55.0, 30.0, -65.0, true, 3000, 2000}, // Ursa Major, 25 x 17 deg, mirrored
    };
    skychart::InstallFrameHooks();
    for (const Field& field : fields) {
        CImageFrame frame;
        auto* chart = new CConstellationChart;
        frame.m_pSkyChart = chart; // freed with the frame
        chart->LoadData(&frame, nullptr);
        Paint(frame, *chart, field);
        frame.m_nDay = 1;
        frame.m_nMonth = 1;
        frame.m_nYear = 2000;
        frame.m_nHour = 12;
        // The sensor of 6-micron pixels behind the lens that gives the scale.
        chart->m_bCameraConfirmed = 1;
        chart->m_dSensorWidth = field.cols * 0.006;
        chart->m_dSensorHeight = field.rows * 0.006;
        chart->m_dFocalLength = 0.006 * 206265.0 / field.scale;
        chart->Solve();
        ASSERT_EQ(chart->m_bModelValid, 1) << "field at " << field.ra0 << " " << field.dec0;
        // The centre within 0.05 deg.
        const double dra = std::remainder(chart->m_dCentreRa / kRad - field.ra0, 360.0) * std::cos(field.dec0 * kRad);
        EXPECT_LT(std::hypot(dra, chart->m_dCentreDec / kRad - field.dec0), 0.05)
            << chart->m_dCentreRa / kRad << " " << chart->m_dCentreDec / kRad;
        // Sky to pixel at 20 bright stars within 2.5 px: the reference stars
        // are found as whole cells of the 4-pixel grid, so each measured
        // position is up to 2 px off in each axis before the fit averages.
        int checked = 0;
        for (int s = 0; s < chart->m_nStars && checked < 20; ++s) {
            double x, y;
            const double ra = chart->m_pStarRa[s] * 1e-4, dec = chart->m_pStarDec[s] * 1e-4;
            if (chart->m_pStarRa[s] <= 0 || !field.Pixel(ra, dec, x, y) || x < 100 || y < 100 ||
                x > field.cols - 100 || y > field.rows - 100)
                continue;
            double mx, my;
            chart->SkyToPixel(ra / 15, dec, &mx, &my);
            // The photograph's pixel (x, y) holds the star centred at x - 0.5 in cell terms.
            EXPECT_LT(std::hypot(mx - (x - 0.5), my - (y - 0.5)), 2.5) << "star " << s;
            ++checked;
        }
        EXPECT_GE(checked, 10);
        EXPECT_GT(chart->m_nSegments, 5);
        EXPECT_EQ(folders.Read("data/dolg.bin"), std::string(1, '\1'));
        ASSERT_FALSE(prompter.Asked().empty()) << prompter.Report();
        EXPECT_EQ(prompter.Asked().back().text.rfind("Центр:\r\nr. a.=", 0), 0u) << prompter.Asked().back().text;
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST(Solve, NarrowFieldsAreRefusedAndNothingElseHappens)
{
    testing_support::ScopedFolders folders;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле зрения слишком маленькое.");
    platform::ScopedPrompter scoped(prompter);
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(16, 100, 120));
    CConstellationChart chart;
    chart.m_pFrame = &frame;
    chart.m_bCameraConfirmed = 1;
    chart.m_dSensorWidth = 12;
    chart.m_dSensorHeight = 10;
    // 120 px of 0.1 mm behind 68.75 mm: exactly 10 deg of field is processed,
    // slightly less is not.
    chart.m_dFocalLength = 0.1 * 206265.0 / (10.0 * 3600 / 120) * 1.0001;
    chart.Solve();
    EXPECT_FALSE(folders.Exists("data/dolg.bin"));
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Stop);
    // Cancelled, or no camera data: nothing at all.
    chart.m_bCancelled = 1;
    chart.Solve();
    chart.m_bCancelled = 0;
    chart.m_bCameraConfirmed = 0;
    chart.Solve();
    EXPECT_EQ(prompter.Asked().size(), 1u);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

namespace {

// A wait window whose Abort is pressed at the given step.
class AbortAt final : public platform::ProgressFace {
public:
    explicit AbortAt(int step, int& polls) : m_step(step), m_polls(polls) {}
    void ShowCentred() override {}
    void SetPos(int) override {}
    bool PollAbort(bool) override { return ++m_polls >= m_step; }
    void Close() override {}

private:
    int m_step;
    int& m_polls;
};

} // namespace

TEST(Solve, AbortEndsTheRunWithoutModelOrMessage)
{
    testing_support::ScopedFolders folders;
    ASSERT_TRUE(skychart_test::CopyShippedTables(folders)) << "run through ctest";
    platform::ScriptedPrompter prompter; // nothing may be asked
    platform::ScopedPrompter scoped(prompter);
    skychart::InstallFrameHooks();
    const Field field{83.8, 0.0, 48.0, 20.0, false, 3000, 2000};
    // At the first matching step, and among the reference stars (190 centres first).
    for (int step : {1, 195}) {
        int polls = 0;
        auto previous = platform::SetProgressFaceFactory(
            [&] { return std::unique_ptr<platform::ProgressFace>(new AbortAt(step, polls)); });
        CImageFrame frame;
        auto* chart = new CConstellationChart;
        frame.m_pSkyChart = chart;
        chart->LoadData(&frame, nullptr);
        Paint(frame, *chart, field);
        frame.m_nDay = frame.m_nMonth = 1;
        frame.m_nYear = 2000;
        chart->m_bCameraConfirmed = 1;
        chart->m_dSensorWidth = 18;
        chart->m_dSensorHeight = 12;
        chart->m_dFocalLength = 0.006 * 206265.0 / 48.0;
        chart->Solve();
        platform::SetProgressFaceFactory(previous);
        EXPECT_EQ(polls, step);
        EXPECT_EQ(chart->m_bModelValid, 0) << "abort at step " << step;
        EXPECT_EQ(chart->m_nSegments, 0);
        EXPECT_EQ(folders.Read("data/dolg.bin"), std::string(1, '\0'));
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

// The centre message of a solved chart: seconds just below a whole minute
// carry into the minutes, the hours (the RA into 0 h past 24 h) and the
// degrees at the printed millisecond, and never print 60; a Dec that
// carries to -1 degree keeps its sign.
TEST(SolvedCentre, SecondsCarryAtThePrintedMillisecond)
{
    struct Case {
        double hours, dec;
        const char* message;
    } cases[] = {
        {5 + 34 / 60.0 + 31.94 / 3600, 22 + 52 / 3600.0, "Центр:\r\nr. a.= 5h34m 31.940s\r\ndec.=22g 0' 52.000\""},
        {5 + 59 / 60.0 + 59.9996 / 3600, 22 + 59 / 60.0 + 59.9997 / 3600,
         "Центр:\r\nr. a.= 6h 0m 0.000s\r\ndec.=23g 0' 0.000\""},
        {-0.0000001 / 3600, -(59 / 60.0 + 59.9996 / 3600), "Центр:\r\nr. a.= 0h 0m 0.000s\r\ndec.=-1g 0' 0.000\""},
        {12 + 59.9994 / 3600, -(30 / 60.0 + 59.9995001 / 3600),
         "Центр:\r\nr. a.=12h 0m 59.999s\r\ndec.=-0g31' 0.000\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SolvedCentreMessage(c.hours, c.dec), c.message);
}
