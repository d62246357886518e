#pragma once
// The drawing calls of the view and the small viewer windows over a QPainter,
// with the rules the drawing code is written for: integer pixel coordinates,
// rectangles that exclude their right and bottom edges, lines that stop one
// pixel short of their end point, 1-pixel pens without antialiasing, text
// placed by its top-left corner on an opaque or transparent background, and
// 8-bit palette images drawn scaled without interpolation.
#include "platform/ui/Fonts.h"

#include <QColor>
#include <QRgb>
#include <QSize>

#include <array>
#include <cstddef>
#include <string>

class QPainter;

namespace platform::ui {

// A rectangle by its edges; right and bottom lie outside it.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// A solid pen; width in pixels.
struct Pen {
    QColor colour = Qt::black;
    int width = 1;
};

using Palette = std::array<QRgb, 256>;

// The 256 colours of a bitmap-information block (a 40-byte or longer header
// followed by its colour table of blue, green, red, reserved bytes), as read
// from a display template file. Entries beyond the table or beyond size are
// black; a block too short for its header gives an all-black palette.
Palette PaletteFromBitmapInfo(const unsigned char* info, std::size_t size);

// A grey ramp: index i is (i, i, i).
Palette GreyPalette();

// An 8-bit picture whose bytes are indices into a palette. Rows are stride
// bytes apart; row 0 is the top line unless bottomUp is set (then row 0 of
// the memory is the bottom line, as in a device-independent bitmap).
struct PaletteImage {
    const unsigned char* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool bottomUp = false;
    const Palette* palette = nullptr;
};

enum class BackgroundMode { Opaque, Transparent };

class DeviceContext {
public:
    // Draws on painter, which the caller keeps active while this lives.
    // printing marks a device context of a printout.
    explicit DeviceContext(QPainter& painter, bool printing = false);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    QPainter& Painter() { return m_painter; }
    bool IsPrinting() const { return m_printing; }

    // Fills rect with colour; an empty or inverted rectangle fills nothing.
    void FillRect(const Rect& rect, const QColor& colour);
    // Sets one pixel.
    void SetPixel(int x, int y, const QColor& colour);

    // Selects pen for lines and arcs; returns the previous one. The default
    // pen is black, 1 pixel wide.
    Pen SelectPen(const Pen& pen);
    // Moves the current position.
    void MoveTo(int x, int y);
    // Draws from the current position to (x, y), that last pixel excluded,
    // and makes (x, y) the current position.
    void LineTo(int x, int y);
    // Draws the part of the ellipse that fits the rectangle (left, top) to
    // (right, bottom), right and bottom excluded, going counterclockwise from
    // where the ray from its centre through (xStart, yStart) meets it to where
    // the ray through (xEnd, yEnd) meets it; the whole ellipse when the two
    // points are the same.
    void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);

    // Text colours and background; defaults black text, white opaque
    // background.
    QColor SetTextColor(const QColor& colour);
    QColor SetBkColor(const QColor& colour);
    BackgroundMode SetBkMode(BackgroundMode mode);
    // Selects font (kept by the caller; nullptr selects the default font);
    // returns the previous one (nullptr for the default).
    const Font* SelectFont(const Font* font);
    // Draws text with its top-left corner at (x, y); with the opaque mode the
    // box of its extent is first filled with the background colour.
    void TextOut(int x, int y, const std::string& text);
    // Width and height in pixels of text in the selected font (height: the
    // font's ascent and descent).
    QSize GetTextExtent(const std::string& text) const;

    // Draws the source rectangle of image (in top-down picture coordinates,
    // clipped to the picture) scaled into dest, each target pixel taking the
    // nearest source pixel.
    void StretchPaletteImage(const Rect& dest, const PaletteImage& image, const Rect& source);

private:
    void ApplyPen();
    const Font& CurrentFont() const;

    QPainter& m_painter;
    bool m_printing;
    Pen m_pen;
    int m_x = 0;
    int m_y = 0;
    QColor m_textColour = Qt::black;
    QColor m_bkColour = Qt::white;
    BackgroundMode m_bkMode = BackgroundMode::Opaque;
    const Font* m_font = nullptr;
};

} // namespace platform::ui
