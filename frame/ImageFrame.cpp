// Lifecycle and state of the image frame: construction, destruction, the
// reset after a stopped read, and the small accessors.
#include "frame/ImageFrame.h"

#include "platform/SaturatingCast.h"

namespace {

SkyChartReleaser g_skyChartReleaser = nullptr;

} // namespace

void SetSkyChartReleaser(SkyChartReleaser releaser)
{
    g_skyChartReleaser = releaser;
}

SkyChartReleaser GetSkyChartReleaser()
{
    return g_skyChartReleaser;
}

CImageFrame::CImageFrame()
{
    // Every list starts with its first block of rows; the field initialisers
    // give the other starting values.
    const std::size_t block = static_cast<std::size_t>(m_nListBlock);
    m_FoundStars.Resize(block);
    m_MeasuredObjects.Resize(block);
    m_ApertureSums.Resize(block);
    m_MarkedObjects.Resize(block);
    m_TrailPoints.Resize(block);
    m_OutlinePixels.Resize(block);
    m_DataAboveModelPixels.Resize(block);
    m_ModelAboveDataPixels.Resize(block);
    m_CompanionLinks.Resize(block);
    m_SolvedObjects.Resize(block);
    m_ReferenceStars.Resize(block);
    m_ObjectLabels.Resize(block);
    m_pHistogram.assign(static_cast<std::size_t>(m_nHistogramBins), 0);
}

CImageFrame::~CImageFrame()
{
    if (m_pSkyChart && g_skyChartReleaser)
        g_skyChartReleaser(m_pSkyChart);
    m_pSkyChart = nullptr;
    // Pixels, lists, catalogue columns, bright points, site dark, binned grid
    // and star tables free themselves.
}

int CImageFrame::GetMinValue() const
{
    return platform::TruncSaturate<int>(m_dMinValue);
}

int CImageFrame::GetMaxValue() const
{
    return platform::TruncSaturate<int>(m_dMaxValue);
}

void CImageFrame::ResetHeader()
{
    m_dBZero = 0;
    m_dBScale = 1;
    m_dNoise = -1;
    m_dSampleSigma = -1;
    m_bPlateSolved = 0;
    m_bFieldIdentified = 0;
    m_bMarkedMeasured = 0;
    m_bLoaded = 0;
    m_bWcsInHeader = 0;
    m_strPath.clear();
    m_dRaMin = -100;
    m_CatalogStars.Clear();
    // The reader has freed what it allocated; drop whatever block is left so
    // that no row pointer outlives its pixels.
    FreePixels();

    m_dMaxValue = 0;
    m_nExposure = 0;
    m_nSbigFileVersion = 0;
    m_nSbigDataVersion = 0;
    m_dFocalLength = 0;
    m_dScaleX = 0;
    m_dScaleY = 0;
    m_dAperture = 0;
    m_dResponse = 0;
    m_dDisplayBackground = 0;
    m_dDisplayRange = 0;
    m_nRows = 0;
    m_nCols = 0;
    m_dJulianDate = 0;
    m_dExposureMjd = 0;
    m_nHour = 0;
    m_nMinute = 0;
    m_dSecond = 0;
    m_nExposureState = 0;
    m_dTemperature = 0;
    m_nSnapshots = 0;
    m_nEachSnapshot = 0;
    m_dPixelWidth = 0;
    m_dPixelHeight = 0;
    m_nPedestal = 0;
    m_dElectronsPerAdu = 0;
    m_nReadoutMode = 0;
    m_nTrackTime = 0;
    m_nSaturation = 0;
    m_nRaCard = 0;
    m_nDeCard = 0;
    m_nCcdU = 0;
    m_nCcdS = 0;
    m_nRaHours = 0;
    m_nRaMinutes = 0;
    m_nDecDegrees = 0;
    m_nDecMinutes = 0;
    m_dDecSeconds = 0;
    m_dRaSeconds = 0;

    for (std::string* text : {&m_strNote, &m_strHistory, &m_strObserver, &m_strUser1, &m_strUser2, &m_strUser3,
                              &m_strUser4, &m_strFilter, &m_strInstrument, &m_strTelescope, &m_strObservatory,
                              &m_strObject, &m_strTimeEnd, &m_strOrigin})
        text->clear();
}
