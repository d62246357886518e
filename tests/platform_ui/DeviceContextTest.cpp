/*
 * Draws small scenes through DeviceContext and checks the resulting pixels. Render gives each
 * scene its own white image, painter and context, so no pen, font or colour carries over from one
 * scene to the next. Simple shapes are compared whole, as rows of characters that Picture makes
 * from a colour legend. Arcs and text are checked by extents, symmetry and pixel counts instead,
 * and palette reading by its returned entries.
 */
#include "platform/ui/DeviceContext.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <functional>
#include <vector>

using namespace platform::ui;
using uitest::Picture;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 64, 64);
const QRgb kGreen = qRgb(64, 255, 64);
const QRgb kBlue = qRgb(0, 0, 140);

// Draws scene on a white image of the given size and returns it.
QImage Render(int width, int height, const std::function<void(DeviceContext&)>& scene)
{
    // Pixels of this format read back with full alpha, as qRgb builds them, so they can be
    // compared with the colour constants directly.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    DeviceContext dc(painter);
    scene(dc);
    return image;
}

const std::vector<std::pair<QRgb, char>> kLegend = {{kWhite, '.'}, {kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}};

} // namespace

TEST(DeviceContext, FillsAndPixelsLeaveOutTheRightAndBottomEdges)
{
    const QImage image = Render(8, 6, [](DeviceContext& dc) {
        dc.FillRect({1, 1, 4, 3}, QColor(kRed));
        dc.FillRect({5, 4, 5, 6}, QColor(kBlue));  // empty: nothing
        dc.FillRect({7, 5, 6, 4}, QColor(kBlue));  // inverted: nothing
        dc.SetPixel(6, 4, QColor(kGreen));
    });
    EXPECT_EQ(Picture(image, 0, 0, 8, 6, kLegend),
              "........\n"
              ".RRR....\n"
              ".RRR....\n"
              "........\n"
              "......G.\n"
              "........\n");
}

TEST(DeviceContext, LinesStopOnePixelShortOfTheirEnd)
{
    const QImage image = Render(9, 9, [](DeviceContext& dc) {
        dc.SelectPen({QColor(kRed)});
        dc.MoveTo(1, 1);
        // Covers x 1 to 6 only. The corner (7, 1) in the expected picture comes from the next
        // line, which starts there and covers y 1 to 5.
        dc.LineTo(7, 1);  // right
        dc.LineTo(7, 6);  // down
        dc.SelectPen({QColor(kGreen)});
        dc.MoveTo(1, 3);
        // Sets (1, 3), (2, 4), (3, 5) and (4, 6), but not (5, 7).
        dc.LineTo(5, 7);  // diagonal
        dc.SelectPen({QColor(kBlue)});
        dc.MoveTo(4, 4);
        dc.LineTo(4, 4);  // no length: nothing
    });
    EXPECT_EQ(Picture(image, 0, 0, 9, 9, kLegend),
              ".........\n"
              ".RRRRRRR.\n"
              ".......R.\n"
              ".G.....R.\n"
              "..G....R.\n"
              "...G...R.\n"
              "....G....\n"
              ".........\n"
              ".........\n");
}

TEST(DeviceContext, ArcsFitTheirRectangleAndRunCounterclockwise)
{
    // A full circle through the rectangle (1, 1, 10, 10): columns and rows 1
    // to 9, symmetric about (5, 5).
    const QImage full = Render(11, 11, [](DeviceContext& dc) {
        dc.SelectPen({QColor(kRed)});
        // The last four arguments are the start and end points. Equal points ask for the whole
        // ellipse, not for an empty arc.
        dc.Arc(1, 1, 10, 10, 1, 1, 1, 1);
    });
    uitest::SaveForInspection(full.scaled(110, 110), "arc-full");
    // The starting values lie outside the image, so a picture without any red pixel fails the
    // limits below.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            if (full.pixel(x, y) == kRed) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
                // The image is 11 pixels wide and high, so 10 - x mirrors a column about 5 and
                // stays inside: column 1 pairs with column 9.
                EXPECT_EQ(full.pixel(10 - x, y), kRed) << "not symmetric at " << x << "," << y;
                EXPECT_EQ(full.pixel(x, 10 - y), kRed) << "not symmetric at " << x << "," << y;
            }
    EXPECT_EQ(minX, 1);
    EXPECT_EQ(maxX, 9);
    EXPECT_EQ(minY, 1);
    EXPECT_EQ(maxY, 9);
    EXPECT_EQ(full.pixel(5, 1), kRed);
    EXPECT_EQ(full.pixel(9, 5), kRed);
    EXPECT_EQ(full.pixel(5, 5), kWhite) << "an arc is never filled";

    // From three o'clock counterclockwise to twelve: the upper right quarter.
    const QImage quarter = Render(21, 21, [](DeviceContext& dc) {
        dc.SelectPen({QColor(kBlue)});
        // The centre is near (10, 10). The start (30, 10) and the end (10, -30) lie far off the
        // curve: they only give the directions, right and up, in which the arc begins and ends.
        dc.Arc(1, 1, 20, 20, 30, 10, 10, -30);
    });
    uitest::SaveForInspection(quarter.scaled(210, 210), "arc-quarter");
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (quarter.pixel(x, y) == kBlue) {
                // The limits 9 and 11 leave one pixel of play around the centre at 10 for rounding
                // at the arc's ends.
                EXPECT_GE(x, 9) << "arc pixel left of the centre at " << x << "," << y;
                EXPECT_LE(y, 11) << "arc pixel below the centre at " << x << "," << y;
            }
    EXPECT_EQ(quarter.pixel(19, 10), kBlue);
    EXPECT_EQ(quarter.pixel(10, 1), kBlue);
    // The lowest point of the circle, which an arc running clockwise between the same two
    // directions would cross.
    EXPECT_EQ(quarter.pixel(10, 19), kWhite);
}

TEST(DeviceContext, PaletteImagesAreDrawnScaledWithoutInterpolation)
{
    Palette palette = GreyPalette();
    palette[1] = kRed;
    palette[2] = kGreen;
    palette[3] = kBlue;
    // 3 by 2 picture, rows 4 bytes apart as in a bitmap.
    const unsigned char bits[] = {1, 2, 3, 0, 3, 0, 1, 0};
    // Three pixels in a row of four bytes: the last byte of each row is padding and must not show
    // up as a pixel. The rows are 1 2 3 and 3 0 1.
    PaletteImage image{bits, 3, 2, 4, false, &palette};
    // The same bytes with the first row in memory taken as the bottom one, so the picture shows 3
    // 0 1 above 1 2 3.
    PaletteImage bottomUp{bits, 3, 2, 4, true, &palette};
    const std::vector<std::pair<QRgb, char>> legend = {
        {kWhite, '.'}, {kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {qRgb(0, 0, 0), 'k'}};

    const QImage scaled = Render(8, 7, [&](DeviceContext& dc) {
        // The target is 6 by 4 for a source of 3 by 2, so each pixel becomes a block of 2 by 2 in
        // its exact palette colour. Blended edges would not match the legend's colours.
        dc.StretchPaletteImage({1, 1, 7, 5}, image, {0, 0, 3, 2});  // twice
        dc.StretchPaletteImage({0, 5, 3, 7}, bottomUp, {0, 0, 3, 2});  // 1:1, turned
        // Pixel (2, 1) holds index 1, which gives the single red pixel at (4, 6).
        dc.StretchPaletteImage({4, 6, 5, 7}, image, {2, 1, 9, 9});  // source clipped to pixel (2, 1)
    });
    EXPECT_EQ(Picture(scaled, 0, 0, 8, 7, legend),
              "........\n"
              ".RRGGBB.\n"
              ".RRGGBB.\n"
              ".BBkkRR.\n"
              ".BBkkRR.\n"
              "BkR.....\n"
              "RGB.R...\n");
}

TEST(DeviceContext, PaletteFromABitmapInfoBlockIsReadSafely)
{
    // A 40-byte header saying 2 colours are used, then blue-green-red-0 entries.
    unsigned char info[48] = {};
    info[0] = 40;
    info[32] = 2;
    const unsigned char table[] = {10, 20, 30, 0, 40, 50, 60, 0};
    std::memcpy(info + 40, table, sizeof table);
    const Palette p = PaletteFromBitmapInfo(info, sizeof info);
    // The bytes 10, 20, 30 are blue, green and red, so the arguments of qRgb come in the reverse
    // order.
    EXPECT_EQ(p[0], qRgb(30, 20, 10));
    EXPECT_EQ(p[1], qRgb(60, 50, 40));
    // Entries past the 2 colours in use are black.
    EXPECT_EQ(p[2], qRgb(0, 0, 0));
    // Cut short inside the table, or a header that claims more than there is.
    EXPECT_EQ(PaletteFromBitmapInfo(info, 44)[1], qRgb(0, 0, 0));
    // 44 bytes hold the header and one whole entry of 4 bytes: the first colour is still read, the
    // second stays black.
    EXPECT_EQ(PaletteFromBitmapInfo(info, 44)[0], qRgb(30, 20, 10));
    // A header length of 200 would put the table beyond the 48 bytes given, so no entry is read.
    info[0] = 200;
    EXPECT_EQ(PaletteFromBitmapInfo(info, sizeof info)[0], qRgb(0, 0, 0));
    EXPECT_EQ(PaletteFromBitmapInfo(nullptr, 0)[0], qRgb(0, 0, 0));
}

TEST(DeviceContext, TextStandsAtItsTopLeftOnAnOpaqueOrTransparentBackground)
{
    const Font label(22, 5, 700, "MS Sans Serif");
    QSize extent;
    const QImage image = Render(120, 60, [&](DeviceContext& dc) {
        dc.FillRect({0, 30, 120, 60}, QColor(kGreen));
        dc.SelectFont(&label);
        dc.SetTextColor(QColor(kRed));
        dc.SetBkColor(QColor(0, 0, 0));
        // Measured with the font already selected, since the box checked below must be the one
        // TextOut fills.
        extent = dc.GetTextExtent("12");
        dc.TextOut(10, 4, "12");
        dc.SetBkMode(BackgroundMode::Transparent);
        dc.TextOut(10, 34, "12");
    });
    uitest::SaveForInspection(image.scaled(480, 240), "text");
    // The cell of a font asked for 22 pixels high is 22 pixels high.
    EXPECT_EQ(extent.height(), 22);
    EXPECT_GT(extent.width(), 4);
    // Opaque: the whole extent is black or text, nothing outside it changes.
    int black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            // The box takes in its left and top edges but not its right and bottom ones, like the
            // filled rectangles.
            const bool inside = x >= 10 && x < 10 + extent.width() && y >= 4 && y < 4 + extent.height();
            if (!inside)
                EXPECT_EQ(image.pixel(x, y), kWhite) << "outside the text box at " << x << "," << y;
            else if (image.pixel(x, y) == qRgb(0, 0, 0))
                ++black;
        }
    // The glyphs cover part of the box, so only a third of it has to be background.
    EXPECT_GT(black, extent.width() * extent.height() / 3);
    // Transparent: no black anywhere, the green stays around the glyphs.
    int redish = 0;
    for (int y = 30; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            EXPECT_NE(image.pixel(x, y), qRgb(0, 0, 0));
            // Counts clearly red pixels. The green background has too little red, white has too
            // much green, and faint blends at glyph edges may fail either limit.
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 128)
                ++redish;
        }
    EXPECT_GT(redish, 10);
}

TEST(DeviceContext, SymbolTextIsGreekAndTheArrowIsAnArrow)
{
    const Font symbol(25, 11, 700, "Symbol");
    EXPECT_TRUE(symbol.IsSymbol());
    // Each byte is looked up as a symbol character, so Latin letters become Greek ones and the
    // byte 0xAE an arrow. The font in the last check leaves its UTF-8 text as it is.
    EXPECT_EQ(symbol.ToDisplayText(std::string("abgW ") + char(0xAE)), QString::fromUtf8("αβγΩ →"));
    EXPECT_FALSE(Font(22, 5, 700, "MS Sans Serif").IsSymbol());
    EXPECT_EQ(Font(22, 5, 700, "MS Sans Serif").ToDisplayText("Невязки"), QString::fromUtf8("Невязки"));
    // The Greek letters are drawn, not replaced by empty boxes of the
    // fallback: alpha and beta give different pictures.
    auto draw = [&](const char* text) {
        return Render(40, 30, [&](DeviceContext& dc) {
            dc.SelectFont(&symbol);
            dc.TextOut(2, 2, text);
        });
    };
    EXPECT_NE(draw("a"), draw("b"));
    // A blank leaves no glyph, so an equal picture would mean that alpha was not drawn at all.
    EXPECT_NE(draw("a"), draw(" "));
}
