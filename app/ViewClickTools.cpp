// The click tools of the image view: the exclusive tool switches and their
// commands, the conversion of a click into image coordinates, the dispatch
// of a left click in its fixed order, and the aperture commands that work on
// the last mark.
#include "app/MeasuringInputs.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Prompter.h"
#include "reduction/ResultsFiles.h"

#include "skychart/ConstellationChart.h"

#include <QMouseEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The sky chart's description of the object at (x, y), in its options window.
void ShowSkyChartObjectInfo(CConstellationChart* chart, double x, double y)
{
    chart->ShowObjectInfo(x, y);
}

// Removes rows first .. first + n - 1 of every column of a list holding
// count rows, moving the later rows down.
template <class... Columns>
void RemoveRows(int first, int n, int count, Columns&... columns)
{
    // The destination starts before the source, so a forward move is right even where the two
    // overlap. With count 5, first 1 and n 2, rows 3 and 4 land in rows 1 and 2. The last n rows
    // keep old values until the caller lowers its count.
    auto remove = [&](auto& column) {
        std::move(column.begin() + first + n, column.begin() + count, column.begin() + first);
    };
    (remove(columns), ...);
}

// The first of count rows whose (x, y) lies within the half size of the
// point on both axes (a square); -1 when none.
template <class Xs, class HalfSize>
int FirstRowUnder(const Xs& xs, const Xs& ys, int count, double x, double y, HalfSize halfSize)
{
    // Row order decides, not distance: of two overlapping rows the earlier one wins. The
    // comparison is strict, so a row with half size 0 can't be hit.
    for (int i = 0; i < count; ++i)
        if (std::fabs(xs[i] - x) < halfSize(i) && std::fabs(ys[i] - y) < halfSize(i))
            return i;
    return -1;
}

// Removes the first of count rows under (x, y) from the list's columns
// (xs and ys first); true when a row went.
template <class Coordinates, class HalfSize, class... Others>
bool RemoveFirstUnder(std::int32_t& count, double x, double y, HalfSize halfSize, Coordinates& xs, Coordinates& ys,
                      Others&... others)
{
    // The columns passed must be all those of one list. One left out would keep its old row and
    // slip out of step with the others.
    const int i = FirstRowUnder(xs, ys, count, x, y, halfSize);
    if (i < 0)
        return false;
    // The old count marks the end of the rows to move, so it is lowered only afterwards.
    RemoveRows(i, 1, count, xs, ys, others...);
    --count;
    return true;
}

// Truncation takes 3.9 to 3 and -0.7 to 0, so a point less than one pixel left of the frame still
// counts as column 0.
int TruncatedInt(double v)
{
    // Toward zero, saturating rather than overflowing far outside the frame.
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

bool InsideFrame(const CImageFrame& frame, int column, int row)
{
    return column >= 0 && column < frame.m_nCols && row >= 0 && row < frame.m_nRows;
}

// The mouse flags of a press: buttons held and the Shift and Control keys.
unsigned MouseFlags(const QMouseEvent& event)
{
    // Bits add up: a left press with Shift held gives 0x0001 | 0x0004 = 0x0005.
    unsigned flags = 0;
    if (event.buttons() & Qt::LeftButton)
        flags |= 0x0001;
    if (event.buttons() & Qt::RightButton)
        flags |= 0x0002;
    if (event.modifiers() & Qt::ShiftModifier)
        flags |= 0x0004;
    if (event.modifiers() & Qt::ControlModifier)
        flags |= 0x0008;
    if (event.buttons() & Qt::MiddleButton)
        flags |= 0x0010;
    return flags;
}

} // namespace

// ---- Tool switches --------------------------------------------------------------

void CorvelaView::ToggleClickTool(std::uint8_t& tool)
{
    // The argument is the view's own flag, by reference. Switching a tool off leaves the other
    // flags alone; switching one on resets the tools first and sets the flag last, so the reset
    // can't undo it.
    if (tool) {
        tool = 0;
        return;
    }
    ResetClickTools();
    tool = 1;
}

void CorvelaView::OnToolZoomIn() { ToggleClickTool(m_bToolZoomIn); }
void CorvelaView::OnToolZoomOut() { ToggleClickTool(m_bToolZoomOut); }
void CorvelaView::OnToolMeasure() { ToggleClickTool(m_bToolMeasure); }
void CorvelaView::OnToolStroke() { ToggleClickTool(m_bToolStroke); }
void CorvelaView::OnToolLogClick() { ToggleClickTool(m_bToolLogClick); }
void CorvelaView::OnToolHotPixel() { ToggleClickTool(m_bToolHotPixel); }
void CorvelaView::OnToolMeasureByEye() { ToggleClickTool(m_bToolMeasureByEye); }
void CorvelaView::OnToolMarkStar() { ToggleClickTool(m_bToolMarkStar); }
void CorvelaView::OnToolDelete() { ToggleClickTool(m_bToolDelete); }
void CorvelaView::OnToolMarkTrail() { ToggleClickTool(m_bToolMarkTrail); }

void CorvelaView::OnToolInteracting()
{
    // Forgets the chosen primary on switching the tool on and off alike, so a row number from an
    // earlier round isn't used for a new link. -1 means none chosen yet.
    m_nPrimaryMark = -1;
    ToggleClickTool(m_bToolInteracting);
}

void CorvelaView::OnExponentScan()
{
    // Sets the flag without toggling it, and without resetting the other tools. While it is set,
    // OnLButtonDown hands the click to the scan and returns before those tools are reached.
    m_bExponentScan = 1;
}

// With no loaded image the command is disabled; clearWithoutImage decides whether its check mark
// is removed or left as it was.
void CorvelaView::ToolCheck(platform::ui::CmdUI& ui, std::uint8_t tool, bool clearWithoutImage)
{
    const bool loaded = CurrentFrameLoaded();
    ui.Enable(loaded);
    if (loaded)
        ui.SetCheck(tool);
    else if (clearWithoutImage)
        ui.SetCheck(0);
}

void CorvelaView::OnUpdateToolZoomIn(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolZoomIn, false); }
void CorvelaView::OnUpdateToolZoomOut(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolZoomOut, false); }
void CorvelaView::OnUpdateToolLogClick(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolLogClick, false); }
void CorvelaView::OnUpdateToolMeasure(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolMeasure, true); }
void CorvelaView::OnUpdateToolStroke(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolStroke, true); }
void CorvelaView::OnUpdateToolMarkStar(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolMarkStar, true); }
void CorvelaView::OnUpdateToolMarkTrail(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolMarkTrail, true); }
void CorvelaView::OnUpdateToolHotPixel(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolHotPixel, true); }
void CorvelaView::OnUpdateToolMeasureByEye(platform::ui::CmdUI& ui) { ToolCheck(ui, m_bToolMeasureByEye, true); }

void CorvelaView::OnUpdateToolDelete(platform::ui::CmdUI& ui)
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    // The loaded test stands first because && stops there, before the frame's counts are read. The
    // six counts belong to the lists DeleteUnderPoint searches.
    const bool enabled = CurrentFrameLoaded()
                         && (frame->m_nMarkedObjects > 0 || frame->m_nTrailPoints > 0 || frame->m_nMeasuredObjects > 0
                             || frame->m_nSolvedObjects > 0 || frame->m_nObjectLabels > 0
                             || frame->m_nReferenceStars > 0);
    ui.Enable(enabled);
    // With nothing to delete only the check mark goes; m_bToolDelete itself keeps its value, and
    // clicks follow that flag.
    ui.SetCheck(enabled ? m_bToolDelete : 0);
}

void CorvelaView::OnUpdateToolInteracting(platform::ui::CmdUI& ui)
{
    ui.Enable(true);
    ui.SetCheck(m_bToolInteracting);
}

void CorvelaView::OnUpdateExponentScan(platform::ui::CmdUI& ui)
{
    ui.Enable(true);
    ui.SetCheck(m_bExponentScan);
}

// ---- Aperture commands ----------------------------------------------------------

void CorvelaView::OnApertureIncrease()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    // The macro interpreter calls this without the update rule's check.
    if (!frame || frame->m_nMarkedObjects <= 0)
        return;
    // Rows are appended, so the newest mark is at count - 1; the test above keeps that index from
    // becoming -1.
    frame->m_MarkedObjects.radius[frame->m_nMarkedObjects - 1] += 1.0;
    Invalidate();
}

void CorvelaView::OnApertureDecrease()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || frame->m_nMarkedObjects <= 0)
        return;
    double& radius = frame->m_MarkedObjects.radius[frame->m_nMarkedObjects - 1];
    // Radius 2.5 goes to 1.5, then to 1.0 and stays there. The floor keeps the mark clickable,
    // since the hit tests compare strictly with the radius.
    radius = std::max(radius - 1.0, 1.0);
    Invalidate();
}

void CorvelaView::OnUpdateApertureIncrease(platform::ui::CmdUI& ui)
{
    ui.Enable(CurrentFrameLoaded() && m_document.m_pCurrentFrame->m_nMarkedObjects > 0);
}

void CorvelaView::OnUpdateApertureDecrease(platform::ui::CmdUI& ui)
{
    OnUpdateApertureIncrease(ui);
}

void CorvelaView::OnApertureCentring()
{
    // MarkStarAt reads this setting at each click, so marks already placed don't move.
    m_properties.m_bApertureCentring = m_properties.m_bApertureCentring ? 0 : 1;
}

void CorvelaView::OnUpdateApertureCentring(platform::ui::CmdUI& ui)
{
    ui.Enable(true);
    ui.SetCheck(m_properties.m_bApertureCentring);
}

// ---- Position and scrolling -----------------------------------------------------

QPointF CorvelaView::ClickToImage(QPoint point) const
{
    // At zoom 2, scroll 60 and image left 10, a click at 150 gives (150 + 60 - 10) / 2 = 100. The
    // fraction is kept, and callers truncate where they need a pixel.
    const QPoint scroll = GetScrollPosition();
    return QPointF((point.x() + scroll.x() - m_nImageLeft) / m_dZoomX,
                   (point.y() + scroll.y() - m_nImageTop) / m_dZoomY);
}

void CorvelaView::CentreOnImagePoint(double x, double y, QSize usable)
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    const int columns = frame ? frame->m_nCols : 0;
    const int rows = frame ? frame->m_nRows : 0;
    const QSize total(TruncatedInt(columns * m_dZoomX), TruncatedInt(rows * m_dZoomY));
    // The sizes for the current zoom must be set before scrolling, as they define the range the
    // new position has to fit in.
    SetScrollSizes(total);
    // Puts v in the middle of the window, then holds the window inside the image. At zoom 2, size
    // 800 and extent 2000, v = 500 gives 1000 - 400 = 600, while v = 950 gives 1500, pulled back
    // to 1200.
    auto position = [](double v, double zoom, int size, int extent) {
        int p = TruncatedInt(v * zoom - size / 2);
        if (p < 0)
            p = 0;
        if (extent <= size)
            p = 0;
        // Summed as long long because p may have been saturated at INT_MAX, where adding size
        // would overflow an int.
        if (static_cast<long long>(p) + size > extent)
            p = extent - size;
        return p;
    };
    // The scroll bars keep the position within their range.
    ScrollToPosition(QPoint(position(x, m_dZoomX, usable.width(), total.width()),
                            position(y, m_dZoomY, usable.height(), total.height())));
    Invalidate();
}

// ---- The left click ------------------------------------------------------------

void CorvelaView::OnLButtonDown(unsigned flags, QPoint point)
{
    // In scanner mode a plain left click means zoom in, for this click only. OnRButtonDown sets
    // m_bRightClickZoom to get past this and zoom out through the same code.
    if (m_bScannerMode && !m_bRightClickZoom) {
        ResetClickTools();
        m_bToolZoomIn = 1;
    }
    // Converted with the zoom still in force on the screen; the zoom tools change it further down.
    const QPointF converted = ClickToImage(point);
    double x = converted.x();
    double y = converted.y();

    if (m_bExponentScan) {
        // The scan takes the whole click, at the point as converted.
        ExponentScan(x, y);
        return;
    }
    CImageFrame* current = m_document.m_pCurrentFrame;
    if (!current)
        return;
    CImageFrame& frame = *current;
    const bool loaded = frame.IsLoaded();
    const int aperture = m_properties.m_nAperture;

    // The chart gets the point as clicked, before LogClick or the centroid snap can move it.
    if (frame.m_pSkyChart)
        ShowSkyChartObjectInfo(frame.m_pSkyChart, x, y);
    // LogClick takes x and y by reference, so the steps below work at the centre it found.
    if (m_bToolLogClick && loaded)
        LogClick(frame, x, y);
    // The box reaches one aperture to each side: x = 100.7 with aperture 5 gives columns 95 to
    // 105. cx and cy start at the click, which therefore stands if no centroid is written.
    if (m_bSnapToCentroid) {
        double cx = x, cy = y;
        frame.CentroidInBox(TruncatedInt(x - aperture), TruncatedInt(y - aperture), TruncatedInt(x + aperture),
                            TruncatedInt(y + aperture), cx, cy);
        x = cx;
        y = cy;
    }
    // With this flag the caller's point is already in image coordinates, so the converted and
    // snapped position is dropped from here on.
    if (flags == kFlagsImagePoint) {
        x = point.x();
        y = point.y();
    }
    if (m_bInfoWindow)
        UpdateInfoWindow(x, y);
    if (m_bToolInteracting)
        LinkInteractingImage(frame, x, y);
    if (m_bToolDelete)
        DeleteUnderPoint(frame, x, y);
    if (m_bToolMarkStar && loaded)
        MarkStarAt(frame, x, y);
    if (m_bToolMarkTrail && loaded) {
        const int column = TruncatedInt(x), row = TruncatedInt(y);
        if (InsideFrame(frame, column, row))
            frame.AddTrailPoint(column, row, aperture);
        Invalidate();
    }
    // Two clicks change the zoom by a factor of two. The limits are tested before the step, so
    // zoom 100 can still go to about 141, and 0.1 to about 0.07.
    const double root2 = std::sqrt(2.0);
    if (m_bToolZoomIn) {
        if (m_dZoomX <= 100)
            m_dZoomX *= root2;
        if (m_dZoomY <= 100)
            m_dZoomY *= root2;
    }
    if (m_bToolZoomOut) {
        if (m_dZoomX >= 0.1)
            m_dZoomX /= root2;
        if (m_dZoomY >= 0.1)
            m_dZoomY /= root2;
    }
    if (m_bToolMeasureByEye)
        MeasureByEye(frame, x, y);
    if (m_bToolHotPixel)
        RemoveHotPixel(frame, x, y);
    if (m_bToolMeasure)
        MeasureTool(x, y);
    if (m_bToolStroke)
        StrokeTool(x, y);
    // Comes after the zoom change, so the scroll sizes and the position are worked out with the
    // new factors.
    if (m_bToolZoomIn || m_bToolZoomOut)
        CentreOnImagePoint(x, y, GetClientRect().size() - QSize(20, 20));
    // Takes back the zoom-in flag set at the top for this one click.
    if (m_bScannerMode && !m_bRightClickZoom)
        m_bToolZoomIn = 0;
    m_bRightClickZoom = 0;
}

void CorvelaView::OnRButtonDown(unsigned flags, QPoint point)
{
    if (m_bScannerMode) {
        // The user's own zoom-out choice is put back after the call, which needs the flag set to
        // zoom out.
        const std::uint8_t saved = m_bToolZoomOut;
        m_bToolZoomOut = 1;
        m_bRightClickZoom = 1;
        OnLButtonDown(flags, point);
        m_bToolZoomOut = saved;
        // A click taken by the exponent scan returns before clearing it.
        m_bRightClickZoom = 0;
    }
    Invalidate();
}

void CorvelaView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(MouseFlags(*event), point);
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(MouseFlags(*event), point);
    platform::ui::ScrollView::mousePressEvent(event);
}

void CorvelaView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no click of its own.
    event->accept();
}

// ---- The tools -----------------------------------------------------------------

void CorvelaView::LogClick(CImageFrame& frame, double& x, double& y)
{
    // The background is estimated once, so all passes of the loop weigh the signal against the
    // same level.
    frame.EstimateBackgroundAndNoise();
    const double background = frame.m_dBackground;
    // Each pass centres the circle on the last centroid. A step from 500 to 503.2 calls for
    // another pass; a further one to 503.9 is within 1 pixel and ends it. The limit of 100 stops a
    // centre that keeps swinging.
    for (int i = 0; i < 100; ++i) {
        double cx = 0, cy = 0, sum = 0;
        // A circle reaching the edge, or one without signal, gives no
        // centre: the last one stands.
        if (!frame.CentroidInCircle(x, y, 190.0, background, cx, cy, sum))
            break;
        // Has to be worked out before x and y are overwritten, as it compares the new centre with
        // the old one.
        const bool settled = std::fabs(cx - x) <= 1.0 && std::fabs(cy - y) <= 1.0;
        x = cx;
        y = cy;
        if (settled || x <= 0 || x >= frame.m_nCols || y <= 0 || y >= frame.m_nRows)
            break;
    }
    frame.AddMarkedObject(x, y, 190.0);
    reduction::ResultsAppender log(reduction::kSolutionLogFile);
    log.Append("  1  0 0000  0 00 00 00 00      0 " + platform::Format("%11.5f %11.5f ", x, y) + frame.m_strPath
               + "\r\n");
    Invalidate();
}

void CorvelaView::LinkInteractingImage(CImageFrame& frame, double x, double y)
{
    const MarkedObjectColumns& marks = frame.m_MarkedObjects;
    const CompanionLinkColumns& links = frame.m_CompanionLinks;
    for (int i = 0; i < frame.m_nMarkedObjects; ++i) {
        if (!(std::fabs(marks.x[i] - x) < marks.radius[i] && std::fabs(marks.y[i] - y) < marks.radius[i]))
            continue;
        // A mark can't be linked to itself. An unacceptable mark doesn't end the search, so
        // another one overlapping it can still be taken.
        bool acceptable = m_nPrimaryMark == -1 || i != m_nPrimaryMark;
        // A mark that is already a companion can be neither a primary nor a companion again. Only
        // the companion column is searched, so a primary may still become the companion of another
        // mark.
        for (int k = 0; k < frame.m_nCompanionLinks; ++k) {
            if (links.companion[k] != i)
                continue;
            acceptable = false;
            if (m_nPrimaryMark == -1)
                platform::ShowMessage("Error!");
        }
        if (!acceptable)
            continue;
        // The first click picks the primary and later ones each link a companion to it. The
        // primary stays chosen, so several companions can follow without picking it again.
        if (m_nPrimaryMark == -1) {
            m_nPrimaryMark = i;
        } else {
            frame.AddCompanionLink(m_nPrimaryMark, i);
            Invalidate();
        }
        return;
    }
}

void CorvelaView::DeleteUnderPoint(CImageFrame& frame, double x, double y)
{
    // Marks and trail points are hit within their own radius, the other lists within the aperture
    // setting. One click can remove an entry from several lists, but not two separate entries from
    // the same list.
    const double a = m_properties.m_nAperture;
    auto aperture = [a](int) { return a; };
    bool removed = false;

    MarkedObjectColumns& marks = frame.m_MarkedObjects;
    if (RemoveFirstUnder(frame.m_nMarkedObjects, x, y, [&marks](int r) { return marks.radius[r]; }, marks.x,
                         marks.y, marks.radius, marks.catalogIndex)) {
        // The links name rows that have just moved.
        frame.m_nCompanionLinks = 0;
        removed = true;
    }
    TrailPointColumns& trails = frame.m_TrailPoints;
    const int end =
        FirstRowUnder(trails.x, trails.y, frame.m_nTrailPoints, x, y, [&trails](int r) { return trails.radius[r]; });
    if (end >= 0) {
        // The whole trail goes: both ends of pair end / 2, or the lone end
        // of an unfinished last pair.
        const int first = end / 2 * 2;
        // With 7 points, a hit on row 5 gives first 4 and n 2; a hit on row 6 gives first 6 and n
        // 1.
        const int n = std::min(2, frame.m_nTrailPoints - first);
        RemoveRows(first, n, frame.m_nTrailPoints, trails.x, trails.y, trails.radius);
        frame.m_nTrailPoints -= n;
        removed = true;
    }
    MeasuredObjectColumns& m = frame.m_MeasuredObjects;
    // The |= operator, unlike ||, still makes the call when removed is already true, so the
    // remaining lists are searched as well.
    removed |= RemoveFirstUnder(frame.m_nMeasuredObjects, x, y, aperture, m.x, m.y, m.fit1, m.fit2, m.fit3, m.fit4,
                                m.fit5, m.fit6, m.catalogIndex, m.flux, m.background);
    SolvedObjectColumns& s = frame.m_SolvedObjects;
    removed |= RemoveFirstUnder(frame.m_nSolvedObjects, x, y, aperture, s.x, s.y, s.objectIndex, s.ra, s.dec);
    ObjectLabelColumns& l = frame.m_ObjectLabels;
    removed |= RemoveFirstUnder(frame.m_nObjectLabels, x, y, aperture, l.x, l.y, l.name);
    ReferenceStarColumns& r = frame.m_ReferenceStars;
    removed |= RemoveFirstUnder(frame.m_nReferenceStars, x, y, aperture, r.x, r.y, r.objectIndex, r.dx, r.dy);
    if (removed)
        Invalidate();
}

void CorvelaView::MarkStarAt(CImageFrame& frame, double x, double y)
{
    const int a = m_properties.m_nAperture;
    int column = TruncatedInt(x);
    int row = TruncatedInt(y);
    if (m_properties.m_bApertureCentring)
        BrightestPixelNear(frame, a, -1e39, column, row);
    // Tested after the centring, since that step may change the pixel. The mark sits on whole
    // coordinates: a click at 100.7 without centring is marked at 100.
    if (InsideFrame(frame, column, row))
        frame.AddMarkedObject(column, row, a);
    Invalidate();
}

void CorvelaView::MeasureByEye(CImageFrame& frame, double x, double y)
{
    // Measured positions lie half a pixel below click coordinates: a click at 100.5, the middle of
    // pixel 100, is stored as 100.0.
    const double px = x - 0.5, py = y - 0.5;
    const MeasuredObjectColumns& l = frame.m_MeasuredObjects;
    int nearest = -1;
    double distance = 0;
    for (int i = 0; i < frame.m_nMeasuredObjects; ++i) {
        const double d = std::hypot(l.x[i] - px, l.y[i] - py);
        if (nearest < 0 || d < distance) {
            nearest = i;
            distance = d;
        }
    }
    // A close enough row is only moved; its fit values, catalogue index, flux and background stay.
    // An empty list leaves nearest at -1 and leads to a new row.
    if (nearest >= 0 && distance < m_properties.m_nAperture) {
        frame.m_MeasuredObjects.x[nearest] = px;
        frame.m_MeasuredObjects.y[nearest] = py;
    } else {
        frame.AddMeasuredObject(px, py, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1000, 0.0, 0.0);
    }
    Invalidate();
}

void CorvelaView::RemoveHotPixel(CImageFrame& frame, double x, double y)
{
    const int column = TruncatedInt(x), row = TruncatedInt(y);
    // The eight neighbours must exist. In a frame of 100 columns, columns 1 to 97 are accepted, so
    // the reads stay within 0 to 98.
    if (!frame.IsLoaded() || column <= 0 || column >= frame.m_nCols - 2 || row <= 0 || row >= frame.m_nRows - 2)
        return;
    double sum = 0;
    // The pixel itself is left out, so its own value has no part in the mean that replaces it.
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (dr != 0 || dc != 0)
                sum += frame.GetPixel(row + dr, column + dc);
    frame.SetPixel(row, column, sum / 8.0);
    Invalidate();
}
