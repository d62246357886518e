// The status line under the view and the information window: what the frame
// is, and what lies under the cursor.
#include "app/ImageInfoDialog.h"
#include "app/OrvelaDoc.h"
#include "app/MainFrame.h"
#include "app/OrvelaView.h"
#include "skychart/ConstellationChart.h"
#include "astro/Angles.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/SaturatingCast.h"
#include "platform/ui/MainWindow.h"
#include "reduction/ReportFields.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// What the status line says in place of the value range of a frame that
// holds no finite value (its levels are a stand-in).
constexpr const char* kNoFiniteValues = "в кадре нет конечных значений (проверьте файл) ";

// " ra=HH MM SS.SSS dec=±DD MM SS.SS" of a sky position (RA in hours, Dec in
// degrees); each field printed on its own, so its only blanks lead.
std::string SkyPositionText(double ra, double dec)
{
    using reduction::ZeroFilled;
    if (ra < 0)
        ra += 24;
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(ra, 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(dec, 2);
    return " ra=" + ZeroFilled(platform::Format("%2d", r.SignedWhole())) + " " +
           ZeroFilled(platform::Format("%2d", r.minutes)) + " " + ZeroFilled(platform::Format("%6.3f", r.seconds)) +
           " dec=" + (dec >= 0 ? "+" : "-") + ZeroFilled(platform::Format("%2d", static_cast<int>(d.whole))) + " " +
           ZeroFilled(platform::Format("%2d", d.minutes)) + " " + ZeroFilled(platform::Format("%5.2f", d.seconds));
}

} // namespace

bool CorvelaView::SkyChartFitted(const CConstellationChart* chart)
{
    return chart && chart->m_bModelValid;
}

void CorvelaView::StatusTexts(QPoint mouse, std::string& pane0, std::string& pane1)
{
    pane0.clear();
    pane1.clear();
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    const CImageFrame& f = *frame;
    auto physical = [&f](int v) { return platform::TruncSaturate<int>(v * f.m_dBScale + f.m_dBZero); };
    pane0 = platform::Format("Size=%d/%d Exp=%.2f ", f.m_nCols, f.m_nRows, f.GetExposureSeconds()) +
            (f.m_bNoFiniteValues ? std::string(kNoFiniteValues)
                                 : platform::Format("min=%d max=%d ", physical(f.GetMinValue()),
                                                    physical(f.GetMaxValue()))) +
            "Date=" + f.GetDateText() + " Time=" + f.GetTimeText();

    const QPoint scroll = GetScrollPosition();
    const double x = (scroll.x() + mouse.x() - m_nImageLeft) / m_dZoomX;
    const double y = (scroll.y() + mouse.y() - m_nImageTop) / m_dZoomY;
    const double value = f.GetPixelChecked(platform::TruncToInt(y), platform::TruncToInt(x));
    if (!(value > -5e307))
        return;
    pane1 = platform::Format("x=%07.2f y=%07.2f I=%05.0f", x, y, value);
    if (f.m_bPlateSolved || SkyChartFitted(f.m_pSkyChart)) {
        // The frame's own conversion: the plate with the tangent projection,
        // else the chart. It takes the right hemisphere also for a field
        // across the pole, where one-argument arc tangents flip the RA.
        double ra = 0, dec = 0;
        f.PixelToSky(ra, dec, x, y);
        pane1 += SkyPositionText(ra, dec);
    }
    pane1 += f.m_strSiteDarkStatus;
    if (m_bExponentScan)
        pane1 = platform::Format("alpha=%.2f", m_properties.m_dExponent) + pane1;
}

void CorvelaView::BuildStatusLine()
{
    if (!m_pStatusBar)
        return;
    std::string pane0, pane1;
    StatusTexts(m_ptMouse, pane0, pane1);
    m_pStatusBar->SetPaneText(0, pane0);
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    m_pStatusBar->SetPaneInfo(0, ID_INDICATOR_PANE, 470);
    m_pStatusBar->SetPaneInfo(1, ID_INDICATOR_PANE, 900);
    // Off the image the second pane keeps the last position over it.
    if (!pane1.empty())
        m_pStatusBar->SetPaneText(1, pane1);
}

void CorvelaView::ReportUnmeasured(const CImageFrame& frame, int firstRow)
{
    int failed = 0;
    for (int i = std::max(0, firstRow); i < frame.m_nMeasuredObjects; ++i)
        failed += !(frame.m_MeasuredObjects.x[static_cast<std::size_t>(i)] > 0);
    if (failed == 0)
        return;
    m_strUnmeasuredNote =
        (failed == 1 ? std::string("Объект не измерен") : platform::Format("Не измерено объектов: %d", failed)) +
        ": профиль не вписался (апертура и показатель профиля: Настройки → Свойства).";
    if (m_pStatusBar)
        m_pStatusBar->SetPaneText(1, m_strUnmeasuredNote);
}

void CorvelaView::OnMouseMove(QPoint point)
{
    m_ptMouse = point;
    BuildStatusLine();
}

void CorvelaView::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    platform::ui::ScrollView::mouseMoveEvent(event);
}

void CorvelaView::UpdateInfoWindow(double x, double y)
{
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame || !frame->IsLoaded() || !m_pInfoDialog)
        return;
    const CImageFrame& f = *frame;
    std::string pixel;
    if (y > 0 && y < f.m_nRows && x > 0 && x < f.m_nCols) {
        const int col = static_cast<int>(x), row = static_cast<int>(y);
        pixel = platform::Format("x=%5d y=%5d z=%9.0f", col, row, f.GetPixel(row, col));
    }
    pixel = "Pixel " + pixel;
    std::string lines[4];
    f.DescribeObjectsNear(x, y, m_properties.m_nAperture, lines[0], lines[1], lines[2], lines[3]);
    m_pInfoDialog->SetTexts(pixel, lines[0], lines[1], lines[2], lines[3]);
}

void CorvelaView::OnInformation()
{
    if (!m_bInfoWindow) {
        ResetClickTools();
        m_bInfoWindow = 1;
        if (!m_pInfoDialog) {
            m_pInfoDialog = new CImageInfoDialog(this);
            m_pInfoDialog->Create(this);
        }
    } else {
        OnInfoWindowClosed();
    }
}

void CorvelaView::OnInfoWindowClosed()
{
    m_bInfoWindow = 0;
    if (m_pInfoDialog) {
        m_pInfoDialog->DestroyWindow();
        delete m_pInfoDialog;
        m_pInfoDialog = nullptr;
    }
}
