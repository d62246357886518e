// Pixel storage and pixel access of the image frame, and the two in-place
// pixel operations of type 16 (binning and mirroring).
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>


// Keeps the frame's pixel block and the typed row pointers into it in step. SetRowPointers clears
// all six pointers and sets the one that fits the type, with types 8 and 16 sharing the signed
// 16-bit rows. It has to run after every change of the block, as freeing, allocating and adopting
// do, or the pointers would lead into released memory. Reading and writing then choose the pointer
// by m_nBitpix and test it for null. Binning builds a second block and adopts it, while mirroring
// works within the existing rows.
void CImageFrame::SetRowPointers(int bitpix)
{
    m_ppShortRows = nullptr;
    m_ppUShortRows = nullptr;
    m_ppIntRows = nullptr;
    m_ppInt64Rows = nullptr;
    m_ppFloatRows = nullptr;
    m_ppDoubleRows = nullptr;
    if (m_pixels.Empty())
        return;
    switch (bitpix) {
    case 8:
    case 16:
        m_ppShortRows = m_pixels.Rows<std::int16_t>();
        break;
    case 17:
        m_ppUShortRows = m_pixels.Rows<std::uint16_t>();
        break;
    case 32:
        m_ppIntRows = m_pixels.Rows<std::int32_t>();
        break;
    case 64:
        m_ppInt64Rows = m_pixels.Rows<std::int64_t>();
        break;
    case -32:
        m_ppFloatRows = m_pixels.Rows<float>();
        break;
    case -64:
        m_ppDoubleRows = m_pixels.Rows<double>();
        break;
    default:
        break;
    }
}

// Type and size keep their old values, so a null row pointer, not m_nRows or m_nCols, tells that
// there are no pixels.
void CImageFrame::FreePixels()
{
    m_pixels.Release();
    SetRowPointers(0);
    m_bNoFiniteValues = 0;
}

bool CImageFrame::AllocatePixels(int bitpix, int rows, int cols)
{
    // The old pixels go first, so both blocks are not held at once. The price is that a failed
    // allocation leaves the frame without pixels, still carrying its former type and size.
    FreePixels();
    if (!m_pixels.AllocateForBitpix(bitpix, rows, cols))
        return false;
    m_nBitpix = bitpix;
    m_nRows = rows;
    m_nCols = cols;
    SetRowPointers(bitpix);
    return true;
}

bool CImageFrame::AdoptPixels(int bitpix, frame::PixelBlock&& block)
{
    // A refused block leaves the frame as it was. Only the element width is compared, so the
    // caller's bitpix must tell apart types of equal width, such as 32 and -32.
    if (block.Empty() || block.ElementSize() != frame::PixelElementSize(bitpix))
        return false;
    m_pixels = std::move(block);
    m_bNoFiniteValues = 0;
    m_nBitpix = bitpix;
    // The size is read from m_pixels because block has already been moved from.
    m_nRows = m_pixels.Rows();
    m_nCols = m_pixels.Cols();
    SetRowPointers(bitpix);
    return true;
}

// A position outside the frame or missing rows give -1e308, whereas an unknown type gives 0.
double CImageFrame::GetPixelChecked(int row, int col) const
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols)
        return -1e308;
    switch (m_nBitpix) {
    case 8:
        // Type 8 is given unscaled here, unlike GetPixel.
        return m_ppShortRows ? m_ppShortRows[row][col] : -1e308;
    case 16:
        return m_ppShortRows ? GetPixel(row, col) : -1e308;
    case 17:
        return m_ppUShortRows ? GetPixel(row, col) : -1e308;
    case 32:
        return m_ppIntRows ? GetPixel(row, col) : -1e308;
    case 64:
        return m_ppInt64Rows ? GetPixel(row, col) : -1e308;
    case -32:
        return m_ppFloatRows ? GetPixel(row, col) : -1e308;
    case -64:
        return m_ppDoubleRows ? GetPixel(row, col) : -1e308;
    default:
        return 0;
    }
}

void CImageFrame::SetPixel(int row, int col, double value)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols)
        return;
    // The limits below are in stored units, so scaling is undone first: with m_dBZero 100 and
    // m_dBScale 2, a value of 110 becomes 5. Type 17 takes the value as it is.
    double stored = m_nBitpix == 17 ? value : (value - m_dBZero) / m_dBScale;
    // Upper limit first, then the lower one: with a range whose limits are
    // crossed the lower limit wins.
    if (stored > m_dMaxValue)
        stored = m_dMaxValue;
    // A NaN passes both limit tests, because every comparison with it is false.
    if (stored < m_dMinValue)
        stored = m_dMinValue;
    switch (m_nBitpix) {
    case 8:
    case 16:
        if (m_ppShortRows)
            m_ppShortRows[row][col] = frame::TruncSaturate<std::int16_t>(stored);
        break;
    case 17:
        if (m_ppUShortRows)
            m_ppUShortRows[row][col] = frame::TruncSaturate<std::uint16_t>(stored);
        break;
    case 32:
        if (m_ppIntRows)
            m_ppIntRows[row][col] = frame::TruncSaturate<std::int32_t>(stored);
        break;
    case 64:
        if (m_ppInt64Rows)
            m_ppInt64Rows[row][col] = frame::TruncSaturate<std::int64_t>(stored);
        break;
    case -32:
        if (m_ppFloatRows)
            m_ppFloatRows[row][col] = static_cast<float>(stored);
        break;
    case -64:
        if (m_ppDoubleRows)
            m_ppDoubleRows[row][col] = stored;
        break;
    default:
        break;
    }
}

void CImageFrame::BinInPlace(int factor)
{
    // A factor below 1 would divide by zero, and one larger than a side
    // would leave a frame without pixels: both keep the frame as it is.
    if (m_nBitpix != 16 || !m_ppShortRows || factor < 1)
        return;
    // Rows and columns that do not fill a whole cell are dropped: 1001 rows with factor 2 give
    // 500, and the last row is lost.
    const int rows = m_nRows / factor;
    const int cols = m_nCols / factor;
    if (rows < 1 || cols < 1)
        return;
    // The means go to a separate block, so a failed allocation leaves the frame unchanged.
    frame::PixelBlock binned;
    std::int16_t** out = binned.Allocate<std::int16_t>(rows, cols);
    if (!out)
        return;
    // Widening before the multiplication keeps the area from overflowing int. The sum needs the
    // room too: four pixels of 30000 make 120000, though their mean fits 16 bits again.
    const std::int64_t area = static_cast<std::int64_t>(factor) * factor;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            std::int64_t sum = 0;
            for (int i = 0; i < factor; ++i) {
                const std::int16_t* src = m_ppShortRows[r * factor + i] + static_cast<std::ptrdiff_t>(c) * factor;
                for (int j = 0; j < factor; ++j)
                    sum += src[j];
            }
            // Integer division truncates toward zero, as the mean must.
            out[r][c] = static_cast<std::int16_t>(sum / area);
        }
    }
    // Adopting releases the source rows and sets the new size and row pointers, so m_ppShortRows
    // must not be read through older copies afterwards.
    AdoptPixels(16, std::move(binned));
    m_strHeader.clear();
}

void CImageFrame::MirrorColumns()
{
    if (m_nBitpix != 16 || !m_ppShortRows)
        return;
    // Column c moves to m_nCols - 1 - c, so a second call restores the frame. Positions held in
    // the object lists are not mirrored along.
    for (int r = 0; r < m_nRows; ++r)
        std::reverse(m_ppShortRows[r], m_ppShortRows[r] + m_nCols);
}
