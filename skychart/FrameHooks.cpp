#include "frame/ImageFrame.h"
#include "skychart/ConstellationChart.h"

namespace skychart {

namespace {

void ReleaseChart(CConstellationChart* chart)
{
    chart->FreeData();
    delete chart;
}

} // namespace

void InstallFrameHooks()
{
    SetSkyChartReleaser(&ReleaseChart);
}

} // namespace skychart
