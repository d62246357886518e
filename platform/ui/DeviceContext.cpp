#include "platform/ui/DeviceContext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ui {

namespace {

std::uint32_t ReadLe32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

const Font& DefaultFont()
{
    // Made once, after the application exists, and kept to the end.
    static const Font* font = new Font;
    return *font;
}

} // namespace

Palette PaletteFromBitmapInfo(const unsigned char* info, std::size_t size)
{
    Palette palette;
    palette.fill(qRgb(0, 0, 0));
    if (!info || size < 40)
        return palette;
    const std::uint32_t headerSize = ReadLe32(info);
    if (headerSize < 40 || headerSize > size)
        return palette;
    std::uint32_t used = ReadLe32(info + 32);
    if (used == 0 || used > 256)
        used = 256;
    for (std::uint32_t i = 0; i < used; ++i) {
        const std::size_t at = headerSize + std::size_t(i) * 4;
        if (at + 4 > size)
            break;
        palette[i] = qRgb(info[at + 2], info[at + 1], info[at]);
    }
    return palette;
}

Palette GreyPalette()
{
    Palette palette;
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = qRgb(i, i, i);
    return palette;
}

DeviceContext::DeviceContext(QPainter& painter, bool printing) : m_painter(painter), m_printing(printing)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.setBrush(Qt::NoBrush);
    ApplyPen();
}

DeviceContext::~DeviceContext()
{
    m_painter.restore();
}

void DeviceContext::ApplyPen()
{
    // Width 1 is the cosmetic pen of exactly one pixel; flat caps leave out
    // the end pixel of a line, as the drawing code expects.
    QPen pen(m_pen.colour, m_pen.width <= 1 ? 0 : m_pen.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    m_painter.setPen(pen);
}

void DeviceContext::FillRect(const Rect& rect, const QColor& colour)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    m_painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), colour);
}

void DeviceContext::SetPixel(int x, int y, const QColor& colour)
{
    m_painter.fillRect(QRect(x, y, 1, 1), colour);
}

Pen DeviceContext::SelectPen(const Pen& pen)
{
    Pen old = m_pen;
    m_pen = pen;
    ApplyPen();
    return old;
}

void DeviceContext::MoveTo(int x, int y)
{
    m_x = x;
    m_y = y;
}

void DeviceContext::LineTo(int x, int y)
{
    ApplyPen();
    if (x != m_x || y != m_y)
        m_painter.drawLine(QPoint(m_x, m_y), QPoint(x, y));
    m_x = x;
    m_y = y;
}

void DeviceContext::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const int w = right - left - 1;
    const int h = bottom - top - 1;
    if (w < 0 || h < 0)
        return;
    ApplyPen();
    const QRect box(left, top, w, h);
    if (xStart == xEnd && yStart == yEnd) {
        m_painter.drawEllipse(box);
        return;
    }
    const double cx = left + w / 2.0;
    const double cy = top + h / 2.0;
    const double rx = std::max(w / 2.0, 0.5);
    const double ry = std::max(h / 2.0, 0.5);
    // The painter's angles are those of the ellipse's parameter, so the rays
    // are taken through the ellipse scaled to a circle; y grows downwards.
    auto angle = [&](int x, int y) {
        return std::atan2(-(y - cy) / ry, (x - cx) / rx) * 180.0 / std::numbers::pi;
    };
    const double start = angle(xStart, yStart);
    double span = angle(xEnd, yEnd) - start;
    while (span <= 0.0)
        span += 360.0;
    m_painter.drawArc(box, static_cast<int>(std::lround(start * 16.0)), static_cast<int>(std::lround(span * 16.0)));
}

QColor DeviceContext::SetTextColor(const QColor& colour)
{
    return std::exchange(m_textColour, colour);
}

QColor DeviceContext::SetBkColor(const QColor& colour)
{
    return std::exchange(m_bkColour, colour);
}

BackgroundMode DeviceContext::SetBkMode(BackgroundMode mode)
{
    return std::exchange(m_bkMode, mode);
}

const Font* DeviceContext::SelectFont(const Font* font)
{
    return std::exchange(m_font, font);
}

const Font& DeviceContext::CurrentFont() const
{
    return m_font ? *m_font : DefaultFont();
}

QSize DeviceContext::GetTextExtent(const std::string& text) const
{
    const Font& font = CurrentFont();
    const QFontMetrics metrics(font.QtFont(), m_painter.device());
    return QSize(metrics.horizontalAdvance(font.ToDisplayText(text)), metrics.height());
}

void DeviceContext::TextOut(int x, int y, const std::string& text)
{
    const Font& font = CurrentFont();
    const QString shown = font.ToDisplayText(text);
    const QFontMetrics metrics(font.QtFont(), m_painter.device());
    if (m_bkMode == BackgroundMode::Opaque)
        m_painter.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()), m_bkColour);
    m_painter.save();
    m_painter.setFont(font.QtFont());
    m_painter.setPen(m_textColour);
    m_painter.drawText(QPoint(x, y + metrics.ascent()), shown);
    m_painter.restore();
}

void DeviceContext::StretchPaletteImage(const Rect& dest, const PaletteImage& image, const Rect& source)
{
    if (!image.bits || !image.palette || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return;
    if (dest.Width() <= 0 || dest.Height() <= 0)
        return;
    Rect src = source;
    src.left = std::max(src.left, 0);
    src.top = std::max(src.top, 0);
    src.right = std::min(src.right, image.width);
    src.bottom = std::min(src.bottom, image.height);
    if (src.Width() <= 0 || src.Height() <= 0)
        return;
    // Only the source rows are wrapped (and, for a bottom-up picture, turned).
    const int firstMemoryRow = image.bottomUp ? image.height - src.bottom : src.top;
    const unsigned char* first = image.bits + std::ptrdiff_t(firstMemoryRow) * image.stride;
    QImage wrapped(first, image.width, src.Height(), image.stride, QImage::Format_Indexed8);
    wrapped.setColorTable(QList<QRgb>(image.palette->begin(), image.palette->end()));
    QImage picture = image.bottomUp ? wrapped.mirrored(false, true) : wrapped;
    m_painter.drawImage(QRectF(dest.left, dest.top, dest.Width(), dest.Height()), picture,
                        QRectF(src.left, 0, src.Width(), src.Height()));
}

} // namespace platform::ui
