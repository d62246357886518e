// The keys of the image view: the sky position under the mouse for another
// program (A), the scanner-mode keys that measure, open and start the
// companion program at the mouse (T, O, Y, Q, W), and the arrows that move
// the mouse by one pixel while the information window is open.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Processes.h"
#include "platform/ui/LatinKeys.h"

#include <QCursor>
#include <QKeyEvent>

#include <cmath>

namespace {

// The fixed scale of the stored double-star separations [arcsec / px].
constexpr double kDoubleStarScale = 0.41596380000000005;

} // namespace

void CorvelaView::OnKeyDown(QKeyEvent* event)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    switch (platform::ui::LatinKey(*event)) {
    case Qt::Key_A:
        if (ArchiveBrowserLoaded() && frame && frame->m_bPlateSolved) {
            const QPointF p = ClickToImage(m_ptMouse);
            WriteCursorSkyPosition(p.x(), p.y());
        }
        break;
    case Qt::Key_T:
        if (m_bScannerMode)
            ClickAtMouseWithTool(m_bToolMeasure);
        break;
    case Qt::Key_O:
        if (m_bScannerMode)
            OnFileOpen();
        break;
    case Qt::Key_Y:
        // Whether the program starts is its own affair.
        if (m_bScannerMode)
            platform::StartProgram(platform::DataFolder() + "PELD2.EXE", {}, platform::DataFolder());
        break;
    case Qt::Key_Q:
    case Qt::Key_W:
        if (m_bScannerMode) {
            measure::DoubleStarValues values;
            if (!LoadStoredDoubleStar(values))
                break;
            const int before = frame ? frame->m_nMarkedObjects : 0;
            ClickAtMouseWithTool(m_bToolMarkStar);
            MeasureDoubleStar(values, before, platform::ui::LatinKey(*event) == Qt::Key_W);
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (m_bInfoWindow) {
            QPoint step(0, 0);
            switch (event->key()) {
            case Qt::Key_Up:
                step.setY(-1);
                if (m_ptMouse.x() < 0)
                    m_ptMouse.setX(0);
                break;
            case Qt::Key_Down: step.setY(1); break;
            case Qt::Key_Left: step.setX(-1); break;
            default: step.setX(1); break;
            }
            m_ptMouse += step;
            // The window system may refuse to move the pointer (Wayland):
            // the stored point moves all the same.
            QCursor::setPos(QCursor::pos() + step);
            const QPointF p = ClickToImage(m_ptMouse);
            UpdateInfoWindow(p.x(), p.y());
        }
        break;
    default: break;
    }
    platform::ui::ScrollView::OnKeyDown(event);
}

void CorvelaView::ClickAtMouseWithTool(std::uint8_t& tool)
{
    const std::uint8_t saved = tool;
    const std::uint8_t savedZoom = m_bRightClickZoom;
    tool = 1;
    // Set, the left-click handler neither switches to the zoom tool of the
    // scanner mode nor zooms.
    m_bRightClickZoom = 1;
    OnLButtonDown(1, m_ptMouse);
    tool = saved;
    m_bRightClickZoom = savedZoom;
}

void CorvelaView::WriteCursorSkyPosition(double x, double y)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->m_bPlateSolved || !std::isfinite(x) || !std::isfinite(y))
        return;
    if (!(frame->GetPixelChecked(SaturatedFloor(y), SaturatedFloor(x)) > -5e307))
        return;
    frame->AddMeasuredObject(x, y, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1, 0.0, 0.0);
    // Frames of this size are the central part of a frame twice as large,
    // whose pixels the plate constants count.
    if (frame->m_nRows == 1529 && frame->m_nCols == 1529) {
        x += 764;
        y += 764;
    }
    double ra = 0, dec = 0;
    frame->PixelToSky(ra, dec, x, y);
    if (ra < 0)
        ra += 24;
    // The other program creates the file: only an existing one is written.
    platform::File file;
    if (file.TryOpen(platform::DataFolder() + "ercoor.txt", platform::File::Mode::Write)) {
        file.SeekToEnd();
        file.Write(platform::FileNameOf(frame->m_strPath).substr(0, 4)
                   + platform::Format("  %14.10f %14.9f\r\n", ra, dec));
    }
    Invalidate();
}

void CorvelaView::MeasureDoubleStar(const measure::DoubleStarValues& values, int marksBefore, bool turned)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return;
    const int g = frame->m_nMarkedObjects;
    // Without a new mark (the mouse off the image) there is no star to
    // place the companions about.
    if (g <= marksBefore)
        return;
    const double x = frame->m_MarkedObjects.x[g - 1];
    const double y = frame->m_MarkedObjects.y[g - 1];
    for (int k = 2; k <= 4 && values.components >= k; ++k) {
        const double d = values.rho[k - 2] / kDoubleStarScale;
        double a = (360.0 - values.theta[k - 2]) * astro::pi / 180.0;
        if (turned)
            a += astro::pi / 2;
        frame->AddMarkedObject(x + d * std::sin(a), y + d * std::cos(a), m_properties.m_nAperture);
        frame->AddCompanionLink(g - 1, g + k - 2);
    }
    OnMeasureMarked();
}

bool CorvelaView::ArchiveBrowserLoaded() const
{
    // The frame-archive browser's loaded flag (set once it has read its
    // night list) enables key A.
    return m_archiveBrowser.Loaded();
}

bool CorvelaView::LoadStoredDoubleStar(measure::DoubleStarValues& values)
{
    // The keys place companions by the last stored values, also when the
    // dialog was never opened in this run; a first use stores the defaults.
    measure::LoadDoubleStarValues(values);
    return true;
}
