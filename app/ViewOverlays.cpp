// The marks drawn over the picture: residual pixels of the profile fits and
// the object lists of the current frame, at the zoom and origin of the paint.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/ui/DeviceContext.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using platform::ui::DeviceContext;
using platform::ui::Pen;
using platform::ui::Rect;

const QColor kRed(255, 64, 64);
const QColor kGreen(64, 255, 64);
const QColor kBlue(64, 64, 255);
const QColor kYellow(255, 255, 64);

int Trunc(double v)
{
    return platform::TruncToInt(v);
}

// The rows of a list that its columns really hold: a count left beyond the
// columns (or below 0) must not make the drawing read past them.
int RowsHeld(std::int32_t count, std::size_t capacity)
{
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(capacity)));
}

// Positions and the drawing rules shared by every group of marks.
class Marks {
public:
    Marks(DeviceContext& dc, int left, int top, double zoomX, double zoomY, bool negative)
        : m_dc(dc), m_left(left), m_top(top), m_zoomX(zoomX), m_zoomY(zoomY), m_negative(negative)
    {
    }

    double ZoomX() const { return m_zoomX; }
    double ZoomY() const { return m_zoomY; }
    DeviceContext& Dc() { return m_dc; }

    // Window position of the centre and of the corner of image point (x, y).
    QPoint Centre(double x, double y) const
    {
        return QPoint(Trunc(m_left + (x + 0.5) * m_zoomX), Trunc(m_top + (y + 0.5) * m_zoomY));
    }
    QPoint Corner(double x, double y) const { return QPoint(Trunc(m_left + x * m_zoomX), Trunc(m_top + y * m_zoomY)); }

    // A group's pen, text colour and (unless negative) black text background.
    void BeginGroup(const QColor& pen, const QColor& text)
    {
        m_dc.SelectPen(Pen{pen, 1});
        m_dc.SetTextColor(text);
        if (!m_negative)
            m_dc.SetBkColor(QColor(0, 0, 0));
    }

    // The arc box of a circle of radius r image pixels about c; the radius in
    // window pixels is r × zoom x on both axes.
    Rect CircleBox(QPoint c, double r) const
    {
        const double R = r * m_zoomX;
        return Rect{Trunc(c.x() - R), Trunc(c.y() - R), Trunc(c.x() + R), Trunc(c.y() + R)};
    }
    void Circle(QPoint c, double r)
    {
        const Rect b = CircleBox(c, r);
        m_dc.Arc(b.left, b.top, b.right, b.bottom, b.left, b.top, b.left, b.top);
    }

    // "%d" one character width right of a circle of radius r, centred
    // vertically on c; only the first character's extent counts.
    void Number(QPoint c, double r, int number) { Label(c, r, platform::Format("%d", number)); }
    void Label(QPoint c, double r, const std::string& text)
    {
        const QSize first = m_dc.GetTextExtent(FirstCharacter(text));
        m_dc.TextOut(Trunc(c.x() + r * m_zoomX + first.width()), c.y() - first.height() / 2, text);
    }
    // The first character of UTF-8 text (all its bytes).
    static std::string FirstCharacter(const std::string& text)
    {
        std::size_t n = text.empty() ? 0 : 1;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            ++n;
        return text.substr(0, n);
    }

    void Line(QPoint from, QPoint to)
    {
        m_dc.MoveTo(from.x(), from.y());
        m_dc.LineTo(to.x(), to.y());
    }

    // Filled squares of the pixel-mark lists, at least 1 × 1.
    void Pixels(const PixelMarkColumns& list, std::int32_t count, bool atCentre, double extra, const QColor& colour)
    {
        const int w = std::max(Trunc(m_zoomX + extra), 1), h = std::max(Trunc(m_zoomY + extra), 1);
        const int rows = RowsHeld(count, std::min(list.x.size(), list.y.size()));
        for (int i = 0; i < rows; ++i) {
            const QPoint p = atCentre ? Centre(list.x[i], list.y[i]) : Corner(list.x[i], list.y[i]);
            m_dc.FillRect(Rect{p.x(), p.y(), p.x() + w, p.y() + h}, colour);
        }
    }

private:
    DeviceContext& m_dc;
    int m_left, m_top;
    double m_zoomX, m_zoomY;
    bool m_negative;
};

// Trail k: a capsule from end A (row 2k) to end B (row 2k + 1) drawn as two
// half circles joined by their tangents, and its number at B.
void DrawTrail(Marks& marks, QPoint a, int rA, QPoint b, int rB, int number)
{
    constexpr double pi = std::numbers::pi;
    const int dx = a.x() - b.x(), dy = a.y() - b.y();
    double angle = dy == 0 ? -pi / 2 : std::atan(static_cast<double>(dx) / dy);
    if (dy < 0)
        angle += pi;
    if (angle < 0)
        angle += 2 * pi;
    const double zx = marks.ZoomX(), zy = marks.ZoomY();
    const double p1x = std::sin(angle + pi / 2) * rB * zx, p1y = std::cos(angle + pi / 2) * rB * zy;
    const double p2x = std::sin(angle - pi / 2) * rB * zx, p2y = std::cos(angle - pi / 2) * rB * zy;
    auto at = [](QPoint c, double ox, double oy) { return QPoint(Trunc(c.x() + ox), Trunc(c.y() + oy)); };
    const QPoint b1 = at(b, p1x, p1y), b2 = at(b, p2x, p2y), a1 = at(a, p1x, p1y), a2 = at(a, p2x, p2y);
    DeviceContext& dc = marks.Dc();
    const Rect boxB = marks.CircleBox(b, rB);
    dc.Arc(boxB.left, boxB.top, boxB.right, boxB.bottom, b1.x(), b1.y(), b2.x(), b2.y());
    marks.Number(b, rB, number);
    const Rect boxA = marks.CircleBox(a, rA);
    dc.Arc(boxA.left, boxA.top, boxA.right, boxA.bottom, a2.x(), a2.y(), a1.x(), a1.y());
    marks.Line(b1, a1);
    marks.Line(b2, a2);
}

// Reference stars and solved objects: an aperture circle numbered by the
// measured object the row stands for.
template <class List>
void ApertureMarks(Marks& marks, const List& list, std::int32_t count, int aperture)
{
    for (int i = 0, n = RowsHeld(count, list.Capacity()); i < n; ++i) {
        const QPoint c = marks.Centre(list.x[i], list.y[i]);
        marks.Circle(c, aperture);
        marks.Number(c, aperture, list.objectIndex[i] + 1);
    }
}

// The sky chart of the frame over an image of cols x rows pixels: names and
// figures (green), boundaries (blue), then, with a fitted model, deep-sky
// objects, planets and the stars' letters and link marks (dark red).
void DrawSkyChart(Marks& marks, const CConstellationChart& c, int cols, int rows, const std::array<QColor, 9>& pens,
                  const platform::ui::Font& labelFont, const platform::ui::Font& symbolFont, bool negative)
{
    DeviceContext& dc = marks.Dc();
    const skychart::OverlayOptions& o = c.m_options;
    const double zoom = marks.ZoomX();

    // Screen points of the figure ends: the names keep clear of them.
    std::vector<skychart::ScreenPoint> ends(2 * static_cast<std::size_t>(std::max(c.m_nSegments, 0)),
                                            skychart::ScreenPoint{-200, -200});
    auto screen = [&](int x, int y) {
        const QPoint p = marks.Corner(x, y);
        return skychart::ScreenPoint{p.x(), p.y()};
    };
    if (o.m_bFigures) {
        for (int s = 0; s < c.m_nSegments; ++s) {
            ends[2 * s] = screen(c.m_pSegmentX1[s], c.m_pSegmentY1[s]);
            ends[2 * s + 1] = screen(c.m_pSegmentX2[s], c.m_pSegmentY2[s]);
        }
    }
    if (o.m_bNames) {
        dc.SetTextColor(pens[6]);
        if (!negative)
            dc.SetBkColor(QColor(0, 0, 0));
        dc.SelectFont(nullptr);
        for (int k = 0; k < c.m_nNameLabels; ++k) {
            const std::string& text = c.m_ppConstellationName[c.m_pNameConstellation[k]];
            const QSize size = dc.GetTextExtent(text);
            const skychart::ScreenPoint at = skychart::PlaceName(screen(c.m_pNameX[k], c.m_pNameY[k]), size.width(),
                                                                 size.height(), 30 * zoom, ends);
            dc.TextOut(at.x, at.y, text);
        }
    }
    auto inside = [&](int u, int v) { return u > 0 && u < cols && v > 0 && v < rows; };
    auto onImage = [&](int u, int v) { return u >= 0 && u < cols && v >= 0 && v < rows; };
    if (o.m_bFigures) {
        dc.SelectPen(Pen{pens[6], 1});
        for (int s = 0; s < c.m_nSegments; ++s) {
            if (inside(c.m_pShortSegmentX1[s], c.m_pShortSegmentY1[s]) &&
                inside(c.m_pShortSegmentX2[s], c.m_pShortSegmentY2[s]))
                marks.Line(marks.Corner(c.m_pShortSegmentX1[s], c.m_pShortSegmentY1[s]),
                           marks.Corner(c.m_pShortSegmentX2[s], c.m_pShortSegmentY2[s]));
        }
    }
    if (o.m_bBoundaries) {
        dc.SelectPen(Pen{pens[7], 1});
        for (int n = 1; n < c.m_nBoundaryPoints; ++n) {
            if (c.m_pBoundaryDraw[n] && onImage(c.m_pBoundaryX[n - 1], c.m_pBoundaryY[n - 1]) &&
                onImage(c.m_pBoundaryX[n], c.m_pBoundaryY[n]))
                marks.Line(marks.Corner(c.m_pBoundaryX[n - 1], c.m_pBoundaryY[n - 1]),
                           marks.Corner(c.m_pBoundaryX[n], c.m_pBoundaryY[n]));
        }
    }
    if (!c.m_bModelValid)
        return;
    marks.BeginGroup(pens[8], pens[8]);
    auto symbolPlace = [&](int u, int v) { return u > 1 && u < cols && v > 1 && v < rows; };
    if (o.m_bNebulae) {
        for (int k = 0; k < c.m_nDeepSky; ++k) {
            if (!symbolPlace(c.m_pDeepSkyX[k], c.m_pDeepSkyY[k]))
                continue;
            const QPoint p = marks.Centre(c.m_pDeepSkyX[k], c.m_pDeepSkyY[k]);
            marks.Circle(p, 10);
            marks.Label(p, 10, platform::Format("M%d", k + 1));
        }
    }
    for (int body = 1; body <= 9; ++body) {
        const int u = Trunc(c.m_pPlanetX[body]), v = Trunc(c.m_pPlanetY[body]);
        if (!symbolPlace(u, v))
            continue;
        const QPoint p = marks.Centre(u, v);
        marks.Circle(p, 10);
        marks.Label(p, 10, c.m_strBodyName[body]);
    }
    if (o.m_bDesignations || o.m_bLinks) {
        dc.SelectFont(&symbolFont);
        for (int s = 0; s < c.m_nStars; ++s) {
            if (!c.m_pStarOnImage[s] || !symbolPlace(c.m_pStarX[s], c.m_pStarY[s]))
                continue;
            std::string text;
            if (o.m_bDesignations && c.m_pStarGlyph[s])
                text += static_cast<char>(c.m_pStarGlyph[s]);
            if (o.m_bLinks && !c.m_ppStarLink[s].empty())
                text += std::string(" ") + static_cast<char>(174); // the Symbol font's arrow to the right
            if (text.empty())
                continue;
            const QPoint p = marks.Centre(c.m_pStarX[s], c.m_pStarY[s]);
            const QSize first = dc.GetTextExtent(text.substr(0, 1));
            dc.TextOut(Trunc(p.x() + 5 * zoom + first.width() / 2.0), p.y() - first.height() / 2, text);
        }
    }
    dc.SelectFont(&labelFont);
}

} // namespace

void CorvelaView::DrawOverlays(platform::ui::DeviceContext& dc)
{
    const CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    const CImageFrame& f = *frame;
    Marks marks(dc, m_nImageLeft, m_nImageTop, m_dZoomX, m_dZoomY, m_bNegative != 0);

    // The constellation chart of the frame first; it leaves m_pLabelFont
    // selected for the rest of the paint.
    if (f.m_pSkyChart)
        DrawSkyChart(marks, *f.m_pSkyChart, f.m_nCols, f.m_nRows, m_overlayPens, m_pLabelFont, m_pSymbolFont,
                     m_bNegative != 0);

    if (m_bShowResiduals) {
        marks.Pixels(f.m_DataAboveModelPixels, f.m_nDataAboveModelPixels, false, 0.6, kRed);
        marks.Pixels(f.m_ModelAboveDataPixels, f.m_nModelAboveDataPixels, false, 0.6, kBlue);
    }
    if (!m_bShowNumbers)
        return;

    const int aperture = m_properties.m_nAperture;

    const MeasuredObjectColumns& measured = f.m_MeasuredObjects;
    const int measuredRows = RowsHeld(f.m_nMeasuredObjects, measured.Capacity());
    marks.BeginGroup(m_overlayPens[0], kRed);
    // Objects placed by eye (catalogue index -1000) turn on the crosses of
    // every measured object.
    const bool crosses = std::find(measured.catalogIndex.begin(), measured.catalogIndex.begin() + measuredRows,
                                   -1000) != measured.catalogIndex.begin() + measuredRows;
    for (int i = 0; i < measuredRows; ++i) {
        // An object the fit could not measure sits at (-1, -1): no mark in
        // the corner (the status line told it).
        if (!(measured.x[i] > 0))
            continue;
        const QPoint c = marks.Centre(measured.x[i], measured.y[i]);
        marks.Circle(c, aperture);
        marks.Number(c, aperture, i + 1);
        if (crosses) {
            const double R = aperture * m_dZoomX;
            marks.Line(QPoint(c.x(), Trunc(c.y() - R)), QPoint(c.x(), Trunc(c.y() + R)));
            marks.Line(QPoint(Trunc(c.x() - R), c.y()), QPoint(Trunc(c.x() + R), c.y()));
        }
    }

    const MarkedObjectColumns& marked = f.m_MarkedObjects;
    const int markedRows = RowsHeld(f.m_nMarkedObjects, marked.Capacity());
    marks.BeginGroup(m_overlayPens[1], kGreen);
    for (int i = 0; i < markedRows; ++i) {
        const QPoint c = marks.Centre(marked.x[i], marked.y[i]);
        const int r = Trunc(marked.radius[i]);
        marks.Circle(c, r);
        marks.Number(c, r, i + 1);
    }

    const TrailPointColumns& trail = f.m_TrailPoints;
    const int trailRows = RowsHeld(f.m_nTrailPoints, trail.Capacity());
    for (int k = 0; 2 * k + 1 < trailRows; ++k) {
        const int ia = 2 * k, ib = 2 * k + 1;
        DrawTrail(marks, marks.Centre(trail.x[ia], trail.y[ia]), Trunc(trail.radius[ia]),
                  marks.Centre(trail.x[ib], trail.y[ib]), Trunc(trail.radius[ib]), k + 1);
    }
    if (trailRows % 2 == 1) {
        const int last = trailRows - 1;
        marks.Circle(marks.Centre(trail.x[last], trail.y[last]), Trunc(trail.radius[last]));
    }

    const ObjectLabelColumns& labels = f.m_ObjectLabels;
    marks.BeginGroup(m_overlayPens[2], kGreen);
    for (int i = 0, n = RowsHeld(f.m_nObjectLabels, labels.Capacity()); i < n; ++i) {
        const auto& buffer = labels.name[i];
        const std::string name(buffer.data(), strnlen(buffer.data(), buffer.size()));
        const QSize extent = dc.GetTextExtent(name);
        const QPoint c = marks.Centre(labels.x[i], labels.y[i]);
        dc.TextOut(c.x() - extent.width() / 2, Trunc(c.y() - extent.height() * 3 / 2 - aperture * m_dZoomY), name);
    }

    marks.BeginGroup(m_overlayPens[3], kBlue);
    ApertureMarks(marks, f.m_ReferenceStars, f.m_nReferenceStars, aperture);

    marks.Pixels(f.m_OutlinePixels, f.m_nOutlinePixels, true, 0, kRed);

    marks.BeginGroup(m_overlayPens[4], kYellow);
    ApertureMarks(marks, f.m_SolvedObjects, f.m_nSolvedObjects, aperture);

    const FoundStarColumns& found = f.m_FoundStars;
    const double threshold = frame == m_pSearchImage1   ? m_dSearchLevel1
                             : frame == m_pSearchImage2 ? m_dSearchLevel2
                                                        : 0.0;
    marks.BeginGroup(m_overlayPens[1], kGreen);
    for (int i = 0, n = RowsHeld(f.m_nFoundStars, found.Capacity()); i < n; ++i) {
        if (found.selected[i] == 0 || !(found.peak[i] > threshold))
            continue;
        const QPoint c = marks.Centre(found.x[i], found.y[i]);
        const double S = Trunc(found.size[i]) * m_dZoomX;
        const int x0 = Trunc(c.x() - S), x1 = Trunc(c.x() + S), y0 = Trunc(c.y() - S), y1 = Trunc(c.y() + S);
        dc.MoveTo(x0, y0);
        dc.LineTo(x1, y0);
        dc.LineTo(x1, y1);
        dc.LineTo(x0, y1);
        dc.LineTo(x0, y0);
        marks.Number(c, Trunc(found.size[i]), i + 1);
    }

    // Double-star links join two marked objects; a link naming a row the
    // list does not hold is skipped.
    const CompanionLinkColumns& links = f.m_CompanionLinks;
    dc.SelectPen(Pen{m_overlayPens[5], 1});
    for (int i = 0, n = RowsHeld(f.m_nCompanionLinks, links.Capacity()); i < n; ++i) {
        const int p = links.primary[i], q = links.companion[i];
        if (p < 0 || p >= markedRows || q < 0 || q >= markedRows)
            continue;
        marks.Line(marks.Centre(marked.x[p], marked.y[p]), marks.Centre(marked.x[q], marked.y[q]));
    }
}

void CorvelaView::OnShowNumbers()
{
    m_bShowNumbers = m_bShowNumbers ? 0 : 1;
    Invalidate();
}

void CorvelaView::OnShowResiduals()
{
    m_bShowResiduals = m_bShowResiduals ? 0 : 1;
    Invalidate();
}

void CorvelaView::OnConstellations()
{
    if (CImageFrame* f = GetDocument()->m_pCurrentFrame)
        f->CreateSkyChart(static_cast<QObject*>(this)); // the chart's options window notifies this
    Invalidate();
}

void CorvelaView::InstallOverlayMessages()
{
    viewport()->setMouseTracking(true);
    platform::ui::MessagesOf(this).On(WM_INFO_WINDOW_CLOSED,
                                      [this](platform::ui::WParam, platform::ui::LParam) -> platform::ui::LResult {
                                          OnInfoWindowClosed();
                                          return 0;
                                      });
}
