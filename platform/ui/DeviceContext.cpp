/*
 * Draws fills, lines, arcs, text and palette pictures through a QPainter that it borrows, keeping
 * its own pen, current position, colours and font. The painter's state is saved on construction
 * and restored on destruction, so the painter must outlive the context, and other saves on it must
 * be balanced in between. The select and set calls return the former value, which lets a caller
 * put it back. Rectangles leave out their right column and bottom row, and arcs of thin pens are
 * worked out pixel by pixel instead of being left to the painter.
 */
#include "platform/ui/DeviceContext.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace platform::ui {

namespace {

// Joins the bytes one by one, so neither the alignment of p nor the byte order of the machine
// matters.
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
    // Entries that the table does not supply stay black, as does the whole palette when the header
    // is refused.
    palette.fill(qRgb(0, 0, 0));
    if (!info || size < 40)
        return palette;
    const std::uint32_t headerSize = ReadLe32(info);
    // The colour table starts where the header says it ends, so that size must lie within the
    // data.
    if (headerSize < 40 || headerSize > size)
        return palette;
    std::uint32_t used = ReadLe32(info + 32);
    // A count of 0, or one too large for the palette, is read as a full table of 256.
    if (used == 0 || used > 256)
        used = 256;
    for (std::uint32_t i = 0; i < used; ++i) {
        const std::size_t at = headerSize + std::size_t(i) * 4;
        // Ends at a cut-off table: with a 40-byte header and 48 bytes in all, entries 0 and 1 are
        // read and entry 2 would need 52.
        if (at + 4 > size)
            break;
        // The table stores blue, green, red and a fourth byte that is ignored.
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
    // Without smoothing, shapes cover whole pixels and stretched pictures keep to their palette
    // colours instead of blending them.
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
    // A fill of one pixel does not depend on the selected pen.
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
    // Sets the pen again, so a pen put on the painter by other code does not affect the line.
    ApplyPen();
    if (x != m_x || y != m_y)
        m_painter.drawLine(QPoint(m_x, m_y), QPoint(x, y));
    m_x = x;
    m_y = y;
}

namespace {

// The pixels of the ellipse that fills the pixel box x0..x1, y0..y1 (both
// included), each quadrant traced by the same integer steps so the outline
// is symmetric for even and odd sizes alike.
std::vector<QPoint> EllipsePixels(int x0, int y0, int x1, int y1)
{
    std::vector<QPoint> points;
    // a and b are the box's width and height less one, and b1 is 1 when the number of rows is
    // even. The products need 64 bits: with a and b at 2000, dx is already about -32 billion.
    long long a = x1 - x0, b = y1 - y0, b1 = b & 1;
    long long dx = 4 * (1 - a) * b * b, dy = 4 * (b1 + 1) * a * a;
    long long err = dx + dy + b1 * a * a, e2;
    // Starts at the middle: rows 0 to 4 give y0 = y1 = 2, while rows 0 to 5 give the pair y0 = 3
    // and y1 = 2. From there the rows move outward and the columns inward.
    y0 += static_cast<int>((b + 1) / 2);
    y1 = y0 - static_cast<int>(b1);
    // From here a and b1 hold 8a² and 8b², the constant amounts by which dy and dx grow at each
    // step.
    a *= 8 * a;
    b1 = 8 * b * b;
    do {
        // One point for each quadrant. Pixels can be listed twice, for example where y0 equals y1.
        points.emplace_back(x1, y0);
        points.emplace_back(x0, y0);
        points.emplace_back(x0, y1);
        points.emplace_back(x1, y1);
        e2 = 2 * err;
        if (e2 <= dy) {
            ++y0;
            --y1;
            // Works from the right: dy grows first, and err then takes the new dy.
            err += dy += a;
        }
        if (e2 >= dx || 2 * err > dy) {
            ++x0;
            --x1;
            err += dx += b1;
        }
    } while (x0 <= x1);
    while (y0 - y1 < b) {
        // The tips of very flat ellipses.
        points.emplace_back(x0 - 1, y0);
        points.emplace_back(x1 + 1, y0++);
        points.emplace_back(x0 - 1, y1);
        points.emplace_back(x1 + 1, y1--);
    }
    return points;
}

} // namespace

void DeviceContext::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // The figure fills the pixels left..right-1, top..bottom-1.
    const int x1 = right - 1;
    const int y1 = bottom - 1;
    if (x1 < left || y1 < top)
        return;
    // Equal start and end points ask for the whole ellipse.
    const bool full = xStart == xEnd && yStart == yEnd;
    const double cx = (left + x1) / 2.0;
    const double cy = (top + y1) / 2.0;
    // The minimum keeps the divisions in angle() from dividing by zero when the box is one pixel
    // wide or high.
    const double rx = std::max((x1 - left) / 2.0, 0.5);
    const double ry = std::max((y1 - top) / 2.0, 0.5);
    // Angles of the ellipse scaled to a circle, counterclockwise on the
    // screen (y grows downwards), in [0, 2 pi).
    auto angle = [&](double x, double y) {
        double a = std::atan2(-(y - cy) / ry, (x - cx) / rx);
        return a < 0.0 ? a + 2.0 * std::numbers::pi : a;
    };
    const double start = full ? 0.0 : angle(xStart, yStart);
    double span = full ? 2.0 * std::numbers::pi : angle(xEnd, yEnd) - start;
    // An arc that crosses angle 0 comes out negative: from 300 to 30 degrees is -270, plus 360
    // gives 90. Different points in the same direction give 0 and so a full turn.
    if (span <= 0.0)
        span += 2.0 * std::numbers::pi;

    if (m_pen.width > 1) {
        ApplyPen();
        const QRectF box(left, top, x1 - left, y1 - top);
        // drawArc counts in sixteenths of a degree, counterclockwise like angle(), so 90 degrees
        // is 1440.
        m_painter.drawArc(box, static_cast<int>(std::lround(start * 180.0 / std::numbers::pi * 16.0)),
                          static_cast<int>(std::lround(span * 180.0 / std::numbers::pi * 16.0)));
        return;
    }
    std::vector<QPoint> points = EllipsePixels(left, top, x1, y1);
    if (!full) {
        // Keeps the pixels within span of the start, both ends included. With a start of 300 and a
        // span of 90 degrees, a pixel at 10 lies 70 on and stays, one at 40 lies 100 on and goes.
        std::erase_if(points, [&](const QPoint& p) {
            double from = angle(p.x(), p.y()) - start;
            if (from < 0.0)
                from += 2.0 * std::numbers::pi;
            return from > span;
        });
    }
    ApplyPen();
    m_painter.drawPoints(points.data(), static_cast<int>(points.size()));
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
    // Only the pointer is kept, so the font must live for as long as it is selected. Null selects
    // the default font.
    return std::exchange(m_font, font);
}

const Font& DeviceContext::CurrentFont() const
{
    return m_font ? *m_font : DefaultFont();
}

QSize DeviceContext::GetTextExtent(const std::string& text) const
{
    const Font& font = CurrentFont();
    // Measures for the painter's own device, as TextOut does, so the extent matches the background
    // that TextOut fills.
    const QFontMetrics metrics(font.QtFont(), m_painter.device());
    return QSize(metrics.horizontalAdvance(font.ToDisplayText(text)), metrics.height());
}

void DeviceContext::TextOut(int x, int y, const std::string& text)
{
    const Font& font = CurrentFont();
    const QString shown = font.ToDisplayText(text);
    const QFontMetrics metrics(font.QtFont(), m_painter.device());
    // Filled before the text is drawn, or it would cover it.
    if (m_bkMode == BackgroundMode::Opaque)
        m_painter.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()), m_bkColour);
    m_painter.save();
    m_painter.setFont(font.QtFont());
    m_painter.setPen(m_textColour);
    // y is the top of the text but drawText wants the baseline: with y = 20 and an ascent of 12 it
    // is 32.
    m_painter.drawText(QPoint(x, y + metrics.ascent()), shown);
    m_painter.restore();
}

void DeviceContext::StretchPaletteImage(const Rect& dest, const PaletteImage& image, const Rect& source)
{
    if (!image.bits || !image.palette || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return;
    if (dest.Width() <= 0 || dest.Height() <= 0)
        return;
    // Clipping to the picture keeps the rows and columns read below inside its memory.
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
    // Wraps the caller's bits without copying them, so they must stay valid until the picture is
    // drawn.
    QImage wrapped(first, image.width, src.Height(), image.stride, QImage::Format_Indexed8);
    wrapped.setColorTable(QList<QRgb>(image.palette->begin(), image.palette->end()));
    QImage picture = image.bottomUp ? wrapped.mirrored(false, true) : wrapped;
    // The source starts at row 0 because the wrapped image already begins at src.top; its columns
    // are still those of the full picture.
    m_painter.drawImage(QRectF(dest.left, dest.top, dest.Width(), dest.Height()), picture,
                        QRectF(src.left, 0, src.Width(), src.Height()));
}

} // namespace platform::ui
