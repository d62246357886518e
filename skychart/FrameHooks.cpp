#include "astro/Angles.h"
#include "frame/ImageFrame.h"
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

} // namespace

void InstallFrameHooks()
{
    SetSkyChartReleaser(&ReleaseChart);
    SetSkyChartProjection(&ChartPixelToSky, &ChartSkyToPixel);
}

} // namespace skychart
