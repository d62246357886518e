/*
 * Plots measured points and a model curve in a window. SetData copies both sets and requests a
 * repaint, after which paintEvent hands a device context to OnPaint, which scales the copies to
 * the client area. Create and DestroyWindow both empty the sets, so a reopened window starts
 * without the previous data.
 */
#include "app/ProfileGraphDialog.h"

#include "app/OrvelaView.h"
#include "platform/CRuntime.h"
#include "platform/ui/WindowMessages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using platform::TruncToInt;
using namespace platform::ui;

CProfileGraphDialog::CProfileGraphDialog(QObject* owner, QWidget* parent) : CDialog(parent), m_pOwner(owner) {}

void CProfileGraphDialog::BuildControls()
{
    SetWindowText("График");
    resize(395, 250);
}

bool CProfileGraphDialog::Create()
{
    m_pX.clear();
    m_pY.clear();
    m_pModelX.clear();
    m_pModelY.clear();
    return CDialog::Create();
}

void CProfileGraphDialog::DestroyWindow()
{
    m_pX.clear();
    m_pY.clear();
    m_pModelX.clear();
    m_pModelY.clear();
    CDialog::DestroyWindow();
}

void CProfileGraphDialog::SetData(const double* x, const double* y, int n, const double* modelX,
                                  const double* modelY, int m)
{
    // A negative count becomes 0 before the cast, which would otherwise turn -1 into a huge size.
    // The arrays are copied, so the caller may release them afterwards.
    const auto points = static_cast<std::size_t>(std::max(n, 0));
    const auto modelPoints = static_cast<std::size_t>(std::max(m, 0));
    m_pX.assign(x, x + points);
    m_pY.assign(y, y + points);
    m_pModelX.assign(modelX, modelX + modelPoints);
    m_pModelY.assign(modelY, modelY + modelPoints);
    update();
}

void CProfileGraphDialog::OnCancel()
{
    PostMessage(m_pOwner, WM_PROFILE_GRAPH_CLOSED);
    CDialog::OnCancel();
}

void CProfileGraphDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    DeviceContext dc(painter);
    OnPaint(dc, width(), height());
}

void CProfileGraphDialog::OnPaint(DeviceContext& dc, int R, int B)
{
    dc.MoveTo(5, 0);
    dc.LineTo(R - 5, 0);
    dc.LineTo(R - 5, B - 5);
    dc.LineTo(5, B - 5);
    dc.LineTo(5, 0);
    // Testing the abscissas is enough, as SetData gives each x vector and its y vector equal
    // lengths.
    if (m_pX.empty() && m_pModelX.empty())
        return;

    // The bounds start inverted so that the first point replaces them.
    double xmin = 1e39, xmax = -1e39, ymin = 1e39, ymax = -1e39;
    auto extend = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
        for (std::size_t i = 0; i < xs.size(); ++i) {
            xmin = std::min(xmin, xs[i]);
            xmax = std::max(xmax, xs[i]);
            ymin = std::min(ymin, ys[i]);
            ymax = std::max(ymax, ys[i]);
        }
    };
    extend(m_pX, m_pY);
    extend(m_pModelX, m_pModelY);
    // Puts 0 in the middle by widening the shorter side: -3..5 becomes -5..5, -8..5 becomes -8..8
    // and 2..6 becomes -6..6.
    if (std::fabs(xmin) > xmax)
        xmax = std::fabs(xmin);
    if (std::fabs(xmin) < xmax)
        xmin = -xmax;
    // Points on one abscissa or one level have no scale to be drawn on.
    if (!(xmax - xmin > 0) || !(ymax - ymin > 0) || !std::isfinite(xmax - xmin) || !std::isfinite(ymax - ymin))
        return;
    // For a 395 by 250 area, xmin falls on column 20 and xmax on 375. Y subtracts because rows
    // grow downwards: ymin falls on row 230, ymax on 15.
    auto X = [&](double v) { return TruncToInt(20 + (R - 40) * (v - xmin) / (xmax - xmin)); };
    auto Y = [&](double v) { return TruncToInt(B - 20 - (B - 35) * (v - ymin) / (ymax - ymin)); };

    // The curve goes first so that the points stay visible on top of it. Its points are joined in
    // the order given, without sorting.
    if (!m_pModelX.empty()) {
        dc.MoveTo(X(m_pModelX[0]), Y(m_pModelY[0]));
        for (std::size_t i = 1; i < m_pModelX.size(); ++i)
            dc.LineTo(X(m_pModelX[i]), Y(m_pModelY[i]));
    }
    const QColor point(255, 64, 64);
    for (std::size_t i = 0; i < m_pX.size(); ++i) {
        const int x = X(m_pX[i]), y = Y(m_pY[i]);
        dc.FillRect(Rect{x, y, x + 2, y + 2}, point);
    }
}
