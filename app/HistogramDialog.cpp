/*
 * Paints the current frame's histogram with logarithmic axes and turns clicks back into display
 * levels. OnPaint derives the scale from the counted bins and keeps it in members; OnLButtonDown
 * and ValueAtX invert that same scale, so a click is only meaningful after a paint that set
 * m_bScale. Level changes made by a click are posted to the owner, which reads them through the
 * getters, while SetLevels carries the owner's changes the other way.
 */
#include "app/HistogramDialog.h"

#include "frame/ImageFrame.h"
#include "platform/SaturatingCast.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

const QColor kShade(84, 84, 84);
const QColor kLightGrey(192, 192, 192);

// A window coordinate from a scaled level, saturated: levels far outside
// the frame's range place their marks beyond the window's edges.
int Coordinate(double x)
{
    return platform::TruncSaturate<int>(x);
}

} // namespace

CHistogramDialog::CHistogramDialog(QObject* owner, QWidget* parent) : CDialog(parent), m_pOwner(owner) {}

void CHistogramDialog::BuildControls()
{
    SetWindowText("Histogram");
    resize(470, 270);
}

// The slot is kept, not the frame, so each paint and click sees whichever frame is current then.
// Clicks stay off until the first paint sets a scale.
bool CHistogramDialog::Create(CImageFrame** currentFrame, double background, double range)
{
    m_ppFrame = currentFrame;
    m_dBackground = background;
    m_dRange = range;
    m_bScale = false;
    return CDialog::Create();
}

// Only stores the levels; the markers move at the next paint.
void CHistogramDialog::SetLevels(double background, double range)
{
    m_dBackground = background;
    m_dRange = range;
}

CImageFrame* CHistogramDialog::Frame() const
{
    return m_ppFrame ? *m_ppFrame : nullptr;
}

void CHistogramDialog::OnCancel()
{
    CDialog::OnCancel();
    PostMessage(m_pOwner, WM_HISTOGRAM_CLOSED);
}

void CHistogramDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DeviceContext dc(painter);
    OnPaint(dc, Rect{0, 0, width(), height()});
}

void CHistogramDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(static_cast<int>(event->position().x()));
    CDialog::mousePressEvent(event);
}

void CHistogramDialog::OnPaint(DeviceContext& dc, const Rect& client)
{
    m_rcClient = client;
    // Cleared first, so that every early return below leaves clicks ignored.
    m_bScale = false;
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    dc.FillRect(client, Qt::black);
    const CImageFrame* frame = Frame();
    if (!frame || !frame->IsLoaded())
        return;
    // A frame without a value range maps every level to one bin, and a
    // client no wider than its margins has no room for a scale: both leave
    // the window black rather than divide by zero.
    const double minValue = frame->m_dMinValue, maxValue = frame->m_dMaxValue;
    // The negated comparisons also turn away NaN.
    if (!(maxValue > minValue) || R - 20 <= 0 || !(frame->m_nHistogramScale > 0))
        return;
    const std::size_t bins =
        std::min(frame->m_pHistogram.size(), static_cast<std::size_t>(std::max(frame->m_nHistogramBins, 0)));
    const std::int32_t* counts = frame->m_pHistogram.data();
    // A cmin of 0 means no bin counted yet, as only positive counts get that far.
    std::int32_t cmax = 0, cmin = 0;
    long first = -1, last = -1;
    for (std::size_t r = 0; r < bins; ++r) {
        const std::int32_t n = counts[r];
        if (n <= 0)
            continue;
        cmax = std::max(cmax, n);
        cmin = cmin == 0 ? n : std::min(cmin, n);
        if (first < 0)
            first = static_cast<long>(r);
        last = static_cast<long>(r);
    }
    if (first < 0)
        return;

    m_dMinValue = minValue;
    m_dMaxValue = maxValue;
    m_dBinScale = frame->m_nHistogramScale;
    m_dLowBin = frame->m_dLowTailBin;
    m_dHighBin = frame->m_dHighTailBin;
    // Equal tail bins would make the span zero, which divides everything below.
    if (m_dHighBin == m_dLowBin)
        m_dHighBin = m_dLowBin + 1;
    const double low = m_dLowBin, span = m_dHighBin - m_dLowBin;
    m_dFirstOffset = (first - low) / span;
    m_dLastOffset = (last - low) / span;
    // The argument is (r - first) / span + 1, so the first counted bin gives log 1 = 0. With low
    // 100, high 200 and first 50, bin 150 gives log 2. A non-positive argument counts as 0.
    auto logX = [&](double r) {
        const double a = (r - low) / span - m_dFirstOffset + 1;
        return a > 0 ? std::log(a) : 0.0;
    };
    m_dLogLeft = logX(static_cast<double>(first));
    const double rightArgument = m_dLastOffset - m_dFirstOffset + 1;
    m_dLogRight = rightArgument > 0 ? std::log(rightArgument) : 1.0;
    // A single counted bin gives equal ends; the added 1 keeps windowX from dividing by zero.
    if (!(m_dLogRight > m_dLogLeft))
        m_dLogRight = m_dLogLeft + 1;
    // Puts the first counted bin at x = 10 and the last at R - 10, for example 10 and 460 in a
    // client 470 wide.
    auto windowX = [&](double r) { return (R - 20) * (logX(r) - m_dLogLeft) / (m_dLogRight - m_dLogLeft) + 10; };
    // Counts are measured from the smallest one: cmin gives 0 and cmin + 9 gives log 2.
    auto logY = [&](double n) {
        const double a = (n - 1) / 9 - (cmin - 1) / 9.0 + 1;
        return a > 0 ? std::log(a) : 0.0;
    };
    double top = logY(cmax);
    if (!(top > 0))
        top = 1;

    const double valueSpan = maxValue - minValue;
    // A level becomes a bin by its share of the value range: for values 0 to 1000 and a bin scale
    // of 500, level 200 is bin 100.
    m_dBackgroundX = windowX(m_dBinScale * (m_dBackground - minValue) / valueSpan);
    m_dTopX = windowX(m_dBinScale * (m_dBackground + m_dRange - minValue) / valueSpan);
    m_bScale = true;

    const int topX = Coordinate(m_dTopX), backgroundX = Coordinate(m_dBackgroundX);
    dc.FillRect(Rect{topX, T + 10, R - 10, B - 10}, kShade);
    dc.FillRect(Rect{L + 10, T + 10, backgroundX, B - 10}, kShade);
    // The white strip goes down first; the grey parts then cover it outside the two levels.
    dc.FillRect(Rect{L + 10, B - 15, R - 10, B - 10}, Qt::white);
    dc.FillRect(Rect{L + 10, B - 15, backgroundX, B - 10}, kLightGrey);
    dc.FillRect(Rect{topX, B - 15, R - 10, B - 10}, kLightGrey);

    for (long r = first; r <= last; ++r) {
        const std::int32_t n = counts[r];
        if (n <= 0)
            continue;
        const double x = windowX(static_cast<double>(r));
        const bool inside = x >= m_dBackgroundX && x <= m_dTopX;
        // The smallest count reaches y = B - 20 and the largest y = 10, so even the rarest bin
        // shows five pixels above the strip.
        dc.FillRect(Rect{Coordinate(x - 1), Coordinate(B - ((B - 30) * logY(n) / top + 20)), Coordinate(x), B - 15},
                    inside ? QColor(Qt::white) : kLightGrey);
    }
}

// Undoes windowX, then logX, then the step from value to bin. With low 100, high 200 and first 50,
// g = 2 gives bin 150 again. Needs the scale of a completed paint, whose client width is the
// divisor.
double CHistogramDialog::ValueAtX(double x) const
{
    const double g = std::exp(m_dLogLeft + (x - 10) * (m_dLogRight - m_dLogLeft) / (m_rcClient.right - 20));
    const double bin = m_dLowBin + (m_dHighBin - m_dLowBin) * (g - 1 + m_dFirstOffset);
    return m_dMinValue + (m_dMaxValue - m_dMinValue) * bin / m_dBinScale;
}

void CHistogramDialog::OnLButtonDown(int x)
{
    const CImageFrame* frame = Frame();
    if (!frame || !frame->IsLoaded() || !m_bScale)
        return;
    if (std::fabs(x - m_dBackgroundX) > std::fabs(x - m_dTopX)) {
        // The background stays: with background 200, a click at value 900 makes the range 700.
        m_dRange = ValueAtX(x) - m_dBackground;
    } else {
        // The top is read from its drawn marker before the background changes. With the top at
        // 900, moving the background from 200 to 300 shrinks the range from 700 to 600.
        const double top = ValueAtX(m_dTopX);
        m_dBackground = ValueAtX(x);
        m_dRange = top - m_dBackground;
    }
    update();
    PostMessage(m_pOwner, WM_HISTOGRAM_LEVELS_CHANGED);
}
