// The view's picture of the current frame: origin and margins, the six
// converters from stored values to palette indices, zoom, levels and the
// negative.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/SaturatingCast.h"
#include "platform/ui/DeviceContext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Fills the window beside the image. Screen pixels outside the image but within the converted
// buffer get kOutsideImageIndex instead and take their colour from the palette.
const QColor kMarginGrey(191, 191, 191);

// The sampling shared by every converter: for each output row and column the
// image row and column it shows (nearest neighbour), or -1 outside the image.
struct Sampling {
    std::vector<int> rowOf, colOf;
    // Lets Fill skip painting the background when the whole buffer lies on the image.
    bool anyOutside = false;
};

// Here a and b are the screen offsets of the buffer's corner from the image origin, negative when
// the buffer starts left of or above the image. With a = -2, zoom 2, three columns and width 6,
// the column table becomes -1, -1, 0, 0, 1, 1. Both zooms must be above zero, as they are divided
// by.
Sampling MakeSampling(int a, int b, int width, int height, double zoomX, double zoomY, int cols, int rows)
{
    Sampling s;
    // A negative width turned into size_t would ask for a huge table, hence the limit at 0.
    s.colOf.assign(static_cast<std::size_t>(std::max(width, 0)), -1);
    s.rowOf.assign(static_cast<std::size_t>(std::max(height, 0)), -1);
    for (int n = 0; n < width; ++n) {
        const int off = a + n;
        const double c = off / zoomX;
        // The index test keeps every read inside the frame whatever the
        // rounding of the edge.
        if (off >= 0 && c < cols)
            s.colOf[n] = static_cast<int>(c);
        else
            s.anyOutside = true;
    }
    for (int m = 0; m < height; ++m) {
        const int off = b + m;
        const double r = off / zoomY;
        if (off >= 0 && r < rows)
            s.rowOf[m] = static_cast<int>(r);
        else
            s.anyOutside = true;
    }
    return s;
}

// Runs index(imageRow pointer, column) over the inside part of the buffer.
template <typename T, typename Index>
void Fill(const Sampling& s, T* const* imageRows, std::uint8_t** rows, int width, int height, Index index)
{
    if (s.anyOutside)
        for (int m = 0; m < height; ++m)
            std::fill(rows[m], rows[m] + width, kOutsideImageIndex);
    // The offsets grow by one per pixel, so the inside columns form a single run [first, last).
    // Trimming both ends once spares a test per pixel in the loops below. If no column is inside,
    // first equals last and nothing is written.
    int first = 0, last = width;
    while (first < width && s.colOf[first] < 0)
        ++first;
    while (last > first && s.colOf[last - 1] < 0)
        --last;
    // At one screen pixel per image column the columns run on one by one:
    // the row is read straight, without the column table.
    const bool contiguous = first < last && s.colOf[last - 1] - s.colOf[first] == last - 1 - first;
    for (int m = 0; m < height; ++m) {
        const int r = s.rowOf[m];
        if (r < 0)
            continue;
        std::uint8_t* out = rows[m];
        // Zoomed in, a screen row repeats the one above it.
        if (m > 0 && s.rowOf[m - 1] == r) {
            // Row m - 1 shows the same image row and is already converted, so copying it saves the
            // lookups. The columns outside the run were filled at the start.
            std::copy(rows[m - 1] + first, rows[m - 1] + last, out + first);
            continue;
        }
        if (contiguous) {
            // Shifted so that the screen column indexes it directly: with first = 0 and colOf[0] =
            // 10, src[n] is image column 10 + n.
            const T* src = imageRows[r] + s.colOf[first] - first;
            for (int n = first; n < last; ++n)
                out[n] = index(src[n]);
        } else {
            const T* src = imageRows[r];
            for (int n = first; n < last; ++n)
                out[n] = index(src[s.colOf[n]]);
        }
    }
}

// A display level as the 16-bit tables take it: truncated toward zero and
// held within ±2^53, where their sums and products of 255 cannot overflow
// (every level that 16-bit values give lies far inside).
long long TableLevel(double level)
{
    // 2^53 times 255 is about 2.3e18, below the 9.2e18 that a long long holds.
    constexpr double kLimit = 0x1p53;
    return platform::TruncSaturate<long long>(std::clamp(level, -kLimit, kLimit));
}

// Palette index of a scaled level t (not yet limited).
inline std::uint8_t LevelIndex(double t, bool negative)
{
    int i;
    // Written as a negated test so that NaN, for which each comparison is false, also ends at 0.
    // Together with the test against 255 it keeps the cast within range, since casting a double
    // that does not fit an int is undefined. A level of 127.9 gives 127, or 128 in the negative.
    if (!(t >= 0))
        i = 0;
    else if (t > 255)
        i = 255;
    else
        i = static_cast<int>(t);
    return static_cast<std::uint8_t>(negative ? 255 - i : i);
}

} // namespace

// Chooses the converter by the stored type of the frame. x0 and y0 are in the coordinates of
// m_nImageLeft and m_nImageTop, so these must be set before the call; rows must hold height
// pointers to at least width bytes each. Without a loaded frame, or with an unlisted type, the
// buffer is left as the caller filled it.
void CorvelaView::ConvertToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    if (!frame || !frame->IsLoaded() || width <= 0 || height <= 0)
        return;
    switch (frame->m_nBitpix) {
    // 8-bit frames share the signed 16-bit rows.
    case 8:
    case 16:
        ConvertShortToDisplay(x0, y0, width, height, rows);
        break;
    // 17 is not a FITS BITPIX value; here it marks rows of unsigned 16-bit values.
    case 17:
        ConvertUShortToDisplay(x0, y0, width, height, rows);
        break;
    case 32:
        ConvertIntToDisplay(x0, y0, width, height, rows);
        break;
    case 64:
        ConvertInt64ToDisplay(x0, y0, width, height, rows);
        break;
    case -32:
        ConvertFloatToDisplay(x0, y0, width, height, rows);
        break;
    case -64:
        ConvertDoubleToDisplay(x0, y0, width, height, rows);
        break;
    default:
        break;
    }
}

// Computes the palette index once per possible value, 0 to max, and then converts each pixel by a
// table lookup. The table is rebuilt on every call, so changed levels or a switched negative need
// nothing but a redraw.
void CorvelaView::ConvertUShortToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppUShortRows)
        return;
    const bool neg = m_bNegative != 0;
    // The negative mirrors the index, so 0 becomes 255; going through P for each entry keeps both
    // modes on one path.
    auto P = [neg](long long i) { return static_cast<std::uint8_t>(neg ? 255 - i : i); };
    const long long max = std::clamp(f.GetMaxValue(), 0, 65535);
    const long long min = f.GetMinValue();
    long long bg = TableLevel(f.GetDisplayBackground());
    const long long range = TableLevel(f.GetDisplayRange());
    if (bg > max)
        bg = max;
    long long lo = std::max(bg, 0LL);
    long long hi = bg + range;
    if (hi > max)
        hi = max;
    if (hi < min)
        hi = min;
    // Keeps the divisor below at least 1 when the range is empty or the background sits at the
    // maximum. hi may then be max + 1, which is why the fill loop also tests v <= max.
    if (lo >= hi)
        hi = lo + 1;
    // Starting from 255 settles the values from hi upward; the two loops then overwrite what lies
    // below.
    m_pLevelLut.assign(static_cast<std::size_t>(max + 1), P(255));
    for (long long v = 0; v < bg; ++v)
        m_pLevelLut[v] = P(0);
    // The divisor is the width after hi was cut to max. With max 1000, background 200 and range
    // 400, value 300 gives 100 * 255 / 400 = 63; with range 2000, hi is cut to 1000 and value 600
    // gives 400 * 255 / 800 = 127.
    for (long long v = lo; v < hi && v <= max; ++v)
        m_pLevelLut[v] = P((v - lo) * 255 / (hi - lo));
    // Pixels changed since the load (hot-pixel tool, SetPixel) may lie above
    // the recorded largest value: they take its entry.
    const std::uint8_t* lut = m_pLevelLut.data();
    const std::uint16_t top = static_cast<std::uint16_t>(max);
    // Subtracting the image origin turns the requested corner into an offset from the first image
    // pixel, which is what MakeSampling expects.
    const Sampling s = MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY,
                                    f.m_nCols, f.m_nRows);
    Fill(s, f.m_ppUShortRows, rows, width, height, [lut, top](std::uint16_t v) { return lut[std::min(v, top)]; });
}

// Works like the unsigned converter, but the table starts at min, since stored values can be
// negative: with min = -100 and max = 900 it has 1001 entries and value -100 uses entry 0.
void CorvelaView::ConvertShortToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppShortRows)
        return;
    const bool neg = m_bNegative != 0;
    auto P = [neg](long long i) { return static_cast<std::uint8_t>(neg ? 255 - i : i); };
    const long long min = std::clamp(f.GetMinValue(), -32768, 32767);
    // The lower bound of the clamp is min itself, so the table has at least one entry.
    const long long max = std::clamp(f.GetMaxValue(), static_cast<int>(min), 32767);
    long long bg = TableLevel(f.GetDisplayBackground());
    const long long range = TableLevel(f.GetDisplayRange());
    if (bg > max)
        bg = max;
    m_pLevelLut.assign(static_cast<std::size_t>(max - min + 1), P(0));
    const long long lo = std::max(bg, min);
    long long hi = bg + range;
    if (hi > max)
        hi = max;
    if (hi < min)
        hi = min;
    // Divides by the full range, not by the width cut at max. A zero or negative range puts hi at
    // or below lo, so the loop does not run and no division by zero occurs.
    for (long long v = lo; v < hi; ++v)
        m_pLevelLut[v - min] = P((v - bg) * 255 / range);
    // hi was held within min and max, so the index cannot be negative and the largest value takes
    // 255.
    for (long long v = hi; v <= max; ++v)
        m_pLevelLut[v - min] = P(255);
    // Values changed since the load may lie outside [min, max]: they take the
    // nearest end of the table.
    const std::uint8_t* lut = m_pLevelLut.data();
    const int lowest = static_cast<int>(min), highest = static_cast<int>(max);
    const Sampling s = MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY,
                                    f.m_nCols, f.m_nRows);
    Fill(s, f.m_ppShortRows, rows, width, height,
         [lut, lowest, highest](std::int16_t v) { return lut[std::clamp(int(v), lowest, highest) - lowest]; });
}

namespace {

// Serves the types whose values are too many for a table: the level is computed anew for each
// distinct screen row. With background 100 and range 200, value 150 gives 63.75 and so index 63. A
// zero range is left to floating-point rules: the quotient is infinite or NaN, and LevelIndex maps
// both to an end of the scale.
template <typename T, typename Round>
void ConvertScaled(const CImageFrame& f, T* const* imageRows, const Sampling& s, std::uint8_t** rows, int width,
                   int height, bool negative, Round round)
{
    const double bg = f.GetDisplayBackground(), range = f.GetDisplayRange();
    // The largest value truncated as the int accessor does, but not limited
    // to the int range: a frame whose values lie beyond it has its levels
    // there too.
    const double max = std::isnan(f.m_dMaxValue) ? 0.0 : std::trunc(f.m_dMaxValue);
    // A background above the largest value is pulled down to it, as the table converters do.
    const double base = bg > max ? max : bg;
    Fill(s, imageRows, rows, width, height,
         [=](T v) { return LevelIndex(round((static_cast<double>(v) - base) * 255 / range), negative); });
}

} // namespace

void CorvelaView::ConvertIntToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppIntRows)
        return;
    ConvertScaled(f, f.m_ppIntRows,
                  MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY, f.m_nCols,
                               f.m_nRows),
                  rows, width, height, m_bNegative != 0, [](double t) { return t; });
}

// Values beyond 2^53 lose their lowest bits when ConvertScaled turns them into double.
void CorvelaView::ConvertInt64ToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppInt64Rows)
        return;
    ConvertScaled(f, f.m_ppInt64Rows,
                  MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY, f.m_nCols,
                               f.m_nRows),
                  rows, width, height, m_bNegative != 0, [](double t) { return t; });
}

// The level is narrowed to float before it is truncated, which can lift it to the next index:
// 99.99999999 becomes 100 as a float, where the double converter would give 99.
void CorvelaView::ConvertFloatToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppFloatRows)
        return;
    ConvertScaled(f, f.m_ppFloatRows,
                  MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY, f.m_nCols,
                               f.m_nRows),
                  rows, width, height, m_bNegative != 0,
                  [](double t) { return static_cast<double>(static_cast<float>(t)); });
}

void CorvelaView::ConvertDoubleToDisplay(int x0, int y0, int width, int height, std::uint8_t** rows)
{
    const CImageFrame& f = *GetDocument()->m_pCurrentFrame;
    if (!f.m_ppDoubleRows)
        return;
    ConvertScaled(f, f.m_ppDoubleRows,
                  MakeSampling(x0 - m_nImageLeft, y0 - m_nImageTop, width, height, m_dZoomX, m_dZoomY, f.m_nCols,
                               f.m_nRows),
                  rows, width, height, m_bNegative != 0, [](double t) { return t; });
}

// The scroll position is added so that the texts keep their place in the window and do not move
// with the image. Clearing the list after drawing is what limits them to one paint.
void CorvelaView::OnDraw(platform::ui::DeviceContext& dc)
{
    DrawFrameAndOverlays(dc);
    // Texts a command drew on the window last only until the next paint.
    const QPoint scroll = GetScrollPosition();
    for (const TransientText& t : m_transientTexts)
        dc.TextOut(scroll.x() + t.x, scroll.y() + t.y, t.text);
    m_transientTexts.clear();
}

// The order matters: the origin is stored first because the converters read it, the margins are
// filled before the picture so that it covers their overlap, and the overlays come last, on top. A
// pending blink shift is used up by this one paint.
void CorvelaView::DrawFrameAndOverlays(platform::ui::DeviceContext& dc)
{
    using platform::ui::Rect;
    BuildStatusLine();
    const QSize window = GetWindowSize();
    const int W = window.width(), H = window.height();
    CImageFrame* frame = GetDocument()->m_pCurrentFrame;
    // Without a picture the scroll range shrinks to one pixel and the whole window turns grey. The
    // blink state is cleared here too, as this path leaves before the end of the method.
    if (!frame || !frame->IsLoaded()) {
        SetScrollSizes(QSize(1, 1));
        dc.FillRect(Rect{0, 0, W, H}, kMarginGrey);
        if (!m_bBlinkShift)
            m_dBlinkReference = -1.0;
        m_bBlinkShift = 0;
        m_nBlinkShiftX = m_nBlinkShiftY = -1;
        return;
    }
    const int cols = frame->m_nCols, rows = frame->m_nRows;
    const bool wide = (cols - 1) * m_dZoomX + 1 >= W;
    const bool tall = (rows - 1) * m_dZoomY + 1 >= H;
    // Centres an axis on which the image is smaller than the window and starts at 0 otherwise. For
    // a window of 800 and 401 columns at zoom 1 the result is (800 - 400 + 1) / 2 = 200. It is
    // called again after the picture is drawn.
    auto origin = [&](int& left, int& top) {
        left = wide ? 0 : static_cast<int>((W - (cols - 1) * m_dZoomX + 1) / 2);
        top = tall ? 0 : static_cast<int>((H - (rows - 1) * m_dZoomY + 1) / 2);
    };
    int left = 0, top = 0;
    origin(left, top);
    const int unshiftedLeft = left, unshiftedTop = top;
    int dx = 0, dy = 0;
    const bool shifted = m_bBlinkShift != 0;
    // An image that fills the window keeps its origin and is sampled further along; a smaller one
    // is moved as a whole. With a shift of 5 columns at zoom 2, dx is -10 in the first case and
    // left drops by 10 in the second, and both move the picture 10 pixels to the left.
    if (shifted) {
        if (wide)
            dx = static_cast<int>(-m_nBlinkShiftX * m_dZoomX);
        else
            left = static_cast<int>(left - m_dZoomX * m_nBlinkShiftX);
        if (tall)
            dy = static_cast<int>(-m_nBlinkShiftY * m_dZoomY);
        else
            top = static_cast<int>(top - m_dZoomY * m_nBlinkShiftY);
    }
    m_nImageLeft = left;
    m_nImageTop = top;

    // Asks for the unshifted origin, because margins exist only where the image is smaller than
    // the window. The four rectangles frame the image: left, below, right and above.
    if (unshiftedLeft > 0 || unshiftedTop > 0) {
        const int imgRight = static_cast<int>(left + (cols - 1) * m_dZoomX);
        const int imgBottom = static_cast<int>(top + (rows - 1) * m_dZoomY);
        const int right = std::max(imgRight, W), bottom = std::max(imgBottom, H);
        dc.FillRect(Rect{0, 0, left, bottom}, kMarginGrey);
        dc.FillRect(Rect{left, imgBottom, imgRight, bottom}, kMarginGrey);
        dc.FillRect(Rect{imgRight, 0, right, bottom}, kMarginGrey);
        dc.FillRect(Rect{left, 0, imgRight, top}, kMarginGrey);
    }

    const QRect client = GetClientRect();
    const QPoint scroll = GetScrollPosition();
    const int X0 = scroll.x() + left, Y0 = scroll.y() + top;
    // Takes the smaller of the client width and what remains of the image beyond the scroll
    // position: 1000 columns at zoom 0.5 scrolled by 100 leave 400 pixels.
    const int width = std::min(client.width(), static_cast<int>(cols * m_dZoomX + left - X0));
    const int height = std::min(client.height(), static_cast<int>(rows * m_dZoomY + top - Y0));
    if (width > 0 && height > 0) {
        // Rows are padded to a multiple of four bytes, so a width of 5 takes 8.
        const int stride = (width + 3) / 4 * 4;
        // Filled in advance because a converter may return without writing, for instance when the
        // frame lacks the rows it needs.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * height, kOutsideImageIndex);
        std::vector<std::uint8_t*> rowPointers(static_cast<std::size_t>(height));
        for (int m = 0; m < height; ++m)
            rowPointers[m] = buffer.data() + std::size_t(m) * stride;
        ConvertToDisplay(X0 - dx, Y0 - dy, width, height, rowPointers.data());
        // The bitmap info begins 14 bytes into the header. The header must be longer than that,
        // since the unsigned subtraction would wrap on a shorter one.
        const platform::ui::Palette palette =
            platform::ui::PaletteFromBitmapInfo(m_displayHeader.data() + 14, m_displayHeader.size() - 14);
        // The image only points to the buffer and the palette, so both must live until the drawing
        // call returns.
        platform::ui::PaletteImage image{buffer.data(), width, height, stride, false, &palette};
        dc.StretchPaletteImage(Rect{X0, Y0, X0 + width, Y0 + height}, image, Rect{0, 0, width, height});
    }

    // On an axis that fills the window the shift went into dx or dy and not into the origin. It is
    // put into the origin now, so that the overlays are placed with the shift on both axes.
    if (shifted) {
        origin(left, top);
        m_nImageLeft = static_cast<int>(left - m_nBlinkShiftX * m_dZoomX);
        m_nImageTop = static_cast<int>(top - m_nBlinkShiftY * m_dZoomY);
    }
    DrawOverlays(dc);
    // The blink reference lasts only while every paint follows a successful
    // alignment: any other paint makes the next blink step choose anew.
    if (!shifted)
        m_dBlinkReference = -1.0;
    m_nBlinkShiftX = m_nBlinkShiftY = -1;
    m_bBlinkShift = 0;
}

// Two steps double the zoom. The limit is tested before multiplying, so the result can pass 21:
// starting from 1 the steps run through 16 to about 22.6 and stop there.
void CorvelaView::OnZoomIn()
{
    const double root2 = std::sqrt(2.0);
    if (m_dZoomX <= 21)
        m_dZoomX *= root2;
    if (m_dZoomY <= 21)
        m_dZoomY *= root2;
    // The scroll range is the zoomed size of the image and has to follow each change of zoom.
    if (CImageFrame* f = GetDocument()->m_pCurrentFrame)
        SetScrollSizes(QSize(static_cast<int>(f->m_nCols * m_dZoomX), static_cast<int>(f->m_nRows * m_dZoomY)));
    Invalidate();
}

// From 1 the steps go down to about 0.0156 and stop, as that is below 0.02. The limit also keeps
// the zoom away from zero, by which the sampling divides.
void CorvelaView::OnZoomOut()
{
    const double root2 = std::sqrt(2.0);
    if (m_dZoomX >= 0.02)
        m_dZoomX /= root2;
    if (m_dZoomY >= 0.02)
        m_dZoomY /= root2;
    if (CImageFrame* f = GetDocument()->m_pCurrentFrame)
        SetScrollSizes(QSize(static_cast<int>(f->m_nCols * m_dZoomX), static_cast<int>(f->m_nRows * m_dZoomY)));
    Invalidate();
}

// A narrower range lets more values reach the top index. The result is cut to a whole number, so
// 1000 goes to 707 and then to 499.
void CorvelaView::OnLighten()
{
    CImageFrame* f = GetDocument()->m_pCurrentFrame;
    if (!f)
        return;
    const int r = platform::TruncSaturate<int>(f->GetDisplayRange());
    f->SetDisplayRange(static_cast<int>(r / std::sqrt(2.0)));
    Invalidate();
}

// Widens the range by the root of 2 until background plus range would pass the largest value. With
// background 200 and maximum 1000, a range of 400 goes to 565, then 799, and then stays at 800.
void CorvelaView::OnDarken()
{
    CImageFrame* f = GetDocument()->m_pCurrentFrame;
    if (!f)
        return;
    const int r = platform::TruncSaturate<int>(f->GetDisplayRange());
    const int bg = platform::TruncSaturate<int>(f->GetDisplayBackground());
    const int e = platform::TruncSaturate<int>(std::sqrt(2.0) * r);
    // Kept as long long so that the sum and the difference below cannot overflow an int.
    const long long max = f->GetMaxValue();
    // The top of the range stays at the largest stored value.
    const long long range = max < static_cast<long long>(e) + bg ? max - bg : e;
    f->SetDisplayRange(static_cast<int>(std::clamp<long long>(range, INT_MIN, INT_MAX)));
    Invalidate();
}

// Flipping the flag is enough, since the converters read it anew on each paint.
void CorvelaView::OnNegative()
{
    m_bNegative = m_bNegative ? 0 : 1;
    Invalidate();
}
