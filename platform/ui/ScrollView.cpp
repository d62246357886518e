/*
 * Draws a scrollable picture through one function, Draw, for the screen, an image and a printer.
 * SetScrollSizes stores the sizes and UpdateBars turns them into scroll bar ranges; Draw shifts
 * the painter by the scroll position, so OnDraw works in coordinates of the whole picture. The
 * print functions differ in how they set up a QPrinter, and they all end in PrintView.
 */
#include "platform/ui/ScrollView.h"

#include <QKeyEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>

namespace platform::ui {

ScrollView::ScrollView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so OnDraw has to cover the whole client
    // area or old pixels stay visible.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    SetScrollSizes(QSize(1, 1));
}

void ScrollView::SetScrollSizes(QSize total, QSize page, QSize line)
{
    m_total = QSize(std::max(total.width(), 0), std::max(total.height(), 0));
    // A default QSize is -1 by -1 and so selects the defaults too. The page comes first because
    // the line step derives from it: a total width of 2000 gives 200 and then 20. A width of 50
    // gives 5 and then 0, which UpdateBars raises to 1.
    m_page = QSize(page.width() > 0 ? page.width() : m_total.width() / 10,
                   page.height() > 0 ? page.height() : m_total.height() / 10);
    m_line = QSize(line.width() > 0 ? line.width() : m_page.width() / 10,
                   line.height() > 0 ? line.height() : m_page.height() / 10);
    UpdateBars();
}

void ScrollView::UpdateBars()
{
    const QSize client = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // The range is the part that does not fit: a total of 1000 in a client width of 300 scrolls
    // from 0 to 700. If everything fits it is 0, and the bar disappears. setRange also pulls the
    // current value into the new range.
    h->setRange(0, std::max(0, m_total.width() - client.width()));
    v->setRange(0, std::max(0, m_total.height() - client.height()));
    h->setPageStep(std::max(1, m_page.width()));
    v->setPageStep(std::max(1, m_page.height()));
    h->setSingleStep(std::max(1, m_line.width()));
    v->setSingleStep(std::max(1, m_line.height()));
}

QPoint ScrollView::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ScrollView::ScrollToPosition(QPoint position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QRect ScrollView::GetClientRect() const
{
    return QRect(QPoint(0, 0), viewport()->size());
}

void ScrollView::Invalidate()
{
    viewport()->update();
}

void ScrollView::OnDraw(DeviceContext&) {}

void ScrollView::OnKeyDown(QKeyEvent* event)
{
    event->ignore();
}

void ScrollView::Draw(QPainter& painter, bool printing)
{
    const QPoint pos = GetScrollPosition();
    // Scrolled to x = 100, a point drawn at 120 lands at client x 20. The shift is not undone, so
    // each call needs a fresh painter.
    painter.translate(-pos.x(), -pos.y());
    DeviceContext dc(painter, printing);
    OnDraw(dc);
}

QImage ScrollView::RenderClient()
{
    QImage image(viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Draw(painter, false);
    return image;
}

void ScrollView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    Draw(painter, false);
}

void ScrollView::scrollContentsBy(int, int)
{
    // The picture is drawn anew as a whole: its margins and overlays depend
    // on the scroll position.
    viewport()->update();
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBars();
}

void ScrollView::keyPressEvent(QKeyEvent* event)
{
    OnKeyDown(event);
}

void PrintView(ScrollView& view, QPaintDevice& device)
{
    QPainter painter(&device);
    // A 600 dpi printer and a 96 dpi screen give 6.25, so a client area 400 pixels wide takes 2500
    // dots and keeps its physical size. The lower bound of 1 prevents a division by zero.
    const double sx = double(device.logicalDpiX()) / std::max(1, view.logicalDpiX());
    const double sy = double(device.logicalDpiY()) / std::max(1, view.logicalDpiY());
    painter.scale(sx, sy);
    // Set after the scaling and before Draw shifts the painter, so the clip is in view pixels and
    // stays on the visible part.
    painter.setClipRect(view.GetClientRect());
    view.Draw(painter, true);
}

bool PrintWithDialog(ScrollView& view)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, &view);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    PrintView(view, printer);
    return true;
}

void PrintDirect(ScrollView& view)
{
    QPrinter printer(QPrinter::HighResolution);
    PrintView(view, printer);
}

void PrintPreview(ScrollView& view)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, &view);
    // The preview emits this whenever it needs its pages again, for example after a change of
    // orientation, so the view is redrawn each time.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &view,
                     [&view](QPrinter* p) { PrintView(view, *p); });
    preview.exec();
}

} // namespace platform::ui
