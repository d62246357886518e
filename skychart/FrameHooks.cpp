#include "astro/Angles.h"
#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "skychart/ConstellationChart.h"

namespace skychart {

namespace {

void ReleaseChart(CConstellationChart* chart)
{
    chart->FreeData();
    delete chart;
}

void ChartPixelToSky(CConstellationChart* chart, double& ra, double& dec, double x, double y)
{
    chart->PixelToSky(&ra, &dec, x, y);
    // The frame's callers expect RA within the day; the chart's own
    // conversion keeps the tangent point's side.
    ra = astro::WrapHours(ra);
}

void ChartSkyToPixel(CConstellationChart* chart, double ra, double dec, double& x, double& y)
{
    chart->SkyToPixel(ra, dec, &x, &y);
}

// A new chart of the frame: tables, camera values, identification. A file
// error ends the command with its message and leaves the chart with the
// frame, drawing and answering nothing.
CConstellationChart* MakeChart(CImageFrame& frame, void* owner)
{
    // A frame without pixels has no rows to scale by.
    if (!frame.IsLoaded() || frame.m_nRows <= 0 || frame.m_nCols <= 0)
        return nullptr;
    auto* chart = new CConstellationChart;
    try {
        chart->LoadData(&frame, owner);
        chart->DoModal();
        chart->Solve();
    } catch (const platform::FileError& e) {
        platform::ShowFileError(e);
    }
    return chart;
}

} // namespace

void InstallFrameHooks()
{
    SetSkyChartMaker(&MakeChart);
    SetSkyChartReleaser(&ReleaseChart);
    SetSkyChartProjection(&ChartPixelToSky, &ChartSkyToPixel);
}

} // namespace skychart
